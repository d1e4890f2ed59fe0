#pragma once
// serial::Serial: the engine's one serial-port class.
//
// Every serial peripheral of the station goes through it: the CAT driver,
// the auxiliary PTT port, the tuner and antenna switch, the GPS receiver and
// the Micom-3 driver. It drives a POSIX terminal device (termios), named by
// its full device path ("/dev/ttyUSB0"; a bare name is looked up under
// /dev/).
//
// All I/O is blocking and bounded by the port's time-outs (serial::Timeout),
// which follow the classic communications time-out rules: a read ends when
// everything asked for has arrived, when the line has been quiet for
// `interByte` ms after the first byte, or when the total limit has passed.
// Each owner reads on a thread of its own; one thread may read while
// another writes. open, close, the setters and the line changes take no
// lock: an owner stops its reader before it closes or reconfigures.
//
// Every failure is raised: serial::IOException, serial::SerialException,
// serial::PortNotOpenedException or std::invalid_argument. The owners catch
// them, log the text and carry on with a failure status.
//
// Opening takes the device for this process alone (an advisory flock that
// every instance of this program honours) and refuses anything that is not a
// terminal. Linux raises DTR and RTS when a device is opened; the port lowers
// DTR after opening, and RTS whenever it is configured without hardware flow
// control, so a transmitter keyed by either line is not keyed by opening the
// port. Closing drops both lines (HUPCL). RTS and DTR changes go through the
// line driver of radio/serial_lines.h, which tests replace with a recorder.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace serial {

// Time-outs in milliseconds. All zero: a read waits until the requested count
// has arrived, a write until everything is sent.
struct Timeout {
    uint32_t interByte = 0;        // longest pause between two bytes of one read; 0: no limit
    uint32_t readConstant = 0;     // constant part of a read's total limit
    uint32_t readMultiplier = 0;   // per requested byte
    uint32_t writeConstant = 0;    // constant part of a write's total limit
    uint32_t writeMultiplier = 0;  // per byte written
};

// Line settings; their numeric values are fixed (they are stored in settings).
enum class ByteSize : int { five = 5, six = 6, seven = 7, eight = 8 };
enum class Parity : int { none = 0, odd = 1, even = 2, mark = 3, space = 4 };
enum class StopBits : int { one = 1, two = 2, one_point_five = 3 };
enum class FlowControl : int { none = 0, software = 1, hardware = 2 };

// An operating-system failure: "IO Exception: <description>, file <f>, line <n>."
class IOException : public std::exception {
public:
    IOException(std::string file, int line, const std::string& description);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string file_;
    int line_;
    std::string message_;
};

// "SerialException <description> failed."
class SerialException : public std::exception {
public:
    explicit SerialException(const std::string& description);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// An operation on a closed port: "PortNotOpenedException <operation> failed."
class PortNotOpenedException : public std::exception {
public:
    explicit PortNotOpenedException(const std::string& description);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class Serial {
public:
    // Stores the settings; a non-empty name opens the port at once (with zero
    // time-outs), then `timeout` is applied as by setTimeout.
    explicit Serial(const std::string& port = "", uint32_t baudrate = 9600,
                    Timeout timeout = Timeout(), ByteSize bytesize = ByteSize::eight,
                    Parity parity = Parity::none, StopBits stopbits = StopBits::one,
                    FlowControl flowcontrol = FlowControl::none);
    // Closes the port when it is open; never raises.
    virtual ~Serial();

    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;

    // Opens the named device and applies every stored setting. A failure
    // raises and leaves the port closed and the device free.
    void open();
    // Does nothing on a closed port.
    void close();
    bool isOpen() const;

    // Reads up to `size` bytes within the time-outs; returns the count, 0 when
    // nothing arrived in time.
    std::size_t read(uint8_t* buffer, std::size_t size);
    // Writes within the write time-outs; returns the count actually written.
    std::size_t write(const std::vector<uint8_t>& data);
    std::size_t write(const std::string& data);

    // On an open port: close, rename, open again. Else only stores the name.
    void setPort(const std::string& port);
    // The setters store the value and reconfigure an open port at once.
    void setTimeout(const Timeout& timeout);
    void setBaudrate(uint32_t baudrate);
    void setBytesize(ByteSize bytesize);
    void setParity(Parity parity);
    void setStopbits(StopBits stopbits);
    void setFlowcontrol(FlowControl flowcontrol);

    // Raise (true) or lower (false) a control line of the open port.
    void setRTS(bool level);
    void setDTR(bool level);

private:
    class SerialImpl;
    std::unique_ptr<SerialImpl> pimpl_;
};

}  // namespace serial
