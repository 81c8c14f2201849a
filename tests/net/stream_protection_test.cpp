/*
 * Checks how StreamEncryptor protects outgoing packets and how it handles its stream keys. It
 * inserts a CRC-8 check byte after the first (version) byte and encrypts every whole 16-byte block
 * that follows that byte. Each test builds a CapturedConfig, sets key texts and the
 * streamProtection flag in its EngineSettings, and sends packets through protect(). It then
 * compares the returned bytes, or counts log lines after settleLog(). A valid key text in
 * TextStreamKey2 is taken up at the next packet and becomes the text in TextStreamKey1; an invalid
 * one is emptied and reported once.
 */
#include "NetTestConfig.h"
#include "net/SenderSlot.h"
#include "net/StreamEncryptor.h"
#include "net/StreamKeyEntry.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using kestrava::logging::EngineSettings;

using kestrava::net::SenderSlot;
using kestrava::net::StreamEncryptor;
using kestrava::net::StreamProtector;

namespace {

const std::string keyText = "000102030405060708090a0b0c0d0e0f";
const std::string otherKeyText = "F0E1D2C3B4A5968778695A4B3C2D1E0F";

// Narrows each int to one byte so packets can be written as brace lists; values above 255 wrap
// modulo 256.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Protects a copy of the packet in a full slot-sized buffer; returns the bytes to send.
std::vector<std::uint8_t> protect(StreamEncryptor& encryptor, const std::vector<std::uint8_t>& packet) {
    // The packet must be no longer than SenderSlot::capacity for this copy. The spare room lets
    // the encryptor insert the check byte; the returned length is 0 for a dropped packet, which
    // the resize turns into the empty vector the tests look for.
    std::vector<std::uint8_t> buffer(SenderSlot::capacity, 0);
    std::copy(packet.begin(), packet.end(), buffer.begin());
    const std::uint32_t n = encryptor.protect(buffer.data(), static_cast<std::uint32_t>(packet.size()), SenderSlot::capacity);
    buffer.resize(n);
    return buffer;
}

// Two lower-case digits per byte, high half first: 0xC9 gives "c9", the form the external checker
// reads.
std::string hex(const std::vector<std::uint8_t>& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct ProtectionFixture : testing::Test {
    // Puts the key straight into TextStreamKey1, the active text, instead of offering it as
    // pending in TextStreamKey2.
    void enable(const std::string& activeKey) {
        c.config.engine.setText(EngineSettings::TextStreamKey1, activeKey);
        c.config.engine.streamProtection = true;
    }
    nettest::CapturedConfig c;
};

}  // namespace

TEST(Crc8, TableMatchesTheBitwiseDefinitionAndTheCheckValue) {
    // Polynomial 0x07 with a zero start value, shifted MSB first.
    const auto table = kestrava::net::buildCrc8Table(0x07);
    EXPECT_EQ(table[0x01], 0x07);
    // Traced: bit 7 sets the register to 0x07, then seven zero bits shift it through 0x0E, 0x1C,
    // 0x38, 0x70, 0xE0, 0xC7 and 0x89, folding in 0x07 whenever the top bit falls out.
    EXPECT_EQ(table[0x80], 0x89);
    EXPECT_EQ(table[0xFF], 0xF3);
    // Each entry is the CRC of its one byte, computed here bit by bit, MSB first.
    for (int b = 0; b < 256; ++b) {
        unsigned reg = 0;
        for (int bit = 7; bit >= 0; --bit) {
            const unsigned in = (static_cast<unsigned>(b) >> bit) & 1u;
            const unsigned top = (reg >> 7) & 1u;
            reg = (reg << 1) & 0xFFu;
            // XORing the incoming bit with the top bit before the shift is the same as feeding the
            // byte into the top of the register; table[0x01] then comes out as the polynomial
            // itself.
            if (top ^ in) reg ^= 0x07u;
        }
        EXPECT_EQ(table[b], reg) << "entry " << b;
    }
    nettest::CapturedConfig c;
    StreamProtector protector(&c.config.log, &c.config.engine);
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The check value of CRC-8 with polynomial 0x07 over the nine ASCII digits.
    EXPECT_EQ(protector.crc8(digits, sizeof digits), 0xF4);
    // An empty range leaves the start value, so a packet with nothing after its version byte gets
    // a check byte of 0.
    EXPECT_EQ(protector.crc8(digits, 0), 0x00);
}

TEST_F(ProtectionFixture, ShortPacketsGetTheCheckByteAndStayPlain) {
    enable(keyText);
    StreamEncryptor encryptor(&c.config.log, &c.config.engine);
    // The check byte covers only the bytes after the version byte; the check byte and payload come
    // to 3 bytes, fewer than a block, so nothing is encrypted.
    EXPECT_EQ(protect(encryptor, bytes({0x03, 0x61, 0x62})), bytes({0x03, 0xC9, 0x61, 0x62}));
    EXPECT_EQ(protect(encryptor, bytes({0x05})), bytes({0x05, 0x00}));
    std::vector<std::uint8_t> digits = bytes({0x07, '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    const auto out = protect(encryptor, digits);
    ASSERT_EQ(out.size(), digits.size() + 1);
    // Nine payload bytes plus the check byte make 10, still under one block, so the standard check
    // value appears in clear.
    EXPECT_EQ(out[1], 0xF4);
}

TEST_F(ProtectionFixture, WholeBlocksAfterTheVersionByteAreEncryptedAndTheTailStaysPlain) {
    enable(keyText);
    StreamEncryptor encryptor(&c.config.log, &c.config.engine);
    const struct {
        std::size_t n;
        std::size_t encrypted;
    } cases[] = {{15, 0}, {16, 16}, {17, 16}, {31, 16}, {32, 32}, {2047, 2032}};
    // A fixed seed makes a failing case repeat with the same bytes.
    std::mt19937 random(1234);
    for (const auto& k : cases) {
        std::vector<std::uint8_t> packet(k.n);
        for (auto& b : packet) b = static_cast<std::uint8_t>(random());
        const auto out = protect(encryptor, packet);
        ASSERT_EQ(out.size(), k.n + 1) << "n " << k.n;
        EXPECT_EQ(out[0], packet[0]) << "n " << k.n;
        // The plain form would be: version, check byte, payload. Past the encrypted blocks the
        // output must equal it; inside them it must not (a block left plain is caught).
        std::vector<std::uint8_t> plain{packet[0], encryptor.crc8(packet.data() + 1, k.n - 1)};
        plain.insert(plain.end(), packet.begin() + 1, packet.end());
        // Compares only the tail after the last whole block, which must match the plain layout
        // byte for byte.
        EXPECT_TRUE(std::equal(out.begin() + 1 + k.encrypted, out.end(), plain.begin() + 1 + k.encrypted)) << "n " << k.n;
        for (std::size_t block = 0; block < k.encrypted / 16; ++block) {
            EXPECT_FALSE(std::equal(out.begin() + 1 + 16 * block, out.begin() + 17 + 16 * block, plain.begin() + 1 + 16 * block))
                << "n " << k.n << " block " << block;
        }
    }
}

TEST_F(ProtectionFixture, TwoHundredRandomPacketsDecryptWithAnIndependentAes) {
    enable(keyText);
    StreamEncryptor encryptor(&c.config.log, &c.config.engine);
    kestrava::test::TempDir dir;
    const std::string path = dir.str() + "/packets.txt";
    std::ofstream file(path);
    file << keyText << "\n";
    std::mt19937 random(20261210);
    std::uniform_int_distribution<int> length(1, 2047);
    for (int i = 0; i < 200; ++i) {
        // The first packets cover the block boundaries; the rest are random lengths.
        static const int fixed[] = {1, 15, 16, 17, 33, 2047};
        // 1 is a version byte alone, 15 to 17 sit around one block, 33 just past two, and 2047 is
        // the longest packet whose check byte still fits in 2048 bytes.
        const int n = i < 6 ? fixed[i] : length(random);
        std::vector<std::uint8_t> packet(static_cast<std::size_t>(n));
        for (auto& b : packet) b = static_cast<std::uint8_t>(random());
        file << hex(packet) << " " << hex(protect(encryptor, packet)) << "\n";
    }
    file.close();
    // The script receives the key text on the first line, then a plain and a protected packet in
    // hex per line.
    const std::string command = std::string("python3 ") + KESTRAVA_NET_TEST_DIR + "/check_protected.py " + path;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    // 127 is the shell's status for a command it cannot run; 3 is taken, as the skip message says,
    // to mean the cryptography module is missing.
    if (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 127) {
        GTEST_SKIP() << "python3 with the cryptography module is needed for the independent AES check";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
}

TEST_F(ProtectionFixture, ProtectionOffLeavesPacketsUntouched) {
    // A key is present but streamProtection stays false, so not even the check byte is added.
    c.config.engine.setText(EngineSettings::TextStreamKey1, keyText);
    StreamEncryptor encryptor(&c.config.log, &c.config.engine);
    const auto packet = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    EXPECT_EQ(protect(encryptor, packet), packet);
}

TEST_F(ProtectionFixture, NoValidKeyDropsEveryPacketAndWarnsOnce) {
    c.config.engine.streamProtection = true;
    StreamEncryptor encryptor(&c.config.log, &c.config.engine);
    // Every packet is dropped while no key is loaded, yet the warning is expected once over all
    // five drops.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(protect(encryptor, bytes({1, 2, 3})).empty());
    c.config.engine.setText(EngineSettings::TextStreamKey2, keyText);
    // A short packet's output does not depend on the key, so this shows only that the pending key
    // was taken up and packets are sent again.
    EXPECT_EQ(protect(encryptor, bytes({0x03, 0x61, 0x62})), bytes({0x03, 0xC9, 0x61, 0x62}));
    c.settleLog();
    EXPECT_EQ(c.log->count("Stream protection is on but no valid stream key is loaded"), 1u);
}

TEST_F(ProtectionFixture, ABadPendingKeyNeverReplacesTheGoodActiveKey) {
    enable(keyText);
    StreamEncryptor encryptor(&c.config.log, &c.config.engine);
    std::vector<std::uint8_t> packet(40, 0x5A);
    const auto before = protect(encryptor, packet);
    c.config.engine.setText(EngineSettings::TextStreamKey2, "not a key");
    // The active key stays in use, so a 40-byte packet, which has two encrypted blocks, encrypts
    // exactly as before.
    EXPECT_EQ(protect(encryptor, packet), before);
    EXPECT_EQ(protect(encryptor, packet), before);
    EXPECT_EQ(c.config.engine.getText(EngineSettings::TextStreamKey1), keyText);
    EXPECT_EQ(c.config.engine.getText(EngineSettings::TextStreamKey2), "");
    c.settleLog();
    // The bad text is emptied at its first failed decode, so the second packet finds nothing
    // pending and the message appears once.
    EXPECT_EQ(c.log->count("Failed to decode stream protection key, incorrect length"), 1u);
    // A good pending key is taken up at the next packet and becomes the active text.
    c.config.engine.setText(EngineSettings::TextStreamKey2, otherKeyText);
    EXPECT_NE(protect(encryptor, packet), before);
    EXPECT_EQ(c.config.engine.getText(EngineSettings::TextStreamKey1), otherKeyText);
}

TEST_F(ProtectionFixture, AFullSlotPacketIsDroppedNotSentInClear) {
    enable(keyText);
    StreamEncryptor encryptor(&c.config.log, &c.config.engine);
    std::vector<std::uint8_t> packet(SenderSlot::capacity, 0x11);
    // With its check byte the packet would need capacity + 1 bytes, so it is dropped, never sent
    // unprotected.
    EXPECT_TRUE(protect(encryptor, packet).empty());
    // One byte shorter grows to exactly capacity and is sent.
    EXPECT_EQ(protect(encryptor, std::vector<std::uint8_t>(SenderSlot::capacity - 1, 0x11)).size(), SenderSlot::capacity);
    c.settleLog();
    EXPECT_EQ(c.log->count("Packet of 2048 bytes too long for stream protection, dropped"), 1u);
}

TEST_F(ProtectionFixture, KeyTextsMustBeExactly32HexDigits) {
    StreamProtector protector(&c.config.log, &c.config.engine);
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", true},
        {"000102030405060708090A0B0C0D0E0F", true},
        {"000102030405060708090a0B0c0D0e0F", true},
        {"000102030405060708090a0b0c0d0e0", false},    // 31 digits
        {"000102030405060708090a0b0c0d0e0f0", false},  // 33 digits
        {"0001020304050607 8090a0b0c0d0e0f", false},   // a space
        {"0x0102030405060708090a0b0c0d0e0f", false},   // a prefix
        {"000102030405060708090a0b0c0d0e0g", false},   // a letter beyond f
        {"000102030405060708090a0b0c0d0e0f\n", false},
    };
    int invalid = 0;
    for (const auto& k : cases) {
        EXPECT_EQ(protector.isValidKey(k.text), k.valid) << k.text;
        // Each invalid text is expected to add one log line and one status text, checked below.
        invalid += k.valid ? 0 : 1;
    }
    // Kept out of the counted cases because an empty text adds neither a log line nor a status
    // text.
    EXPECT_FALSE(protector.isValidKey(""));  // empty: invalid without a message
    StreamProtector::Key lower{}, upper{};
    ASSERT_TRUE(protector.decodeKey("abcdef0123456789abcdef0123456789", lower));
    ASSERT_TRUE(protector.decodeKey("ABCDEF0123456789ABCDEF0123456789", upper));
    // Each byte comes from two digits in order: the first byte from "ab", the last from "89".
    EXPECT_EQ(lower[0], 0xAB);
    EXPECT_EQ(lower[15], 0x89);
    // Decoding ignores letter case.
    EXPECT_EQ(upper, lower);
    c.settleLog();
    EXPECT_EQ(c.log->count("Failed to decode stream protection key, incorrect length"), static_cast<std::size_t>(invalid));
    EXPECT_EQ(c.statusTexts().size(), static_cast<std::size_t>(invalid));
}

TEST_F(ProtectionFixture, AnOfferedKeyBecomesThePendingKeyOnlyWhenValid) {
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"", false},
        {"000102030405060708090a0b0c0d0e0", false},
        {"0001020304050607 8090a0b0c0d0e0f", false},
        {"000102030405060708090a0b0c0d0e0g", false},
        {"000102030405060708090A0B0C0D0E0F", true},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(kestrava::net::offerStreamKey(&c.config.log, &c.config.engine, k.text), k.accepted) << k.text;
        // A rejected text leaves TextStreamKey2 empty; the accepted one is stored with its
        // upper-case letters unchanged.
        EXPECT_EQ(c.config.engine.getText(EngineSettings::TextStreamKey2), k.accepted ? k.text : "") << k.text;
    }
    c.settleLog();
    // The empty text says nothing; the three bad ones are reported once each.
    EXPECT_EQ(c.log->count("Failed to decode stream protection key, incorrect length"), 3u);
    // The accepted text keeps its case and encrypts like the lower-case key at the next packet.
    c.config.engine.streamProtection = true;
    StreamEncryptor encryptor(&c.config.log, &c.config.engine);
    const auto packet = std::vector<std::uint8_t>(40, 0x33);
    // This packet takes up the upper-case pending key.
    const auto upper = protect(encryptor, packet);
    c.config.engine.setText(EngineSettings::TextStreamKey2, keyText);
    // Offering the lower-case form of the same key gives the same bytes, and its text replaces the
    // active one.
    EXPECT_EQ(protect(encryptor, packet), upper);
    EXPECT_EQ(c.config.engine.getText(EngineSettings::TextStreamKey1), keyText);
}
