#pragma once
// backend_stub_qt: the one object through which the QML user interface
// reaches the engine.
//
// The program builds exactly one, after the engine, and publishes it to QML
// as "backend_stub". Its slots turn the operator's actions into requests:
// each builds one inner message, and the send path wraps it in a BackendMsg
// and posts it on ctl_be_req. The bridge never waits for an answer. Two
// threads of its own carry what the engine says back: the reply poller looks
// at ctl_be_rep every 100 ms and the event waiter sleeps on evt_be_pub; both
// hand each entry to backend_recv, which turns it into Qt signals (queued to
// the QML in the GUI thread).
//
// Link states: closed after construction; connected from openCtrlConnection
// to closeCtrlConnection. A request made while closed is dropped with "not
// sending, disconnected" on standard output. The two connection threads
// live exactly while the link is open; the microphone and request threads
// live from construction until the running flag is cleared.
//
// Threads: the GUI thread calls every slot, opens and closes the link and
// sends; the reply poller and the event waiter run backend_recv, possibly at
// the same moment. The pair lock ctl_be_lock is held around each post on
// ctl_be_req and around each removal from ctl_be_rep, nothing more.
//
// Shut-down (the program's, in this order): clear_running(), which also
// joins the microphone thread so that it has left the operator audio before
// the program deletes it; closeCtrlConnection(); then the destructor. The
// destructor does not join the connection threads: close the link first.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class LinkControllerTxMsg;
class operator_audioif;
class QSystemTrayIcon;

class backend_stub_qt : public QObject {
    Q_OBJECT

public:
    // The fixed version text of the program.
    static constexpr const char* version_text = "ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)";
    // The reply poller's pause between two looks at ctl_be_rep.
    static constexpr int reply_poll_ms = 100;
    // The pause of the microphone thread while push-to-talk is released, and
    // of the request thread in the local transport.
    static constexpr int idle_pass_ms = 100;

    // `op_audio` is not owned. `local`: the engine runs in this process and
    // the link is the in-process mailboxes (the only transport built here).
    backend_stub_qt(QObject* parent, operator_audioif* op_audio, bool local);
    ~backend_stub_qt() override;

    backend_stub_qt(const backend_stub_qt&) = delete;
    backend_stub_qt& operator=(const backend_stub_qt&) = delete;

    // Clears the running flag and joins the microphone and request threads.
    // The program calls it at shut-down before it deletes the operator audio.
    void clear_running();

    // Wraps an already serialized inner message in a BackendMsg {type,
    // payload} and posts it, or drops it while the link is closed.
    void send_backend_msg(int type, const std::string& payload);
    // Posts one serialized envelope on ctl_be_req under ctl_be_lock.
    void post_ctl_request(const std::string& bytes);

    // One entry of ctl_be_rep or evt_be_pub, as raw bytes.
    virtual void backend_recv(const char* data, uint32_t size);

    // The program deletes the operator audio before the bridge: from then on
    // the slots that use it do nothing. GUI thread, after clear_running.
    void detach_operator_audio() { op_audio_ = nullptr; }

    // The program's full-screen flag from the command line (no echo: the
    // program writes its own line).
    void set_full_screen_flag(bool on) { full_screen_ = on; }

    bool is_running() const { return running_; }
    bool is_connected() const { return connected_; }

signals:
    void ctrlConnected();
    void ctrlDisconnected();

    void showDirectoryWindow();
    void showMessageWindow();
    void showRadioWindow();
    void showRecentsWindow();
    void showLogWindow();
    void showSpectrumWindow();
    void showSettingsWindow();
    void uiDarkMode(bool mode);

    // The four the program connects to the waterfall item.
    void txAbort();
    void scMessageReceived(QString event);
    void aleMessageReceived(QString event, bool toMe);
    void callDetect();

public slots:
    // ---- engine link ----
    void openCtrlConnection();
    void closeCtrlConnection();
    void onHeartbeatTimeout();
    void setUrl(QString ctlUrl, QString evtUrl, QString micPubUrl);

    // ---- small slots ----
    bool reporting_feature();
    bool gps_if_feature();
    bool fullScreen();
    void enableVersionManager(bool val);
    void directoryWindow();
    void messageWindow();
    void radioWindow();
    void recentsWindow();
    void logWindow();
    void spectrumWindow();
    void settingsWindow();
    void setUiModeDark(bool mode);
    void showMessage(QString notificationTitle, QString notificationMsg);
    void setWaterfallData(bool val);
    int set_gps_device_enable(bool enabled);
    QVariantList get_operator_devices();
    QVariantList get_operator_input_devices();

    void setTrayIcon(QSystemTrayIcon* icon);

    // ---- call, message and transmit requests (bridge_requests.cpp) ----
    // `type` of the selective-call slots is the dialect: 1 Codan, 2 Icom,
    // 3 Vertex, anything else the open standard. Each returns 0 at once.
    int send_selective(int type, int preamble_len, QString to, QString from);
    int send_selective(int type, int preamble_len, QString to, QString from, QString network,
                       QVariantList channels);
    int send_test(int type, int preamble_len, QString to, QString from);
    int send_test(int type, int preamble_len, QString to, QString from, QString network,
                  QVariantList channels);
    int send_page(int type, int preamble_len, QString to, QString from, QString message);
    int send_page(int type, int preamble_len, QString to, QString from, QString message,
                  QString network, QVariantList channels);
    int send_location_req(int type, int preamble_len, QString to, QString from);
    int send_location_res(int type, int preamble_len, QString to, QString from, float lat,
                          float lon, int status);
    int send_emergency_location(int type, int preamble_len, QString to, QString from, float lat,
                                float lon, int status, QVariantList channels);
    int send_selective_revertive(int type);
    int send_test_revertive(int type);
    int send_cw(QString callsign, QString network, int wpm);
    int send_cw_hup(QString callsign, int wpm);
    int send_nocw_hup();
    int send_tune(QString channel, int msec);
    int send_ale_call(QString to, QString network, QString remote_addr, QVariantList chans,
                      bool lqa_test, bool link_on_test_complete, bool ignore_lbt,
                      bool qsy_traffic, bool link_option);
    int send_ale_call(QString to, QString network, QString remote_addr, QVariantList chans,
                      bool lqa_test, bool link_on_test_complete, bool ignore_lbt,
                      bool qsy_traffic, double qsy_frequency, bool link_option);
    int send_ale_call(QString to, QString message, QString network, QString remote_addr,
                      QVariantList channels, bool lqa_test, bool link_on_test_complete,
                      bool ignore_lbt, bool qsy_traffic, bool linkOption);
    int send_ale_test(QString to, QString network, QString remote_addr, QVariantList chans);
    int send_hangup();
    int send_aqc_call(QString to, QString network, QVariantList channels, bool lqa_test,
                      bool link_on_test_complete, bool ignore_lbt, bool qsy_traffic,
                      QString remote_addr = QStringLiteral("local"), bool link_option = true);
    int send_aqc_call(QString to, QString message, QString network, QVariantList channels,
                      bool lqa_test, bool link_on_test_complete, bool ignore_lbt,
                      bool qsy_traffic, QString remote_addr = QStringLiteral("local"),
                      bool link_option = true);
    int send_ale_sounding(QString network, QVariantList chans);
    int send_aqc_sounding();
    int send_aqc_sounding(QString network, QVariantList chans);
    int abort_message();
    int enc_set_id(QString id);
    int dec_set_id(QString id);
    int set_call_detect_threshold(float threshold);
    int set_selcall_call_detect_threshold(float threshold);

protected:
    // Local publish operations: operator microphone audio on mic_be_pub, and
    // constellation data on constelldatamsg_ui while the waterfall wants
    // data.
    void post_mic_audio(const std::string& bytes);
    void post_constellation_data(const std::string& bytes);

    std::atomic<bool> running_{true};
    std::atomic<bool> connected_{false};
    std::atomic<bool> connecting_{false};
    std::atomic<bool> first_heartbeat_pending_{false};
    std::atomic<bool> heartbeat_seen_{false};
    std::unique_ptr<QTimer> heartbeat_timer_;
    const bool local_;
    operator_audioif* op_audio_;
    QSystemTrayIcon* tray_icon_ = nullptr;
    std::atomic<bool> full_screen_{false};
    std::atomic<bool> ui_dark_mode_{false};
    std::atomic<bool> waterfall_data_{false};
    bool version_manager_enabled_ = true;
    const bool reporting_feature_ = true;
    const bool gps_if_feature_ = true;
    QString ctl_url_;
    QString evt_url_;
    QString mic_pub_url_;
    std::mutex conn_mutex_;

    std::atomic<bool> operator_ptt_{false};
    std::atomic<bool> channel_audio_{false};

private:
    void send_tx_request(const LinkControllerTxMsg& msg);
    void local_reply_loop();
    void local_event_loop();
    void operator_mic_loop();
    void request_loop();
    // Sleeps up to `ms` of real time; a close or clear_running cuts it short.
    void idle_pause(int ms);
    void wake_idle_threads();
    // The idle form of the microphone and request threads: one look every
    // idle_pass_ms until the running flag is cleared.
    void idle_until_stopped();

    std::unique_ptr<std::thread> event_thread_;
    std::unique_ptr<std::thread> reply_thread_;
    std::unique_ptr<std::thread> mic_thread_;
    std::unique_ptr<std::thread> request_thread_;

    // Split transport only; stays empty here.
    std::deque<std::string> request_queue_;
    std::mutex request_queue_mutex_;

    std::mutex idle_lock_;
    std::condition_variable idle_wake_;
};
