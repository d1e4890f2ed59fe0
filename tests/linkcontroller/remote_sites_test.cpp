// The controller's own remote-site links and reports: HfSystemClient built
// from the settings, against the test site (tests/net/remote_site_peer.py),
// and the activity reports posted to the capture service
// (tests/net/report_capture.py).

#include <thread>

#include "decodermsg.pb.h"
#include "lc_access.h"
#include "lc_harness.h"
#include "linkcontrollerrxmsg.pb.h"
#include "net/activity_reports.h"
#include "net/remote_site_protocol.h"
#include "site_peer.h"
#include "test_pki.h"

namespace lc_test {
namespace {

using A = linkcontroller_access;
using namespace std::chrono_literals;

class RemoteSitesTest : public LcTest {
protected:
    // Takes the harness hooks and clears the two for remote sites and reports, so that the
    // controller uses its own client and its own report posting instead of the harness's
    // recorders.
    linkcontroller_hooks hooks_with_program_links() {
        linkcontroller_hooks h = hooks();
        h.make_remote_site_client = nullptr;
        h.reports = nullptr;
        return h;
    }
};

TEST_F(RemoteSitesTest, TheProgramsLinkConnectsWithTheStoredCaAndRelaysDecodes) {
    net_test::test_pki pki;
    net_test::site_peer peer(pki.cert("site"), pki.key("site"), "halvorin:qorvinde");
    db.set({{"hfSystemServers", peer.uri()}, {"hfSystemCaFile", pki.ca()}});
    linkcontroller::option_map options;
    controller = std::make_unique<linkcontroller>(options, hooks_with_program_links());
    ASSERT_TRUE(A::run_startup(*controller));
    EXPECT_TRUE(log.has("Started system clients: 1"));
    EXPECT_EQ(peer.output().wait_for("attempt "),
              "attempt Basic aGFsdm9yaW46cW9ydmluZGU=|WebSocket++/0.8.2");
    ASSERT_FALSE(peer.output().wait_for("open 0").empty());

    DecoderMsg decode;
    decode.set_type(DEC_MIL_STD_188_141A_ALE);
    // The decode is wrapped in a backend message and handed to the peer as hex, since the peer
    // takes its commands as text. It then sends the bytes over the open link, which is why the
    // test waits for "open 0" first.
    peer.command("bin " + net_test::to_hex(remote_site::backend_message(
                              DEC_MIL_STD_188_141A_ALE, decode.SerializeAsString())));
    // The decode arrives from the link in its own time, so the mailbox is polled, for 20000 sleeps
    // of 1 ms at the longest. If nothing comes, the parse or the address check below fails instead
    // of the test hanging.
    for (int i = 0; i < 20000 && mailbox::decodermsg.empty(); ++i) std::this_thread::sleep_for(1ms);
    std::string bytes;
    mailbox::decodermsg.get(bytes);
    DecoderMsg got;
    ASSERT_TRUE(got.ParseFromString(bytes));
    // The decode was sent without a source address. Finding the site's URI here shows that the
    // receiving side filled it in; the route choice depends on it to tell which site heard a call.
    EXPECT_EQ(got.source_addr(), peer.uri());
    // Destroying the controller has to close the link in an orderly way: 1000 is the WebSocket
    // code for a normal closure. It is done by hand here, while the peer still runs and can report
    // it.
    controller.reset();
    EXPECT_FALSE(peer.output().wait_for("closed 0 1000").empty());
}

// A site that refuses the login is told to the window as a notice with
// the site's answer, once, not only on standard error.
TEST_F(RemoteSitesTest, ARefusedLoginReachesTheWindow) {
    net_test::test_pki pki;
    // This peer expects another login than the one in the test above, so the same client is turned
    // away with a 401.
    net_test::site_peer peer(pki.cert("site"), pki.key("site"), "someone:else");
    db.set({{"hfSystemServers", peer.uri()}, {"hfSystemCaFile", pki.ca()}});
    linkcontroller::option_map options;
    controller = std::make_unique<linkcontroller>(options, hooks_with_program_links());
    ASSERT_TRUE(A::run_startup(*controller));
    ASSERT_FALSE(peer.output().wait_for("attempt ").empty());
    std::vector<std::string> notices;
    for (int i = 0; i < 20000 && notices.empty(); ++i) {
        // The whole batch of events is searched before the loop ends, so two notices arriving
        // together would both be counted and fail the size check.
        for (const auto& event : events())
            if (event.type() == LCEVT_USER_EVENT_MESSAGE) notices.push_back(event.message());
        if (notices.empty()) std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "Remote site could not connect to " + peer.uri() +
                                    ": the site answered HTTP 401 Unauthorized (the login was "
                                    "refused); trying again every 3 seconds.");
    // The notice names the site and the reason but must not show the password of the login.
    EXPECT_EQ(notices[0].find("qorvinde"), std::string::npos);
}

TEST_F(RemoteSitesTest, TheDefaultListOpensNoLink) {
    // No server list is stored here, so the default applies. Startup still succeeds and reports
    // zero clients.
    linkcontroller::option_map options;
    controller = std::make_unique<linkcontroller>(options, hooks_with_program_links());
    ASSERT_TRUE(A::run_startup(*controller));
    EXPECT_TRUE(log.has("Started system clients: 0"));
    EXPECT_TRUE(A::remote_clients_(*controller).empty());
}

TEST_F(RemoteSitesTest, StartAndStopPostTheirSharesReports) {
    // Proxy settings of the machine running the tests could send the posts elsewhere than to the
    // capture service on 127.0.0.1.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(name);
    // With reporting on, the service gets an online and an offline post, two in all. With it off,
    // the online post is missing but shutdown still posts offline, hence a count of one.
    for (const bool reporting : {true, false}) {
        SCOPED_TRACE(reporting);
        net_test::python_child service(ULMAR_REPORT_CAPTURE_SCRIPT, {"ok"});
        db.set({{"sharesReportingKey", "K"},
                {"sharesReportingUrl", "http://127.0.0.1:" + std::to_string(service.port())},
                {"reporting", reporting ? "1" : "0"}});
        linkcontroller::option_map options;
        controller = std::make_unique<linkcontroller>(options, hooks_with_program_links());
        ASSERT_TRUE(A::run_startup(*controller));
        if (reporting) {
            EXPECT_FALSE(service.output().wait_for("\t/K/online\t").empty());
            EXPECT_NE(service.output().wait_for("\t/K/online\t").find("\tinterval=600"),
                      std::string::npos);
        }
        A::run_shutdown(*controller);
        // Reports are delivered in the background. Counting the posts before they are done could
        // miss the last one.
        EXPECT_TRUE(net::wait_for_reports(60000));
        EXPECT_NE(service.output().wait_for("\t/K/offline\t").find("\treason=shutdown"),
                  std::string::npos);
        EXPECT_EQ(service.output().count("post\t"), reporting ? 2u : 1u);
        controller.reset();
    }
}

}  // namespace
}  // namespace lc_test
