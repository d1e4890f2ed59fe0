// linkcontroller: construction, stop and destruction, the direct calls of
// the engine host's relay threads, the current channel and network, the end
// of an LQA poll and the data modem's status events.
#include <chrono>
#include <climits>
#include <utility>

#include "bus/clock.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/wire_text.h"
#include "lc_internal.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollertxmsg.pb.h"
#include "messagetype.pb.h"
#include "modemstatmsg.pb.h"

linkcontroller::linkcontroller(option_map& options, linkcontroller_hooks hooks)
    : hooks_(std::move(hooks)) {
    // A hook supplied by the caller wins; the defaults fill only the gaps.
    if (!hooks_.make_remote_site_client) {
        hooks_.make_remote_site_client = linkctl::make_hf_system_remote_site_client;
    }
    if (!hooks_.reports) hooks_.reports = linkctl::make_posted_activity_reports();

    // The remote-site server stays disabled whatever the options say; they
    // are read and logged so that the operator sees what was passed.
    const auto port = options.find("pelorix_server_port");
    // An empty value counts as missing and gives 11102. A text without a leading number does not:
    // "abc" gives port 0, and "8080x" gives 8080.
    if (port != options.end() && !port->second.empty()) {
        ULOG_INFO("passed " << port->second);
        server_port_ = linkctl::leading_int(port->second);
    } else {
        server_port_ = 11102;
    }
    ULOG_INFO("Using PELORIX server port: " << server_port_);
    const auto enable = options.find("pelorix_server_enable");
    if (enable != options.end() && enable->second == "1") ULOG_INFO("passed " << enable->second);
    ULOG_INFO("PELORIX GLOBAL DISABLE!");
    server_enabled_ = false;
    ULOG_INFO("PELORIX server enabled: " << int(server_enabled_));
    // The mere presence of the option counts, so even the value "0" turns this on.
    server_ipv6_ = options.count("pelorix_server_ipv6") > 0;
    ULOG_INFO("Using IPV6 for server: " << int(server_ipv6_));

    // Seeded before the thread starts, so that its first draw is seeded.
    random_engine_.seed(static_cast<uint32_t>(now_us()));
    // The shift drops the lowest bit, so a draw of 7 becomes 3. The lambda holds this, so the
    // controller must stay at its address while the hook is in use.
    if (!hooks_.random) hooks_.random = [this] { return uint32_t(random_engine_() >> 1); };

    // Last step of the constructor: run() may start at once and must find the hooks, the options
    // and the random source ready.
    if (hooks_.start_thread) run_thread_ = std::thread(&linkcontroller::run, this);
}

// The worker is gone before the remote links are destroyed, so it cannot use them meanwhile. The
// second join covers a stop() that was called on the worker thread itself and therefore could not
// join.
linkcontroller::~linkcontroller() {
    if (running_.load()) stop();
    if (run_thread_.joinable()) run_thread_.join();
    destroy_remote_site_clients();
    ULOG_DEBUG("linkcontroller exiting");
}

// The list includes the reply mailboxes, because the worker may be waiting for a database or radio
// answer as well as for new work. A mailbox on which the worker newly waits belongs in it, or
// stop() may hang in its loop.
void linkcontroller::wake_worker() {
    for (auto* box : {&mailbox::cat_ctrl_req, &mailbox::channeldb_ctrl_rep,
                      &mailbox::networkdb_events_lc, &mailbox::networkdb_ctrl_rep,
                      &mailbox::alenetdb_ctrl_rep, &mailbox::selcallcontroller_txmsg_intern,
                      &mailbox::selcallcontroller_txmsg, &mailbox::decodermsg,
                      &mailbox::sc_ctrl_req, &mailbox::sink_event_sc,
                      &mailbox::channeldb_events_lc, &mailbox::alenetdb_events_lc,
                      &mailbox::addressdb_events_lc, &mailbox::addressdb_ctrl_rep,
                      &mailbox::cat_events_sc, &mailbox::cat_ctrl_rep, &mailbox::lqadb_ctrl_rep,
                      &mailbox::settingsdb_events_lc, &mailbox::settingsdb_ctrl_rep,
                      &mailbox::capsdb_ctrl_rep}) {
        box->notify();
    }
    wake_.notify();
}

void linkcontroller::stop() {
    // Cleared before the wake-up, since a woken waiter that still read true would go back to
    // waiting.
    running_ = false;
    // A thread cannot join itself, so a call from the worker only sets the flag and wakes the
    // waiters. The same holds when no thread was started or it was joined already.
    if (!run_thread_.joinable() || run_thread_.get_id() == std::this_thread::get_id()) {
        wake_worker();
        return;
    }
    // A mailbox's signal is one flag that another waiter may take first:
    // keep waking until the worker has left.
    while (!run_finished_.load()) {
        wake_worker();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run_thread_.join();
}

// The local shared pointer keeps the client alive during the query, even if another thread
// replaces the active one meanwhile.
bool linkcontroller::remote_proxy_active() {
    if (!linking_with_remote_.load()) return false;
    const auto client = active_client();
    return client && client->is_proxy_linked();
}

bool linkcontroller::server_proxy_active() { return false; }

void linkcontroller::push_rawdatamsg_to_proxy_client(const std::string&) {}

std::shared_ptr<remote_site_client> linkcontroller::active_client() {
    std::lock_guard<std::mutex> guard(client_lock_);
    return active_client_;
}

void linkcontroller::set_active_client(std::shared_ptr<remote_site_client> client) {
    std::lock_guard<std::mutex> guard(client_lock_);
    active_client_ = std::move(client);
}

void linkcontroller::destroy_remote_site_clients(bool announce) {
    // Withdrawn first, so that active_client() no longer hands out a link that is about to go. A
    // copy obtained earlier still keeps its client alive until it is released.
    set_active_client(nullptr);
    // Each link closes and joins its own thread before the next one goes.
    for (auto& client : remote_clients_) {
        if (announce) bus::console_err() << "killing system client................";
        client.reset();
    }
    remote_clients_.clear();
}

void linkcontroller::start_timer(TimerMs& timer, int64_t ms) {
    // The timer takes 32 bits, and a plain cast would wrap: 3000000000 ms would become
    // -1294967296. Limited to 2147483647 it is a wait of almost 25 days instead.
    if (ms > INT32_MAX) ms = INT32_MAX;
    if (ms < INT32_MIN) ms = INT32_MIN;
    timer.start(static_cast<int32_t>(ms));
}

void linkcontroller::set_radio_frequency(double hz) {
    // Any change, a NaN included, means the tune preamble is due again.
    if (!(hz == radio_frequency_)) tuned_on_frequency_ = false;
    radio_frequency_ = hz;
}

void linkcontroller::set_current_channel(const ulmar::Channel& channel) {
    std::lock_guard<std::mutex> guard(current_link_mutex_);
    current_channel_ = channel;
}

void linkcontroller::set_current_network(const ulmar::Network& network) {
    std::lock_guard<std::mutex> guard(current_link_mutex_);
    // The caller may pass current_network_ itself, in which case the copy is skipped. The address
    // is reset to the network's own either way, which undoes one set by set_transaction_network().
    if (&network != &current_network_) current_network_ = network;
    transaction_address_ = current_network_.transaction_address;
}

void linkcontroller::set_transaction_network(const ulmar::Network& network,
                                             const std::string& own_address) {
    // Network and address change under one lock, so a reader who holds the mutex does not see the
    // new network with the old address.
    std::lock_guard<std::mutex> guard(current_link_mutex_);
    if (&network != &current_network_) {
        current_network_ = network;
        transaction_address_ = current_network_.transaction_address;
    }
    transaction_address_ = own_address;
}

// A poll ends in one of three ways: a call was wanted and replies came, so the call is queued; a
// call was wanted but nobody replied, so the link is reported failed; or no call was wanted and
// the test is simply finished.
void linkcontroller::lqa_poll_complete(bool aqc) {
    lqa_poll_active_ = false;
    ULOG_INFO("LQA Poll complete");
    const std::string tag = aqc ? "AQC" : "ALE";
    if (lqa_poll_then_call_ && lqa_poll_replies_ != 0) {
        // Consumed here, so that the next poll does not inherit replies or a wanted call from this
        // one.
        lqa_poll_replies_ = 0;
        lqa_poll_then_call_ = false;
        lqa_poll_call_queued_ = true;
        LinkControllerTxMsg call;
        call.set_type(aqc ? LCTX_MIL_STD_188_141A_AQC : LCTX_MIL_STD_188_141A_ALE);
        call.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
        call.set_to_address(bus::to_wire_text(lqa_poll_to_address_));
        call.set_network(bus::to_wire_text(current_network_.name));
        if (!aqc) call.set_message(lqa_poll_message_);
        call.set_use_twas(lqa_poll_no_link_);
        call.add_channels()->set_name("AUTO");
        go_idle();
        // Posted after go_idle(), so the request is queued when the controller has already left
        // the poll. Scanning is not resumed on this path, because the call comes next.
        mailbox::selcallcontroller_txmsg_intern.post(call.SerializeAsString());
        log_activity("[MIL-STD-188-141B " + tag + "]: All channels tested, calling on best.");
        deliver_lcevt_user_status_message("All channels tested, using best.");
        return;
    }
    // Copied before go_idle(), so the choice of message below rests on the poll as it ended.
    const bool call_wanted = lqa_poll_then_call_;
    if (!aqc) log_activity("[MIL-STD-188-141B ALE]: Call hungup.");
    go_idle();
    if (call_wanted) {
        deliver_lcevt_link_failed("No replies heard.");
        deliver_lcevt_user_status_message("No replies heard!");
    } else {
        deliver_lcevt_call_hungup();
        deliver_lcevt_user_status_message("Test complete.");
    }
    catctrl_scan_resume(0);
}

void linkcontroller::data_modem_events_work(const std::string& msg) {
    ModemStatMsg status;
    status.ParseFromString(msg);
    switch (status.type()) {
        case MODEM_STAT_SENDING:
        case MODEM_STAT_PTT_ON:
            data_started();
            break;
        case MODEM_STAT_ERROR:
        case MODEM_STAT_PTT_OFF:
            // Also the release of a burst of ours: only a message's end
            // starts the count of a burst behind it.
            if (data_on_air_) data_ended();
            break;
        case MODEM_STAT_RECEIVE:
        case MODEM_STAT_IDLE:
            break;
        default:
            ULOG_ERROR("Unknown modem status event type " << status.type());
            // An unknown status leaves the link timer alone. The known ones, idle and error
            // included, go on to restart it below.
            return;
    }
    // Data-modem traffic keeps the link up.
    if (ale_linked_ || aqc_linked_) start_timer(link_activity_timer_, link_timeout_ms_);
}
