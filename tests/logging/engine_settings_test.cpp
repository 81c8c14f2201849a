/*
 * Checks the starting values of the per-instance and engine-wide settings, and that the indexed
 * text slots accept only indices from zero up to, but not including, textCount. Texts are read
 * with getText and swapped with exchangeText, which hands back the previous text.
 */
#include "logging/EngineSettings.h"

#include <gtest/gtest.h>

#include <cstdint>

using kestrava::logging::EngineSettings;
using kestrava::logging::InstanceValues;

TEST(InstanceValues, InputRatesStartAtTheInstanceRate) {
    // Two different rate and block pairs, so a single fixed default could not satisfy the checks
    // below.
    const struct {
        std::int32_t sampleRate, blockLength;
    } cases[] = {{192000, 2040}, {176400, 1911}};
    for (const auto& c : cases) {
        const InstanceValues values(c.sampleRate, c.blockLength);
        EXPECT_EQ(values.sampleRate, c.sampleRate);
        EXPECT_EQ(values.blockLength, c.blockLength);
        EXPECT_EQ(values.inputSampleRate, c.sampleRate);
        EXPECT_EQ(values.nominalSampleRate, c.sampleRate);
        // The codec rate and the folder limit are the same whichever instance rate is given.
        EXPECT_EQ(values.codecSampleRate, 38400);
        EXPECT_EQ(values.logFolderLimitMb, 4096);
    }
}

TEST(EngineSettings, FreshSettings) {
    const EngineSettings e;
    EXPECT_EQ(e.bitrate, 320);
    EXPECT_EQ(e.codecVersion, 3);
    EXPECT_EQ(e.rateLimit, 0);
    EXPECT_EQ(e.redundancyDelay, 0);
    EXPECT_EQ(e.redundancyOverhead, 0);
    EXPECT_EQ(e.resetInterval, 5.0f);
    EXPECT_EQ(e.inputGain, 1.0f);
    EXPECT_EQ(e.gpsDevice, -1);
    EXPECT_EQ(e.gpsBaudRate, 9600);
    EXPECT_EQ(e.affinityMask, 0u);
    EXPECT_FALSE(e.streamProtection);
    EXPECT_FALSE(e.resetRequested);
    EXPECT_EQ(e.getText(3), "");
    EXPECT_EQ(e.getText(7), "");
}

TEST(EngineSettings, TextsOutsideTheRangeAreIgnored) {
    EngineSettings e;
    e.setText(EngineSettings::TextStreamKey2, "pending");
    e.setText(-1, "lost");
    e.setText(EngineSettings::textCount, "lost");
    // exchangeText returns the stored text and leaves the new one in its place, so the slot reads
    // empty afterwards.
    EXPECT_EQ(e.exchangeText(EngineSettings::TextStreamKey2, ""), "pending");
    EXPECT_EQ(e.getText(EngineSettings::TextStreamKey2), "");
    // An out-of-range exchange stores nothing and gives back an empty text.
    EXPECT_EQ(e.exchangeText(EngineSettings::textCount, "x"), "");
}
