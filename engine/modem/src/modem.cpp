// The modem object: construction, the control loop, stop and the helpers
// that the transmit, receive and control paths share.

#include "modem/modem.h"

#include <algorithm>
#include <chrono>

#include "audio/dataif.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "decodermsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "messagetype.pb.h"
#include "modemstatmsg.pb.h"
#include "ms110a/mil_std_188_110a_decoder.h"
#include "ms110a/mil_std_188_110a_encoder.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "rawdatamsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace ulmar {

namespace {

constexpr float signalling_rate = 8000.0f;

// Takes every entry of one mailbox, oldest first, until it is found empty.
template <class Handler>
void drain_into(mailbox::mailbox& box, Handler handle) {
    while (!box.empty()) {
        std::string entry;
        box.get(entry);
        handle(entry);
    }
}

}  // namespace

modem::modem(dataif* samples, uint32_t logical_channel, data_server_factory make_server)
    : make_server_(std::move(make_server)), dataif_(samples), logical_channel_(logical_channel) {
    struct generator {
        ccir493_4_encoder& encoder;
        bool fsk;
        float mark_hz;
        float space_hz;
        float amplitude;
        bool call_logging;
    };
    const generator generators[] = {
        {ccir_encoder_, true, 1870.0f, 1700.0f, 1.0f, true},
        {test_revertive_tone_, false, 800.0f, 0.0f, 1.0f, false},
        {tune_tone_, false, 750.0f, 0.0f, 0.316f, false},
        {selective_revertive_tone_, false, 650.0f, 0.0f, 1.0f, false},
        {cw_tone_, false, 1625.0f, 0.0f, 1.0f, false},
    };
    for (const generator& g : generators) {
        g.encoder.init(0, g.fsk ? 1 : 0, g.mark_hz, g.space_hz, signalling_rate, g.amplitude);
        g.encoder.call_logging = g.call_logging;
    }

    ccir_decoder_.init(frequency_.load(), 0, signalling_rate, 80, 12, 34);
    ccir_decoder_.log_enabled = true;

    load_settings();

    // A second channel would take channel 0's ports, so only channel 0 serves
    // data.
    if (ms110a_enable_) {
        if (logical_channel_ == 0) restart_data_server();
        setup_ms110a();
    }

    if (logical_channel_ == 0) {
        run_thread_ = std::thread(&modem::run, this);
        encoder_thread_ = std::thread(&modem::encoder_work, this);
        tx_monitor_thread_ = std::thread(&modem::tx_monitor_work, this);
    }
    decoder_thread_ = std::thread(&modem::decoder_work, this);

    ULOG_DEBUG("Created ALE/SELCALL modem for logical channel " << logical_channel_);
}

modem::~modem() {
    if (running_) stop();
    ms110_encoder_.reset();
    ms110_decoder_.reset();
    // stop() has joined every thread; one still joinable here (a stop that
    // threw) is joined rather than ending the process.
    for (std::thread* t : {&encoder_thread_, &tx_monitor_thread_, &run_thread_}) {
        if (t->joinable()) t->join();
    }
    modem_data_server.reset();
    if (decoder_thread_.joinable()) decoder_thread_.join();
    bus::console_err() << "Modem exit.";
}

void modem::stop() {
    running_ = false;
    {
        std::lock_guard<std::mutex> lock(wake_lock_);
    }
    wake_.notify_all();
    loop_wake_.notify();
    wake_key_waiter();
    if (logical_channel_ != 0) {
        if (decoder_thread_.joinable()) decoder_thread_.join();
        return;
    }
    mailbox::lc_events_modem.notify();
    mailbox::cat_events_modem.notify();
    mailbox::encoder_ctrl_req.notify();
    mailbox::encodermsg.notify();
    // The transmit thread may wait in a radio-control request, the control
    // loop in a settings or radio-control request: both give up once their
    // reply mailbox is woken with the running flag cleared.
    mailbox::cat_ctrl_rep.notify();
    mailbox::settingsdb_ctrl_rep.notify();
    if (encoder_thread_.joinable()) encoder_thread_.join();
    mailbox::sink_event_modem.notify();
    mailbox::settingsdb_events_modem.notify();
    mailbox::decoder_ctrl_req.notify();
    mailbox::cat_ctrl_rep.notify();
    mailbox::settingsdb_ctrl_rep.notify();
    if (tx_monitor_thread_.joinable()) tx_monitor_thread_.join();
    if (run_thread_.joinable()) run_thread_.join();
    if (decoder_thread_.joinable()) decoder_thread_.join();
}

// ---- Control loop ----

void modem::run() {
    for (auto* box : {&mailbox::settingsdb_events_modem, &mailbox::encoder_ctrl_req,
                      &mailbox::sink_event_modem, &mailbox::cat_events_modem,
                      &mailbox::lc_events_modem, &mailbox::decoder_ctrl_req})
        loop_wake_.watch(*box);
    while (running_) {
        wait_for_work();
        if (!running_) break;
        drain_into(mailbox::settingsdb_events_modem,
                   [this](const std::string& e) { settingsdb_events(e); });
        drain_into(mailbox::encoder_ctrl_req, [this](const std::string& e) { encoder_control(e); });
        drain_into(mailbox::sink_event_modem, [this](const std::string& e) { sink_events_work(e); });
        drain_into(mailbox::cat_events_modem, [this](const std::string& e) { cat_events(e); });
        drain_into(mailbox::lc_events_modem, [this](const std::string& e) { lc_events(e); });
        drain_into(mailbox::decoder_ctrl_req, [this](const std::string& e) { decoder_control(e); });
    }
    bus::console_out() << "modem run thread exiting";
}

void modem::wait_for_work() { loop_wake_.wait(); }

// ---- Requests ----

void modem::settings_request(SettingsDbCtrlMsg& msg) {
    const bus::reply reply = bus::request(mailbox::settingsdb_ctrl_lock, mailbox::settingsdb_ctrl_req,
                                          mailbox::settingsdb_ctrl_rep, msg.SerializeAsString(),
                                          running_);
    msg.Clear();
    if (reply) msg.ParseFromString(reply.message);
}

void modem::cat_request(RadioControllerCtrlMsg& msg) {
    const bus::reply reply = bus::request(mailbox::cat_ctrl_lock, mailbox::cat_ctrl_req,
                                          mailbox::cat_ctrl_rep, msg.SerializeAsString(), running_);
    // After stop began the request stays as it was sent, so the caller
    // reports its own type as the unexpected answer.
    if (!reply) return;
    msg.Clear();
    msg.ParseFromString(reply.message);
}

// ---- Transmit-monitor queue ----

void modem::tx_monitor_push(const float* samples, std::size_t n) {
    std::lock_guard<std::mutex> lock(tx_monitor_mutex_);
    tx_monitor_.insert(tx_monitor_.end(), samples, samples + n);
}

void modem::tx_monitor_pop(float* out, std::size_t& n) {
    std::lock_guard<std::mutex> lock(tx_monitor_mutex_);
    const std::size_t moved = std::min(n, tx_monitor_.size());
    std::copy_n(tx_monitor_.begin(), moved, out);
    tx_monitor_.erase(tx_monitor_.begin(), tx_monitor_.begin() + static_cast<std::ptrdiff_t>(moved));
    n = moved;
}

void modem::tx_monitor_clear() {
    std::lock_guard<std::mutex> lock(tx_monitor_mutex_);
    tx_monitor_.clear();
}

// ---- Posting ----

void modem::post_decodermsg(const DecoderMsg& msg) {
    const std::string bytes = msg.SerializeAsString();
    mailbox::decodermsg.post(bytes);
    mailbox::decodermsg_stub.post(bytes);
}

void modem::post_decodermsg_stub(const DecoderMsg& msg) {
    mailbox::decodermsg_stub.post(msg.SerializeAsString());
}

void modem::post_constelldatamsg(const RawDataMsg& msg) {
    std::lock_guard<std::mutex> lock(status_mutex_);
    mailbox::constelldatamsg.post(msg.SerializeAsString());
}

void modem::post_rawdatamsg(const RawDataMsg& msg) {
    std::lock_guard<std::mutex> lock(status_mutex_);
    mailbox::rawdatamsg.post(msg.SerializeAsString());
}

void modem::post_data_modem_event(const ModemStatMsg& msg) {
    std::lock_guard<std::mutex> lock(status_mutex_);
    const std::string bytes = msg.SerializeAsString();
    if (modem_data_server) mailbox::data_modem_events.post(bytes);
    mailbox::data_modem_events_lc.post(bytes);
}

void modem::post_modem_status(int type) {
    ModemStatMsg stat;
    stat.set_type(static_cast<MessageType>(type));
    post_data_modem_event(stat);
}

int modem::deliver_lcevt_user_event_message(const std::string& text) {
    LinkControllerRxMsg msg;
    msg.set_type(LCEVT_USER_EVENT_MESSAGE);
    msg.set_message(text);
    mailbox::selcallcontroller_rxmsg.post(msg.SerializeAsString());
    return 0;
}

// ---- 110A set-up and the data server ----

void modem::setup_ms110a() {
    ms110_decoder_.reset();
    ms110_encoder_.reset();
    ms110_encoder_ = std::make_unique<mil_std_188_110a_encoder>();
    ms110_decoder_ =
        std::make_unique<mil_std_188_110a_decoder>(mil_std_188_110a_decoder::default_equalizer);
    mil_std_188_110a_decoder& rx = *ms110_decoder_;
    if (ms110a_eq_bw_ > 0) rx.set_eq_bw(ms110a_eq_bw_);
    if (ms110a_symsync_bw_ > 0) rx.set_symsync_bw(ms110a_symsync_bw_);
    if (ms110a_pll_bw_ > 0) rx.set_pll_bw(ms110a_pll_bw_);
    if (ms110a_pll_bw_low_ > 0) rx.set_pll_bw_low(ms110a_pll_bw_low_);
    if (ms110a_agc_bw_ > 0) rx.set_agc_bw(ms110a_agc_bw_);
    if (ms110a_agc_enable_) rx.set_agc_enable(1);
    rx.set_ber_eom(ms110a_ber_eom_);
    rx.set_standard_eom(ms110a_standard_eom_);
    rx.set_zeros_eom(ms110a_zeros_eom_);
    rx.set_ascii_garbage_eom(ms110a_ascii_garbage_eom_);
    rx.set_dcd_loss_variance(ms110a_dcd_loss_variance_);
}

void modem::restart_data_server() {
    // The other threads look at the pointer under status_mutex_; the old
    // server goes (freeing its ports) and the new one is built outside it.
    std::unique_ptr<ModemDataServer> old;
    {
        std::lock_guard<std::mutex> lock(status_mutex_);
        old.swap(modem_data_server);
    }
    old.reset();
    if (!ms110a_enable_ || logical_channel_ != 0 || !make_server_) return;
    // No port was ever read that the server can listen on (the stored one
    // was missing or refused): a server on port 0 would take whatever data
    // port the system hands out and a control port of 1.
    if (server_port_ == 0) {
        ULOG_ERROR("modem data server not started: no valid data port is set");
        return;
    }
    std::unique_ptr<ModemDataServer> fresh =
        make_server_(server_address_, server_port_, server_protocol(), msdmt_advert_);
    if (fresh) fresh->SetMdMode(server_md_);
    std::lock_guard<std::mutex> lock(status_mutex_);
    modem_data_server = std::move(fresh);
}

bool modem::has_data_server() {
    std::lock_guard<std::mutex> lock(status_mutex_);
    return modem_data_server != nullptr;
}

std::string modem::my_call() const {
    std::lock_guard<std::mutex> lock(strings_mutex_);
    return my_call_;
}

void modem::set_my_call(const std::string& call) {
    std::lock_guard<std::mutex> lock(strings_mutex_);
    my_call_ = call;
}

std::string modem::server_protocol() const {
    std::lock_guard<std::mutex> lock(strings_mutex_);
    return server_protocol_;
}

}  // namespace ulmar
