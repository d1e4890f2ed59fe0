// linkcontroller: the worker thread. Start-up (settings, remote sites,
// lists), the loop over the input queues and the transmit backlog, and the
// end of the thread.
#include <cstdint>
#include <string_view>

#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "database/default_settings.h"
#include "lc_internal.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollertxmsg.pb.h"
#include "messagetype.pb.h"

namespace {

// Takes the front message of a queue until the queue is found empty, so a
// message posted while a handler runs is handled in the same pass. True when
// it took any.
template <typename Handler>
bool drain_into(mailbox::mailbox& box, Handler&& handle) {
    // One string is reused for all messages, so a handler must copy what it wants to keep beyond
    // its call.
    std::string text;
    bool took = false;
    while (!box.empty()) {
        text.clear();
        box.get(text);
        handle(text);
        took = true;
    }
    return took;
}

// The queues run_pass serves.
constexpr mailbox::mailbox* kServed[] = {
    &mailbox::sc_ctrl_req,          &mailbox::cat_events_sc,
    &mailbox::sink_event_sc,        &mailbox::decodermsg,
    &mailbox::selcallcontroller_txmsg_intern, &mailbox::selcallcontroller_txmsg,
    &mailbox::channeldb_events_lc,  &mailbox::networkdb_events_lc,
    &mailbox::alenetdb_events_lc,   &mailbox::addressdb_events_lc,
    &mailbox::settingsdb_events_lc, &mailbox::data_modem_events_lc,
};

using linkctl::minutes_to_ms;
using linkctl::seconds_to_ms;

}  // namespace

// Watches the queues, starts up, then alternates between waiting and one pass. A stop noticed
// right after a wait ends through end_between_passes(); a stop during a pass or a start-up that
// returned false ends through run_shutdown(). run_finished_ is set last, after either ending has
// done its work.
void linkcontroller::run() {
    bool stopped_in_pause = false;
    // A queue that run_pass() serves must also stand in kServed, or a message in it would not be
    // among those that can end a wait.
    for (mailbox::mailbox* box : kServed) wake_.watch(*box);
    if (run_startup()) {
        while (running_.load()) {
            wait_for_work();
            // Tested again because the stop may have come during the wait; no further pass is run
            // then.
            if (!running_.load()) {
                stopped_in_pause = true;
                break;
            }
            run_pass();
            if (hooks_.after_pass) hooks_.after_pass();
        }
    }
    if (stopped_in_pause) {
        end_between_passes();
    } else {
        run_shutdown();
    }
    run_finished_ = true;
}

// The ending for a stop that arrives while the thread waits. Requests still in the backlog are
// dropped unsent.
void linkcontroller::end_between_passes() {
    // The links still close, without the offline report.
    destroy_remote_site_clients();
    tx_backlog_.clear();
}

void linkcontroller::wait_for_work() {
    // Requests that wait for an accepting state are taken one per pass.
    const bool sounding = state_ == eSTATE_ALE_SOUND_LBT || state_ == eSTATE_ALE_SOUND_SCAN_WAIT;
    // The operator's queue counts in every state, because a busy pass still moves one request to
    // the backlog and answers it. The internal queue and the backlog count only in an accepting or
    // sounding state: a busy pass leaves them where they are, and counting them would keep the
    // loop turning without a pause.
    const bool waiting_requests = !mailbox::selcallcontroller_txmsg.empty() ||
                                  ((accepting_state() || sounding) &&
                                   (!tx_backlog_.empty() || !mailbox::selcallcontroller_txmsg_intern.empty()));
    if (pass_again_ || waiting_requests) return;
    wake_.wait_until(next_deadline());
}

// Finds the earliest due time later than the start of the last pass. With a pass started at 100
// and timers due at 90, 130 and 150 the result is 130: the timer due at 90 had its turn in that
// pass's timer_work() and must not end the wait again. A timer that fell due while the pass ran is
// still later than its start, so it gets the next pass at once. With nothing to consider the
// result stays bus::no_deadline.
bus::time_point linkcontroller::next_deadline() {
    bus::time_point next = bus::no_deadline;
    const auto consider = [&](TimerMs& timer) {
        const bus::time_point due = timer.due_time();
        if (due > pass_started_ && due < next) next = due;
    };
    // A new timer has to be added here as well; otherwise the wait does not end for it, and it is
    // noticed only when something else wakes the loop.
    for (TimerMs* timer :
         {&position_report_timer_, &position_change_timer_, &call_response_timer_, &ack_timer_,
          &sounding_timer_, &link_activity_timer_, &selcall_call_timer_, &arq_timer_, &tx_timer_,
          &scan_resume_timer_, &lbt_timer_, &sounding_scan_timer_, &dtm_block_timer_,
          &lqa_purge_timer_, &shares_heartbeat_timer_, &auto_scan_timer_, &route_eval_timer_})
        consider(*timer);
    // The lock is held until the return, because the loop works on the network entries themselves
    // and not on copies.
    std::lock_guard<std::mutex> guard(nets_mutex_);
    for (ulmar::Network& n : networks_) consider(n.sounding_timer);
    return next;
}

// Serves the queues in a fixed order, then the timers. The start time is taken first, so
// next_deadline() can tell timers that were due before the pass from those that fell due during
// it.
void linkcontroller::run_pass() {
    pass_started_ = bus::now();
    const int32_t state_before = state_;
    bool took = false;
    took |= drain_into(mailbox::sc_ctrl_req, [this](const std::string& m) { control(m); });
    took |= drain_into(mailbox::cat_events_sc, [this](const std::string& m) { cat_events(m); });
    took |= drain_into(mailbox::sink_event_sc,
                       [this](const std::string& m) { call_sink_events_work(m); });
    took |= drain_into(mailbox::decodermsg, [this](const std::string& m) { call_decoder_work(m); });
    // Its result is not counted in took: wait_for_work() looks at these queues and the backlog
    // itself.
    take_txmsg_queues();
    took |= drain_into(mailbox::channeldb_events_lc,
                       [this](const std::string& m) { channel_events_work(m); });
    took |= drain_into(mailbox::networkdb_events_lc,
                       [this](const std::string& m) { network_events_work(m); });
    took |= drain_into(mailbox::alenetdb_events_lc,
                       [this](const std::string& m) { alenet_events_work(m); });
    took |= drain_into(mailbox::addressdb_events_lc,
                       [this](const std::string& m) { address_events_work(m); });
    took |= drain_into(mailbox::settingsdb_events_lc,
                       [this](const std::string& m) { settingsdb_events_work(m); });
    took |= drain_into(mailbox::data_modem_events_lc,
                       [this](const std::string& m) { data_modem_events_work(m); });
    // The timers come after the queues, so a message that is already waiting is handled before an
    // expired timeout is acted on.
    timer_work();
    tell_modem_link_ended();
    // A handled message or a new state may have made other work possible, such as a backlog
    // request that can now be taken, so the next pass follows without a wait. The comparison sees
    // only the state at both ends of the pass.
    pass_again_ = took || state_ != state_before;
}

// Each set bit of the mask is the number of an accepting state: 0x810D has bits 0, 2, 3, 8 and 15.
// State 8 shifts it to 0x81, whose low bit is set, so it accepts; state 4 gives 0x810, so it does
// not. The range test comes first because a shift by a negative or too large count is undefined.
// Renumbering the states means changing the mask.
bool linkcontroller::accepting_state() const {
    // Idle, a selective call or message call, an ALE or AQC-ALE link.
    return state_ >= 0 && state_ <= 15 && ((0x810Du >> state_) & 1u) != 0;
}

// Takes the controller's own requests first, then the operator's, then at most one from the
// backlog. The state is tested again before each request, since handling one can make the
// controller busy for the next.
void linkcontroller::take_txmsg_queues() {
    std::string text;
    // The controller's own requests wait in their queue while it is busy.
    while (!mailbox::selcallcontroller_txmsg_intern.empty()) {
        if (state_ == eSTATE_ALE_SOUND_LBT || state_ == eSTATE_ALE_SOUND_SCAN_WAIT) {
            // The sounding gives way to the call, and the request is then handled in this same
            // turn without another state test.
            defer_sounding_for_call();
        } else if (!accepting_state()) {
            break;
        }
        text.clear();
        mailbox::selcallcontroller_txmsg_intern.get(text);
        call_encoder_msg_handler(text, false);
    }
    // The operator's requests are answered at once while busy and wait in
    // the backlog, one more per pass.
    while (!mailbox::selcallcontroller_txmsg.empty()) {
        text.clear();
        if (state_ == eSTATE_ALE_SOUND_LBT || state_ == eSTATE_ALE_SOUND_SCAN_WAIT) {
            defer_sounding_for_call();
        } else if (!accepting_state()) {
            mailbox::selcallcontroller_txmsg.get(text);
            // Parked in order of arrival. Three requests that come in while busy take three
            // passes; wait_for_work() does not pause between them, because the queue is still not
            // empty.
            tx_backlog_.push_back(text);
            LinkControllerTxMsg request;
            request.ParseFromString(text);
            deliver_txmsg_rep_ok(request, true);
            break;
        }
        mailbox::selcallcontroller_txmsg.get(text);
        call_encoder_msg_handler(text, true);
    }
    // Reached after the operator's queue, so a fresh request is handled ahead of one that waited,
    // and the backlog gets its turn only if the controller still accepts.
    if (!tx_backlog_.empty() && accepting_state()) {
        text = std::move(tx_backlog_.front());
        tx_backlog_.pop_front();
        handling_backlog_ = true;
        // No reply is asked for, because the operator was already answered when the request was
        // parked. handling_backlog_ is true for just this call, so code below it can tell a parked
        // request from a fresh one.
        call_encoder_msg_handler(text, false);
        handling_backlog_ = false;
    }
}

// Closes the running sounding for the listeners and sets the next round before go_idle() leaves
// the sounding state. The caller goes straight on to handle the request.
void linkcontroller::defer_sounding_for_call() {
    log_activity("[MIL-STD-188-141B ALE]: Call requested, deferred sounding.");
    deliver_lcevt_sound_complete();
    defer_sounding_round(next_sounding_interval());
    go_idle();
}

// A hook that is set replaces the method entirely; it does not run in addition to it. The decoder
// and sink event calls below work the same way.
void linkcontroller::call_encoder_msg_handler(const std::string& msg, bool reply) {
    if (hooks_.encoder_msg_handler) {
        hooks_.encoder_msg_handler(msg, reply);
    } else {
        encoder_msg_handler(msg, reply);
    }
}

void linkcontroller::call_decoder_work(const std::string& msg) {
    if (hooks_.decoder_work) {
        hooks_.decoder_work(msg);
    } else {
        decoder_work(msg);
    }
}

void linkcontroller::call_sink_events_work(const std::string& msg) {
    if (hooks_.sink_events_work) {
        hooks_.sink_events_work(msg);
    } else {
        sink_events_work(msg);
    }
}

// The ending for a stop during a pass or for a start-up that did not complete. Unlike
// end_between_passes() it also sends the offline report, and it does so after the remote clients
// have been destroyed.
void linkcontroller::run_shutdown() {
    bus::console_err() << "system clients: " << remote_clients_.size();
    destroy_remote_site_clients(true);
    hooks_.reports->shares_report_offline(linkctl::kUserAgent, shares_post_url_, shares_post_key_,
                                          "shutdown");
    tx_backlog_.clear();
}

// get_setting() returns 0 on success; any other result selects the built-in default, which
// default_for() logs.
std::string linkcontroller::setting_or_default(const char* key) {
    std::string value;
    if (get_setting(key, value) == 0) return value;
    return default_for(key);
}

std::string linkcontroller::default_for(const char* key) {
    // The settings page can store a value empty; the station then runs on
    // the program's default rather than not at all.
    LC_RUN_WARNING("No usable " << key << " stored, using its default");
    for (const default_setting& d : default_settings()) {
        // The string_view makes this a comparison of the characters; two plain char pointers would
        // compare by address. A key without an entry ends with an empty string.
        if (key == std::string_view(d.name)) return d.value;
    }
    return {};
}

// ---- start-up ----

void linkcontroller::set_start_values() {
    // These values hold until the settings groups are read, and stay in force for a key that is
    // not stored. They therefore have to be set before any setting is loaded.
    response_preamble_length_ = 1000;
    call_protocol_ = 6;
    // Both counters of remaining tries start at the same numbers as the retry counts below.
    retries_left_ = 2;
    arq_retries_left_ = 10;
    call_retry_count_ = 2;
    // Must be set before the product below, which uses it. With arq_response_timeout_ms_ at 3000,
    // for instance, the total wait is 10 * 3000 + 2000 = 32000 ms.
    arq_retry_count_ = 10;
    // Fixed here: the ARQ settings read later do not change it.
    arq_total_wait_ms_ = int64_t{arq_retry_count_} * arq_response_timeout_ms_ + 2000;
    use_hangup_sound_ = true;
    hangup_sound_length_ = 10000;
    lbt_enable_ = true;
    lbt_timeout_ms_ = 3000;
    allcall_enable_ = true;
    anycall_enable_ = true;
    netcall_enable_ = true;
    scan_cycle_between_soundings_ = true;
    // The same 31 that route_evaluation() stores when a copy carries no report.
    measured_ber_ = measured_sinad_ = reported_ber_ = reported_sinad_ = 31;
    lqa_decay_ = 7;
    lqa_window_ = 2;
    dtm_block_length_ = 91;
    dtm_arq_ = true;
    global_tx_enable_ = true;

    sounding_network_ = nullptr;
    gps_latitude_ = gps_longitude_ = 0.0;
    last_report_latitude_ = last_report_longitude_ = 0.0;
    gps_status_ = 0;
    gps_response_enable_ = false;
    gps_automatic_reports_ = false;
    transaction_address_.clear();
    reset_call_values();
    ale_lqa_exchange_ = false;
    tx_tune_preamble = 0;
    tx_tune_gap = 0;
    vox_preamble = 0;
    silence_preamble = 0;
    radio_frequency_ = 0.0;
    rx_frequency_ = 0.0;
    tuned_on_frequency_ = false;
    scan_mode_ = false;
    radio_scanning_ = false;
    sounding_enable_ = false;
    sounding_deferred_ = false;
    reporting_enable_ = false;
    dtm_block_count_ = 0;
    last_dtm_block_ = 0;
}

std::shared_ptr<remote_site_client> linkcontroller::open_remote_site_client(
    const std::string& address, std::string& why) {
    // The site's login travels inside the link: never without TLS.
    if (address.rfind("wss://", 0) != 0) {
        why = "only wss:// (TLS) addresses are accepted";
        return nullptr;
    }
    try {
        // Held by a unique_ptr until connect() has returned, so a client whose connect() throws is
        // destroyed on the way to the catch.
        std::unique_ptr<remote_site_client> client = hooks_.make_remote_site_client();
        client->connect(address);
        return std::shared_ptr<remote_site_client>(std::move(client));
    } catch (const std::exception& e) {
        why = e.what();
        return nullptr;
    }
}

void linkcontroller::start_remote_site_clients(const std::string& list) {
    for (const std::string& piece : linkctl::split(list, ';')) {
        if (piece.empty()) continue;
        bus::console_err() << "loading with addr = " << bus::escape_received(piece);
        std::string why;
        if (auto client = open_remote_site_client(piece, why)) {
            remote_clients_.push_back(std::move(client));
        } else {
            LC_RUN_ERROR("failed to start client for " << bus::escape_received(piece) << ":"
                                                        << why);
        }
    }
    ULOG_INFO("Started system clients: " << remote_clients_.size());
}

// Loads everything the loop needs, in an order where later steps rely on earlier ones. running_ is
// tested between the stages, so a stop does not have to wait for the whole start-up; false tells
// run() to skip the loop.
bool linkcontroller::run_startup() {
    set_start_values();

    std::string value;
    if (get_setting("hfSystemServers", value) != 0) {
        // There is no default for this list: without it the station runs on its own radio alone.
        LC_RUN_WARNING("Failed to load hfSystemServers list");
    } else {
        bus::console_err() << "Loaded hfSystemServers: " << bus::escape_received(value);
        start_remote_site_clients(value);
    }
    if (!running_) return false;

    shares_post_key_ = setting_or_default("sharesReportingKey");
    // A secret: never in a log line.
    ULOG_INFO("Loaded sharesReportingKey = ****");
    shares_post_url_ = setting_or_default("sharesReportingUrl");
    ULOG_INFO("Loaded sharesReportingUrl = " << shares_post_url_);

    // Has to come before the report steps below, which use the reporting flag, the position and
    // the response setting it reads.
    load_first_settings_group();
    if (!running_) return false;

    value = setting_or_default("dataModeBehavior");
    int behaviour = 0;
    try {
        behaviour = linkctl::to_int(value);
    } catch (const std::exception& e) {
        LC_RUN_ERROR("stoi() failed: " << e.what());
        // This conversion stands outside the try, so the built-in default must itself be a valid
        // number.
        behaviour = linkctl::to_int(default_for("dataModeBehavior"));
    }
    // Only 0, 1 and 2 are taken over. A stored 3 converts without an exception, is logged here and
    // leaves the field as it was.
    if (behaviour >= 0 && behaviour <= 2) {
        data_mode_behavior_ = behaviour;
    } else {
        LC_RUN_ERROR("invalid DataModeBehavior in settings DB, ignoring");
    }
    if (!running_) return false;

    start_position_report_timer();
    if (reporting_enable_) {
        // The report takes the interval in whole seconds while the timer runs in milliseconds:
        // 600000 is sent as 600. The heartbeat timer is started only here, after the online
        // report, so a station with reporting off has none from start-up.
        hooks_.reports->shares_report_online(
            linkctl::kUserAgent, shares_post_url_, shares_post_key_,
            static_cast<int>(shares_heartbeat_interval_ms_ / 1000), gps_latitude_,
            gps_longitude_, gps_response_enable_);
        start_timer(shares_heartbeat_timer_, shares_heartbeat_interval_ms_);
    }

    load_second_settings_group();
    if (!running_) return false;

    my_addr_ = setting_or_default("myAddr");
    my_addr6_ = setting_or_default("myAddr6");
    my_call_ = setting_or_default("myCall");
    my_hflink_call_ = setting_or_default("myHfLinkCall");
    if (!running_) return false;

    reload_channels();
    reload_addresses();
    reload_alenets();
    reload_networks();
    tx_backlog_.clear();
    // Catches a stop that came while the lists were loading.
    return running_.load();
}

void linkcontroller::load_first_settings_group() {
    // Reads `key`; `apply` converts and stores it. A conversion that throws
    // logs `error` with the exception's text, then `bad` stores the value
    // for a bad text.
    const auto load = [this](const char* key, const char* error, auto apply, auto bad) {
        std::string value;
        // A key that cannot be read is skipped without a log line or a default, so the value from
        // set_start_values() stays.
        if (get_setting(key, value) != 0) return;
        try {
            apply(value);
        } catch (const std::exception& e) {
            LC_RUN_ERROR(error << e.what());
            bad();
        }
    };
    // Enough for most keys: the conversion throws before the assignment, so the field still holds
    // its earlier value.
    const auto unchanged = [] {};
    using linkctl::to_double;
    using linkctl::to_int;
    using linkctl::to_int64;
    using text = const std::string&;

    load("AutoScanTimeout", "Failed setting AutoScanTimeout: ", [this](text v) {
        // Stored in seconds, kept in milliseconds: "30" becomes 30000 and starts the timer. Zero
        // or a negative number turns the automatic scan off by stopping it.
        auto_scan_timeout_ms_ = seconds_to_ms(to_int(v));
        if (auto_scan_timeout_ms_ > 0) {
            start_timer(auto_scan_timer_, auto_scan_timeout_ms_);
        } else {
            auto_scan_timer_.stop();
        }
    }, unchanged);
    load("LQADecay", "failed to set: ", [this](text v) { lqa_decay_ = to_int(v); }, unchanged);
    load("LQAWindow", "failed to set:", [this](text v) { lqa_window_ = to_int(v); }, unchanged);
    load("AleLqaExchange", "failed to set:",
         [this](text v) { ale_lqa_exchange_ = to_int(v) != 0; }, unchanged);
    load("CallListenTime", "failed to set: ",
         [this](text v) { call_listen_time_ms_ = seconds_to_ms(to_int(v)); }, unchanged);
    load("EnableSounding", "failed to set: ",
         [this](text v) { sounding_enable_ = to_int(v) != 0; }, unchanged);
    load("EnableLbt", "failed to set: ", [this](text v) { lbt_enable_ = to_int(v) != 0; },
         unchanged);
    load("EnableAnycall", "failed to set: ",
         [this](text v) { anycall_enable_ = to_int(v) != 0; }, unchanged);
    load("EnableAllcall", "failed to set: ",
         [this](text v) { allcall_enable_ = to_int(v) != 0; }, unchanged);
    load("LbtTimeout", "failed to set: ",
         [this](text v) { lbt_timeout_ms_ = seconds_to_ms(to_int(v)); }, unchanged);
    // Taken as stored, without the conversion from seconds that LbtTimeout and CallListenTime go
    // through.
    load("HangupSoundLength", "failed to set: ",
         [this](text v) { hangup_sound_length_ = to_int(v); }, unchanged);
    load("UseHangupSound", "failed to set: ",
         [this](text v) { use_hangup_sound_ = to_int(v) != 0; }, unchanged);
    load("reporting", "failed to set: ", [this](text v) { reporting_enable_ = to_int(v) != 0; },
         unchanged);
    load("GpsLocationLat", "failed to set: ", [this](text v) {
        gps_latitude_ = to_double(v);
        ULOG_INFO("Loaded GPS LAT: = " << gps_latitude_);
    }, unchanged);
    load("GpsLocationLon", "failed to set: ", [this](text v) {
        gps_longitude_ = to_double(v);
        ULOG_INFO("Loaded GPS LON: = " << gps_longitude_);
    }, unchanged);
    load("GpsStatus", "failed to set: ", [this](text v) { gps_status_ = to_int(v); }, unchanged);
    load("gpsResponseEnabled", "failed to set: ", [this](text v) {
        gps_response_enable_ = to_int(v) != 0;
        ULOG_INFO("Position Report Response: " << int(gps_response_enable_));
    }, unchanged);
    // A text that does not convert switches the automatic reports off here instead of keeping the
    // earlier value. The interval, the minimum change and the GPR flag below fall back to 0 or
    // false in the same way.
    load("gpsAutomaticReports", "failed to set gpsAutomaticReports: ", [this](text v) {
        gps_automatic_reports_ = to_int(v) != 0;
        ULOG_INFO("Automatic Position Reports: " << int(gps_automatic_reports_));
    }, [this] { gps_automatic_reports_ = false; });
    // Stored in minutes and read as 64 bits: "15" becomes 900000 ms.
    load("positionReportInterval", "failed to set positionReportInterval: ", [this](text v) {
        position_report_interval_ms_ = minutes_to_ms(to_int64(v));
        ULOG_INFO("Position Report Interval: " << position_report_interval_ms_);
    }, [this] { position_report_interval_ms_ = 0; });
    // The text is copied as it is, with no number to convert, hence the empty error text here and
    // for the network below.
    load("positionReportDestAddr", "", [this](text v) {
        position_report_dest_addr_ = v;
        ULOG_INFO("Position Report Destination Address: " << v);
    }, unchanged);
    load("positionReportDestNetwork", "", [this](text v) {
        position_report_dest_network_ = v;
        ULOG_INFO("Position Report Destination Network: " << v);
    }, unchanged);
    load("positionReportMinChange", "failed to set positionReportMinChange: ", [this](text v) {
        position_report_min_change_ = to_int(v);
        ULOG_INFO("Position Report Trigger On Minimum Change: " << position_report_min_change_);
        if (position_report_min_change_ == 0) position_change_timer_.stop();
    }, [this] { position_report_min_change_ = 0; });
    load("positionReportUseGpr", "failed to set positionReportUseGpr: ", [this](text v) {
        position_report_use_gpr_ = to_int(v) != 0;
        ULOG_INFO("Position Report Use GPR format: " << int(position_report_use_gpr_));
    }, [this] { position_report_use_gpr_ = false; });
}

// The same scheme for settings that are all integers. The conversion is done once in the helper,
// before apply runs, so a bad text is logged and leaves its field unchanged.
void linkcontroller::load_second_settings_group() {
    const auto load = [this](const char* key, const char* error, auto apply) {
        std::string value;
        if (get_setting(key, value) != 0) return;
        try {
            apply(linkctl::to_int(value));
        } catch (const std::exception& e) {
            LC_RUN_ERROR(error << e.what());
        }
    };
    const char* failed = "failed to set: ";
    // The units differ within this group: LinkTimeout and CallTimeout are stored in seconds, while
    // the response, acknowledge and ARQ timeouts are already in milliseconds. A stored 5 means
    // 5000 ms here but 5 ms for CallResponseTimeout.
    load("LinkTimeout", failed, [this](int v) { link_timeout_ms_ = seconds_to_ms(v); });
    load("CallResponseTimeout", failed, [this](int v) { call_response_timeout_ms_ = v; });
    load("CallAckTimeout", failed, [this](int v) { call_ack_timeout_ms_ = v; });
    load("ArqResponseTimeout", failed, [this](int v) { arq_response_timeout_ms_ = v; });
    load("CallRetryCount", failed, [this](int v) { call_retry_count_ = v; });
    load("ArqRetryCount", failed, [this](int v) { arq_retry_count_ = v; });
    load("CallTimeout", failed, [this](int v) { call_timeout_ms_ = seconds_to_ms(v); });
    load("TxTunePreamble", failed, [this](int v) { tx_tune_preamble = v; });
    load("TxTuneGap", failed, [this](int v) { tx_tune_gap = v; });
    load("VoxPreamble", failed, [this](int v) { vox_preamble = v; });
    load("SilencePreamble", "failed to set silence_preamble: ",
         [this](int v) { silence_preamble = v; });
}
