// The bridge's core: construction and destruction, the local link to the
// engine, the send path, the reply poller and the event waiter, and the
// small slots.

#include "app/backend_stub_qt.h"
#include "receive.h"
#include "split_link.h"

#include <QDebug>
#include <QSystemTrayIcon>

#include <chrono>
#include <iostream>

#include "audio/operator_audioif.h"
#include "backendmsg.pb.h"
#include "bus/registry.h"

namespace {

// The supervision interval, should anything arm the timer: a few of the
// engine's one-second heartbeats.
constexpr int heartbeat_supervision_ms = 5000;

// Copies the names in their order and leaves out those equal to `absent`; the match is exact and
// case-sensitive. With `absent` "NO", the list {"NO", "Speakers"} becomes {"Speakers"}.
QVariantList device_names_without(const std::list<std::string>& names, const char* absent) {
    QVariantList out;
    for (const auto& name : names)
        if (name != absent) out.append(QString::fromStdString(name));
    return out;
}

}  // namespace

// The threads are started last, once the timer, the backlog and the split link exist, because both
// run member functions on this object from that moment on. `op_audio` is kept as a plain pointer
// and may be null; the audio slots test it before use.
backend_stub_qt::backend_stub_qt(QObject* parent, operator_audioif* op_audio, bool local,
                                 int split_poll_ms, int split_poll_count)
    : QObject(parent),
      heartbeat_timer_(std::make_unique<QTimer>()),
      log_backlog_(std::make_unique<log_backlog>()),
      local_(local),
      op_audio_(op_audio),
      split_(std::make_unique<split_link>()),
      split_poll_ms_(split_poll_ms),
      split_poll_count_(split_poll_count) {
    heartbeat_timer_->setInterval(heartbeat_supervision_ms);
    // QML hands the tray icon to setTrayIcon.
    qRegisterMetaType<QSystemTrayIcon*>("QSystemTrayIcon*");
    initCliCmds();
    mic_thread_ = std::make_unique<std::thread>(&backend_stub_qt::operator_mic_loop, this);
    request_thread_ = std::make_unique<std::thread>(&backend_stub_qt::request_handler, this);
}

// The microphone and request threads are joined before the link is touched, so neither can still
// be using it. A split link is closed first and its context destroyed after that.
backend_stub_qt::~backend_stub_qt() {
    clear_running();
    connected_ = false;
    connecting_ = false;
    if (!local_) {
        close_split_link();
        split_->destroy_context();
        return;
    }
    mailbox::ctl_be_req.notify();
    mailbox::ctl_be_rep.notify();
    mailbox::evt_be_pub.notify();
}

// Ends the two threads the constructor started. The flag must fall before the wake, or a woken
// thread would find `running_` still set and go back to its pause. The pointers are reset after
// the join, so a second call finds nothing to join.
void backend_stub_qt::clear_running() {
    running_ = false;
    wake_idle_threads();
    for (auto* thread : {&mic_thread_, &request_thread_}) {
        if (*thread && (*thread)->joinable()) (*thread)->join();
        thread->reset();
    }
}

void backend_stub_qt::wake_idle_threads() {
    {
        // Taken and released with nothing inside. A waiter checks its condition under this lock,
        // so passing through it means the waiter has either seen the changed flag or is already
        // asleep and will get the notification. Without it a wake could fall between check and
        // sleep and be lost.
        std::lock_guard<std::mutex> guard(idle_lock_);
    }
    idle_wake_.notify_all();
}

void backend_stub_qt::idle_pause(int ms) {
    // A fixed pause of a polling loop, in real time: a test that holds the
    // engine clock still must not freeze the bridge's threads.
    std::unique_lock<std::mutex> hold(idle_lock_);
    // The condition ends the pause early at shutdown, and also when both link flags are down, so
    // closing the link does not have to wait out a poll interval.
    idle_wake_.wait_for(hold, std::chrono::milliseconds(ms),
                        [this] { return !running_ || !(connected_ || connecting_); });
}

// ---- engine link ----

void backend_stub_qt::openCtrlConnection() {
    qDebug() << "open control connection";
    // A second open must stop here: assigning a new thread over one that is still joinable would
    // terminate the program.
    if (connected_ || connecting_) {
        qDebug() << "Already connected/connecting!";
        return;
    }
    if (!local_) {
        open_split_link();
        return;
    }
    std::lock_guard<std::mutex> guard(conn_mutex_);
    first_heartbeat_pending_ = false;
    // Set before the threads start, since both loops test it on entry and would end at once. The
    // local link counts as connected without any heartbeat, which is why the pending flag is
    // cleared above and `ctrlConnected` is emitted here.
    connected_ = true;
    connecting_ = false;
    std::cout << "starting the local events loop" << std::endl;
    event_thread_ = std::make_unique<std::thread>(&backend_stub_qt::local_event_loop, this);
    reply_thread_ = std::make_unique<std::thread>(&backend_stub_qt::local_reply_loop, this);
    emit ctrlConnected();
}

// The flags fall first, then each thread is woken and joined. It must not be called from the event
// or reply thread, for instance out of `backend_recv`, because that thread would then join itself.
void backend_stub_qt::closeCtrlConnection() {
    qDebug() << "closing control connection...";
    connected_ = false;
    connecting_ = false;
    wake_idle_threads();
    if (!local_) {
        close_split_link();
        return;
    }
    if (event_thread_) {
        // The event loop sleeps on this mailbox and not on `idle_wake_`, so it needs its own wake
        // before the join.
        mailbox::evt_be_pub.notify();
        event_thread_->join();
        event_thread_.reset();
    }
    if (reply_thread_) {
        reply_thread_->join();
        reply_thread_.reset();
    }
}

// Each tick uses up the heartbeat mark. With 5000 ms between ticks, a heartbeat at 3 s satisfies
// the tick at 5 s; if no other arrives by 10 s, the link is reported lost, closed and opened
// again.
void backend_stub_qt::onHeartbeatTimeout() {
    if (heartbeat_seen_) {
        heartbeat_seen_ = false;
        connected_ = true;
        connecting_ = false;
        // The exchange reads and clears the flag in one step, so one pending first heartbeat gives
        // one `ctrlConnected`.
        if (first_heartbeat_pending_.exchange(false)) {
            qDebug() << "got first HB, now connected!";
            emit ctrlConnected();
        }
    } else if (connecting_ || connected_) {
        qDebug() << "Heartbeat timeout!";
        connected_ = false;
        connecting_ = false;
        emit ctrlDisconnected();
        closeCtrlConnection();
        openCtrlConnection();
    } else {
        qDebug() << "HB timeout, not connected or connecting, ignored";
    }
    heartbeat_timer_->start();
}

void backend_stub_qt::setUrl(QString ctlUrl, QString evtUrl, QString micPubUrl) {
    qDebug().noquote() << "setUrl called with ctlUrl = " << ctlUrl << " evtUrl = " << evtUrl
                       << " micPubUrl = " << micPubUrl;
    ctl_url_ = ctlUrl;
    evt_url_ = evtUrl;
    mic_pub_url_ = micPubUrl;
}

// ---- send path ----

void backend_stub_qt::send_backend_msg(int type, const std::string& payload) {
    BackendMsg msg;
    msg.set_type(static_cast<MessageType>(type));
    msg.set_payload(payload);
    const std::string bytes = msg.SerializeAsString();
    // A message sent while disconnected is dropped, not kept for the next connection, and the
    // caller is not told.
    if (!connected_) {
        std::cout << "not sending, disconnected" << std::endl;
        return;
    }
    if (local_) {
        post_ctl_request(bytes);
        return;
    }
    std::lock_guard<std::mutex> guard(request_queue_mutex_);
    request_queue_.push_back(bytes);
}

void backend_stub_qt::post_ctl_request(const std::string& bytes) {
    // The reply loop takes this same lock when it fetches an answer.
    std::lock_guard<std::mutex> guard(mailbox::ctl_be_lock);
    mailbox::ctl_be_req.post(bytes);
}

void backend_stub_qt::post_mic_audio(const std::string& bytes) {
    mailbox::mic_be_pub.post(bytes);
}

void backend_stub_qt::post_constellation_data(const std::string& bytes) {
    if (waterfall_data_) mailbox::constelldatamsg_ui.post(bytes);
}

// ---- connection threads ----

void backend_stub_qt::local_reply_loop() {
    std::string entry;
    while (running_ && (connected_ || connecting_)) {
        idle_pause(reply_poll_ms);
        while (!mailbox::ctl_be_rep.empty()) {
            entry.clear();
            {
                // Held for the fetch alone. Handling the answer may send a new request, which
                // takes this non-recursive lock again in `post_ctl_request` and would deadlock if
                // it were still held.
                std::lock_guard<std::mutex> guard(mailbox::ctl_be_lock);
                mailbox::ctl_be_rep.get(entry);
            }
            backend_recv(entry.data(), static_cast<uint32_t>(entry.size()));
        }
    }
}

void backend_stub_qt::local_event_loop() {
    std::string entry;
    while (running_ && (connected_ || connecting_)) {
        mailbox::evt_be_pub.wait();
        // Leaves at once only when the whole bridge is stopping. When just the link is closed, the
        // events already waiting are still delivered before the loop condition ends the thread.
        if (!running_ && !connected_ && !connecting_) break;
        while (!mailbox::evt_be_pub.empty()) {
            entry.clear();
            mailbox::evt_be_pub.get(entry);
            backend_recv(entry.data(), static_cast<uint32_t>(entry.size()));
        }
    }
}

// ---- small slots ----

void backend_stub_qt::add_store_notice(const QString& notice) {
    {
        // Released before the signal goes out, so a directly connected slot may call
        // `storeNotices`, which takes the same lock.
        std::lock_guard<std::mutex> guard(store_notices_lock_);
        store_notices_ << notice;
    }
    emit storeDamaged(notice);
}

QStringList backend_stub_qt::storeNotices() const {
    // Hands out a copy, so a page loaded after the signals were emitted can still read the earlier
    // notices.
    std::lock_guard<std::mutex> guard(store_notices_lock_);
    return store_notices_;
}

bool backend_stub_qt::reporting_feature() { return reporting_feature_; }

bool backend_stub_qt::gps_if_feature() { return gps_if_feature_; }

bool backend_stub_qt::fullScreen() {
    receive::console_line(std::string("returning fullscreen = ") + (full_screen_ ? "1" : "0"));
    return full_screen_;
}

void backend_stub_qt::enableVersionManager(bool val) { version_manager_enabled_ = val; }

void backend_stub_qt::directoryWindow() { emit showDirectoryWindow(); }
void backend_stub_qt::messageWindow() { emit showMessageWindow(); }
void backend_stub_qt::radioWindow() { emit showRadioWindow(); }
void backend_stub_qt::recentsWindow() { emit showRecentsWindow(); }
void backend_stub_qt::logWindow() { emit showLogWindow(); }
void backend_stub_qt::spectrumWindow() { emit showSpectrumWindow(); }
void backend_stub_qt::settingsWindow() { emit showSettingsWindow(); }

void backend_stub_qt::setUiModeDark(bool mode) {
    ui_dark_mode_ = mode;
    emit uiDarkMode(mode);
}

void backend_stub_qt::showMessage(QString notificationTitle, QString notificationMsg) {
    // Without a tray icon the message is dropped. The 15000 is in milliseconds.
    if (tray_icon_)
        tray_icon_->showMessage(notificationTitle, notificationMsg, QSystemTrayIcon::Information,
                                15000);
}

void backend_stub_qt::setWaterfallData(bool val) { waterfall_data_ = val; }

int backend_stub_qt::set_gps_device_enable(bool) { return 0; }

QVariantList backend_stub_qt::get_operator_devices() {
    if (!op_audio_) return {};
    return device_names_without(op_audio_->get_output_devices(), "NO");
}

QVariantList backend_stub_qt::get_operator_input_devices() {
    if (!op_audio_) return {};
    return device_names_without(op_audio_->get_input_devices(), "NI");
}
