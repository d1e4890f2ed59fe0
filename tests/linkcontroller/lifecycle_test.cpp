// The controller's construction, stop and destruction, the relay threads'
// direct calls, the radio frequency and the data modem's status events.
#include <cmath>
#include <limits>

#include "bus/request.h"
#include "lc_harness.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "modemstatmsg.pb.h"

namespace lc_test {
namespace {

TEST_F(LcTest, ServerOptionsAreLoggedAndTheServerStaysDisabled) {
    struct Case {
        linkcontroller::option_map options;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{},
         {"Using PELORIX server port: 11102", "PELORIX GLOBAL DISABLE!",
          "PELORIX server enabled: 0", "Using IPV6 for server: 0"}},
        {{{"pelorix_server_enable", "1"}},
         {"Using PELORIX server port: 11102", "passed 1", "PELORIX GLOBAL DISABLE!",
          "PELORIX server enabled: 0", "Using IPV6 for server: 0"}},
        {{{"pelorix_server_ipv6", "0"}, {"pelorix_server_port", "4000"}},
         {"passed 4000", "Using PELORIX server port: 4000", "PELORIX GLOBAL DISABLE!",
          "PELORIX server enabled: 0", "Using IPV6 for server: 1"}},
        // A port that is not a number, or does not fit, is 0.
        {{{"pelorix_server_port", "x9"}}, {"passed x9", "Using PELORIX server port: 0"}},
        {{{"pelorix_server_port", "99999999999"}}, {"Using PELORIX server port: 0"}},
    };
    for (const auto& c : cases) {
        log.clear();
        build(c.options);
        EXPECT_TRUE(log.in_order(c.lines)) << log.dump();
        for (const auto& e : log.entries()) EXPECT_EQ(e.level, "INFO") << e.text;
        EXPECT_FALSE(lc().server_proxy_active());
        lc().push_rawdatamsg_to_proxy_client("anything");
        EXPECT_FALSE(A::server_enabled_(lc()));
        controller.reset();
    }
}

TEST_F(LcTest, OnlyAChangedFrequencyClearsTheTuneFlag) {
    build();
    A::set_radio_frequency(lc(), 7102000.0);
    for (double hz : {7102000.0, 7102000.5, std::numeric_limits<double>::quiet_NaN(), 0.0}) {
        A::set_radio_frequency(lc(), 7102000.0);
        A::tuned_on_frequency_(lc()) = true;
        A::set_radio_frequency(lc(), hz);
        EXPECT_EQ(A::tuned_on_frequency_(lc()).load(), hz == 7102000.0) << hz;
    }
}

TEST_F(LcTest, DataModemTrafficKeepsALinkUp) {
    build();
    A::link_timeout_ms_(lc()) = 90000;
    const auto status = [](MessageType kind) {
        ModemStatMsg m;
        m.set_type(kind);
        return m.SerializeAsString();
    };
    // Not linked: nothing is started.
    A::data_modem_events_work(lc(), status(MODEM_STAT_SENDING));
    EXPECT_TRUE(A::link_activity_timer_(lc()).is_stopped());

    A::ale_linked_(lc()) = true;
    A::link_activity_timer_(lc()).start(10);
    A::data_modem_events_work(lc(), status(MODEM_STAT_SENDING));
    EXPECT_EQ(A::link_activity_timer_(lc()).duration(), 90000);

    // The quality figures are no traffic and no known status.
    A::link_activity_timer_(lc()).start(10);
    A::data_modem_events_work(lc(), status(MS110_STAT_QUALITY));
    EXPECT_EQ(A::link_activity_timer_(lc()).duration(), 10);
    const LogEntry* e = log.find("Unknown modem status event type 5015");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->level, "ERROR");
}

TEST_F(LcTest, RemoteProxyIsActiveOnlyWithALinkedClient) {
    build();
    auto site = std::make_shared<RecordingSite>(remote);
    site->connect("wss://a");
    EXPECT_FALSE(lc().remote_proxy_active());
    A::set_active_client(lc(), site);
    EXPECT_FALSE(lc().remote_proxy_active());  // not routed through it
    A::linking_with_remote_(lc()) = true;
    EXPECT_FALSE(lc().remote_proxy_active());  // no proxy link yet
    site->proxy_link();
    EXPECT_TRUE(lc().remote_proxy_active());
    A::set_active_client(lc(), nullptr);
    EXPECT_FALSE(lc().remote_proxy_active());
}

TEST_F(LcTest, StopReturnsWhileStartUpWaitsForTheDatabase) {
    db.answer_settings = false;
    auto h = hooks();
    h.start_thread = true;
    linkcontroller::option_map options;
    controller = std::make_unique<linkcontroller>(options, h);
    ASSERT_TRUE(wait_real([] { return !mailbox::settingsdb_ctrl_req.empty(); }));
    controller->stop();
    // The process lives on: a stop is no configuration error.
    EXPECT_FALSE(log.has("FATAL")) << log.dump();
    controller.reset();
    EXPECT_TRUE(log.has("linkcontroller exiting"));
}

TEST_F(LcTest, DestroyingARunningControllerStopsIt) {
    auto h = hooks();
    h.start_thread = true;
    std::atomic<int> passes{0};
    h.after_pass = [&] { ++passes; };
    linkcontroller::option_map options;
    controller = std::make_unique<linkcontroller>(options, h);
    ASSERT_TRUE(wait_real([&] { return passes.load() > 0; }));
    controller.reset();
    const LogEntry* e = log.find("linkcontroller exiting");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->level, "DEBUG");
    EXPECT_FALSE(log.has("FATAL"));
}

// The worker sleeps between passes: a request wakes it with the engine clock
// held still, nothing else makes it pass while idle, and a deadline runs
// its job once the clock passes it.
TEST_F(LcTest, TheWorkerSleepsUntilARequestOrItsNextDeadline) {
    auto h = hooks();
    h.start_thread = true;
    std::atomic<int> passes{0};
    h.after_pass = [&] { ++passes; };
    linkcontroller::option_map options;
    controller = std::make_unique<linkcontroller>(options, h);

    LinkControllerCtrlMsg scan;
    scan.set_type(SET_AUTO_SCAN_TIMEOUT);
    scan.set_msec(5000);
    const std::atomic<bool> running{true};
    const bus::reply r = bus::request(mailbox::sc_ctrl_lock, mailbox::sc_ctrl_req,
                                      *mailbox::sc_ctrl_rep, scan.SerializeAsString(), running);
    ASSERT_EQ(r.status, bus::reply_status::ok);

    // Only a chance to see a polling loop: its passes would keep coming.
    std::this_thread::sleep_for(50ms);
    const int idle = passes.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(passes.load(), idle) << "the worker passes while there is nothing to do";

    radio.clear();
    advance(4999ms);
    std::this_thread::sleep_for(20ms);  // only a chance to act too early
    EXPECT_TRUE(radio.requests().empty());
    advance(2ms);
    ASSERT_TRUE(wait_real([&] {
        for (int kind : radio.kinds())
            if (kind == SET_SCAN) return true;
        return false;
    }));
    EXPECT_TRUE(log.has("Auto scan timer expired."));
}

}  // namespace
}  // namespace lc_test
