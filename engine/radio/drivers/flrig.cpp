#include "drivers/flrig.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "bus/clock.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/wire_text.h"

namespace {

// Waits are cut into slices this long so that a deadline on the engine
// clock (which tests move by hand) is noticed promptly.
constexpr int kPollSliceMs = 10;

std::string system_text(int error) { return std::strerror(error); }

// The text between `open` (searched from `from`) and the next `close`;
// nothing when either is missing. `end` receives the position after `close`.
std::optional<std::string> between(const std::string& text, const std::string& open,
                                   const std::string& close, std::size_t from = 0,
                                   std::size_t* end = nullptr) {
    const std::size_t start = text.find(open, from);
    if (start == std::string::npos) return std::nullopt;
    const std::size_t body = start + open.size();
    const std::size_t stop = text.find(close, body);
    if (stop == std::string::npos) return std::nullopt;
    if (end) *end = stop + close.size();
    return text.substr(body, stop - body);
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string trimmed(const std::string& text) {
    const char* const space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// An XML-RPC scalar: its type ("string" for an untyped value) and its text.
struct xmlrpc_scalar {
    std::string type;
    std::string text;
};

// The scalar a <value> holds: the text of <int>, <i4>, <boolean>, <string>
// or <double>, or the bare text of an untyped value. Nothing for any other
// type (array, struct, nil...) or a malformed value.
std::optional<xmlrpc_scalar> scalar_of(const std::string& value) {
    const std::string body = trimmed(value);
    if (body.empty() || body[0] != '<') return xmlrpc_scalar{"string", value};
    for (const char* type : {"int", "i4", "boolean", "string", "double"}) {
        const std::string open = std::string("<") + type + ">";
        const std::string close = std::string("</") + type + ">";
        if (body.size() >= open.size() + close.size() && body.compare(0, open.size(), open) == 0 &&
            ends_with(body, close))
            return xmlrpc_scalar{type, body.substr(open.size(), body.size() - open.size() - close.size())};
    }
    return std::nullopt;
}

// 0 or 1 as the scalar's type reads it, -1 for any other value: a state
// that cannot be read is unknown, never "not keyed".
int zero_or_one(const xmlrpc_scalar& scalar) {
    const std::string text = trimmed(scalar.text);
    if (text.empty()) return -1;
    if (scalar.type == "double") {
        double number = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec != std::errc() || end != text.data() + text.size()) return -1;
        return number == 0.0 ? 0 : number == 1.0 ? 1 : -1;
    }
    if (scalar.type == "boolean") return text == "0" ? 0 : text == "1" ? 1 : -1;
    // Integers may carry a sign and leading zeros; so may a number sent as
    // a string.
    const std::size_t digits = text[0] == '+' || text[0] == '-' ? 1 : 0;
    long number = 0;
    const auto [end, ec] =
        std::from_chars(text.data() + digits, text.data() + text.size(), number);
    if (ec != std::errc() || end != text.data() + text.size() || digits == text.size()) return -1;
    if (text[0] == '-' && number != 0) return -1;
    return number == 0 ? 0 : number == 1 ? 1 : -1;
}

// Waits until `fd` is ready for `events` or the engine clock reaches
// `deadline_ms`. false on time-out; `error` is set when poll itself fails.
bool wait_ready(int fd, short events, int64_t deadline_ms, int& error) {
    error = 0;
    while (bus::now_ms() < deadline_ms) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, kPollSliceMs);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) {
            error = errno;
            return false;
        }
    }
    return false;
}

// Connects to one resolved address without blocking past the deadline.
int connect_one(const addrinfo& a, int64_t deadline_ms, std::string& error) {
    const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                            a.ai_protocol);
    if (fd < 0) {
        error = "connect: " + system_text(errno);
        return -1;
    }
    if (::connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = "connect: " + system_text(errno);
            ::close(fd);
            return -1;
        }
        int pollError = 0;
        if (!wait_ready(fd, POLLOUT, deadline_ms, pollError)) {
            error = "connect: " + (pollError ? system_text(pollError) : std::string("timed out"));
            ::close(fd);
            return -1;
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        if (soError != 0) {
            error = "connect: " + system_text(soError);
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

std::string request_text(const std::string& host, int port, const std::string& method,
                         const std::string& params, bool clientId) {
    std::string body = "<?xml version=\"1.0\"?>\n";
    if (clientId) body += "<?clientid=\"hamlib(25817)\"?>\n";
    body += "<methodCall>\n<methodName>" + method + "</methodName>\n" + params +
            "</methodCall>\n";
    // The header as flrig's usual clients write it, the run-together
    // User-Agent line included; flrig accepts it.
    return "POST /RPC2 HTTP/1.1\nUser-Agent:\nXMLRPC++ 0.8..Host: " + host + ":" +
           std::to_string(port) + "\nContent-type: text/xml\nContent-length: " +
           std::to_string(body.size()) + "\n\n" + body;
}

std::string param_line(const std::string& type, const std::string& value) {
    return "<params><param><value><" + type + ">" + value + "</" + type +
           "></value></param></params>\n";
}

}  // namespace

FlRig::~FlRig() {
    std::lock_guard<std::mutex> hold(lock_);
    releaseLocked();
    closeConnection();
}

int FlRig::changeRadio(const std::string& name, int port) {
    std::lock_guard<std::mutex> hold(lock_);
    host_ = name;
    port_ = port;
    return 0;
}

int FlRig::openDriver(std::map<std::string, std::string>& args) {
    if (args.find("agc") == args.end()) {
        ULOG_ERROR("missing agc argument");
        return -1;
    }
    return customOpen() == 0 ? 0 : -1;
}

int FlRig::closeDriver() {
    std::lock_guard<std::mutex> hold(lock_);
    releaseLocked();
    closeConnection();
    connected_ = false;
    return 0;
}

int FlRig::customOpen() {
    std::lock_guard<std::mutex> hold(lock_);
    return openLocked();
}

int FlRig::customClose() {
    std::lock_guard<std::mutex> hold(lock_);
    closeConnection();
    return 0;
}

int FlRig::openLocked() {
    connected_ = false;
    // A connection left by a failed version query is not reused.
    closeConnection();
    ULOG_DEBUG("Opening connection to XmlRpc with address: " << host_ << ":" << port_);

    const int64_t deadline = bus::now_ms() + kCallTimeoutMs;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found);
    if (rc != 0) {
        ULOG_ERROR("Exception: " << "resolve: " << ::gai_strerror(rc));
        return -1;
    }
    std::string error = "connect: no address";
    for (const addrinfo* a = found; a && fd_ < 0; a = a->ai_next) fd_ = connect_one(*a, deadline, error);
    ::freeaddrinfo(found);
    if (fd_ < 0) {
        ULOG_ERROR("Exception: " << error);
        return -1;
    }
    ULOG_INFO("Established connection with FlRig");

    const Call version = call("main.get_version", "", false);
    if (!version.ok) {
        ULOG_ERROR("unexpected response or error: " << version.error);
        return -1;
    }
    connected_ = true;
    ULOG_INFO("Connected to FlRig "
              << bus::escape_received(between(version.reply, "<value>", "</value>").value_or("")));
    std::string modes;
    loadModes(modes);
    return 0;
}

void FlRig::closeConnection() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    if (::close(fd_) != 0) ULOG_ERROR("failed to close the socket");
    fd_ = -1;
}

bool FlRig::ensureConnected() { return connected_ || openLocked() == 0; }

FlRig::Call FlRig::call(const std::string& method, const std::string& params, bool clientId) {
    Call result;
    const auto fail_io = [&](std::string text) {
        // The connection may still carry the rest of this reply.
        closeConnection();
        connected_ = false;
        result.error = std::move(text);
        return result;
    };
    if (fd_ < 0) return fail_io("write: not connected");

    const int64_t deadline = bus::now_ms() + kCallTimeoutMs;
    const std::string request = request_text(host_, port_, method, params, clientId);
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail_io("write: " + system_text(errno));
        int pollError = 0;
        if (!wait_ready(fd_, POLLOUT, deadline, pollError))
            return fail_io("write: " + (pollError ? system_text(pollError) : std::string("timed out")));
    }

    // The reply ends with its closing tag (the opening tag holds the same
    // word, so a reply cut after it must not pass for a whole one).
    std::string reply;
    char buffer[4096];
    while (reply.find("</methodResponse>") == std::string::npos) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            reply.append(buffer, static_cast<std::size_t>(n));
            if (reply.size() > kMaxReplyBytes)
                return fail_io("read_until: reply longer than " + std::to_string(kMaxReplyBytes) +
                               " bytes");
            continue;
        }
        if (n == 0) return fail_io("read_until: End of file");
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return fail_io("read_until: " + system_text(errno));
        int pollError = 0;
        if (!wait_ready(fd_, POLLIN, deadline, pollError))
            return fail_io("read_until: " + (pollError ? system_text(pollError)
                                                        : "no reply within " +
                                                              std::to_string(kCallTimeoutMs) + " ms"));
    }

    if (reply.find("200 OK") == std::string::npos) {
        result.error = "unexpected response";
        return result;
    }
    // A refused request comes back as a fault under a "200 OK" status.
    if (reply.find("<fault>") != std::string::npos) {
        const std::size_t name = reply.find("faultString");
        std::string text = "fault";
        if (name != std::string::npos) {
            const auto value = between(reply, "<value>", "</value>", name);
            if (value) {
                text = *value;
                if (const auto inner = between(text, "<string>", "</string>")) text = *inner;
            }
        }
        result.error = bus::escape_received(text);
        return result;
    }
    result.ok = true;
    result.reply = std::move(reply);
    return result;
}

int FlRig::simpleCall(const std::string& method, const std::string& params) {
    if (!ensureConnected()) return -1;
    const Call c = call(method, params);
    if (!c.ok) {
        ULOG_ERROR("call failed!" << c.error);
        return -1;
    }
    return 0;
}

int FlRig::setPttOn(PttControlType, uint32_t) {
    std::lock_guard<std::mutex> hold(lock_);
    // Counted as keyed from the request on: a call that failed on its way
    // back may have keyed the radio all the same, and the next release or
    // the close releases it.
    pttState_ = true;
    return simpleCall("rig.set_ptt", param_line("int", "1"));
}

int FlRig::setPttOff(PttControlType, uint32_t) {
    std::lock_guard<std::mutex> hold(lock_);
    const int r = simpleCall("rig.set_ptt", param_line("int", "0"));
    if (r == 0) pttState_ = false;
    return r;
}

void FlRig::releaseLocked() {
    if (!pttState_) return;
    if (simpleCall("rig.set_ptt", param_line("int", "0")) == 0)
        pttState_ = false;
    else
        ULOG_ERROR("failed to release PTT");
}

int FlRig::setFrequency(double hertz, uint32_t channel) { return setTxFrequency(hertz, channel); }

int FlRig::setTxFrequency(double hertz, uint32_t) {
    // Whole hertz in fixed notation: six significant digits would tune tens
    // of hertz off.
    if (!std::isfinite(hertz) || std::fabs(hertz) >= 1e15) {
        ULOG_ERROR("invalid frequency " << hertz);
        return -1;
    }
    std::lock_guard<std::mutex> hold(lock_);
    return simpleCall("rig.set_frequency",
                      param_line("double", std::to_string(std::llround(hertz))));
}

int FlRig::setVfoSplit(bool on, uint32_t) {
    std::lock_guard<std::mutex> hold(lock_);
    return simpleCall("rig.set_verify_split", param_line("int", on ? "1" : "0"));
}

int FlRig::setHwScan(bool on, uint32_t) {
    std::lock_guard<std::mutex> hold(lock_);
    hwScan_ = on;
    return 0;
}

int FlRig::setModeData(uint32_t) {
    std::lock_guard<std::mutex> hold(lock_);
    dataMode_ = true;
    return sendMode(currentMode_);
}

int FlRig::setModeVoice(uint32_t) {
    std::lock_guard<std::mutex> hold(lock_);
    dataMode_ = false;
    return sendMode(currentMode_);
}

int FlRig::setMode(const std::string& mode, uint32_t) {
    std::lock_guard<std::mutex> hold(lock_);
    const int rc = sendMode(mode);
    if (rc == 0) currentMode_ = mode;
    return rc;
}

int FlRig::sendMode(const std::string& mode) {
    if (!ensureConnected()) return -1;
    std::string name = mode;
    if (dataMode_ && mode.find("-D") == std::string::npos) name += dataSuffix_;
    bool known = false;
    for (const auto& m : supportedModes_) known = known || m == name;
    if (!known) {
        ULOG_ERROR("requested data mode " << name << " not found in supported modes for this radio");
        return 0;
    }
    // The names are flrig's own, already XML text: sent as they came.
    return simpleCall("rig.set_mode", param_line("string", name));
}

void FlRig::getCapModes(std::string& out) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!ensureConnected()) return;
    loadModes(out);
}

void FlRig::loadModes(std::string& out) {
    const Call c = call("rig.get_modes", "");
    if (!c.ok) {
        ULOG_ERROR("call failed!" << c.error);
        return;
    }
    const auto array = between(c.reply, "<array><data>", "</data></array>");
    if (!array || array->empty()) {
        out.clear();
        return;
    }
    supportedModes_.clear();
    out.clear();
    std::size_t at = 0;
    while (const auto value = between(*array, "<value>", "</value>", at, &at)) {
        // Shown to the operator and chosen back from there.
        const auto scalar = scalar_of(*value);
        const std::string name = bus::to_wire_text(scalar ? scalar->text : *value);
        if (!out.empty()) out += ",";
        out += name;
        supportedModes_.push_back(name);
    }
    bool plainSuffix = false, oneSuffix = false;
    for (const auto& m : supportedModes_) {
        plainSuffix = plainSuffix || ends_with(m, "-D");
        oneSuffix = oneSuffix || ends_with(m, "-D1");
    }
    if (plainSuffix) {
        dataSuffix_ = "-D";
    } else {
        bus::console_out_printf("DEBUG: -D not found, testing for -D1\n");
        if (oneSuffix) dataSuffix_ = "-D1";
    }
}

int FlRig::getPtt(uint32_t) {
    std::lock_guard<std::mutex> hold(lock_);
    // Without an answer the state is unknown: neither keyed nor free.
    if (!ensureConnected()) return -1;
    const Call c = call("rig.get_ptt", "");
    if (!c.ok) {
        ULOG_ERROR("call failed!" << c.error);
        return -1;
    }
    const auto value = between(c.reply, "<value>", "</value>");
    const auto scalar = value ? scalar_of(*value) : std::nullopt;
    const int keyed = scalar ? zero_or_one(*scalar) : -1;
    if (keyed < 0) {
        ULOG_ERROR("unreadable PTT state: "
                   << bus::escape_received(value.value_or("").substr(0, 64)));
    }
    return keyed;
}
