// The flrig driver against a fake flrig on loopback: the request bytes, the
// mode bookkeeping, the replies it reads and the ones it refuses, the
// connection's failures, and the driver chosen through the radio controller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "bus/clock.h"
#include "drivers/flrig.h"
#include "fake_flrig.h"
#include "keying_fakes.h"
#include "radio_type_fixture.h"
#include "scripted_radio.h"

using namespace radio_test;
using ::testing::ElementsAre;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Drives the flrig driver over loopback against FakeFlrig, which records the requests and answers
// them through a handler the test may replace. FlRigTest calls the driver directly: a test opens
// it, lets the fake forget the opening requests, runs an operation and compares what arrived, what
// was returned and what was logged. KeyingFlrig adds a keyed state to the fake, so that tests can
// check whether a keyed radio is really released. The last tests put the radio controller in front
// of the same fakes and advance time by hand to reach its polls.
std::map<std::string, std::string> flrig_args() { return {{"agc", "AGC-F"}}; }

class FlRigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Lines left by earlier tests would otherwise satisfy or spoil the log checks. The debug
        // switch is global too, so TearDown turns it off again.
        bus::drain(mailbox::log);
        bus::set_debug_enabled(true);
    }
    void TearDown() override { bus::set_debug_enabled(false); }

    // The driver pointed at `fake` and opened; the fake's record emptied.
    void open(FakeFlrig& fake) {
        // Opening sends the version and mode queries; forget() drops them, so a test sees only its
        // own requests. A failed ASSERT leaves just this helper, and the test body goes on after
        // it.
        driver.changeRadio("127.0.0.1", fake.port());
        auto args = flrig_args();
        ASSERT_EQ(driver.openDriver(args), 0) << log.text();
        fake.forget();
    }
    // The body of the one request the fake holds.
    static std::string body_of(const std::string& request) {
        // The request ends its lines with a bare LF, so the first empty line is "\n\n" and the
        // body starts 2 characters later. The request must contain that empty line.
        return request.substr(request.find("\n\n") + 2);
    }

    LogLines log;
    FlRig driver;
};

TEST_F(FlRigTest, KeyingIsOneRequestFramedByteForByte) {
    FakeFlrig fake;
    // Opened by hand, since open() would forget the two opening requests that are compared here.
    driver.changeRadio("127.0.0.1", fake.port());
    auto args = flrig_args();
    ASSERT_EQ(driver.openDriver(args), 0) << log.text();
    // The version query carries no client id.
    ASSERT_THAT(fake.methods(), ElementsAre("main.get_version", "rig.get_modes"));
    EXPECT_EQ(body_of(fake.requests()[0]),
              "<?xml version=\"1.0\"?>\n<methodCall>\n<methodName>main.get_version</methodName>\n"
              "</methodCall>\n");
    fake.forget();

    EXPECT_EQ(driver.setPttOn(PTT_CAT_CMD, 0), 0);
    const std::string body =
        "<?xml version=\"1.0\"?>\n"
        "<?clientid=\"hamlib(25817)\"?>\n"
        "<methodCall>\n"
        "<methodName>rig.set_ptt</methodName>\n"
        "<params><param><value><int>1</int></value></param></params>\n"
        "</methodCall>\n";
    // The lines of the body add up to 22 + 29 + 13 + 37 + 60 + 14 = 175 bytes. The Content-length
    // below is a literal, so a change to the body needs both numbers changed; this check reports
    // that before the long comparison does.
    ASSERT_EQ(body.size(), 175u);
    EXPECT_THAT(fake.requests(),
                ElementsAre("POST /RPC2 HTTP/1.1\n"
                            "User-Agent:\n"
                            "XMLRPC++ 0.8..Host: 127.0.0.1:" + std::to_string(fake.port()) + "\n"
                            "Content-type: text/xml\n"
                            "Content-length: 175\n\n" + body));
}

TEST_F(FlRigTest, EachOperationSendsItsMethodAndParameter) {
    FakeFlrig fake;
    open(fake);
    struct op {
        std::function<void()> run;
        std::string method;
        std::string params;
    };
    // Builds the whole params line for one typed value. Methods without a parameter use an empty
    // string instead, which demands that the closing methodCall tag follows the method name
    // directly.
    const auto line = [](const std::string& type, const std::string& v) {
        return "<params><param><value><" + type + ">" + v + "</" + type +
               "></value></param></params>\n";
    };
    std::string modes;
    // The expected text shows what the driver changes on the way: LSB goes out as LSB-D because
    // the fake lists that mode, and 14109000.4 goes out as 14109000, in whole hertz. The PTT type
    // makes no difference to the request: PTT_VOX and PTT_CAT_RTS lead to the same rig.set_ptt.
    const std::vector<op> ops = {
        {[&] { EXPECT_EQ(driver.setMode("LSB", 0), 0); }, "rig.set_mode", line("string", "LSB-D")},
        {[&] { EXPECT_EQ(driver.setFrequency(14070150.0, 0), 0); }, "rig.set_frequency",
         line("double", "14070150")},
        {[&] { EXPECT_EQ(driver.setTxFrequency(14109000.4, 0), 0); }, "rig.set_frequency",
         line("double", "14109000")},
        {[&] { driver.getCapModes(modes); }, "rig.get_modes", ""},
        {[&] { driver.getPtt(0); }, "rig.get_ptt", ""},
        {[&] { EXPECT_EQ(driver.setPttOff(PTT_VOX, 0), 0); }, "rig.set_ptt", line("int", "0")},
        {[&] { EXPECT_EQ(driver.setPttOn(PTT_CAT_RTS, 0), 0); }, "rig.set_ptt", line("int", "1")},
        {[&] { EXPECT_EQ(driver.setVfoSplit(false, 0), 0); }, "rig.set_verify_split",
         line("int", "0")},
        {[&] { EXPECT_EQ(driver.setVfoSplit(true, 0), 0); }, "rig.set_verify_split",
         line("int", "1")},
    };
    for (const auto& o : ops) {
        fake.forget();
        o.run();
        const auto requests = fake.requests();
        // Exactly one request per operation: a second one, such as a repeated mode query, fails
        // here before the body is looked at.
        ASSERT_EQ(requests.size(), 1u) << o.method;
        EXPECT_THAT(body_of(requests[0]),
                    HasSubstr("<methodName>" + o.method + "</methodName>\n" + o.params +
                              "</methodCall>\n"));
    }
    // Nothing of the sort for the operations flrig does not offer.
    fake.forget();
    EXPECT_EQ(driver.setAgc("AGC-F", 0), 0);
    EXPECT_EQ(driver.setVolume(0.5f, 0), 0);
    EXPECT_EQ(driver.setSquelch("O", 0), 0);
    EXPECT_EQ(driver.setVfoMode(0), 0);
    EXPECT_EQ(driver.setHwScan(true, 0), 0);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(FlRigTest, OpeningNeedsTheAgcArgumentAndLoadsVersionAndModes) {
    FakeFlrig fake;
    driver.changeRadio("127.0.0.1", fake.port());
    std::map<std::string, std::string> none;
    EXPECT_EQ(driver.openDriver(none), -1);
    EXPECT_TRUE(log.has("missing agc argument"));
    // No connection was made, so the argument is checked before the driver dials.
    EXPECT_EQ(fake.connections(), 0);

    auto args = flrig_args();
    EXPECT_EQ(driver.openDriver(args), 0);
    EXPECT_TRUE(log.has("[INFO] Established connection with FlRig")) << log.text();
    EXPECT_TRUE(log.has("[INFO] Connected to FlRig 1.4.7")) << log.text();
    EXPECT_TRUE(log.has("Opening connection to XmlRpc with address: 127.0.0.1:" +
                        std::to_string(fake.port())));
    std::string modes;
    driver.getCapModes(modes);
    EXPECT_EQ(modes, "USB,LSB,USB-D,LSB-D,PKT-D,AM");
    // The preset "x" proves that getCapAgc writes an empty string and does not merely leave its
    // argument alone.
    std::string agc = "x";
    driver.getCapAgc(agc);
    EXPECT_EQ(agc, "");
    EXPECT_TRUE(driver.getCapVolumeCtrl());
    EXPECT_FALSE(driver.getCapScan());
}

TEST_F(FlRigTest, TheDataSuffixFollowsFlrigsModeList) {
    FakeFlrig fake;
    open(fake);
    EXPECT_EQ(driver.setMode("USB", 0), 0);
    EXPECT_THAT(fake.requests().back(), HasSubstr("<string>USB-D</string>"));
    // PKT-D already ends in the suffix, so it goes out as it is and not as PKT-D-D. setModeVoice
    // then sends the stored mode again, which is still PKT-D.
    EXPECT_EQ(driver.setMode("PKT-D", 0), 0);
    EXPECT_THAT(fake.requests().back(), HasSubstr("<string>PKT-D</string>"));
    EXPECT_EQ(driver.setModeVoice(0), 0);
    EXPECT_THAT(fake.requests().back(), HasSubstr("<string>PKT-D</string>"));
    // The mode stored is the one asked for, without the suffix.
    EXPECT_EQ(driver.setMode("LSB", 0), 0);
    EXPECT_EQ(driver.setModeData(0), 0);
    EXPECT_THAT(fake.requests().back(), HasSubstr("<string>LSB-D</string>"));

    // A radio whose data modes end in -D1.
    fake.setModes({"USB", "LSB", "USB-D1", "LSB-D2"});
    std::string modes;
    // This message goes to standard output and not to the log, so it has to be captured there.
    // Although USB-D1 contains "-D", the search for -D misses it: the suffix counts only at the
    // end of a mode name.
    testing::internal::CaptureStdout();
    driver.getCapModes(modes);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DEBUG: -D not found, testing for -D1\n");
    EXPECT_EQ(modes, "USB,LSB,USB-D1,LSB-D2");
    EXPECT_EQ(driver.setMode("USB", 0), 0);
    EXPECT_THAT(fake.requests().back(), HasSubstr("<string>USB-D1</string>"));

    // A reply without an array: no text, the list stays.
    fake.setModes({});
    driver.getCapModes(modes);
    EXPECT_EQ(modes, "");
    EXPECT_EQ(driver.setMode("USB", 0), 0);
    EXPECT_THAT(fake.requests().back(), HasSubstr("<string>USB-D1</string>"));
}

TEST_F(FlRigTest, ModeNamesSentAsStringsAreReadAsTheirText) {
    FakeFlrig fake;
    // Two names are wrapped in string tags and one is bare, as XML-RPC allows for strings. The
    // tags must be gone before the names are stored, or the search for USB-D in setMode below
    // would find nothing.
    fake.setModes({"<string>USB</string>", "<string>USB-D</string>", "LSB"});
    open(fake);
    std::string modes;
    driver.getCapModes(modes);
    EXPECT_EQ(modes, "USB,USB-D,LSB");
    EXPECT_EQ(driver.setMode("USB", 0), 0);
    EXPECT_THAT(fake.requests().back(), HasSubstr("<string>USB-D</string>"));
}

TEST_F(FlRigTest, AModeFlrigDoesNotListIsNotSent) {
    FakeFlrig fake;
    open(fake);
    // No mode has been set yet, so the stored one is UNK and the data mode becomes UNK-D. This
    // call and the two below return 0 although nothing is sent; a result of 0 from them is no
    // proof that the radio changed its mode.
    EXPECT_EQ(driver.setModeData(0), 0);
    EXPECT_TRUE(log.has(
        "requested data mode UNK-D not found in supported modes for this radio"));
    EXPECT_EQ(driver.setModeVoice(0), 0);
    EXPECT_EQ(driver.setMode("FM", 0), 0);
    EXPECT_TRUE(fake.requests().empty());
}

// The PTT state is read by the value's XML-RPC type; a value that is not 0
// or 1, or of a type that holds no number, is unknown, never "not keyed".
TEST_F(FlRigTest, ThePttStateIsReadByItsTypeAndAnythingElseIsUnknown) {
    // The text is read as a number and must be used up completely: "+01" gives 1 and "-0" gives 0,
    // while "1x", "10" and 0.5 give -1. A boolean has to be a digit, so "true" is unknown as well.
    // Line breaks around the inner tag do no harm, but a closing tag of another type does.
    const struct {
        const char* value;
        int keyed;
    } cases[] = {
        {"<value><i4>1</i4></value>", 1},
        {"<value><i4>0</i4></value>", 0},
        {"<value><int>1</int></value>", 1},
        {"<value><int>0</int></value>", 0},
        {"<value><boolean>1</boolean></value>", 1},
        {"<value><boolean>0</boolean></value>", 0},
        {"<value><string>1</string></value>", 1},
        {"<value><string>0</string></value>", 0},
        {"<value><double>1.0</double></value>", 1},
        {"<value><double>0</double></value>", 0},
        {"<value>1</value>", 1},
        {"<value>0</value>", 0},
        {"<value>\n  <int>+01</int>\n</value>", 1},
        {"<value><i4>-0</i4></value>", 0},
        {"<value><i4>10</i4></value>", -1},
        {"<value><i4>-1</i4></value>", -1},
        {"<value><int>1x</int></value>", -1},
        {"<value><int></int></value>", -1},
        {"<value><boolean>true</boolean></value>", -1},
        {"<value><double>nan</double></value>", -1},
        {"<value><double>0.5</double></value>", -1},
        {"<value><string>on</string></value>", -1},
        {"<value><int>1</i4></value>", -1},
        {"<value><nil/></value>", -1},
        {"<value><array><data><value><i4>1</i4></value></data></array></value>", -1},
        {"<value></value>", -1},
        {"", -1},
    };
    // The handler reads this while the driver's call is waiting for the reply, hence the atomic.
    // It holds a pointer because std::atomic cannot hold a std::string; the pointers lead to
    // string literals, which stay valid throughout.
    std::atomic<const char*> answer{""};
    FakeFlrig fake([&](const std::string& method, const std::string&) {
        // Only get_ptt is replaced. The version and mode queries need their standard answers, or
        // open() would not get the driver ready.
        if (method != "rig.get_ptt") return FakeFlrig::standard_answer(method);
        return FakeFlrig::Answer{{flrig_reply(answer.load())}};
    });
    open(fake);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        answer = c.value;
        EXPECT_EQ(driver.getPtt(0), c.keyed);
    }
    EXPECT_TRUE(log.has("unreadable PTT state: <i4>10</i4>")) << log.text();
}

TEST_F(FlRigTest, RefusedRepliesFailTheCall) {
    std::string kind;
    FakeFlrig fake([&](const std::string& method, const std::string&) -> FakeFlrig::Answer {
        // Both PTT methods are refused in the same way, so the test covers a call that reports
        // success or failure and one that reads a value.
        if (method != "rig.set_ptt" && method != "rig.get_ptt") return FakeFlrig::standard_answer(method);
        if (kind == "error")
            return {{flrig_reply("<value><i4>1</i4></value>", "HTTP/1.1 500 Internal Server Error")}};
        return {{flrig_fault("unknown method\r\n")}};
    });
    open(fake);
    // The error reply carries a well-formed value of 1 under its status 500. A driver that read
    // the body without looking at the status line would take the keying as done and report the
    // radio as keyed.
    kind = "error";
    EXPECT_EQ(driver.setPttOn(PTT_CAT_CMD, 0), -1);
    EXPECT_TRUE(log.has("call failed!unexpected response")) << log.text();
    EXPECT_EQ(driver.getPtt(0), -1);  // unknown, never "not keyed"
    kind = "fault";
    EXPECT_EQ(driver.setPttOn(PTT_CAT_CMD, 0), -1);
    // The CR and LF of the fault text appear in the log as \x0D\x0A, so text from flrig cannot
    // start a log line of its own.
    EXPECT_TRUE(log.has("call failed!unknown method\\x0D\\x0A")) << log.text();
    EXPECT_EQ(driver.getPtt(0), -1);
}

TEST_F(FlRigTest, WithFlrigUnreachableEveryOperationTriesToConnect) {
    driver.changeRadio("127.0.0.1", closed_port());
    auto args = flrig_args();
    EXPECT_EQ(driver.openDriver(args), -1);
    EXPECT_EQ(driver.setFrequency(7074000.0, 0), -1);
    EXPECT_EQ(driver.setPttOff(PTT_CAT_CMD, 0), -1);
    EXPECT_EQ(driver.setMode("USB", 0), -1);
    // With no reply at all the caller's text stays as it was; a reply without an array, by
    // contrast, empties it.
    std::string modes = "kept";
    driver.getCapModes(modes);
    EXPECT_EQ(modes, "kept");
    // Not known to be keyed or unkeyed.
    EXPECT_EQ(driver.getPtt(0), -1);
    // One refused connection for each of the six calls above: openDriver, setFrequency, setPttOff,
    // setMode, getCapModes and getPtt. An earlier failure therefore does not stop the next call
    // from dialling again.
    EXPECT_EQ(log.count("Exception: connect: Connection refused"), 6u) << log.text();
}

TEST_F(FlRigTest, AFrequencyThatIsNotANumberIsRefusedBeforeAnyRequest) {
    FakeFlrig fake;
    open(fake);
    // The result is -1 and not 0, so the caller learns that the radio was not tuned.
    EXPECT_EQ(driver.setFrequency(std::nan(""), 0), -1);
    EXPECT_EQ(driver.setTxFrequency(INFINITY, 0), -1);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(FlRigTest, ASilentFlrigFailsTheCallAtTheDeadlineAndIsDialledAgain) {
    bus::manual_clock clock;
    // Installed before open(), so that the driver takes its deadlines from the manual clock. Real
    // time then cannot end the call, however slow the machine is.
    bus::scoped_clock use(clock);
    std::atomic<bool> silent{false};
    FakeFlrig fake([&](const std::string& method, const std::string&) {
        FakeFlrig::Answer a = FakeFlrig::standard_answer(method);
        a.silent = silent && method == "rig.set_ptt";
        return a;
    });
    open(fake);
    silent = true;
    // setPttOn blocks until the clock passes its deadline, so it needs a thread of its own while
    // this one moves the clock. The clock may move only after the request has arrived: moved
    // earlier, it would push the deadline ahead with it and the call would never end.
    auto keyed = std::async(std::launch::async, [&] { return driver.setPttOn(PTT_CAT_CMD, 0); });
    // The deadline was taken before the request went out.
    ASSERT_TRUE(eventually([&] { return fake.requests().size() == 1; }));
    EXPECT_EQ(keyed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // With a deadline 2000 ms after the start, the clock goes to 2001 ms, just past it.
    clock.advance(std::chrono::milliseconds(FlRig::kCallTimeoutMs + 1));
    EXPECT_EQ(keyed.get(), -1);
    EXPECT_TRUE(log.has("call failed!read_until: no reply within 2000 ms")) << log.text();

    silent = false;
    EXPECT_EQ(driver.setPttOff(PTT_CAT_CMD, 0), 0) << log.text();
    // The timed-out connection is given up, so a late reply cannot be taken for the answer to the
    // next call. Reconnecting repeats the version and mode queries before the release is sent,
    // which gives the four methods listed below. The first set_ptt is the one that got no answer.
    EXPECT_EQ(fake.connections(), 2);
    EXPECT_THAT(fake.methods(), ElementsAre("rig.set_ptt", "main.get_version", "rig.get_modes",
                                            "rig.set_ptt"));
}

TEST_F(FlRigTest, RepliesCutShortFailAndRepliesInPiecesAreReadWhole) {
    std::string how;
    FakeFlrig fake([&](const std::string& method, const std::string&) {
        FakeFlrig::Answer a = FakeFlrig::standard_answer(method);
        if (method != "rig.get_ptt" || how.empty()) return a;
        const std::string whole = flrig_reply("<value><i4>1</i4></value>");
        // The tag <methodResponse> is 16 characters long, so the cut falls right behind it: the
        // first piece holds the headers and the opening tag, the second the value and the closing
        // tags.
        const auto cut = whole.find("<methodResponse>") + 16;
        if (how == "hang up") return FakeFlrig::Answer{{whole.substr(0, cut)}, true};
        return FakeFlrig::Answer{{whole.substr(0, cut), whole.substr(cut)}};
    });
    open(fake);
    how = "pieces";
    EXPECT_EQ(driver.getPtt(0), 1) << log.text();
    // Asked twice on one connection: bytes left unread from the first reply would spoil the
    // second.
    EXPECT_EQ(driver.getPtt(0), 1) << log.text();
    EXPECT_EQ(fake.connections(), 1);

    how = "hang up";
    EXPECT_EQ(driver.getPtt(0), -1);
    EXPECT_TRUE(log.has("call failed!read_until: End of file")) << log.text();
    how = "";
    EXPECT_EQ(driver.setPttOff(PTT_CAT_CMD, 0), 0);
    EXPECT_EQ(fake.connections(), 2);
}

TEST_F(FlRigTest, AnOverlongReplyFailsTheCall) {
    FakeFlrig fake([&](const std::string& method, const std::string&) {
        if (method != "rig.get_ptt") return FakeFlrig::standard_answer(method);
        // The headers are complete but the body is 70000 times "x" without a closing tag, more
        // than the 65536 bytes the driver accepts. It has to give up because of the size, since
        // the end of a reply never comes.
        return FakeFlrig::Answer{{"HTTP/1.1 200 OK\r\n\r\n" + std::string(70000, 'x')}};
    });
    open(fake);
    EXPECT_EQ(driver.getPtt(0), -1);
    EXPECT_TRUE(log.has("call failed!read_until: reply longer than 65536 bytes")) << log.text();
}

TEST_F(FlRigTest, HostileRepliesNeverCrash) {
    // Tags left open, an empty array, an empty mode name and bytes that are no text. The last
    // entry gives its length of 18, 7 + 3 + 8, because the zero byte inside would otherwise end
    // the string.
    const std::vector<std::string> values = {
        "", "<value>", "<value><array><data>", "<value><array><data><value>USB",
        "<value><array><data></data></array></value>", "<value><i4>",
        "<value><array><data><value></value><value>LSB</value></data></array></value>",
        std::string("<value>\xFF\x00\x01</value>", 18)};
    std::size_t next = 0;
    FakeFlrig fake([&](const std::string& method, const std::string&) {
        if (method == "main.get_version") return FakeFlrig::standard_answer(method);
        // The first value also answers the mode query during open(), so opening must succeed with
        // an empty reply. The remainder keeps the index in range when next has reached
        // values.size() at the end of the loop.
        return FakeFlrig::Answer{{flrig_reply(values[next % values.size()])}};
    });
    open(fake);
    for (next = 0; next < values.size(); ++next) {
        std::string modes;
        driver.getCapModes(modes);
        driver.getPtt(0);
        driver.setMode("USB", 0);
    }
    SUCCEED();
}

TEST_F(FlRigTest, ClosingEndsTheConnectionAndTheNextOperationDialsAgain) {
    FakeFlrig fake;
    open(fake);
    EXPECT_EQ(driver.closeDriver(), 0);
    // No openDriver in between: the driver keeps its address and dials by itself, with the same
    // version and mode queries as an opening. The connection count is 2 because forget() in open()
    // clears the requests but not that count.
    EXPECT_EQ(driver.setFrequency(7074000.0, 0), 0);
    EXPECT_EQ(fake.connections(), 2);
    EXPECT_THAT(fake.methods(), ElementsAre("main.get_version", "rig.get_modes",
                                            "rig.set_frequency"));
}

// A flrig that keys and releases its radio as asked and reports that state;
// get_ptt fails (a fault) while `faults` is above 0, once each.
struct KeyingFlrig {
    std::atomic<bool> keyed{false};
    std::atomic<int> faults{0};
    std::atomic<int> releases{0};
    // flrig is restarting: every connection is dropped unanswered.
    std::atomic<bool> away{false};
    // Declared last, so it is built after the atomics its handler uses and destroyed before them.
    // The handler checks `away` first: a request dropped during a restart must not change the
    // keyed state.
    FakeFlrig fake{[this](const std::string& method, const std::string& request) {
        if (away) return FakeFlrig::Answer{{}, true};
        if (method == "rig.set_ptt") {
            keyed = request.find("<int>1</int>") != std::string::npos;
            // Relies on keyed having been set just above. It counts requests to release, also when
            // the radio was already free, so a superfluous release shows up in the count.
            releases += keyed ? 0 : 1;
        }
        if (method == "rig.get_ptt" && faults > 0) {
            --faults;
            return FakeFlrig::Answer{{flrig_fault("rig busy")}};
        }
        return FakeFlrig::standard_answer(method, keyed ? 1 : 0);
    }};
};

TEST_F(FlRigTest, WhatItKeyedIsReleasedByClosingAndWhenDestroyed) {
    KeyingFlrig flrig;
    open(flrig.fake);
    ASSERT_EQ(driver.setPttOn(PTT_CAT_CMD, 0), 0);
    ASSERT_TRUE(flrig.keyed);
    // A get_ptt that fails is unknown, and changes nothing of the keying.
    flrig.faults = 1;
    EXPECT_EQ(driver.getPtt(0), -1);
    EXPECT_EQ(driver.closeDriver(), 0);
    EXPECT_FALSE(flrig.keyed);
    // Released once: a driver closed unkeyed sends nothing more.
    EXPECT_EQ(driver.closeDriver(), 0);
    EXPECT_EQ(flrig.releases, 1);

    {
        // This driver lives in a block of its own so that its destructor runs while the fake can
        // still take the release. It is never closed by hand: destruction alone must unkey the
        // radio.
        FlRig other;
        other.changeRadio("127.0.0.1", flrig.fake.port());
        auto args = flrig_args();
        ASSERT_EQ(other.openDriver(args), 0);
        ASSERT_EQ(other.setPttOn(PTT_CAT_CMD, 0), 0);
        ASSERT_TRUE(flrig.keyed);
    }
    EXPECT_FALSE(flrig.keyed);
}

// ---- through the radio controller ----

class FlRigControllerTest : public RadioTypeFixture {};

TEST_F(FlRigControllerTest, TheControllerOpensTunesKeysAndListsModesThroughFlrig) {
    FakeFlrig fake;
    startWith("FlRig@127.0.0.1:" + std::to_string(fake.port()));
    EXPECT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
    EXPECT_THAT(statusEvents(), ElementsAre(Event{STATUS, "Opened", false})) << log_.text();
    fake.forget();
    EXPECT_EQ(tuneTo(14074000.0), OK) << log_.text();
    EXPECT_THAT(fake.requests().front(), HasSubstr("<double>14074000</double>"));

    fake.forget();
    EXPECT_EQ(ask(ptt_on()).type(), OK) << log_.text();
    // Contains and not ElementsAre, because the controller may send other requests around the
    // keying.
    EXPECT_THAT(fake.requests(), Contains(AllOf(HasSubstr("rig.set_ptt"), HasSubstr("<int>1</int>"))));

    const auto caps = ask(request(GET_RADIO_CAPS));
    EXPECT_EQ(caps.cap_modes(), "USB,LSB,USB-D,LSB-D,PKT-D,AM");
}

// A get_ptt that fails while keyed is no release: PTT_OFF still releases,
// and so does a change of driver while keyed.
TEST_F(FlRigControllerTest, WhatItKeyedIsReleasedAfterAGetPttFaultAndOnADriverChange) {
    KeyingFlrig flrig;
    startWith("FlRig@127.0.0.1:" + std::to_string(flrig.fake.port()));
    ASSERT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
    ASSERT_EQ(tuneTo(14074000.0), OK) << log_.text();

    ASSERT_EQ(ask(ptt_on()).type(), OK) << log_.text();
    ASSERT_TRUE(flrig.keyed);
    flrig.faults = 1;
    for (int poll = 0; poll < 2; ++poll) advance(std::chrono::milliseconds(300));
    // Proves that a poll really met the fault; otherwise the release below would show nothing
    // about a failed get_ptt.
    ASSERT_EQ(flrig.faults, 0) << log_.text();
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK) << log_.text();
    EXPECT_FALSE(flrig.keyed);

    ASSERT_EQ(ask(ptt_on()).type(), OK) << log_.text();
    ASSERT_TRUE(flrig.keyed);
    RadioControllerCtrlMsg change = request(CHANGE_DRIVER);
    // The change alone has to unkey here: no PTT_OFF is sent before it, so the old driver must
    // release before it is replaced.
    change.set_radio_name("None@FF");
    EXPECT_EQ(ask(change).type(), OK) << log_.text();
    EXPECT_FALSE(flrig.keyed);
}

// flrig restarts while the radio is keyed: the release is owed, a driver
// change waits for it, and once flrig is back the next poll releases. The
// keying went out on the frequency the station reports.
TEST_F(FlRigControllerTest, AReleaseFlrigMissedWhileAwayIsSentOnceItIsBack) {
    KeyingFlrig flrig;
    startWith("FlRig@127.0.0.1:" + std::to_string(flrig.fake.port()));
    ASSERT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
    ASSERT_EQ(tuneTo(14074000.0), OK) << log_.text();
    flrig.fake.forget();
    ASSERT_EQ(ask(ptt_on()).type(), OK) << log_.text();
    ASSERT_TRUE(flrig.keyed);
    for (const std::string& r : flrig.fake.requests())
        EXPECT_THAT(r, Not(HasSubstr("<double>3596000</double>")));
    // Called for its effect: it takes out the events so far, so that the check further down sees
    // only those reported while flrig is away.
    keyingEvents();

    flrig.away = true;
    EXPECT_EQ(ask(request(PTT_OFF)).type(), ERR);
    RadioControllerCtrlMsg change = request(CHANGE_DRIVER);
    change.set_radio_name("None@FF");
    EXPECT_EQ(ask(change).type(), ERR) << log_.text();
    // Long enough for a poll, which fails as well. The controller must go on treating the radio as
    // keyed, since the release has not arrived, and must not report it as free.
    advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(flrig.keyed);
    EXPECT_TRUE(RadioControllerProbe::pttState(*controller_));
    for (const auto& e : keyingEvents()) EXPECT_NE(e.type, PTT) << "reported free while keyed";

    flrig.away = false;
    // Nobody asks for the release again; the poll sends the one still owed. Only then does the
    // event with PTT false appear, and the same change message that was refused above is accepted.
    advance(std::chrono::milliseconds(300));
    EXPECT_FALSE(flrig.keyed) << log_.text();
    EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
    EXPECT_THAT(keyingEvents(), Contains(Event{PTT, "", false}));
    EXPECT_EQ(ask(change).type(), OK) << log_.text();
}

}  // namespace
