// Slots whose behaviour comes with later parts of the bridge: each is in
// place so that the QML can call it, does nothing and answers 0 (or an
// empty value). They go one family at a time as their requests are built.

#include "app/backend_stub_qt.h"

// ---- radio and audio control requests ----
void backend_stub_qt::reinitialize_audio() {}
void backend_stub_qt::getRadioCaps() {}
int backend_stub_qt::openCat() { return 0; }
int backend_stub_qt::changeCatControl(QString) { return 0; }
int backend_stub_qt::channelUp() { return 0; }
int backend_stub_qt::channelDown() { return 0; }
int backend_stub_qt::changeMode(QString) { return 0; }
int backend_stub_qt::changeAgc(QString) { return 0; }
int backend_stub_qt::changeSql(QString) { return 0; }
int backend_stub_qt::setMemMode() { return 0; }
int backend_stub_qt::setScan(bool) { return 0; }
int backend_stub_qt::GetScanStatus() { return 0; }
int backend_stub_qt::volumeUp() { return 0; }
int backend_stub_qt::volumeDown() { return 0; }
int backend_stub_qt::volumeSet(float) { return 0; }
int backend_stub_qt::setFrequency(double) { return 0; }
int backend_stub_qt::setModeData() { return 0; }
int backend_stub_qt::setModeVoice() { return 0; }
void backend_stub_qt::setUseDataMode(bool) {}
void backend_stub_qt::setPullRtsHigh(bool) {}
void backend_stub_qt::setPullDtrHigh(bool) {}
int backend_stub_qt::setMuteDisabled(bool) { return 0; }
int backend_stub_qt::setPttControlType(QString) { return 0; }
int backend_stub_qt::changeCatSerialDevice(QString, int, int, int, int, bool) { return 0; }
void backend_stub_qt::getChannel() {}
void backend_stub_qt::getSerialDevices() {}
void backend_stub_qt::getPttDevices() {}
void backend_stub_qt::getSupportedRadios() {}
void backend_stub_qt::source_get_devices() {}
void backend_stub_qt::set_input_level(float) {}
void backend_stub_qt::stream_open_device() {}
void backend_stub_qt::stream_close_device() {}
void backend_stub_qt::sink_get_devices() {}
void backend_stub_qt::sink_tx_abort() {}
void backend_stub_qt::set_output_level(float) {}

// ---- database requests ----
int backend_stub_qt::newAddress(QString, QString, int) { return 0; }
int backend_stub_qt::modAddress(QString, QString, QString, QString, int) { return 0; }
int backend_stub_qt::deleteAddress(QString, QString) { return 0; }
int backend_stub_qt::findAddress(QString, QString) { return 0; }
int backend_stub_qt::getAllAddresses() { return 0; }
int backend_stub_qt::getSortedLqa(QVariantList, QString, int, int, bool, int) { return 0; }
int backend_stub_qt::getHistoricalLqa(QVariantList, QString, int) { return 0; }
int backend_stub_qt::newChannel(QString, double, QString, bool, bool, bool, bool, bool) { return 0; }
int backend_stub_qt::modChannel(QString, double, QString, bool, bool, bool, bool, bool) { return 0; }
int backend_stub_qt::deleteChannel(QString) { return 0; }
int backend_stub_qt::deleteChannels() { return 0; }
int backend_stub_qt::findChannel(double) { return 0; }
int backend_stub_qt::findChannel(QString) { return 0; }
int backend_stub_qt::findChannels(QVariantList) { return 0; }
int backend_stub_qt::getChannels() { return 0; }
int backend_stub_qt::getChannelsFiltered(QString) { return 0; }
int backend_stub_qt::newNetwork(QString, int, int, int, int, QString, bool, bool, bool, QString) { return 0; }
int backend_stub_qt::modNetwork(QString, int, int, int, int, QString, bool, bool, bool, QString) { return 0; }
int backend_stub_qt::deleteNetwork(QString) { return 0; }
int backend_stub_qt::findNetwork(QString) { return 0; }
int backend_stub_qt::getNetworks() { return 0; }
int backend_stub_qt::deleteNetworks() { return 0; }
int backend_stub_qt::modNetworkScan(QString, int) { return 0; }
int backend_stub_qt::newNet(QString, QString, QString, int, int, QString) { return 0; }
int backend_stub_qt::modNet(QString, QString, QString, int, int, QString) { return 0; }
int backend_stub_qt::deleteNet(QString) { return 0; }
int backend_stub_qt::deleteNets() { return 0; }
int backend_stub_qt::findNet(QString) { return 0; }
int backend_stub_qt::getNets() { return 0; }
int backend_stub_qt::newSetting(QString, QString) { return 0; }
int backend_stub_qt::modSetting(QString, QString) { return 0; }
int backend_stub_qt::deleteSetting(QString) { return 0; }
int backend_stub_qt::getSetting(QString) { return 0; }
void backend_stub_qt::loadAleNetCsv(QString) {}

// ---- link-controller settings and control requests ----
int backend_stub_qt::set_shares_report_url(QString) { return 0; }
int backend_stub_qt::set_shares_report_key(QString) { return 0; }
int backend_stub_qt::set_address(QString, QString, QString, QString) { return 0; }
int backend_stub_qt::lc_set_id(QString) { return 0; }
int backend_stub_qt::set_gps_location(float, float) { return 0; }
int backend_stub_qt::set_gps_status(int) { return 0; }
int backend_stub_qt::set_gps_enable(bool) { return 0; }
int backend_stub_qt::set_gps_automatic(bool) { return 0; }
int backend_stub_qt::acquireAssets() { return 0; }
int backend_stub_qt::releaseAssets() { return 0; }
int backend_stub_qt::set_response_preamble_length(int) { return 0; }
int backend_stub_qt::set_ale_call_cycle_time(int) { return 0; }
int backend_stub_qt::set_ale_lqa_exchange_enable(bool) { return 0; }
int backend_stub_qt::set_ale_link_timeout(int) { return 0; }
int backend_stub_qt::hold_ale_link_timeout() { return 0; }
int backend_stub_qt::resume_ale_link_timeout() { return 0; }
int backend_stub_qt::set_selcall_call_timeout(int) { return 0; }
int backend_stub_qt::set_ale_call_response_timeout(int) { return 0; }
int backend_stub_qt::set_ale_call_ack_timeout(int) { return 0; }
int backend_stub_qt::set_call_listen_timeout(int) { return 0; }
int backend_stub_qt::set_auto_scan_timeout(int) { return 0; }
int backend_stub_qt::set_ale_call_retry_count(int) { return 0; }
int backend_stub_qt::set_ale_msg_retry_count(int) { return 0; }
int backend_stub_qt::set_aqc_arq_response_timeout(int) { return 0; }
int backend_stub_qt::set_tune_preamble(int) { return 0; }
int backend_stub_qt::set_tune_gap(int) { return 0; }
int backend_stub_qt::set_vox_preamble(int) { return 0; }
int backend_stub_qt::set_silence_preamble(int) { return 0; }
int backend_stub_qt::set_aqc_arq_retry_count(int) { return 0; }
int backend_stub_qt::set_reporting(bool) { return 0; }
int backend_stub_qt::filterShortAddrs(bool) { return 0; }
int backend_stub_qt::set_aqc_use_allcall_preamble(bool) { return 0; }
int backend_stub_qt::set_lbt_timeout(int) { return 0; }
int backend_stub_qt::set_lbt_enable(bool) { return 0; }
int backend_stub_qt::set_anycall_enable(bool) { return 0; }
int backend_stub_qt::set_allcall_enable(bool) { return 0; }
int backend_stub_qt::setGlobalTxEnable(bool) { return 0; }
int backend_stub_qt::set_sounding_timeout(int) { return 0; }
int backend_stub_qt::set_sounding_enable(bool) { return 0; }
int backend_stub_qt::set_use_hangup_sound(bool, int) { return 0; }
int backend_stub_qt::set_scan_resume_on_hangup(bool) { return 0; }
int backend_stub_qt::scan_resume() { return 0; }
int backend_stub_qt::tx_abort() { return 0; }

// ---- command palette ----
void backend_stub_qt::initCliCmds() {}
void backend_stub_qt::cliCmdQuery(QString) {}
void backend_stub_qt::cliCmdExecute(QString) {}

// ---- operator audio ----
void backend_stub_qt::operatorPtt(bool) {}
void backend_stub_qt::setChannelAudio(bool) {}
void backend_stub_qt::setChannelAudioDV(bool) {}
void backend_stub_qt::setChannelAudioDVCrypto(bool) {}
void backend_stub_qt::start_operator_audio() {}
void backend_stub_qt::stop_operator_audio() {}
void backend_stub_qt::operator_play(QString) {}
int backend_stub_qt::set_operator_output_device(QString, int) { return 0; }
int backend_stub_qt::set_operator_input_device(QString, int) { return 0; }
int backend_stub_qt::set_operator_beep_level(float) { return 0; }
int backend_stub_qt::set_operator_mic_level(float) { return 0; }
int backend_stub_qt::set_operator_channel_level(float) { return 0; }
int backend_stub_qt::set_operator_channel_mute(bool) { return 0; }

// ---- operator log entry ----
int backend_stub_qt::saveForm001(QString, QString, QString, QString, QString, QString, QString, QString, QString, QString, QString, QString, QString) { return 0; }
