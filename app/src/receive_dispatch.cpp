// The receive dispatcher: one BackendMsg envelope from the engine, its
// handler chosen by exact type.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <sstream>

#include "backendmsg.pb.h"
#include "receive.h"

namespace receive {

// emplace() keeps the existing entry and reports false. Aborting makes a double registration show
// at once, instead of letting the order of the add functions decide which handler wins.
void add(routing_table& table, int type, handler h) {
    if (!table.emplace(type, h).second) {
        std::fprintf(stderr, "receive routing: type %d has two handlers\n", type);
        std::abort();
    }
}

// Both ends are included; with first above last nothing is added.
void add_range(routing_table& table, int first, int last, handler h) {
    for (int type = first; type <= last; ++type) add(table, type, h);
}

const routing_table& routes() {
    // Built on the first call, once even if threads race for it, and only read afterwards.
    static const routing_table table = [] {
        routing_table t;
        add_link_controller(t);
        add_received_calls(t);
        add_radio_and_sound(t);
        add_database(t);
        add_modem_and_log(t);
        return t;
    }();
    return table;
}

// A NUL ends the text even inside a longer field: the bytes "AB", NUL, "CD" give "AB".
QString text(std::string_view bytes) {
    const auto end = bytes.find('\0');
    if (end != std::string_view::npos) bytes = bytes.substr(0, end);
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
}

void console_line(const std::string& line) { std::cerr << line + "\n" << std::flush; }

void unexpected_response(int line, int result) {
    console_line(std::string(signature) + ":" + std::to_string(line) +
                 " unexpected response: " + std::to_string(result));
}

std::string khz_text(double frequency_hz) {
    std::ostringstream out;
    // The classic locale keeps the decimal point a point and adds no group separators: 14109500 Hz
    // always gives "14109.5".
    out.imbue(std::locale::classic());
    out << frequency_hz / 1000.0;
    return out.str();
}

}  // namespace receive

void backend_stub_qt::backend_recv(const char* data, uint32_t size) {
    // The envelope comes from the engine in this process; a short or broken
    // one still yields the type read so far (EMPTY when none).
    BackendMsg envelope;
    envelope.ParseFromArray(data, static_cast<int>(size));
    const int type = envelope.type();
    const std::string payload(envelope.payload());

    const auto& table = receive::routes();
    const auto route = table.find(type);
    if (route == table.end()) {
        receive::console_line(std::string(receive::signature) + ":" + std::to_string(__LINE__) +
                              " Unhandled response " + std::to_string(type));
        return;
    }
    // A null handler marks a type that is known and ignored, so it passes without the console line
    // an unregistered type gets.
    if (route->second) route->second(*this, type, payload);
}

backend_stub_qt::palette_view backend_stub_qt::palette_snapshot() const {
    palette_view view;
    {
        // Copies are taken under the lock, so the caller can use them afterwards without holding
        // it.
        std::lock_guard<std::mutex> guard(cache_lock_);
        view.channel_labels = channel_labels_;
        view.networks = networks_;
    }
    view.scanning = scanning_;
    return view;
}
