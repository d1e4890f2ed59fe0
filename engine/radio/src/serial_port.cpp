#include "radio/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "radio/serial_lines.h"
#include "serial_baud.h"

// Raises serial::IOException naming this source file and line.
#define THROW_IO(description) throw IOException(__FILE_NAME__, __LINE__, (description))

namespace serial {

IOException::IOException(std::string file, int line, const std::string& description)
    : file_(std::move(file)),
      line_(line),
      message_("IO Exception: " + description + ", file " + file_ + ", line " +
               std::to_string(line_) + ".") {}

SerialException::SerialException(const std::string& description)
    : message_("SerialException " + description + " failed.") {}

PortNotOpenedException::PortNotOpenedException(const std::string& description)
    : message_("PortNotOpenedException " + description + " failed.") {}

namespace {

using steady = std::chrono::steady_clock;

struct SpeedCode {
    uint32_t rate;
    speed_t code;
};

constexpr SpeedCode speed_codes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> speedCode(uint32_t rate) {
    for (const auto& s : speed_codes)
        if (s.rate == rate) return s.code;
    return std::nullopt;
}

// Control bits whose read-back shows whether the driver took the settings.
constexpr tcflag_t checked_cflags = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS;

// A device may round an odd rate; beyond this it no longer frames characters.
constexpr double custom_rate_tolerance = 0.03;

// Milliseconds for poll() until `until`, rounded up so that a wait never ends
// before its limit; 0 once it has passed.
int pollWait(steady::time_point now, steady::time_point until) {
    if (now >= until) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::min<int64_t>(ms, INT_MAX));
}

std::string devicePath(const std::string& name) {
    return name.front() == '/' ? name : "/dev/" + name;
}

}  // namespace

class Serial::SerialImpl {
public:
    SerialImpl(const std::string& port, uint32_t baudrate, ByteSize bytesize, Parity parity,
               StopBits stopbits, FlowControl flowcontrol)
        : port_(port),
          baudrate_(baudrate),
          parity_(parity),
          bytesize_(bytesize),
          stopbits_(stopbits),
          flowcontrol_(flowcontrol) {}

    virtual ~SerialImpl() {
        try {
            close();
        } catch (const std::exception&) {
            // The descriptor is released either way.
        }
    }

    void open();
    void close();
    bool isOpen() const { return open_.load(); }
    std::size_t read(uint8_t* buffer, std::size_t size);
    std::size_t write(const uint8_t* data, std::size_t length);
    void setLine(ControlLine line, bool level, const char* operation);

    // Stores a setting and applies it at once when the port is open.
    template <typename T>
    void set(T SerialImpl::*member, T value) {
        {
            std::lock_guard<std::mutex> hold(settings_lock_);
            this->*member = value;
        }
        if (open_) reconfigure(fd_);
    }

    void setTimeout(const Timeout& t) {
        {
            std::lock_guard<std::mutex> hold(settings_lock_);
            timeout_ = t;
        }
        if (open_) reconfigure(fd_);
    }

    void setPortName(const std::string& port) {
        std::lock_guard<std::mutex> hold(settings_lock_);
        port_ = port;
    }

    std::mutex read_lock;
    std::mutex write_lock;

    std::string port_;
    uint32_t baudrate_;
    Parity parity_;
    ByteSize bytesize_;
    StopBits stopbits_;
    FlowControl flowcontrol_;

private:
    void reconfigure(int fd);
    Timeout timeouts() {
        std::lock_guard<std::mutex> hold(settings_lock_);
        return timeout_;
    }

    int fd_ = -1;
    std::atomic<bool> open_{false};
    Timeout timeout_;
    std::mutex settings_lock_;  // the stored settings, against a setter on another thread
};

void Serial::SerialImpl::open() {
    if (port_.empty()) throw std::invalid_argument("Empty port is invalid.");
    if (open_) throw SerialException("Serial port already open.");

    const int fd = ::open(devicePath(port_).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) THROW_IO("Specified port, " + port_ + ", does not exist.");
        THROW_IO("Unknown error opening the serial port: " + std::to_string(errno));
    }
    auto refuse = [fd](int error) {
        ::close(fd);
        THROW_IO("Unknown error opening the serial port: " + std::to_string(error));
    };
    if (!::isatty(fd)) refuse(ENOTTY);
    // Exclusive use. Another holder is reported as a busy device.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) refuse(errno == EWOULDBLOCK ? EBUSY : errno);

    try {
        reconfigure(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // The kernel raised DTR when the device was opened; a transmitter keyed by
    // DTR must not go on the air because its port was opened.
    lineDriver().setLine(port_, fd, ControlLine::dtr, false);

    fd_ = fd;
    open_ = true;
}

void Serial::SerialImpl::reconfigure(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) THROW_IO("Error getting the serial port state.");

    uint32_t baudrate;
    ByteSize bytesize;
    StopBits stopbits;
    Parity parity;
    FlowControl flowcontrol;
    {
        std::lock_guard<std::mutex> hold(settings_lock_);
        baudrate = baudrate_;
        bytesize = bytesize_;
        stopbits = stopbits_;
        parity = parity_;
        flowcontrol = flowcontrol_;
    }

    tcflag_t size_bits;
    switch (bytesize) {
        case ByteSize::five: size_bits = CS5; break;
        case ByteSize::six: size_bits = CS6; break;
        case ByteSize::seven: size_bits = CS7; break;
        case ByteSize::eight: size_bits = CS8; break;
        default: throw std::invalid_argument("invalid char len");
    }
    // With five data bits the UART's "two stop bits" are one and a half.
    tcflag_t stop_bits;
    switch (stopbits) {
        case StopBits::one: stop_bits = 0; break;
        case StopBits::two:
        case StopBits::one_point_five: stop_bits = CSTOPB; break;
        default: throw std::invalid_argument("invalid stop bit");
    }
    tcflag_t parity_bits;
    switch (parity) {
        case Parity::none: parity_bits = 0; break;
        case Parity::odd: parity_bits = PARENB | PARODD; break;
        case Parity::even: parity_bits = PARENB; break;
        case Parity::mark: parity_bits = PARENB | CMSPAR | PARODD; break;
        case Parity::space: parity_bits = PARENB | CMSPAR; break;
        default: throw std::invalid_argument("invalid parity");
    }
    // Line settings no UART can produce: 0 bit/s (which would hang up the
    // line), one and a half stop bits with more than five data bits, two
    // with five.
    const bool five = bytesize == ByteSize::five;
    if (baudrate == 0 || (stopbits == StopBits::one_point_five && !five) ||
        (stopbits == StopBits::two && five))
        THROW_IO("Error setting serial port settings.");

    // Raw bytes in both directions; reads never block in the kernel (the
    // time-outs are kept by read() itself).
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXANY);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // HUPCL: closing the port drops RTS and DTR, so no line stays keyed.
    tio.c_cflag |= CREAD | CLOCAL | HUPCL;
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    tio.c_cflag |= size_bits | stop_bits | parity_bits;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    switch (flowcontrol) {
        case FlowControl::none:
            tio.c_cflag &= ~CRTSCTS;
            tio.c_iflag &= ~(IXON | IXOFF);
            break;
        case FlowControl::software:
            tio.c_cflag &= ~CRTSCTS;
            tio.c_iflag |= IXON | IXOFF;
            break;
        case FlowControl::hardware:
            tio.c_cflag |= CRTSCTS;
            tio.c_iflag &= ~(IXON | IXOFF);
            break;
        default: break;  // left as the device reported them
    }

    const std::optional<speed_t> code = speedCode(baudrate);
    if (code) {
        ::cfsetispeed(&tio, *code);
        ::cfsetospeed(&tio, *code);
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) THROW_IO("Error setting serial port settings.");
    if (!code && !detail::setCustomBaudrate(fd, baudrate))
        THROW_IO("Error setting serial port settings.");

    // tcsetattr succeeds when any part was taken; a driver that cannot do
    // the parity, the data bits or the rate quietly keeps its own.
    termios now{};
    bool taken = ::tcgetattr(fd, &now) == 0 &&
                 (now.c_cflag & checked_cflags) == (tio.c_cflag & checked_cflags);
    if (taken && code) {
        taken = ::cfgetospeed(&now) == *code;
    } else if (taken) {
        const double actual = detail::customBaudrate(fd);
        taken = std::abs(actual - baudrate) <= custom_rate_tolerance * baudrate;
    }
    if (!taken) THROW_IO("Error setting serial port settings.");

    // Without hardware flow control RTS is low after every configuration
    // until the owner raises it.
    if (flowcontrol == FlowControl::none || flowcontrol == FlowControl::software)
        lineDriver().setLine(port_, fd, ControlLine::rts, false);
}

void Serial::SerialImpl::close() {
    if (!open_) return;
    const int result = ::close(fd_);
    const int error = errno;
    // Linux releases the descriptor even when close reports an error, so the
    // port is closed either way; keeping the number would later read or
    // write whatever file reuses it.
    fd_ = -1;
    open_ = false;
    if (result != 0 && error != EINTR)
        THROW_IO("Error while closing serial port: " + std::to_string(error));
}

std::size_t Serial::SerialImpl::read(uint8_t* buffer, std::size_t size) {
    if (!open_) throw PortNotOpenedException("Serial::read");
    // The count is a 32-bit number, as for the platform call this stands for.
    size = std::min<std::size_t>(size, UINT32_MAX);
    if (size == 0) return 0;

    const Timeout t = timeouts();
    const auto start = steady::now();
    const uint64_t total_ms = uint64_t{t.readConstant} + uint64_t{t.readMultiplier} * size;
    const std::optional<steady::time_point> deadline =
        total_ms ? std::optional(start + std::chrono::milliseconds(total_ms)) : std::nullopt;

    std::size_t got = 0;
    steady::time_point last_byte = start;
    bool hung_up = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer + got, size - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            last_byte = steady::now();
            if (got == size) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A failure, or a hung-up line that only answers "end of file": hand
        // out what has arrived; the next read reports the failure.
        const int error = n < 0 ? errno : EIO;
        if ((n < 0 && error != EAGAIN) || (n == 0 && hung_up)) {
            if (got > 0) break;
            THROW_IO("Error while reading from the serial port: " + std::to_string(error));
        }

        std::optional<steady::time_point> until = deadline;
        if (got > 0 && t.interByte) {
            const auto quiet = last_byte + std::chrono::milliseconds(t.interByte);
            until = until ? std::min(*until, quiet) : quiet;
        }
        int wait = -1;
        if (until) {
            wait = pollWait(steady::now(), *until);
            if (wait == 0) break;
        }
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, wait);
        if (r < 0 && errno != EINTR) {
            if (got > 0) break;
            THROW_IO("Error while reading from the serial port: " + std::to_string(errno));
        }
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) hung_up = true;
    }
    return got;
}

std::size_t Serial::SerialImpl::write(const uint8_t* data, std::size_t length) {
    if (!open_) throw PortNotOpenedException("Serial::write");
    length = std::min<std::size_t>(length, UINT32_MAX);
    if (length == 0) return 0;

    const Timeout t = timeouts();
    const uint64_t total_ms = uint64_t{t.writeConstant} + uint64_t{t.writeMultiplier} * length;
    const std::optional<steady::time_point> deadline =
        total_ms ? std::optional(steady::now() + std::chrono::milliseconds(total_ms))
                 : std::nullopt;

    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd_, data + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            // The caller compares the count with its length and sees the
            // short write; a failure before any byte is raised.
            if (done > 0) break;
            THROW_IO("Error while writing to the serial port: " + std::to_string(errno));
        }
        int wait = -1;
        if (deadline) {
            wait = pollWait(steady::now(), *deadline);
            if (wait == 0) break;
        }
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, wait) < 0 && errno != EINTR) {
            if (done > 0) break;
            THROW_IO("Error while writing to the serial port: " + std::to_string(errno));
        }
    }
    return done;
}

void Serial::SerialImpl::setLine(ControlLine line, bool level, const char* operation) {
    if (!open_) throw PortNotOpenedException(operation);
    lineDriver().setLine(port_, fd_, line, level);
}

Serial::Serial(const std::string& port, uint32_t baudrate, Timeout timeout, ByteSize bytesize,
               Parity parity, StopBits stopbits, FlowControl flowcontrol)
    : pimpl_(std::make_unique<SerialImpl>(port, baudrate, bytesize, parity, stopbits,
                                          flowcontrol)) {
    if (!port.empty()) pimpl_->open();
    pimpl_->setTimeout(timeout);
}

Serial::~Serial() = default;

void Serial::open() { pimpl_->open(); }
void Serial::close() { pimpl_->close(); }
bool Serial::isOpen() const { return pimpl_->isOpen(); }

std::size_t Serial::read(uint8_t* buffer, std::size_t size) {
    std::lock_guard<std::mutex> hold(pimpl_->read_lock);
    return pimpl_->read(buffer, size);
}

std::size_t Serial::write(const std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> hold(pimpl_->write_lock);
    return pimpl_->write(data.data(), data.size());
}

std::size_t Serial::write(const std::string& data) {
    std::lock_guard<std::mutex> hold(pimpl_->write_lock);
    return pimpl_->write(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

void Serial::setPort(const std::string& port) {
    std::lock_guard<std::mutex> hold_read(pimpl_->read_lock);
    std::lock_guard<std::mutex> hold_write(pimpl_->write_lock);
    const bool reopen = pimpl_->isOpen();
    if (reopen) pimpl_->close();
    pimpl_->setPortName(port);
    if (reopen) pimpl_->open();
}

void Serial::setTimeout(const Timeout& timeout) { pimpl_->setTimeout(timeout); }
void Serial::setBaudrate(uint32_t v) { pimpl_->set(&SerialImpl::baudrate_, v); }
void Serial::setBytesize(ByteSize v) { pimpl_->set(&SerialImpl::bytesize_, v); }
void Serial::setParity(Parity v) { pimpl_->set(&SerialImpl::parity_, v); }
void Serial::setStopbits(StopBits v) { pimpl_->set(&SerialImpl::stopbits_, v); }
void Serial::setFlowcontrol(FlowControl v) { pimpl_->set(&SerialImpl::flowcontrol_, v); }

void Serial::setRTS(bool level) { pimpl_->setLine(ControlLine::rts, level, "Serial::setRTS"); }
void Serial::setDTR(bool level) { pimpl_->setLine(ControlLine::dtr, level, "Serial::setDTR"); }

}  // namespace serial
