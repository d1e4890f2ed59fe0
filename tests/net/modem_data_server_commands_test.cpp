// The modem data server's command interpreters: AF-DM and MS-DMT text
// commands and STANAG-5066 control requests.

#include <gtest/gtest.h>

#include <random>

#include "bus/log.h"
#include "console_capture.h"
#include "core_server.h"
#include "fake_engine.h"
#include "modemdataservercapsmsg.pb.h"
#include "modemdataserverctrlmsg.pb.h"
#include "modemdataservereventmsg.pb.h"

using net_test::core_server;
using net_test::fake_engine;
using net_test::log_has;
using net_test::take_log;
using net_test::take_transmissions;

namespace {

// One command with the return value and the exact text the interpreter must give for it. The reply
// is compared in full, line end included, so "OK" and "OK\n" are two different answers.
struct command_case {
    const char* command;
    int result;
    const char* reply;
};

// Runs the cases in order on the one server, so what a case leaves behind holds for the next:
// after "MD ON\n" the query "md?" must answer "MD ON\n". Moving a case can change the replies
// expected after it.
void expect_replies(core_server& server, bool ms_dmt, std::initializer_list<command_case> cases) {
    for (const command_case& c : cases) {
        // The reply starts out non-empty, so an expected "" proves that the interpreter cleared
        // the string and did not just leave it alone.
        std::string reply = "stale";
        const int result = ms_dmt ? server.ParseMsDmtCommand(c.command, reply)
                                  : server.ParseAfDmCommand(c.command, reply);
        EXPECT_EQ(result, c.result) << c.command;
        EXPECT_EQ(reply, c.reply) << c.command;
    }
}

// For requests that succeed and are answered with an event message. GET_CAPS answers with another
// message type and refused requests return -1, so the tests for those call DispatchCtrlStanag5066
// directly.
ModemDataServerEventMsg dispatch(core_server& server, const ModemDataServerCtrlMsg& request) {
    std::string response;
    EXPECT_EQ(server.DispatchCtrlStanag5066(request.SerializeAsString(), response), 0);
    ModemDataServerEventMsg event;
    EXPECT_TRUE(event.ParseFromString(response));
    return event;
}

ModemDataServerCtrlMsg request_of(ModemDataServerCtrlType type, int data_rate = 0,
                                  bool long_interleave = false) {
    ModemDataServerCtrlMsg msg;
    msg.set_type(type);
    msg.set_data_rate(data_rate);
    msg.set_long_interleave(long_interleave);
    return msg;
}

}  // namespace

TEST(AfDmCommands, SpeedsModesQueriesAndUnknownCommands) {
    fake_engine engine;
    core_server server("AF-DM");
    server.SetMdMode(false);
    // The console line of an unhandled command is for debugging.
    bus::set_debug_enabled(true);
    test_support::console_capture console;
    // One conversation in which letter case and line end do not matter. "600l" is what the later
    // "dr?" reads back as "600L\n"; after "4800U" the chunk "dr?md?" holds two queries, and only
    // the first is answered, with "4800U\n".
    expect_replies(server, false,
                   {{"600l\r\n", 0, ""},
                    {"MD ON\n", 0, "MD ON\n"},
                    {"md?", 0, "MD ON\n"},
                    {"Md Off\r\n", 0, "MD OFF\n"},
                    {"md?\n", 0, "MD OFF\n"},
                    {"dr?", 0, "600L\n"},
                    {"vr?", 0, "Version: ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)\n"},
                    {"radio", 0, "RADIO?\n"},
                    {"4800U", 0, ""},
                    {"dr?md?", 0, "4800U\n"},
                    {"xyz", -1, ""},
                    {"", -1, ""}});
    // Once: the console counts a line equal to the one before it.
    EXPECT_EQ(console.text(), "unhandled command\n");
    bus::set_debug_enabled(false);
    // Only the speed commands and "dr?" reach the settings store, here twice each. The MD
    // commands, "vr?" and "radio" are answered without a settings request.
    EXPECT_EQ(engine.setting_requests(),
              (std::vector<std::string>{"MOD ms110aSpeedTx=600L", "GET ms110aSpeedTx",
                                        "MOD ms110aSpeedTx=4800U", "GET ms110aSpeedTx"}));
    // "dr?" reads the store without raising the speed report.
    EXPECT_FALSE(server.speed_changed_);
}

TEST(AfDmCommands, DrAnswersTheCurrentSpeedWhenTheStoreHasNone) {
    fake_engine engine;
    core_server server("AF-DM");
    // The engine holds no speed yet, so the query fails and the reply falls back on the server's
    // current speed, which is "600L" in a new server.
    expect_replies(server, false, {{"dr?\r\n", 0, "600L\n"}});
    engine.refuse_settings(true);
    // A speed command still returns 0 with an empty reply when the store refuses it. The current
    // speed stays "600L", which the following "dr?" answers because its own read is refused too.
    expect_replies(server, false, {{"600s", 0, ""}, {"dr?", 0, "600L\n"}});
    EXPECT_TRUE(log_has(take_log(), "unexpected response: 1, failed to load ms110aSpeedTx"));
}

TEST(AfDmCommands, ResetEmptiesBothBuffersAndResetsTheModem) {
    fake_engine engine;
    core_server server("AF-DM");
    server.tx_buffer_ = "tx";
    server.rx_buffer_ = "rx";
    expect_replies(server, false, {{"RESET\r\n", 0, "RESET\n"}});
    EXPECT_TRUE(server.tx_buffer_.empty());
    EXPECT_TRUE(server.rx_buffer_.empty());
    // The list is compared in order: both transmit aborts come before the decoder's.
    EXPECT_EQ(engine.aborts(), (std::vector<int>{SINK_TX_ABORT, ENC_TX_ABORT, DEC_RX_ABORT}));
}

TEST(SendCommands, TheSendCheckInBothTextProtocols) {
    // The state before a send command (what the link controller answers, the modem state and the
    // buffer) and what must follow from it: the reply and whether a transmission is posted.
    struct send_case {
        const char* name;
        bool idle;
        bool linked;
        fake_engine::lc_answer answer;
        int modem_state;
        const char* buffered;
        const char* reply;
        bool transmits;
    };
    // "abc" goes out when the modem state is 0 and the link controller reports idle or linked;
    // either flag is enough. A modem state of 1 or 2 gives BUSY even with both flags set. A failed
    // or unreadable query gives ERROR instead of BUSY.
    const send_case cases[] = {
        {"idle, data buffered", true, false, fake_engine::lc_answer::ok, 0, "abc", "", true},
        {"linked, data buffered", false, true, fake_engine::lc_answer::ok, 0, "abc", "", true},
        {"nothing buffered", true, false, fake_engine::lc_answer::ok, 0, "", "ERROR\n", false},
        {"receiving", true, false, fake_engine::lc_answer::ok, 2, "abc", "BUSY\n", false},
        {"transmitting", true, true, fake_engine::lc_answer::ok, 1, "abc", "BUSY\n", false},
        {"link controller busy", false, false, fake_engine::lc_answer::ok, 0, "abc", "BUSY\n",
         false},
        {"query refused", true, false, fake_engine::lc_answer::err, 0, "abc", "ERROR\n", false},
        {"query unreadable", true, false, fake_engine::lc_answer::garbage, 0, "abc", "ERROR\n",
         false},
    };
    fake_engine engine;
    for (const bool ms_dmt : {false, true}) {
        core_server server(ms_dmt ? "MS-DMT" : "AF-DM");
        for (const send_case& c : cases) {
            // Each case sets all of its inputs anew, because engine and server are shared and a
            // refused send leaves "abc" in the buffer. The cases therefore do not depend on their
            // order.
            engine.set_link_state(c.idle, c.linked);
            engine.set_lc_answer(c.answer);
            server.modem_state_ = c.modem_state;
            server.tx_buffer_ = c.buffered;
            std::string reply = "stale";
            const int result = ms_dmt ? server.ParseMsDmtCommand("cmd:sendbuffer\n", reply)
                                      : server.ParseAfDmCommand("SEND\r\n", reply);
            EXPECT_EQ(result, 0) << c.name;
            EXPECT_EQ(reply, c.reply) << c.name;
            // Taking the transmissions also removes them from the queue, so the count belongs to
            // this case alone.
            const auto sent = take_transmissions();
            EXPECT_EQ(sent.size(), c.transmits ? 1u : 0u) << c.name;
            if (c.transmits) {
                EXPECT_EQ(sent.at(0).data(), "abc") << c.name;
            }
            // Only a transmission empties the buffer. After BUSY or ERROR the text must still be
            // there, so that the client can repeat the send command; the second condition covers
            // the case that began with nothing buffered.
            EXPECT_EQ(server.tx_buffer_.empty(), c.transmits || c.buffered[0] == 0) << c.name;
        }
    }
}

TEST(MsDmtCommands, RatesKillAndReset) {
    fake_engine engine;
    core_server server("MS-DMT");
    // With MD mode on, the rate commands would be ignored, as the next test shows, and "1200L"
    // would never reach the store.
    server.SetMdMode(false);
    engine.set_setting("ms110aSpeedTx", "150S");
    test_support::console_capture console_err(true);
    // The query reads "150S" from the store. An empty rate is an ERROR, but a rate that matches no
    // known one is still answered with OK; it shows only on the console and leaves the stored
    // "1200L" as it was.
    expect_replies(server, true,
                   {{"cmd:data rate:?", 0, "150S\n"},
                    {"cmd:data rate:", 0, "ERROR"},
                    {"CMD:DATA RATE:1200l", 0, "OK"},
                    {"cmd:data rate:9600", 0, "OK"},
                    {"cmd:data rate:\x01z", 0, "OK"},
                    {"cmd:unknown", -1, ""}});
    // The doubled backslash is meant: the byte 1 is printed as the four characters \x01, so a
    // control byte sent by a client does not reach the console raw.
    EXPECT_EQ(console_err.text(),
              "no match to string [9600]\nno match to string [\\x01z]\n");
    EXPECT_EQ(engine.setting("ms110aSpeedTx"), "1200L");

    server.tx_buffer_ = "tx";
    server.rx_buffer_ = "rx";
    // Both "kill tx" and "reset mdm" empty the transmit buffer alone and keep what was received,
    // unlike the RESET of AF-DM, which empties both buffers.
    expect_replies(server, true, {{"cmd:kill tx\r\n", 0, "OK\n"}});
    EXPECT_TRUE(server.tx_buffer_.empty());
    EXPECT_EQ(server.rx_buffer_, "rx");
    server.tx_buffer_ = "tx";
    expect_replies(server, true, {{"cmd:reset mdm", 0, "OK\n"}});
    EXPECT_TRUE(server.tx_buffer_.empty());
    EXPECT_EQ(server.rx_buffer_, "rx");
    // Two commands with three aborts each: both make the same number of abort requests as a full
    // modem reset.
    EXPECT_EQ(engine.aborts().size(), 6u);
}

TEST(MsDmtCommands, MdModeIgnoresSpeedCommands) {
    fake_engine engine;
    core_server server("MS-DMT");
    server.SetMdMode(true);
    bus::set_debug_enabled(true);
    test_support::console_capture console;
    // The ignored command is answered with "OK\n", so the client cannot tell from success or
    // failure that nothing was stored. An accepted rate gives "OK" without the newline.
    expect_replies(server, true, {{"cmd:data rate:300s", 0, "OK\n"}});
    EXPECT_EQ(console.text(), "MS-DMT MD mode ignoring speed command\n");
    bus::set_debug_enabled(false);
    EXPECT_TRUE(engine.setting_requests().empty());
}

TEST(StanagControl, RequestsAndResponses) {
    fake_engine engine;
    core_server server("STANAG-5066");

    // 4800 has no interleave letter in its name: it is stored as "4800U" although long interleave
    // was asked for, while the answer repeats the request's own flag.
    auto rate = dispatch(server, request_of(REQUEST_DATA_RATE, 4800, true));
    EXPECT_EQ(engine.setting("ms110aSpeedTx"), "4800U");
    EXPECT_EQ(rate.type(), REQUEST_DATA_RATE);
    EXPECT_EQ(rate.waveform(), WAVEFORM_110A);
    EXPECT_EQ(rate.data_rate(), 4800);
    EXPECT_TRUE(rate.long_interleave());
    dispatch(server, request_of(REQUEST_DATA_RATE, 1234, false));
    EXPECT_EQ(engine.setting("ms110aSpeedTx"), "1234S");

    engine.set_setting("ms110aSpeedTx", "600L");
    // The server's state numbers are 0 for idle, 1 for transmit and 2 for receive; this test
    // checks that each comes out as the matching protobuf value.
    server.modem_state_ = 2;
    // START is answered just like GET_CONFIG, down to the type in the event. The rate is read from
    // the store at that moment, and "600L" is split into 600 and long interleave.
    for (ModemDataServerCtrlType type : {START, GET_CONFIG}) {
        const auto config = dispatch(server, request_of(type));
        EXPECT_EQ(config.type(), GET_CONFIG);
        EXPECT_EQ(config.modem_state(), MODEM_RECEIVE);
        EXPECT_EQ(config.waveform(), WAVEFORM_110A);
        EXPECT_EQ(config.data_rate(), 600);
        EXPECT_TRUE(config.long_interleave());
    }
    EXPECT_EQ(server.current_speed_, "600L");

    server.modem_state_ = 1;
    const auto state = dispatch(server, request_of(GET_MODEM_STATE));
    EXPECT_EQ(state.type(), GET_MODEM_STATE);
    EXPECT_EQ(state.modem_state(), MODEM_TRANSMIT);

    ModemDataServerCtrlMsg waveform = request_of(SET_WAVEFORM);
    waveform.set_waveform(WAVEFORM_4285);
    EXPECT_EQ(dispatch(server, waveform).waveform(), WAVEFORM_4285);

    server.tx_buffer_ = "tx";
    server.rx_buffer_ = "rx";
    // The modem state is still 1 from the query above, so the idle state in the event and in the
    // server can only come from STOP.
    const auto stop = dispatch(server, request_of(STOP));
    EXPECT_EQ(stop.type(), STOP);
    EXPECT_EQ(stop.modem_state(), MODEM_IDLE);
    EXPECT_EQ(server.modem_state_, 0);
    EXPECT_TRUE(server.tx_buffer_.empty());
    EXPECT_TRUE(server.rx_buffer_.empty());
    EXPECT_EQ(engine.aborts(), (std::vector<int>{SINK_TX_ABORT, ENC_TX_ABORT, DEC_RX_ABORT}));

    std::string response;
    ASSERT_EQ(server.DispatchCtrlStanag5066(request_of(GET_CAPS).SerializeAsString(), response),
              0);
    ModemDataServerCapsMsg caps;
    ASSERT_TRUE(caps.ParseFromString(response));
    EXPECT_TRUE(caps.flag_a());
    EXPECT_TRUE(caps.flag_b());
    EXPECT_FALSE(caps.flag_c());
    EXPECT_EQ(std::vector<int>(caps.data_rates().begin(), caps.data_rates().end()),
              (std::vector<int>{75, 150, 300, 600, 1200, 2400, 4800}));
}

TEST(StanagControl, UnhandledAndUnreadableRequests) {
    core_server server("STANAG-5066");
    for (int type : {1, 0, 99}) {
        ModemDataServerCtrlMsg msg;
        msg.set_type(static_cast<ModemDataServerCtrlType>(type));
        // Filled beforehand to show that a request without a handler leaves the response alone.
        std::string response = "untouched";
        EXPECT_EQ(server.DispatchCtrlStanag5066(msg.SerializeAsString(), response), -1);
        EXPECT_EQ(response, "untouched");
        EXPECT_TRUE(log_has(take_log(), "unhandled STANAG-5066 control type " +
                                            std::to_string(type)));
    }
    std::string response;
    // 0x08 announces field 1 as a varint, and 0x80 says that another byte follows, but the message
    // ends there. The parse therefore fails before any type can be looked at.
    EXPECT_EQ(server.DispatchCtrlStanag5066("\x08\x80", response), -1);
    EXPECT_TRUE(response.empty());
    EXPECT_TRUE(log_has(take_log(), "failed to parse STANAG-5066 control message"));
}

TEST(CommandFuzz, RandomChunksAndFramesNeverCrashTheInterpreters) {
    fake_engine engine;
    core_server af_dm("AF-DM");
    core_server ms_dmt("MS-DMT");
    core_server stanag("STANAG-5066");
    // A fixed seed gives the same sequence in each run, so a crash can be repeated.
    std::mt19937 random(5066);
    // The text seeds take the random bytes past the keyword checks. The binary one sets field 1 to
    // 2 and opens a varint in field 3, which the random bytes then continue. The empty one leaves
    // a purely random chunk.
    const std::string seeds[] = {"cmd:data rate:", "cmd:", "md ", "dr?", "send", "reset",
                                 "600", "\x08\x02\x18", ""};
    test_support::console_capture console;
    test_support::console_capture console_err(true);
    for (int i = 0; i < 3000; ++i) {
        std::string chunk = seeds[random() % std::size(seeds)];
        const std::size_t extra = random() % 24;
        for (std::size_t k = 0; k < extra; ++k) chunk.push_back(static_cast<char>(random()));
        std::string out;
        // Return values and replies are ignored, since random input has no expected answer. The
        // test fails only when an interpreter crashes, throws or hangs.
        af_dm.ParseAfDmCommand(chunk, out);
        ms_dmt.ParseMsDmtCommand(chunk, out);
        stanag.DispatchCtrlStanag5066(chunk, out);
        // Emptied now and then so that the log and the transmissions do not pile up over 3000
        // rounds.
        if (i % 100 == 0) {
            take_log();
            take_transmissions();
        }
    }
    SUCCEED();
}
