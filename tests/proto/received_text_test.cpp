// A proto3 string field holding bytes that are not UTF-8 makes the receiver's
// parse fail; through bus::to_wire_text the same text arrives readable.
#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <string>

#include "bus/wire_text.h"
#include "decodermsg.pb.h"

namespace {

using namespace std::string_literals;

TEST(ReceivedText, StrayBytesLoseTheMessageUnlessMadeWireText) {
    google::protobuf::LogSilencer quiet;
    const std::string hostile[] = {"A\xFF" "B", "\xC3\x28", "K1\0ABC"s, "line\nfeed",
                                   std::string(2048, '\x80'), "caf\xC3\xA9"};
    for (const auto& raw : hostile) {
        DecoderMsg sent;
        sent.set_from_address(raw);
        DecoderMsg received;
        EXPECT_EQ(received.ParseFromString(sent.SerializeAsString()), bus::is_valid_utf8(raw));

        sent.set_from_address(bus::to_wire_text(raw));
        ASSERT_TRUE(received.ParseFromString(sent.SerializeAsString()));
        EXPECT_EQ(received.from_address(), bus::to_wire_text(raw));
        if (bus::is_valid_utf8(raw)) {
            EXPECT_EQ(received.from_address(), raw);
        }
    }
}

}  // namespace
