/*
 * Restarts PortAudio on request, so that its device list is read afresh. A thread polls for
 * control messages; on a rescan it asks the UI side and then the other audio side to close their
 * devices, terminates and initialises PortAudio, and asks them in the same order to open again.
 * Each of these requests goes through a pair of mailboxes with a time limit, and stopping the
 * service also ends the wait.
 */
#include "audio/portaudio_service.h"

#include <portaudio.h>

#include <chrono>
#include <cstdio>

#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "controlmsg.pb.h"

namespace {

std::string request_of(MessageType type) {
    AudioControlMsg msg;
    msg.set_type(type);
    return msg.SerializeAsString();
}

// Whether the answer of one close or open step is OK; the ERROR lines carry
// the step's signature and line numbers.
bool answered_ok(const std::string& reply, const std::string& signature, int parse_line,
                 int response_line) {
    AudioControlMsg answer;
    if (!answer.ParseFromString(reply))
        bus::post_log_line(bus::log_level::error, signature, parse_line, "failed to parse");
    if (answer.type() == OK) return true;
    bus::post_log_line(bus::log_level::error, signature, response_line,
                       "unexpected response: " + std::to_string(answer.type()));
    return false;
}

// One exchange under the pair's lock. Answers left over from an exchange
// that timed out are dropped before posting; a stop of the service ends
// the wait without reading.
void exchange(std::mutex& pair_lock, mailbox::mailbox& req, mailbox::mailbox& rep,
              const std::string& request, std::string& reply, const std::atomic<bool>& running,
              const std::string& signature, int timeout_line, const char* timeout_text) {
    // reply is written on success alone; after a time-out or a stop it keeps what the caller put
    // in, so callers clear it between steps.
    const bus::reply answer = bus::request_for(pair_lock, req, rep, request, running,
                                               portaudio_service::exchange_timeout_ms);
    if (answer.status == bus::reply_status::ok)
        reply = answer.message;
    else if (answer.status == bus::reply_status::timed_out)
        bus::post_log_line(bus::log_level::error, signature, timeout_line, timeout_text);
}

}  // namespace

portaudio_service::~portaudio_service() { stop(); }

void portaudio_service::start() {
    // Makes a second start harmless: assigning to a std::thread that is still joinable would end
    // the program.
    if (thread.joinable()) return;
    running = true;
    thread = std::thread(&portaudio_service::run, this);
}

void portaudio_service::stop() {
    // Cleared before the notifies, since the pause they wake tests it. A repeated stop, as from
    // the destructor, skips the join.
    running = false;
    // An exchange in progress waits on one of these.
    mailbox::ui_audio_ctrl_rep.notify();
    mailbox::audio_ctrl_rep.notify();
    {
        // Waits out the moment between the thread's test of running and its sleep, in which a
        // notify would be lost.
        std::lock_guard<std::mutex> guard(pause_mutex_);
    }
    pause_cond_.notify_all();
    if (thread.joinable()) thread.join();
}

void portaudio_service::run() {
    ULOG_DEBUG_AT(159, "AUDIO SERVICE now running...");
    while (running.load()) {
        {
            // The poll is a fixed pause: real time.
            std::unique_lock<std::mutex> lock(pause_mutex_);
            pause_cond_.wait_for(lock, std::chrono::milliseconds(poll_ms),
                                 [this] { return !running.load(); });
        }
        // Drains the queue before pausing again, with one answer posted per message; a rescan is
        // answered after restart returns.
        while (!mailbox::audio_service_ctrl_req.empty()) {
            std::string text;
            mailbox::audio_service_ctrl_req.get(text);
            bus::console_out_printf("GOT THE MAIL!\n");
            AudioControlMsg msg;
            if (!msg.ParseFromString(text)) msg.Clear();
            if (msg.type() == AUDIO_IF_RESCAN) {
                restart();
                msg.set_type(OK);
            } else {
                bus::console_out_printf("unhandled audio service control type %d\n",
                                        static_cast<int>(msg.type()));
                msg.set_type(ERR);
            }
            mailbox::audio_service_ctrl_rep.post(msg.SerializeAsString());
        }
    }
}

void portaudio_service::restart() {
    // PortAudio must not be terminated while a side may still hold open streams, so a failed close
    // ends the restart here.
    if (close_fe_be() != 0) {
        ULOG_ERROR_AT(134, "close_fe_be() FAILED!\n");
        return;
    }
    {
        // Held from terminate to initialise, so that no listing or opening runs in between.
        // Released before open_fe_be, because open_device takes the same lock on another thread
        // and the exchange would otherwise wait until it timed out.
        std::lock_guard<std::mutex> guard(mailbox::portaudio_stream_lock);
        Pa_Terminate();
        // A fixed pause for the host's audio system, not a time-out.
        std::this_thread::sleep_for(std::chrono::milliseconds(reinit_pause_ms));
        Pa_Initialize();
        ULOG_DEBUG_AT(144, "*** Portaudio reinitialized.");
    }
    if (open_fe_be() != 0) bus::console_out_printf("open_fe_be() FAILED !!!!!\n");
}

// Returns -1 at the first step not answered OK, so the second side is not asked once the UI side
// has failed.
int portaudio_service::close_fe_be() {
    const std::string signature = bus::log_signature(__PRETTY_FUNCTION__);
    std::string reply;
    ui_audio_ctrl(request_of(UI_STREAM_CLOSE_DEVICE), reply);
    if (!answered_ok(reply, signature, 72, 75)) return -1;
    // Without this, an unanswered second step would be judged by the first step's OK.
    reply.clear();
    audio_ctrl(request_of(STREAM_CLOSE_DEVICE), reply);
    return answered_ok(reply, signature, 85, 89) ? 0 : -1;
}

// Must run after PortAudio is initialised again, and stops at the first failed step as close_fe_be
// does.
int portaudio_service::open_fe_be() {
    const std::string signature = bus::log_signature(__PRETTY_FUNCTION__);
    std::string reply;
    ui_audio_ctrl(request_of(UI_STREAM_OPEN_DEVICE), reply);
    if (!answered_ok(reply, signature, 107, 110)) return -1;
    reply.clear();
    audio_ctrl(request_of(STREAM_OPEN_DEVICE), reply);
    return answered_ok(reply, signature, 120, 124) ? 0 : -1;
}

void portaudio_service::audio_ctrl(const std::string& request, std::string& reply) {
    exchange(mailbox::audio_ctrl_lock, mailbox::audio_ctrl_req, mailbox::audio_ctrl_rep, request,
             reply, running, bus::log_signature(__PRETTY_FUNCTION__), 41,
             "timeout waiting for audio control reply");
}

void portaudio_service::ui_audio_ctrl(const std::string& request, std::string& reply) {
    exchange(mailbox::ui_audio_ctrl_lock, mailbox::ui_audio_ctrl_req, mailbox::ui_audio_ctrl_rep,
             request, reply, running, bus::log_signature(__PRETTY_FUNCTION__), 56,
             "timeout waiting for UI audio control reply");
}
