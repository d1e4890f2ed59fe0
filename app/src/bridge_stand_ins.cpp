// Slots whose behaviour comes with later parts of the bridge: each is in
// place so that the QML can call it, does nothing and answers 0 (or an
// empty value). They go one family at a time as their requests are built.

#include "app/backend_stub_qt.h"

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
