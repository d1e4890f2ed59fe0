#include "radio/gps.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <string_view>
#include <vector>

#include "bus/log.h"

using namespace std::chrono_literals;

namespace {

// Field positions of a GGA sentence.
constexpr std::size_t field_time = 1;
constexpr std::size_t field_latitude = 2;
constexpr std::size_t field_north_south = 3;
constexpr std::size_t field_longitude = 4;
constexpr std::size_t field_east_west = 5;
constexpr std::size_t field_quality = 6;
constexpr std::size_t field_altitude = 9;

constexpr serial::Timeout gps_timeouts{1, 1, 1, 50, 0};

// The C library's number rules as atoi and atof apply them (leading white
// space, a sign, then as much as fits), independent of the locale. False
// when nothing numeric is there or the value is out of range, which atoi
// and atof would leave undefined or turn into a huge value.
template <typename T>
bool leadingNumber(std::string_view s, T& value) {
    while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r')))
        s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return false;
    }
    return std::from_chars(s.data(), s.data() + s.size(), value).ec == std::errc();
}

// An integer field; 0 when it holds none.
int fieldToInt(std::string_view s) {
    int value = 0;
    return leadingNumber(s, value) ? value : 0;
}

// A decimal field; 0 when it holds none, so no NaN or infinity reaches a
// position.
double fieldToDouble(std::string_view s) {
    double value = 0;
    return leadingNumber(s, value) && std::isfinite(value) ? value : 0;
}

// An NMEA coordinate field: digits with at most one decimal point, nothing
// else (no sign, blanks or exponent: the hemisphere letter carries the sign).
bool unsignedDecimal(std::string_view s, double& value) {
    bool point = false;
    bool digit = false;
    for (char c : s) {
        if (c == '.') {
            if (point) return false;
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return false;
        }
    }
    if (!digit) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(value);
}

// ddmm.mmmm (or dddmm.mmmm) to decimal degrees, at most `limit`; false when
// the field is no such value or the minutes are 60 or more.
bool degreesMinutes(std::string_view s, double limit, double& degrees) {
    double v = 0;
    if (!unsignedDecimal(s, v)) return false;
    const double whole = std::floor(v / 100);
    const double minutes = v - whole * 100;
    if (minutes >= 60) return false;
    degrees = whole + minutes / 60;
    return degrees <= limit;
}

// hhmmss with an optional decimal fraction of the second.
bool utcTime(std::string_view s) {
    if (s.size() < 6) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool digit = s[i] >= '0' && s[i] <= '9';
        if (i == 6 ? s[i] != '.' : !digit) return false;
    }
    return s.size() != 7;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Takes a trailing "*hh" off the sentence and checks it against the XOR of
// the characters between '$' and '*'. A sentence without one passes (the
// checksum is optional in GGA); a malformed or wrong one does not.
bool takeChecksum(std::string_view& text) {
    const std::size_t star = text.find('*');
    if (star == std::string_view::npos) return true;
    if (text.size() != star + 3) return false;
    const int high = hexDigit(text[star + 1]);
    const int low = hexDigit(text[star + 2]);
    if (high < 0 || low < 0) return false;
    unsigned sum = 0;
    for (std::size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(text[i]);
    text = text.substr(0, star);
    return sum == static_cast<unsigned>(high * 16 + low);
}

}  // namespace

GpsIf::GpsIf() = default;

GpsIf::~GpsIf() {
    if (enabled.exchange(false) && port.isOpen()) {
        try {
            port.close();
        } catch (const std::exception&) {
            // Destruction goes on; the descriptor is released either way.
        }
    }
}

int GpsIf::openDriver(const std::string& device, int baudrate, int dataBits, int /*parity*/,
                      int stopBits, bool rtsCts) {
    if (device == "None") return 0;
    ULOG_EXTRA("opening GPS device....");
    if (changeSerialDevice(device, baudrate, dataBits, stopBits, rtsCts) != 0) {
        ULOG_ERROR("failed to set up serial device");
        return -1;
    }
    return 0;
}

// Pauses are real time, so a test that holds the engine clock still does not
// freeze the GPS thread; the condition variable only ends them early.
void GpsIf::waitUntilIdle() {
    std::unique_lock<std::mutex> hold(pauseLock);
    while (!idle && !readerGone) pauseSignal.wait_for(hold, 100ms);
}

void GpsIf::readerEnded() {
    {
        std::lock_guard<std::mutex> hold(pauseLock);
        readerGone = true;
    }
    pauseSignal.notify_all();
}

void GpsIf::wakeIdleReader() {
    {
        std::lock_guard<std::mutex> hold(pauseLock);
        wakeReader = true;
    }
    pauseSignal.notify_all();
}

int GpsIf::changeSerialDevice(const std::string& device, int baudrate, int /*dataBits*/,
                              int stopBits, bool rtsCts) {
    if (enabled.exchange(false)) waitUntilIdle();
    try {
        if (port.isOpen()) port.close();
        port.setPort(device);
        // A negative rate from a setting is refused by the port as 0 bit/s,
        // never turned into a huge unsigned number.
        port.setBaudrate(baudrate > 0 ? static_cast<uint32_t>(baudrate) : 0);
        port.setBytesize(serial::ByteSize::eight);
        port.setStopbits(stopBits == 2 ? serial::StopBits::two : serial::StopBits::one);
        port.setFlowcontrol(rtsCts ? serial::FlowControl::hardware : serial::FlowControl::none);
        port.setTimeout(gps_timeouts);
        port.open();
    } catch (const std::exception& e) {
        ULOG_ERROR(e.what());
        ULOG_ERROR("COMM_FAILURE failed to open serial port");
        return -1;
    }
    if (!port.isOpen()) {
        ULOG_ERROR("failed to open the serial device!");
        return -1;
    }
    enabled = true;
    wakeIdleReader();  // start reading now, not after the rest of an idle second
    return 0;
}

int GpsIf::closeDriver() {
    enabled = false;
    wakeIdleReader();
    waitUntilIdle();
    try {
        if (port.isOpen()) port.close();
    } catch (const std::exception& e) {
        ULOG_ERROR(e.what());
    }
    return 0;
}

int GpsIf::serialWork() {
    // Clear `idle` before looking at `enabled`: a closer that cleared
    // `enabled` and then still saw `idle` set can rely on this call not
    // touching the port.
    idle = false;
    readerGone = false;
    if (!enabled) {
        std::unique_lock<std::mutex> hold(pauseLock);
        idle = true;
        pauseSignal.notify_all();
        pauseSignal.wait_for(hold, 1s, [this] { return wakeReader; });
        wakeReader = false;
        return -1;
    }
    unsigned char byte = 0;
    try {
        if (port.read(&byte, 1) == 0) return -1;
    } catch (const std::exception& e) {
        ULOG_ERROR(e.what());
        ULOG_ERROR("COMM_FAILURE serial port error");
        enabled = false;
        return -1;
    }
    return takeByte(byte);
}

int GpsIf::takeByte(unsigned char byte) {
    auto store = [this](unsigned char b) {
        if (lineLength <= line_capacity - 2) {
            line[lineLength++] = static_cast<char>(b);
            line[lineLength] = '\0';
        }
    };
    switch (lineState) {
        case 0:
            if (byte == '\r') {
                lineState = 1;
            } else {
                store(byte);
            }
            return -1;
        case 1:
            if (byte != '\n') {
                store(byte);
                lineState = 0;
                return -1;
            }
            if (lineLength > 2) {
                lineState = 0;
                return parseLine();
            }
            line[0] = '\0';
            lineLength = 0;
            lineState = 2;
            return -1;
        default:
            store(byte);
            lineState = 0;
            return -1;
    }
}

int GpsIf::parseLine() {
    std::string_view text(line);  // up to the first NUL
    // The fields point into the line until the return; `fixTime` is copied
    // out before the line is emptied.
    struct EmptyLine {
        GpsIf* self;
        ~EmptyLine() {
            self->line[0] = '\0';
            self->lineLength = 0;
        }
    } empty_line{this};

    if (text.substr(0, 7) != "$GPGGA," && text != "$GPGGA") return -1;
    const std::string_view received = text;
    const auto dropped = [received](const char* why) {
        ULOG_DEBUG("GGA sentence dropped, " << why << ": " << bus::escape_received(received));
        return -1;
    };
    if (!takeChecksum(text)) return dropped("checksum mismatch");

    std::vector<std::string_view> fields;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        fields.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }

    // A cut sentence is ignored rather than read past its end.
    if (fields.size() <= field_quality) return dropped("too short");
    if (fieldToInt(fields[field_quality]) <= 0) return 0;
    if (fields.size() <= field_altitude) return dropped("too short");

    // Line noise that leaves a fix quality must not become a position.
    double north = 0;
    double east = 0;
    if (!utcTime(fields[field_time])) return dropped("no UTC time");
    if (!degreesMinutes(fields[field_latitude], 90, north)) return dropped("invalid latitude");
    if (!degreesMinutes(fields[field_longitude], 180, east)) return dropped("invalid longitude");
    const std::string_view ns = fields[field_north_south];
    const std::string_view ew = fields[field_east_west];
    if (ns != "N" && ns != "S") return dropped("invalid hemisphere");
    if (ew != "E" && ew != "W") return dropped("invalid hemisphere");

    fixTime = std::string(fields[field_time]);
    latitude = ns == "S" ? -north : north;
    longitude = ew == "W" ? -east : east;
    altitude = fieldToDouble(fields[field_altitude]);
    return 1;
}
