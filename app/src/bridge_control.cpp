// Radio and audio control, station-database requests and link-controller
// settings and commands. Each slot translates its arguments into one inner
// message (three send two) and returns 0 at once; none checks its
// arguments. The answers come back as signals through the receive path.

#include <QDebug>
#include <QUrl>

#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "app/backend_stub_qt.h"
#include "channeldbctrlmsg.pb.h"
#include "controlmsg.pb.h"
#include "csv/ale_net_csv.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "lqadbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace {

// Text enters the messages as UTF-8. A null and an empty QString both become an empty string, so
// the receiver cannot tell them apart.
std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Starts every message of this file. The type has to be set here because `send_request` reads it
// back to label the envelope; a message built without it would travel under the default type.
template <class Msg>
Msg typed(MessageType type) {
    Msg msg;
    msg.set_type(type);
    return msg;
}

// Frequencies from QML: each element as QVariant converts it to int (0
// when it does not), sent as a double.
template <class AddFn>
void add_frequencies(const QVariantList& freqs, AddFn add) {
    // An element that does not convert still goes out, as 0, so the list keeps its length and
    // order. Passing through int also means that fractions do not survive.
    for (const QVariant& f : freqs) add(static_cast<double>(f.toInt()));
}

using radio = RadioControllerCtrlMsg;
using lc = LinkControllerCtrlMsg;

}  // namespace

// The type travels twice, inside the message and on the envelope around it, and taking the second
// from the first keeps them equal. Delivery is up to `send_backend_msg`, which drops the request
// while disconnected; the slots then still return 0. The template is defined in this source file,
// so slots elsewhere, such as the code-plug ones, call `send_backend_msg` themselves.
template <class Msg>
void backend_stub_qt::send_request(const Msg& msg) {
    send_backend_msg(msg.type(), msg.SerializeAsString());
}

// ---- sound card and audio service ----

void backend_stub_qt::reinitialize_audio() { send_request(typed<AudioControlMsg>(AUDIO_IF_RESCAN)); }
// This command and its neighbours carry nothing but their type. The types name the direction: SINK
// for output, SOURCE for input, STREAM for opening and closing the device.
void backend_stub_qt::sink_get_devices() { send_request(typed<AudioControlMsg>(SINK_GET_DEVICES)); }
void backend_stub_qt::source_get_devices() {
    send_request(typed<AudioControlMsg>(SOURCE_GET_DEVICES));
}
void backend_stub_qt::stream_open_device() {
    send_request(typed<AudioControlMsg>(STREAM_OPEN_DEVICE));
}
void backend_stub_qt::stream_close_device() {
    send_request(typed<AudioControlMsg>(STREAM_CLOSE_DEVICE));
}
// Goes out as an audio message. `tx_abort` at the end of this file is a separate command to the
// link controller, and neither slot sends the other's.
void backend_stub_qt::sink_tx_abort() { send_request(typed<AudioControlMsg>(SINK_TX_ABORT)); }

// The level is sent as given, with no clamping to a range.
void backend_stub_qt::set_output_level(float val) {
    auto msg = typed<AudioControlMsg>(SET_OUTPUT_LEVEL);
    msg.set_level(val);
    send_request(msg);
}

void backend_stub_qt::set_input_level(float val) {
    auto msg = typed<AudioControlMsg>(SET_INPUT_LEVEL);
    msg.set_level(val);
    send_request(msg);
}

// ---- radio controller ----

namespace {

// Builds a request with one text field. The field is chosen by passing its setter, so five slots
// share this code: `changeMode("USB")` passes `set_mode` and gets a CHANGE_MODE message whose mode
// is "USB". Type and setter must be chosen to fit each other, since the compiler accepts any
// pairing.
radio radio_text(MessageType type, void (radio::*set)(const std::string&), const QString& value) {
    auto msg = typed<radio>(type);
    (msg.*set)(utf8(value));
    return msg;
}

// Radio switches travel in the `enable` field, whereas link-controller switches use `value` (see
// `lc_value`). The two helpers are therefore not interchangeable, even where one slot sends both
// messages.
radio radio_flag(MessageType type, bool value) {
    auto msg = typed<radio>(type);
    msg.set_enable(value);
    return msg;
}

}  // namespace

// `send_request` returns nothing, so the comma operator runs it and then yields the 0 for QML. The
// 0 says nothing about whether the radio obeyed or the message was even sent. The same form is
// used by the one-line slots below.
int backend_stub_qt::openCat() { return send_request(typed<radio>(OPEN_DRIVER)), 0; }
int backend_stub_qt::channelUp() { return send_request(typed<radio>(CHANNEL_UP)), 0; }
int backend_stub_qt::channelDown() { return send_request(typed<radio>(CHANNEL_DOWN)), 0; }
int backend_stub_qt::setMemMode() { return send_request(typed<radio>(SET_MEM_MODE)), 0; }
int backend_stub_qt::volumeUp() { return send_request(typed<radio>(VOLUME_UP)), 0; }
int backend_stub_qt::volumeDown() { return send_request(typed<radio>(VOLUME_DOWN)), 0; }
int backend_stub_qt::setModeData() { return send_request(typed<radio>(SET_MODE_DATA)), 0; }
int backend_stub_qt::setModeVoice() { return send_request(typed<radio>(SET_MODE_VOICE)), 0; }
// These queries return nothing to the caller; a page has to be listening for the answering signal
// before it asks.
void backend_stub_qt::getSupportedRadios() { send_request(typed<radio>(GET_SUPPORTED_RADIOS)); }
void backend_stub_qt::getChannel() { send_request(typed<radio>(GET_CHANNEL)); }
void backend_stub_qt::getRadioCaps() { send_request(typed<radio>(GET_RADIO_CAPS)); }

void backend_stub_qt::getSerialDevices() {
    qDebug().noquote() << "void backend_stub_qt::getSerialDevices() : Called!";
    send_request(typed<radio>(GET_SERIAL_DEVICES));
}

void backend_stub_qt::getPttDevices() {
    qDebug().noquote() << "void backend_stub_qt::getPttDevices() : Called!";
    send_request(typed<radio>(GET_PTT_DEVICES));
}

int backend_stub_qt::changeCatControl(QString radio_name) {
    send_request(radio_text(CHANGE_DRIVER, &radio::set_radio_name, radio_name));
    return 0;
}

int backend_stub_qt::setPttControlType(QString type) {
    send_request(radio_text(CHANGE_PTT_TYPE, &radio::set_ptt_type, type));
    return 0;
}

int backend_stub_qt::changeMode(QString newmode) {
    send_request(radio_text(CHANGE_MODE, &radio::set_mode, newmode));
    return 0;
}

int backend_stub_qt::changeAgc(QString newagc) {
    send_request(radio_text(CHANGE_AGC, &radio::set_agc, newagc));
    return 0;
}

int backend_stub_qt::changeSql(QString newsql) {
    send_request(radio_text(CHANGE_SQUELCH, &radio::set_squelch, newsql));
    return 0;
}

int backend_stub_qt::changeCatSerialDevice(QString name, int baud, int bits, int parity,
                                           int stopbits, bool rtscts) {
    // "None" is the page's entry for no device: nothing is sent, so this call leaves the engine's
    // serial setting untouched. The comparison is exact, and a name such as "none" would be sent
    // like any other.
    if (name == QLatin1String("None")) return 0;
    auto msg = typed<radio>(CHANGE_SERIAL_DEVICE);
    // The field is a list, of which this request fills one entry. The message owns the entry, so
    // the pointer is good only as long as `msg` lives.
    auto* device = msg.add_serial_devices();
    device->set_name(utf8(name));
    device->set_baud(baud);
    device->set_bits(bits);
    device->set_parity(parity);
    device->set_stopbits(stopbits);
    device->set_rtscts(rtscts);
    send_request(msg);
    return 0;
}

// setFrequency, setScan and GetScanStatus are for the station's own
// transceiver: logical channel 0.
int backend_stub_qt::setFrequency(double newFreq) {
    // The frequency stays a double all the way, unlike those in frequency lists, which pass
    // through int.
    auto msg = typed<radio>(SET_FREQUENCY);
    msg.set_frequency(newFreq);
    msg.set_logical_channel(0);
    send_request(msg);
    return 0;
}

int backend_stub_qt::setScan(bool value) {
    // The switch goes into `enable` through the helper; the channel is added afterwards because
    // the helper's other callers send none.
    auto msg = radio_flag(SET_SCAN, value);
    msg.set_logical_channel(0);
    send_request(msg);
    return 0;
}

int backend_stub_qt::GetScanStatus() {
    auto msg = typed<radio>(SCAN_STATUS);
    msg.set_logical_channel(0);
    send_request(msg);
    return 0;
}

int backend_stub_qt::volumeSet(float level) {
    auto msg = typed<radio>(VOLUME_SET);
    msg.set_volume(level);
    send_request(msg);
    return 0;
}

void backend_stub_qt::setUseDataMode(bool val) { send_request(radio_flag(SET_USE_DATA_MODE, val)); }
void backend_stub_qt::setPullRtsHigh(bool val) { send_request(radio_flag(SET_PULL_RTS_HIGH, val)); }
void backend_stub_qt::setPullDtrHigh(bool val) { send_request(radio_flag(SET_PULL_DTR_HIGH, val)); }
int backend_stub_qt::setMuteDisabled(bool val) {
    send_request(radio_flag(USER_MUTE_DISABLE, val));
    return 0;
}

// ---- station database ----

namespace {

// Address and network go together in adding, changing, deleting and finding, since an address is
// stored per network. The text is sent as typed; `loadAddresses`, in contrast, turns every address
// into upper case first.
AddressDbCtrlMsg address_msg(MessageType type, const QString& address, const QString& network) {
    auto msg = typed<AddressDbCtrlMsg>(type);
    msg.set_address(utf8(address));
    msg.set_network(utf8(network));
    return msg;
}

// Used for both new and changed channels. Five bools stand side by side here, so a swapped pair
// compiles without complaint; keep the order equal to that of the slots. The frequency is not
// rounded, while `loadChannels` rounds: 7102000.4 goes out unchanged from here but as 7102000 from
// there. `scan` is a number in the message, hence the 1 or 0.
ChannelDbCtrlMsg channel_msg(MessageType type, const QString& name, double freq,
                             const QString& mode, bool scan, bool tx, bool bandRxEnable,
                             bool bandTxEnable, bool traffic) {
    auto msg = typed<ChannelDbCtrlMsg>(type);
    msg.set_name(utf8(name));
    msg.set_frequency(freq);
    msg.set_mode(utf8(mode));
    msg.set_scan(scan ? 1 : 0);
    msg.set_tx(tx);
    msg.set_band_rx_enable(bandRxEnable);
    msg.set_band_tx_enable(bandTxEnable);
    msg.set_traffic(traffic);
    return msg;
}

// For messages whose only key is a name: channels, networks and nets. The message type must be
// given explicitly, as in `named<AleNetDbCtrlMsg>(DELETE_NET, name)`, because it cannot be deduced
// from the arguments.
template <class Msg>
Msg named(MessageType type, const QString& name) {
    auto msg = typed<Msg>(type);
    msg.set_name(utf8(name));
    return msg;
}

// Callers pass no scan switch, as it follows from the dwell: a dwell of 5 gives scan 1, and 0 or a
// negative dwell gives scan 0. The dwell itself is sent unchanged in either case. The four ints in
// a row are dwell, type, sound and preamble, in the order the slots use.
NetworkDbCtrlMsg network_msg(MessageType type, const QString& name, int dwell, int net_type,
                             int sound, int preamble, const QString& report_sys, bool voice,
                             bool tx, bool filter_short_addrs, const QString& channels) {
    auto msg = named<NetworkDbCtrlMsg>(type, name);
    // A network is scanned exactly when its dwell is above 0.
    msg.set_scan(dwell > 0 ? 1 : 0);
    msg.set_dwell(dwell);
    msg.set_net_type(net_type);
    msg.set_sound(sound);
    msg.set_preamble(preamble);
    msg.set_report_sys(utf8(report_sys));
    msg.set_voice(voice);
    msg.set_tx(tx);
    msg.set_filter_short_addrs(filter_short_addrs);
    msg.set_channels(utf8(channels));
    return msg;
}

// `members` is one text holding the whole list, joined by commas as in `loadNets`. `response` goes
// out as the number given, where `loadNets` reduces it to 1 or 0.
AleNetDbCtrlMsg net_msg(MessageType type, const QString& name, const QString& address,
                        const QString& network, int link, int response, const QString& members) {
    auto msg = named<AleNetDbCtrlMsg>(type, name);
    msg.set_address(utf8(address));
    msg.set_network(utf8(network));
    msg.set_link(link);
    msg.set_response(response);
    msg.set_members(utf8(members));
    return msg;
}

// The form without a value serves deleting and reading, where the name alone picks the setting.
SettingsDbCtrlMsg setting_msg(MessageType type, const QString& name) {
    auto msg = typed<SettingsDbCtrlMsg>(type);
    msg.set_config_name(utf8(name));
    return msg;
}

// Adds the value to the form above, for storing. Values are text, so a caller formats numbers and
// switches itself.
SettingsDbCtrlMsg setting_msg(MessageType type, const QString& name, const QString& value) {
    auto msg = setting_msg(type, name);
    msg.set_config_value(utf8(value));
    return msg;
}

// Holds what both quality queries share. The fields only the sorted query knows, its window,
// sorting and offset, are added by `getSortedLqa` afterwards.
LqaDbCtrlMsg lqa_msg(MessageType type, const QVariantList& freqs, const QString& address,
                     int days) {
    auto msg = typed<LqaDbCtrlMsg>(type);
    add_frequencies(freqs, [&](double f) { msg.add_freqs(f); });
    msg.set_address(utf8(address));
    msg.set_days(days);
    return msg;
}

}  // namespace

int backend_stub_qt::newAddress(QString address, QString network, int primary) {
    auto msg = address_msg(NEW_ADDRESS, address, network);
    // Any number but 0 counts as primary, so 1, 2 and -1 all give true.
    msg.set_primary(primary != 0);
    send_request(msg);
    return 0;
}

int backend_stub_qt::modAddress(QString old_address, QString old_network, QString address,
                                QString network, int primary) {
    auto msg = address_msg(MOD_ADDRESS, address, network);
    // The old pair travels beside the new one, because address and network are themselves what
    // names the entry and either may be the part that changes.
    msg.set_old_address(utf8(old_address));
    msg.set_old_network(utf8(old_network));
    msg.set_primary(primary != 0);
    send_request(msg);
    return 0;
}

int backend_stub_qt::deleteAddress(QString address, QString network) {
    return send_request(address_msg(DELETE_ADDRESS, address, network)), 0;
}
int backend_stub_qt::findAddress(QString address, QString network) {
    return send_request(address_msg(FIND_ADDRESS, address, network)), 0;
}
int backend_stub_qt::getAllAddresses() {
    return send_request(typed<AddressDbCtrlMsg>(GET_ADDRESSES)), 0;
}

int backend_stub_qt::getSortedLqa(QVariantList freqs, QString address, int days,
                                  int window_hours, bool sorted, int offset_hours) {
    auto msg = lqa_msg(LQA_GET_SORTED, freqs, address, days);
    msg.set_window_hours(window_hours);
    msg.set_sorted(sorted);
    msg.set_offset_hours(offset_hours);
    send_request(msg);
    return 0;
}

int backend_stub_qt::getHistoricalLqa(QVariantList freqs, QString address, int days) {
    // Sends frequencies, address and days only; the window, sorting and offset fields stay unset.
    return send_request(lqa_msg(LQA_GET_HISTORICAL, freqs, address, days)), 0;
}

int backend_stub_qt::newChannel(QString name, double freq, QString mode, bool scan, bool tx,
                                bool bandRxEnable, bool bandTxEnable, bool traffic) {
    send_request(channel_msg(NEW_CHANNEL, name, freq, mode, scan, tx, bandRxEnable, bandTxEnable,
                             traffic));
    return 0;
}

// Takes the same values as `newChannel` and differs only in the message type. Unlike `modAddress`
// it carries no old name or frequency, so the message holds just the values as they are to be.
int backend_stub_qt::modChannel(QString name, double freq, QString mode, bool scan, bool tx,
                                bool bandRxEnable, bool bandTxEnable, bool traffic) {
    send_request(channel_msg(MOD_CHANNEL, name, freq, mode, scan, tx, bandRxEnable, bandTxEnable,
                             traffic));
    return 0;
}

int backend_stub_qt::deleteChannel(QString name) {
    return send_request(named<ChannelDbCtrlMsg>(DELETE_CHANNEL, name)), 0;
}
int backend_stub_qt::deleteChannels() {
    return send_request(typed<ChannelDbCtrlMsg>(DELETE_CHANNELS)), 0;
}

// Overloaded with the lookup by name below: a number sends FIND_CHANNEL, a text
// FIND_CHANNEL_BY_NAME. A frequency handed over as text would therefore be looked up as a channel
// name.
int backend_stub_qt::findChannel(double freq) {
    auto msg = typed<ChannelDbCtrlMsg>(FIND_CHANNEL);
    msg.set_frequency(freq);
    send_request(msg);
    return 0;
}

int backend_stub_qt::findChannel(QString name) {
    return send_request(named<ChannelDbCtrlMsg>(FIND_CHANNEL_BY_NAME, name)), 0;
}

int backend_stub_qt::findChannels(QVariantList freqs) {
    auto msg = typed<ChannelDbCtrlMsg>(FIND_CHANNELS);
    // Frequencies here pass through int, so a fractional one reaches the engine as a whole number,
    // while `findChannel` sends it intact. An empty list is still sent, as a request without
    // frequencies.
    add_frequencies(freqs, [&](double f) { msg.add_frequencies(f); });
    send_request(msg);
    return 0;
}

int backend_stub_qt::getChannels() { return send_request(typed<ChannelDbCtrlMsg>(GET_CHANNELS)), 0; }
int backend_stub_qt::getChannelsFiltered(QString name) {
    return send_request(named<ChannelDbCtrlMsg>(GET_CHANNELS_FILTERED, name)), 0;
}

int backend_stub_qt::newNetwork(QString name, int dwell, int type, int sound, int preamble,
                                QString report_sys, bool voice, bool tx, bool filter_short_addrs,
                                QString channels) {
    send_request(network_msg(NEW_NETWORK, name, dwell, type, sound, preamble, report_sys, voice,
                             tx, filter_short_addrs, channels));
    return 0;
}

// Sends the complete set of fields and not only the changed ones, so the page must fill in the
// current values of those it leaves alone. Scan is derived from the dwell again, so a dwell of 0
// also marks the network as not scanned.
int backend_stub_qt::modNetwork(QString name, int dwell, int type, int sound, int preamble,
                                QString report_sys, bool voice, bool tx, bool filter_short_addrs,
                                QString channels) {
    send_request(network_msg(MOD_NETWORK, name, dwell, type, sound, preamble, report_sys, voice,
                             tx, filter_short_addrs, channels));
    return 0;
}

// Carries the name and the dwell alone. The scan field is left unset here, unlike in
// `network_msg`, so the receiver has only the dwell to go by.
int backend_stub_qt::modNetworkScan(QString name, int dwell) {
    auto msg = named<NetworkDbCtrlMsg>(MOD_NETWORK_SCAN, name);
    msg.set_dwell(dwell);
    send_request(msg);
    return 0;
}

int backend_stub_qt::deleteNetwork(QString name) {
    return send_request(named<NetworkDbCtrlMsg>(DELETE_NETWORK, name)), 0;
}
int backend_stub_qt::deleteNetworks() {
    return send_request(typed<NetworkDbCtrlMsg>(DELETE_NETWORKS)), 0;
}
int backend_stub_qt::findNetwork(QString name) {
    return send_request(named<NetworkDbCtrlMsg>(FIND_NETWORK, name)), 0;
}
int backend_stub_qt::getNetworks() { return send_request(typed<NetworkDbCtrlMsg>(GET_NETWORKS)), 0; }

int backend_stub_qt::newNet(QString name, QString address, QString network, int link,
                            int response, QString members) {
    return send_request(net_msg(NEW_NET, name, address, network, link, response, members)), 0;
}
int backend_stub_qt::modNet(QString name, QString address, QString network, int link,
                            int response, QString members) {
    return send_request(net_msg(MOD_NET, name, address, network, link, response, members)), 0;
}
int backend_stub_qt::deleteNet(QString name) {
    return send_request(named<AleNetDbCtrlMsg>(DELETE_NET, name)), 0;
}
int backend_stub_qt::deleteNets() { return send_request(typed<AleNetDbCtrlMsg>(DELETE_NETS)), 0; }
int backend_stub_qt::findNet(QString name) {
    return send_request(named<AleNetDbCtrlMsg>(FIND_NET, name)), 0;
}
int backend_stub_qt::getNets() { return send_request(typed<AleNetDbCtrlMsg>(GET_NETS)), 0; }

// Adding and changing are separate requests with the same content; the slot does not look up
// whether the name exists, so the page has to choose.
int backend_stub_qt::newSetting(QString config_name, QString config_value) {
    return send_request(setting_msg(NEW_SETTING, config_name, config_value)), 0;
}
int backend_stub_qt::modSetting(QString config_name, QString config_value) {
    return send_request(setting_msg(MOD_SETTING, config_name, config_value)), 0;
}
int backend_stub_qt::deleteSetting(QString config_name) {
    return send_request(setting_msg(DELETE_SETTING, config_name)), 0;
}
int backend_stub_qt::getSetting(QString config_name) {
    return send_request(setting_msg(GET_SETTING, config_name)), 0;
}

// Replaces the function that reads the file. An empty reader brings back the built-in
// `read_ale_net_csv`, because `loadAleNetCsv` tests it on each call.
void backend_stub_qt::set_ale_net_csv_reader(ale_net_csv_reader reader) {
    ale_net_csv_reader_ = std::move(reader);
}

void backend_stub_qt::loadAleNetCsv(QString path) {
    // The page hands over the file dialog's URL; anything that is not a
    // file URL names no file.
    const std::string file = utf8(QUrl(path).toLocalFile());
    std::string members;
    std::string report;
    const int result = ale_net_csv_reader_ ? ale_net_csv_reader_(file, members, report)
                                           : read_ale_net_csv(file, members, report);
    // A reader result of 0 means success. Members and report are passed on either way, so the page
    // can show the report of a failed load too.
    emit loadAleNetCsvResult(result == 0, QString::fromStdString(members),
                             QString::fromStdString(report));
}

// ---- link controller ----

namespace {

// For the timeouts, preambles and gaps below. The number is sent in milliseconds without scaling,
// so thirty seconds is 30000, and negative values are not held back.
lc lc_msec(MessageType type, int msec) {
    auto msg = typed<lc>(type);
    msg.set_msec(msec);
    return msg;
}

lc lc_count(MessageType type, int count) {
    auto msg = typed<lc>(type);
    msg.set_count(count);
    return msg;
}

// Fills `value`, the link controller's general switch. The GPS switches further down do not use
// it; they have fields of their own.
lc lc_value(MessageType type, bool value) {
    auto msg = typed<lc>(type);
    msg.set_value(value);
    return msg;
}

}  // namespace

// This type has no LC_ prefix like the others, yet it travels in a link-controller message just
// the same.
int backend_stub_qt::set_auto_scan_timeout(int msec) {
    return send_request(lc_msec(SET_AUTO_SCAN_TIMEOUT, msec)), 0;
}
int backend_stub_qt::set_call_listen_timeout(int msec) {
    return send_request(lc_msec(LC_SET_CALL_LISTEN_TIMEOUT, msec)), 0;
}
int backend_stub_qt::set_selcall_call_timeout(int msec) {
    return send_request(lc_msec(LC_SET_SELCALL_CALL_TIMEOUT, msec)), 0;
}
int backend_stub_qt::set_ale_link_timeout(int msec) {
    return send_request(lc_msec(LC_SET_ALE_LINK_TIMEOUT, msec)), 0;
}
int backend_stub_qt::set_ale_call_response_timeout(int msec) {
    return send_request(lc_msec(LC_SET_ALE_CALL_RESPONSE_TIMEOUT, msec)), 0;
}
int backend_stub_qt::set_ale_call_ack_timeout(int msec) {
    return send_request(lc_msec(LC_SET_ALE_CALL_ACK_TIMEOUT, msec)), 0;
}
int backend_stub_qt::set_aqc_arq_response_timeout(int msec) {
    return send_request(lc_msec(LC_SET_AQC_ARQ_RESPONSE_TIMEOUT, msec)), 0;
}
int backend_stub_qt::set_response_preamble_length(int msec) {
    return send_request(lc_msec(LC_SET_RESPONSE_PREAMBLE_LENGTH, msec)), 0;
}
int backend_stub_qt::set_ale_call_cycle_time(int msec) {
    return send_request(lc_msec(LC_SET_ALE_CALL_CYCLE_TIME, msec)), 0;
}
int backend_stub_qt::set_tune_preamble(int msec) {
    return send_request(lc_msec(LC_SET_TUNE_PREAMBLE, msec)), 0;
}
int backend_stub_qt::set_tune_gap(int msec) { return send_request(lc_msec(LC_SET_TUNE_GAP, msec)), 0; }
int backend_stub_qt::set_vox_preamble(int msec) {
    return send_request(lc_msec(LC_SET_VOX_PREAMBLE, msec)), 0;
}
int backend_stub_qt::set_silence_preamble(int msec) {
    return send_request(lc_msec(LC_SET_SILENCE_PREAMBLE, msec)), 0;
}
int backend_stub_qt::set_sounding_timeout(int msec) {
    return send_request(lc_msec(LC_SET_SOUNDING_TIMEOUT, msec)), 0;
}
int backend_stub_qt::set_lbt_timeout(int msec) {
    return send_request(lc_msec(LC_SET_LBT_TIMEOUT, msec)), 0;
}
int backend_stub_qt::set_ale_call_retry_count(int count) {
    return send_request(lc_count(LC_SET_ALE_CALL_RETRY_COUNT, count)), 0;
}
int backend_stub_qt::set_ale_msg_retry_count(int count) {
    return send_request(lc_count(LC_SET_ALE_MSG_RETRY_COUNT, count)), 0;
}
int backend_stub_qt::set_aqc_arq_retry_count(int count) {
    return send_request(lc_count(LC_SET_AQC_ARQ_RETRY_COUNT, count)), 0;
}
int backend_stub_qt::set_lbt_enable(bool checked) {
    return send_request(lc_value(LC_SET_LBT_ENABLE, checked)), 0;
}
int backend_stub_qt::set_sounding_enable(bool checked) {
    return send_request(lc_value(LC_SET_SOUNDING_ENABLE, checked)), 0;
}
int backend_stub_qt::set_anycall_enable(bool checked) {
    return send_request(lc_value(LC_SET_ANYCALL_ENABLE, checked)), 0;
}
int backend_stub_qt::set_allcall_enable(bool checked) {
    return send_request(lc_value(LC_SET_ALLCALL_ENABLE, checked)), 0;
}
int backend_stub_qt::set_ale_lqa_exchange_enable(bool val) {
    return send_request(lc_value(LC_SET_ALE_LQA_EXCHANGE_ENABLE, val)), 0;
}
int backend_stub_qt::set_aqc_use_allcall_preamble(bool checked) {
    return send_request(lc_value(LC_SET_AQC_USE_ALLCALL_PREAMBLE, checked)), 0;
}
int backend_stub_qt::filterShortAddrs(bool val) {
    return send_request(lc_value(LC_FILTER_SHORT_ADDRS, val)), 0;
}
int backend_stub_qt::set_scan_resume_on_hangup(bool value) {
    return send_request(lc_value(LC_SET_SCAN_ON_HANGUP, value)), 0;
}
int backend_stub_qt::set_reporting(bool value) {
    return send_request(lc_value(LC_SET_REPORTING, value)), 0;
}

// Switch and duration go out in one message, so the duration is sent even when the sound is being
// switched off.
int backend_stub_qt::set_use_hangup_sound(bool checked, int msec) {
    auto msg = lc_value(LC_SET_USE_HANGUP_SOUND, checked);
    msg.set_msec(msec);
    send_request(msg);
    return 0;
}

// The SHARES URL and key are never echoed anywhere: the key is a secret.
int backend_stub_qt::set_shares_report_url(QString url) {
    auto msg = typed<lc>(LC_SET_SHARES_REPORT_URL);
    msg.set_url(utf8(url));
    send_request(msg);
    return 0;
}

int backend_stub_qt::set_shares_report_key(QString key) {
    auto msg = typed<lc>(LC_SET_SHARES_REPORT_KEY);
    // The key passes through `send_backend_msg` as part of the payload. The line printed there for
    // a dropped message is a fixed text, and it must stay free of the payload to keep the key off
    // the console.
    msg.set_key(utf8(key));
    send_request(msg);
    return 0;
}

// Sets all four texts on every call. A page that changes one of them has to pass the other three
// as well, or they go out empty.
int backend_stub_qt::set_address(QString address, QString address6, QString callsign,
                                 QString relayaddress) {
    auto msg = typed<lc>(LC_SET_ADDRESS);
    msg.set_address(utf8(address));
    msg.set_address6(utf8(address6));
    msg.set_callsign(utf8(callsign));
    msg.set_relayaddress(utf8(relayaddress));
    send_request(msg);
    return 0;
}

// Uses the same `callsign` field as `set_address` but under its own type, and leaves the address
// fields unset.
int backend_stub_qt::lc_set_id(QString callsign) {
    auto msg = typed<lc>(LC_SET_ID);
    msg.set_callsign(utf8(callsign));
    send_request(msg);
    return 0;
}

int backend_stub_qt::set_gps_location(float lat, float lon) {
    auto msg = typed<lc>(LC_SET_GPS_LOCATION);
    // Widening to double restores no precision: a float between 128 and 256 moves in steps of
    // about 0.000015, and that is the resolution the engine receives.
    msg.set_lat(static_cast<double>(lat));
    msg.set_lon(static_cast<double>(lon));
    send_request(msg);
    return 0;
}

int backend_stub_qt::set_gps_status(int status) {
    auto msg = typed<lc>(LC_SET_GPS_STATUS);
    msg.set_status(status);
    send_request(msg);
    return 0;
}

// The switch goes into `enabled`, and the one of `set_gps_automatic` into `automatic`. `lc_value`
// would fill a different field, so it cannot replace these lines.
int backend_stub_qt::set_gps_enable(bool enabled) {
    auto msg = typed<lc>(LC_SET_GPS_ENABLE);
    msg.set_enabled(enabled);
    send_request(msg);
    return 0;
}

int backend_stub_qt::set_gps_automatic(bool enabled) {
    auto msg = typed<lc>(LC_SET_GPS_AUTOMATIC);
    msg.set_automatic(enabled);
    send_request(msg);
    return 0;
}

// Holding and resuming are bare commands; the timeout's length is not repeated here, being set
// through `set_ale_link_timeout`.
int backend_stub_qt::hold_ale_link_timeout() {
    return send_request(typed<lc>(LC_HOLD_ALE_LINK_TIMEOUT)), 0;
}
int backend_stub_qt::resume_ale_link_timeout() {
    return send_request(typed<lc>(LC_RESUME_ALE_LINK_TIMEOUT)), 0;
}
int backend_stub_qt::scan_resume() { return send_request(typed<lc>(LC_SCAN_RESUME)), 0; }
int backend_stub_qt::tx_abort() { return send_request(typed<lc>(LC_TX_ABORT)), 0; }

// The link controller hears of a release (or of the transmit switch) before
// the radio controller acts on it.
int backend_stub_qt::releaseAssets() {
    send_request(lc_value(LC_SET_RELEASE, true));
    send_request(radio_flag(SET_RELEASE, true));
    return 0;
}

// The counterpart of `releaseAssets`: the same two types with false, as there is no separate type
// for acquiring. The order is the same too, link controller first.
int backend_stub_qt::acquireAssets() {
    send_request(lc_value(LC_SET_RELEASE, false));
    send_request(radio_flag(SET_RELEASE, false));
    return 0;
}

// Both controllers must hear of the switch, and each has its own type and field for it. The two
// messages are sent independently, so if the connection drops between them only the link
// controller's gets through.
int backend_stub_qt::setGlobalTxEnable(bool val) {
    send_request(lc_value(LC_GLOBAL_TX_ENABLE, val));
    send_request(radio_flag(GLOBAL_TX_ENABLE, val));
    return 0;
}
