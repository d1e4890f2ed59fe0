#pragma once
// The receive path's private pieces: the routing table from a message type
// to its handler, the family tables that fill it, and the helpers every
// handler shares.
//
// Each handler gets the bridge, the envelope's type and the inner message's
// bytes (owned by the call). Handlers keep nothing between calls; the few
// bridge members they write go through bridge_receive_state. Both
// connection threads may run handlers at the same moment.

#include <QDebug>
#include <QString>

#include <string>
#include <string_view>
#include <unordered_map>

#include "app/backend_stub_qt.h"
#include "log_backlog.h"

namespace receive {

using handler = void (*)(backend_stub_qt& bridge, int type, const std::string& payload);
using routing_table = std::unordered_map<int, handler>;

// The family tables. Each adds its types; a type added twice is a
// programming error (add() aborts).
void add_link_controller(routing_table& table);  // LCEVT, LC control and LCTX replies
void add_received_calls(routing_table& table);   // LCRX
void add_radio_and_sound(routing_table& table);  // radio events and replies, sound card
void add_database(routing_table& table);         // database replies
void add_modem_and_log(routing_table& table);    // encoder, decoder, modem, log, heartbeat

// The whole table, built once.
const routing_table& routes();

void add(routing_table& table, int type, handler h);
void add_range(routing_table& table, int first, int last, handler h);

// The signature in front of every console diagnostic.
inline constexpr const char* signature = "void backend_stub_qt::backend_recv(const char*, uint32_t)";

// Decodes an inner message. On failure writes "FAILED TO PARSE" on Qt's
// debug output and returns false; the message keeps what was decoded.
template <class Msg>
bool decode(Msg& msg, const std::string& payload, int line) {
    if (msg.ParseFromString(payload)) return true;
    qDebug().noquote() << QString::fromLatin1(signature) + ":" + QString::number(line) +
                              " FAILED TO PARSE";
    return false;
}

// An engine text up to its first NUL byte, as UTF-8.
QString text(std::string_view bytes);

// One whole line on standard error (one write, so the other connection
// thread cannot split it).
void console_line(const std::string& line);
// signature ":" line " unexpected response: " result
void unexpected_response(int line, int result);

// frequency / 1000 as a default output stream writes a double (six
// significant digits, no trailing zeros), whatever the locale.
std::string khz_text(double frequency_hz);

}  // namespace receive

// The bridge members the receive path writes.
struct bridge_receive_state {
    static log_backlog& log_lines(backend_stub_qt& b) { return *b.log_backlog_; }
    static void set_scanning(backend_stub_qt& b, bool on) { b.scanning_ = on; }
    static void heartbeat_seen(backend_stub_qt& b) { b.heartbeat_seen_ = true; }
    static bool waterfall_data(const backend_stub_qt& b) { return b.waterfall_data_; }
    static void set_channel_labels(backend_stub_qt& b, QStringList labels) {
        std::lock_guard<std::mutex> guard(b.cache_lock_);
        b.channel_labels_ = std::move(labels);
    }
    static void set_networks(backend_stub_qt& b, std::vector<ulmar::Network> networks) {
        std::lock_guard<std::mutex> guard(b.cache_lock_);
        b.networks_ = std::move(networks);
    }
};
