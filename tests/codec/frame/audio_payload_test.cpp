/*
 * Tests AudioPayload, which codes three planes of integer codes into one frame buffer after a
 * prefix of S = R + 2 + D bytes. The two main planes go either as one joint stream of 2n codes or
 * as the first plane plus a stream of differences, and the third plane goes after them unless it
 * is silent. The fixture's encode() fills in `result` and `start`, and decode() reads both back,
 * so each decode must follow its encode. Decoding uses the legacy or wide test stream decoders,
 * picked by the setting's version, and the cases check the form choice, the escape-field limit,
 * single-code blocks and the frames that are refused.
 */
#include "codec/entropy/EntropyCoder.h"
#include "codec/entropy/RandomPlanes.h"
#include "codec/frame/AudioPayload.h"
#include "support/TestSeed.h"
#include "support/entropy/LegacyStreams.h"
#include "support/entropy/WideStreams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using kestrava::codec::frame::AudioPayload;

using kestrava::codec::entropy::EntropyCoder;

using namespace streamtest;
using kestrava::test::entropy::DecodedStream;

namespace {

// One coder configuration: a codec version, a legacy alphabet size r, an escape field width in
// bits and a rate that is passed to the wide coder and to the payload request.
struct Setting {
    const char* name;
    std::uint32_t version;
    std::int32_t r;  // legacy alphabet
    std::int32_t escapeBits;
    std::int32_t rate;
};

// Five configurations, one legacy and four non-legacy, with escape widths from 9 to 12 bits.
const Setting settings[] = {
    {"legacy 288 kbit/s", 0, 16, 9, 288},
    {"version 1 at 256 kbit/s", 1, 16, 9, 256},
    {"version 2 at 320 kbit/s", 2, 32, 10, 320},
    {"version 3 at 512 kbit/s", 3, 128, 11, 512},
    {"version 3 at 576 kbit/s", 3, 256, 12, 576},
};

// Holds the coder, the payload, the three planes and the frame buffer, which the helpers share;
// `start` and `result` are only meaningful after encode().
struct Payload : testing::Test {
    struct Decoded {
        std::vector<std::int32_t> first, second, third;
    };

    // Encodes planes with the frame prefix S = R + 2 + D and returns whether the frame may go.
    bool encode(const Setting& s, std::uint32_t n, bool thirdSilent, std::uint32_t resetLength = 0,
                std::uint32_t rdsLength = 6) {
        // The coder is configured again before every encode, so the payload starts from the same
        // configuration that formLengths() measured with.
        EXPECT_TRUE(coder->configureReset(s.r, s.escapeBits));
        // Filling with 0xCC lets a test tell bytes the payload wrote from bytes it left alone, as
        // the check in front of S does.
        frame.assign(AudioPayload::bufferSize, 0xCC);
        const AudioPayload::Planes planes{first, second, third};
        const AudioPayload::Request request{n, resetLength, rdsLength, thirdSilent, s.rate, s.version};
        // Cleared so a refused encode cannot leave fields from an earlier call behind.
        result = AudioPayload::Result{};
        // Computed in uint32, so it wraps as the payload's own sum would: defaults 0 + 2 + 6 = 8;
        // 40 + 2 + 9 = 51; 0xFFFFFFFF + 2 + 6 wraps to 7.
        start = resetLength + 2 + rdsLength;
        return payload->encode(planes, request, *coder, frame.data(), result);
    }

    // The next stream from byte `at` up to `end`; `at` moves behind it.
    std::optional<std::vector<std::int32_t>> read(std::size_t& at, std::size_t end, const Setting& s, std::size_t count,
                                                  bool aux) {
        try {
            // Legacy streams are decoded with r, the escape width and the aux flag. Wide streams
            // are decoded with the rate, the escape width and 4 for version 3 and up or 3 below
            // it.
            const DecodedStream stream =
                s.version == 0
                    ? kestrava::test::entropy::decodeLegacyStream(frame.data() + at, end - at, count, s.r, s.escapeBits, aux)
                    : kestrava::test::entropy::decodeWideStream(frame.data() + at, end - at, count, s.rate,
                                                                s.version >= 3 ? 4 : 3, s.escapeBits);
            // `at` moves by the bytes the decoder consumed, so consecutive calls walk the streams
            // in order.
            at += stream.bytes;
            return stream.values;
        } catch (const std::out_of_range& e) {
            ADD_FAILURE() << e.what();
            return std::nullopt;
        }
    }

    // Reads the payload back as a receiver does: from S, n codes per channel, the forms chosen
    // by the two header bits.
    std::optional<Decoded> decode(const Setting& s, std::uint32_t n, bool thirdSilent) {
        Decoded out;
        // The third stream follows the main streams, so the whole payload ends at frameLength +
        // thirdLength.
        const std::size_t end = result.frameLength + result.thirdLength;
        std::size_t at = start;
        // Difference form: the first plane, then second − first. The second plane is rebuilt by
        // adding in uint32, so overflow wraps instead of being undefined signed behaviour.
        if (result.difference) {
            const auto a = read(at, end, s, n, false);
            const auto b = read(at, end, s, n, false);
            if (!a || !b) return std::nullopt;
            out.first = *a;
            for (std::uint32_t i = 0; i < n; ++i) out.second.push_back(std::int32_t(std::uint32_t((*a)[i]) + std::uint32_t((*b)[i])));
        } else {
            // Joint form: a single stream of 2n codes, the first n of them for the first plane and
            // the rest for the second.
            const auto joint = read(at, end, s, 2 * n, false);
            if (!joint) return std::nullopt;
            out.first.assign(joint->begin(), joint->begin() + n);
            out.second.assign(joint->begin() + n, joint->end());
        }
        // The main streams must end exactly at result.frameLength, with no slack or overlap.
        if (at != result.frameLength) return std::nullopt;
        // With a silent third plane no stream is read, so the check below also requires
        // thirdLength to be 0.
        if (!thirdSilent) {
            // The third plane is read with aux set, which only the legacy decoder uses.
            const auto t = read(at, end, s, n, true);
            if (!t) return std::nullopt;
            out.third = *t;
        }
        if (at != end) return std::nullopt;
        return out;
    }

    // Lengths of the two forms as the coder gives them on their own.
    std::pair<std::uint32_t, std::uint32_t> formLengths(const Setting& s, std::uint32_t n) {
        // Codes the joint stream and the two difference-form streams on their own into scratch. It
        // returns {joint length, first length + difference length}, which the first test compares
        // against the payload's choice.
        std::vector<std::int32_t> joint(first.begin(), first.begin() + n);
        joint.insert(joint.end(), second.begin(), second.begin() + n);
        std::vector<std::int32_t> difference;
        // The difference here is second − first, matching the addition decode() uses to rebuild
        // the second plane.
        for (std::uint32_t i = 0; i < n; ++i) difference.push_back(second[i] - first[i]);
        std::vector<std::uint8_t> scratch(AudioPayload::bufferSize);
        auto one = [&](const std::int32_t* v, std::uint32_t count) {
            // Legacy coding takes no rate or version, and every other version codes with both.
            return s.version == 0 ? coder->encodeLegacy(v, count, scratch.data(), std::uint32_t(scratch.size()))
                                  : coder->encode(v, count, scratch.data(), std::uint32_t(scratch.size()), s.rate, s.version);
        };
        return {one(joint.data(), 2 * n), one(first.data(), n) + one(difference.data(), n)};
    }

    // The coder is built with a null argument.
    std::unique_ptr<EntropyCoder> coder = std::make_unique<EntropyCoder>(nullptr);
    std::unique_ptr<AudioPayload> payload{new AudioPayload};
    std::vector<std::int32_t> first, second, third;
    std::vector<std::uint8_t> frame;
    AudioPayload::Result result;
    std::uint32_t start = 0;
};

}  // namespace

TEST_F(Payload, AllThreePlanesRoundTripInTheShorterForm) {
    // The seed is traced so that a failing random case can be reproduced.
    const std::uint32_t seed = kestrava::test::testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::uint32_t n = 408;
    for (const Setting& s : settings) {
        // The largest value of the escape field, 2^w − 1; for w = 9 that is 511, and the main
        // planes are drawn with a bound of 255.
        const std::uint32_t largest = (1u << s.escapeBits) - 1u;
        // Near-equal main channels favour the difference form, unrelated ones the joint form.
        for (const bool related : {true, false}) {
            for (const bool thirdSilent : {false, true}) {
                SCOPED_TRACE(std::string(s.name) + (related ? ", related" : ", unrelated") +
                             (thirdSilent ? ", silent third" : ""));
                first = randomPlane(random, n, 6.0, largest / 2);
                // Related planes differ from each other only by noise bounded by 3, which favours
                // the difference form.
                second = related ? first : randomPlane(random, n, 6.0, largest / 2);
                if (related) {
                    const auto noise = randomPlane(random, n, 0.3, 3);
                    for (std::uint32_t i = 0; i < n; ++i) second[i] += noise[i];
                }
                third = thirdSilent ? std::vector<std::int32_t>(n, 0) : randomPlane(random, n, 1.0, largest);
                // Configured here so formLengths() measures with the same settings that encode()
                // will reapply.
                ASSERT_TRUE(coder->configureReset(s.r, s.escapeBits));
                const auto [joint, split] = formLengths(s, n);

                // With reset length 0 and RDS length 7 the prefix is S = 0 + 2 + 7 = 9.
                ASSERT_TRUE(encode(s, n, thirdSilent, 0, 7));
                // The difference form is chosen only when it is strictly shorter, so a tie keeps
                // the joint form.
                EXPECT_EQ(result.difference, split < joint) << joint << " " << split;
                // The frame holds exactly the prefix and the shorter of the two main forms.
                EXPECT_EQ(result.frameLength, start + (split < joint ? split : joint));
                if (related) {
                    EXPECT_TRUE(result.difference);
                }
                if (thirdSilent) {
                    EXPECT_EQ(result.thirdLength, 0u);
                }
                const auto decoded = decode(s, n, thirdSilent);
                ASSERT_TRUE(decoded.has_value());
                EXPECT_EQ(decoded->first, first);
                EXPECT_EQ(decoded->second, second);
                if (!thirdSilent) {
                    EXPECT_EQ(decoded->third, third);
                }
                // Byte S − 1 must still hold the 0xCC fill, because the payload writes nothing in
                // front of S.
                EXPECT_EQ(frame[start - 1], 0xCC) << "nothing written in front of S";
            }
        }
    }
}

TEST_F(Payload, DifferenceFormIsTriedOnlyWhenEveryDifferenceFitsTheEscapeField) {
    const std::uint32_t n = 64;
    for (const Setting& s : {settings[0], settings[1]}) {
        // For w = 9, field = 512. The first case pairs −255 with 256, a difference of 511, and the
        // second pairs −256 with 256, a difference of 512.
        const std::int32_t field = 1 << s.escapeBits;  // 2^w
        const struct {
            std::int32_t low, high;  // the one differing code pair
            bool tried;
        } cases[] = {{-(field / 2) + 1, field / 2, true},  // difference 2^w - 1
                     {-(field / 2), field / 2, false}};      // difference 2^w
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(s.name) + (c.tried ? ": 2^w - 1" : ": 2^w"));
            // Every other pair is equal, so all other differences are 0 and only code 10 decides
            // whether the difference form is tried.
            first.assign(n, 1);
            second = first;
            first[10] = c.low;
            second[10] = c.high;
            third.assign(n, 0);
            ASSERT_TRUE(encode(s, n, true));
            // With all other codes equal the difference form is far shorter whenever tried.
            EXPECT_EQ(result.difference, c.tried);
            const auto decoded = decode(s, n, true);
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(decoded->first, first);
            EXPECT_EQ(decoded->second, second);
        }
    }

    // Escape width 0: only identical main channels are tried.
    const Setting zeroWidth{"version 1, width 0", 1, 16, 0, 256};
    first.assign(n, 2);
    second = first;
    ASSERT_TRUE(encode(zeroWidth, n, true));
    EXPECT_TRUE(result.difference);
    second[3] = 3;
    ASSERT_TRUE(encode(zeroWidth, n, true));
    EXPECT_FALSE(result.difference);
}

TEST_F(Payload, SingleCodeBlocksAndTheFramePrefix) {
    first = {5};
    second = {-5};
    third = {1};
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(encode(s, 1, false, 40, 9));
        // The prefix is 40 + 2 + 9 = 51.
        EXPECT_EQ(start, 51u);
        const auto decoded = decode(s, 1, false);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->second, second);
        EXPECT_EQ(decoded->third, third);
        // Even a single non-zero third code produces a third stream that is not empty.
        EXPECT_GT(result.thirdLength, 0u);
    }
}

TEST_F(Payload, FramesThatMustNotBeSentAreRefused) {
    // 8193 codes, one more than the 8192 the refusal message below allows a plane to hold.
    first.assign(8193, 1);
    second = first;
    third = first;
    const Setting& s = settings[1];
    EXPECT_FALSE(encode(s, 0, false)) << "no codes";
    EXPECT_FALSE(encode(s, 8193, false)) << "more codes than a plane holds";
    // S = 32760 + 2 + 6 = 32768, which leaves no room for a payload.
    EXPECT_FALSE(encode(s, 8, false, 32760, 6)) << "S at the end of the buffer";
    // S wraps to 7 in uint32; the payload still refuses the frame rather than accepting the small
    // value.
    EXPECT_FALSE(encode(s, 8, false, 0xFFFFFFFFu, 6)) << "S wraps around";
    third.resize(4);
    // The third plane is checked against n only when it is to be coded, as the next line shows.
    EXPECT_FALSE(encode(s, 8, false)) << "third plane shorter than n";
    EXPECT_TRUE(encode(s, 8, true)) << "a silent third plane is not read";

    // A legacy alphabet that cannot be built fails the joint stream: the frame is refused.
    const Setting unbuildable{"legacy r 257", 0, 257, 9, 576};
    third.assign(8, 0);
    EXPECT_FALSE(encode(unbuildable, 8, true));
    // Streams that outgrow the buffer fail instead of running past it.
    first.assign(8192, 0);
    // Alternating signs with magnitudes from 4000 up produce large, poorly predictable codes, and
    // together with an RDS length of 30000 the streams cannot fit the buffer.
    for (std::uint32_t i = 0; i < 8192; ++i) first[i] = std::int32_t(i % 2 ? 4000 + i : -(4000 + int(i)));
    second = first;
    third = first;
    EXPECT_FALSE(encode(settings[3], 8192, false, 0, 30000));
}
