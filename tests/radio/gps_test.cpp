// GpsIf: GGA sentences to positions, the line assembly, the reader on a
// pseudo-terminal and the open/close handshake with the GPS thread.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <future>
#include <locale>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "pty.h"
#include "radio/gps.h"
#include "radio/serial_port.h"

using namespace std::chrono_literals;
using radio_test::Pty;
using ::testing::HasSubstr;

namespace {

const std::string reference_fix =
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";

// Feeds text byte by byte; the result of the last byte.
int feed(GpsIf& gps, const std::string& bytes) {
    int r = -1;
    for (unsigned char b : bytes) r = gps.takeByte(b);
    return r;
}

struct Fix {
    std::string time;
    double latitude, longitude, altitude;
};

void expectFix(const GpsIf& gps, const Fix& want) {
    EXPECT_EQ(gps.fixTime, want.time);
    EXPECT_NEAR(gps.latitude, want.latitude, 1e-6);
    EXPECT_NEAR(gps.longitude, want.longitude, 1e-6);
    EXPECT_NEAR(gps.altitude, want.altitude, 1e-9);
}

const Fix reference{"123519", 48.1173, 11.516666666, 545.4};

TEST(GgaSentence, ReferenceFixGivesItsPosition) {
    GpsIf gps;
    EXPECT_EQ(feed(gps, reference_fix + "\r\n"), 1);
    expectFix(gps, reference);
}

// Each case follows the reference fix; `kept` says the fix must be unchanged.
TEST(GgaSentence, SentencesAfterAFixTable) {
    struct Case {
        const char* what;
        std::string sentence;
        int result;
        bool kept;
        Fix fix;
    };
    const char nul_text[] = "$GPGGA\0,1,2,N,3,E,1,08,0.9,4";
    const std::string with_nul(nul_text, sizeof nul_text - 1);
    const Case cases[] = {
        {"south and west", "$GPGGA,123520,4807.038,S,01131.000,W,1,08,0.9,545.4,M,46.9,M,,*42", 1,
         false, {"123520", -48.1173, -11.516666666, 545.4}},
        {"no checksum is accepted", "$GPGGA,123520,4807.038,S,01131.000,W,1,08,0.9,545.4", 1,
         false, {"123520", -48.1173, -11.516666666, 545.4}},
        {"checksum in lower case", "$GPGGA,123531,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4d",
         1, false, {"123531", 48.1173, 11.516666666, 545.4}},
        {"the poles and the date line", "$GPGGA,000000,9000.000,S,18000.000,W,1,08,0.9,0", 1, false,
         {"000000", -90, -180, 0}},
        {"quality 0 keeps the previous fix",
         "$GPGGA,123521,5000.000,N,00100.000,E,0,00,,,M,,M,,*5F", 0, true, {}},
        {"quality that is no number is no fix",
         "$GPGGA,123521,5000.000,N,00100.000,E,x,00,,,M,,M,,*17", 0, true, {}},
        {"quality beyond int is no fix",
         "$GPGGA,123521,5000.000,N,00100.000,E,99999999999,08,,,M", 0, true, {}},
        {"quality with leading blanks and a tail",
         "$GPGGA,000001,0100.5,N,00200.5,E, 2x,08,,10,M", 1, false,
         {"000001", 1.008333333, 2.008333333, 10}},
        {"other talker", "$GNGGA,123522,5000.000,N,00100.000,E,1,08,0.9,1.0,M,,M,,*5D", -1, true,
         {}},
        {"other sentence", "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
         -1, true, {}},
        {"field 0 must match exactly", " $GPGGA,1,5000.000,N,00100.000,E,1,08,0.9,1.0", -1, true,
         {}},
        {"fewer than seven fields", "$GPGGA,123519,4807.038,N,01131.000,E", -1, true, {}},
        {"seven fields without a fix", "$GPGGA,,,,,,0", 0, true, {}},
        {"a fix with fewer than ten fields", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9", -1,
         true, {}},
        {"a trailing comma adds no field", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,", -1,
         true, {}},
        {"ten fields are enough", "$GPGGA,235959.50,0000.000,N,00000.000,E,1,08,0.9,-12.5", 1,
         false, {"235959.50", 0, 0, -12.5}},
        {"altitude that is no number is 0", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,ghi", 1,
         false, {"123519", 48.1173, 11.516666666, 0}},
        // Line noise that leaves a fix quality above 0 is no position.
        {"wrong checksum", "$GPGGA,123519,9999.999,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", -1,
         true, {}},
        {"checksum of one digit", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4*4", -1,
         true, {}},
        {"checksum not hexadecimal", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4*G7", -1,
         true, {}},
        {"latitude beyond 90", "$GPGGA,123519,9999.999,N,01131.000,E,1,08,0.9,545.4", -1, true,
         {}},
        {"longitude beyond 180", "$GPGGA,123519,4807.038,N,18000.001,E,1,08,0.9,545.4", -1, true,
         {}},
        {"60 minutes", "$GPGGA,123519,4860.000,N,01131.000,E,1,08,0.9,545.4", -1, true, {}},
        {"every field empty but the quality", "$GPGGA,,,,,,1,,,,", -1, true, {}},
        {"empty time", "$GPGGA,,4807.038,N,01131.000,E,1,08,0.9,545.4", -1, true, {}},
        {"time that is no time", "$GPGGA,t,4807.038,N,01131.000,E,1,08,0.9,545.4", -1, true, {}},
        {"time with an empty fraction", "$GPGGA,123519.,4807.038,N,01131.000,E,1,08,0.9,545.4", -1,
         true, {}},
        {"negative latitude field", "$GPGGA,123519,-4807.038,S,01131.000,E,1,08,0.9,545.4", -1, true,
         {}},
        {"signed, blank or exponent longitude", "$GPGGA,123519,4807.038,N,+01131,E,1,08,0.9,545.4",
         -1, true, {}},
        {"exponent latitude", "$GPGGA,123519,48e2,N,01131.000,E,1,08,0.9,545.4", -1, true, {}},
        {"garbage numbers", "$GPGGA,123519,abc,N,def,E,1,08,0.9,ghi", -1, true, {}},
        {"NaN and infinity", "$GPGGA,123519,nan,N,inf,E,1,08,0.9,1e999", -1, true, {}},
        {"two decimal points", "$GPGGA,123519,4807.0.38,N,01131.000,E,1,08,0.9,545.4", -1, true, {}},
        {"hemisphere other than N or S", "$GPGGA,123519,4807.038,X,01131.000,E,1,08,0.9,545.4", -1,
         true, {}},
        {"hemisphere in lower case", "$GPGGA,123519,4807.038,s,01131.000,w,1,08,0.9,545.4", -1,
         true, {}},
        {"empty hemisphere", "$GPGGA,123519,4807.038,,01131.000,,1,08,0.9,545.4", -1, true, {}},
        {"empty fields between commas", "$GPGGA,,,,,,1,,,", -1, true, {}},
        {"only the sentence name", "$GPGGA", -1, true, {}},
        {"a NUL ends the text", with_nul, -1, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GpsIf gps;
        ASSERT_EQ(feed(gps, reference_fix + "\r\n"), 1);
        EXPECT_EQ(feed(gps, c.sentence + "\r\n"), c.result);
        expectFix(gps, c.kept ? reference : c.fix);
    }
}

TEST(GgaSentence, ADroppedSentenceSaysWhyInOneDebugLine) {
    bus::drain(mailbox::log);
    bus::set_debug_enabled(true);
    GpsIf gps;
    EXPECT_EQ(feed(gps, "$GPGGA,123519,9999.999,N,01131.000,E,1,08,0.9,5\n4\r\n"), -1);
    bus::set_debug_enabled(false);
    std::vector<std::string> lines;
    while (!mailbox::log.empty()) {
        std::string l;
        mailbox::log.get(l);
        lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("GGA sentence dropped, invalid latitude: "
                                    "$GPGGA,123519,9999.999,N,01131.000,E,1,08,0.9,5\\x0A4\n"));
}

TEST(GgaLineAssembly, OverLongLinesAreCutTo99CharactersAndStillParsed) {
    GpsIf gps;
    // 200 characters: the fix fields come first, the rest is dropped up to CR LF.
    const std::string unchecked = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
    std::string sentence = unchecked + ",";
    sentence += std::string(200 - sentence.size(), 'Z');
    EXPECT_EQ(feed(gps, sentence + "\r\n"), 1);
    expectFix(gps, reference);
    // Whatever follows a checksum, cut or not, means the sentence is damaged.
    EXPECT_EQ(feed(gps, "$GPGGA,000009,0100.000,N,00100.000,E,1,08,0.9,9*47ZZ\r\n"), -1);
    sentence = reference_fix;
    sentence += std::string(200 - sentence.size(), 'Z');
    EXPECT_EQ(feed(gps, sentence + "\r\n"), -1);
    expectFix(gps, reference);

    // Cut inside the altitude field: the first 99 characters are parsed.
    std::string cut = "$GPGGA,000001,4807.038,N,01131.000,E,1,08,0.9,";
    cut += std::string(99 - cut.size() - 3, '0') + "123" + "456789";
    EXPECT_EQ(feed(gps, cut + "\r\n"), 1);
    EXPECT_EQ(gps.altitude, 123);

    // The next sentence starts clean.
    EXPECT_EQ(feed(gps, "$GPGGA,000002,4807.038,S,01131.000,W,1,08,0.9,1.5\r\n"), 1);
    expectFix(gps, {"000002", -48.1173, -11.516666666, 1.5});
}

TEST(GgaLineAssembly, EndOfLineRules) {
    GpsIf gps;
    // No CR LF: never a sentence.
    EXPECT_EQ(feed(gps, "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4"), -1);
    // A bare LF is stored like any byte and a lone CR is dropped; neither
    // ends the line.
    EXPECT_EQ(feed(gps, "\n"), -1);
    EXPECT_EQ(feed(gps, "\rX"), -1);
    // The line ends only now: the fix with "\nX" in its last field.
    EXPECT_EQ(feed(gps, "\r\n"), 1);
    expectFix(gps, reference);

    // A carriage return inside a field is dropped.
    GpsIf other;
    EXPECT_EQ(feed(other, "$GPGGA,1235\r19,4807.038,N,01131.000,E,1,08,0.9,545.4\r\n"), 1);
    EXPECT_EQ(other.fixTime, "123519");
}

TEST(GgaLineAssembly, ShortLinesAreDiscardedAndTheNextByteIsStoredEvenACarriageReturn) {
    GpsIf gps;
    EXPECT_EQ(feed(gps, "ab\r\n"), -1);
    // After the short line the CR is stored, so it heads the next line.
    EXPECT_EQ(feed(gps, "\r" + reference_fix + "\r\n"), -1);
    EXPECT_EQ(gps.fixTime, "");
    EXPECT_EQ(feed(gps, reference_fix + "\r\n"), 1);
    // An empty line between sentences does not disturb them.
    EXPECT_EQ(feed(gps, "\r\n" + reference_fix + "\r\n"), 1);
}

TEST(GgaLineAssembly, RandomBytesNeverCrashOrGiveNonFinitePositions) {
    std::mt19937 rng(20240611);
    const std::vector<std::string> pieces = {
        "$GPGGA,", ",", "\r", "\n", "\r\n", "4807.038", "N", "S", "W", "1", "0", "*47", "nan",
        "1e999", "-", ".", std::string(1, '\0'), std::string(120, ','), reference_fix,
        "\r\n" + reference_fix + "\r\n"};
    GpsIf gps;
    int fixes = 0;
    for (int i = 0; i < 200000; ++i) {
        int r;
        if (rng() % 4 == 0) {
            r = feed(gps, pieces[rng() % pieces.size()]);
        } else {
            r = gps.takeByte(static_cast<unsigned char>(rng()));
        }
        ASSERT_TRUE(r == -1 || r == 0 || r == 1);
        fixes += r == 1;
        ASSERT_TRUE(std::isfinite(gps.latitude) && std::isfinite(gps.longitude) &&
                    std::isfinite(gps.altitude));
        ASSERT_LE(gps.fixTime.size(), 99u);
    }
    EXPECT_GT(fixes, 0) << "the fuzz never reached the fix path";
}

// The reader on a pseudo-terminal, with the host's GPS thread where the
// handshake needs one.
class GpsReader : public ::testing::Test {
protected:
    void SetUp() override { bus::drain(mailbox::log); }
    void TearDown() override {
        stopGpsThread();
        bus::set_extra_debug_enabled(false);
    }

    // Calls serialWork until it parses a sentence or the bytes run out.
    int work(int max_calls = 2000) {
        for (int i = 0; i < max_calls; ++i) {
            const int r = gps.serialWork();
            if (r != -1) return r;
        }
        return -1;
    }

    // The host's GPS thread: counts the fixes it reads.
    void startGpsThread() {
        running = true;
        gps_thread = std::thread([this] {
            while (running)
                if (gps.serialWork() == 1) ++fixes;
        });
    }
    // Closes the receiver while the thread still runs (the wait for its
    // idle report needs it), then clears the flag; closing again ends the
    // idle pause the thread may have begun.
    void stopGpsThread() {
        if (!gps_thread.joinable()) return;
        gps.closeDriver();
        running = false;
        gps.closeDriver();
        gps_thread.join();
    }

    // Waits until `done` holds; the bound is a hang guard only, generous
    // enough for a loaded machine.
    template <typename Pred>
    static bool eventually(Pred done) {
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }

    std::vector<std::string> logLines() {
        std::vector<std::string> out;
        while (!mailbox::log.empty()) {
            std::string l;
            mailbox::log.get(l);
            out.push_back(l);
        }
        return out;
    }

    Pty pty;
    GpsIf gps;
    std::atomic<bool> running{false};
    std::atomic<int> fixes{0};
    std::thread gps_thread;
};

TEST_F(GpsReader, ReadsAFixFromThePortWithItsLineSettings) {
    bus::set_extra_debug_enabled(true);
    // Data bits and parity are not applied: always 8 data bits, no parity.
    ASSERT_EQ(gps.openDriver(pty.path, 4800, 7, 2, 2, true), 0);
    const termios t = pty.attributes();
    EXPECT_EQ(cfgetospeed(&t), speed_t{B4800});
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
    EXPECT_EQ(t.c_cflag & PARENB, 0u);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("[EXTRA DEBUG] "));
    EXPECT_THAT(lines[0], HasSubstr(" opening GPS device....\n"));

    pty.send("$GPGSV,3,1,11,03,03,111,00*74\r\n" + reference_fix + "\r\n");
    EXPECT_EQ(work(), 1);
    expectFix(gps, reference);
    pty.send("$GPGGA,123600,,,,,0,00,,,M,,M,,*60\r\n");
    EXPECT_EQ(work(), 0);
    expectFix(gps, reference);
    EXPECT_EQ(gps.serialWork(), -1) << "a silent port returns at once";

    // One stop bit and no flow control on the next opening (which waits
    // for the GPS thread to let go of the port).
    startGpsThread();
    ASSERT_EQ(gps.openDriver(pty.path, 9600, 8, 0, 1, false), 0);
    const termios u = pty.attributes();
    EXPECT_EQ(u.c_cflag & (CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(cfgetospeed(&u), speed_t{B9600});
}

TEST_F(GpsReader, DeviceNoneOpensNothingAndTheReaderStaysIdle) {
    EXPECT_EQ(gps.openDriver("None", 4800, 8, 0, 1, false), 0);
    EXPECT_TRUE(logLines().empty());
    startGpsThread();
    pty.send(reference_fix + "\r\n");
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(fixes, 0);
    EXPECT_NO_THROW(serial::Serial{pty.path}) << "the device was opened";
    const auto t0 = std::chrono::steady_clock::now();
    stopGpsThread();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms) << "closing waited out the idle pause";
}

TEST_F(GpsReader, OpenFailuresAreLoggedAndLeaveTheReaderDisabled) {
    EXPECT_EQ(gps.openDriver("/dev/ttyNoSuchGps", 4800, 8, 0, 1, false), -1);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], HasSubstr("[ERROR] "));
    EXPECT_THAT(lines[0], HasSubstr(" IO Exception: Specified port, /dev/ttyNoSuchGps, does not "
                                    "exist., file serial_port.cpp, line "));
    EXPECT_THAT(lines[1], HasSubstr(" COMM_FAILURE failed to open serial port\n"));
    EXPECT_THAT(lines[2], HasSubstr(" failed to set up serial device\n"));

    // A negative rate from a setting is refused, not wrapped to a huge one.
    EXPECT_EQ(gps.openDriver(pty.path, -1200, 8, 0, 1, false), -1);
    EXPECT_THAT(logLines()[0], HasSubstr("Error setting serial port settings."));

    startGpsThread();
    pty.send(reference_fix + "\r\n");
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(fixes, 0);
}

TEST_F(GpsReader, AReadFailureDisablesTheReaderUntilItIsReopened) {
    ASSERT_EQ(gps.openDriver(pty.path, 4800, 8, 0, 1, false), 0);
    logLines();
    startGpsThread();
    pty.hangUp();
    std::vector<std::string> lines;
    ASSERT_TRUE(eventually([&] {
        for (auto& l : logLines()) lines.push_back(l);
        return lines.size() >= 2;
    }));
    std::this_thread::sleep_for(30ms);  // a reader that went on would log again
    for (auto& l : logLines()) lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("Error while reading from the serial port: "));
    EXPECT_THAT(lines[1], HasSubstr(" COMM_FAILURE serial port error\n"));

    Pty fresh;
    ASSERT_EQ(gps.openDriver(fresh.path, 4800, 8, 0, 1, false), 0);
    fresh.send(reference_fix + "\r\n");
    EXPECT_TRUE(eventually([&] { return fixes == 1; }));
}

TEST_F(GpsReader, CloseAndReopenWaitForTheGpsThreadAndReleaseThePort) {
    ASSERT_EQ(gps.openDriver(pty.path, 4800, 8, 0, 1, false), 0);
    startGpsThread();
    pty.send(reference_fix + "\r\n");
    ASSERT_TRUE(eventually([&] { return fixes == 1; }));

    // Half a sentence, then the receiver is closed: the port is free once
    // closeDriver returns.
    pty.send(reference_fix.substr(0, 20));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(gps.closeDriver(), 0);
    EXPECT_NO_THROW(serial::Serial{pty.path}) << "the port was still held";

    // Reopened, the unfinished line goes on with the new bytes.
    ASSERT_EQ(gps.openDriver(pty.path, 4800, 8, 0, 1, false), 0);
    pty.send(reference_fix.substr(20) + "\r\n");
    EXPECT_TRUE(eventually([&] { return fixes == 2; }));

    // Reopening on another device while the thread reads.
    Pty other;
    ASSERT_EQ(gps.openDriver(other.path, 9600, 8, 0, 1, false), 0);
    EXPECT_NO_THROW(serial::Serial{pty.path}) << "the old port was still held";
    other.send(reference_fix + "\r\n");
    EXPECT_TRUE(eventually([&] { return fixes == 3; }));
}

TEST_F(GpsReader, CloseAfterTheGpsThreadHasEndedDoesNotWaitForIt) {
    ASSERT_EQ(gps.openDriver(pty.path, 4800, 8, 0, 1, false), 0);
    std::thread reader([this] {
        // It read while the receiver was open, so it never reported idle.
        for (int i = 0; i < 3; ++i) gps.serialWork();
        gps.readerEnded();
    });
    reader.join();
    auto closed = std::async(std::launch::async, [this] { return gps.closeDriver(); });
    if (closed.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "closing waits for a GPS thread that has ended";
        gps.serialWork();  // let the close finish so the test can end
    }
    EXPECT_EQ(closed.get(), 0);
    EXPECT_NO_THROW(serial::Serial{pty.path}) << "the port was still held";
}

TEST(GgaSentenceLocale, ADecimalCommaLocaleChangesNothing) {
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps.sh installs it";
    std::locale::global(std::locale("de_DE.UTF-8"));
    GpsIf gps;
    EXPECT_EQ(feed(gps, reference_fix + "\r\n"), 1);
    expectFix(gps, reference);
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

}  // namespace
