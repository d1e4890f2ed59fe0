// The worker thread's start-up: settings key by key, the fatal
// configuration errors, the SHARES online report and the remote-site links.
#include <climits>

#include "lc_harness.h"

namespace lc_test {
namespace {

// Compared whole against the signature of log entries written during start-up, so any change in
// how that signature is spelled fails the tests that check it.
constexpr const char* kRun = "void linkcontroller::run()";

// One row of the table test below. The settings go into the store before the controller is built,
// `before` alters the built controller, and `check` looks at it once the start-up has returned.
struct SettingCase {
    const char* name;
    std::map<std::string, std::string> settings;
    // Runs before start-up (members the start-up keeps).
    std::function<void(linkcontroller&)> before;
    // Called for every row without a test for emptiness, unlike `before`; a row that leaves it
    // empty would throw std::bad_function_call.
    std::function<void(linkcontroller&)> check;
    // A WARNING or ERROR text expected with the run signature, or empty.
    std::string error;
};

// Each row gets its own store contents, log and controller. Several rows with a bad value first
// preset the member or timer, which tells "left alone" from "set to a fallback".
TEST_F(LcTest, SettingsAreReadKeyByKey) {
    // Starts the timer at 5000 ms, a length no row asks for. After the start-up a stopped timer
    // means the setting stopped it, while a duration still at 5000 means the setting was not
    // applied to it.
    const auto run_auto_scan = [](linkcontroller& c) { A::auto_scan_timer_(c).start(5000); };
    // Units differ by key: AutoScanTimeout and the LinkTimeout group are in seconds, so 30 becomes
    // 30000 ms, while positionReportInterval is in minutes, so 15 becomes 15 * 60 * 1000 = 900000
    // ms. A flag that is no number ends up on: the row with the word sets it to false first, so
    // the true it finds came from the fallback.
    const std::vector<SettingCase> cases = {
        {"auto scan in seconds", {{"AutoScanTimeout", "30"}}, {},
         [](linkcontroller& c) {
             EXPECT_EQ(A::auto_scan_timeout_ms_(c), 30000);
             EXPECT_FALSE(A::auto_scan_timer_(c).is_stopped());
             EXPECT_EQ(A::auto_scan_timer_(c).duration(), 30000);
         },
         ""},
        {"auto scan off", {{"AutoScanTimeout", "0"}}, run_auto_scan,
         [](linkcontroller& c) { EXPECT_TRUE(A::auto_scan_timer_(c).is_stopped()); }, ""},
        {"auto scan not a number", {{"AutoScanTimeout", "x"}}, run_auto_scan,
         [](linkcontroller& c) {
             // The value stands at 60000 ms, but the timer still has the 5000 ms it was given
             // before the start-up: a failed read neither restarts nor stops it.
             EXPECT_EQ(A::auto_scan_timeout_ms_(c), 60000);
             EXPECT_EQ(A::auto_scan_timer_(c).duration(), 5000);
             EXPECT_FALSE(A::auto_scan_timer_(c).is_stopped());
         },
         "Failed setting AutoScanTimeout: stoi"},
        {"auto scan beyond the timer's range", {{"AutoScanTimeout", "3000000"}}, {},
         [](linkcontroller& c) {
             // 3000000 s is 3,000,000,000 ms, past INT32_MAX (2,147,483,647). The timeout keeps
             // the full number and the timer is cut to INT32_MAX; wrapped to 32 bits it would be
             // -1,294,967,296, which the check on remaining() would catch.
             EXPECT_EQ(A::auto_scan_timeout_ms_(c), 3000000000LL);
             EXPECT_EQ(A::auto_scan_timer_(c).duration(), INT32_MAX);
             EXPECT_GT(A::auto_scan_timer_(c).remaining(), 0);
         },
         ""},
        {"flag written as a word", {{"EnableLbt", "true"}},
         [](linkcontroller& c) { A::lbt_enable_(c) = false; },
         [](linkcontroller& c) { EXPECT_TRUE(A::lbt_enable_(c)); }, "failed to set: stoi"},
        {"flag 2 is on, 0 off", {{"EnableLbt", "2"}, {"EnableSounding", "0"}}, {},
         [](linkcontroller& c) {
             EXPECT_TRUE(A::lbt_enable_(c));
             EXPECT_FALSE(A::sounding_enable_(c));
         },
         ""},
        {"interval in minutes", {{"positionReportInterval", "15"}}, {},
         [](linkcontroller& c) { EXPECT_EQ(A::position_report_interval_ms_(c), 900000); }, ""},
        {"interval not a number", {{"positionReportInterval", "x"}}, {},
         [](linkcontroller& c) { EXPECT_EQ(A::position_report_interval_ms_(c), 0); },
         "failed to set positionReportInterval: stoll"},
        {"minimum change 0 stops the change timer", {{"positionReportMinChange", "0"}},
         [](linkcontroller& c) { A::position_change_timer_(c).start(1000); },
         [](linkcontroller& c) { EXPECT_TRUE(A::position_change_timer_(c).is_stopped()); }, ""},
        {"minimum change not a number", {{"positionReportMinChange", "x"}},
         [](linkcontroller& c) {
             // A running timer and a 7 make both effects of a bad value visible: the change itself
             // drops to 0, yet the timer keeps running. The row before shows that a stored 0 does
             // stop it, so the fallback 0 does not take that path.
             A::position_change_timer_(c).start(1000);
             A::position_report_min_change_(c) = 7;
         },
         [](linkcontroller& c) {
             EXPECT_EQ(A::position_report_min_change_(c), 0);
             EXPECT_FALSE(A::position_change_timer_(c).is_stopped());
         },
         "failed to set positionReportMinChange: stoi"},
        {"data mode behaviour out of range", {{"dataModeBehavior", "5"}},
         [](linkcontroller& c) { A::data_mode_behavior_(c) = 1; },
         [](linkcontroller& c) { EXPECT_EQ(A::data_mode_behavior_(c), 1); },
         "invalid DataModeBehavior in settings DB, ignoring"},
        {"data mode behaviour 2", {{"dataModeBehavior", "2"}}, {},
         [](linkcontroller& c) { EXPECT_EQ(A::data_mode_behavior_(c), 2); }, ""},
        {"latitude", {{"GpsLocationLat", "51.5"}, {"GpsLocationLon", "oops"}}, {},
         [](linkcontroller& c) {
             // The two halves of the position are read apart: a bad longitude stands at 0.0 and
             // does not cost the latitude. 51.5 has an exact binary form, so the doubles can be
             // compared with EXPECT_EQ.
             EXPECT_EQ(A::gps_latitude_(c), 51.5);
             EXPECT_EQ(A::gps_longitude_(c), 0.0);
         },
         "failed to set: stod"},
        {"seconds keys", {{"LinkTimeout", "120"}, {"CallTimeout", "30"}, {"LbtTimeout", "5"}},
         {},
         [](linkcontroller& c) {
             EXPECT_EQ(A::link_timeout_ms_(c), 120000);
             EXPECT_EQ(A::call_timeout_ms_(c), 30000);
             EXPECT_EQ(A::lbt_timeout_ms_(c), 5000);
         },
         ""},
        {"silence preamble", {{"SilencePreamble", "y"}}, {},
         [](linkcontroller& c) { EXPECT_EQ(A::silence_preamble(c).load(), 0); },
         "failed to set silence_preamble: stoi"},
        {"identity", {{"myAddr", "1234"}, {"myAddr6", "123456"}, {"myCall", "K1ABC"}}, {},
         [](linkcontroller& c) {
             EXPECT_EQ(A::my_addr_(c), "1234");
             EXPECT_EQ(A::my_addr6_(c), "123456");
             EXPECT_EQ(A::my_call_(c), "K1ABC");
             EXPECT_EQ(A::arq_total_wait_ms_(c), 12000);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings left from the row before would be read again, and an old log line could satisfy
        // this row's search, so both are emptied before the controller is built.
        db.reset();
        db.set(c.settings);
        log.clear();
        build();
        if (c.before) c.before(lc());
        ASSERT_TRUE(A::run_startup(lc()));
        c.check(lc());
        if (!c.error.empty()) {
            const LogEntry* e = log.find(c.error);
            ASSERT_NE(e, nullptr) << log.dump();
            EXPECT_EQ(e->signature, kRun);
        }
        // Besides the expected text no ERROR may appear, except the "unexpected response" lines.
        // The comparison is for equality, so a row whose error is logged as ERROR has to spell out
        // the whole text, and with an empty `error` any other ERROR fails.
        for (const auto& e : log.entries()) {
            if (e.level == "ERROR" && e.text.find("unexpected response") == std::string::npos) {
                EXPECT_EQ(e.text, c.error);
            }
        }
        controller.reset();
    }
}

TEST_F(LcTest, AKeyThatCannotBeReadKeepsItsStartValue) {
    db.refuse("LinkTimeout");
    db.erase("CallAckTimeout");
    start();
    EXPECT_EQ(A::link_timeout_ms_(lc()), 60000);
    EXPECT_EQ(A::call_ack_timeout_ms_(lc()), 23000);
}

// The number in the text tells the two failures apart: 1 for the refused key, 2 for the one whose
// row is gone.
TEST_F(LcTest, UnreadableKeysAreLoggedWithTheReplyKind) {
    db.refuse("LinkTimeout");
    db.erase("CallAckTimeout");
    build();
    ASSERT_TRUE(A::run_startup(lc()));
    EXPECT_TRUE(log.has("unexpected response: 1, failed to load LinkTimeout")) << log.dump();
    // Answered OK without a value: not read.
    EXPECT_TRUE(log.has("unexpected response: 2, failed to load CallAckTimeout"));
}

// The key has to reach the report unaltered while the log shows asterisks in its place. The same
// start-up also has to send one "online" report with the position and start the heartbeat.
TEST_F(LcTest, TheSharesKeyNeverReachesTheLog) {
    db.set({{"reporting", "1"},
            {"sharesReportingKey", "s3cr3t-K3Y"},
            {"sharesReportingUrl", "https://shares.example/api"},
            {"GpsLocationLat", "45.25"},
            {"GpsLocationLon", "-75.5"},
            {"gpsResponseEnabled", "1"}});
    build();
    ASSERT_TRUE(A::run_startup(lc()));
    EXPECT_TRUE(log.has("Loaded sharesReportingKey = ****"));
    EXPECT_TRUE(log.has("Loaded sharesReportingUrl = https://shares.example/api"));
    // Looks through the entries of all levels for the beginning of the key, so a line that printed
    // the key cut short after it would fail as well.
    for (const auto& e : log.entries()) EXPECT_EQ(e.text.find("s3cr3t"), std::string::npos);
    const auto calls = reports->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, "online");
    EXPECT_EQ(calls[0].user_agent, "ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)");
    EXPECT_EQ(calls[0].url, "https://shares.example/api");
    EXPECT_EQ(calls[0].key, "s3cr3t-K3Y");
    // Ten minutes in seconds, the same span as the heartbeat timer's 600000 ms below.
    EXPECT_EQ(calls[0].number, 600);
    EXPECT_EQ(calls[0].latitude, 45.25);
    EXPECT_EQ(calls[0].longitude, -75.5);
    EXPECT_TRUE(calls[0].position_response);
    EXPECT_FALSE(A::shares_heartbeat_timer_(lc()).is_stopped());
    EXPECT_EQ(A::shares_heartbeat_timer_(lc()).duration(), 600000);
}

TEST_F(LcTest, NoReportWhileReportingIsOff) {
    start();
    EXPECT_TRUE(reports->calls().empty());
    EXPECT_TRUE(A::shares_heartbeat_timer_(lc()).is_stopped());
}

// ---- settings the station cannot run without ----

TEST_F(LcTest, AnEmptyOrUnreadableIdentityOrServiceSettingFallsBackToItsDefault) {
    using Field = std::function<std::string(linkcontroller&)>;
    // `field` gives every member back as text, numbers through std::to_string, so that one
    // comparison with `fallback` serves all the keys.
    struct Case {
        const char* key;
        Field field;
        std::string fallback;
    };
    const std::vector<Case> cases = {
        {"sharesReportingKey", [](linkcontroller& c) { return A::shares_post_key_(c); }, "NotSet"},
        {"sharesReportingUrl", [](linkcontroller& c) { return A::shares_post_url_(c); }, "NotSet"},
        {"dataModeBehavior",
         [](linkcontroller& c) { return std::to_string(A::data_mode_behavior_(c)); }, "0"},
        {"myAddr", [](linkcontroller& c) { return A::my_addr_(c); }, "3999"},
        {"myAddr6", [](linkcontroller& c) { return A::my_addr6_(c); }, "33999"},
        {"myCall", [](linkcontroller& c) { return A::my_call_(c); }, "NOCALL"},
        {"myHfLinkCall", [](linkcontroller& c) { return A::my_hflink_call_(c); }, "NOCALL"},
    };
    // Stored empty (as the settings page can leave it), without a row, and
    // refused by the store.
    const std::vector<std::function<void(FakeStationDb&, const char*)>> spoilers = {
        [](FakeStationDb& d, const char* k) { d.set({{k, ""}}); },
        [](FakeStationDb& d, const char* k) { d.erase(k); },
        [](FakeStationDb& d, const char* k) { d.refuse(k); },
    };
    // Seven keys times three ways to spoil them make 21 start-ups, each with one bad key among six
    // good ones.
    for (const auto& c : cases) {
        for (size_t how = 0; how < spoilers.size(); ++how) {
            SCOPED_TRACE(std::string(c.key) + " spoilt " + std::to_string(how));
            db.reset();
            // Every other setting differs from its default.
            db.set({{"sharesReportingKey", "K"}, {"sharesReportingUrl", "U"},
                    {"dataModeBehavior", "2"}, {"myAddr", "1234"}, {"myAddr6", "123456"},
                    {"myCall", "K1ABC"}, {"myHfLinkCall", "K1ABC-L"}});
            // Spoils the key after the good values are in; the other way round db.set() would
            // store a good value over the empty one.
            spoilers[how](db, c.key);
            log.clear();
            build();
            ASSERT_TRUE(A::run_startup(lc()));
            EXPECT_EQ(c.field(lc()), c.fallback);
            const LogEntry* e = log.find(std::string("No usable ") + c.key);
            ASSERT_NE(e, nullptr) << log.dump();
            EXPECT_EQ(e->level, "WARNING");
            EXPECT_EQ(e->signature, kRun);
            // Exactly one warning: the six keys with good values must not be reported.
            EXPECT_EQ(log.count("No usable "), 1u) << log.dump();
            EXPECT_FALSE(log.has("FATAL")) << log.dump();
            controller.reset();
        }
    }
}

// Unlike the number 5 in the table above, which leaves a preset 1 alone, text that is no number
// replaces the 1 with 0. The parse error is logged first, the fallback after it.
TEST_F(LcTest, ADataModeBehaviourThatIsNoNumberFallsBackToItsDefault) {
    db.set({{"dataModeBehavior", "x"}});
    build();
    A::data_mode_behavior_(lc()) = 1;
    ASSERT_TRUE(A::run_startup(lc()));
    EXPECT_EQ(A::data_mode_behavior_(lc()), 0);
    EXPECT_TRUE(log.in_order({"stoi() failed: stoi", "No usable dataModeBehavior"})) << log.dump();
}

// ---- remote sites ----

TEST_F(LcTest, OneLinkPerRemoteSiteEntry) {
    struct Case {
        std::string servers;
        bool factory_throws;
        std::vector<std::string> calls;
        std::string error;
        size_t clients;
    };
    // Entries are split at semicolons and empty ones skipped, so two addresses with a doubled and
    // a trailing semicolon still give two links. An address without TLS is turned down before
    // anything is created, hence no "create" for it, and the next entry is still tried.
    const std::vector<Case> cases = {
        {";", false, {}, "", 0},
        {"wss://a;;wss://b;", false, {"create", "connect wss://a", "create", "connect wss://b"}, "", 2},
        // The login would travel unencrypted: no link.
        {"a;wss://b", false, {"create", "connect wss://b"},
         "failed to start client for a:only wss:// (TLS) addresses are accepted", 1},
        {"wss://x", true, {}, "failed to start client for wss://x:no websocket endpoint", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.servers);
        remote = std::make_shared<RemoteLog>();
        remote->throw_on_create = c.factory_throws;
        db.set({{"hfSystemServers", c.servers}});
        log.clear();
        build();
        ASSERT_TRUE(A::run_startup(lc()));
        EXPECT_EQ(remote->taken(), c.calls);
        EXPECT_EQ(A::remote_clients_(lc()).size(), c.clients);
        // Logged with 0 too, so the line tells a list that was read but gave no link from one that
        // could not be read.
        EXPECT_TRUE(log.has("Started system clients: " + std::to_string(c.clients)));
        if (!c.error.empty()) {
            const LogEntry* e = log.find(c.error);
            ASSERT_NE(e, nullptr) << log.dump();
            EXPECT_EQ(e->level, "ERROR");
            EXPECT_EQ(e->signature, kRun);
        }
        controller.reset();
    }
}

TEST_F(LcTest, AnUnreadableSiteListOpensNoLink) {
    db.refuse("hfSystemServers");
    build();
    ASSERT_TRUE(A::run_startup(lc()));
    const LogEntry* e = log.find("Failed to load hfSystemServers list");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->level, "WARNING");
    EXPECT_EQ(e->signature, kRun);
    EXPECT_TRUE(remote->taken().empty());
    EXPECT_FALSE(log.has("Started system clients"));
}

// The object made for the first address must be destroyed when its connect throws, and the second
// address must still get its link: one client remains, one destruction is recorded.
TEST_F(LcTest, AConnectThatThrowsKeepsNoLink) {
    remote->throw_on_connect = "wss://a";
    db.set({{"hfSystemServers", "wss://a;wss://b"}});
    start();
    EXPECT_EQ(A::remote_clients_(lc()).size(), 1u);
    EXPECT_EQ(remote->count("destroy wss://a"), 1u);
}

// The thread can end after a pass or out of a pause. Both ways must destroy each link once; the
// console lines and the offline report belong to the first way.
TEST_F(LcTest, BothEndsOfTheThreadCloseTheLinks) {
    db.set({{"hfSystemServers", "wss://a;wss://b"},
            {"sharesReportingKey", "K"},
            {"sharesReportingUrl", "U"}});
    // After a pass: the shutdown steps.
    start();
    ::testing::internal::CaptureStderr();
    A::run_shutdown(lc());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("system clients: 2"), std::string::npos) << said;
    size_t killed = 0;
    for (size_t at = said.find("killing system client................"); at != std::string::npos;
         at = said.find("killing system client................", at + 1)) {
        ++killed;
    }
    // One for each client: the second is a repeat, which the console counts
    // (the destroy calls below show both went).
    EXPECT_EQ(killed, 1u);
    EXPECT_EQ(remote->count("destroy wss://a"), 1u);
    EXPECT_EQ(remote->count("destroy wss://b"), 1u);
    ASSERT_EQ(reports->calls().size(), 1u);
    EXPECT_EQ(reports->calls()[0].kind, "offline");
    EXPECT_EQ(reports->calls()[0].reason, "shutdown");
    EXPECT_EQ(reports->calls()[0].key, "K");
    // The old controller goes before the recorders are swapped, so whatever it does at its end is
    // not counted with the second run.
    controller.reset();

    // After a pause: the links close all the same, without the report.
    remote = std::make_shared<RemoteLog>();
    reports = std::make_shared<RecordingReports>();
    start();
    ::testing::internal::CaptureStderr();
    A::end_between_passes(lc());
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("system clients"), std::string::npos);
    EXPECT_EQ(remote->count("destroy wss://a"), 1u);
    EXPECT_EQ(remote->count("destroy wss://b"), 1u);
    EXPECT_TRUE(reports->calls().empty());
}

// No shutdown step runs here, so the one destruction has to come from deleting the controller.
TEST_F(LcTest, TheDestructorClosesLinksLeftOpen) {
    db.set({{"hfSystemServers", "wss://a"}});
    start();
    controller.reset();
    EXPECT_EQ(remote->count("destroy wss://a"), 1u);
}

}  // namespace
}  // namespace lc_test
