// Automatic position reports: the movement trigger, the timers, the
// request they queue and the GPR text.
#include <clocale>
#include <cstdlib>
#include <locale>

#include "lc_harness.h"
#include "linkcontrollerctrlmsg.pb.h"

namespace lc_test {
namespace {

using namespace std::chrono;

// Starts from a valid destination, so a report can go out unless a test spoils a condition itself.
// Automatic reports and the GPR form are switched on by the tests that need them.
class PositionTest : public LcTest {
protected:
    void SetUp() override {
        LcTest::SetUp();
        start();
        A::position_report_dest_addr_(lc()) = "ABC";
        A::position_report_dest_network_(lc()) = "NET";
    }
    // A fix through the command the GPS path sends.
    void fix(double lat, double lon) {
        // Altitude and time are the same for all fixes; the movement test checks that they arrive
        // in the controller unchanged.
        LinkControllerCtrlMsg m;
        m.set_type(LC_SET_GPS_LOCATION);
        m.set_lat(lat);
        m.set_lon(lon);
        m.set_altitude(35.2);
        m.set_gps_time("123456.00");
        A::control(lc(), m.SerializeAsString());
        // Empties the reply mailbox, so that answers to repeated fixes do not pile up.
        bus::drain(*mailbox::sc_ctrl_rep);
    }
    // Takes the messages out of the internal transmit mailbox, so a second call returns what was
    // queued since the first.
    std::vector<LinkControllerTxMsg> queued() {
        return take<LinkControllerTxMsg>(mailbox::selcallcontroller_txmsg_intern);
    }
};

// One degree along the equator is 6371 km x pi / 180 = 111.195 km, which fixes the Earth radius
// the formula uses. Two equal points must give zero and not NaN from rounding. The later tests
// divide by 111.195 to turn kilometres into degrees.
TEST_F(PositionTest, TheGreatCircleDistance) {
    EXPECT_NEAR(A::distance_km(lc(), 0.0, 0.0, 0.0, 1.0), 111.195, 0.001);
    EXPECT_NEAR(A::distance_km(lc(), 51.5, -0.125, 51.5, -0.125), 0.0, 1e-9);
}

// The reference point moves when a report is triggered, not with each fix. Otherwise slow movement
// in small steps would never add up to the minimum.
TEST_F(PositionTest, MovementBeyondTheMinimumTriggersAReport) {
    A::position_report_min_change_(lc()) = 5;
    // 4.99 km and 5.1 km north of the reference (0, 0).
    fix(4.99 / 111.195, 0);
    // 4.99 km is under the minimum of 5, so nothing starts and nothing is logged.
    EXPECT_TRUE(A::position_change_timer_(lc()).is_stopped());
    EXPECT_TRUE(log.entries().empty());
    // Measured from (0, 0) this is 5.1 km and triggers. Measured from the previous fix it would be
    // 0.11 km, so the test also shows that the small step left the reference alone.
    fix(5.1 / 111.195, 0);
    EXPECT_FALSE(A::position_change_timer_(lc()).is_stopped());
    // The report is not sent at once: the timer holds it for 60 seconds.
    EXPECT_EQ(A::position_change_timer_(lc()).duration(), 60000);
    const LogEntry* e = log.find("Position changed by ");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->level, "INFO");
    EXPECT_EQ(e->text, "Position changed by 5.1 km, sending report in 60 seconds");

    // Two 3 km steps from the new reference: the second triggers.
    A::position_change_timer_(lc()).stop();
    // The reference is now at 5.1 km. 8.1 - 5.1 = 3 km stays below the minimum, while the next fix
    // at 11.1 km makes 6 km and starts the timer again.
    fix(8.1 / 111.195, 0);
    EXPECT_TRUE(A::position_change_timer_(lc()).is_stopped());
    fix(11.1 / 111.195, 0);
    EXPECT_FALSE(A::position_change_timer_(lc()).is_stopped());
    EXPECT_EQ(A::gps_altitude_(lc()), 35.2);
    EXPECT_EQ(A::gps_time_(lc()), "123456.00");
}

// The fix lies a quarter of the globe from the reference, about 10007 km, so only the zero can be
// what holds the trigger back.
TEST_F(PositionTest, AMinimumOfZeroNeverTriggers) {
    A::position_report_min_change_(lc()) = 0;
    fix(45, 90);
    EXPECT_TRUE(A::position_change_timer_(lc()).is_stopped());
}

// The first row meets all conditions; the others break one each: reports off, no interval, address
// unset, network empty.
TEST_F(PositionTest, TheIntervalTimerStartsOnlyWhenConfigured) {
    struct Case {
        bool automatic;
        int64_t interval;
        std::string addr, network;
        bool starts;
    };
    for (const auto& c : std::vector<Case>{{true, 60000, "ABC", "NET", true},
                                           {false, 60000, "ABC", "NET", false},
                                           {true, 0, "ABC", "NET", false},
                                           {true, 60000, "NOT-SET", "NET", false},
                                           {true, 60000, "ABC", "", false}}) {
        SCOPED_TRACE(c.addr + "/" + c.network);
        log.clear();
        // The timer is already running when the method is called, so a row that must not start it
        // also proves that the method stops a running one.
        A::position_report_timer_(lc()).start(5);
        A::gps_automatic_reports_(lc()) = c.automatic;
        A::position_report_interval_ms_(lc()) = c.interval;
        A::position_report_dest_addr_(lc()) = c.addr;
        A::position_report_dest_network_(lc()) = c.network;
        A::start_position_report_timer(lc());
        EXPECT_EQ(log.has("Starting Position Report Timer..."), c.starts);
        EXPECT_EQ(!A::position_report_timer_(lc()).is_stopped(), c.starts);
    }
}

TEST_F(PositionTest, ReportTimingInTheTimerWork) {
    A::gps_automatic_reports_(lc()) = true;
    A::position_report_interval_ms_(lc()) = 900000;
    // Both due: only the report after movement goes.
    A::position_change_timer_(lc()).start(1);
    // Both timers expire within the 2 ms step. The movement report wins, and the interval starts
    // over from there, so the same position is not sent twice in a row.
    A::position_report_timer_(lc()).start(1);
    advance(2ms);
    A::timer_work(lc());
    auto sent = queued();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(log.has("launching position call (on change) with to address: ABC network: NET "
                        "with GPR: 0"));
    EXPECT_TRUE(A::position_change_timer_(lc()).is_stopped());
    EXPECT_EQ(A::position_report_timer_(lc()).duration(), 900000);
    // A matching duration could be left from an earlier start; not being expired shows that the
    // timer was really restarted.
    EXPECT_FALSE(A::position_report_timer_(lc()).is_expired());

    // One millisecond past the full interval. The movement timer is stopped by now, so this report
    // can only come from the interval.
    advance(900001ms);
    A::timer_work(lc());
    EXPECT_EQ(queued().size(), 1u);
    EXPECT_TRUE(log.has("launching position call (on interval)"));

    // An interval of 0: a movement report stops the interval timer.
    A::position_report_interval_ms_(lc()) = 0;
    // The movement report does not depend on the interval: it still goes out, but the restart that
    // follows finds an interval of 0 and stops the timer.
    A::position_change_timer_(lc()).start(1);
    advance(2ms);
    A::timer_work(lc());
    EXPECT_EQ(queued().size(), 1u);
    EXPECT_TRUE(A::position_report_timer_(lc()).is_stopped());

    // Reports off: the timers are not looked at.
    A::gps_automatic_reports_(lc()) = false;
    A::position_change_timer_(lc()).start(1);
    advance(2ms);
    A::timer_work(lc());
    EXPECT_TRUE(queued().empty());
}

// 40000 minutes are 2,400,000,000 ms, more than the 2,147,483,647 a 32-bit duration holds.
// Wrapped, the value would be -1,894,967,296 and the timer would be due at once, sending reports
// in a tight loop. The setting keeps the full 64-bit number and the timer gets the largest value
// it can take.
TEST_F(PositionTest, AnIntervalBeyondTheTimersRangeIsCutNotWrapped) {
    A::settingsdb_events_work(lc(), [] {
        SettingsDbCtrlMsg m;
        m.set_type(MOD_SETTING);
        m.set_config_name("positionReportInterval");
        m.set_config_value("40000");
        return m.SerializeAsString();
    }());
    // Needed for the last check as well: with reports off, timer_work would queue nothing however
    // wrong the timer was.
    A::gps_automatic_reports_(lc()) = true;
    A::start_position_report_timer(lc());
    EXPECT_EQ(A::position_report_interval_ms_(lc()), 2'400'000'000LL);
    EXPECT_EQ(A::position_report_timer_(lc()).duration(), INT32_MAX);
    advance(1000ms);
    A::timer_work(lc());
    EXPECT_TRUE(queued().empty());
}

// ALLCALL alone becomes "@?@", and with one more character "@B@". With two more it is taken as an
// ordinary address. ANYCALL is refused with zero, one or two characters after it and is an
// ordinary address with three.
TEST_F(PositionTest, TheDestinationBecomesTheCallsAddress) {
    struct Case {
        std::string dest;
        std::string to;  // empty: refused
        int line;
    };
    const std::vector<Case> cases = {
        {"ALLCALL", "@?@", 0},       {"ALLCALLB", "@B@", 0},   {"ALLCALLBX", "ALLCALLBX", 0},
        {"ANYCALLXYZ", "ANYCALLXYZ", 0}, {"ANYCALL", "", 99},  {"ANYCALLX", "", 104},
        {"ANYCALLXY", "", 109},      {"K1ABC", "K1ABC", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dest);
        // The checks below expect exactly one event per call, so those of the previous row must be
        // gone.
        settle();
        A::position_report_dest_addr_(lc()) = c.dest;
        const int result = A::send_position_report(lc(), std::string("ON STATION"));
        const auto sent = queued();
        if (c.to.empty()) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(sent.empty());
            const LogEntry* e =
                log.find("ANYCALL type call is not supported for position reports");
            ASSERT_NE(e, nullptr);
            // The three refusals share one text; the source line recorded with the entry tells
            // which branch was taken. Moving those lines in the controller means changing the
            // numbers in the table.
            EXPECT_EQ(e->line, c.line);
            EXPECT_EQ(e->signature, "int linkcontroller::send_position_report(const string&)");
            continue;
        }
        EXPECT_EQ(result, 0);
        ASSERT_EQ(sent.size(), 1u);
        const auto& m = sent[0];
        EXPECT_EQ(m.type(), LCTX_MIL_STD_188_141A_ALE);
        EXPECT_EQ(m.subtype(), LinkControllerTxMsg::MIL_STD_188_141A_CALL);
        EXPECT_EQ(m.to_address(), c.to);
        EXPECT_EQ(m.network(), "NET");
        EXPECT_FALSE(m.ignore_lbt());
        EXPECT_FALSE(m.qsy_traffic());
        EXPECT_FALSE(m.lqa_test());
        EXPECT_FALSE(m.link_on_test_complete());
        EXPECT_TRUE(m.use_twas());
        // Outside the GPR form the flag asks for the location and the message stays empty, so the
        // text "ON STATION" passed in is not sent.
        EXPECT_TRUE(m.location_report());
        EXPECT_TRUE(m.message().empty());
        ASSERT_EQ(m.channels_size(), 1);
        EXPECT_EQ(m.channels(0).name(), "AUTO");
        EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_SENDING_POSITION});
    }
}

// An unset network, in either spelling, gives 0 and not -1, so a caller cannot take 0 as proof
// that a report was queued. GPR is on and no own address is set, yet the destination warning
// appears: that check comes before the address lookup.
TEST_F(PositionTest, AnUnsetDestinationSendsNothing) {
    for (const char* network : {"NOT-SET", ""}) {
        settle();
        A::position_report_dest_network_(lc()) = network;
        A::position_report_use_gpr_(lc()) = true;
        EXPECT_EQ(A::send_position_report(lc(), std::string("ON STATION")), 0);
        const LogEntry* e = log.find(
            "Invalid position report configuration, not sending report. Check settings!");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->level, "WARNING");
        EXPECT_EQ(e->line, 160);
        EXPECT_TRUE(queued().empty());
    }
}

TEST_F(PositionTest, TheGprFormNeedsAnOwnAddress) {
    A::position_report_use_gpr_(lc()) = true;
    EXPECT_EQ(A::send_position_report(lc(), std::string("ON STATION")), -1);
    const LogEntry* e = log.find("Failed to get own address for network NET : not sending "
                                 "postion report!");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->line, 128);
    EXPECT_TRUE(queued().empty());

    // From here the lookup for NET succeeds, and the same call that returned -1 above goes
    // through.
    A::own_addresses_(lc()) = {{"OWN", "NET", true}};
    A::gps_latitude_(lc()) = 51.5;
    A::gps_longitude_(lc()) = -0.125;
    A::gps_altitude_(lc()) = 35.2;
    A::gps_time_(lc()) = "123456.00";
    EXPECT_EQ(A::send_position_report(lc(), std::string("ON THE MOVE")), 0);
    const auto sent = queued();
    ASSERT_EQ(sent.size(), 1u);
    // The position is already in the text, so the location flag is off, the reverse of the plain
    // form.
    EXPECT_FALSE(sent[0].location_report());
    // The date comes from the controller's clock and the time of day from the GPS string, with the
    // fraction after the point dropped.
    EXPECT_EQ(sent[0].message(), "GPR*OWN*51N500000*0W125000*35.200000M*20231114123456*ON THE MOVE");
}

// The process runs under a decimal-comma locale and a time zone ahead of
// UTC while it lives.
struct ForeignLocale {
    ForeignLocale() {
        // POSIX counts offsets westward, so -14 means 14 hours ahead of UTC. tzset() makes the C
        // library read the new value.
        setenv("TZ", "XXX-14", 1);
        tzset();
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        // The C and C++ libraries hold separate locales: the call above reaches printf-style
        // formatting, this one reaches streams created afterwards. std::locale throws if the name
        // is not installed, so the host needs de_DE.UTF-8.
        std::locale::global(std::locale("de_DE.UTF-8"));
    }
    ~ForeignLocale() {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
        unsetenv("TZ");
        tzset();
    }
};

// Formatting through the locale would put a comma in the altitude, and local time would give the
// 6th: 12:34 plus 14 hours is 02:34 the next day.
TEST_F(PositionTest, TheGprText) {
    ForeignLocale foreign;
    // 5 March 2026 12:34:56 UTC; the local date there is already the 6th.
    clock.set(bus::time_point{sys_days{2026y / March / 5} + 12h + 34min + 56s});
    struct Case {
        double lat, lon;
        std::string time, text;
    };
    // Whole degrees, the hemisphere letter, then six decimals of the degree, not minutes. -0.125
    // becomes 0W125000: the sign survives only in the letter. 33.8 - 33 is slightly under 0.8 in
    // binary, so the decimals must be rounded, or 799999 would appear. Zero counts as N and E.
    // Month and day carry no leading zero, so 5 March 2026 is 202635. A time without a point is
    // used whole.
    const std::vector<Case> cases = {
        {51.5, -0.125, "123456.00", "GPR*ABC*51N500000*0W125000*35.200000M*202635123456*ON STATION"},
        {-33.8, 151.2, "123456.00", "GPR*ABC*33S800000*151E200000*35.200000M*202635123456*ON STATION"},
        {0, 0, "1234", "GPR*ABC*0N000000*0E000000*35.200000M*2026351234*ON STATION"},
    };
    for (const auto& c : cases) {
        std::string text;
        A::build_gpr_text(lc(), std::string("ABC"), c.time, c.lat, c.lon, 35.2,
                          std::string("ON STATION"), text);
        EXPECT_EQ(text, c.text);
    }
}

}  // namespace
}  // namespace lc_test
