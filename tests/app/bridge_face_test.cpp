// The bridge as QML sees it: its meta-object, and the slots that belong to
// the QML face itself.

#include <QMetaMethod>
#include <QSystemTrayIcon>

#include <algorithm>
#include <filesystem>
#include <set>

#include "bridge_fixture.h"
#include "qml/fake_backend_stub.h"

namespace apptest {
namespace {

// Every signal and slot the QML may use, as "return name(type name, ...)".
const std::vector<std::string> expected_signals{
    "void catConnected()",
    "void catDisconnected()",
    "void catWarn(QString msg)",
    "void catError(QString msg)",
    "void catStatus(QString msg)",
    "void radioControllerError(QString errorstr)",
    "void radioCaps(QVariantList caps)",
    "void scanning()",
    "void notScanning()",
    "void voiceModeChange(bool isVoice)",
    "void squelchChanged(QString squelch)",
    "void channel(QString chname, QString netname, QString chmode, double frequency, bool voice)",
    "void radioControllerGetPttDevices(QVariantList pttDevices)",
    "void radioControllerGetSerialDevices(QVariantList serialDevices)",
    "void radioControllerGetSupportedRadios(QVariantList supportedRadios)",
    "void userScanMode(bool)",
    "void txComplete()",
    "void txActive()",
    "void txAbort()",
    "void audioInterfaceError()",
    "void audioInterfaceFatal()",
    "void audioInterfaceGood()",
    "void rescanComplete()",
    "void sourceGetDevices(QVariantList devices)",
    "void sinkGetDevices(QVariantList devices)",
    "void sinkError(QString errorstr)",
    "void encoderError(QString errorstr)",
    "void modemServerListenFailed(QString message)",
    "void modemServerListening(QString message)",
    "void operatorAudioOpen(bool open, QString problem)",
    "void addressDbError(QString errorstr)",
    "void lqaDbError(QString errorstr)",
    "void channelDbError(QString errorstr)",
    "void networkDbError(QString errorstr)",
    "void aleNetDbError(QString errorstr)",
    "void settingsDbError(QString errorstr)",
    "void addressDbFindAddress(QString address, QString network, bool primary)",
    "void addressDbGetAddresses(QVariantList addresses, QVariantList networks, QVariantList primaries)",
    "void lqaDbGetSortedLqa(QString sortedLqaAddress, QVariantList sortedLqaFreqs, QVariantList sortedLqaBers, QVariantList sortedLqaSinads, QVariantList sortedLqaSources)",
    "void lqaDbGetHistoricalLqa(QString address, QVariantList lqas, QVariantList sources)",
    "void channelDbNewChannelOk()",
    "void channelDbFindChannel(QVariantList names, QVariantList frequencies, QVariantList modes, QVariantList scans, QVariantList txs, QVariantList bandRxEnables, QVariantList bandTxEnables, QVariantList traffics)",
    "void channelDbFindChannels(QVariantList names, QVariantList frequencies, QVariantList modes, QVariantList scans, QVariantList txs, QVariantList bandRxEnables, QVariantList bandTxEnables, QVariantList traffics)",
    "void channelDbGetChannels(QVariantList names, QVariantList frequencies, QVariantList modes, QVariantList scans, QVariantList txs, QVariantList bandRxEnables, QVariantList bandTxEnables, QVariantList traffics)",
    "void networkDbFindNetwork(QVariantList names, QVariantList dwells, QVariantList types, QVariantList sounds, QVariantList preambles, QVariantList reports, QVariantList voices, QVariantList txs, QVariantList filter_short_addrs, QVariantList channels)",
    "void networkDbGetNetworks(QVariantList networks)",
    "void aleNetDbFindNet(QVariantList names, QVariantList addresses, QVariantList networks, QVariantList links, QVariantList responses, QVariantList members)",
    "void aleNetDbGetNets(QVariantList names, QVariantList addresses, QVariantList networks, QVariantList links, QVariantList responses, QVariantList members)",
    "void settingsDbGetSetting(QVariant config_name, QVariant config_value)",
    "void codePlugStoreLoaded(QString store, bool ok)",
    // Beyond the published face: a store file set aside at start.
    "void storeDamaged(QString notice)",
    // Beyond the published face: the store's answer to a change, so that a
    // page keeps a value only once it is stored.
    "void settingsDbModSetting(QString config_name, QString config_value, bool stored, QString reason)",
    "void LinkControllerCtrlError(QString errorstr)",
    // Beyond the published face: a refused transmit request, so that the
    // window that asked stops showing progress.
    "void requestRefused(QString reason, QString toAddress)",
    // Beyond the published face: why an operator-log save wrote nothing.
    "void operatorLogError(QString reason)",
    "void scMessageReceived(QString event)",
    "void aleMessageReceived(QString event, bool toMe)",
    "void callDetect()",
    "void testSent()",
    "void aleTestSent(double frequency, bool handshake)",
    "void callSent()",
    "void messageSent()",
    "void dtmMessageSent()",
    "void messageAcked()",
    "void messageResending()",
    "void cwIdSent()",
    "void revertiveSent()",
    "void linked(QVariantList status, int orderwire, QVariantList tc_names, QVariantList tc_freqs)",
    "void linkFailed(QString failmsg)",
    "void anycallLinking()",
    "void netcallLinking()",
    "void userEventMessage(QString message)",
    "void userStatusMessage(QString message)",
    "void dtmTransferStatus(QString status, bool isRx)",
    "void notInLink(double frequency)",
    "void lbtAbort(QString name, double freq)",
    "void lbtDetect(QString name, double freq)",
    "void sounding()",
    "void sendingPosition()",
    "void soundingComplete()",
    "void lqaExchange(int berInbound, int sinadInbound, int berOutbound, int sinadOutbound)",
    "void aleHandshakeComplete()",
    "void messageReceived(QVariantList varlist)",
    "void inboundCall(QVariantList varlist, int groupSize, QString groupName, int type)",
    "void inboundMsg(QVariantList varlist, int groupSize, QString groupName)",
    "void locationMessageError(QString toAddr, QString fromAddr, QString errormsg)",
    "void locationMessage(QString toAddr, QString fromAddr, double lat, double lon)",
    "void emergencyLocationMessage(QString toAddr, QString fromAddr, double lat, double lon)",
    "void locationRequest(QString fromAddr)",
    "void messageAbort()",
    "void dtmMessageAbort()",
    "void callStatus(QVariantList status)",
    "void ms110Stat(QString state, QString mode, double ber, double fer, int total_syms, "
    "int total_bits, int bit_errors, int bytes_buffered)",
    "void gpsNoFix()",
    "void gpsFix(double lat, double lon)",
    "void appendLog(QString logstr)",
    "void showDirectoryWindow()",
    "void showMessageWindow()",
    "void showRadioWindow()",
    "void showRecentsWindow()",
    "void showLogWindow()",
    "void showSpectrumWindow()",
    "void showSettingsWindow()",
    "void ctrlConnected()",
    "void ctrlDisconnected()",
    "void uiDarkMode(bool mode)",
    "void loadAleNetCsvResult(bool valid, QString out, QString result)",
    "void cliCmdResults(QVariantList matches)",
    "void cliCmdDone()",
    "void cliSetScan(bool val)",
    "void guiLaunchCall(QString name, QString network, QString address, QString channel, QString callType)",
    "void guiLaunchMessage(QString name, QString network, QString address, QString channel, QString callType)",
    "void guiLaunchCheckProp(QString name, QString avatar, QString network, QString address)",
    "void newVersionAvailable(QString version, QString releaseNotes)",
    "void contactDbError(QString errorstr)",
    "void contactDbGetContacts(QVariantList contacts)",
    "void chanDetect()",
    "void messageNaked()",
    "void aqcLinked(double frequency)",
    "void decoderAbort()",
    "void sourceError(QString errorstr)",
};

// Each line must equal what describe() builds, character for character: one space before a
// parameter name, a comma and a space between parameters, a pointer star attached to its type.
// Overloads get one line each in their longest form; the shorter forms that default arguments add
// are left out. The order of lines is free, because the lists are compared as sorted multisets. A
// slot added, removed or changed in the bridge, even by a parameter name alone, needs the same
// change here.
const std::vector<std::string> expected_slots{
    "bool reporting_feature()",
    "bool gps_if_feature()",
    "void setUrl(QString ctlUrl, QString evtUrl, QString micPubUrl)",
    "bool fullScreen()",
    "void enableVersionManager(bool val)",
    "void directoryWindow()",
    "void messageWindow()",
    "void radioWindow()",
    "void recentsWindow()",
    "void logWindow()",
    "void spectrumWindow()",
    "void settingsWindow()",
    "void openCtrlConnection()",
    "void closeCtrlConnection()",
    "void setWaterfallData(bool val)",
    "QVariantList get_operator_devices()",
    "QVariantList get_operator_input_devices()",
    "void showMessage(QString notificationTitle, QString notificationMsg)",
    "int set_gps_device_enable(bool enabled)",
    "void setUiModeDark(bool mode)",
    "void onHeartbeatTimeout()",
    "void reinitialize_audio()",
    "void getRadioCaps()",
    "int openCat()",
    "int changeCatControl(QString radio)",
    "int channelUp()",
    "int channelDown()",
    "int changeMode(QString newmode)",
    "int changeAgc(QString newagc)",
    "int changeSql(QString newsql)",
    "int setMemMode()",
    "int setScan(bool value)",
    "int GetScanStatus()",
    "int volumeUp()",
    "int volumeDown()",
    "int volumeSet(float level)",
    "int setFrequency(double newFreq)",
    "int setModeData()",
    "int setModeVoice()",
    "void setUseDataMode(bool val)",
    "void setPullRtsHigh(bool val)",
    "void setPullDtrHigh(bool val)",
    "int setMuteDisabled(bool val)",
    "int setPttControlType(QString type)",
    "int changeCatSerialDevice(QString name, int baud, int bits, int parity, int stopbits, bool rtscts)",
    "void getChannel()",
    "void getSerialDevices()",
    "void getPttDevices()",
    "void getSupportedRadios()",
    "void source_get_devices()",
    "void set_input_level(float val)",
    "void stream_open_device()",
    "void stream_close_device()",
    "void sink_get_devices()",
    "void sink_tx_abort()",
    "void set_output_level(float val)",
    "int newAddress(QString address, QString network, int primary)",
    "int modAddress(QString old_address, QString old_network, QString address, QString network, int primary)",
    "int deleteAddress(QString address, QString network)",
    "int findAddress(QString address, QString network)",
    "int getAllAddresses()",
    "int getSortedLqa(QVariantList freqs, QString address, int days, int window_hours, bool sorted, int offset_hours)",
    "int getHistoricalLqa(QVariantList freqs, QString address, int days)",
    "int newChannel(QString name, double freq, QString mode, bool scan, bool tx, bool bandRxEnable, bool bandTxEnable, bool traffic)",
    "int modChannel(QString name, double freq, QString mode, bool scan, bool tx, bool bandRxEnable, bool bandTxEnable, bool traffic)",
    "int deleteChannel(QString name)",
    "int deleteChannels()",
    "int findChannel(double freq)",
    "int findChannel(QString name)",
    "int findChannels(QVariantList freqs)",
    "int getChannels()",
    "int getChannelsFiltered(QString name)",
    "int newNetwork(QString name, int dwell, int type, int sound, int preamble, QString report_sys, bool voice, bool tx, bool filter_short_addrs, QString channels)",
    "int modNetwork(QString name, int dwell, int type, int sound, int preamble, QString report_sys, bool voice, bool tx, bool filter_short_addrs, QString channels)",
    "int deleteNetwork(QString name)",
    "int findNetwork(QString name)",
    "int getNetworks()",
    "int deleteNetworks()",
    "int modNetworkScan(QString name, int dwell)",
    "int newNet(QString name, QString address, QString network, int link, int response, QString members)",
    "int modNet(QString name, QString address, QString network, int link, int response, QString members)",
    "int deleteNet(QString name)",
    "int deleteNets()",
    "int findNet(QString name)",
    "int getNets()",
    "int newSetting(QString config_name, QString config_value)",
    "int modSetting(QString config_name, QString config_value)",
    "int deleteSetting(QString config_name)",
    "int getSetting(QString config_name)",
    "void loadAleNetCsv(QString path)",
    "int loadSettings(QVariantList settings)",
    "int loadAddresses(QVariantList addresses, bool replaceAll)",
    "int loadChannels(QVariantList channels, bool replaceAll)",
    "int loadNetworks(QVariantList networks, bool replaceAll)",
    "int loadNets(QVariantList nets, bool replaceAll)",
    "int set_shares_report_url(QString url)",
    "int set_shares_report_key(QString key)",
    "int set_address(QString address, QString address6, QString callsign, QString relayaddress)",
    "int lc_set_id(QString callsign)",
    "int set_gps_location(float lat, float lon)",
    "int set_gps_status(int status)",
    "int set_gps_enable(bool enabled)",
    "int set_gps_automatic(bool enabled)",
    "int acquireAssets()",
    "int releaseAssets()",
    "int set_response_preamble_length(int msec)",
    "int set_ale_call_cycle_time(int msec)",
    "int set_ale_lqa_exchange_enable(bool val)",
    "int set_ale_link_timeout(int msec)",
    "int hold_ale_link_timeout()",
    "int resume_ale_link_timeout()",
    "int set_selcall_call_timeout(int msec)",
    "int set_ale_call_response_timeout(int msec)",
    "int set_ale_call_ack_timeout(int msec)",
    "int set_call_listen_timeout(int msec)",
    "int set_auto_scan_timeout(int msec)",
    "int set_ale_call_retry_count(int count)",
    "int set_ale_msg_retry_count(int count)",
    "int set_aqc_arq_response_timeout(int msec)",
    "int set_tune_preamble(int msec)",
    "int set_tune_gap(int msec)",
    "int set_vox_preamble(int msec)",
    "int set_silence_preamble(int msec)",
    "int set_aqc_arq_retry_count(int count)",
    "int set_reporting(bool value)",
    "int filterShortAddrs(bool val)",
    "int set_aqc_use_allcall_preamble(bool checked)",
    "int set_lbt_timeout(int msec)",
    "int set_lbt_enable(bool checked)",
    "int set_anycall_enable(bool checked)",
    "int set_allcall_enable(bool checked)",
    "int setGlobalTxEnable(bool val)",
    "int set_sounding_timeout(int msec)",
    "int set_sounding_enable(bool checked)",
    "int set_use_hangup_sound(bool checked, int msec)",
    "int set_scan_resume_on_hangup(bool value)",
    "int scan_resume()",
    "int tx_abort()",
    "int send_selective(int type, int preamble_len, QString to, QString from)",
    "int send_selective(int type, int preamble_len, QString to, QString from, QString network, QVariantList channels)",
    "int send_test(int type, int preamble_len, QString to, QString from)",
    "int send_test(int type, int preamble_len, QString to, QString from, QString network, QVariantList channels)",
    "int send_page(int type, int preamble_len, QString to, QString from, QString message)",
    "int send_page(int type, int preamble_len, QString to, QString from, QString message, QString network, QVariantList channels)",
    "int send_location_req(int type, int preamble_len, QString to, QString from)",
    "int send_location_res(int type, int preamble_len, QString to, QString from, float lat, float lon, int status)",
    "int send_emergency_location(int type, int preamble_len, QString to, QString from, float lat, float lon, int status, QVariantList channels)",
    "int send_selective_revertive(int type)",
    "int send_test_revertive(int type)",
    "int send_cw(QString callsign, QString network, int wpm)",
    "int send_cw_hup(QString callsign, int wpm)",
    "int send_nocw_hup()",
    "int send_tune(QString channel, int msec)",
    "int send_ale_call(QString to, QString network, QString remote_addr, QVariantList chans, bool lqa_test, bool link_on_test_complete, bool ignore_lbt, bool qsy_traffic, bool link_option)",
    "int send_ale_call(QString to, QString network, QString remote_addr, QVariantList chans, bool lqa_test, bool link_on_test_complete, bool ignore_lbt, bool qsy_traffic, double qsy_frequency, bool link_option)",
    "int send_ale_call(QString to, QString message, QString network, QString remote_addr, QVariantList channels, bool lqa_test, bool link_on_test_complete, bool ignore_lbt, bool qsy_traffic, bool linkOption)",
    "int send_ale_test(QString to, QString network, QString remote_addr, QVariantList chans)",
    "int send_hangup()",
    "int send_aqc_call(QString to, QString network, QVariantList channels, bool lqa_test, bool link_on_test_complete, bool ignore_lbt, bool qsy_traffic, QString remote_addr, bool link_option)",
    "int send_aqc_call(QString to, QString message, QString network, QVariantList channels, bool lqa_test, bool link_on_test_complete, bool ignore_lbt, bool qsy_traffic, QString remote_addr, bool link_option)",
    "int send_ale_sounding(QString network, QVariantList chans)",
    "int send_aqc_sounding()",
    "int send_aqc_sounding(QString network, QVariantList chans)",
    "int abort_message()",
    "int enc_set_id(QString id)",
    "int dec_set_id(QString id)",
    "int set_call_detect_threshold(float threshold)",
    "int set_selcall_call_detect_threshold(float threshold)",
    "void initCliCmds()",
    "void cliCmdQuery(QString pattern)",
    "void cliCmdExecute(QString args)",
    "void operatorPtt(bool val)",
    "void setChannelAudio(bool val)",
    "void setChannelAudioDV(bool val)",
    "void setChannelAudioDVCrypto(bool val)",
    "void start_operator_audio()",
    "void stop_operator_audio()",
    "void operator_play(QString filename)",
    "int set_operator_output_device(QString name, int rate)",
    "int set_operator_input_device(QString name, int rate)",
    "int set_operator_beep_level(float level)",
    "int set_operator_mic_level(float level)",
    "int set_operator_channel_level(float level)",
    "int set_operator_channel_mute(bool val)",
    "QString getCtlUrl()",
    "QString getEvtUrl()",
    "QString getMicPubUrl()",
    "int saveForm001(QString path, QString eventName, QString date, QString time, QString toCall, QString toLocation, QString fromCall, QString fromLocation, QString sentReport, QString recvReport, QString frequency, QString mode, QString notes)",
    "bool isSplitBuild()",
    "QString getVersion()",
    "void setTrayIcon(QSystemTrayIcon* icon)",
    "void setFullScreen(bool fullscreen)",
    "void rotateLog()",
};

// Checks the settings pages ask of the bridge before they store an address,
// and what the window reads at start.
const std::vector<std::string> expected_invokables{
    "bool reportUrlUsable(QString url)",
    "bool reportHostUsable(QString host)",
    // The store files set aside since the start, for the window's notice.
    "QStringList storeNotices()",
};

// A method as the lists above write it.
std::string describe(const QMetaMethod& m) {
    // The return type comes first, "void" included, so a slot that changes from void to int no
    // longer matches its line.
    std::string out = std::string(m.typeName()) + " " + m.name().toStdString() + "(";
    const auto names = m.parameterNames();
    // Qt keeps these names in normalised form: a parameter declared as a const reference to
    // QString reads as plain QString. The lists therefore can't tell the two declarations apart.
    const auto types = m.parameterTypes();
    for (int i = 0; i < m.parameterCount(); ++i) {
        // The separator goes before the second and later parameters, so a method without
        // parameters ends as "name()".
        if (i > 0) out += ", ";
        out += types[i].toStdString();
        // A parameter left unnamed in the declaration has an empty name here; then only the type
        // is written, as in "void userScanMode(bool)", with no trailing space.
        if (!names[i].isEmpty()) out += " " + names[i].toStdString();
    }
    return out + ")";
}

// The bridge's own methods of one kind, leaving out the forms that default
// arguments add.
std::multiset<std::string> own_methods(const QMetaObject& meta, QMetaMethod::MethodType kind) {
    // A multiset keeps equal descriptions apart, so two methods that read the same count as two
    // and not as one.
    std::multiset<std::string> out;
    // methodOffset is the number of methods inherited from base classes. Starting there leaves out
    // QObject's own, such as destroyed and deleteLater, which are not part of the bridge's lists.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        // For each default argument the meta-object holds an extra, shorter entry marked Cloned.
        // guiLaunchCall, for example, has entries with 5 and with 4 parameters, and only the one
        // with 5 passes this test.
        if (m.methodType() == kind && !(m.attributes() & QMetaMethod::Cloned)) out.insert(describe(m));
    }
    return out;
}

// Building from the iterator range sorts the lines, which beyond() depends on, and keeps a line
// that was listed twice by mistake, so that it shows up as a difference.
std::multiset<std::string> as_set(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

// What `a` holds beyond `b`.
std::vector<std::string> beyond(const std::multiset<std::string>& a,
                                const std::multiset<std::string>& b) {
    // The result is one-sided: what `b` holds and `a` lacks is not reported, so a full comparison
    // takes two calls with the arguments swapped.
    std::vector<std::string> out;
    // set_difference needs both ranges sorted by the same order, which the multisets guarantee. It
    // subtracts by count: two equal lines in `a` against one in `b` leave one in the result.
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// Collects the parameter count of each entry with this name, overloads and default-argument forms
// alike. Unlike own_methods it does not skip the cloned entries, since they are what its caller
// wants to see. An unknown name gives an empty list.
std::vector<int> parameter_counts(const QMetaObject& meta, const char* name) {
    std::vector<int> out;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).name() == name) out.push_back(meta.method(i).parameterCount());
    // Sorted, so the expected numbers don't depend on the order in which the overloads are
    // declared.
    std::sort(out.begin(), out.end());
    return out;
}

// Compares the compiled meta-object with the three lists above in both directions. QML finds
// signals and slots by name at run time, so a renamed or dropped one would otherwise surface only
// when a page uses it.
TEST(BridgeFace, MetaObjectHoldsExactlyTheSignalsAndSlots) {
    // The static meta-object can be read without building a bridge, so this test starts no threads
    // and touches no mailbox.
    const QMetaObject& meta = backend_stub_qt::staticMetaObject;
    EXPECT_STREQ(meta.className(), "backend_stub_qt");
    // The same two checks run for signals and for slots; each pair carries the method kind and the
    // list that belongs to it.
    for (const auto& [kind, expected] :
         {std::pair{QMetaMethod::Signal, as_set(expected_signals)},
          std::pair{QMetaMethod::Slot, as_set(expected_slots)}}) {
        const auto declared = own_methods(meta, kind);
        // Two one-way differences print just the lines that disagree, where comparing the whole
        // sets would print everything. A renamed parameter shows up twice: its old line under
        // "missing" and its new one under "not in the list".
        EXPECT_EQ(beyond(expected, declared), std::vector<std::string>{}) << "missing";
        EXPECT_EQ(beyond(declared, expected), std::vector<std::string>{}) << "not in the list";
    }
    // Qt reports an invokable that is neither signal nor slot under the kind Method. This list is
    // short enough to compare whole.
    EXPECT_EQ(own_methods(meta, QMetaMethod::Method), as_set(expected_invokables)) << "no other invokables";
    // propertyCount includes inherited properties such as objectName, and propertyOffset counts
    // only those, so equal numbers mean that the class adds none of its own.
    EXPECT_EQ(meta.propertyCount(), meta.propertyOffset()) << "no properties";
    // QObject has to be the direct base. With another meta-object in between, methodOffset would
    // also skip that class's methods, and they would escape the lists.
    EXPECT_EQ(meta.superClass(), &QObject::staticMetaObject);
}

// own_methods leaves the shorter forms out, so they are pinned down here by their parameter
// counts. Dropping a default argument would break QML calls that rely on it while the full
// signature still matched its list.
TEST(BridgeFace, DefaultArgumentsOfferTheShorterForms) {
    const QMetaObject& meta = backend_stub_qt::staticMetaObject;
    // Two overloads with 9 and 10 parameters, each with its last two arguments defaulted: the
    // first offers 9, 8 and 7, the second 10, 9 and 8. Sorted together that gives 7, 8, 8, 9, 9,
    // 10.
    EXPECT_EQ(parameter_counts(meta, "send_aqc_call"), (std::vector<int>{7, 8, 8, 9, 9, 10}));
    // Three overloads of 9, 10 and 10 parameters and no further entries, so none of them has a
    // default argument and callers must pass the full list.
    EXPECT_EQ(parameter_counts(meta, "send_ale_call"), (std::vector<int>{9, 10, 10}));
    // Five parameters in full and four without callType, the only one that may be left out.
    EXPECT_EQ(parameter_counts(meta, "guiLaunchCall"), (std::vector<int>{4, 5}));
    EXPECT_EQ(parameter_counts(meta, "guiLaunchMessage"), (std::vector<int>{4, 5}));
}

// The slot setTrayIcon takes this pointer type, and Qt has to know a type by name to pass it
// through a dynamic call.
TEST(BridgeFace, TrayIconPointerIsAKnownType) {
    // Built before the lookup, so that any registration done during construction has already
    // happened. The object is not used otherwise.
    recording_bridge bridge;
    EXPECT_NE(QMetaType::type("QSystemTrayIcon*"), QMetaType::UnknownType);
}

// The fake can stand in for the bridge in QML tests only while it shows QML the very same methods.
TEST(BridgeFace, TheQmlTestsFakeIsTheBridgeToQml) {
    fake_backend_stub fake;
    // metaObject() is virtual and the comparison is by address. A Q_OBJECT macro in the fake would
    // give it a meta-object of its own and fail here, even if it added no signal or slot.
    EXPECT_EQ(fake.metaObject(), &backend_stub_qt::staticMetaObject);
    // Called before the fake goes out of scope; on the recording bridge the same call ends the two
    // threads that run while the link is closed.
    fake.clear_running();
}

// The text is pinned as a whole, so code that reads it can count on every character.
TEST(BridgeFace, VersionTextNeverChanges) {
    recording_bridge bridge;
    const QString version = bridge.getVersion();
    // The platform part is expected as this literal too, wherever the test runs; it is not meant
    // to describe the machine underneath.
    EXPECT_EQ(version, "ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)");
    // 13 characters up to the end of the number, one space, and 29 for the bracketed part.
    EXPECT_EQ(version.size(), 43);
    // Repeated calls must give the same text, which rules out anything counted or drawn anew per
    // call.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bridge.getVersion(), version);
}

// The answer is asked for both before and after opening, because it must not depend on the state
// of the link.
TEST(BridgeFace, NeverASplitBuild) {
    // This is a plain TEST without the fixture that drains the mailboxes, so it clears leftovers
    // of earlier tests itself before opening the link.
    drain_link_mailboxes();
    recording_bridge bridge;
    EXPECT_FALSE(bridge.isSplitBuild());
    bridge.openCtrlConnection();
    EXPECT_FALSE(bridge.isSplitBuild());
    // Ends the poller and the waiter that the open call started, before the bridge goes out of
    // scope.
    bridge.closeCtrlConnection();
}

// Counterpart to the core test that reads 0 when nothing has set the flag: here the setter runs
// first and the getter must return and print 1.
TEST(BridgeFace, FullScreenIsStoredAndEchoed) {
    recording_bridge bridge;
    {
        // The block ends this capture before the next console is created, so each one sees only
        // the output of its own call.
        console c;
        bridge.setFullScreen(true);
        c.take();
        // The number follows "flag" with no space between. The line is searched for and not
        // compared with the whole output, since other threads of the bridge may write to stderr at
        // the same time.
        EXPECT_NE(c.err().find("setting fullscreen flag1\n"), std::string::npos);
    }
    console c;
    // The getter writes a line as well as returning the value, so the capture has to be in place
    // before this call.
    EXPECT_TRUE(bridge.fullScreen());
    c.take();
    EXPECT_NE(c.err().find("returning fullscreen = 1\n"), std::string::npos);
}

// The bridge hands back the addresses without changing them; no link is opened in this test.
TEST(BridgeFace, UrlsComeBackAsStored) {
    recording_bridge bridge;
    // Read before setUrl, to fix the state a new bridge starts in.
    EXPECT_EQ(bridge.getCtlUrl(), "");
    // Three different values, so a mix-up between the control, event and microphone addresses
    // shows in one of the checks below.
    bridge.setUrl("tcp://a", "tcp://b", "tcp://c");
    EXPECT_EQ(bridge.getCtlUrl(), "tcp://a");
    EXPECT_EQ(bridge.getEvtUrl(), "tcp://b");
    EXPECT_EQ(bridge.getMicPubUrl(), "tcp://c");
}

// The slot stays callable from QML, but it must neither rename, remove, create nor empty a log
// file in the working directory.
TEST(BridgeFace, RotateLogLeavesTheLogFilesAlone) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const fs::path dir = fs::temp_directory_path() / ("rotate_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The working directory belongs to the whole process, so it is remembered here and put back at
    // the end; later tests would otherwise run from a deleted directory.
    const fs::path previous = fs::current_path();
    // rotateLog takes no path, so the directory is switched before the files are written and the
    // bridge is built; relative names then resolve inside the scratch directory.
    fs::current_path(dir);
    // The stream is a temporary, destroyed at the end of the statement, so the text is on file and
    // the file closed before rotateLog runs.
    std::ofstream("debug.log") << "line\n";
    // With an older log beside the current one, a rotation would show as an additional name or as
    // changed content in debug.log.
    std::ofstream("debug.log.0") << "older\n";
    recording_bridge bridge;
    bridge.rotateLog();
    std::vector<std::string> files;
    // Only the file name is kept, so the expected list doesn't depend on where the temporary
    // directory lies.
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
    // directory_iterator gives entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(files.begin(), files.end());
    // A non-fatal check: if it fails, the test still goes on to restore the working directory and
    // delete the scratch files.
    EXPECT_EQ(files, (std::vector<std::string>{"debug.log", "debug.log.0"}));
    // The names alone would not reveal a log that was emptied or replaced, so the first line is
    // read back too.
    std::ifstream in("debug.log");
    std::string line;
    std::getline(in, line);
    // getline drops the newline, so "line\n" in the file is compared as "line".
    EXPECT_EQ(line, "line");
    // The process leaves the scratch directory before deleting it, so it never stands in a
    // directory that is gone.
    fs::current_path(previous);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace apptest
