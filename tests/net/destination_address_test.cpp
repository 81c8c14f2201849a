// Which destination addresses typed into the page can ever be sent to.
#include "net/NameResolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kestrava::net::isPossibleDestinationAddress;

// A label of 63 characters passes and one of 64 is refused.
TEST(DestinationAddressText, AddressesAndWellFormedNamesPassEverythingElseIsRefused) {
    const std::string longLabel(63, 'a');
    for (const std::string& ok : std::vector<std::string>{"", "127.0.0.1", "192.0.2.255", "::1", "2001:db8::7", "abc.def", "encoder-1.example.org",
                                 "localhost", "host.example.", "1host", longLabel + ".example"}) {
        EXPECT_TRUE(isPossibleDestinationAddress(ok)) << ok;
    }
    // Ports, trailing text, a leading space, three-part or out-of-range dotted quads, empty
    // labels, hyphen-edged labels and underscores are all refused.
    for (const std::string& bad : std::vector<std::string>{"999.1.1.1", "127.0.0.1; rm -rf /", "127.0.0.1:8854", "1.2.3", "256.0.0.1", " 10.0.0.1",
                                  "a..b", ".example", "-host.example", "host-.example", "under_score.example",
                                  "ex ample", longLabel + "a.example", "."}) {
        EXPECT_FALSE(isPossibleDestinationAddress(bad)) << bad;
    }
}

}  // namespace
