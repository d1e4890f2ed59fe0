// The modem data server's core: protocol choice, speed names, status events
// to client text and STANAG-5066 events, the two buffers and the engine
// requests.

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <locale>
#include <thread>

#include "console_capture.h"
#include "core_server.h"
#include "decodermsg.pb.h"
#include "bus/log.h"
#include "fake_engine.h"
#include "modemdataserverctrlmsg.pb.h"
#include "modemdataservereventmsg.pb.h"
#include "modemstatmsg.pb.h"

using net_test::core_server;
using net_test::fake_engine;
using net_test::log_has;
using net_test::take_log;
using net_test::take_transmissions;

namespace {

// One modem status event. The default rate code 9 lies outside the valid codes 0 to 8 and stands
// for a rate that is not known, so a case names a rate only where it matters.
struct status {
    MessageType type;
    int rate_code = 9;
    bool long_interleave = false;
    bool no_dcd = false;
    double ber = 0;
    int64_t bit_errors = 0;
};

// Puts the event into the mailbox the server reads, in serialized form. The totals 1000 and 500
// are filled in for each event, so a test can tell when the server holds them back.
void post_status(const status& s) {
    ModemStatMsg msg;
    msg.set_type(s.type);
    msg.set_rate_code(s.rate_code);
    msg.set_long_interleave(s.long_interleave);
    msg.set_no_dcd(s.no_dcd);
    msg.set_ber(s.ber);
    msg.set_bit_errors(s.bit_errors);
    msg.set_total_bits(1000);
    msg.set_total_syms(500);
    mailbox::data_modem_events.post(msg.SerializeAsString());
}

// The text line of each event, "" where it gives none.
std::vector<std::string> text_lines(core_server& server, const std::vector<status>& events) {
    // Posts and handles one event at a time, so that each line belongs to its event. The server
    // keeps its state between them, which is how the tests see repeated events being suppressed.
    std::vector<std::string> lines;
    for (const status& s : events) {
        post_status(s);
        std::string line;
        server.DataModemEventsWork(line);
        lines.push_back(line);
    }
    return lines;
}

// Gives only the events that were produced, so its indexes run ahead of the input wherever the
// server stays silent. The optional list has one flag for each input and shows which ones those
// were.
std::vector<ModemDataServerEventMsg> stanag_events(core_server& server,
                                                   const std::vector<status>& events,
                                                   std::vector<bool>* produced = nullptr) {
    std::vector<ModemDataServerEventMsg> out;
    for (const status& s : events) {
        post_status(s);
        std::string bytes;
        server.DataModemEventsWorkStanag5066(bytes);
        if (produced) produced->push_back(!bytes.empty());
        if (bytes.empty()) continue;
        ModemDataServerEventMsg event;
        EXPECT_TRUE(event.ParseFromString(bytes));
        out.push_back(event);
    }
    return out;
}

// The default type is the one the server gathers into its receive buffer; another type exercises
// the path for unhandled messages.
void post_decoded(const std::string& data, MessageType type = DEC_MIL_STD_188_110) {
    DecoderMsg msg;
    msg.set_type(type);
    msg.set_message(data);
    mailbox::data_modem_server_decodermsg.post(msg.SerializeAsString());
}

}  // namespace

TEST(ModemDataServerCore, ProtocolTextChoosesTheProtocol) {
    // Only the exact names "AF-DM" and "STANAG-5066" choose their protocols. Any other text tried
    // here, the lower-case name and the empty one included, falls back to MS-DMT, number 1.
    const struct {
        const char* text;
        int protocol;
    } cases[] = {{"AF-DM", 0}, {"STANAG-5066", 2}, {"MS-DMT", 1}, {"af-dm", 1}, {"", 1}, {"X", 1}};
    for (const auto& c : cases) {
        core_server server(c.text);
        EXPECT_EQ(server.protocol_, c.protocol) << c.text;
        EXPECT_EQ(server.ms_dmt_, c.protocol == 1) << c.text;
    }
}

TEST(ModemDataServerCore, MdModeAndSpeedChanges) {
    core_server server;
    server.SetMdMode(true);
    server.SetMdMode(false);
    const auto lines = take_log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[INFO] ModemDataServer: MD ON: TX will follow RX rate: \n"),
              std::string::npos);
    EXPECT_NE(lines[1].find("[INFO] ModemDataServer: MD OFF: TX will NOT follow RX rate: \n"),
              std::string::npos);

    // With MD mode off the received rate is not followed: the speed keeps its starting value
    // "600L" and no change is flagged.
    server.SetSpeedFromRx("1200S");
    EXPECT_EQ(server.current_speed_, "600L");
    EXPECT_FALSE(server.speed_changed_);
    // Setting the speed it already has is no change, so the flag is raised only by "2400S" below.
    server.SetSpeed("600L");
    EXPECT_FALSE(server.speed_changed_);
    server.SetSpeed("2400S");
    EXPECT_EQ(server.current_speed_, "2400S");
    EXPECT_TRUE(server.speed_changed_);
    // With MD mode on, the same call that had no effect above now moves the current speed.
    server.SetMdMode(true);
    server.SetSpeedFromRx("75L");
    EXPECT_EQ(server.current_speed_, "75L");
}

TEST(ModemDataServerCore, SpeedNamesToRateCodes) {
    // The number picks the code and a final L or l means long interleave. 4800 is uncoded, so
    // "4800L" gives 0 without long interleave. A missing, unknown, negative or overflowing number
    // gives 9, but the letter still counts: "1234L" is 9 with long interleave.
    const struct {
        const char* name;
        int code;
        bool long_interleave;
    } cases[] = {{"75S", 7, false},   {"150l", 6, true},  {"600L", 4, true},   {"1200S", 3, false},
                 {"2400L", 2, true},  {"4800U", 0, false}, {"4800L", 0, false}, {"300s", 5, false},
                 {"1234L", 9, true},  {"L", 9, true},      {"", 9, false},      {"XL", 9, true},
                 {"99999999999999999999L", 9, true},       {"-600L", 9, true}};
    for (const auto& c : cases) {
        int code = -1;
        // Starts as the opposite of the expected value, so the check fails if the function does
        // not write it.
        bool long_interleave = !c.long_interleave;
        ModemDataServer::RateNameToCode(c.name, code, long_interleave);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(long_interleave, c.long_interleave) << c.name;
    }
}

TEST(ModemDataServerCore, RateCodesToNamesAndBitRates) {
    // Several codes share a rate: 1 and 2 are both 2400, 3 and 8 both 1200. Turning a name into a
    // code and back need not therefore restore the code. Code 0 is always uncoded, whatever the
    // interleave flag says.
    const struct {
        bool long_form;
        int code;
        bool long_interleave;
        const char* name;
    } cases[] = {{true, 2, false, "2400 BSP SHORT"}, {true, 2, true, "2400 BSP LONG"},
                 {true, 1, true, "2400 BSP LONG"},   {true, 8, true, "1200 BPS LONG"},
                 {true, 4, true, "600 BPS LONG"},    {true, 7, false, "75 BPS SHORT"},
                 {false, 8, false, "1200S"},         {false, 5, true, "300L"},
                 {false, 0, true, "4800U"},          {true, 0, false, "4800 BPS UNCODED"}};
    for (const auto& c : cases) {
        std::string name;
        ModemDataServer::RateCodeToName(c.long_form, c.code, c.long_interleave, name);
        EXPECT_EQ(name, c.name) << c.code;
    }

    test_support::console_capture console_err(true);
    std::string name = "unchanged";
    // A code outside 0 to 8 leaves the name as it was and is reported on the console, so a caller
    // must not take the name for a result without having checked the code.
    ModemDataServer::RateCodeToName(true, 9, true, name);
    ModemDataServer::RateCodeToName(false, -3, true, name);
    EXPECT_EQ(console_err.text(),
              "invalid rate received: 9\ninvalid rate received: -3\n");
    EXPECT_EQ(name, "unchanged");

    // Indexed by rate code. Codes outside the table give 0 bit/s, which is also the data rate a
    // STANAG-5066 event carries while the rate is not known.
    const int bps[] = {4800, 2400, 2400, 1200, 600, 300, 150, 75, 1200};
    for (int code = 0; code <= 8; ++code) EXPECT_EQ(ModemDataServer::RateCodeToBps(code), bps[code]);
    EXPECT_EQ(ModemDataServer::RateCodeToBps(9), 0);
    EXPECT_EQ(ModemDataServer::RateCodeToBps(-1), 0);
}

TEST(ModemDataServerCore, StatusEventsToAfDmText) {
    core_server server("AF-DM");
    server.SetMdMode(false);
    // Repeats of SENDING, PTT_OFF, RECEIVE and IDLE give no second line, but a repeated PTT_ON
    // does. A reception with code 9 stays silent until the rate is known: the RECEIVE with code 4
    // after it gives the first DCD line. IDLE ends the reception, so the next one is announced
    // again.
    const auto lines = text_lines(server, {{MODEM_STAT_SENDING, 4, true},
                                           {MODEM_STAT_SENDING, 4, true},
                                           {MODEM_STAT_PTT_ON},
                                           {MODEM_STAT_PTT_ON},
                                           {MODEM_STAT_PTT_OFF},
                                           {MODEM_STAT_PTT_OFF},
                                           {MODEM_STAT_RECEIVE, 9},
                                           {MODEM_STAT_RECEIVE, 4, true},
                                           {MODEM_STAT_RECEIVE, 4, true},
                                           {MODEM_STAT_IDLE},
                                           {MODEM_STAT_IDLE},
                                           {MODEM_STAT_RECEIVE, 3, false},
                                           {MODEM_STAT_ERROR}});
    const std::vector<std::string> expected = {
        "SENDING", "", "TRANSMIT", "TRANSMIT", "IDLE", "", "", "DCD IND RX 600 BPS LONG", "",
        "IDLE",    "", "DCD IND RX 1200 BPS SHORT", "ERROR"};
    EXPECT_EQ(lines, expected);
    // The last two events are a reception and an error: an error has to leave the server idle.
    EXPECT_EQ(server.modem_state_, 0);
    // The transmission's rate became the current speed.
    EXPECT_EQ(server.current_speed_, "600L");
}

TEST(ModemDataServerCore, StatusEventsToMsDmtText) {
    fake_engine engine;
    core_server server("MS-DMT");
    server.SetMdMode(false);
    // The same reception is given twice with an idle event between, and both are announced. An
    // idle event with no_dcd set reads "STATUS:RX:NO DCD", one without it "STATUS:IDLE".
    const auto lines = text_lines(server, {{MODEM_STAT_SENDING, 3, false},
                                           {MODEM_STAT_PTT_ON},
                                           {MODEM_STAT_PTT_OFF},
                                           {MODEM_STAT_RECEIVE, 4, true},
                                           {MODEM_STAT_IDLE, 9, false, true},
                                           {MODEM_STAT_RECEIVE, 4, true},
                                           {MODEM_STAT_IDLE},
                                           {MS110_STAT_QUALITY},
                                           {MODEM_STAT_ERROR}});
    const std::vector<std::string> expected = {
        "STATUS:TX:SENDING", "STATUS:TX:TRANSMIT", "STATUS:TX:IDLE",
        "STATUS:RX:600 BPS LONG", "STATUS:RX:NO DCD", "STATUS:RX:600 BPS LONG",
        "STATUS:IDLE", "", "STATUS:ERROR"};
    EXPECT_EQ(lines, expected);
    // The server starts at "600L", so "1200S" comes from the SENDING event, code 3 with short
    // interleave. The receptions at 600 long did not replace it because MD mode is off.
    EXPECT_EQ(server.current_speed_, "1200S");
    // The quality event has no text line; it goes to the log by its number.
    EXPECT_TRUE(log_has(take_log(), "Unknown modem status event type 5015"));
    // With MD off nothing is stored.
    EXPECT_TRUE(engine.setting_requests().empty());
}

TEST(ModemDataServerCore, MdModeStoresTheReceivedRate) {
    fake_engine engine;
    core_server server("MS-DMT");
    server.SetMdMode(true);
    // One reception is enough: code 2 with long interleave becomes "2400L", which is written to
    // the store and taken as the current speed, and both flags are raised. The returned lines do
    // not matter here.
    text_lines(server, {{MODEM_STAT_RECEIVE, 2, true}});
    EXPECT_EQ(engine.setting("ms110aSpeedTx"), "2400L");
    EXPECT_EQ(server.current_speed_, "2400L");
    EXPECT_TRUE(server.speed_changed_);
    EXPECT_TRUE(server.rate_reported_);
}

TEST(ModemDataServerCore, StatusEventsToStanagEvents) {
    core_server server("STANAG-5066");
    server.SetMdMode(true);
    std::vector<bool> produced;
    // A reception whose rate is not read yet is no invalid rate.
    testing::internal::CaptureStderr();
    // Eleven events go in and seven come out. Unlike the text protocols, a reception with code 9
    // does produce an event, with data rate 0, and the known rate follows in an event of its own.
    const auto events = stanag_events(server,
                                      {{MODEM_STAT_SENDING, 4, true},
                                       {MODEM_STAT_SENDING, 4, true},
                                       {MODEM_STAT_PTT_ON},
                                       {MODEM_STAT_PTT_OFF},
                                       {MODEM_STAT_PTT_OFF},
                                       {MODEM_STAT_RECEIVE, 9},
                                       {MODEM_STAT_RECEIVE, 3, true},
                                       {MODEM_STAT_RECEIVE, 3, true},
                                       {MODEM_STAT_IDLE, 9, false, true},
                                       {MODEM_STAT_ERROR},
                                       {MS110_STAT_QUALITY}},
                                      &produced);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The silent inputs are the repeated SENDING, PTT_OFF and RECEIVE and the quality event. The
    // checks below therefore use index 3 for the reception without a rate and index 5 for the idle
    // event.
    EXPECT_EQ(produced, (std::vector<bool>{true, false, true, true, false, true, true, false, true,
                                           true, false}));
    ASSERT_EQ(events.size(), 7u);
    for (const auto& e : events) {
        EXPECT_EQ(e.type(), GET_MODEM_STATE);
        EXPECT_EQ(e.waveform(), WAVEFORM_110A);
    }
    EXPECT_EQ(events[0].modem_state(), MODEM_TRANSMIT);
    EXPECT_EQ(events[0].data_rate(), 600);
    EXPECT_TRUE(events[0].long_interleave());
    EXPECT_EQ(events[1].modem_state(), MODEM_TRANSMIT);
    EXPECT_EQ(events[2].modem_state(), MODEM_IDLE);
    EXPECT_EQ(events[3].modem_state(), MODEM_RECEIVE);  // rate not known yet
    EXPECT_EQ(events[3].data_rate(), 0);
    EXPECT_EQ(events[4].modem_state(), MODEM_RECEIVE);
    EXPECT_EQ(events[4].data_rate(), 1200);
    EXPECT_EQ(events[5].modem_state(), MODEM_IDLE);
    EXPECT_TRUE(events[5].no_dcd());
    EXPECT_EQ(events[6].modem_state(), MODEM_IDLE);
    // SENDING had set "600L"; with MD mode on, the received 1200 with long interleave replaced it.
    EXPECT_EQ(server.current_speed_, "1200L");
    EXPECT_TRUE(log_has(take_log(), "Unknown modem status event type 5015"));
}

TEST(ModemDataServerCore, StanagEventsCarryFiguresOnlyWhenThereAreErrors) {
    core_server server("STANAG-5066");
    // Each call posts another PTT_ON to the same server. That works because a repeated PTT_ON is
    // not suppressed; with an event that is, the second call would find an empty list and at(0)
    // would throw.
    auto figures = [&](double ber, int64_t bit_errors) {
        status s{MODEM_STAT_PTT_ON};
        s.ber = ber;
        s.bit_errors = bit_errors;
        return stanag_events(server, {s}).at(0);
    };
    const auto clean = figures(0, 0);
    // The posted message held totals of 1000 and 500, so zeros here mean that the server left them
    // out. Either a bit error rate or a bit error count above zero is enough to have them sent.
    EXPECT_EQ(clean.total_bits(), 0);
    EXPECT_EQ(clean.total_syms(), 0);
    const auto with_ber = figures(0.01, 0);
    EXPECT_DOUBLE_EQ(with_ber.ber(), 0.01);
    EXPECT_EQ(with_ber.total_bits(), 1000);
    EXPECT_EQ(with_ber.total_syms(), 500);
    const auto with_errors = figures(0, 3);
    EXPECT_EQ(with_errors.bit_errors(), 3);
    EXPECT_EQ(with_errors.total_bits(), 1000);
}

TEST(ModemDataServerCore, DecodedDataIsGatheredWithinTheBound) {
    core_server server;
    // The server's notices reach the console only with debug on.
    bus::set_debug_enabled(true);
    test_support::console_capture console;
    // Five messages wait and a single DecoderMsgWork call takes them all. The empty one, the one
    // of another type and the unreadable one are skipped without ending the loop, so "world" still
    // joins "hello ".
    post_decoded("hello ");
    post_decoded("");
    post_decoded("x", DEC_CCIR_493_4);
    post_decoded("world");
    // The bytes announce a length-delimited field 1, but the length itself breaks off: 0xff says
    // that another byte follows.
    mailbox::data_modem_server_decodermsg.post("\x0a\xff");  // does not parse
    server.DecoderMsgWork();
    const std::string out = console.text();
    EXPECT_EQ(server.rx_buffer_, "hello world");
    EXPECT_NE(out.find("[S5066-DECODER] DecoderMsgWork: skipping 0-byte EOM marker\n"),
              std::string::npos);
    EXPECT_NE(out.find("[S5066-DECODER] DecoderMsgWork: fetched decoded msg, 6 bytes\n"),
              std::string::npos);
    const auto lines = take_log();
    EXPECT_TRUE(log_has(lines, "received unhandled message type 503"));
    EXPECT_TRUE(mailbox::data_modem_server_decodermsg.empty());

    // Past the bound: what fits is kept, the rest dropped with its count.
    server.rx_buffer_.assign(ModemDataServer::buffer_limit - 4, 'a');
    test_support::console_capture past_bound;
    // Four bytes of room are left for ten: "0123" is kept and the other 6 are counted as dropped.
    // The buffer ends exactly at its limit.
    post_decoded("0123456789");
    server.DecoderMsgWork();
    EXPECT_EQ(server.rx_buffer_.size(), ModemDataServer::buffer_limit);
    EXPECT_EQ(server.rx_buffer_.substr(server.rx_buffer_.size() - 4), "0123");
    EXPECT_TRUE(log_has(take_log(), "dropped 6 decoded bytes"));
    bus::set_debug_enabled(false);
}

TEST(ModemDataServerCore, SendBufferPostsOneTransmission) {
    fake_engine engine;
    engine.set_setting("ms110aSpeedTx", "2400S");
    core_server server;
    // An empty buffer is an error, and nothing may be queued for the transmitter.
    EXPECT_EQ(server.SendBuffer(), -1);
    EXPECT_TRUE(log_has(take_log(), "nothing was buffered to send!"));
    EXPECT_TRUE(take_transmissions().empty());

    // The length is given because the text holds a zero byte: without it the string would end
    // after "data". All 9 bytes must come through, since the buffer carries binary data.
    server.tx_buffer_ = std::string("data\0more", 9);
    EXPECT_EQ(server.SendBuffer(), 0);
    EXPECT_TRUE(server.tx_buffer_.empty());
    const auto sent = take_transmissions();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), ENC_MIL_STD_188_110);
    EXPECT_EQ(sent[0].subtype(), 23);
    // The buffer goes out as one message, so the same transmission is marked as its start and its
    // end.
    EXPECT_TRUE(sent[0].eom());
    EXPECT_TRUE(sent[0].som());
    EXPECT_EQ(sent[0].data(), std::string("data\0more", 9));
    // The speed is the one in the store; the server's own current speed is still the initial
    // "600L".
    EXPECT_EQ(sent[0].ms110a_speed(), "2400S");

    EXPECT_EQ(server.SendBufferImmediate(""), -1);
    EXPECT_TRUE(log_has(take_log(), "SendBufferImmediate called with empty data"));
    bus::set_debug_enabled(true);
    test_support::console_capture console;
    // The data is passed in directly and does not go through the transmit buffer, but it takes its
    // speed from the store in the same way.
    EXPECT_EQ(server.SendBufferImmediate("frame"), 0);
    EXPECT_EQ(console.text(),
              "[S5066-TX] SendBufferImmediate: queuing 5 bytes for encoder\n");
    bus::set_debug_enabled(false);
    const auto immediate = take_transmissions();
    ASSERT_EQ(immediate.size(), 1u);
    EXPECT_EQ(immediate[0].data(), "frame");
    EXPECT_EQ(immediate[0].ms110a_speed(), "2400S");
}

// A client's rate command is stored before its send is read, but reaches
// the transmitter only through the modem's settings thread: the message
// carries the speed, or it could go at the one before (a 1200L message at
// 75 bit/s held the transmitter keyed for minutes).
TEST(ModemDataServerCore, ATransmissionCarriesTheSpeedSetJustBeforeIt) {
    fake_engine engine;
    engine.set_setting("ms110aSpeedTx", "75S");
    // Linked but not idle, which is enough for the send check of the two text protocols to let the
    // message through.
    engine.set_link_state(false, true);
    for (const char* protocol : {"MS-DMT", "AF-DM", "STANAG-5066"}) {
        SCOPED_TRACE(protocol);
        core_server server(protocol);
        server.SetMdMode(false);
        take_log();
        std::string reply;
        if (std::string(protocol) == "MS-DMT") {
            ASSERT_EQ(server.ParseMsDmtCommand("cmd:data rate:1200l\n", reply), 0);
            server.tx_buffer_ = "message";
            ASSERT_EQ(server.ParseMsDmtCommand("cmd:sendbuffer\n", reply), 0);
        } else if (std::string(protocol) == "AF-DM") {
            ASSERT_EQ(server.ParseAfDmCommand("1200l\n", reply), 0);
            server.tx_buffer_ = "message";
            ASSERT_EQ(server.ParseAfDmCommand("send\n", reply), 0);
        } else {
            // STANAG-5066 has no send command here: the rate comes as a control request and the
            // data goes straight to SendBufferImmediate. 1200 with long interleave must end up as
            // the same "1200L" as in the text commands.
            ModemDataServerCtrlMsg rate;
            rate.set_type(REQUEST_DATA_RATE);
            rate.set_data_rate(1200);
            rate.set_long_interleave(true);
            ASSERT_EQ(server.DispatchCtrlStanag5066(rate.SerializeAsString(), reply), 0);
            testing::internal::CaptureStdout();
            ASSERT_EQ(server.SendBufferImmediate("message"), 0);
            testing::internal::GetCapturedStdout();
        }
        const auto sent = take_transmissions();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].data(), "message");
        EXPECT_EQ(sent[0].ms110a_speed(), "1200L");
        // Puts the slow speed back for the next protocol. With "1200L" left in the store, its
        // check would pass even if its own rate command did nothing.
        engine.set_setting("ms110aSpeedTx", "75S");
    }
}

TEST(ModemDataServerCore, SettingsRequests) {
    fake_engine engine;
    core_server server;
    engine.set_setting("ms110aSpeedTx", "1200S");
    std::string value = "before";
    EXPECT_EQ(server.get_setting("ms110aSpeedTx", value), 0);
    EXPECT_EQ(value, "1200S");
    EXPECT_EQ(server.update_setting("ms110aSpeedTx", "300L"), 0);
    EXPECT_EQ(engine.setting("ms110aSpeedTx"), "300L");

    // A name the store does not hold: not set, value untouched.
    value = "before";
    // A failed read returns -1 and leaves the value alone, so a caller can fill in a fallback
    // before asking.
    EXPECT_EQ(server.get_setting("absent", value), -1);
    EXPECT_EQ(value, "before");

    // Refusal covers writes and reads alike, and both must return -1.
    engine.refuse_settings(true);
    EXPECT_EQ(server.update_setting("ms110aSpeedTx", "75S"), -1);
    EXPECT_TRUE(log_has(take_log(), "unexpected response: 1, failed to load ms110aSpeedTx"));
    EXPECT_EQ(server.get_setting("ms110aSpeedTx", value), -1);
    EXPECT_EQ(value, "before");
}

TEST(ModemDataServerCore, LinkControllerQueries) {
    fake_engine engine;
    core_server server;
    // Both flags start as the opposite of what the engine will answer, so the checks prove that
    // the queries wrote them.
    bool idle = false;
    bool linked = true;
    engine.set_link_state(true, false);
    EXPECT_EQ(server.LcCheckIdle(idle), 0);
    EXPECT_EQ(server.LcCheckLinked(linked), 0);
    EXPECT_TRUE(idle);
    EXPECT_FALSE(linked);

    // An answer that does not parse and an answer that reports an error both give -1; only the log
    // tells them apart.
    engine.set_lc_answer(fake_engine::lc_answer::garbage);
    EXPECT_EQ(server.LcCheckIdle(idle), -1);
    EXPECT_TRUE(log_has(take_log(), "FAILED TO PARSE LC control msg response"));
    engine.set_lc_answer(fake_engine::lc_answer::err);
    EXPECT_EQ(server.LcCheckLinked(linked), -1);
    EXPECT_TRUE(log_has(take_log(), "LC Control message failed"));
}

TEST(ModemDataServerCore, ResetModemAbortsSoundCardEncoderAndDecoder) {
    fake_engine engine;
    core_server server;
    server.ResetModem();
    EXPECT_EQ(engine.aborts(), (std::vector<int>{SINK_TX_ABORT, ENC_TX_ABORT, DEC_RX_ABORT}));
}

TEST(ModemDataServerCore, AnAnswerLeftByAStoppingServerIsNotTakenByTheNextUser) {
    // No engine exists yet, so nothing answers the request. With one declared here, the read would
    // succeed and the server would never have to give up waiting.
    core_server server;
    std::string value = "kept";
    int result = 0;
    // get_setting blocks until an answer comes or the server stops, so it needs a thread of its
    // own. The result and the value are written there and may be read only after the join.
    std::thread asker([&] { result = server.get_setting("ms110aSpeedTx", value); });
    // The request is out; nobody answers it and the server stops.
    while (mailbox::settingsdb_ctrl_req.empty()) std::this_thread::yield();
    // The flag has to be cleared before the notify: a waiter woken first could still find the
    // server running and go back to waiting, and the join would hang.
    server.running_ = false;
    mailbox::settingsdb_ctrl_rep.notify();
    asker.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(value, "kept");
    EXPECT_TRUE(log_has(take_log(), "unexpected response: 63, failed to load ms110aSpeedTx"));

    // The late answer arrives after the server gave up.
    SettingsDbCtrlMsg late;
    late.set_type(OK);
    late.set_config_value("75S");
    // The reply mailbox is shared by the servers, so this answer stays there after the first one
    // has given up. The next request must not take it for its own.
    mailbox::settingsdb_ctrl_rep.post(late.SerializeAsString());
    // The abandoned request is removed before an engine starts; otherwise the engine could answer
    // it as well and leave a second reply that nobody asked for.
    bus::drain(mailbox::settingsdb_ctrl_req);

    fake_engine engine;
    engine.set_setting("ms110aSpeedTx", "2400L");
    core_server next;
    // "2400L" shows that the answer belongs to this request; "75S" would be the leftover one.
    EXPECT_EQ(next.get_setting("ms110aSpeedTx", value), 0);
    EXPECT_EQ(value, "2400L");
}

TEST(ModemDataServerCore, SpeedAndMdModeFromAnotherThread) {
    fake_engine engine;
    core_server server("MS-DMT");
    std::atomic<bool> done{false};
    // Plays the modem's part: it switches MD mode and the speed while the main thread handles
    // events and commands on the same server. The speed and mode calls must therefore stay usable
    // alongside the server's own work.
    std::thread modem([&] {
        for (int i = 0; i < 200; ++i) {
            server.SetMdMode(i % 2 == 0);
            server.SetSpeed(i % 3 == 0 ? "300S" : "1200L");
            server.SetSpeedFromRx("75L");
        }
        // Set last, so the main thread keeps working on the server during all 200 rounds. It is
        // atomic because both threads use it without a lock.
        done = true;
    });
    std::string reply;
    while (!done) {
        post_status({MODEM_STAT_RECEIVE, 4, true});
        post_status({MODEM_STAT_IDLE});
        std::string line;
        // Two events are posted and two are handled in each round, so the mailbox does not grow.
        // No result is compared, because the order of the two threads differs from run to run.
        server.DataModemEventsWork(line);
        server.DataModemEventsWork(line);
        server.ParseMsDmtCommand("cmd:data rate:600l", reply);
        server.ParseAfDmCommand("md?", reply);
        take_log();
    }
    // The thread uses the server and the flag by reference, so it must end before they are
    // destroyed. Destroying a thread that has not been joined would also end the program.
    modem.join();
    SUCCEED();
}

TEST(ModemDataServerCore, TextsDoNotDependOnTheLocale) {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // setlocale above changes the C functions, this the C++ streams created from now on. A stream
    // with German number grouping would write 2400 as "2.400", so the server and its texts are
    // made only after it.
    std::locale::global(std::locale("de_DE.UTF-8"));
    fake_engine engine;
    core_server server("AF-DM");
    server.SetMdMode(false);
    EXPECT_EQ(text_lines(server, {{MODEM_STAT_RECEIVE, 1, true}}).at(0),
              "DCD IND RX 2400 BSP LONG");
    int code = 0;
    bool long_interleave = false;
    ModemDataServer::RateNameToCode("1200L", code, long_interleave);
    EXPECT_EQ(code, 3);
    // The locale belongs to the whole process and would carry over into later tests. The checks
    // above are EXPECT and not ASSERT, so a failed one still gets as far as this reset.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}
