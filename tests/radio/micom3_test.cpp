// The Micom-3 driver against a scripted Micom-3 on a pseudo-terminal, on
// the manual engine clock: the link layer (frames, acknowledgements, the
// parser, waits and retries, the port), the commands, opening and keying,
// and the driver chosen through the radio controller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bus/clock.h"
#include "command_set_helpers.h"
#include "drivers/micom3.h"
#include "keying_fakes.h"
#include "pty.h"
#include "radio/serial_lines.h"
#include "radio_type_fixture.h"
#include "scripted_radio.h"

using namespace radio_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const std::string kAck = "24 01 18 F3 30 03";
const std::string kNack = "24 01 18 F4 31 03";
const std::string kPttOnReport = "24 01 18 13 50 03";
const std::string kPttOffReport = "24 01 18 14 51 03";

std::string frame_hex(std::vector<unsigned char> payload) {
    cmd_t out;
    Micom3Packet::make(std::move(payload)).serialize(out);
    return hex_of(out);
}

std::string bytes_text(const std::string& hex) {
    const auto b = from_hex(hex);
    return std::string(b.begin(), b.end());
}

// A Micom-3 on the far side of the pseudo-terminal: reads whole frames,
// records them as hexadecimal, and answers each as `answer` says (empty:
// silence). By default it acknowledges control words and volume, answers
// mode, frequency and squelch commands with a frame of the same opcode and
// an AGC command with the AGC report, and ignores the driver's own
// acknowledgements.
class MicomRadio {
public:
    using Answer = std::function<std::string(const std::vector<unsigned char>& frame)>;

    explicit MicomRadio(Pty& pty, Answer answer = {}) : pty_(pty), answer_(std::move(answer)) {
        thread_ = std::thread([this] { play(); });
    }
    ~MicomRadio() {
        playing_ = false;
        thread_.join();
    }

    static std::string standard(const std::vector<unsigned char>& frame) {
        if (frame.size() < 4) return {};
        const unsigned char op = frame[3];
        if (op == 0x36 || op == 0x2B) return bytes_text(kAck);
        if (op == 0x03 || op == 0x05 || op == 0x07 || op == 0x09)
            return bytes_text(frame_hex({op, 0x01}));
        if (op == 0x0D && frame.size() >= 7) return bytes_text(frame_hex({0x0D, 0x01, frame[6]}));
        return {};
    }

    std::vector<std::string> heard() {
        std::lock_guard<std::mutex> g(lock_);
        return heard_;
    }
    // Frames heard other than the driver's acknowledgements.
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (const auto& f : heard())
            if (f != kAck && f != kNack) out.push_back(f);
        return out;
    }
    std::size_t count(const std::string& hex) {
        std::size_t n = 0;
        for (const auto& f : heard()) n += f == hex;
        return n;
    }
    bool await(const std::string& hex, std::size_t times = 1) {
        return eventually([&] { return count(hex) >= times; });
    }
    void forget() {
        std::lock_guard<std::mutex> g(lock_);
        heard_.clear();
    }
    void setAnswer(Answer a) {
        std::lock_guard<std::mutex> g(lock_);
        answer_ = std::move(a);
    }

private:
    void play() {
        std::vector<unsigned char> frame;
        while (playing_) {
            pty_.awaitBytes(2);
            // Everything read is answered within one turn (see ClockTicker).
            std::lock_guard<std::mutex> turn(pty_.turn);
            for (std::string byte = pty_.receive(1, 0); !byte.empty(); byte = pty_.receive(1, 0)) {
                const auto b = static_cast<unsigned char>(byte[0]);
                if (frame.empty() && b != 0x24) continue;
                frame.push_back(b);
                if (frame.size() < 2 || frame.size() < 5u + frame[1]) continue;
                Answer answer;
                {
                    std::lock_guard<std::mutex> g(lock_);
                    heard_.push_back(hex_of(frame));
                    answer = answer_;
                }
                const std::string reply = answer ? answer(frame) : standard(frame);
                if (!reply.empty()) pty_.send(reply);
                frame.clear();
            }
        }
    }

    Pty& pty_;
    Answer answer_;
    std::atomic<bool> playing_{true};
    std::mutex lock_;
    std::vector<std::string> heard_;
    std::thread thread_;
};

// Records the line changes and, while armed, makes the radio report its PTT
// as the keying line goes up or down.
class KeyingLines : public serial::LineRecorder {
public:
    explicit KeyingLines(Pty& pty) : pty_(pty) {}
    void setLine(const std::string& port, int fd, serial::ControlLine line, bool level) override {
        serial::LineRecorder::setLine(port, fd, line, level);
        if (armed && line == keyLine) pty_.send(bytes_text(level ? kPttOnReport : kPttOffReport));
    }
    std::atomic<bool> armed{false};
    serial::ControlLine keyLine = serial::ControlLine::rts;

private:
    Pty& pty_;
};

std::map<std::string, std::string> micom_args(const std::string& port) {
    return {{"name", port},    {"baud", "9600"}, {"bits", "8"},     {"parity", "0"},
            {"stopbits", "1"}, {"rtscts", "0"},  {"agc", "AGC-F"}, {"init_volume", "0.5"}};
}

class Micom3Test : public ::testing::Test {
protected:
    void SetUp() override {
        bus::drain(mailbox::log);
        bus::set_debug_enabled(true);
    }
    void TearDown() override {
        driver.reset();
        radio.reset();
        bus::set_debug_enabled(false);
    }
    // Opens the driver on the pseudo-terminal with the standard radio; the
    // record emptied afterwards.
    void open() {
        if (!radio) radio = std::make_unique<MicomRadio>(pty);
        auto args = micom_args(pty.path);
        ASSERT_EQ(driver->openDriver(args), 0) << log.text();
        radio->forget();
        lines.clear();
        log.clear();
    }
    void silence() {
        radio->setAnswer([](const std::vector<unsigned char>&) { return std::string(); });
    }
    // Runs `op` on another thread and gives its result; the manual clock
    // moves on while it waits.
    int ticking(const std::function<int()>& op) {
        ClockTicker ticker(clock, pty);
        return op();
    }

    bus::manual_clock clock;
    bus::scoped_clock useClock{clock};
    Pty pty;
    KeyingLines lines{pty};
    serial::ScopedLineDriver useLines{lines};
    LogLines log;
    std::unique_ptr<MicomRadio> radio;
    std::unique_ptr<Micom3> driver = std::make_unique<Micom3>();
};

// ---- link layer ----

TEST_F(Micom3Test, AnAcknowledgementEndsTheWaitAndABadChecksumDrawsANack) {
    open();
    const cmd_t word = from_hex("24 05 18 36 FF 7B EF 00 E0 03");
    EXPECT_EQ(driver->portCommand(word, false), 1);

    radio->setAnswer([](const std::vector<unsigned char>& f) {
        return f[3] == 0x36 ? bytes_text("24 01 18 F3 31 03") : std::string();
    });
    EXPECT_EQ(ticking([&] { return driver->portCommand(word, false); }), -1);
    EXPECT_TRUE(radio->await(kNack));
    EXPECT_TRUE(log.has(": checksum mismatch"));
    EXPECT_TRUE(log.has("timeout waiting for ack"));
}

struct dispatch_case {
    const char* name;
    std::string frame;  // hex
    int result;
    bool acknowledged;
    std::string out;  // on standard output
    std::string err;  // on standard error
    std::string logged;
};

class Micom3Dispatch : public Micom3Test, public ::testing::WithParamInterface<dispatch_case> {};

TEST_P(Micom3Dispatch, EachOpcodeHasItsResultAndAcknowledgement) {
    const auto& c = GetParam();
    open();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(driver->onRxData(from_hex(c.frame)), c.result);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    if (c.acknowledged) EXPECT_TRUE(radio->await(kAck));
    else EXPECT_EQ(radio->count(kAck), 0u);
    if (!c.logged.empty()) {
        EXPECT_TRUE(log.has(c.logged)) << log.text();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Opcodes, Micom3Dispatch,
    ::testing::Values(
        dispatch_case{"rx_frequency", frame_hex({0x05, 0x01}), 1, true, "", "", ""},
        dispatch_case{"status", frame_hex({0x01}), 1, false, "", "", ""},
        dispatch_case{"tx_frequency", frame_hex({0x07, 0x01}), 7, true, "", "", ""},
        dispatch_case{"mode", frame_hex({0x03, 0x01}), 1, true, "", "", ""},
        dispatch_case{"wrong_data", frame_hex({0x3C}), -1, false, "", "",
                      "Radio complained: Wrong data"},
        dispatch_case{"nack", kNack, -1, false, "", "GOT A NACK\n", ""},
        dispatch_case{"ack", kAck, 0, false, "", "", ""},
        dispatch_case{"unknown", frame_hex({0x42}), 0, true, "DEBUG: Opcode not handled: 0x42\n", "",
                      ""},
        dispatch_case{"agc_short", frame_hex({0x0D, 0x01}), -1, true, "", "", "not what we want"},
        dispatch_case{"empty_frame", "24 00 18 3C 03", 0, false, "", "", "without opcode"},
        dispatch_case{"two_frames", frame_hex({0x01}) + " " + frame_hex({0x42}), 0, true,
                      "DEBUG: Opcode not handled: 0x42\n", "", "GOT 2 MESSAGES"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Micom3Test, AnAgcReportCompletesOnlyTheValueAskedFor) {
    open();
    cmd_t frame;
    EXPECT_TRUE(driver->cmdAgc("AGC-S", frame));
    EXPECT_EQ(hex_of(frame), "24 04 18 0D 01 00 00 4E 03");
    EXPECT_EQ(driver->onRxData(from_hex(frame_hex({0x0D, 0x01, 0x00}))), 1);
    EXPECT_EQ(driver->onRxData(from_hex(frame_hex({0x0D, 0x01, 0x01}))), -1);
}

TEST_F(Micom3Test, TheParserFindsFramesAmongBadBytes) {
    open();
    // Too long a length: back to the start; the next 0x24 begins a frame.
    EXPECT_EQ(driver->onRxData(from_hex("24 69 24 01 18 01 3E 03")), 1);
    // A wrong end byte discards the frame at once; the next one counts.
    EXPECT_EQ(driver->onRxData(from_hex("24 01 18 01 3E 04")), -1);
    EXPECT_EQ(driver->onRxData(from_hex("24 01 18 01 3E 03")), 1);
    // Noise before the start; a 0x24 inside the payload is payload.
    EXPECT_EQ(driver->onRxData(from_hex("00 FF 03 " + frame_hex({0x05, 0x24}))), 1);
    // A frame without payload is one frame, dropped at dispatch.
    EXPECT_EQ(driver->onRxData(from_hex("24 00 18 3C 03 " + frame_hex({0x01}))), 1);
}

TEST_F(Micom3Test, RandomBytesNeverCrashTheParser) {
    open();
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        std::vector<unsigned char> bytes(1 + random() % 40);
        for (auto& b : bytes) b = static_cast<unsigned char>(random());
        if (i % 3 == 0) bytes[0] = 0x24;
        driver->onRxData(bytes);
    }
    SUCCEED();
}

TEST_F(Micom3Test, AnUnsolicitedPttReportIsAcknowledgedAndLeavesDataMode) {
    open();
    ASSERT_EQ(driver->setModeData(0), 0);  // already in data mode after the open
    EXPECT_TRUE(radio->commands().empty());
    testing::internal::CaptureStdout();
    pty.send(bytes_text(kPttOnReport));
    // The reader hands the report over after its console lines.
    EXPECT_EQ(driver->waitForResult(Micom3::kWaitMs), Micom3::kPttOnReport);
    EXPECT_TRUE(radio->await(kAck));
    EXPECT_EQ(driver->getPtt(0), 1);
    EXPECT_TRUE(log.has("GOT PTT ON REPORT"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("DEBUG: GOT ASYNC RADIO EVENT, ret = 13\n"));
    EXPECT_THAT(out, HasSubstr("DEBUG: PTT ASYNC EVENT\n"));
    // Data mode was left: the sequence goes out again.
    EXPECT_EQ(driver->setModeData(0), 0);
    EXPECT_EQ(radio->commands().size(), 16u);
}

TEST_F(Micom3Test, AnUnansweredCommandIsWrittenSixTimesThenFails) {
    open();
    silence();
    const std::string squelch = "24 03 18 09 01 00 49 03";
    EXPECT_EQ(ticking([&] { return driver->setSquelch("O", 0); }), -1);
    // The last write is not awaited: the radio may still be reading it.
    EXPECT_TRUE(radio->await(squelch, 6));
    EXPECT_EQ(radio->count(squelch), 6u);
    EXPECT_TRUE(log.has("NO_RESPONSE: radio is not responding after 5 retries!"));
    EXPECT_EQ(log.count("no response or nack, retrying command"), 5u);
}

TEST_F(Micom3Test, AnAnswerThatComesAtOnceIsTaken) {
    open();
    // The radio answers before the driver could start waiting: with the
    // slot emptied before the write, the answer is still there.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(driver->setSquelch("S", 0), 1);
    EXPECT_EQ(radio->count("24 03 18 09 01 01 4A 03"), 20u);
    EXPECT_FALSE(log.has("retrying"));
}

TEST_F(Micom3Test, WritesReportTheirLineTimeOrWhyTheyFailed) {
    EXPECT_EQ(driver->portCommandWrite(from_hex("24 01 18 F3 30 03")), -1);
    EXPECT_TRUE(log.has("Serial doesn't think it is opened yet"));
    open();
    EXPECT_EQ(driver->portCommandWrite(from_hex("24 04 18 0D 01 00 00 4E 03")), 9);
    EXPECT_EQ(driver->portCommandWrite(from_hex(kAck)), 6);
    EXPECT_EQ(driver->portCommandWrite({}), 0);
    radio.reset();  // it plays on the terminal that goes away
    pty.hangUp();
    ASSERT_TRUE(eventually([&] { return log.has("COMM_FAILURE serial port error"); }));
    EXPECT_EQ(driver->portCommandWrite(from_hex(kAck)), -1);
    EXPECT_TRUE(log.has("can't send command port is not open"));
}

TEST_F(Micom3Test, ThePortIsReopenedUnderARunningReader) {
    open();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(driver->changeDevice(pty.path, 9600, 8, 0, 1, false), 0) << log.text();
        EXPECT_EQ(driver->setSquelch("O", 0), 1);
    }
    EXPECT_EQ(driver->changeDevice("/dev/no-such-micom", 9600, 8, 0, 1, false), -1);
    EXPECT_TRUE(log.has("COMM_FAILURE failed to open serial port"));
    EXPECT_EQ(driver->portCommandWrite(from_hex(kAck)), -1);
}

// ---- commands ----

TEST_F(Micom3Test, TuningSetsTheReceiverThenTheTransmitter) {
    open();
    EXPECT_EQ(driver->setFrequency(14100000.0, 0), 1);
    EXPECT_THAT(radio->commands(), ElementsAre("24 06 18 05 01 00 D7 26 20 65 03",
                                               "24 06 18 07 01 00 D7 26 20 67 03"));
    radio->forget();
    driver->setScanning(true);
    EXPECT_EQ(driver->setFrequency(7100000.0, 0), 1);
    EXPECT_THAT(radio->commands(), ElementsAre("24 06 18 05 01 00 6C 56 60 6A 03"));
    driver->setScanning(false);

    radio->forget();
    // A frequency the radio cannot take is refused, never reported tuned.
    for (double hz : {29999.0, 30000001.0, std::nan(""), double(INFINITY)}) {
        EXPECT_EQ(driver->setFrequency(hz, 0), RadioDriver::kFrequencyRefused);
        EXPECT_EQ(driver->setTxFrequency(hz, 0), RadioDriver::kFrequencyRefused);
    }
    EXPECT_TRUE(log.has("Micom 3 cannot tune to 30000001 Hz"));
    // The frequency kept is the last one the radio took.
    EXPECT_EQ(driver->setVfoSplit(false, 0), 1);
    EXPECT_THAT(radio->commands(), ElementsAre("24 06 18 07 01 00 6C 56 60 6C 03"));
}

TEST_F(Micom3Test, SplitOffBeforeAnyTuningUsesFifteenMegahertz) {
    open();
    EXPECT_EQ(driver->setVfoSplit(true, 0), 0);
    EXPECT_EQ(driver->setVfoSplit(false, 0), 1);
    EXPECT_THAT(radio->commands(), ElementsAre("24 06 18 07 01 00 E4 E1 C0 CF 03"));
}

TEST_F(Micom3Test, ModesSquelchAgcAndVolumeFrames) {
    open();
    struct step {
        std::function<int()> run;
        int result;
        std::vector<std::string> frames;
    };
    const std::vector<step> steps = {
        {[&] { return driver->setMode("USB", 0); }, 1, {"24 03 18 03 01 01 44 03"}},
        {[&] { return driver->setMode("LSB", 0); }, 1, {"24 03 18 03 01 00 43 03"}},
        {[&] { return driver->setMode("AM", 0); }, 0, {}},
        {[&] { return driver->setSquelch("O", 0); }, 1, {"24 03 18 09 01 00 49 03"}},
        {[&] { return driver->setSquelch("S", 0); }, 1, {"24 03 18 09 01 01 4A 03"}},
        {[&] { return driver->setAgc("AGC-S", 0); }, 1, {"24 04 18 0D 01 00 00 4E 03"}},
        {[&] { return driver->setAgc("AGC-F", 0); }, 1, {"24 04 18 0D 01 00 01 4F 03"}},
        {[&] { return driver->setVolume(1.0f, 0); }, 1, {"24 03 18 2B FF 00 69 03"}},
        {[&] { return driver->setVolume(0.5f, 0); }, 1, {"24 03 18 2B 7F 00 E9 03"}},
        {[&] { return driver->setVolume(-0.01f, 0); }, 1, {"24 03 18 2B 00 00 6A 03"}},
        {[&] { return driver->setVolume(1.01f, 0); }, 1, {"24 03 18 2B FF 00 69 03"}},
        {[&] { return driver->setVolume(std::nanf(""), 0); }, 0, {}},
        {[&] { return driver->setVfoMode(0); }, 0, {}},
        {[&] { return driver->setHwScan(true, 0); }, 0, {}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        radio->forget();
        EXPECT_EQ(steps[i].run(), steps[i].result) << "step " << i;
        EXPECT_EQ(radio->commands(), steps[i].frames) << "step " << i;
    }
    EXPECT_TRUE(log.has(": MODE AM NOT SUPPORTED"));
    EXPECT_TRUE(log.has("AGC COMMAND OK, set AGC to AGC-S"));

    // An AGC report with another value: the command is written again.
    radio->setAnswer([](const std::vector<unsigned char>& f) {
        return f[3] == 0x0D ? bytes_text(frame_hex({0x0D, 0x01, 0x01})) : std::string();
    });
    radio->forget();
    EXPECT_EQ(ticking([&] { return driver->setAgc("AGC-S", 0); }), -1);
    EXPECT_TRUE(radio->await("24 04 18 0D 01 00 00 4E 03", 6));
    EXPECT_EQ(radio->count("24 04 18 0D 01 00 00 4E 03"), 6u);

    std::string caps;
    driver->getCapModes(caps);
    EXPECT_EQ(caps, "USB,LSB");
    driver->getCapAgc(caps);
    EXPECT_EQ(caps, "AGC-F,AGC-S,AGC-O");
}

TEST_F(Micom3Test, DataAndVoiceSequencesGoOutOnceEach) {
    open();
    driver->setModeVoice(0);
    const auto voice = radio->commands();
    ASSERT_EQ(voice.size(), 16u);
    EXPECT_EQ(voice[0], "24 05 18 36 FF 7B EF 00 E0 03");
    EXPECT_EQ(voice[12], frame_hex({0x36, 0xFF, 0x73, 0xEF, 0x01}));
    radio->forget();
    EXPECT_EQ(driver->setModeVoice(0), 0);
    EXPECT_TRUE(radio->commands().empty());
    EXPECT_EQ(driver->setModeData(0), 0);
    EXPECT_EQ(driver->setModeData(0), 0);
    const auto data = radio->commands();
    ASSERT_EQ(data.size(), 16u);
    EXPECT_EQ(data[12], frame_hex({0x36, 0xFF, 0x7B, 0xCF, 0x01}));
    // The getPtt query asks the radio nothing.
    radio->forget();
    EXPECT_EQ(driver->getPtt(0), 0);
    EXPECT_TRUE(radio->commands().empty());

    // A word left unacknowledged ends the sequence; the mode stays.
    silence();
    EXPECT_EQ(ticking([&] { return driver->setModeVoice(0); }), -1);
    EXPECT_TRUE(eventually([&] { return !radio->commands().empty(); }));
    EXPECT_EQ(radio->commands().size(), 1u);
    radio->setAnswer({});
    radio->forget();
    EXPECT_EQ(driver->setModeVoice(0), 0);
    EXPECT_EQ(radio->commands().size(), 16u);
}

// ---- opening and keying ----

TEST_F(Micom3Test, OpeningChecksItsArgumentsBeforeTheyTouchThePort) {
    radio = std::make_unique<MicomRadio>(pty);
    for (const char* key : {"name", "baud", "bits", "parity", "stopbits", "rtscts", "agc"}) {
        auto args = micom_args(pty.path);
        args.erase(key);
        EXPECT_EQ(driver->openDriver(args), -1);
        EXPECT_TRUE(log.has(std::string("missing ") + key + " argument")) << key;
    }
    auto args = micom_args(pty.path);
    args["parity"] = "odd";
    EXPECT_EQ(driver->openDriver(args), -1);
    EXPECT_TRUE(log.has("invalid numeric string stoi"));
    args["parity"] = "99999999999";
    EXPECT_EQ(driver->openDriver(args), -1);
    EXPECT_TRUE(radio->heard().empty());
    EXPECT_TRUE(lines.changes().empty());

    args = micom_args(pty.path);
    EXPECT_EQ(driver->openDriver(args), 0);
    std::vector<serial::LineRecorder::Change> pulse;
    for (const auto& c : lines.changes())
        if (c.port == pty.path) pulse.push_back(c);
    ASSERT_GE(pulse.size(), 4u);
    using serial::ControlLine;
    EXPECT_THAT(std::vector<serial::LineRecorder::Change>(pulse.end() - 4, pulse.end()),
                ElementsAre(serial::LineRecorder::Change{pty.path, ControlLine::rts, true},
                            serial::LineRecorder::Change{pty.path, ControlLine::dtr, true},
                            serial::LineRecorder::Change{pty.path, ControlLine::rts, false},
                            serial::LineRecorder::Change{pty.path, ControlLine::dtr, false}));
    EXPECT_EQ(radio->commands().size(), 16u);
    EXPECT_TRUE(log.has("Micom3 control OK"));
}

TEST_F(Micom3Test, ARadioThatAcknowledgesNothingStillOpens) {
    radio = std::make_unique<MicomRadio>(pty, [](const std::vector<unsigned char>&) {
        return std::string();
    });
    auto args = micom_args(pty.path);
    EXPECT_EQ(ticking([&] { return driver->openDriver(args); }), 0);
    EXPECT_TRUE(log.has("error in setModeData()"));
    EXPECT_TRUE(log.has("Micom3 control ERROR"));
}

TEST_F(Micom3Test, KeyingIsConfirmedByThePttReports) {
    open();
    lines.armed = true;
    for (const auto& [type, line] : {std::pair{PTT_CAT_RTS, serial::ControlLine::rts},
                                    std::pair{PTT_CAT_DTR, serial::ControlLine::dtr}}) {
        lines.keyLine = line;
        EXPECT_EQ(driver->setPttOn(type, 0), 0) << log.text();
        EXPECT_EQ(lines.level(pty.path, line), true);
        EXPECT_EQ(driver->getPtt(0), 1);
        EXPECT_EQ(driver->setPttOn(type, 0), 0);
        EXPECT_TRUE(log.has("PTT ALREADY ASSERTED!"));
        EXPECT_EQ(driver->setPttOff(type, 0), 0) << log.text();
        EXPECT_EQ(lines.level(pty.path, line), false);
        EXPECT_EQ(driver->getPtt(0), 0);
    }
    EXPECT_TRUE(radio->await(kAck, 4));
}

TEST_F(Micom3Test, AKeyingTheRadioDoesNotConfirmIsReleased) {
    open();
    EXPECT_EQ(ticking([&] { return driver->setPttOn(PTT_CAT_RTS, 0); }), -1);
    EXPECT_TRUE(log.has("failed to turn ON PTT!"));
    EXPECT_EQ(lines.level(pty.path, serial::ControlLine::rts), false);
    EXPECT_EQ(driver->getPtt(0), 0);

    // Keyed and confirmed, but the release is not: an error.
    lines.armed = true;
    ASSERT_EQ(driver->setPttOn(PTT_CAT_RTS, 0), 0);
    lines.armed = false;
    EXPECT_EQ(ticking([&] { return driver->setPttOff(PTT_CAT_RTS, 0); }), -1);
    EXPECT_TRUE(log.has("failed to turn OFF PTT!"));
    EXPECT_EQ(lines.level(pty.path, serial::ControlLine::rts), false);
}

// Keying by any other method cannot be done, and says so; releasing by one
// has nothing to release, which is no failure (the controller releases by
// its method when it opens the radio).
TEST_F(Micom3Test, OnlyTheLinesOfTheCatPortKeyThisRadio) {
    open();
    for (const auto type : {PTT_CAT_CMD, PTT_VOX, PTT_AUX_RTS, PTT_HID_GPIO}) {
        EXPECT_EQ(driver->setPttOn(type, 0), -1);
        EXPECT_EQ(driver->setPttOff(type, 0), 0);
    }
    EXPECT_TRUE(log.has("unsupported PTT type 6 for Micom 3"));
    EXPECT_TRUE(lines.changes().empty());
}

// The driver's record of the line it raised is its own: a release by any
// method lowers it, also after the radio reported its transmitter off by
// itself, and a keying after such a report raises the line afresh.
TEST_F(Micom3Test, TheLineItRaisedIsLoweredWhateverTheRadioReportedOrTheTypeSays) {
    open();
    lines.armed = true;
    for (const auto release : {PTT_CAT_RTS, PTT_CAT_DTR, PTT_VOX, PTT_CAT_CMD}) {
        SCOPED_TRACE(release);
        ASSERT_EQ(driver->setPttOn(PTT_CAT_RTS, 0), 0) << log.text();
        // The radio lets go of its transmitter (its own time-out): the
        // report says so, the line stays raised.
        pty.send(bytes_text(kPttOffReport));
        ASSERT_TRUE(eventually([&] { return driver->getPtt(0) == 0; }));
        EXPECT_EQ(lines.level(pty.path, serial::ControlLine::rts), true);

        EXPECT_EQ(driver->setPttOff(release, 0), 0) << log.text();
        EXPECT_EQ(lines.level(pty.path, serial::ControlLine::rts), false);
    }

    // Keyed again after such a report: lowered and raised, so the radio
    // sees the keying, and confirmed by its report.
    ASSERT_EQ(driver->setPttOn(PTT_CAT_RTS, 0), 0);
    pty.send(bytes_text(kPttOffReport));
    ASSERT_TRUE(eventually([&] { return driver->getPtt(0) == 0; }));
    lines.clear();
    EXPECT_EQ(driver->setPttOn(PTT_CAT_RTS, 0), 0) << log.text();
    EXPECT_EQ(lines.changes().size(), 2u);
    EXPECT_EQ(lines.level(pty.path, serial::ControlLine::rts), true);
    EXPECT_EQ(driver->getPtt(0), 1);
    // Keyed by the other line: the first one goes down.
    lines.keyLine = serial::ControlLine::dtr;
    EXPECT_EQ(driver->setPttOn(PTT_CAT_DTR, 0), 0) << log.text();
    EXPECT_EQ(lines.level(pty.path, serial::ControlLine::rts), false);
    EXPECT_EQ(lines.level(pty.path, serial::ControlLine::dtr), true);
    EXPECT_EQ(driver->setPttOff(PTT_CAT_DTR, 0), 0);
    EXPECT_EQ(lines.level(pty.path, serial::ControlLine::dtr), false);
}

TEST_F(Micom3Test, ClosingReleasesALineTheDriverHolds) {
    open();
    lines.keyLine = serial::ControlLine::dtr;
    lines.armed = true;
    ASSERT_EQ(driver->setPttOn(PTT_CAT_DTR, 0), 0);
    lines.armed = false;
    EXPECT_EQ(driver->closeDriver(), 0);
    EXPECT_EQ(lines.level(pty.path, serial::ControlLine::dtr), false);
}

TEST_F(Micom3Test, ADriverDestroyedWithoutClosingStopsItsReader) {
    open();
    lines.armed = true;
    ASSERT_EQ(driver->setPttOn(PTT_CAT_RTS, 0), 0);
    lines.armed = false;
    driver.reset();
    EXPECT_EQ(lines.level(pty.path, serial::ControlLine::rts), false);
}

// ---- through the radio controller ----

class Micom3ControllerTest : public RadioTypeFixture {
protected:
    // Starts the controller on a Micom 3 keyed by `method` and opens it.
    void openWith(const char* method) {
        radio_ = std::make_unique<MicomRadio>(pty_);
        startWith("Micom 3@FF", method);
        ASSERT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
        ASSERT_THAT(statusEvents(), ElementsAre(Event{STATUS, "Opened", false})) << log_.text();
    }

    KeyingLines keying_{pty_};
    serial::ScopedLineDriver useKeying_{keying_};
    std::unique_ptr<MicomRadio> radio_;
};

TEST_F(Micom3ControllerTest, TheControllerOpensTunesAndKeysTheMicom3) {
    openWith("RTS");
    radio_->forget();
    EXPECT_EQ(tuneTo(14100000.0), OK) << log_.text();
    EXPECT_THAT(radio_->commands(), ElementsAre("24 06 18 05 01 00 D7 26 20 65 03",
                                                "24 06 18 07 01 00 D7 26 20 67 03"));
    keying_.armed = true;
    EXPECT_EQ(ask(ptt_on()).type(), OK) << log_.text();
    EXPECT_EQ(keying_.level(pty_.path, serial::ControlLine::rts), true);
    keying_.armed = false;
    // Stopping: the release may wait for a report on the engine clock.
    std::atomic<bool> stopping{true};
    std::thread ticker([&] {
        while (stopping) {
            clock_.advance(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    controller_.reset();
    stopping = false;
    ticker.join();
    EXPECT_EQ(keying_.level(pty_.path, serial::ControlLine::rts), false);
}

// The radio reports its transmitter off by itself while this station keys
// it: the polls report that, and PTT_OFF still drops the line.
TEST_F(Micom3ControllerTest, AnUnsolicitedPttOffReportLeavesTheLineForPttOffToDrop) {
    openWith("RTS");
    ASSERT_EQ(tuneTo(14100000.0), OK) << log_.text();
    keying_.armed = true;
    ASSERT_EQ(ask(ptt_on()).type(), OK) << log_.text();
    ASSERT_EQ(keying_.level(pty_.path, serial::ControlLine::rts), true);
    drainRadioEvents();

    // The acknowledgement of the keying's report may still be on its way.
    ASSERT_TRUE(settled(pty_));
    const std::size_t acks = radio_->count(kAck);
    pty_.send(bytes_text(kPttOffReport));
    ASSERT_TRUE(radio_->await(kAck, acks + 1));
    advance(std::chrono::milliseconds(300));
    advance(std::chrono::milliseconds(300));
    EXPECT_THAT(keyingEvents(), ElementsAre(Event{PTT, "", false})) << log_.text();
    EXPECT_EQ(keying_.level(pty_.path, serial::ControlLine::rts), true);

    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK) << log_.text();
    EXPECT_EQ(keying_.level(pty_.path, serial::ControlLine::rts), false);
}

// With keying methods the driver does not drive, the radio opens all the
// same and is set up step by step; a PTT_ON by CAT cannot key it and says
// so, by VOX it keys nothing.
class Micom3OpensWith : public Micom3ControllerTest,
                        public ::testing::WithParamInterface<const char*> {};

TEST_P(Micom3OpensWith, AKeyingMethodItDoesNotDrive) {
    const std::string method = GetParam();
    openWith(GetParam());
    EXPECT_EQ(logged("error in setPttOff()"), 0u);
    // Split off (the transmitter on the stored frequency), the AGC and the
    // volume went out after the release.
    EXPECT_TRUE(radio_->await(frame_hex({0x07, 0x01, 0x00, 0xE4, 0xE1, 0xC0}))) << log_.text();
    EXPECT_TRUE(radio_->await("24 04 18 0D 01 00 01 4F 03"));
    EXPECT_TRUE(radio_->await("24 03 18 2B 7F 00 E9 03"));

    EXPECT_EQ(tuneTo(14100000.0), OK) << log_.text();
    keying_.clear();
    EXPECT_EQ(ask(ptt_on()).type(), method == "VOX" ? OK : ERR);
    EXPECT_TRUE(keying_.changes().empty());
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
}

INSTANTIATE_TEST_SUITE_P(Micom3, Micom3OpensWith, ::testing::Values("VOX", "CAT"));

}  // namespace
