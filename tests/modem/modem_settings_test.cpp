// The modem's settings: the load at construction and the changes that the
// settings store publishes afterwards.

#include <clocale>
#include <locale>

#include "modem_fixture.h"
#include "modemstatmsg.pb.h"

using namespace modem_test;
using ulmar::modem_test_access;

namespace {

// Checks how settings turn into modem state, log lines and data server restarts, both for values
// read at construction and for values posted to a running modem. A test sets up a modem over a
// table of stored values, posts changes one at a time through change(), and then reads the outcome
// from m(), from the log in log_ and from the server calls recorded in servers_. The modem has to
// exist before change() or m() is used. Most single values are rows of one table; server lifetime,
// threads and locale have tests of their own.
class ModemSettings : public modem_fixture {
protected:
    // Posts one value and runs one control pass, so its effect can be checked on return. A failed
    // ASSERT_TRUE leaves only this helper, and the calling test carries on.
    void change(const std::string& key, const std::string& value) {
        post_setting(key, value);
        ASSERT_TRUE(control_pass());
    }
};

TEST_F(ModemSettings, LoadsTheEngineDefaultsInOrderAndStartsTheDataServer) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A table stored before the protocol was one of the defaults: the load
    // keeps "MS-DMT" and says the configuration is incomplete.
    store_ = std::make_unique<settings_store>(
        settings_store::defaults({{"modemDataServerProtocol", ""}}));
    // The load runs inside this constructor, so the store and both output captures must be in
    // place before it. access_ refers to this modem and therefore follows it.
    modem_ = std::make_unique<ulmar::modem>(&samples_, 0, recording_servers(servers_));
    access_ = std::make_unique<modem_test_access>(*modem_);
    // The text is dropped, but the call is needed: googletest allows one stderr capture at a time,
    // and an open one would swallow later output.
    testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();

    const std::vector<std::string> expected = {
        "myCall", "AleCallDetectThreshold", "ScCallDetectThreshold", "selCallEnable",
        "ms110aEnable", "ms110aSymSyncBw", "ms110aEqBw", "ms110aPllBw", "ms110aPllBwLow",
        "ms110aAgcBw", "ms110aAgcEnable", "ms110aDcdLossEomVariance",
        "ms110aStandardEomEnable", "ms110aZerosEomEnable", "ms110aBerEomEnable",
        "ms110aAsciiGarbageEomEnable", "ms110aSpeedTx", "ms110aDataMode", "TuneToneAmplitude",
        "dataModeBehavior", "modemDataServerMd", "modemServerMsDmtAdvertString",
        "nossModemServerAddress", "nossModemServerPort", "modemDataServerProtocol"};
    // Compares the whole sequence, so an added, missing or reordered lookup fails. A new setting
    // read at load needs its key at the same place in the list above.
    EXPECT_EQ(store_->asked(), expected);

    const int selcall = log_.find("[INFO] SELCALL CCIR Enable: 0");
    const int initialised = log_.find("[INFO] MIL-STD-188-110A: Initialized");
    const int enabled = log_.find("[INFO] MIL-STD-188-110A Modem Enable: 1");
    // A negative index means the text was not found. Without this check a missing SELCALL line
    // would let the next comparison pass for any position.
    ASSERT_GE(selcall, 0);
    EXPECT_GT(initialised, selcall);
    EXPECT_GT(enabled, initialised);
    EXPECT_TRUE(log_.has("[INFO] NOSS Modem Server Listen Port: 63023"));
    EXPECT_TRUE(log_.has("FATAL ERROR, INVALID CONFIGATION"));
    EXPECT_TRUE(log_.has("Created ALE/SELCALL modem for logical channel 0"));
    EXPECT_EQ(m().protocol(), "MS-DMT");
    // The protocol is printed only when one is stored; here the stored text is empty and "MS-DMT"
    // was kept. The next test covers the printed case.
    EXPECT_EQ(out.find("Modem Server Protocol"), std::string::npos);

    ASSERT_EQ(servers_.builds.size(), 1u);
    EXPECT_EQ(servers_.builds[0].address, "127.0.0.1");
    EXPECT_EQ(servers_.builds[0].port, 63023u);
    EXPECT_EQ(servers_.builds[0].protocol, "MS-DMT");
    EXPECT_EQ(servers_.builds[0].advert, "ULM");
    // The flag reaches the server as a separate call after it is built, even when it is 0. Tests
    // that skip these first two entries rely on that.
    EXPECT_EQ(servers_.seen(), (std::vector<std::string>{"built", "md 0"}));
    EXPECT_TRUE(m().has_ms110a());

    EXPECT_TRUE(log_.has("tuning not enabled!"));
    EXPECT_TRUE(log_.has("*** SET BER EOM 1"));

    // Thresholds and amplitudes given in percent are held as fractions, so 0.3 stands for 30 and
    // the tune amplitude 0.32 for 32.
    EXPECT_FLOAT_EQ(m().ale_threshold(), 0.3f);
    EXPECT_FLOAT_EQ(m().selcall_threshold(), 50.0f);
    EXPECT_FLOAT_EQ(m().tune_amplitude(), 0.32f);
    EXPECT_EQ(m().tx_rate(), 4);
    EXPECT_TRUE(m().tx_long());
    EXPECT_EQ(m().data_mode(), 3);
    EXPECT_FLOAT_EQ(m().dcd_loss_variance(), 2.0f);
    EXPECT_EQ(m().my_call(), "NOCALL");
}

TEST_F(ModemSettings, StoredProtocolIsPrintedAndLoadedWithoutTheConfigurationLine) {
    // The protocol goes to standard output as well as to the log, and it does so during the load,
    // so the capture starts before build().
    testing::internal::CaptureStdout();
    build({{"modemDataServerProtocol", "STANAG-5066"}});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Modem Server Protocol: STANAG-5066"), std::string::npos);
    EXPECT_TRUE(log_.has("[INFO] Modem Server Protocol: STANAG-5066"));
    EXPECT_FALSE(log_.has("INVALID CONFIGATION"));
    EXPECT_EQ(m().protocol(), "STANAG-5066");
}

// One value at load or as a change, and what it leaves.
struct setting_case {
    const char* name;
    // Stored values that replace the defaults for this case, handed to build().
    std::map<std::string, std::string> load;
    // Posted in this order. A vector of pairs lets one key occur twice, as the case with ports
    // 65535 and 0 needs.
    std::vector<std::pair<std::string, std::string>> changes;
    // Expected log texts, in order; "[ERROR]*text" asks for both on one line.
    std::vector<std::string> lines;
    // Runs once, after the last change. It may be null where the log lines are the whole
    // expectation.
    std::function<void(modem_test_access&)> check;
};

TEST_F(ModemSettings, ValuesAtLoadAndOnChange) {
    const std::vector<setting_case> cases = {
        {"ALE threshold in percent", {{"AleCallDetectThreshold", "30"}}, {}, {},
         [](auto& m) { EXPECT_FLOAT_EQ(m.ale_threshold(), 0.3f); }},
        {"ALE threshold changed", {}, {{"AleCallDetectThreshold", "45"}}, {},
         [](auto& m) { EXPECT_FLOAT_EQ(m.ale_threshold(), 0.45f); }},
        {"selective-call threshold floor", {{"ScCallDetectThreshold", "1"}}, {}, {},
         [](auto& m) { EXPECT_FLOAT_EQ(m.selcall_threshold(), 2.0f); }},
        {"selective-call threshold changed", {}, {{"ScCallDetectThreshold", "1"}}, {},
         [](auto& m) { EXPECT_FLOAT_EQ(m.selcall_threshold(), 2.0f); }},
        {"tune amplitude", {}, {{"TuneToneAmplitude", "32"}}, {},
         [](auto& m) { EXPECT_FLOAT_EQ(m.tune_amplitude(), 0.32f); }},
        {"speed at load", {{"ms110aSpeedTx", "1200S"}}, {}, {},
         [](auto& m) {
             // The digits select a rate index, 1200 giving 3 and 600 giving 4; the letter S or L
             // selects short or long.
             EXPECT_EQ(m.tx_rate(), 3);
             EXPECT_FALSE(m.tx_long());
         }},
        {"speed with trailing text", {{"ms110aSpeedTx", "1200S"}},
         {{"ms110aSpeedTx", "600L and more"}},
         {"got update ms110aSpeedTx with value 600L and more", "MS110A TX SPEED SET TO 4"},
         [](auto& m) {
             // Text after a known speed is ignored. Starting from 1200S, both the index (3 to 4)
             // and the interleave (short to long) must move.
             EXPECT_EQ(m.tx_rate(), 4);
             EXPECT_TRUE(m.tx_long());
         }},
        {"unknown speed on change", {{"ms110aSpeedTx", "1200S"}}, {{"ms110aSpeedTx", "9600L"}},
         {"[ERROR]*INVALID MODEM SPEED 9600L"},
         [](auto& m) {
             // An unknown speed puts the rate back to 4 but leaves the interleave alone: after
             // 1200S the modem is at 4 and still short, although 9600L ends in L.
             EXPECT_EQ(m.tx_rate(), 4);
             EXPECT_FALSE(m.tx_long());
         }},
        {"unknown speed at load", {{"ms110aSpeedTx", "9600L"}}, {},
         {"INVALID MODEM SPEED 9600L"},
         [](auto& m) {
             // With no earlier speed to keep, the result is rate 4 and long.
             EXPECT_EQ(m.tx_rate(), 4);
             EXPECT_TRUE(m.tx_long());
         }},
        {"receive speed sets the interleave only", {{"ms110aSpeedTx", "1200L"}},
         {{"ms110aSpeedRx", "300S"}}, {"MS110A RX SPEED SET TO 300S"},
         [](auto& m) {
             // The rate stays at the 3 of 1200L, while the S of 300S clears the same flag that the
             // transmit speed sets.
             EXPECT_EQ(m.tx_rate(), 3);
             EXPECT_FALSE(m.tx_long());
         }},
        {"4800U at load", {{"ms110aSpeedTx", "4800U"}}, {}, {"UNSUPPORTED MODEM SPEED 4800U"},
         [](auto& m) {
             EXPECT_EQ(m.tx_rate(), 4);
             EXPECT_TRUE(m.tx_long());
         }},
        {"4800u at load", {{"ms110aSpeedTx", "4800u"}}, {}, {"UNSUPPORTED MODEM SPEED 4800u"},
         [](auto& m) { EXPECT_EQ(m.tx_rate(), 4); }},
        {"4800U and 4800u on change", {{"ms110aSpeedTx", "1200S"}},
         {{"ms110aSpeedTx", "4800U"}, {"ms110aSpeedRx", "4800u"}},
         {"UNSUPPORTED MODEM SPEED 4800U", "UNSUPPORTED MODEM SPEED 4800u"},
         [](auto& m) {
             // Unlike an unknown speed, an unsupported one changes nothing: rate 3 and short
             // remain from 1200S.
             EXPECT_EQ(m.tx_rate(), 3);
             EXPECT_FALSE(m.tx_long());
         }},
        {"data mode", {}, {{"ms110aDataMode", "DATA_MODE_ASYNC_ASCII_MSB"}}, {},
         [](auto& m) { EXPECT_EQ(m.data_mode(), 1); }},
        {"unknown data mode", {}, {{"ms110aDataMode", "DATA_MODE_SYNC"}},
         {"[ERROR]*INVALID MODEM DATA MODE DATA_MODE_SYNC"},
         [](auto& m) { EXPECT_EQ(m.data_mode(), 3); }},
        {"data mode behaviour out of range", {{"dataModeBehavior", "1"}},
         {{"dataModeBehavior", "7"}},
         {"invalid DataModeBehavior in settings DB, ignoring", "[INFO] Loaded data mode behavior: 7"},
         [](auto& m) { EXPECT_EQ(m.data_mode_behavior(), 1); }},
        {"empty values change nothing", {{"myCall", "K1ABC"}, {"ms110aSpeedTx", "1200S"}},
         {{"myCall", ""}, {"ms110aSpeedTx", ""}, {"dataModeBehavior", ""}}, {},
         [](auto& m) {
             EXPECT_EQ(m.my_call(), "K1ABC");
             EXPECT_EQ(m.tx_rate(), 3);
         }},
        {"own call", {}, {{"myCall", "W1AW"}}, {},
         [](auto& m) { EXPECT_EQ(m.my_call(), "W1AW"); }},
        {"port that is no number", {}, {{"nossModemServerPort", "abc"}},
         {"[ERROR]*stoi() failed: stoi / abc"},
         [](auto& m) { EXPECT_EQ(m.server_port(), 63023u); }},
        {"port out of range at load", {{"nossModemServerPort", "99999999999"}}, {},
         {"stoi() failed: stoi / 99999999999", "FATAL ERROR, INVALID CONFIGATION"},
         [](auto& m) { EXPECT_EQ(m.server_port(), 0u); }},
        {"negative port", {}, {{"nossModemServerPort", "-1"}}, {"stoi() failed: stoi / -1"},
         [](auto& m) { EXPECT_EQ(m.server_port(), 63023u); }},
        {"ports without a control port above them", {},
         {{"nossModemServerPort", "65535"}, {"nossModemServerPort", "0"}},
         {"[ERROR]*invalid data server port 65535: the data port is 1 to 65534",
          "[ERROR]*invalid data server port 0"},
         [](auto& m) { EXPECT_EQ(m.server_port(), 63023u); }},
        {"highest port", {}, {{"nossModemServerPort", "65534"}},
         {"[INFO] Modem Server Listen Port: 65534"},
         [](auto& m) { EXPECT_EQ(m.server_port(), 65534u); }},
        {"float that is no number", {{"TuneToneAmplitude", "x"}}, {},
         {"[ERROR]*stof() failed: stof", "FATAL ERROR, INVALID CONFIGATION"},
         [](auto& m) { EXPECT_FLOAT_EQ(m.tune_amplitude(), 0.316f); }},
        {"float out of range", {}, {{"ms110aEqBw", "1e99"}}, {"stof() failed: stof"}, nullptr},
        {"thresholds that are no number", {{"AleCallDetectThreshold", "x"}},
         {{"ScCallDetectThreshold", "nan"}}, {"stof() failed: stof", "stof() failed: stof"},
         [](auto& m) {
             // The stored "x" replaces the default text, so the modem keeps 0.5 and not the 0.3 of
             // a default load. "nan" is refused as well, although std::stof by itself would accept
             // it.
             EXPECT_FLOAT_EQ(m.ale_threshold(), 0.5f);
             EXPECT_FLOAT_EQ(m.selcall_threshold(), 50.0f);
         }},
        {"integer flag out of range", {}, {{"selCallEnable", "99999999999"}},
         {"stoi() failed: stoi / 99999999999"}, nullptr},
        {"leading white space and sign", {}, {{"selCallEnable", " \t+1x"}},
         {"[INFO] SELCALL CCIR ENABLE: 1"},
         [](auto& m) { EXPECT_TRUE(m.selcall_enable()); }},
        {"change texts", {},
         {{"nossModemServerPort", "7000"}, {"ms110aAsciiGarbageEomEnable", "0"}},
         {"[INFO] Modem Server Listen Port: 7000",
          "[INFO] MIL-STD-188-110A Modem ASCII Garbage Enable: 0"},
         [](auto& m) { EXPECT_EQ(m.server_port(), 7000u); }},
        {"load texts", {{"ms110aAsciiGarbageEomEnable", "0"}}, {},
         {"[INFO] MIL-STD-188-110A Modem ASCII Garbage EOM Enable: 0"}, nullptr},
        {"tuning changes are not stored", {},
         {{"ms110aEqBw", "0.5"}, {"ms110aAgcEnable", "1"}},
         {"[INFO] MIL-STD-188-110A Modem EQ BW: 0.5", "[INFO] MIL-STD-188-110A Modem AGC Enable: 1"},
         [](auto& m) {
             // The change is logged with its new value, yet the modem's own copy keeps what the
             // load gave it.
             EXPECT_FLOAT_EQ(m.eq_bw(), 0.99f);
             EXPECT_FALSE(m.agc_enable());
         }},
        {"end-of-message options are stored", {},
         {{"ms110aBerEomEnable", "0"}, {"ms110aDcdLossEomVariance", "0.25"}},
         {"[INFO] MIL-STD-188-110A Modem BER EOM Enable: 0",
          "[INFO] MIL-STD-188-110A Modem DCD Loss Variance: 0.25"},
         [](auto& m) {
             EXPECT_FALSE(m.ber_eom());
             EXPECT_FLOAT_EQ(m.dcd_loss_variance(), 0.25f);
         }},
    };
    for (const setting_case& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.load);
        for (const auto& [key, value] : c.changes) change(key, value);
        // Each search starts one past the previous hit, so the texts must appear in order, with
        // other lines allowed between them. Two equal texts, as in the threshold case, need two
        // separate hits.
        int at = 0;
        for (const std::string& line : c.lines) {
            const int found = log_.find_all(line, at);
            EXPECT_GE(found, 0) << line;
            at = found + 1;
        }
        if (c.check) c.check(m());
        discard();
        // Cleared after discard(), so nothing logged for this case can satisfy a search of the
        // next one.
        log_.clear();
    }
}

TEST_F(ModemSettings, MdFlagWithoutServerWaitsForTheNextServer) {
    build();
    change("modemDataServerMd", "1");
    EXPECT_GE(log_.find_all("[ERROR]*FAILED TO SET MD MODE: modem_data_server not created!"), 0);
    // The error concerns only the call to the server; the flag itself is kept and handed over when
    // enabling the modem builds one.
    EXPECT_TRUE(m().server_md());
    change("ms110aEnable", "1");
    EXPECT_TRUE(log_.has("[INFO] MIL-STD-188-110A Modem Enable: 1"));
    ASSERT_EQ(servers_.builds.size(), 1u);
    EXPECT_EQ(servers_.seen(), (std::vector<std::string>{"built", "md 1"}));
    // A pair that was not built at construction does not appear later.
    EXPECT_FALSE(m().has_ms110a());

    change("modemDataServerMd", "0");
    EXPECT_TRUE(log_.has("set modemDataServerMd = 0"));
    // With a server running, the change goes straight to it and no rebuild is needed.
    EXPECT_EQ(servers_.seen().back(), "md 0");
}

TEST_F(ModemSettings, EachRestartKeyRebuildsTheServerWithTheCurrentValues) {
    build({{"ms110aEnable", "1"}});
    ASSERT_TRUE(m().has_server());
    const std::vector<std::pair<std::string, std::string>> restarts = {
        {"modemServerMsDmtAdvertString", "XYZ"},
        {"nossModemServerAddress", "127.0.0.2"},
        {"nossModemServerPort", "5000"},
        {"modemDataServerProtocol", "STANAG-5066"},
        {"ms110aEnable", "1"},
    };
    for (std::size_t i = 0; i < restarts.size(); ++i) {
        change(restarts[i].first, restarts[i].second);
        // Guards the reads of builds and alive. The lock ends with each round, before the next
        // change() makes a server that is recorded.
        std::lock_guard<std::mutex> l(servers_.lock);
        // One server comes from construction and one from each change so far: after the first
        // change, i is 0 and the count is 2.
        ASSERT_EQ(servers_.builds.size(), i + 2) << restarts[i].first;
        EXPECT_EQ(servers_.alive, 1);
    }
    // The last restart only repeats ms110aEnable, so this server shows that the four earlier
    // values were kept across rebuilds.
    const server_record::built last = servers_.builds.back();
    EXPECT_EQ(last.advert, "XYZ");
    EXPECT_EQ(last.address, "127.0.0.2");
    EXPECT_EQ(last.port, 5000u);
    EXPECT_EQ(last.protocol, "STANAG-5066");
    EXPECT_EQ(servers_.seen().front(), "built");

    change("ms110aEnable", "0");
    EXPECT_FALSE(m().has_server());
    EXPECT_EQ(servers_.alive, 0);
    change("nossModemServerPort", "6000");
    EXPECT_TRUE(log_.has("[INFO] Modem Server Listen Port: 6000"));
    EXPECT_FALSE(m().has_server());
    // Five restarts and the first build make 6; the port change while the modem is off adds none.
    EXPECT_EQ(servers_.builds.size(), restarts.size() + 1);
}

// A stored data port of 65535 would put the control port at 65536, which
// no socket can bind: the modem starts no server rather than one on a port
// nobody chose, until a port it can use is stored; a refused change keeps
// the server that runs.
TEST_F(ModemSettings, APortWithoutAControlPortStartsNoServer) {
    build({{"ms110aEnable", "1"}, {"nossModemServerPort", "65535"}});
    EXPECT_TRUE(log_.has("invalid data server port 65535"));
    EXPECT_TRUE(log_.has("FATAL ERROR, INVALID CONFIGATION"));
    EXPECT_GE(log_.find_all("[ERROR]*modem data server not started: no valid data port is set"), 0);
    EXPECT_FALSE(m().has_server());
    EXPECT_TRUE(servers_.builds.empty());

    // 65534 is the highest usable value, with the control port at 65535. Storing it is enough to
    // start the server, without touching ms110aEnable.
    change("nossModemServerPort", "65534");
    ASSERT_EQ(servers_.builds.size(), 1u);
    EXPECT_EQ(servers_.builds[0].port, 65534u);
    change("nossModemServerPort", "65535");
    EXPECT_EQ(servers_.builds.size(), 1u);
    EXPECT_EQ(servers_.alive, 1);
    EXPECT_EQ(m().server_port(), 65534u);
}

TEST_F(ModemSettings, TheServerIsReplacedWhileTheOtherThreadsLookForIt) {
    // Received data and status events ask for the server from other threads
    // while the control loop rebuilds it (ThreadSanitizer shows an unguarded
    // replacement).
    build({{"ms110aEnable", "1"}});
    std::atomic<bool> done{false};
    testing::internal::CaptureStdout();
    std::thread other([&] {
        ModemStatMsg stat;
        stat.set_type(MODEM_STAT_SENDING);
        while (!done) {
            m().deliver_data_modem_bytes("x");
            m().post_data_modem_event(stat);
            take_all(mailbox::data_modem_server_decodermsg);
            take_all(mailbox::data_modem_events);
            take_all(mailbox::data_modem_events_lc);
        }
    });
    for (int i = 0; i < 20; ++i) change("nossModemServerPort", std::to_string(6000 + i));
    // Must be set before join(), or the other thread never ends. A failing change() returns only
    // from itself, so this point is still reached and the thread is not destroyed while joinable.
    done = true;
    other.join();
    testing::internal::GetCapturedStdout();
    std::lock_guard<std::mutex> l(servers_.lock);
    // The one from construction plus the 20 port changes, 6000 to 6019.
    EXPECT_EQ(servers_.builds.size(), 21u);
    EXPECT_EQ(servers_.alive, 1);
}

TEST_F(ModemSettings, SpeedsReachTheServerOnlyWhenValidAndEnabled) {
    build({{"ms110aEnable", "1"}});
    change("ms110aSpeedTx", "1200S");
    change("ms110aSpeedRx", "300L");
    change("ms110aSpeedTx", "9600L");
    change("ms110aSpeedTx", "4800U");
    const std::vector<std::string> seen = servers_.seen();
    // Skips "built" and the md call. What remains shows that 9600L and 4800U never reached the
    // server, even though 9600L does alter the modem's own rate.
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 2, seen.end()),
              (std::vector<std::string>{"speed 1200S", "rx speed 300L"}));
}

TEST_F(ModemSettings, NoServerAndNoReceiverWhenTheModemIsOffAtConstruction) {
    build();
    EXPECT_FALSE(m().has_server());
    EXPECT_FALSE(m().has_ms110a());
    EXPECT_TRUE(servers_.builds.empty());
    // Tuning and options change nothing without a receiver.
    change("ms110aBerEomEnable", "0");
    change("ms110aPllBw", "0.1");
    EXPECT_TRUE(log_.has("MIL-STD-188-110A Modem PLL BW: 0.1"));
}

TEST_F(ModemSettings, LiveReceiverGetsTuningAndOptions) {
    build({{"ms110aEnable", "1"}});
    ASSERT_TRUE(m().has_ms110a());
    log_.clear();   // the receiver's lines of its creation
    change("ms110aSymSyncBw", "0.001");
    change("ms110aZerosEomEnable", "0");
    // The same text is logged when the receiver is created, so it counts as an answer to the
    // change only because the log was cleared above.
    EXPECT_TRUE(log_.has("tuning not enabled!"));
    EXPECT_TRUE(log_.has("*** SET ZEROS EOM 0"));
}

TEST_F(ModemSettings, NumbersReadTheSameUnderADecimalCommaLocale) {
    // Tried first because std::locale throws for a name the system does not have, while setlocale
    // returns null and leaves the locale as it was.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    const std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
    build({{"AleCallDetectThreshold", "30.5"}, {"TuneToneAmplitude", "12.5"}});
    change("ms110aEqBw", "0.75");
    // A parser that follows this locale would stop at the point and read 30, giving 0.30 instead
    // of 0.305.
    EXPECT_FLOAT_EQ(m().ale_threshold(), 0.305f);
    EXPECT_FLOAT_EQ(m().tune_amplitude(), 0.125f);
    EXPECT_TRUE(log_.has("MIL-STD-188-110A Modem EQ BW: 0.75"));
    // Both are process-wide and would otherwise carry over into later tests. The EXPECT checks
    // above do not return early, so this is reached even when they fail.
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
}

}  // namespace
