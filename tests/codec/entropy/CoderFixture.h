/*
 * Builds a coder whose failures the test can read back. The constructor adds the captured log as a
 * sink of the instance's logger and enables it, and the coder writes to that instance's log.
 * statusTexts gives each buffered status message as its type, a space and its text past the first
 * 20 characters, and bitsOf prints a code's low length bits, most significant first.
 */
#pragma once

// A coder with an instance log whose records and status messages the test can read.

#include "support/CapturedLog.h"
#include "codec/entropy/EntropyCoder.h"
#include "support/TestInstance.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace streamtest {

using kestrava::test::CapturedLog;

struct CoderWithMessages {
    CoderWithMessages() {
        config.log.logger.addSink(log);
        config.log.logger.enable();
    }
    std::vector<std::string> statusTexts() const {
        std::vector<std::string> out;
        for (const auto& m : config.log.statusMessages.bufferedMessages()) {
            out.push_back(std::to_string(m.type) + " " + std::string(m.text).substr(20));
        }
        return out;
    }

    kestrava::test::TestInstance config{192000, 2040};
    std::shared_ptr<CapturedLog> log = std::make_shared<CapturedLog>();
    // Members start in declaration order, so config's log exists before the coder takes its
    // address.
    std::unique_ptr<kestrava::codec::entropy::EntropyCoder> coder = std::make_unique<kestrava::codec::entropy::EntropyCoder>(&config.log);
};

inline std::vector<std::uint8_t> bytesOf(const std::uint8_t* data, std::uint32_t n) { return {data, data + n}; }

inline std::string bitsOf(const kestrava::codec::entropy::SymbolCode& c) {
    std::string s;
    for (std::uint32_t i = c.length; i-- > 0;) s += ((c.code >> i) & 1u) ? '1' : '0';
    return s;
}

}  // namespace streamtest
