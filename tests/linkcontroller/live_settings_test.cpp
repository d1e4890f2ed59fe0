// The settings the controller follows while it runs.
#include <climits>

#include "lc_harness.h"
#include "settingsdbctrlmsg.pb.h"

namespace lc_test {
namespace {

// Builds the serialized message that the settings handler takes. The kind defaults to MOD_SETTING
// because nearly all callers want a changed setting; a test that needs another type passes it as
// the third argument.
std::string change(const std::string& key, const std::string& value, MessageType kind = MOD_SETTING) {
    SettingsDbCtrlMsg m;
    m.set_type(kind);
    m.set_config_name(key);
    m.set_config_value(value);
    return m.SerializeAsString();
}

// Runs start() before the test body, so the start-up read of the settings is over and whatever a
// test then sees change came from its own message.
class LiveTest : public LcTest {
protected:
    void SetUp() override {
        LcTest::SetUp();
        start();
    }
    // Hands the message straight to the handler in the calling thread, so its effect can be
    // checked on the next line without running the loop or waiting.
    void apply(const std::string& key, const std::string& value) {
        A::settingsdb_events_work(lc(), change(key, value));
    }
};

// One handler call per row, followed by the row's check of the stored field. An empty info means
// that no log text is expected for that key, as with dataModeBehavior.
TEST_F(LiveTest, ValuesAreAppliedAtOnce) {
    struct Case {
        std::string key, value;
        std::function<void(linkcontroller&)> check;
        std::string info;
    };
    // The stored form can differ from the text. The interval arrives in minutes and is kept in
    // milliseconds: 15 x 60000 = 900000. A flag is true for a nonzero number, so
    // positionReportUseGpr "2" is stored as true and logged as 1. The coordinates are binary
    // fractions (51.5, -0.125), which is why exact comparison works.
    const std::vector<Case> cases = {
        {"positionReportInterval", "15",
         [](auto& l) { EXPECT_EQ(A::position_report_interval_ms_(l), 900000); },
         "Position Report Interval: 900000"},
        {"GpsLocationLat", "51.5", [](auto& l) { EXPECT_EQ(A::gps_latitude_(l), 51.5); },
         "Loaded GPS LAT: = 51.5"},
        {"GpsLocationLon", "-0.125", [](auto& l) { EXPECT_EQ(A::gps_longitude_(l), -0.125); },
         "Loaded GPS LON: = -0.125"},
        {"gpsResponseEnabled", "1", [](auto& l) { EXPECT_TRUE(A::gps_response_enable_(l)); },
         "Position Report Response: 1"},
        {"positionReportUseGpr", "2", [](auto& l) { EXPECT_TRUE(A::position_report_use_gpr_(l)); },
         "Position Report Use GPR format: 1"},
        {"positionReportDestAddr", "ALLCALL",
         [](auto& l) { EXPECT_EQ(A::position_report_dest_addr_(l), "ALLCALL"); },
         "Position Report Destination Address: ALLCALL"},
        {"myHfLinkCall", "W1AW", [](auto& l) { EXPECT_EQ(A::my_hflink_call_(l), "W1AW"); },
         "updating HFLink reporter callsign to W1AW"},
        {"dataModeBehavior", "2", [](auto& l) { EXPECT_EQ(A::data_mode_behavior_(l), 2); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Without this, find() could match a line left by an earlier row.
        log.clear();
        apply(c.key, c.value);
        c.check(lc());
        if (!c.info.empty()) {
            const LogEntry* e = log.find(c.info);
            ASSERT_NE(e, nullptr) << log.dump();
            EXPECT_EQ(e->level, "INFO");
        }
    }
}

// A rejected value must leave the field alone, so a known value is planted first and compared
// afterwards. The text after the colon in the log is the name of the conversion that threw.
TEST_F(LiveTest, BadValuesKeepWhatWasThere) {
    A::gps_latitude_(lc()) = 10.0;
    apply("GpsLocationLat", "north");
    EXPECT_EQ(A::gps_latitude_(lc()), 10.0);
    EXPECT_TRUE(log.has("failed to set: stod"));

    // Two numbers just outside the accepted range of 0 to 2 and one text that is no number. All
    // three end in the same error line, so range and parse failures are not told apart here.
    for (const char* value : {"3", "x", "-1"}) {
        SCOPED_TRACE(value);
        log.clear();
        // Planted again for each value, so a wrongly stored one cannot carry over into the next
        // round.
        A::data_mode_behavior_(lc()) = 1;
        apply("dataModeBehavior", value);
        EXPECT_EQ(A::data_mode_behavior_(lc()), 1);
        const LogEntry* e = log.find("invalid DataModeBehavior in settings DB, ignoring");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->level, "ERROR");
    }
    A::position_report_interval_ms_(lc()) = 60000;
    apply("positionReportInterval", "soon");
    EXPECT_EQ(A::position_report_interval_ms_(lc()), 60000);
    EXPECT_TRUE(log.has("failed to set positionReportInterval: stoll"));
    // The flag is read as a number, so "yes" fails in stoi instead of counting as true.
    apply("gpsAutomaticReports", "yes");
    EXPECT_TRUE(log.has("failed to set gpsAutomaticReports: stoi"));
}

// Nothing here may be logged until the broken message at the end: an empty value, a key the
// handler does not know and a key that has no effect while running all pass silently.
TEST_F(LiveTest, EmptyValuesAndUnknownKeysAreIgnored) {
    A::gps_latitude_(lc()) = 10.0;
    A::settingsdb_events_work(lc(), change("GpsLocationLat", "", OK));
    apply("NoSuchKey", "5");
    // If this were applied as minutes, the timeout would become 300000 instead of staying at
    // 360000.
    apply("LinkTimeout", "5");
    EXPECT_EQ(A::gps_latitude_(lc()), 10.0);
    EXPECT_EQ(A::link_timeout_ms_(lc()), 360000) << "read at start-up only";
    EXPECT_TRUE(log.entries().empty());
    // Both bytes have the continuation bit set, so the first protobuf tag never ends and parsing
    // must fail.
    A::settingsdb_events_work(lc(), "\xff\xff");
    EXPECT_TRUE(log.has("FAILED TO PARSE"));
}

// The timer is started by hand because no movement happens here. A minimum of 5 leaves it running;
// 0 turns the trigger off and must also cancel a report that is already pending.
TEST_F(LiveTest, TheMinimumChangeZeroStopsTheChangeTimer) {
    A::position_change_timer_(lc()).start(1000);
    apply("positionReportMinChange", "5");
    EXPECT_FALSE(A::position_change_timer_(lc()).is_stopped());
    EXPECT_TRUE(log.has("Position Report Trigger On Minimum Change: 5"));
    apply("positionReportMinChange", "0");
    EXPECT_TRUE(A::position_change_timer_(lc()).is_stopped());
}

// The order matters: destination and interval come first while automatic reports are off, so the
// timer stays stopped. Switching reports on completes the conditions and starts it with 5 x 60000
// = 300000 ms. Taking the network away again stops it.
TEST_F(LiveTest, ReportSettingsRestartTheIntervalTimer) {
    apply("positionReportDestNetwork", "NET");
    apply("positionReportDestAddr", "ABC");
    apply("positionReportInterval", "5");
    EXPECT_TRUE(A::position_report_timer_(lc()).is_stopped()) << "reports are off";
    apply("gpsAutomaticReports", "1");
    EXPECT_TRUE(log.has("Starting Position Report Timer..."));
    EXPECT_EQ(A::position_report_timer_(lc()).duration(), 300000);
    apply("positionReportDestNetwork", "NOT-SET");
    EXPECT_TRUE(A::position_report_timer_(lc()).is_stopped());
}

TEST_F(LiveTest, RemoteSitesAreReplacedWhileNoneCarriesACall) {
    // Gives the next change two clients to tear down.
    apply("hfSystemServers", "wss://old1;wss://old2");
    ::testing::internal::CaptureStderr();
    // Splitting at the semicolons gives six pieces, four of them empty. The empty ones are
    // skipped, leaving two sites.
    apply("hfSystemServers", ";;wss://a;;wss://b;");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("list has 2 clients"), std::string::npos) << said;
    EXPECT_NE(said.find("killing system client................"), std::string::npos);
    const auto calls = remote->taken();
    // The last six calls belong to the second change; those before them come from setting up the
    // old sites. Both old clients must be destroyed before the first new one is created.
    const std::vector<std::string> tail(calls.end() - 6, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"destroy wss://old1", "destroy wss://old2", "create",
                                              "connect wss://a", "create", "connect wss://b"}));
    EXPECT_EQ(A::remote_clients_(lc()).size(), 2u);

    // While this flag is set the list is refused as a whole: the two existing clients stay and no
    // connection to the new site is tried.
    A::linking_with_remote_(lc()) = true;
    apply("hfSystemServers", "wss://c");
    EXPECT_TRUE(log.has("will not attempt to update clients while in use. You must close your "
                        "links and restart to load the new configuration"));
    EXPECT_EQ(A::remote_clients_(lc()).size(), 2u);
    EXPECT_EQ(remote->count("connect wss://c"), 0u);

    // The old clients are removed before the new address is judged, so a refused address leaves an
    // empty list and not the former sites.
    A::linking_with_remote_(lc()) = false;
    apply("hfSystemServers", "ws://plain");
    EXPECT_TRUE(log.has("failed to start client for ws://plain:only wss:// (TLS) addresses are "
                        "accepted"));
    EXPECT_TRUE(A::remote_clients_(lc()).empty());
}

}  // namespace
}  // namespace lc_test
