// Construction, stop and destruction of the engine host.

#include "backend/backend.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/wire_text.h"
#include "database/database.h"
#include "database/default_settings.h"
#include "net/activity_reports.h"
#include "storenoticemsg.pb.h"

namespace {

// Every mailbox that a host thread or a component's thread may wait on,
// woken by stop so that each waiter sees the cleared running flags. The reply
// mailboxes of the transmit requests and of the audio service are among them
// so that a control thread waiting there ends at once as well.
std::vector<mailbox::mailbox*> stop_wake_list() {
    using namespace mailbox;
    return {&selcallcontroller_rxmsg,  &selcallcontroller_txmsg, &encodermsg,
            &decodermsg,               &decodermsg_stub,         &sink_event_modem,
            &sink_event_sc,            &sink_event_stub,         &rawdatamsg,
            &rawdatamsg_ui,            &constelldatamsg,         &constelldatamsg_ui,
            &cat_events_stub,          &cat_events_sc,           &cat_events_ai,
            &cat_events_modem,         &log,                     &sourcedatamsg,
            &sinkdatamsg,              &audio_ctrl_req,          &audio_ctrl_rep,
            &operator_audio_ctrl_req,  &operator_audio_ctrl_rep, sc_ctrl_rep.get(),
            &sc_ctrl_req,              &encoder_ctrl_req,        &encoder_ctrl_rep,
            &decoder_ctrl_req,         &decoder_ctrl_rep,        &cat_ctrl_req,
            &cat_ctrl_rep,             &lqadb_ctrl_req,          &lqadb_ctrl_rep,
            &channeldb_ctrl_req,       &channeldb_ctrl_rep,      &channeldb_events_lc,
            &channeldb_events_rc,      &networkdb_ctrl_req,      &networkdb_ctrl_rep,
            &networkdb_events_lc,      &networkdb_events_rc,     &alenetdb_ctrl_req,
            &alenetdb_ctrl_rep,        &alenetdb_events_lc,      &alenetdb_events_rc,
            &addressdb_ctrl_req,       &addressdb_ctrl_rep,      &addressdb_events_lc,
            &settingsdb_ctrl_req,      &settingsdb_ctrl_rep,     &capsdb_ctrl_req,
            &capsdb_ctrl_rep,          &backend_send,            &backend_recv,
            &mic_be_pub,               &evt_be_pub,              &ctl_be_req,
            &ctl_be_rep,               &settingsdb_events_be,    &data_modem_events,
            &data_modem_events_lc,     &data_modem_server_decodermsg,
            &selcallcontroller_txmsg_rep, &audio_service_ctrl_rep};
}

void wake_all() {
    for (auto* box : stop_wake_list()) box->notify();
}

// Large buffers (the 110A modem's blocks, up to megabytes each) are taken
// from the system and given back to it directly. Left to itself the
// allocator raises this threshold to the largest block freed so far and
// from then on keeps such blocks in its arenas, where what was freed stays
// resident: a station with the modem on grew by megabytes over hours.
void keep_large_buffers_off_the_heap() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace

backend::backend(option_map& options) : backend(options, default_engine_factory()) {}

backend::backend(option_map& options, engine_factory& factory) : gps_(factory.make_gps()) {
    common_init(options, factory);
}

namespace {

backend::start_failure_handler& start_failure() {
    static backend::start_failure_handler handler;
    return handler;
}

}  // namespace

void backend::set_start_failure_handler(start_failure_handler handler) {
    start_failure() = std::move(handler);
}

void backend::exit_with_pending_log() {
    // No thread of the host writes debug.log yet: the lines that explain the
    // failure go to standard error so the operator sees them.
    std::string line;
    std::string lines;
    while (!mailbox::log.empty()) {
        line.clear();
        mailbox::log.get(line);
        bus::write_console_notice(line, true);
        lines += line;
    }
    // Started from a desktop, the operator sees no console.
    if (start_failure()) start_failure()(lines);
    // Other threads of the program (the audio service) may run already.
    std::_Exit(-1);
}

void backend::common_init(option_map& options, engine_factory& factory) {
    keep_large_buffers_off_the_heap();
    const auto db_path = options.find("db_path");
    if (db_path == options.end() || db_path->second.empty()) {
        ULOG_ERROR("Empty DB path given");
        exit_with_pending_log();
    }
    const std::string& db_dir = db_path->second;

    std::error_code cwd_error;
    const std::filesystem::path cwd = std::filesystem::current_path(cwd_error);
    if (cwd_error)
        debug_log_.emplace(db_dir);
    else
        debug_log_.emplace(cwd.string(), db_dir);

    try {
        database_ = std::make_unique<database>(db_dir);
    } catch (...) {
        exit_with_pending_log();
    }

    for (const database::damaged_store& d : database_->damaged_stores()) {
        StoreNoticeMsg notice;
        notice.set_type(STORE_DAMAGED);
        notice.set_store(d.store);
        notice.set_file(bus::to_wire_text(d.file));
        notice.set_moved_to(bus::to_wire_text(d.moved_to));
        notice.set_reason(bus::to_wire_text(d.reason));
        notice.set_rebuilt_by_station(d.rebuilt_by_station);
        notice.set_notice(bus::to_wire_text(d.notice));
        event_msg(STORE_DAMAGED, notice.SerializeAsString());
    }

    insert_default_settings(*database_);
    std::string value;
    database_->getSetting("enableDebug", value);
    bus::set_debug_enabled(bus::flag_setting_is_on(value));
    value.clear();
    database_->getSetting("enableExtraDebug", value);
    bus::set_extra_debug_enabled(bus::flag_setting_is_on(value));
    value.clear();
    database_->getSetting("hfLinkReportHost", value);
    net::set_hflink_host(value);
    value.clear();
    database_->getSetting("hfSystemCaFile", value);
    net::set_report_ca_file(value);

    sound_card_ = factory.make_sound_card();
    sound_card_->load_config();
    sound_card_->open_device();
    modem_ = factory.make_modem(*sound_card_, 0);
    link_controller_ = factory.make_link_controller(options);
    radio_controller_ = factory.make_radio_controller();

    ctl_thread_ = factory.start_thread("control", [this] { run_ctl(); });
    heartbeat_thread_ = factory.start_thread("heartbeat", [this] { run_heartbeat(); });
    raw_data_thread_ = factory.start_thread("raw data", [this] { raw_data_loop(); });
    constellation_thread_ =
        factory.start_thread("constellation", [this] { constellation_data_loop(); });
    mic_thread_ = factory.start_thread("microphone", [this] { mic_audio_loop(); });
    gps_thread_ = factory.start_thread("GPS", [this] { gps_loop(); });

    open_gps();
}

void backend::stop() {
    if (stopped_) return;
    stopped_ = true;

    running_ = false;
    {
        std::lock_guard<std::mutex> guard(stop_lock_);
    }
    stop_signal_.notify_all();
    // A host thread that waits for a component's reply holds that pair's
    // lock, and a component thread that wants the same lock would keep the
    // component's stop from joining it. So the host's waiters are woken until
    // none is left in an exchange before any component stops; a thread that
    // takes a lock released after a wake needs a wake of its own (a mailbox's
    // signal is a flag, not a count).
    wake_all();
    while (exchanges_ > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        wake_all();
    }

    radio_controller_->stop();
    link_controller_->stop();
    database_->running = false;
    wake_all();

    for (std::thread* t : {&raw_data_thread_, &constellation_thread_, &gps_thread_, &ctl_thread_,
                           &heartbeat_thread_, &mic_thread_})
        if (t->joinable()) t->join();

    sound_card_->stop();
    modem_->stop();
    // The link controller's shut-down report may still be on its way; the
    // process must not end under a running transfer.
    net::wait_for_reports(3000);
}

backend::~backend() {
    stop();
    link_controller_.reset();
    database_.reset();
    radio_controller_.reset();
    modem_.reset();
    sound_card_.reset();
    bus::console_out() << "backend exiting";
    debug_log_.reset();
    gps_.reset();
}
