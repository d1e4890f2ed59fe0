// Encoder and decoder replies, the modem's decode messages and 110A
// quality, the data server's listeners, the engine's log lines, its heartbeat and constellation data.

#include <iostream>

#include "bus/console.h"
#include "bus/registry.h"
#include "decoderctrlmsg.pb.h"
#include "decodermsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "receive.h"

namespace receive {
namespace {

void coder_failed(backend_stub_qt& b, int result, const char* error) {
    console_line("backend_stub_qt: unexpected response: " + std::to_string(result));
    emit b.encoderError(QString::fromLatin1(error));
}

void encoder_reply(backend_stub_qt& b, int type, const std::string& payload) {
    EncoderCtrlMsg msg;
    decode(msg, payload, __LINE__);
    if (msg.type() != OK) {
        coder_failed(b, msg.type(),
                     type == TX_ABORT ? "Encoder abort command failed"
                                      : "Encoder SET_ID command failed");
        return;
    }
    if (type == TX_ABORT) emit b.messageAbort();
}

void decoder_reply(backend_stub_qt& b, int, const std::string& payload) {
    DecoderCtrlMsg msg;
    decode(msg, payload, __LINE__);
    if (msg.type() != OK) coder_failed(b, msg.type(), "Decoder command failed");
}

// Received calls reach the user interface as the link controller's events;
// the decoder's own messages are only checked.
void decoded_call(backend_stub_qt&, int, const std::string& payload) {
    DecoderMsg msg;
    decode(msg, payload, __LINE__);
}

void ms110_quality(backend_stub_qt& b, int, const std::string& payload) {
    DecoderMsg msg;
    decode(msg, payload, __LINE__);
    emit b.ms110Stat(text(msg.ms110_state()), text(msg.ms110_mode()),
                     static_cast<double>(static_cast<float>(msg.ms110_ber())),
                     static_cast<double>(static_cast<float>(msg.ms110_fer())),
                     msg.ms110_total_syms(), msg.ms110_total_bits(), msg.ms110_bit_errors(),
                     msg.ms110_bytes_buffered());
}

void modem_server_listener(backend_stub_qt& b, int type, const std::string& payload) {
    DecoderMsg msg;
    decode(msg, payload, __LINE__);
    if (type == MODEM_SERVER_LISTEN_FAILED) {
        emit b.modemServerListenFailed(text(msg.message()));
    } else {
        emit b.modemServerListening(text(msg.message()));
    }
}

// On the GUI thread: the lines that waited, after a note of those dropped
// before them.
void show_log_lines(backend_stub_qt& b) {
    std::size_t skipped = 0;
    const QStringList lines = bridge_receive_state::log_lines(b).take(skipped);
    if (skipped > 0) emit b.appendLog(QStringLiteral("... %1 log lines skipped ...").arg(skipped));
    for (const QString& line : lines) emit b.appendLog(line);
}

void log_event(backend_stub_qt& b, int, const std::string& payload) {
    // The console takes what an operator or a packager needs, not the
    // whole log (debug.log and the window have it all).
    bus::write_console_log_line(payload);
    // One queued call per batch, not per line: the window takes what came
    // since its last turn.
    if (bridge_receive_state::log_lines(b).add(
            QString::fromUtf8(payload.data(), static_cast<int>(payload.size())))) {
        QMetaObject::invokeMethod(&b, [&b] { show_log_lines(b); }, Qt::QueuedConnection);
    }
}

void heartbeat(backend_stub_qt& b, int, const std::string&) {
    bridge_receive_state::heartbeat_seen(b);
}

void constellation(backend_stub_qt& b, int, const std::string& payload) {
    if (bridge_receive_state::waterfall_data(b)) mailbox::constelldatamsg_ui.post(payload);
}

void raw_samples(backend_stub_qt& b, int, const std::string& payload) {
    b.raw_data_handler(payload);
}

}  // namespace

void add_modem_and_log(routing_table& table) {
    add(table, TX_ABORT, encoder_reply);
    add(table, ENC_SET_ID, encoder_reply);
    add_range(table, DEC_SET_ID, DEC_SET_SC_CALL_DETECT_THRESHOLD, decoder_reply);
    add_range(table, DEC_CCIR_493_4, DEC_MIL_STD_188_141A_AQC, decoded_call);
    add_range(table, DEC_CCIR_DECODER_ABORT_EVENT, DEC_DECODER_SOUNDING_SAMPLE, nullptr);
    add(table, DEC_DECODER_DECODE_ERROR, nullptr);
    add(table, DEC_DECODER_CALL_SAMPLE, nullptr);
    add(table, MS110_STAT_QUALITY, ms110_quality);
    add(table, MODEM_SERVER_LISTEN_FAILED, modem_server_listener);
    add(table, MODEM_SERVER_LISTENING, modem_server_listener);
    add(table, LOG_EVENT, log_event);
    add(table, BACKEND_HEARTBEAT, heartbeat);
    add(table, CONSTELLATION_DATA, constellation);
    // Every raw sample block comes under this type, whatever its own.
    add(table, RAW_SINK_DATA, raw_samples);
}

}  // namespace receive
