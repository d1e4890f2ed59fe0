// The control thread: user-interface requests to their owners and back.

#include <chrono>
#include <cstdio>
#include <thread>

#include "backend/backend.h"
#include "backendmsg.pb.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "bus/wakeup.h"
#include "controlmsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "counted_scope.h"

namespace {

// The audio service looks at its requests every 500 ms.
constexpr unsigned audio_service_timeout_ms = 5000;

}  // namespace

// One thread serves both directions: it answers the waiting requests first and then hands out the
// events. dispatch blocks until the owner has replied, so events that come in during an exchange
// wait in their mailboxes until poll_events runs.
void backend::run_ctl() {
    // Stop notifies ctl_be_req among every other mailbox.
    bus::wakeup wake{&mailbox::ctl_be_req};
    // The event mailboxes share the wakeup with the requests. Without this an event would lie
    // unread until the next request came in.
    for (const event_source& source : event_sources()) wake.watch(*source.box);
    std::string request;
    std::string reply;
    while (running_) {
        wake.wait();
        if (!running_) return;
        // A request taken after stop would wait for a reply nobody sends.
        while (running_ && !mailbox::ctl_be_req.empty()) {
            request.clear();
            mailbox::ctl_be_req.get(request);
            reply.clear();
            dispatch(request, reply);
            // Each request taken gets exactly one reply, in the order of the requests, even when
            // the owner gave no answer. Skipping the post on a failure would put later replies out
            // of step with their requests.
            mailbox::ctl_be_rep.post(reply);
        }
        // Event handlers may start exchanges of their own on this thread: a changed GPS setting
        // leads through settingsdb_events and open_gps to get_setting. No mailbox pair's lock may
        // therefore be held here.
        poll_events();
    }
    // Reached when stop comes while requests or events are being worked on; a stop seen straight
    // after a wake leaves by the return above.
    ULOG_DEBUG("ctrl thread exiting...");
}

// The envelope that brought the request also carries the answer: its type stays and only the
// payload is replaced. A request of type 62, for example, falls in 60 to 64, goes to
// settingsdb_ctrl and comes back as type 62 with that component's reply inside.
void backend::dispatch(const std::string& request, std::string& reply) {
    BackendMsg envelope;
    // An envelope that does not parse is answered as kind 0, which is not
    // routed.
    if (!envelope.ParseFromString(request)) envelope.Clear();

    // Stays empty when the type has no route, when stop cuts the exchange short or when the audio
    // service times out. The caller then gets its own type back with an empty payload.
    std::string inner;
    switch (route_of(envelope.type())) {
    case request_route::addressdb: addressdb_ctrl(envelope.payload(), inner); break;
    case request_route::alenetdb: alenetdb_ctrl(envelope.payload(), inner); break;
    case request_route::channeldb: channeldb_ctrl(envelope.payload(), inner); break;
    case request_route::lqadb: lqadb_ctrl(envelope.payload(), inner); break;
    case request_route::networkdb: networkdb_ctrl(envelope.payload(), inner); break;
    case request_route::settingsdb: settingsdb_ctrl(envelope.payload(), inner); break;
    case request_route::audio: audio_ctrl(envelope.payload(), inner); break;
    case request_route::encoder: encoder_ctrl(envelope.payload(), inner); break;
    case request_route::decoder: decoder_ctrl(envelope.payload(), inner); break;
    case request_route::cat: cat_ctrl(envelope.payload(), inner); break;
    case request_route::link_controller: lc_ctrl(envelope.payload(), inner); break;
    case request_route::tx_abort: tx_abort(envelope.payload(), inner); break;
    case request_route::selcall_txmsg: selcall_txmsg_ctrl(envelope.payload(), inner); break;
    case request_route::audio_service: audio_service_ctrl(envelope.payload(), inner); break;
    case request_route::none:
        ULOG_ERROR("unknown message type!" << envelope.type());
        break;
    }
    envelope.set_payload(inner);
    reply = envelope.SerializeAsString();
}

// The common exchange for components that need no special treatment. When stop prevents or
// interrupts it, reply is left as the caller passed it, so callers hand in an empty string to be
// able to tell.
void backend::forward(request_route route, const std::string& request, std::string& reply) {
    const counted_scope in_exchange(exchanges_);
    // After stop no component answers any more: the wait would never end.
    if (!running_) return;
    // The route must be one that has mailboxes: request_route::none gives an empty pair, which
    // cannot be dereferenced below. The callers each pass a fixed route.
    const request_pair pair = pair_of(route);
    bus::reply answer = bus::request(*pair.lock, *pair.request, *pair.reply, request, running_);
    if (answer) reply = std::move(answer.message);
}

void backend::addressdb_ctrl(const std::string& request, std::string& reply) {
    forward(request_route::addressdb, request, reply);
}
void backend::alenetdb_ctrl(const std::string& request, std::string& reply) {
    forward(request_route::alenetdb, request, reply);
}
void backend::channeldb_ctrl(const std::string& request, std::string& reply) {
    forward(request_route::channeldb, request, reply);
}
void backend::lqadb_ctrl(const std::string& request, std::string& reply) {
    forward(request_route::lqadb, request, reply);
}
void backend::networkdb_ctrl(const std::string& request, std::string& reply) {
    forward(request_route::networkdb, request, reply);
}
// Besides dispatch, get_setting comes through here for the host's own reads of the settings, so
// both kinds of request share one lock and one mailbox pair.
void backend::settingsdb_ctrl(const std::string& request, std::string& reply) {
    forward(request_route::settingsdb, request, reply);
}
void backend::audio_ctrl(const std::string& request, std::string& reply) {
    forward(request_route::audio, request, reply);
}
void backend::encoder_ctrl(const std::string& request, std::string& reply) {
    forward(request_route::encoder, request, reply);
}
void backend::decoder_ctrl(const std::string& request, std::string& reply) {
    forward(request_route::decoder, request, reply);
}
void backend::cat_ctrl(const std::string& request, std::string& reply) {
    forward(request_route::cat, request, reply);
}
void backend::selcall_txmsg_ctrl(const std::string& request, std::string& reply) {
    forward(request_route::selcall_txmsg, request, reply);
}

// Does not use forward, because a reply that arrives around stop is still wanted here. It is
// called from the control thread and, through set_gps_location, from the GPS thread; the pair's
// lock keeps their exchanges apart.
void backend::lc_ctrl(const std::string& request, std::string& reply) {
    const counted_scope in_exchange(exchanges_);
    if (!running_) return;
    bus::reply answer = bus::request(mailbox::sc_ctrl_lock, mailbox::sc_ctrl_req,
                                     *mailbox::sc_ctrl_rep, request, running_);
    if (answer) {
        reply = std::move(answer.message);
        return;
    }
    // Stop woke the wait: a reply that has come in all the same is taken.
    std::lock_guard<std::mutex> guard(mailbox::sc_ctrl_lock);
    // The lock covers both the check and the read, so no other thread holding it can take the
    // entry in between. With nothing there, reply keeps its former content.
    if (!mailbox::sc_ctrl_rep->empty()) mailbox::sc_ctrl_rep->get(reply);
}

// Three exchanges in a fixed order, each finished before the next begins. Only the link
// controller's reply reaches the user interface; the outcome of the first two is dropped, so a
// failure there does not keep the link controller from being told.
void backend::tx_abort(const std::string& request, std::string& reply) {
    // Queued transmit audio and queued encoder work go first, so that
    // nothing more goes on the air once the link controller has stopped
    // the transmission.
    AudioControlMsg sink_abort;
    sink_abort.set_type(SINK_TX_ABORT);
    std::string ignored;
    audio_ctrl(sink_abort.SerializeAsString(), ignored);

    EncoderCtrlMsg encoder_abort;
    encoder_abort.set_type(ENC_TX_ABORT);
    ignored.clear();
    encoder_ctrl(encoder_abort.SerializeAsString(), ignored);

    // The request goes on as it was received, whereas the two aborts above are built here.
    lc_ctrl(request, reply);
}

// Unlike forward, this wait has a limit: 5000 ms, or ten of the service's 500 ms looks. The
// control thread is held for that time, and with it all other user-interface requests and events,
// so a longer limit also delays those.
void backend::audio_service_ctrl(const std::string& request, std::string& reply) {
    const counted_scope in_exchange(exchanges_);
    if (!running_) return;
    const request_pair pair = pair_of(request_route::audio_service);
    bus::reply answer = bus::request_for(*pair.lock, *pair.request, *pair.reply, request,
                                         running_, audio_service_timeout_ms);
    switch (answer.status) {
    case bus::reply_status::ok:
        bus::console_out_printf("fetching response\n");
        reply = std::move(answer.message);
        bus::console_out_printf("done\n");
        break;
    // The reply stays empty, and dispatch still answers the user interface with an empty payload.
    case bus::reply_status::timed_out:
        ULOG_ERROR("AUDIO_SERVICE control timeout!");
        break;
    // An exchange ended by stop is part of an ordinary shutdown and gets no error line.
    case bus::reply_status::stopped:
        break;
    }
}
