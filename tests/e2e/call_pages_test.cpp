// Two whole engines on the simulated air, each reached through the user
// interface's bridge with the requests the call pages make (bridge_station):
// the keypad's AQC-ALE call, the inbound call at the called station, an
// ICS-213 form inside the link and the hang-up; and the keypad's ALE call,
// a message inside the link, the called station's reply from the message
// notice and its Close hanging up both. Then two whole programs with their
// windows (window_station), the call pages worked as an operator works
// them: what each window shows of a call the called engine answers by
// itself, of a link on one of a channel's several networks, and of a page
// and the message after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "air_pair.h"
#include "station_pair_test.h"

namespace {

// The fields of a printed signal's list ("SIGNAL <name> a|b|c").
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    const size_t space = line.find(' ', std::string("SIGNAL ").size());
    if (space == std::string::npos) return out;
    std::stringstream in(line.substr(space + 1));
    std::string field;
    while (std::getline(in, field, '|')) out.push_back(field);
    return out;
}

// Indexes of a call record and a link status (see bridge_station.cpp).
enum record_field { r_from = 0, r_to = 2, r_kind = 4, r_message = 12, r_channel = 13, r_network = 14 };
enum status_field { s_to = 0, s_from = 1, s_type = 3, s_channel = 9, s_network = 10 };

// ABC and XYZ, each with its bridge.
class CallPages : public StationPairTest {
protected:
    CallPages() : StationPairTest(BRIDGE_STATION) {}
    void start(const std::vector<std::string>& both = {}) { StationPairTest::start(both, both); }

    // The fields of the first `name` signal whose field `at` is `value`,
    // once it came; none when the station ended first.
    static std::vector<std::string> signal_with(air::station& s, const std::string& name, size_t at,
                                                const std::string& value) {
        const std::string prefix = "SIGNAL " + name + " ";
        return fields(s.wait_for_line([&](const std::string& line) {
            if (line.rfind(prefix, 0) != 0) return false;
            const auto f = fields(line);
            return f.size() > at && f[at] == value;
        }));
    }

    // ABC's keypad call of `kind` on `network` (channel AUTO, as the keypad
    // leaves it on ALE and AQC-ALE networks): XYZ's inbound page opens on
    // it, ABC's page shows the link and XYZ is in it too, both of the call's
    // kind (what the pages' hang-up, replies and form sending follow) on
    // its network. Returns ABC's link status.
    std::vector<std::string> keypad_call(const std::string& command, const std::string& kind,
                                         const std::string& network) {
        EXPECT_EQ(abc().run(command + " XYZ " + network + " AUTO", "ASKED"), "ASKED");
        const auto call = signal_with(xyz(), "inboundCall", r_from, "ABC");
        const auto abc_link = signal_with(abc(), "linked", s_to, "XYZ");
        const auto xyz_link = signal_with(xyz(), "linked", s_from, "ABC");
        if (call.size() <= r_network || abc_link.size() <= s_network ||
            xyz_link.size() <= s_network) {
            ADD_FAILURE() << "no inbound call or link";
            return {};
        }
        EXPECT_EQ(call[r_kind], kind);
        EXPECT_EQ(call[r_network], network);
        EXPECT_EQ(abc_link[s_from], "ABC");
        EXPECT_EQ(abc_link[s_type], kind);
        EXPECT_EQ(abc_link[s_network], network);
        EXPECT_EQ(xyz_link[s_type], kind);
        EXPECT_EQ(xyz_link[s_network], network);
        return abc_link;
    }

    // A message from the conversation page of `sender` (`from`) to `to`
    // on `network` and `channel`, as `receiver`'s notice shows it.
    static std::vector<std::string> message(air::station& sender, const std::string& from,
                                            air::station& receiver, const std::string& to,
                                            const std::string& network,
                                            const std::string& channel, const std::string& text) {
        EXPECT_EQ(sender.run("message " + to + " " + network + " " + channel + " " + text, "ASKED"),
                  "ASKED");
        const auto notice = signal_with(receiver, "inboundMsg", r_message, text);
        if (notice.size() <= r_network) {
            ADD_FAILURE() << "no notice of " << text;
            return {};
        }
        EXPECT_EQ(notice[r_from], from);
        EXPECT_EQ(notice[r_to], to);
        return notice;
    }

    void aqc_call_form_hang_up(const std::string& delay);

    // Both ends leave the link: each hears it end, neither stays linked.
    void expect_both_unlinked() {
        EXPECT_FALSE(abc().wait_for("SIGNAL notInLink").empty());
        EXPECT_FALSE(xyz().wait_for("SIGNAL notInLink").empty());
        EXPECT_EQ(abc().run("linked", "LINKED"), "LINKED 0");
        EXPECT_EQ(xyz().run("linked", "LINKED"), "LINKED 0");
        EXPECT_EQ(abc().run("idle", "IDLE"), "IDLE");
        EXPECT_EQ(xyz().run("idle", "IDLE"), "IDLE");
    }
};

// ABC's keypad AQC-ALE call, a form inside the link and ABC's hang-up, on
// an air that delays by `delay` samples at 48 kHz.
void CallPages::aqc_call_form_hang_up(const std::string& delay) {
    ASSERT_NO_FATAL_FAILURE(start({"--delay", delay}));
    air::station& abc = this->abc();
    air::station& xyz = this->xyz();

    // The inbound call is raised by the acknowledgement, which names no
    // called station.
    const auto abc_link = keypad_call("keypad_aqc", "5", "AQC");
    ASSERT_FALSE(abc_link.empty());

    // The form goes to the station in the link on the radio's channel.
    const std::string form =
        "ICS213;FLOOD;XYZ OPS;ABC OPS;WATER;2026-12-15;1300;SEND 200 L OF WATER TO THE SCHOOL;"
        "ABC;;LEAD;;;;;";
    ASSERT_EQ(abc.run("form XYZ " + abc_link[s_network] + " " + abc_link[s_channel] + " " + form,
                      "ASKED"),
              "ASKED");
    // XYZ's form reader gets it from ABC, addressed to the stations of the
    // link ("?@?": inside an AQC-ALE link the words carry no addresses), on
    // the AQC network a reply goes out on.
    const auto received = signal_with(xyz, "inboundMsg", r_message, form);
    ASSERT_GT(received.size(), size_t(r_network));
    EXPECT_EQ(received[r_from], "ABC");
    EXPECT_EQ(received[r_to], "?@?");
    EXPECT_EQ(received[r_network], "AQC");
    EXPECT_FALSE(abc.wait_for("SIGNAL dtmMessageSent").empty());
    EXPECT_EQ(abc.index_of("SIGNAL dtmMessageAbort"), -1);

    // ABC hangs up from its page: both links end.
    ASSERT_EQ(abc.run("hangup", "ASKED"), "ASKED");
    expect_both_unlinked();
    stop_cleanly();
}

// 200 ms each way, as the transceivers' turnaround would add.
TEST_F(CallPages, KeypadAqcCallThenFormInsideTheLinkThenHangUp) { aqc_call_form_hang_up("9600"); }

// Every answer comes back at once: each station waits for the other's
// silent tail and turnaround before it answers, or the first word of the
// answer, its address, would be lost.
TEST_F(CallPages, KeypadAqcCallThenFormInsideTheLinkThenHangUpAtNoPathDelay) {
    aqc_call_form_hang_up("0");
}

TEST_F(CallPages, KeypadAleCallReplyFromTheNoticeThenCloseHangsUpBoth) {
    ASSERT_NO_FATAL_FAILURE(start());
    air::station& abc = this->abc();
    air::station& xyz = this->xyz();

    const auto abc_link = keypad_call("keypad_ale", "6", "ALE");
    ASSERT_FALSE(abc_link.empty());

    // ABC's message inside the link raises XYZ's notice.
    const auto notice =
        message(abc, "ABC", xyz, "XYZ", abc_link[s_network], abc_link[s_channel], "HELLO XYZ");
    ASSERT_FALSE(notice.empty());

    // The reply from the notice goes to the sender on the notice's network,
    // as the link's own kind, on the link's channel.
    ASSERT_FALSE(message(xyz, "XYZ", abc, notice[r_from], notice[r_network], notice[r_channel],
                         "REPLY FROM XYZ")
                     .empty());
    EXPECT_EQ(abc.run("linked", "LINKED"), "LINKED 1");
    EXPECT_EQ(xyz.run("linked", "LINKED"), "LINKED 1");

    // Close on XYZ's notice: the ALE hang-up ends both links.
    ASSERT_EQ(xyz.run("hangup", "ASKED"), "ASKED");
    expect_both_unlinked();
    stop_cleanly();
}

// The call page's push-to-talk held for three seconds: the operator's
// microphone (a 1 kHz tone) goes on the air as one transmission, keyed once
// and released after it; nothing plays unkeyed.
TEST_F(CallPages, PushToTalkPutsTheMicrophoneOnTheAirAsOneTransmission) {
    ASSERT_NO_FATAL_FAILURE(StationPairTest::start({"--microphone", "1000"}, {}));
    air::station& abc = this->abc();
    ASSERT_EQ(abc.run("ptt_for 3", "RELEASED"), "RELEASED");
    const std::string aired = abc.wait_for("AIRED ");
    ASSERT_FALSE(aired.empty());
    ASSERT_FALSE(abc.wait_for("PTT 0").empty());
    double seconds = 0.0;
    double hz = 0.0;
    ASSERT_EQ(std::sscanf(aired.c_str(), "AIRED %lf %lf", &seconds, &hz), 2) << aired;
    // The voice held for 3 s (the last block may hold up to 250 ms recorded
    // after the release); the lead-in and any fill-in are silence.
    EXPECT_GE(seconds, 2.7);
    EXPECT_LE(seconds, 3.6);
    EXPECT_NEAR(hz, 1000.0, 50.0);
    const auto lines = abc.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("PTT 1", 0) == 0; }),
              1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("AIRED ", 0) == 0; }),
              1);
    EXPECT_EQ(abc.index_of("VIOLATION"), -1);
    EXPECT_LT(abc.index_of("AIRED "), abc.index_of("PTT 0"));
    stop_cleanly();
}

// ABC and XYZ, each the whole program with its window. The transceivers
// name SEL (selective calls, data only) as the network of their channel,
// which the ALE network (voice permitted) shares.
class CallWindows : public StationPairTest {
protected:
    CallWindows() : StationPairTest(WINDOW_STATION) {}
    void start() {
        const std::vector<std::string> both{"--voice", "ALE", "--radio-network", "SEL"};
        StationPairTest::start(both, both);
    }

    // The index of the first line from index `from` on that starts with
    // `prefix` and ends with `suffix`, once it came; -1 when the station
    // ended first.
    static int line_of(air::station& s, const std::string& prefix, const std::string& suffix = "",
                       int from = 0) {
        return s.wait_for_match(
            [&](const std::string& line) {
                return line.rfind(prefix, 0) == 0 && line.size() >= prefix.size() + suffix.size() &&
                       line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
            },
            static_cast<size_t>(std::max(from, 0)));
    }
};

// ABC's keypad ALE call, which XYZ's engine answers by itself: XYZ's window
// shows the incoming call while its engine answers, then the link (without
// the handshake's word), and goes when ABC hangs up. ABC's link is on the
// ALE network, where voice is permitted, although the radio names the
// channel's data-only SEL network: ABC may talk.
TEST_F(CallWindows, AleCallAnsweredByTheEngineThenHungUpByTheCaller) {
    ASSERT_NO_FATAL_FAILURE(start());
    air::station& abc = this->abc();
    air::station& xyz = this->xyz();
    ASSERT_GE(line_of(abc, "RADIO Network SEL", "DATA ONLY"), 0);

    ASSERT_EQ(abc.run("keypad ALE call XYZ", "KEYPAD"), "KEYPAD ASKED");
    const int incoming = line_of(xyz, "PAGE inbound incoming|INCOMING CALL|Sending ALE Response...|1");
    ASSERT_GE(incoming, 0);
    const int linked = line_of(xyz, "PAGE inbound linked|LINKED||1", "", incoming);
    ASSERT_GT(linked, incoming);
    EXPECT_EQ(xyz.index_of("PAGE inbound incoming|INCOMING CALL|Sending ALE Response...|0"), -1);

    ASSERT_GE(line_of(abc, "PAGE outgoing linked|LINKED|", "|PUSH TO TALK|1"), 0);
    EXPECT_GE(line_of(abc, "RADIO Network ALE", "VOICE PERMITTED"), 0);

    const int hanging_up = static_cast<int>(abc.line_count());
    ASSERT_EQ(abc.run("press outgoing C", "ASKED"), "ASKED");
    EXPECT_GE(line_of(abc, "PAGE outgoing ended|CALL ENDED|"), 0);
    const int idle = line_of(xyz, "PAGE inbound idle|", "|0", linked);
    EXPECT_GT(idle, linked);
    EXPECT_EQ(abc.run("idle", "IDLE"), "IDLE");
    EXPECT_EQ(xyz.run("idle", "IDLE"), "IDLE");
    EXPECT_GE(line_of(abc, "RADIO Network SEL", "DATA ONLY", hanging_up), 0);
    stop_cleanly();
}

// A CCIR 493-4 page is one-way: once it is out, ABC's page says so and
// ABC's engine is idle again, with no link left to time out, and the page
// is among ABC's messages, delivered.
TEST_F(CallWindows, CcirPageEndsAtTheCallerOnceSentAndIsInItsMessages) {
    ASSERT_NO_FATAL_FAILURE(start());
    air::station& abc = this->abc();

    ASSERT_EQ(abc.run("keypad SEL page 5678 QRV?", "KEYPAD"), "KEYPAD ASKED");
    ASSERT_GE(line_of(abc, "PAGE outgoing ended|MESSAGE SENT|"), 0);
    EXPECT_EQ(abc.run("idle", "IDLE"), "IDLE");
    EXPECT_EQ(abc.run("linked", "LINKED"), "LINKED 0");
    EXPECT_EQ(abc.index_of("PAGE outgoing linked"), -1);
    const size_t listed = abc.line_count();
    ASSERT_EQ(abc.run("history", "END"), "END");
    const auto history = abc.lines_from(listed);
    EXPECT_NE(std::find(history.begin(), history.end(), "HISTORY Me|5678|QRV?|1"), history.end())
        << "the page is not among ABC's delivered messages";
    stop_cleanly();
}

// A CCIR 493-4 page is one-way at both ends: XYZ shows it and answers it,
// and neither window shows a link; ABC's page ends once sent. The ALE
// message ABC sends next on AUTO finds XYZ free: XYZ shows it.
TEST_F(CallWindows, CcirPageLeavesNoLinkAndTheAleMessageAfterItArrives) {
    ASSERT_NO_FATAL_FAILURE(start());
    air::station& abc = this->abc();
    air::station& xyz = this->xyz();
    const auto notice_with = [](air::station& s, const std::string& text, int from = 0) {
        return s.wait_for_match(
            [&](const std::string& line) {
                return line.rfind("NOTICE 1|", 0) == 0 && line.find(text) != std::string::npos;
            },
            static_cast<size_t>(std::max(from, 0)));
    };

    ASSERT_EQ(abc.run("keypad SEL page 5678 QRV?", "KEYPAD"), "KEYPAD ASKED");
    const int page = notice_with(xyz, "QRV?");
    ASSERT_GE(page, 0);
    ASSERT_GE(line_of(abc, "PAGE outgoing ended|MESSAGE SENT|"), 0);
    // XYZ's answer to the page, its only transmission so far, is over
    // before ABC calls again (its notice may show before or after).
    const int answering = line_of(xyz, "PTT 1");
    ASSERT_GE(answering, 0);
    ASSERT_GT(line_of(xyz, "PTT 0", "", answering), answering);

    const int asked = static_cast<int>(abc.line_count());
    ASSERT_EQ(abc.run("keypad ALE page XYZ HELLO XYZ", "KEYPAD"), "KEYPAD ASKED");
    // The page's end, as its last status line says it (the phase changes
    // a moment before the status).
    const int done = abc.wait_for_match(
        [](const std::string& line) {
            for (const char* end : {"PAGE outgoing ended|MESSAGE SENT|", "PAGE outgoing ended|CALL",
                                    "PAGE outgoing failed|CALL", "PAGE outgoing failed|MESSAGE"}) {
                if (line.rfind(end, 0) == 0) return true;
            }
            return false;
        },
        static_cast<size_t>(asked));
    ASSERT_GT(done, asked);
    ASSERT_EQ(abc.lines()[static_cast<size_t>(done)].rfind("PAGE outgoing ended|MESSAGE SENT|", 0),
              0u)
        << "XYZ did not take the message";
    EXPECT_GT(notice_with(xyz, "HELLO XYZ", page), page);

    EXPECT_EQ(xyz.index_of("LINK 1"), -1) << "the page linked XYZ's window";
    EXPECT_EQ(abc.index_of("LINK 1"), -1) << "the page linked ABC's window";
    EXPECT_EQ(xyz.index_of("PAGE inbound linked"), -1);
    EXPECT_EQ(abc.run("linked", "LINKED"), "LINKED 0");
    EXPECT_EQ(xyz.run("linked", "LINKED"), "LINKED 0");
    stop_cleanly();
}

}  // namespace
