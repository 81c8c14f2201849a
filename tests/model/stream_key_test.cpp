/*
 * Compares the stream key derivation with the argon2 command-line tool. Checks that
 * deriveForEngine hands the key to the engine while keeping it out of the status message and every
 * log line. Checks that StreamPasswordAction calls its callbacks in the order apply, row, clear,
 * pending. After that it leaves the key as the active hash and the typed password empty.
 */
#include "support/CapturedLog.h"
#include "support/TestInstance.h"
#include "model/StreamKeyDerivation.h"
#include "model/StreamPasswordAction.h"
#include "settings/EncoderSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

using kestrava::test::CapturedLog;

using kestrava::logging::EngineSettings;
using kestrava::test::TestInstance;

namespace {

using kestrava::model::StreamKeyDerivation;

// The reference implementation's command-line tool with the same parameters: Argon2i 1.3,
// 4 passes, 2^15 KiB, one lane, 16 bytes; the salt is 5a19c0b8e6347d2f90a1c5e8b2d64f07.
std::string referenceKey(const std::string& password) {
    // "command -v" makes the pipeline print nothing when argon2 is not installed, so the result is
    // empty. printf '%s' passes the password without a trailing newline, the salt is given as raw
    // bytes through octal escapes, and -r makes the tool print only the hex key.
    const std::string command =
        "command -v argon2 >/dev/null && printf '%s' '" + password +
        "' | argon2 \"$(printf '\\132\\031\\300\\270\\346\\064\\175\\057\\220\\241\\305\\350\\262\\326\\117\\007')\""
        " -i -v 13 -t 4 -k 32768 -p 1 -l 16 -r 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    // Only the first output line is read. The 32 hex characters of a 16-byte key fit in the
    // buffer.
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::string out = got ? line : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(StreamKey, EqualsArgon2iWithTheFixedParameters) {
    // Computed with that tool: printf '%s' password | argon2 <salt> -i -t 4 -k 32768 -p 1 -l 16 -r
    const auto key = StreamKeyDerivation::derive("password");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, "c2e348c7b6d0cee706dc93465e29d60d");
    // A second derivation of the same password gives the same key, because nothing random enters
    // it.
    EXPECT_EQ(StreamKeyDerivation::derive("password"), key);  // the salt is fixed

    const std::string tool = referenceKey("password");
    // An empty result means the tool is absent or failed, and that stops the test rather than
    // skipping the comparison.
    ASSERT_FALSE(tool.empty()) << "the argon2 tool is missing (scripts/install-deps installs it)";
    EXPECT_EQ(*key, tool);

    // An empty password derives a key like any other text.
    const auto empty = StreamKeyDerivation::derive("");
    ASSERT_TRUE(empty.has_value());
    // 32 hex characters are the 16 bytes asked of the tool with -l 16.
    EXPECT_EQ(empty->size(), 32u);
    EXPECT_NE(*empty, *key);
    // (The tool reads no empty password, so there is no reference value to compare with.)
}

TEST(StreamKeyNotice, TheKeyGoesToTheEngineButNeverIntoAMessageOrTheLog) {
    TestInstance config{192000, 2040};
    const auto capture = CapturedLog::attach(config.log.logger);
    const auto key = StreamKeyDerivation::deriveForEngine("password", config.log, config.engine);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(config.engine.getText(EngineSettings::TextStreamKey2), *key);
    // Waiting for this line before stopping the logger ensures the snapshot below holds the
    // derivation's log output.
    ASSERT_TRUE(capture->waitFor("Stream key derived"));
    config.log.logger.stop();

    const auto messages = config.log.statusMessages.bufferedMessages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string text = messages[0].text;
    EXPECT_NE(text.find("Set this key on your server and all your clients"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find(*key), std::string::npos);
    // Every captured line is searched, whatever its level.
    for (const auto& [level, line] : capture->snapshot()) EXPECT_EQ(line.find(*key), std::string::npos) << line;
}

TEST(StreamPasswordAction, TheDerivedKeyBecomesTheActiveKeyAndThePasswordIsCleared) {
    TestInstance config{192000, 2040};
    kestrava::settings::EncoderSettings settings{192000};
    std::strcpy(settings.newStreamPassword, "password");
    std::vector<std::string> steps;
    kestrava::model::StreamPasswordAction action{
        settings,
        config.log,
        config.engine,
        [&] { steps.push_back("apply " + config.engine.getText(EngineSettings::TextStreamKey2)); },
        [&](const std::string& key) { steps.push_back("row " + key); },
        [&] { steps.push_back("clear"); },
        [&] { steps.push_back("pending"); },
    };
    ASSERT_TRUE(action.run());
    config.log.logger.stop();
    const std::string key = "c2e348c7b6d0cee706dc93465e29d60d";
    // The order shows that apply comes before the row gets the key, and that the password is
    // cleared before settings are marked pending.
    EXPECT_EQ(steps, (std::vector<std::string>{"apply " + key, "row " + key, "clear", "pending"}));
    EXPECT_STREQ(settings.activeStreamKeyHash, key.c_str());
    EXPECT_STREQ(settings.newStreamPassword, "");
}

}  // namespace
