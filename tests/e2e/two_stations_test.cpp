// Two whole engines on a simulated air path: ABC calls XYZ with a message,
// both link, ABC sends a second message inside the link and hangs up, and
// both store the link quality of the other; a CCIR 493-4 selective call;
// data between the two stations' modem data servers, clean and through
// noise. Every case ends with both engines stopping cleanly.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "air_pair.h"
#include "station_pair_test.h"
#include "loopback_ports.h"
#include "messagetype.pb.h"
#include "socket_client.h"

namespace {

const std::string sent_ok = "SENT " + std::to_string(OK);

std::string event(int type) { return "EVENT " + std::to_string(type) + " "; }

class TwoStations : public StationPairTest {
protected:
    TwoStations() : StationPairTest(AIR_STATION) {}
};

TEST_F(TwoStations, CallLinkMessageAndHangUp) {
    ASSERT_NO_FATAL_FAILURE(start());
    air::station& abc = this->abc();
    air::station& xyz = this->xyz();

    // The call with its text; both link.
    ASSERT_EQ(abc.run("ale XYZ HELLO XYZ", "SENT"), sent_ok);
    ASSERT_FALSE(xyz.run("wait 1033", "SEEN").empty());
    ASSERT_FALSE(abc.run("wait 1033", "SEEN").empty());
    // The call and the acknowledgement (XYZ publishes the latter after linking).
    ASSERT_FALSE(xyz.run("wait 915 2", "SEEN").empty());
    EXPECT_EQ(abc.run("linked", "LINKED"), "LINKED 1");
    EXPECT_EQ(xyz.run("linked", "LINKED"), "LINKED 1");
    {
        // XYZ: call detected, the call with its text (fields 5 and 17), the
        // acknowledgement (field 2), linked; in this order.
        const int detected = xyz.index_of(event(LCEVT_CALL_DETECT_EVENT));
        const int called = xyz.index_of(event(LCRX_MIL_STD_188_141A_ALE) + "ABC XYZ 0 1 1 HELLO XYZ");
        const int acked = xyz.index_of(event(LCRX_MIL_STD_188_141A_ALE) + "ABC XYZ 1 1 ");
        const int linked = xyz.index_of(event(LCEVT_CALL_LINKED));
        EXPECT_GE(detected, 0);
        EXPECT_GT(called, detected);
        EXPECT_GT(acked, called);
        EXPECT_GT(linked, called);
        // ABC: its text acknowledged, XYZ's response, handshake complete, linked.
        const int response = abc.index_of(event(LCRX_MIL_STD_188_141A_ALE) + "XYZ ABC ");
        const int handshake = abc.index_of(event(LCEVT_ALE_HANDSHAKE_COMPLETE));
        EXPECT_GE(abc.index_of(event(LCEVT_MSG_ACK)), 0);
        EXPECT_GE(response, 0);
        EXPECT_GT(handshake, response);
        EXPECT_GT(abc.index_of(event(LCEVT_CALL_LINKED)), handshake);
    }

    // A second message inside the link; both come back to the link.
    ASSERT_EQ(abc.run("ale XYZ SECOND MESSAGE", "SENT"), sent_ok);
    ASSERT_FALSE(xyz.run("wait_message 915 SECOND MESSAGE", "SEEN").empty());
    ASSERT_FALSE(abc.run("wait 1026 2", "SEEN").empty());
    ASSERT_FALSE(abc.run("wait 1049 2", "SEEN").empty());
    ASSERT_FALSE(xyz.run("wait 1049 2", "SEEN").empty());
    EXPECT_EQ(abc.run("linked", "LINKED"), "LINKED 1");
    EXPECT_EQ(xyz.run("linked", "LINKED"), "LINKED 1");
    EXPECT_GE(xyz.index_of(event(LCRX_MIL_STD_188_141A_ALE) + "ABC XYZ 0 1 1 SECOND MESSAGE"), 0);

    // ABC hangs up; XYZ sees it leave; both end idle.
    ASSERT_EQ(abc.run("hangup XYZ", "SENT"), sent_ok);
    ASSERT_FALSE(abc.run("wait 1034", "SEEN").empty());
    ASSERT_FALSE(xyz.run("wait 1034", "SEEN").empty());
    EXPECT_EQ(abc.run("linked", "LINKED"), "LINKED 0");
    EXPECT_EQ(xyz.run("linked", "LINKED"), "LINKED 0");
    EXPECT_EQ(abc.run("idle", "IDLE"), "IDLE");
    EXPECT_EQ(xyz.run("idle", "IDLE"), "IDLE");
    // The log lines reach the user interface after the event.
    const int left = xyz.wait_for_text("[INFO]  other tcvr ABC left link, quietly unlinking");
    const int unlinked = xyz.wait_for_text("]  Other transceiver unlinked.");
    EXPECT_GE(left, 0);
    EXPECT_GT(unlinked, left);

    // The engines stop cleanly (no thread left but the main one) and each
    // has stored the link quality of the other.
    abc.run("peer XYZ", "PEER");
    xyz.run("peer ABC", "PEER");
    stop_cleanly();
    EXPECT_GE(abc.index_of("LQA XYZ 1"), 0);
    EXPECT_GE(xyz.index_of("LQA ABC 1"), 0);
}

// A call asking XYZ for its program version: XYZ answers, and ABC reads the
// answer with its lower-case letters.
TEST_F(TwoStations, AVersionRequestIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(start());
    air::station& abc = this->abc();
    ASSERT_EQ(abc.run("version XYZ", "SENT"), "SENT");
    const std::string answer = "ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64);";
    ASSERT_FALSE(abc.run("wait_message " + std::to_string(LCRX_MIL_STD_188_141A_ALE) + " " + answer, "SEEN")
                     .empty());
    EXPECT_GE(abc.index_of(event(LCRX_MIL_STD_188_141A_ALE) + "XYZ ABC "), 0);
    stop_cleanly();
}

// A CCIR 493-4 selective call 4321 -> 5678: XYZ decodes it with both
// addresses and answers with the revertive; ABC ends the call.
TEST_F(TwoStations, SelectiveCall) {
    ASSERT_NO_FATAL_FAILURE(start());
    air::station& abc = this->abc();
    air::station& xyz = this->xyz();

    ASSERT_EQ(abc.run("selcall 5678", "SENT"), sent_ok);
    ASSERT_FALSE(abc.run("wait 1024", "SEEN").empty());
    ASSERT_FALSE(abc.run("wait 1033", "SEEN").empty());
    ASSERT_FALSE(xyz.run("wait 1030", "SEEN").empty());
    const int heard = xyz.index_of(event(LCRX_CCIR_493_4_SELECTIVE) + "4321 5678 1 ");
    EXPECT_GE(heard, 0);
    EXPECT_GT(xyz.index_of(event(LCEVT_REVERTIVE_SENT)), heard);
    EXPECT_GE(abc.index_of(event(LCEVT_CALL_LINKED) + "4321 5678 "), 0);

    ASSERT_EQ(abc.run("selcall_hangup", "SENT"), sent_ok);
    ASSERT_FALSE(abc.run("wait 1034", "SEEN").empty());
    stop_cleanly();
}

// The modem data servers: a client of ABC's server sends one STANAG-5066
// data frame, a client of XYZ's server receives its bytes.
class DataTransfer : public TwoStations {
protected:
    // Starts both stations with their data servers and `speed`, plus
    // `channel` (noise, delay) on each one's receive path.
    void start_servers(const std::string& speed, const std::vector<std::string>& channel) {
        abc_port_ = test_support::free_tcp_port_pair();
        xyz_port_ = test_support::free_tcp_port_pair();
        ASSERT_NE(abc_port_, 0);
        ASSERT_NE(xyz_port_, 0);
        std::vector<std::string> abc_options{"--data-port", std::to_string(abc_port_), "--speed",
                                             speed};
        std::vector<std::string> xyz_options{"--data-port", std::to_string(xyz_port_), "--speed",
                                             speed};
        abc_options.insert(abc_options.end(), channel.begin(), channel.end());
        xyz_options.insert(xyz_options.end(), channel.begin(), channel.end());
        ASSERT_NO_FATAL_FAILURE(start(abc_options, xyz_options));
        sender_ = test_support::socket_client::connect_to("127.0.0.1", abc_port_);
        receiver_ = test_support::socket_client::connect_to("127.0.0.1", xyz_port_);
        ASSERT_TRUE(sender_.valid());
        ASSERT_TRUE(receiver_.valid());
    }

    // Sends `message` as one frame and returns what XYZ's client received
    // once it has as many bytes (or the connection ended).
    std::string transfer(const std::string& message) {
        EXPECT_TRUE(sender_.send_frame(message));
        std::string received;
        std::string pending;
        char buffer[65536];
        // Only a hang guard: the transfer ends when its bytes are in.
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        while (received.size() < message.size() && std::chrono::steady_clock::now() < end) {
            pollfd p{receiver_.fd(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(receiver_.fd(), buffer, sizeof buffer, 0);
            if (n <= 0) break;
            pending.append(buffer, static_cast<size_t>(n));
            // Frames: a 4-byte big-endian length, then the payload.
            while (pending.size() >= 4) {
                const auto* b = reinterpret_cast<const unsigned char*>(pending.data());
                const size_t length = (size_t{b[0]} << 24) | (size_t{b[1]} << 16) |
                                      (size_t{b[2]} << 8) | size_t{b[3]};
                if (pending.size() < 4 + length) break;
                received += pending.substr(4, length);
                pending.erase(0, 4 + length);
            }
        }
        return received;
    }

    // 2,000 bytes arrive byte for byte; then both stations stop cleanly.
    void expect_transfer() {
        const std::string sent = message();
        const std::string received = transfer(sent);
        EXPECT_EQ(received.size(), sent.size());
        EXPECT_TRUE(received == sent);
        sender_.close();
        receiver_.close();
        stop_cleanly();
    }

    // 2,000 bytes of every value, not a repeating text.
    static std::string message() {
        std::string text(2000, '\0');
        uint32_t x = 12345;
        for (char& c : text) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        return text;
    }

    int abc_port_ = 0;
    int xyz_port_ = 0;
    test_support::socket_client sender_;
    test_support::socket_client receiver_;
};

TEST_F(DataTransfer, LongInterleave600) {
    ASSERT_NO_FATAL_FAILURE(start_servers("600L", {}));
    expect_transfer();
}

// 15 dB in 3 kHz and 100 ms (4,800 samples at 48 kHz) on both paths.
TEST_F(DataTransfer, ShortInterleave2400WithNoise) {
    ASSERT_NO_FATAL_FAILURE(start_servers("2400S", {"--snr", "15", "--delay", "4800"}));
    expect_transfer();
}

// AQC-ALE data messages of 200 characters: three blocks of text and an
// empty closing block, after a call that links the two stations.
class AqcMessage : public TwoStations {
protected:
    // A path delay stands in for the transceivers' turnaround: without it
    // an AQC response starts before the caller's receiver is back from
    // transmitting, and its one address word is lost.
    void start_aqc(std::vector<std::string> abc_options = {}) {
        abc_options.insert(abc_options.end(), {"--delay", "9600"});
        ASSERT_NO_FATAL_FAILURE(start(abc_options, {"--delay", "9600"}));
    }
    static std::string text200() {
        const std::string symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string text;
        for (size_t i = 0; i < 200; ++i) text.push_back(symbols[i % symbols.size()]);
        return text;
    }
    // The texts of the events of `type` a station printed, in order.
    static std::vector<std::string> texts(air::station& station, int type) {
        std::vector<std::string> out;
        for (const std::string& line : station.lines()) {
            if (line.rfind(event(type), 0) != 0) continue;
            // EVENT type from to inbound handshake has_message message
            size_t at = 0;
            for (int field = 0; field < 7 && at != std::string::npos; ++field) {
                at = line.find(' ', at);
                if (at != std::string::npos) ++at;
            }
            out.push_back(at == std::string::npos ? "" : line.substr(at));
        }
        return out;
    }
    static std::string number(int type) { return std::to_string(type); }
    // Index of the first line that holds `text`, or -1.
    static int line_with(air::station& station, const std::string& text) {
        const auto lines = station.lines();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
        }
        return -1;
    }
};

TEST_F(AqcMessage, WithoutArqTheMessageArrivesWholeAndBothStayLinked) {
    ASSERT_NO_FATAL_FAILURE(start_aqc());
    air::station& abc = this->abc();
    air::station& xyz = this->xyz();
    const std::string text = text200();

    ASSERT_EQ(abc.run("dtm_noarq XYZ " + text, "SENT"), sent_ok);
    ASSERT_FALSE(abc.run("wait " + number(LCEVT_DTM_MESSAGE_SENT), "SEEN").empty());
    // XYZ's decodes: the call, the three blocks and the closing block; a
    // station that left the link counts its hang-up in their place.
    ASSERT_FALSE(xyz.run("wait " + number(LCRX_MIL_STD_188_141A_AQC) + "," +
                             number(LCEVT_CALL_HUNGUP) + " 5",
                         "SEEN")
                     .empty());
    // Each block is delivered as it comes, with the fill characters (0x1A)
    // of its last word.
    std::string received;
    for (const std::string& piece : texts(xyz, LCEVT_DTM_MESSAGE_RECVD)) {
        for (const char c : piece) {
            if (c != 0x1A) received.push_back(c);
        }
    }
    EXPECT_EQ(received, text);
    EXPECT_EQ(xyz.index_of(event(LCEVT_CALL_HUNGUP)), -1);
    EXPECT_EQ(abc.run("linked", "LINKED"), "LINKED 1");
    EXPECT_EQ(xyz.run("linked", "LINKED"), "LINKED 1");
    stop_cleanly();
}

// ABC's fifth transmission, the closing block, never reaches XYZ: ABC
// sends it again after its ARQ time-out, XYZ delivers the whole message,
// and only then does ABC report the message sent.
TEST_F(AqcMessage, WithArqALostClosingBlockIsSentAgainAndClosesTheMessage) {
    ASSERT_NO_FATAL_FAILURE(start_aqc({"--lose", "5"}));
    air::station& abc = this->abc();
    air::station& xyz = this->xyz();
    const std::string text = text200();

    ASSERT_EQ(abc.run("dtm XYZ " + text, "SENT"), sent_ok);
    EXPECT_EQ(xyz.run("until " + number(LCRX_MIL_STD_188_141A_AQC) + " " +
                          number(LCEVT_DTM_MESSAGE_ABORT) + " " + text,
                      "GOT"),
              "GOT " + number(LCRX_MIL_STD_188_141A_AQC));
    EXPECT_EQ(abc.run("waitany " + number(LCEVT_DTM_MESSAGE_SENT) + "," +
                          number(LCEVT_DTM_MESSAGE_ABORT),
                      "GOT"),
              "GOT " + number(LCEVT_DTM_MESSAGE_SENT));
    // The air prints LOST as the transmitter keys, while the status line
    // naming the block travels through the link controller's events: the
    // two race, so the lost transmission is placed after the third block's
    // line, which goes out a whole transmission earlier.
    const int lost = abc.index_of("LOST 5");
    EXPECT_GT(lost, line_with(abc, "Sending block 3 of 4...")) << "the closing block was lost";
    EXPECT_GE(line_with(abc, "Sending block 4 of 4..."), 0);
    EXPECT_GT(line_with(abc, "All 4 blocks sent."), lost);
    EXPECT_GT(abc.index_of(event(LCEVT_DTM_MESSAGE_SENT)), lost);
    EXPECT_EQ(abc.count(event(LCEVT_DTM_MESSAGE_SENT)), 1);
    EXPECT_EQ(abc.run("linked", "LINKED"), "LINKED 1");
    EXPECT_EQ(xyz.run("linked", "LINKED"), "LINKED 1");
    stop_cleanly();
}

}  // namespace
