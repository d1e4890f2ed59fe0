// SHARES and HFLink reports posted to a capture service on 127.0.0.1.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <locale>
#include <set>
#include <sstream>

#include "loopback_ports.h"
#include "net/activity_reports.h"
#include "net/report_url.h"
#include "site_peer.h"

namespace net_test {
namespace {

constexpr const char* kAgent = "ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)";

// The fields stand in the order of the tab-separated columns that follow the word "post" in the
// service's output. nth_post fills them by position, so a change of order here needs the same
// change there.
struct Post {
    std::string method, path, agent, content_type, body;
};

// Undoes %XX only: a plus sign stays a plus sign, so a form that wrote a blank as "+" would fail
// the comparisons. In "A%20B" the digits "20" give a blank and i skips past them to the B. An
// escape cut short at the end is copied as it stands, while two characters that are no hex digits
// make std::stoi throw.
std::string url_decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The decoded values of a form, in order.
std::vector<std::pair<std::string, std::string>> decoded_form(const std::string& body) {
    // A vector of pairs rather than a map, so that the tests can check the order of the fields and
    // would notice a repeated one. Names are left undecoded, and "send=" yields an empty value.
    std::vector<std::pair<std::string, std::string>> out;
    std::stringstream in(body);
    std::string pair;
    while (std::getline(in, pair, '&')) {
        const auto eq = pair.find('=');
        out.emplace_back(pair.substr(0, eq), url_decode(pair.substr(eq + 1)));
    }
    return out;
}

// Runs real reports against a capture script in a child process and reads back what it received. A
// test starts the service, sends reports, which run on threads of their own, and collects them
// with nth_post, which waits for both sides. Failure lines and the online report's form go to the
// console record instead. Options and the HFLink host are process-wide, so SetUp puts them into a
// known state before each test.
class ReportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // libcurl honours these; no test post may leave loopback.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY"}) {
            unsetenv(name);
        }
        net::report_transfer_options o;
        o.console = console.sink();
        net::set_report_transfer_options(o);
        // HFLink reports stay off until a test names its own capture service.
        net::set_hflink_host("None");
    }
    void TearDown() override {
        // Must come first: a report still under way may need the console sink and the service, and
        // both members are destroyed after TearDown. The options are reset only once no transfer
        // can be using them.
        EXPECT_TRUE(net::wait_for_reports(60000));
        net::set_report_transfer_options({});
    }

    // The mode goes to the script as its argument: "ok", "500" and "stall" are the ones used here.
    // Call this before url(), host(), nth_post() or posts(), which all dereference the service
    // pointer. A second call would replace the running service.
    python_child& start_service(const char* mode = "ok") {
        service = std::make_unique<python_child>(ULMAR_REPORT_CAPTURE_SCRIPT,
                                                 std::vector<std::string>{mode});
        return *service;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(service->port()); }
    std::string host() const { return "127.0.0.1:" + std::to_string(service->port()); }

    // Waits for every report, then for the n-th post (1-based) to be read.
    Post nth_post(std::size_t n) {
        // Two waits are needed: the first ends when the senders are done, the second when the
        // service's line about the n-th post has come through its output, which may be later.
        EXPECT_TRUE(net::wait_for_reports(60000));
        EXPECT_TRUE(service->output().wait_count("post\t", n));
        std::size_t seen = 0;
        for (const auto& line : service->output().lines()) {
            // The short circuit keeps other output lines from raising the count. For n = 2 the
            // first post line makes seen 1 and is skipped, the second makes it 2 and falls through
            // to the parsing.
            if (line.rfind("post\t", 0) != 0 || ++seen != n) continue;
            std::vector<std::string> parts;
            std::stringstream in(line);
            std::string part;
            while (std::getline(in, part, '\t')) parts.push_back(part);
            // A line that ends in a tab, as with an empty body, gives std::getline no last part.
            // Padding to six keeps parts[5] valid; parts[0] is the word "post" itself.
            parts.resize(6);
            return {parts[1], parts[2], parts[3], parts[4], parts[5]};
        }
        // Reached only if the post never came. The failed expectations above have recorded that
        // already, and the empty Post lets the caller go on without a crash.
        return {};
    }
    std::size_t posts() { return service->output().count("post\t"); }

    line_record console;
    std::unique_ptr<python_child> service;
};

TEST_F(ReportsTest, SharesFormsAndPaths) {
    start_service();
    struct Case {
        std::function<void()> report;
        std::string path;
        std::string body;
    };
    const std::string u = url();
    // Times and frequencies lose their fraction: 1700000600.7 is sent as 1700000600. The last
    // argument of the online and heartbeat reports decides whether a position is sent, so 0, 0
    // with true is a real position. A call with a ber of 31 leaves out ber, sinad and score, while
    // one with 10 carries all three.
    const Case cases[] = {
        {[&] { net::shares_report_online(kAgent, u, "K", 600, 0, 0, false); }, "/K/online",
         "interval=600"},
        {[&] { net::shares_report_online(kAgent, u, "K", 600, 0, 0, true); }, "/K/online",
         "interval=600&lat=0.000000&long=0.000000"},
        {[&] { net::shares_report_online(kAgent, u, "K", 600, -33.5, 151.25, true); },
         "/K/online", "interval=600&lat=-33.500000&long=151.250000"},
        {[&] { net::shares_report_heartbeat(kAgent, u, "K", 1700000600.7, 0, 0, false); },
         "/K/heartbeat", "next=1700000600"},
        {[&] { net::shares_report_heartbeat(kAgent, u, "K", 1700000600.7, 1.5, -2.25, true); },
         "/K/heartbeat", "next=1700000600&lat=1.500000&long=-2.250000"},
        {[&] { net::shares_report_offline(kAgent, u, "K", "shutdown"); }, "/K/offline",
         "reason=shutdown"},
        {[&] { net::shares_report_sounding(kAgent, u, "K", "ABC", 7102000.9, 0, 30, 1700000000.5); },
         "/K/sounding", "ts=1700000000&scs=ABC&freq=7102000&ber=0&sinad=30&score=100"},
        {[&] { net::shares_report_call(kAgent, u, "K", "XYZ", "ABC", 7102000, 31, 12, 1700000000.5); },
         "/K/call", "ts=1700000000&scs=ABC&dcs=XYZ&freq=7102000"},
        {[&] { net::shares_report_call(kAgent, u, "K", "XYZ", "ABC", 7102000, 10, 15, 1700000000); },
         "/K/call", "ts=1700000000&scs=ABC&dcs=XYZ&freq=7102000&ber=10&sinad=15&score=33"},
        {[&] { net::shares_report_linked(kAgent, u, "K", "XYZ", "ABC", 7102000, 1700000000.9); },
         "/K/linked", "ts=1700000000&scs=ABC&dcs=XYZ&freq=7102000"},
        {[&] { net::shares_report_unlinked(kAgent, u, "K", "XYZ", "ABC", 7102000, 1700000000); },
         "/K/unlinked", "ts=1700000000&scs=ABC&dcs=XYZ&freq=7102000"},
        {[&] { net::shares_report_linked(kAgent, u, "K", "XYZ", "ABC", -1, 1700000000); },
         "/K/linked", "ts=1700000000&scs=ABC&dcs=XYZ&freq=-1"},
        // Values that cannot be converted are written 0.
        {[&] { net::shares_report_linked(kAgent, u, "K", "XYZ", "ABC", NAN, 1e300); },
         "/K/linked", "ts=0&scs=ABC&dcs=XYZ&freq=0"},
    };
    // The service keeps running through the whole table, so n counts on from case to case. Waiting
    // for each post before the next report matters, as reports on separate threads could otherwise
    // arrive in another order.
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        c.report();
        const Post p = nth_post(++n);
        EXPECT_EQ(p.method, "POST");
        EXPECT_EQ(p.path, c.path);
        EXPECT_EQ(p.body, c.body);
        EXPECT_EQ(p.agent, kAgent);
        EXPECT_EQ(p.content_type, "application/x-www-form-urlencoded");
    }
}

TEST_F(ReportsTest, SharesScoreFollowsTheServicesSteps) {
    start_service();
    // The scores fit a calculation in two whole-number steps: (30 - ber) * 100 / 30, then that
    // times sinad / 30, each cut down. For ber 1 and sinad 9 this is 2900 / 30 = 96, then 864 / 30
    // = 28; a single division at the end would give 29, so the last case pins the rounding.
    const std::tuple<int, int, const char*> cases[] = {
        {0, 30, "100"}, {10, 15, "33"}, {30, 30, "0"}, {30, 0, "0"}, {1, 9, "28"},
    };
    std::size_t n = 0;
    for (const auto& [ber, sinad, score] : cases) {
        net::shares_report_sounding(kAgent, url(), "K", "A", 1, ber, sinad, 0);
        const auto form = decoded_form(nth_post(++n).body);
        ASSERT_EQ(form.size(), 6u);
        EXPECT_EQ(form[5], std::make_pair(std::string("score"), std::string(score)))
            << ber << " " << sinad;
    }
}

TEST_F(ReportsTest, SharesOnlineLinesSlashAndEncodedValues) {
    start_service();
    net::shares_report_online(kAgent, url(), "K", 600, 1, 2, true);
    // Called for its wait alone: the post itself is not looked at here.
    nth_post(1);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{
                                   "ONLINE POST WITH GPS",
                                   "ONLINE POST FIELDS: interval=600&lat=1.000000&long=2.000000"}));

    // The path is appended with its own slash and the URL's trailing one is kept, hence the double
    // slash in the expected path.
    net::shares_report_offline(kAgent, url() + "/", "K", "x");
    EXPECT_EQ(nth_post(2).path, "//K/offline");

    // The names hold the characters that separate form fields. Unencoded, "X&Y" would split into
    // two fields and the count below would not be four. The ber of 31 keeps the quality fields out
    // of that count.
    net::shares_report_call(kAgent, url(), "K", "X&Y", "A B&C=D", 7102000, 31, 0, 5);
    const Post p = nth_post(3);
    EXPECT_NE(p.body.find("scs=A%20B%26C%3DD&dcs=X%26Y&"), std::string::npos) << p.body;
    const auto form = decoded_form(p.body);
    ASSERT_EQ(form.size(), 4u);
    EXPECT_EQ(form[1].second, "A B&C=D");
    EXPECT_EQ(form[2].second, "X&Y");
    EXPECT_EQ(console.size(), 2u) << "only the online report writes its form";
}

TEST_F(ReportsTest, SharesGuards) {
    start_service();
    // Whatever host a request named would reach the capture service.
    net::report_transfer_options o;
    o.console = console.sink();
    // The two empty fields in front stand for any host and any port, as in libcurl's connect-to
    // entries. A request that slipped past a guard would thus show up as a post instead of
    // vanishing in a failed lookup.
    o.connect_to = "::127.0.0.1:" + std::to_string(service->port());
    net::set_report_transfer_options(o);
    for (const char* key : {"NotSet", ""}) {
        net::shares_report_online(kAgent, url(), key, 600, 0, 0, false);
        net::shares_report_offline(kAgent, url(), key, "shutdown");
        EXPECT_EQ(net::running_reports(), 0) << "no thread for key '" << key << "'";
    }
    // The default URL and everything else that is no http(s) address of a
    // host: the key never leaves.
    for (const char* bad_url :
         {"NotSet", "None", "Invalid", "", "notset", "127.0.0.1", "NotSet/x", "ftp://NotSet",
          "http://", "https://", "http:///path", "http://user@", "http://:80", "http://[]:80",
          "http:NotSet", "http:/host", "http://Not Set", " http://x", "file:///etc/passwd"}) {
        net::shares_report_offline(kAgent, bad_url, "K", "shutdown");
        net::shares_report_online(kAgent, bad_url, "K", 600, 0, 0, false);
        EXPECT_EQ(net::running_reports(), 0) << "no thread for URL '" << bad_url << "'";
    }
    EXPECT_TRUE(net::wait_for_reports(60000));
    // A last good post: everything before it would have arrived first.
    net::shares_report_offline(kAgent, url(), "K", "last");
    EXPECT_EQ(nth_post(1).body, "reason=last");
    EXPECT_EQ(posts(), 1u);
    // A refused report is silent as well: neither a bad key nor a bad URL writes a console line.
    EXPECT_EQ(console.size(), 0u);
}

TEST_F(ReportsTest, TransferFailuresWriteOneLine) {
    const int closed_port = [] {
        const int fd = test_support::bind_loopback(SOCK_STREAM, 0);
        const int port = test_support::bound_port(fd);
        close(fd);  // bound, never listening, then released
        return port;
    }();
    // This test starts no capture service, so url() cannot be used and the address is put together
    // by hand.
    const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port);
    net::shares_report_offline(kAgent, closed, "K", "shutdown");
    ASSERT_TRUE(net::wait_for_reports(60000));
    EXPECT_EQ(console.lines(), (std::vector<std::string>{
                                   "curl_easy_perform() failed: Couldn't connect to server"}));

    // A service name that is never looked up here: the failure line does
    // not carry the key.
    net::report_transfer_options o;
    o.console = console.sink();
    o.connect_to = "::127.0.0.1:" + std::to_string(closed_port);
    net::set_report_transfer_options(o);
    // The key is part of the request's path, so a failure line that quoted the URL would give it
    // away. Names under .invalid are reserved and belong to no real host.
    net::shares_report_offline(kAgent, "https://reports.invalid", "secret-key", "shutdown");
    ASSERT_TRUE(net::wait_for_reports(60000));
    // The record still holds the line of the first failure, so the new one is at index 1.
    ASSERT_EQ(console.size(), 2u);
    EXPECT_EQ(console.lines()[1], "curl_easy_perform() failed: Couldn't connect to server");
    for (const auto& line : console.lines()) EXPECT_EQ(line.find("secret-key"), std::string::npos);
}

TEST_F(ReportsTest, AnErrorAnswerIsSilentAndItsBodyIsDropped) {
    // An HTTP error status is still a completed transfer, so no failure line is expected. The body
    // matters because libcurl writes an answer to standard output unless it is told otherwise.
    start_service("500");
    // Standard output goes to a file meanwhile (gtest's capture flushes every
    // stream, and the service's reader holds one).
    char path[] = "/tmp/ulmar-stdout-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    // Empties the buffer while descriptor 1 is still the real output, so that earlier test text
    // does not land in the file.
    std::fflush(stdout);
    const int saved = dup(1);
    dup2(file, 1);
    net::shares_report_offline(kAgent, url(), "K", "shutdown");
    nth_post(1);
    // Has to precede the switch back: text still in the buffer would otherwise go to the real
    // output, and the search below would miss an answer body that had been printed.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(file);
    std::ifstream in(path);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    EXPECT_EQ(out.find("ANSWER-BODY"), std::string::npos);
    EXPECT_EQ(console.size(), 0u);
}

TEST_F(ReportsTest, AStalledServiceTimesOut) {
    start_service("stall");
    net::report_transfer_options o;
    o.console = console.sink();
    // Short enough to end the transfer long before the 60 s wait below gives up.
    o.timeout_ms = 300;
    net::set_report_transfer_options(o);
    net::shares_report_offline(kAgent, url(), "K", "shutdown");
    ASSERT_TRUE(net::wait_for_reports(60000));
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"curl_easy_perform() failed: Timeout was reached"}));
}

TEST_F(ReportsTest, HflinkLines) {
    start_service();
    net::set_hflink_host(host());
    struct Case {
        std::function<void()> report;
        std::string nick;
        std::string shout;
    };
    // The group "HFN" is posted as "H2F2N2", and that name is also accepted directly. Times are
    // the UTC time of day: 1700000000 leaves 80000 s after whole days, which is 22:13:20. "TIS" is
    // kept, while an empty or unknown word becomes "TWS". Positions have six significant digits
    // here, so -122.419416 becomes -122.419, unlike the six decimals of the SHARES forms.
    const Case cases[] = {
        {[] { net::hflink_report_linked(kAgent, "W1AW", "HFN", 7102000, 5); }, "H2F2N2 W1AW",
         "[00:00:05][FRQ 7102000][LINKED]"},
        {[] { net::hflink_report_unlinked(kAgent, "W1AW", "H2F2N2", 7102000.9, 5); },
         "H2F2N2 W1AW", "[00:00:05][FRQ 7102000][UNLINKED]"},
        {[] { net::hflink_report_sounding(kAgent, "W1AW", "NET1", 7102000, "ABC", "TWS", 0, 20, 5); },
         "NET1 W1AW", "[00:00:05][FRQ 7102000][TWS][ABC][AL0]  BER 30 SN 20 smeter5"},
        {[] { net::hflink_report_call(kAgent, "W1AW", "NET1", 7102000, "XYZ", "ABC", "TIS", 0, 20, 5, "HELLO"); },
         "NET1 W1AW", "[00:00:05][FRQ 7102000][TO][XYZ][TIS][ABC][AL0] HELLO BER 30 SN 20 smeter5"},
        {[] { net::hflink_report_call(kAgent, "W1AW", "NET1", 7102000, "XYZ", "ABC", "", 0, 20, 5, ""); },
         "NET1 W1AW", "[00:00:05][FRQ 7102000][TO][XYZ][TWS][ABC][AL0]  BER 30 SN 20 smeter5"},
        {[] { net::hflink_report_location(kAgent, "W1AW", "NET1", 7102000, "XYZ", "ABC", "TIS", 0, 20, 5, 37.774929, -122.419416, false, ""); },
         "NET1 W1AW",
         "[00:00:05][FRQ 7102000][TO][XYZ][TIS][ABC][AL0][CMD][l][ABN 0][37.7749][-122.419] BER 30 SN 20 smeter5"},
        {[] { net::hflink_report_location(kAgent, "W1AW", "NET1", 7102000, "XYZ", "ABC", "TIS", 0, 20, 5, 37.774929, -122.419416, true, "HELLO"); },
         "NET1 W1AW",
         "[00:00:05][FRQ 7102000][TO][XYZ][TIS][ABC][AL0][CMD][l][ABN 1][37.7749][-122.419] HELLO BER 30 SN 20 smeter5"},
        {[] { net::hflink_report_location(kAgent, "W1AW", "NET1", 7102000, "XYZ", "ABC", "XYZ", 0, 20, 5, 0, 0, false, ""); },
         "NET1 W1AW",
         "[00:00:05][FRQ 7102000][TO][XYZ][TWS][ABC][AL0][CMD][l][ABN 0][0][0] BER 30 SN 20 smeter5"},
        {[] { net::hflink_report_linked(kAgent, "W1AW", "NET1", 7102000, 1700000000); }, "NET1 W1AW",
         "[22:13:20][FRQ 7102000][LINKED]"},
    };
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shout);
        c.report();
        const Post p = nth_post(++n);
        EXPECT_EQ(p.method, "POST");
        EXPECT_EQ(p.path, "/log/postit.php");
        EXPECT_EQ(p.agent, kAgent);
        EXPECT_EQ(p.content_type, "application/x-www-form-urlencoded");
        using F = std::vector<std::pair<std::string, std::string>>;
        EXPECT_EQ(decoded_form(p.body), (F{{"nick", c.nick},
                                           {"shout", c.shout},
                                           {"email", "linker"},
                                           {"send", ""},
                                           {"Submit", "send"}}));
    }
}

TEST_F(ReportsTest, HflinkQualityWords) {
    start_service();
    net::set_hflink_host(host());
    // The BER shown is 30 minus the argument and does not go below 0, so 31 gives 0 and not -1.
    // The smeter figure falls from 5 to 1 as the argument rises.
    const std::tuple<int, const char*> cases[] = {
        {0, " BER 30 SN 7 smeter5"}, {3, " BER 27 SN 7 smeter4"}, {6, " BER 24 SN 7 smeter3"},
        {9, " BER 21 SN 7 smeter2"}, {10, " BER 20 SN 7 smeter1"}, {31, " BER 0 SN 7 smeter1"},
    };
    std::size_t n = 0;
    for (const auto& [ber, tail] : cases) {
        net::hflink_report_sounding(kAgent, "W1AW", "N", 1, "A", "TIS", ber, 7, 5);
        const std::string shout = decoded_form(nth_post(++n).body)[1].second;
        EXPECT_EQ(shout.substr(shout.size() - std::string(tail).size()), tail) << shout;
    }
}

TEST_F(ReportsTest, HflinkGuards) {
    start_service();
    net::set_hflink_host(host());
    // Each guard is tried by itself: here the host is good and the callsign is not, further down
    // the callsign is good and the host is not.
    net::hflink_report_linked(kAgent, "NOCALL", "N", 1, 5);
    net::hflink_report_linked(kAgent, "", "N", 1, 5);
    EXPECT_EQ(net::running_reports(), 0);
    net::set_hflink_host("None");
    net::hflink_report_linked(kAgent, "W1AW", "N", 1, 5);
    net::hflink_post(kAgent, "W1AW", "line", "N");
    EXPECT_EQ(net::running_reports(), 0);
    // The host goes into the page's address as it stands: a text that would
    // add a user, a path or a query, or is no host at all, posts nothing.
    for (const char* bad_host :
         {"", "127.0.0.1/x?", "user@127.0.0.1", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:",
          "127.0.0.1:8x", "http://127.0.0.1", "-host", "host.", "a b", "[]", "[::1", "[fe80::g]",
          "127.0.0.1#frag"}) {
        net::set_hflink_host(bad_host);
        net::hflink_report_linked(kAgent, "W1AW", "N", 1, 5);
        net::hflink_post(kAgent, "W1AW", "line", "N");
        EXPECT_EQ(net::running_reports(), 0) << "no thread for host '" << bad_host << "'";
    }
    // These are only put to the check, never set and posted to, since a report to such a host
    // could leave the capture service.
    for (const char* good_host : {"hflink.example.net", "127.0.0.1:8080", "[::1]:80", "h-1.x"})
        EXPECT_TRUE(net::report_hflink_host(good_host)) << good_host;
    net::set_hflink_host(host());
    net::hflink_post(kAgent, "W1AW", "last", "N");
    EXPECT_EQ(decoded_form(nth_post(1).body)[1].second, "last");
    EXPECT_EQ(posts(), 1u);
}

TEST_F(ReportsTest, NumbersDoNotDependOnTheLocale) {
    // Also a test for the locale's presence, as the std::locale constructor below throws on an
    // unknown name. With a decimal comma in force, a formatter that follows the locale would write
    // -33,500000.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    std::locale::global(std::locale("de_DE.UTF-8"));
    start_service();
    net::set_hflink_host(host());
    net::shares_report_online(kAgent, url(), "K", 600, -33.5, 151.25, true);
    EXPECT_EQ(nth_post(1).body, "interval=600&lat=-33.500000&long=151.250000");
    net::hflink_report_location(kAgent, "W1AW", "N", 7102000, "X", "A", "TIS", 0, 20, 5,
                                37.774929, -122.419416, false, "");
    EXPECT_NE(decoded_form(nth_post(2).body)[1].second.find("[37.7749][-122.419]"),
              std::string::npos);
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

TEST_F(ReportsTest, TwoHundredReportsAtOnceAllArrive) {
    start_service();
    for (int i = 0; i < 200; ++i) {
        net::shares_report_offline(kAgent, url(), "K", "r" + std::to_string(i));
    }
    ASSERT_TRUE(net::wait_for_reports(120000));
    ASSERT_TRUE(service->output().wait_count("post\t", 200)) << console.size() << " failed";
    // The threads may deliver in any order, so the bodies are compared by content. A multiset
    // keeps duplicates, and a count of exactly 1 therefore rules out both a lost report and one
    // sent twice.
    std::multiset<std::string> bodies;
    for (const auto& line : service->output().lines()) {
        // The body is the last column, so the text after the last tab is enough.
        if (line.rfind("post\t", 0) == 0) bodies.insert(line.substr(line.rfind('\t') + 1));
    }
    for (int i = 0; i < 200; ++i) EXPECT_EQ(bodies.count("reason=r" + std::to_string(i)), 1u) << i;
    EXPECT_EQ(console.size(), 0u);
}

}  // namespace
}  // namespace net_test
