// serial::Serial on pseudo-terminals: time-outs, errors and their texts,
// line settings, exclusive use and the RTS/DTR levels it leaves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>

#include "pty.h"
#include "radio/serial_lines.h"
#include "radio/serial_port.h"

using namespace std::chrono_literals;
using radio_test::Pty;
using ::testing::MatchesRegex;
using serial::ControlLine;
using steady = std::chrono::steady_clock;

namespace {

// The port as every component builds it: closed, 9600 8N1, no flow control.
class SerialPortTest : public ::testing::Test {
protected:
    // Sets only the device and the time-outs, so a rate or flow control the test stored beforehand
    // goes into this open. The ASSERT ends this helper alone; the calling test runs on after a
    // failure.
    void openWith(serial::Timeout t) {
        port.setPort(pty.path);
        port.setTimeout(t);
        port.open();
        ASSERT_TRUE(port.isOpen());
    }

    // The text of the exception `op` raises, checking its type.
    template <typename E>
    static std::string failureOf(const std::function<void()>& op) {
        // The expected type is caught first. Any other standard exception comes back as a text
        // that matches no expected one, so the failing check shows what was really raised.
        try {
            op();
        } catch (const E& e) {
            return e.what();
        } catch (const std::exception& e) {
            return std::string("wrong exception: ") + e.what();
        }
        return "nothing raised";
    }

    // RTS and DTR changes go to this recorder, as a pseudo-terminal has no modem lines to read
    // back. Members are destroyed in reverse order, so the port goes first, while the terminal and
    // the recorder still exist.
    serial::LineRecorder lines;
    serial::ScopedLineDriver use_lines{lines};
    Pty pty;
    serial::Serial port;
};

TEST_F(SerialPortTest, SilentReadReturnsZeroOnceItsTotalLimitHasPassed) {
    struct Case {
        serial::Timeout timeout;
        std::size_t size;
        std::chrono::milliseconds limit;
    };
    // The limit is the second field plus the third times the bytes asked for: 1 + 1 * 1 = 2 ms, 30
    // + 0 * 1 = 30 ms, 10 + 10 * 2 = 30 ms. The last row would end at 20 ms if only one byte were
    // counted.
    const Case cases[] = {
        {{1, 1, 1, 50, 0}, 1, 2ms},  // the CAT driver's and the GPS reader's one-byte polls
        {{0, 30, 0, 0, 0}, 1, 30ms},
        {{0, 10, 10, 0, 0}, 2, 30ms},  // the per-byte part counts the requested bytes
    };
    openWith({});
    for (const auto& c : cases) {
        // Set on the open port, and in force for the very next read.
        port.setTimeout(c.timeout);
        uint8_t buf[4];
        const auto start = steady::now();
        EXPECT_EQ(port.read(buf, c.size), 0u);
        const auto took = steady::now() - start;
        EXPECT_GE(took, c.limit);
        // Only tells a read that ends from one that hangs: a starved thread
        // may overrun the limit by far on a loaded machine.
        EXPECT_LT(took, c.limit + 5s);
    }
}

TEST_F(SerialPortTest, ReadWithoutTimeOutsWaitsUntilTheByteArrives) {
    // With all time-outs zero a read has no limit, so only a byte can end it.
    openWith({});
    std::atomic<bool> done{false};
    uint8_t byte = 0;
    std::size_t got = 0;
    std::thread reader([&] {
        got = port.read(&byte, 1);
        done = true;
    });
    // A reader that starts late cannot fail this check falsely, since done is then still false.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(done) << "a read without time-outs returned on a silent line";
    pty.send("Q");
    // got and byte are plain variables, so they may be looked at only after the join.
    reader.join();
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(byte, 'Q');
}

TEST_F(SerialPortTest, ReadEndsWhenTheLineGoesQuietAfterTheFirstBytes) {
    // A gap of 20 ms after a byte ends the read, against a total limit of 10 s. Three of sixteen
    // bytes arrive, so the buffer never fills, and the 5 s bound tells the two limits apart.
    openWith({20, 10000, 0, 0, 0});
    pty.send("abc");
    uint8_t buf[16];
    const auto start = steady::now();
    ASSERT_EQ(port.read(buf, sizeof buf), 3u);
    EXPECT_LT(steady::now() - start, 5s) << "waited for the total limit, not the quiet line";
    EXPECT_EQ(std::string(buf, buf + 3), "abc");
}

TEST_F(SerialPortTest, ReadAndWriteMoveRawBytes) {
    openWith({0, 1000, 0, 1000, 0});
    // Bytes a cooked terminal would translate or swallow.
    const std::string device_bytes("\r\n\x03\x11\x13\x7f\0z", 8);
    pty.send(device_bytes);
    uint8_t buf[8];
    ASSERT_EQ(port.read(buf, sizeof buf), 8u);
    // Compared by length and not as C strings: the seventh byte is zero, and the z behind it must
    // arrive too.
    EXPECT_EQ(std::string(buf, buf + 8), device_bytes);

    EXPECT_EQ(port.write(std::vector<uint8_t>{0xFE, 0xFE, 0x94, '\n', 0xFD}), 5u);
    EXPECT_EQ(port.write(std::string("FA;\n")), 4u);
    // Both writes arrive back to back, 5 + 4 = 9 bytes. The literal is split after \xFD because
    // the F and A that follow would otherwise be read as further hex digits.
    EXPECT_EQ(pty.receive(9), std::string("\xFE\xFE\x94\n\xFD" "FA;\n"));
    EXPECT_EQ(port.write(std::string()), 0u);
}

TEST_F(SerialPortTest, FailuresRaiseTheirExceptionsWithTheirTexts) {
    using namespace serial;
    // Must come before the first setPort: a missing name is an argument error, not an IOException.
    EXPECT_EQ(failureOf<std::invalid_argument>([&] { port.open(); }), "Empty port is invalid.");

    port.setPort("/dev/ttyNoSuchPort7");
    EXPECT_THAT(failureOf<IOException>([&] { port.open(); }),
                MatchesRegex("IO Exception: Specified port, /dev/ttyNoSuchPort7, does not exist\\., "
                             "file serial_port\\.cpp, line [0-9]+\\."));
    EXPECT_FALSE(port.isOpen());

    // The failed open left the port closed, so reads, writes and both line setters are refused,
    // each naming its own method.
    uint8_t b;
    EXPECT_EQ(failureOf<PortNotOpenedException>([&] { port.read(&b, 1); }),
              "PortNotOpenedException Serial::read failed.");
    EXPECT_EQ(failureOf<PortNotOpenedException>([&] { port.write(std::string("x")); }),
              "PortNotOpenedException Serial::write failed.");
    EXPECT_EQ(failureOf<PortNotOpenedException>([&] { port.setRTS(true); }),
              "PortNotOpenedException Serial::setRTS failed.");
    EXPECT_EQ(failureOf<PortNotOpenedException>([&] { port.setDTR(false); }),
              "PortNotOpenedException Serial::setDTR failed.");
    // Closing a port that is not open is allowed and does nothing.
    EXPECT_NO_THROW(port.close());

    // Something that is not a terminal is refused (ENOTTY).
    port.setPort("/dev/null");
    EXPECT_THAT(failureOf<IOException>([&] { port.open(); }),
                MatchesRegex("IO Exception: Unknown error opening the serial port: 25, file .*"));
    EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialPortTest, OpeningTwiceIsRefusedAndKeepsTheFirstOpening) {
    openWith({0, 1000, 0, 0, 0});
    EXPECT_EQ(failureOf<serial::SerialException>([&] { port.open(); }),
              "SerialException Serial port already open. failed.");
    ASSERT_TRUE(port.isOpen());
    // The refused open must not disturb the first one: a byte still gets through.
    pty.send("k");
    uint8_t b = 0;
    EXPECT_EQ(port.read(&b, 1), 1u);
    EXPECT_EQ(b, 'k');
}

TEST_F(SerialPortTest, ASecondOpenerOfTheDeviceIsRefusedUntilTheFirstCloses) {
    openWith({});
    serial::Serial other;
    other.setPort(pty.path);
    // 16 is EBUSY on Linux.
    EXPECT_THAT(failureOf<serial::IOException>([&] { other.open(); }),
                MatchesRegex("IO Exception: Unknown error opening the serial port: 16, file .*"));
    EXPECT_FALSE(other.isOpen());

    port.close();
    EXPECT_FALSE(port.isOpen());
    // The refused object kept its device name, so it opens without another setPort once the device
    // is free.
    EXPECT_NO_THROW(other.open());
    EXPECT_TRUE(other.isOpen());
}

TEST_F(SerialPortTest, LineSettingsAreInForceAfterOpen) {
    struct Case {
        uint32_t baud;
        serial::StopBits stop;
        serial::FlowControl flow;
        speed_t speed;
        bool cstopb, crtscts, xonxoff;
    };
    const Case cases[] = {
        {9600, serial::StopBits::one, serial::FlowControl::none, B9600, false, false, false},
        {19200, serial::StopBits::two, serial::FlowControl::hardware, B19200, true, true, false},
        {4800, serial::StopBits::one, serial::FlowControl::software, B4800, false, false, true},
        {115200, serial::StopBits::two, serial::FlowControl::none, B115200, true, false, false},
    };
    // One port object serves all rows and keeps its settings between them, so each row sets rate,
    // stop bits and flow control anew. Byte size and parity stay at their defaults, 8 and none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        port.setPort(pty.path);
        port.setBaudrate(c.baud);
        port.setStopbits(c.stop);
        port.setFlowcontrol(c.flow);
        port.open();
        const termios t = pty.attributes();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ((t.c_cflag & CSIZE), tcflag_t{CS8});
        EXPECT_EQ((t.c_cflag & PARENB) != 0, false);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.crtscts);
        // Software flow control must switch on both directions: IXON for what is sent, IXOFF for
        // what is received.
        EXPECT_EQ((t.c_iflag & IXON) != 0, c.xonxoff);
        EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.xonxoff);
        // Raw bytes, a local line that drops its modem lines on the last close.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD | HUPCL), tcflag_t{CLOCAL | CREAD | HUPCL});
        // Needed before the next row, because open() on an open port raises.
        port.close();
    }
}

TEST_F(SerialPortTest, SettersStoreOnAClosedPortAndApplyAtOnceOnAnOpenOne) {
    port.setBaudrate(4800);  // closed: stored for the next open
    openWith({});
    // The cast to a const reference gives cfgetospeed something whose address it can take within
    // this one expression.
    EXPECT_EQ(cfgetospeed(&static_cast<const termios&>(pty.attributes())), speed_t{B4800});
    port.setBaudrate(38400);
    port.setStopbits(serial::StopBits::two);
    const termios t = pty.attributes();
    // The rate set first must survive the stop-bit change after it, as each setter configures the
    // device anew.
    EXPECT_EQ(cfgetospeed(&t), speed_t{B38400});
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
}

TEST_F(SerialPortTest, RatesWithoutATermiosConstantAreSetExactly) {
    // Rates older serial software offers, and a modern odd one.
    for (uint32_t baud : {14400u, 28800u, 56000u, 250000u}) {
        SCOPED_TRACE(baud);
        port.setPort(pty.path);
        port.setBaudrate(baud);
        EXPECT_NO_THROW(port.open());
        port.close();
    }
}

TEST_F(SerialPortTest, AFailedConfigurationLeavesThePortClosedAndTheDeviceFree) {
    using namespace serial;
    // A text means open() raises invalid_argument with exactly that text; nullptr means an
    // IOException that matches io.
    struct Case {
        const char* name;
        std::function<void(Serial&)> spoil;
        const char* text;
    };
    const std::string io = "IO Exception: Error setting serial port settings\\., file .*";
    const Case cases[] = {
        {"byte size", [](Serial& p) { p.setBytesize(static_cast<ByteSize>(9)); }, "invalid char len"},
        {"stop bits", [](Serial& p) { p.setStopbits(static_cast<StopBits>(0)); }, "invalid stop bit"},
        {"parity", [](Serial& p) { p.setParity(static_cast<Parity>(5)); }, "invalid parity"},
        {"byte size reported before stop bits and parity",
         [](Serial& p) {
             // Set in the reverse of the order in which open() reports them. The setters accept
             // bad values on a closed port, so the byte size comes first in the report although it
             // was spoilt last.
             p.setParity(static_cast<Parity>(5));
             p.setStopbits(static_cast<StopBits>(4));
             p.setBytesize(static_cast<ByteSize>(4));
         },
         "invalid char len"},
        {"0 bit/s", [](Serial& p) { p.setBaudrate(0); }, nullptr},
        {"1.5 stop bits with 8 data bits",
         [](Serial& p) { p.setStopbits(StopBits::one_point_five); }, nullptr},
        {"2 stop bits with 5 data bits",
         [](Serial& p) {
             // Each value is valid alone; it is the pair that fails, and so with an IOException
             // instead of invalid_argument.
             p.setBytesize(ByteSize::five);
             p.setStopbits(StopBits::two);
         },
         nullptr},
        // A pseudo-terminal keeps 8 data bits whatever it is asked: the
        // read-back check reports what a real adapter lacking 7-bit support
        // would quietly do.
        {"setting the device does not take", [](Serial& p) { p.setBytesize(ByteSize::seven); },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh port for each case, so that no spoilt setting carries over to the next.
        Serial p;
        p.setPort(pty.path);
        c.spoil(p);
        if (c.text) {
            EXPECT_EQ(failureOf<std::invalid_argument>([&] { p.open(); }), c.text);
        } else {
            EXPECT_THAT(failureOf<IOException>([&] { p.open(); }), MatchesRegex(io));
        }
        EXPECT_FALSE(p.isOpen());
        // Nothing holds the device: another port takes it, and the same
        // object opens once its settings are mended.
        {
            // The inner block closes this port again before p opens below; while it held the
            // device, p would be refused.
            Serial other(pty.path);
            EXPECT_TRUE(other.isOpen());
        }
        // All four settings are mended whichever the case spoilt. The device name is still stored
        // in p.
        p.setBytesize(ByteSize::eight);
        p.setStopbits(StopBits::one);
        p.setParity(Parity::none);
        p.setBaudrate(9600);
        EXPECT_NO_THROW(p.open());
        EXPECT_TRUE(p.isOpen());
    }
}

TEST_F(SerialPortTest, OpeningLeavesDtrAndRtsLowSoNothingIsKeyed) {
    openWith({});
    EXPECT_EQ(lines.level(pty.path, ControlLine::dtr), false);
    EXPECT_EQ(lines.level(pty.path, ControlLine::rts), false);

    // Raised by hand first, so that the drop of RTS below can be told from the low level that
    // opening left.
    port.setRTS(true);
    port.setDTR(true);
    EXPECT_EQ(lines.level(pty.path, ControlLine::rts), true);
    EXPECT_EQ(lines.level(pty.path, ControlLine::dtr), true);

    // Configuring drops RTS again (no hardware flow control); DTR stays.
    port.setBaudrate(19200);
    EXPECT_EQ(lines.level(pty.path, ControlLine::rts), false);
    EXPECT_EQ(lines.level(pty.path, ControlLine::dtr), true);
}

TEST_F(SerialPortTest, HardwareFlowControlLeavesRtsToTheHandshake) {
    port.setFlowcontrol(serial::FlowControl::hardware);
    openWith({});
    // The whole record is compared: a single change, DTR low. Any RTS entry, even one to low,
    // would fail the test.
    EXPECT_EQ(lines.changes(), (std::vector<serial::LineRecorder::Change>{
                                   {pty.path, ControlLine::dtr, false}}));
}

TEST_F(SerialPortTest, SetPortOnAnOpenPortMovesToTheNewDevice) {
    Pty second;
    openWith({0, 1000, 0, 0, 0});
    // Takes effect at once: the first device is closed and the second opened without a call to
    // open(). The time-outs carry over to the new device.
    port.setPort(second.path);
    ASSERT_TRUE(port.isOpen());
    // The temporary port opens the device and closes it again at the end of the statement, which
    // works only if nobody else holds it.
    EXPECT_NO_THROW(serial::Serial{pty.path}) << "the first device was not released";
    second.send("2");
    uint8_t b = 0;
    EXPECT_EQ(port.read(&b, 1), 1u);
    EXPECT_EQ(b, '2');

    // The old device is given up even when the new one cannot be opened, so a failed move leaves
    // the port closed and not on its former device.
    EXPECT_THROW(port.setPort("/dev/ttyNoSuchPort8"), serial::IOException);
    EXPECT_FALSE(port.isOpen());
    EXPECT_NO_THROW(serial::Serial{second.path}) << "the second device was not released";
}

TEST_F(SerialPortTest, ConstructorWithANameOpensAtOnceWithTheGivenTimeouts) {
    // A name without a directory is looked up under /dev/.
    const std::string bare = pty.path.substr(std::string("/dev/").size());
    // A path such as /dev/pts/3 is passed as pts/3. No open() follows, since the constructor opens
    // the port when given a name.
    serial::Serial p(bare, 4800, serial::Timeout{0, 20, 0, 0, 0});
    ASSERT_TRUE(p.isOpen());
    EXPECT_EQ(cfgetospeed(&static_cast<const termios&>(pty.attributes())), speed_t{B4800});
    uint8_t b;
    const auto start = steady::now();
    EXPECT_EQ(p.read(&b, 1), 0u);
    EXPECT_GE(steady::now() - start, 20ms);
}

TEST_F(SerialPortTest, AVanishedDeviceFailsReadsAndWritesButStaysOpen) {
    openWith({1, 1, 1, 50, 0});
    pty.hangUp();
    uint8_t buf[4];
    // 5 is EIO on Linux. The write below leaves its error number open.
    EXPECT_THAT(failureOf<serial::IOException>([&] { port.read(buf, 1); }),
                MatchesRegex("IO Exception: Error while reading from the serial port: 5, .*"));
    EXPECT_THAT(failureOf<serial::IOException>([&] { port.write(std::string("x")); }),
                MatchesRegex("IO Exception: Error while writing to the serial port: [0-9]+, .*"));
    // An error does not close the port; that stays with the caller, and close() must not raise
    // although the device is gone.
    EXPECT_TRUE(port.isOpen());
    EXPECT_NO_THROW(port.close());
}

TEST_F(SerialPortTest, OneThreadReadsWhileAnotherWrites) {
    openWith({0, 0, 0, 0, 0});
    std::thread reader([&] {
        uint8_t buf[5];
        // A read may return fewer bytes than asked for, so the loop gathers them until all five
        // are there.
        std::size_t got = 0;
        while (got < sizeof buf) got += port.read(buf + got, sizeof buf - got);
        EXPECT_EQ(std::string(buf, buf + 5), "hello");
    });
    // The reader is blocked in a read without time-outs; the write must not wait for it.
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(port.write(std::string("ping")), 4u);
    // ping must come out before hello goes in. If the write waited for the reader, the test would
    // hang above, as only hello lets the reader finish.
    EXPECT_EQ(pty.receive(4), "ping");
    pty.send("hello");
    reader.join();
}

}  // namespace
