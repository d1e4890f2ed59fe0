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
// the QML in the GUI thread). Engine log lines wait in a bounded backlog and
// reach appendLog in batches, one queued call per batch; lines dropped when
// the window falls behind are announced by one "... N log lines skipped
// ..." line.
//
// Link states: closed after construction; connected from openCtrlConnection
// to closeCtrlConnection. A request made while closed is dropped with "not
// sending, disconnected" on standard output. The two connection threads
// live exactly while the link is open; the microphone and request threads
// live from construction until the running flag is cleared.
//
// Split transport (constructed with `local` false; the program never does):
// the engine runs in another program and is reached over ZeroMQ at the
// addresses setUrl stored: requests on a REQ socket, one at a time, by the
// request thread; events on a SUB socket, by the event-loop thread;
// microphone blocks on a PUB socket, by the microphone thread. Opening makes
// the link "connecting"; it becomes connected when onHeartbeatTimeout runs
// after an engine heartbeat was seen. A request whose reply does not come
// within split_poll_count polls of split_poll_ms closes the REQ and SUB
// sockets; recovery is the heartbeat supervision's.
//
// Threads: the GUI thread calls every slot, opens and closes the link and
// sends; the reply poller and the event waiter run backend_recv, possibly at
// the same moment. The pair lock ctl_be_lock is held around each post on
// ctl_be_req and around each removal from ctl_be_rep, nothing more.
//
// Shut-down (the program's, in this order): operator_audioif::stop(), so
// that a microphone read under way returns; clear_running(), which also
// joins the microphone thread so that it has left the operator audio before
// the program deletes it; closeCtrlConnection(); then the destructor. The
// destructor does not join the local connection threads: close the link
// first.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/records.h"

class LinkControllerTxMsg;
class log_backlog;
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

    // Microphone blocks: 2000 samples at 8000 per second, four a second.
    static constexpr uint32_t mic_block_samples = 2000;
    // Split transport: a reply is awaited for split_poll_count polls of
    // split_poll_ms each (3 s).
    static constexpr int default_split_poll_ms = 100;
    static constexpr int default_split_poll_count = 30;

    // `op_audio` is not owned. `local`: the engine runs in this process and
    // the link is the in-process mailboxes; otherwise the split transport.
    backend_stub_qt(QObject* parent, operator_audioif* op_audio, bool local,
                    int split_poll_ms = default_split_poll_ms,
                    int split_poll_count = default_split_poll_count);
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

    // A RAW_SINK_DATA event's payload (a RawDataMsg of received or
    // transmitted channel audio): to the waterfall queue and the operator's
    // loudspeaker as the flags say. Called on a connection thread.
    void raw_data_handler(const std::string& payload);

    // Split transport: sends one serialized microphone block on the PUB
    // socket (microphone thread).
    void micAudioPubRemote(const std::string& block);

    // The program deletes the operator audio before the bridge: from then on
    // the slots that use it do nothing. GUI thread, after clear_running.
    void detach_operator_audio() { op_audio_ = nullptr; }
    // The operator audio the slots drive (null once detached).
    operator_audioif* operator_audio() const { return op_audio_; }

    // The program's full-screen flag from the command line (no echo: the
    // program writes its own line).
    void set_full_screen_flag(bool on) { full_screen_ = on; }

    // The ALE-net CSV import's reader: (path, members, report) -> 0 when the
    // file is a valid net. The real reader unless a test sets another.
    using ale_net_csv_reader =
        std::function<int(const std::string& path, std::string& members, std::string& report)>;
    void set_ale_net_csv_reader(ale_net_csv_reader reader);

    // True when the activity reports would post to `url` (the reports' own
    // rule); the settings page checks a typed SHARES address with it.
    Q_INVOKABLE bool reportUrlUsable(const QString& url) const;
    // The same for an HFLink report host ("host" or "host:port").
    Q_INVOKABLE bool reportHostUsable(const QString& host) const;

    // The notices of store files set aside since the program started (the
    // window's own stores, told by the program, and the engine's, told by
    // the engine), oldest first. Any thread may add one; each addition also
    // raises storeDamaged.
    void add_store_notice(const QString& notice);
    Q_INVOKABLE QStringList storeNotices() const;

    bool is_running() const { return running_; }
    bool is_connected() const { return connected_; }

    // What the receive path last learnt of the station's channels and scan
    // networks, for the command palette: one consistent copy of both caches
    // (they are rebuilt on the connection threads) and the scanning flag.
    struct palette_view {
        QStringList channel_labels;  // "name, 7102.5 kHz" per non-traffic channel
        std::vector<ulmar::Network> networks;
        bool scanning = false;
    };
    palette_view palette_snapshot() const;

    // The contacts the command palette offers: names in the directory's
    // order, and a contact's record by name (empty when unknown; otherwise
    // addresses, name, title, state, country, grid, gpsloc, rig, power,
    // antenna, notes, avatar, types, networks, aqc).
    struct contact_directory {
        virtual ~contact_directory() = default;
        virtual QStringList names() = 0;
        virtual QVariantList find_by_name(const QString& name) = 0;
    };
    // Asked once per palette step; nullptr while there is no directory. By
    // default the process's contact model.
    using contact_directory_source = std::function<contact_directory*()>;
    void set_contact_directory_source(contact_directory_source source);

signals:
    // ---- raised by the receive path from engine replies and events ----
    // Radio and transmitter state.
    void catConnected();
    void catDisconnected();
    void catWarn(QString msg);
    void catError(QString msg);
    void catStatus(QString msg);
    void radioControllerError(QString errorstr);
    void radioCaps(QVariantList caps);
    void scanning();
    void notScanning();
    void voiceModeChange(bool isVoice);
    void squelchChanged(QString squelch);
    void channel(QString chname, QString netname, QString chmode, double frequency, bool voice);
    void radioControllerGetPttDevices(QVariantList pttDevices);
    void radioControllerGetSerialDevices(QVariantList serialDevices);
    void radioControllerGetSupportedRadios(QVariantList supportedRadios);
    void userScanMode(bool);
    // Sound-card interface.
    void txComplete();
    void txActive();
    void txAbort();
    void audioInterfaceError();
    void audioInterfaceFatal();
    void audioInterfaceGood();
    void rescanComplete();
    void sourceGetDevices(QVariantList devices);
    void sinkGetDevices(QVariantList devices);
    void sinkError(QString errorstr);
    void encoderError(QString errorstr);
    // A listener of the modem data server that cannot be set up, in the
    // engine's words; and the same words once it has been set up after all.
    void modemServerListenFailed(QString message);
    void modemServerListening(QString message);
    // The operator's own stream after start_operator_audio or
    // stop_operator_audio: whether it runs, and why an open failed in the
    // operator audio's words (empty when it did not fail).
    void operatorAudioOpen(bool open, QString problem);
    // Databases.
    void addressDbError(QString errorstr);
    void lqaDbError(QString errorstr);
    void channelDbError(QString errorstr);
    void networkDbError(QString errorstr);
    void aleNetDbError(QString errorstr);
    void settingsDbError(QString errorstr);
    void addressDbFindAddress(QString address, QString network, bool primary);
    void addressDbGetAddresses(QVariantList addresses, QVariantList networks,
                               QVariantList primaries);
    void lqaDbGetSortedLqa(QString sortedLqaAddress, QVariantList sortedLqaFreqs,
                           QVariantList sortedLqaBers, QVariantList sortedLqaSinads,
                           QVariantList sortedLqaSources);
    void lqaDbGetHistoricalLqa(QString address, QVariantList lqas, QVariantList sources);
    void channelDbNewChannelOk();
    void channelDbFindChannel(QVariantList names, QVariantList frequencies, QVariantList modes,
                              QVariantList scans, QVariantList txs, QVariantList bandRxEnables,
                              QVariantList bandTxEnables, QVariantList traffics);
    void channelDbFindChannels(QVariantList names, QVariantList frequencies, QVariantList modes,
                               QVariantList scans, QVariantList txs, QVariantList bandRxEnables,
                               QVariantList bandTxEnables, QVariantList traffics);
    void channelDbGetChannels(QVariantList names, QVariantList frequencies, QVariantList modes,
                              QVariantList scans, QVariantList txs, QVariantList bandRxEnables,
                              QVariantList bandTxEnables, QVariantList traffics);
    void networkDbFindNetwork(QVariantList names, QVariantList dwells, QVariantList types,
                              QVariantList sounds, QVariantList preambles, QVariantList reports,
                              QVariantList voices, QVariantList txs,
                              QVariantList filter_short_addrs, QVariantList channels);
    void networkDbGetNetworks(QVariantList networks);
    void aleNetDbFindNet(QVariantList names, QVariantList addresses, QVariantList networks,
                         QVariantList links, QVariantList responses, QVariantList members);
    void aleNetDbGetNets(QVariantList names, QVariantList addresses, QVariantList networks,
                         QVariantList links, QVariantList responses, QVariantList members);
    void settingsDbGetSetting(QVariant config_name, QVariant config_value);
    // The answer to a code plug's list: `store` ("settings", "addresses",
    // "channels", "networks", "nets") holds all of it, or (`ok` false) is
    // as it was.
    void codePlugStoreLoaded(QString store, bool ok);
    // A store file could not be read when the program started: it was moved
    // aside, kept, and a fresh store made. `notice` says which store, what
    // was lost, where the damaged file lies and how to get it back. Each
    // notice raised is also kept in storeNotices().
    void storeDamaged(QString notice);
    // The settings store's answer to a modSetting: the setting and the value
    // the change was for, whether the store kept it, and, when it did not,
    // the store's own reason (empty when it gave none). A refusal also
    // raises settingsDbError.
    void settingsDbModSetting(QString config_name, QString config_value, bool stored,
                              QString reason);
    // Link controller and calls.
    void LinkControllerCtrlError(QString errorstr);
    // The link controller refused a call, message, sounding, tune or
    // hang-up: nothing went out. `reason` is its word for the operator,
    // `toAddress` the refused request's destination as sent (an ALE group
    // in its on-air form, "?@?" for a hang-up, empty for CW).
    void requestRefused(QString reason, QString toAddress);
    void scMessageReceived(QString event);
    void aleMessageReceived(QString event, bool toMe);
    void callDetect();
    void testSent();
    void aleTestSent(double frequency, bool handshake);
    void callSent();
    void messageSent();
    void dtmMessageSent();
    void messageAcked();
    void messageResending();
    void cwIdSent();
    void revertiveSent();
    void linked(QVariantList status, int orderwire, QVariantList tc_names, QVariantList tc_freqs);
    void linkFailed(QString failmsg);
    void anycallLinking();
    void netcallLinking();
    void userEventMessage(QString message);
    void userStatusMessage(QString message);
    void dtmTransferStatus(QString status, bool isRx);
    void notInLink(double frequency);
    void lbtAbort(QString name, double freq);
    void lbtDetect(QString name, double freq);
    void sounding();
    void sendingPosition();
    void soundingComplete();
    void lqaExchange(int berInbound, int sinadInbound, int berOutbound, int sinadOutbound);
    void aleHandshakeComplete();
    void messageReceived(QVariantList varlist);
    void inboundCall(QVariantList varlist, int groupSize, QString groupName, int type);
    void inboundMsg(QVariantList varlist, int groupSize, QString groupName);
    void locationMessageError(QString toAddr, QString fromAddr, QString errormsg);
    void locationMessage(QString toAddr, QString fromAddr, double lat, double lon);
    void emergencyLocationMessage(QString toAddr, QString fromAddr, double lat, double lon);
    void locationRequest(QString fromAddr);
    void messageAbort();
    void dtmMessageAbort();
    void callStatus(QVariantList status);
    // Modem, position and log.
    void ms110Stat(QString state, QString mode, double ber, double fer, int total_syms,
                   int total_bits, int bit_errors, int bytes_buffered);
    void gpsNoFix();
    void gpsFix(double lat, double lon);
    void appendLog(QString logstr);

    // ---- raised by slots of the bridge ----
    void showDirectoryWindow();
    void showMessageWindow();
    void showRadioWindow();
    void showRecentsWindow();
    void showLogWindow();
    void showSpectrumWindow();
    void showSettingsWindow();
    void ctrlConnected();
    void ctrlDisconnected();
    void uiDarkMode(bool mode);
    void loadAleNetCsvResult(bool valid, QString out, QString result);

    // ---- raised by the command palette ----
    void cliCmdResults(QVariantList matches);
    void cliCmdDone();
    void cliSetScan(bool val);
    void guiLaunchCall(QString name, QString network, QString address, QString channel,
                       QString callType = QString());
    void guiLaunchMessage(QString name, QString network, QString address, QString channel,
                          QString callType = QString());
    void guiLaunchCheckProp(QString name, QString avatar, QString network, QString address);

    // saveForm001 wrote nothing; `reason` in the operator's words. Raised
    // before the slot returns -1.
    void operatorLogError(QString reason);

    // ---- part of the window's interface, but nothing the engine sends
    //      raises them (the call pages listen for aqcLinked) ----
    void newVersionAvailable(QString version, QString releaseNotes);
    void contactDbError(QString errorstr);
    void contactDbGetContacts(QVariantList contacts);
    void chanDetect();
    void messageNaked();
    void aqcLinked(double frequency);
    void decoderAbort();
    void sourceError(QString errorstr);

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

    // ---- the QML face's own (bridge_face.cpp) ----
    bool isSplitBuild();
    QString getVersion();
    void setTrayIcon(QSystemTrayIcon* icon);
    void setFullScreen(bool fullscreen);
    void rotateLog();
    QString getCtlUrl();
    QString getEvtUrl();
    QString getMicPubUrl();

    // ---- radio and audio control requests (bridge_control.cpp) ----
    void reinitialize_audio();
    void getRadioCaps();
    int openCat();
    int changeCatControl(QString radio);
    int channelUp();
    int channelDown();
    int changeMode(QString newmode);
    int changeAgc(QString newagc);
    int changeSql(QString newsql);
    int setMemMode();
    int setScan(bool value);
    int GetScanStatus();
    int volumeUp();
    int volumeDown();
    int volumeSet(float level);
    int setFrequency(double newFreq);
    int setModeData();
    int setModeVoice();
    void setUseDataMode(bool val);
    void setPullRtsHigh(bool val);
    void setPullDtrHigh(bool val);
    int setMuteDisabled(bool val);
    int setPttControlType(QString type);
    int changeCatSerialDevice(QString name, int baud, int bits, int parity, int stopbits,
                              bool rtscts);
    void getChannel();
    void getSerialDevices();
    void getPttDevices();
    void getSupportedRadios();
    void source_get_devices();
    void set_input_level(float val);
    void stream_open_device();
    void stream_close_device();
    void sink_get_devices();
    void sink_tx_abort();
    void set_output_level(float val);

    // ---- database requests and the ALE-net CSV import (bridge_control.cpp) ----
    int newAddress(QString address, QString network, int primary);
    int modAddress(QString old_address, QString old_network, QString address, QString network,
                   int primary);
    int deleteAddress(QString address, QString network);
    int findAddress(QString address, QString network);
    int getAllAddresses();
    int getSortedLqa(QVariantList freqs, QString address, int days, int window_hours,
                     bool sorted, int offset_hours);
    int getHistoricalLqa(QVariantList freqs, QString address, int days);
    int newChannel(QString name, double freq, QString mode, bool scan, bool tx,
                   bool bandRxEnable, bool bandTxEnable, bool traffic);
    int modChannel(QString name, double freq, QString mode, bool scan, bool tx,
                   bool bandRxEnable, bool bandTxEnable, bool traffic);
    int deleteChannel(QString name);
    int deleteChannels();
    int findChannel(double freq);
    int findChannel(QString name);
    int findChannels(QVariantList freqs);
    int getChannels();
    int getChannelsFiltered(QString name);
    int newNetwork(QString name, int dwell, int type, int sound, int preamble, QString report_sys,
                   bool voice, bool tx, bool filter_short_addrs, QString channels);
    int modNetwork(QString name, int dwell, int type, int sound, int preamble, QString report_sys,
                   bool voice, bool tx, bool filter_short_addrs, QString channels);
    int deleteNetwork(QString name);
    int findNetwork(QString name);
    int getNetworks();
    int deleteNetworks();
    int modNetworkScan(QString name, int dwell);
    int newNet(QString name, QString address, QString network, int link, int response,
               QString members);
    int modNet(QString name, QString address, QString network, int link, int response,
               QString members);
    int deleteNet(QString name);
    int deleteNets();
    int findNet(QString name);
    int getNets();
    int newSetting(QString config_name, QString config_value);
    int modSetting(QString config_name, QString config_value);
    int deleteSetting(QString config_name);
    int getSetting(QString config_name);
    void loadAleNetCsv(QString path);

    // ---- loading a code plug (bridge_code_plug.cpp) ----
    // Each sends one whole list, which its store keeps whole or refuses
    // whole; answered by codePlugStoreLoaded. The lists as the code-plug
    // loader gives them: settings flat as name, value, name, value ...;
    // the others as its getSelfAddressList, getChannelList, getNetworkList
    // and getAleNetList. `replaceAll`: the store's old entries go first
    // (addresses: those not loaded again); otherwise a loaded entry
    // replaces the one of its name.
    int loadSettings(QVariantList settings);
    int loadAddresses(QVariantList addresses, bool replaceAll);
    int loadChannels(QVariantList channels, bool replaceAll);
    int loadNetworks(QVariantList networks, bool replaceAll);
    int loadNets(QVariantList nets, bool replaceAll);

    // ---- link-controller settings and control requests (bridge_control.cpp) ----
    int set_shares_report_url(QString url);
    int set_shares_report_key(QString key);
    int set_address(QString address, QString address6, QString callsign, QString relayaddress);
    int lc_set_id(QString callsign);
    int set_gps_location(float lat, float lon);
    int set_gps_status(int status);
    int set_gps_enable(bool enabled);
    int set_gps_automatic(bool enabled);
    int acquireAssets();
    int releaseAssets();
    int set_response_preamble_length(int msec);
    int set_ale_call_cycle_time(int msec);
    int set_ale_lqa_exchange_enable(bool val);
    int set_ale_link_timeout(int msec);
    int hold_ale_link_timeout();
    int resume_ale_link_timeout();
    int set_selcall_call_timeout(int msec);
    int set_ale_call_response_timeout(int msec);
    int set_ale_call_ack_timeout(int msec);
    int set_call_listen_timeout(int msec);
    int set_auto_scan_timeout(int msec);
    int set_ale_call_retry_count(int count);
    int set_ale_msg_retry_count(int count);
    int set_aqc_arq_response_timeout(int msec);
    int set_tune_preamble(int msec);
    int set_tune_gap(int msec);
    int set_vox_preamble(int msec);
    int set_silence_preamble(int msec);
    int set_aqc_arq_retry_count(int count);
    int set_reporting(bool value);
    int filterShortAddrs(bool val);
    int set_aqc_use_allcall_preamble(bool checked);
    int set_lbt_timeout(int msec);
    int set_lbt_enable(bool checked);
    int set_anycall_enable(bool checked);
    int set_allcall_enable(bool checked);
    int setGlobalTxEnable(bool val);
    int set_sounding_timeout(int msec);
    int set_sounding_enable(bool checked);
    int set_use_hangup_sound(bool checked, int msec);
    int set_scan_resume_on_hangup(bool value);
    int scan_resume();
    int tx_abort();

    // ---- command palette (bridge_palette.cpp) ----
    void initCliCmds();
    void cliCmdQuery(QString pattern);
    void cliCmdExecute(QString args);

    // ---- operator audio (bridge_audio.cpp) ----
    void operatorPtt(bool val);
    void setChannelAudio(bool val);
    void setChannelAudioDV(bool val);
    void setChannelAudioDVCrypto(bool val);
    void start_operator_audio();
    void stop_operator_audio();
    void operator_play(QString filename);
    int set_operator_output_device(QString name, int rate);
    int set_operator_input_device(QString name, int rate);
    int set_operator_beep_level(float level);
    int set_operator_mic_level(float level);
    int set_operator_channel_level(float level);
    int set_operator_channel_mute(bool val);

    // ---- operator log entry (bridge_operator_log.cpp) ----
    int saveForm001(QString path, QString eventName, QString date, QString time, QString toCall,
                    QString toLocation, QString fromCall, QString fromLocation,
                    QString sentReport, QString recvReport, QString frequency, QString mode,
                    QString notes);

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
    // Whether the split transport has made its ZeroMQ context.
    bool split_context_created() const;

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

    // The split transport's ZeroMQ context and sockets (bridge_split.cpp);
    // none in local mode.
    struct split_link;
    std::unique_ptr<split_link> split_;
    const int split_poll_ms_;
    const int split_poll_count_;

    // Written by the receive path only (the SCANNING radio event, the
    // GET_CHANNELS and GET_NETWORKS replies); the caches under cache_lock_.
    std::atomic<bool> scanning_{false};
    mutable std::mutex cache_lock_;
    QStringList channel_labels_;
    std::vector<ulmar::Network> networks_;

    // The command palette's table {command line, display text}, and its
    // direct entry (bridge_palette.cpp). User-interface thread only.
    std::vector<std::pair<std::string, std::string>> cli_cmds_;
    bool cli_direct_entry_ = false;
    std::string cli_direct_prefix_;
    contact_directory_source contact_directory_source_;

private:
    // The receive path's handlers write the members above.
    friend struct bridge_receive_state;

    // Engine log lines waiting for the GUI thread (app/src/log_backlog.h).
    std::unique_ptr<log_backlog> log_backlog_;

    void send_tx_request(const LinkControllerTxMsg& msg);
    // Sends one inner message under the type in its field 1.
    template <class Msg>
    void send_request(const Msg& msg);
    void local_reply_loop();
    void local_event_loop();
    void operator_mic_loop();
    // Posts one microphone block (local) or publishes it (split).
    void send_mic_block(const float* samples, uint32_t count, bool end_of_message);
    // Sleeps up to `ms` of real time; clear_running, and a press of
    // push-to-talk when `until_ptt`, cut it short.
    void pause_while_running(int ms, bool until_ptt);
    // Split transport: the request thread, one request's exchange, the
    // event thread, and the split halves of opening and closing.
    void request_handler();
    void ctl_transact(const std::string& request);
    void remote_event_loop();
    void open_split_link();
    void close_split_link();
    // Sleeps up to `ms` of real time; a close or clear_running cuts it short.
    void idle_pause(int ms);
    void wake_idle_threads();

    ale_net_csv_reader ale_net_csv_reader_;

    mutable std::mutex store_notices_lock_;
    QStringList store_notices_;

    std::unique_ptr<std::thread> event_thread_;
    std::unique_ptr<std::thread> reply_thread_;
    std::unique_ptr<std::thread> mic_thread_;
    std::unique_ptr<std::thread> request_thread_;

    // Split transport only: requests waiting for the request thread.
    std::deque<std::string> request_queue_;
    std::mutex request_queue_mutex_;

    std::mutex idle_lock_;
    std::condition_variable idle_wake_;
};
