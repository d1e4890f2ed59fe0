// The audio service between fake control threads of the two audio paths,
// with PortAudio on ALSA null PCMs (see portaudio_fixture.h) so that its
// terminate and initialise run for real.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/portaudio_service.h"
#include "audio_fixture.h"
#include "bus/clock.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "controlmsg.pb.h"
#include "portaudio_fixture.h"

using namespace audio_test;
using namespace std::chrono_literals;

namespace {

// How a fake control thread treats a request: `ok` and `err` send the request back with its type
// changed, `garbage` posts bytes that do not parse, and `nothing` leaves the requester waiting,
// which is how the timeout and stop tests hold an exchange open.
enum class reply_with { ok, err, nothing, garbage };

// Parsing this fails and leaves the message type at 0. The tests rely on both effects: as an
// answer it leads to "failed to parse" and "unexpected response: 0", as a request to "control type
// 0".
const std::string garbage("\xff\xff\xff", 3);

// Stands in for the control thread of one audio path: notes the type of
// every request (also as a line on the log, so that the order of
// everything shows in one place) and answers by the policy set for it.
class fake_control {
public:
    fake_control(mailbox::mailbox& req, mailbox::mailbox& rep, std::string name)
        : req_(req), rep_(rep), name_(std::move(name)) {
        // Started in the constructor body, when the lock, the policies and the list that serve()
        // uses already exist.
        thread_ = std::thread([this] { serve(); });
    }
    // The flag must fall before the notify: serve() sleeps in wait() and looks at `running_` again
    // only after waking. The join comes before the members go, since the thread uses them until it
    // returns.
    ~fake_control() {
        running_ = false;
        req_.notify();
        thread_.join();
    }

    // A policy stays until it is replaced, so a test that loops over cases has to set `ok` again
    // after each one. A type without an entry is answered OK.
    void on(MessageType type, reply_with policy) {
        std::lock_guard<std::mutex> guard(lock_);
        policies_[type] = policy;
    }
    // A copy taken under the lock, because the control thread may append meanwhile. The list grows
    // for as long as the fixture lives; looping tests therefore compare against a count taken at
    // the start of the case.
    std::vector<int> seen() {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }
    // An answer that comes after its requester gave up.
    void answer_late(MessageType type) {
        // Posted from the calling thread, past serve(), so it shows up neither in seen() nor on
        // the log.
        AudioControlMsg answer;
        answer.set_type(type);
        rep_.post(answer.SerializeAsString());
    }

private:
    void serve() {
        while (running_) {
            req_.wait();
            // One wake-up may stand for several requests, so the queue is emptied before waiting
            // again.
            while (!req_.empty()) {
                std::string text;
                req_.get(text);
                AudioControlMsg msg;
                msg.ParseFromString(text);
                reply_with policy = reply_with::ok;
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    // Noted before any answer goes out: a test that has the service's reply finds
                    // the request here, and one that polls seen() knows that the request has
                    // arrived even if it is never answered.
                    seen_.push_back(msg.type());
                    const auto it = policies_.find(msg.type());
                    if (it != policies_.end()) policy = it->second;
                }
                // Written ahead of the answer. The service waits for that answer before its next
                // step, so the log lines of both fakes and of the re-initialisation stand in their
                // true order.
                bus::post_plain_log_line(name_ + " got " + std::to_string(msg.type()));
                switch (policy) {
                    case reply_with::ok: msg.set_type(OK); break;
                    case reply_with::err: msg.set_type(ERR); break;
                    // `continue` goes to the next queued request and skips the common post below,
                    // whereas `break` leaves only the switch and reaches it.
                    case reply_with::garbage: rep_.post(garbage); continue;
                    case reply_with::nothing: continue;
                }
                rep_.post(msg.SerializeAsString());
            }
        }
    }

    mailbox::mailbox& req_;
    mailbox::mailbox& rep_;
    const std::string name_;
    std::atomic<bool> running_{true};
    std::mutex lock_;
    std::map<int, reply_with> policies_;
    std::vector<int> seen_;
    std::thread thread_;
};

// Only queues the request; the answer is fetched separately with next_event(). It may be called
// before the service starts, and the request then waits in the mailbox.
void post_request(MessageType type) {
    AudioControlMsg request;
    request.set_type(type);
    mailbox::audio_service_ctrl_req.post(request.SerializeAsString());
}

// What the fakes were asked and when PortAudio was re-initialised, in order.
std::vector<std::string> sequence(log_lines& log) {
    std::vector<std::string> out;
    for (const std::string& line : log.all()) {
        if (line.find("Portaudio reinitialized") != std::string::npos) out.push_back("reinit");
        const auto at = line.find("] operator got ");
        // "] operator got " is 15 characters long, and one more is taken off for the newline at
        // the end: "] operator got 10086\n" becomes "operator 10086". For the card the figures are
        // 11 and 12. Both depend on the names the fixture gives its fakes.
        if (at != std::string::npos) out.push_back("operator " + line.substr(at + 15, line.size() - at - 16));
        const auto card = line.find("] card got ");
        if (card != std::string::npos) out.push_back("card " + line.substr(card + 11, line.size() - card - 12));
    }
    return out;
}

// The start of the service's log lines. The tests append a colon, a line number and the message,
// so the number is part of the text that must match.
const std::string close_signature = "int portaudio_service::close_fe_be()";
const std::string open_signature = "int portaudio_service::open_fe_be()";
const std::string restart_signature = "void portaudio_service::restart()";

class AudioServiceTest : public PortAudioTest {
protected:
    // Built anew for each test, so seen() starts empty and the policies start at `ok`. The
    // mailboxes are shared by name with the service, which reaches the fakes through them alone.
    fake_control operator_{mailbox::ui_audio_ctrl_req, mailbox::ui_audio_ctrl_rep, "operator"};
    fake_control card_{mailbox::audio_ctrl_req, mailbox::audio_ctrl_rep, "card"};
};

}  // namespace

TEST_F(AudioServiceTest, AHealthyRescanClosesBothReinitialisesAndOpensBoth) {
    // The re-initialisation is logged as a debug line. With debug off, sequence() would find no
    // "reinit".
    bus::set_debug_enabled(true);
    log_lines log;
    console_capture out;
    portaudio_service service;
    service.start();
    post_request(AUDIO_IF_RESCAN);
    EXPECT_EQ(next_event(mailbox::audio_service_ctrl_rep), OK);

    // 10086 and 10087 are the operator's close and open, 75 and 78 the sound card's. Both paths
    // have to be closed before PortAudio is restarted, and opened only afterwards.
    EXPECT_EQ(sequence(log), (std::vector<std::string>{"operator 10086", "card 75", "reinit",
                                                       "operator 10087", "card 78"}));
    EXPECT_TRUE(log.has("] [DEBUG] void portaudio_service::run():159 AUDIO SERVICE now running...\n"));
    EXPECT_TRUE(log.has("] [DEBUG] " + restart_signature + ":144 *** Portaudio reinitialized.\n"));
    EXPECT_EQ(log.count("[ERROR]"), 0u);
    service.stop();
    EXPECT_EQ(out.text(), "GOT THE MAIL!\n");
    // PortAudio is usable again.
    EXPECT_GT(Pa_GetDeviceCount(), 0);
    bus::set_debug_enabled(false);
}

TEST_F(AudioServiceTest, OtherKindsAreAnsweredErrAndTouchNoDevice) {
    console_capture out;
    portaudio_service service;
    post_request(EMPTY);
    post_request(STREAM_OPEN_DEVICE);
    post_request(UI_STREAM_CLOSE_DEVICE);
    // Unparsable bytes count as type 0, so this request is reported just like the EMPTY one and
    // answered ERR.
    mailbox::audio_service_ctrl_req.post(garbage);
    service.start();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(next_event(mailbox::audio_service_ctrl_rep), ERR) << i;
    service.stop();
    EXPECT_TRUE(operator_.seen().empty());
    EXPECT_TRUE(card_.seen().empty());
    EXPECT_EQ(out.text(),
              "GOT THE MAIL!\nunhandled audio service control type 0\n"
              "GOT THE MAIL!\nunhandled audio service control type 78\n"
              "GOT THE MAIL!\nunhandled audio service control type 10086\n"
              "GOT THE MAIL!\nunhandled audio service control type 0\n");
}

TEST_F(AudioServiceTest, AFailedStepEndsTheSequenceAndTheRescanIsStillAnsweredOk) {
    bus::set_debug_enabled(true);
    // `order` is what sequence() must return and `errors` the complete set of error lines. A
    // failed close ends before "reinit" and adds the restart() error; a failed open comes after
    // "reinit" and is reported on the console instead, which `open_failed` stands for. A garbled
    // answer costs two error lines, a refused one a single line with type 1.
    struct {
        const char* name;
        fake_control* path;
        MessageType type;
        reply_with answer;
        std::vector<std::string> order;
        std::vector<std::string> errors;
        bool open_failed;
    } const cases[] = {
        {"operator close garbled", &operator_, UI_STREAM_CLOSE_DEVICE, reply_with::garbage,
         {"operator 10086"},
         {close_signature + ":72 failed to parse\n",
          close_signature + ":75 unexpected response: 0\n",
          restart_signature + ":134 close_fe_be() FAILED!\n\n"},
         false},
        {"sound card close refused", &card_, STREAM_CLOSE_DEVICE, reply_with::err,
         {"operator 10086", "card 75"},
         {close_signature + ":89 unexpected response: 1\n",
          restart_signature + ":134 close_fe_be() FAILED!\n\n"},
         false},
        {"operator open refused", &operator_, UI_STREAM_OPEN_DEVICE, reply_with::err,
         {"operator 10086", "card 75", "reinit", "operator 10087"},
         {open_signature + ":110 unexpected response: 1\n"},
         true},
        {"sound card open garbled", &card_, STREAM_OPEN_DEVICE, reply_with::garbage,
         {"operator 10086", "card 75", "reinit", "operator 10087", "card 78"},
         {open_signature + ":120 failed to parse\n",
          open_signature + ":124 unexpected response: 0\n"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.path->on(c.type, c.answer);
        log_lines log;
        console_capture out;
        // The console counts lines that come round again; each case's own
        // are to be seen.
        bus::console_out() << "case: " << c.name;
        portaudio_service service;
        post_request(AUDIO_IF_RESCAN);
        service.start();
        EXPECT_EQ(next_event(mailbox::audio_service_ctrl_rep), OK);
        service.stop();

        const std::vector<std::string> order = sequence(log);
        EXPECT_EQ(order, c.order);
        for (const std::string& line : c.errors) EXPECT_EQ(log.count("] [ERROR] " + line), 1u) << line;
        // Each expected line was found once, so an equal total means that no other error was
        // logged.
        EXPECT_EQ(log.count("[ERROR]"), c.errors.size());
        EXPECT_EQ(out.count("open_fe_be() FAILED !!!!!\n"), c.open_failed ? 1u : 0u);
        c.path->on(c.type, reply_with::ok);
        // The next case starts from answers of its own.
        bus::drain(mailbox::ui_audio_ctrl_rep);
        bus::drain(mailbox::audio_ctrl_rep);
    }
    bus::set_debug_enabled(false);
}

TEST_F(AudioServiceTest, ASilentPathTimesOutAfter3000MsAndItsLateAnswerIsDropped) {
    bus::manual_clock clock;
    // Declared after the clock it installs, so it is destroyed first and the clock outlives its
    // use.
    bus::scoped_clock use_clock(clock);
    bus::set_debug_enabled(true);
    struct {
        const char* name;
        fake_control* path;
        MessageType close;
        std::string timeout_line;
        std::string response_line;
        std::vector<int> card_first;   // what the sound card saw of the failed rescan
        std::vector<int> card_second;  // ... and after the second
    } const cases[] = {
        {"operator", &operator_, UI_STREAM_CLOSE_DEVICE,
         "void portaudio_service::ui_audio_ctrl(const string&, string&):56 timeout waiting for "
         "UI audio control reply\n",
         close_signature + ":75 unexpected response: 0\n",
         {},
         {STREAM_CLOSE_DEVICE, STREAM_OPEN_DEVICE}},
        {"sound card", &card_, STREAM_CLOSE_DEVICE,
         "void portaudio_service::audio_ctrl(const string&, string&):41 timeout waiting for "
         "audio control reply\n",
         close_signature + ":89 unexpected response: 0\n",
         {STREAM_CLOSE_DEVICE},
         {STREAM_CLOSE_DEVICE, STREAM_CLOSE_DEVICE, STREAM_OPEN_DEVICE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.path->on(c.close, reply_with::nothing);
        // The fakes live through both cases. The first leaves the card with a close and an open
        // from its second rescan, so the sound card case starts with `card_before` at 2 and looks
        // only at what follows.
        const std::size_t seen_before = c.path->seen().size();
        const std::size_t card_before = card_.seen().size();
        log_lines log;
        portaudio_service service;
        service.start();
        post_request(AUDIO_IF_RESCAN);
        ASSERT_TRUE(eventually([&] { return c.path->seen().size() == seen_before + 1; }));

        const auto advanced = advance_until(
            clock, [&] { return log.has(c.timeout_line, 0ms); }, 100ms, 10s, 2ms);
        // The deadline runs from the post, which the fake saw before the
        // clock moved.
        EXPECT_GE(advanced, 3000ms);
        EXPECT_EQ(next_event(mailbox::audio_service_ctrl_rep), OK);
        EXPECT_EQ(log.count("] [ERROR] " + c.timeout_line), 1u);
        EXPECT_EQ(log.count("] [ERROR] " + c.response_line), 1u);
        EXPECT_EQ(log.count("] [ERROR] " + restart_signature + ":134 close_fe_be() FAILED!\n\n"),
                  1u);
        // The timeout, the unexpected type 0 and the failed close. Unlike a garbled answer, a
        // timeout adds no "failed to parse".
        EXPECT_EQ(log.count("[ERROR]"), 3u);
        EXPECT_EQ(log.count("Portaudio reinitialized"), 0u);
        std::vector<int> card_seen = card_.seen();
        card_seen.erase(card_seen.begin(), card_seen.begin() + card_before);
        EXPECT_EQ(card_seen, c.card_first);

        // The answer that missed its exchange must not pass for the next one.
        c.path->answer_late(ERR);
        c.path->on(c.close, reply_with::ok);
        post_request(AUDIO_IF_RESCAN);
        EXPECT_EQ(next_event(mailbox::audio_service_ctrl_rep), OK);
        EXPECT_EQ(log.count("Portaudio reinitialized"), 1u);
        // Still the one from the first rescan. Had the late ERR been taken as the answer to the
        // new close, a second such line would appear and PortAudio would not be re-initialised.
        EXPECT_EQ(log.count("unexpected response"), 1u);
        card_seen = card_.seen();
        card_seen.erase(card_seen.begin(), card_seen.begin() + card_before);
        EXPECT_EQ(card_seen, c.card_second);
    }
    bus::set_debug_enabled(false);
}

TEST_F(AudioServiceTest, StoppingEndsAWaitingExchangeWithoutATimeout) {
    bus::manual_clock clock;
    bus::scoped_clock use_clock(clock);
    operator_.on(UI_STREAM_CLOSE_DEVICE, reply_with::nothing);
    log_lines log;
    portaudio_service service;
    service.start();
    post_request(AUDIO_IF_RESCAN);
    ASSERT_TRUE(eventually([&] { return operator_.seen().size() == 1; }));

    // The engine clock stands still: only the stop can end the wait.
    std::atomic<bool> stopped{false};
    // stop() has to wait for the service, so it runs on a thread of its own while the test polls;
    // a stop that hangs is then recorded before the join.
    std::thread stopper([&] {
        service.stop();
        stopped = true;
    });
    EXPECT_TRUE(eventually([&] { return stopped.load(); }));
    stopper.join();
    EXPECT_FALSE(service.is_running());
    EXPECT_EQ(log.count("timeout waiting"), 0u);
    // An exchange cut short by the stop is handled as a failed close: the sound card is never
    // asked, yet the rescan is still answered OK.
    EXPECT_EQ(log.count("] [ERROR] " + close_signature + ":75 unexpected response: 0\n"), 1u);
    EXPECT_EQ(log.count("close_fe_be() FAILED!"), 1u);
    EXPECT_EQ(next_event(mailbox::audio_service_ctrl_rep), OK);
    EXPECT_TRUE(card_.seen().empty());
}
