/*
 * Drives a radio over a serial line with framed binary commands and keys it by raising RTS or DTR.
 * An operation on the caller's thread builds a frame; portCommand empties the answer slots, writes
 * the frame and waits. The reader thread feeds received bytes to onRxData, dispatch acknowledges
 * frames and records the radio's transmit state, and handleResult fills the slot the caller waits
 * on. As that thread delivers the answers, it must not wait for one itself. changeDevice has to
 * open the port before frames can go out.
 */
#include "drivers/micom3.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iomanip>

#include "bus/clock.h"
#include "bus/console.h"
#include "bus/log.h"
#include "drivers/option_number.h"
#include "drivers/serial_port_reader.h"
#include "drivers/serial_radio_driver.h"

namespace {

// Opcodes.
constexpr uint8_t kOpMode = 0x03;
constexpr uint8_t kOpRxFrequency = 0x05;
constexpr uint8_t kOpTxFrequency = 0x07;
constexpr uint8_t kOpSquelch = 0x09;
constexpr uint8_t kOpAgc = 0x0D;
constexpr uint8_t kOpPttOn = 0x13;
constexpr uint8_t kOpPttOff = 0x14;
constexpr uint8_t kOpVolume = 0x2B;
constexpr uint8_t kOpControlWord = 0x36;
constexpr uint8_t kOpWrongData = 0x3C;
constexpr uint8_t kOpAck = 0xF3;
constexpr uint8_t kOpNack = 0xF4;

constexpr double kMinHertz = 30000.0;
constexpr double kMaxHertz = 30000000.0;

// The control words that put the radio into data or voice mode; the two
// sequences differ in word 13 only.
constexpr uint32_t kDataWords[16] = {0xFF7BEF00, 0xFF7BEF01, 0xFF73EF01, 0xFF7BEF01,
                                     0xFF7BED01, 0xFF7BEF01, 0xFF7BED01, 0xFF7BEF01,
                                     0xFD7BEF01, 0xFF7BEF01, 0xFF7BCF01, 0xFF7BEF01,
                                     0xFF7BCF01, 0xFF7BEF01, 0xFF7BED01, 0xFF7BEF01};
constexpr uint32_t kVoiceWord13 = 0xFF73EF01;

void append_frame(cmd_t& out, std::vector<unsigned char> payload) {
    Micom3Packet::make(std::move(payload)).serialize(out);
}

// NaN fails this test too, and then `out` stays empty. Fractions of a hertz are cut off and the
// bytes go highest first: 14250000 Hz is 0x00D97010, so with opcode 0x05 the payload is 05 01 00
// D9 70 10.
bool frame_frequency(uint8_t opcode, double hertz, cmd_t& out) {
    if (!(hertz >= kMinHertz && hertz <= kMaxHertz)) return false;
    const auto f = static_cast<uint32_t>(hertz);
    append_frame(out, {opcode, 0x01, static_cast<unsigned char>(f >> 24),
                       static_cast<unsigned char>(f >> 16), static_cast<unsigned char>(f >> 8),
                       static_cast<unsigned char>(f)});
    return true;
}

}  // namespace

// The reader starts before there is a port and is woken by changeDevice once one is open.
// openDriver does not start it again after stopReader.
Micom3::Micom3() {
    reader_ = std::thread([this] { work(); });
    ULOG_DEBUG("Micom3 starting...");
}

// The line can be lowered only while the port is open, so that comes first. The thread must be
// joined before the members it uses go away. After closeDriver, the joinable and isOpen tests let
// the repeated steps pass.
Micom3::~Micom3() {
    ULOG_DEBUG("Micom3 shutting down...");
    releaseLine();
    stopReader();
    closePort();
}

int Micom3::closeDriver() {
    releaseLine();
    stopReader();
    closePort();
    return 0;
}

void Micom3::stopReader() {
    running_ = false;
    readerWake_.notify_all();
    if (reader_.joinable()) reader_.join();
}

void Micom3::closePort() {
    // Lowered before the lock is taken, so that portCommandWrite refuses new frames while this
    // waits for a read in progress.
    portOpen_ = false;
    std::lock_guard<std::mutex> hold(portLock_);
    if (port_.isOpen()) {
        try {
            port_.close();
        } catch (const std::exception& e) {
            ULOG_ERROR(e.what());
        }
    }
}

// ---- opening ----

int Micom3::openDriver(std::map<std::string, std::string>& args) {
    std::string name;
    int baud = 0, bits = 0, parity = 0, stopbits = 0, rtscts = 0;
    struct Key {
        const char* key;
        int* number;  // null: text
    };
    const Key keys[] = {{"name", nullptr},        {"baud", &baud},     {"bits", &bits},
                        {"parity", &parity},      {"stopbits", &stopbits},
                        {"rtscts", &rtscts},      {"agc", nullptr}};
    // Every key must be present, though of agc only the presence is checked. Numbers are parsed
    // into locals first, so a missing or unreadable one leaves the port and the stored settings as
    // they were.
    for (const Key& k : keys) {
        const auto it = args.find(k.key);
        if (it == args.end()) {
            ULOG_ERROR("missing " << k.key << " argument");
            return -1;
        }
        if (!k.number) {
            if (std::string(k.key) == "name") name = it->second;
            continue;
        }
        try {
            *k.number = radio::parse_option_int(it->second);
        } catch (const std::exception& e) {
            ULOG_ERROR("invalid numeric string " << e.what());
            return -1;
        }
    }
    baud_ = baud;
    bits_ = bits;
    stopbits_ = stopbits;
    if (changeDevice(name, baud, bits, parity, stopbits, rtscts != 0) != 0) {
        ULOG_ERROR("failed to set up serial device");
        return -1;
    }
    // A radio that does not take the data-mode sequence is still open.
    customOpen();
    return 0;
}

int Micom3::customOpen() {
    // The pulse on both lines wakes the radio's CAT interface.
    setLine(Line::rts, true);
    setLine(Line::dtr, true);
    setLine(Line::rts, false);
    setLine(Line::dtr, false);
    // Without this, a driver that already recorded data mode would return early from
    // sendModeSequence and the newly opened radio would get no mode words.
    dataMode_ = false;
    const int data = setModeData(0);
    const int split = setVfoSplit(true, 0);
    if (data < 0) ULOG_DEBUG("error in setModeData()");
    if (split != 0) ULOG_DEBUG("error in setVfoSplit()");
    if (data >= 0 && split == 0) {
        ULOG_DEBUG("Micom3 control OK");
        return 0;
    }
    ULOG_DEBUG("Micom3 control ERROR");
    return -1;
}

// On failure portOpen_ stays false, so portCommandWrite refuses frames until a later call
// succeeds.
int Micom3::changeDevice(const std::string& name, int baud, int bits, int parity, int stopbits,
                         bool rtscts) {
    ULOG_DEBUG(name << " " << baud << " " << bits << " " << parity << " " << stopbits << " "
                    << (rtscts ? 1 : 0));
    // Withdraw the port from the reader, then wait for a read in progress.
    portOpen_ = false;
    std::unique_lock<std::mutex> hold(portLock_);
    try {
        if (port_.isOpen()) port_.close();
        port_.setPort(name);
        port_.setBaudrate(baud > 0 ? static_cast<uint32_t>(baud) : 0);
        // The radio's line is always 8 data bits and 1 stop bit.
        port_.setBytesize(serial::ByteSize::eight);
        port_.setParity(parity == 1   ? serial::Parity::odd
                        : parity == 2 ? serial::Parity::even
                                      : serial::Parity::none);
        port_.setStopbits(serial::StopBits::one);
        port_.setTimeout(serial::Timeout{.interByte = 1,
                                         .readConstant = 1,
                                         .readMultiplier = 1,
                                         .writeConstant = 0,
                                         .writeMultiplier = 1});
        port_.open();
    } catch (const std::exception& e) {
        ULOG_ERROR(e.what());
        ULOG_ERROR("COMM_FAILURE failed to open serial port");
        return -1;
    }
    if (!port_.isOpen()) {
        ULOG_ERROR("failed to open the serial device!");
        return -1;
    }
    portOpen_ = true;
    // The reader needs this lock to read; waking it while the lock is held would only make it
    // block again.
    hold.unlock();
    readerWake_.notify_all();
    return 0;
}

// ---- frames ----

bool Micom3::cmdMode(const std::string& mode, cmd_t& out) {
    if (mode != "LSB" && mode != "USB") {
        ULOG_DEBUG(": MODE " << mode << " NOT SUPPORTED");
        return false;
    }
    append_frame(out, {kOpMode, 0x01, static_cast<unsigned char>(mode == "USB" ? 0x01 : 0x00)});
    return true;
}

bool Micom3::cmdFrequency(double hertz, cmd_t& out) {
    return frame_frequency(kOpRxFrequency, hertz, out);
}

bool Micom3::cmdTxFrequency(double hertz, cmd_t& out) {
    return frame_frequency(kOpTxFrequency, hertz, out);
}

bool Micom3::cmdAgc(const std::string& agc, cmd_t& out) {
    const uint8_t value = agc == "AGC-F" ? 0x01 : 0x00;
    // Stored before the frame goes out, so that dispatch compares even a quick report with the new
    // value.
    requestedAgc_ = value;
    append_frame(out, {kOpAgc, 0x01, 0x00, value});
    return true;
}

// Holds the level to 0..1 and cuts the scaled value to a byte: 0.5 gives 127.5, hence 0x7F and
// payload 2B 7F 00. NaN leaves the frame empty, so nothing is sent. False makes portCommand wait
// for an acknowledgement, not a result.
bool Micom3::cmdVolume(float level, cmd_t& out) {
    if (std::isnan(level)) return false;
    const float held = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
    const auto v = static_cast<unsigned char>(static_cast<int>(held * 255.0f) & 0xFF);
    append_frame(out, {kOpVolume, v, 0x00});
    return false;
}

// ---- operations ----

int Micom3::setMode(const std::string& mode, uint32_t) {
    cmd_t frame;
    const bool wait = cmdMode(mode, frame);
    return portCommand(frame, wait);
}

int Micom3::setFrequency(double hertz, uint32_t) {
    cmd_t frame;
    const bool wait = cmdFrequency(hertz, frame);
    // Tested before portCommand, which returns 0 for an empty frame and would hide the refusal.
    if (frame.empty()) return refuseFrequency(hertz);
    const int r = portCommand(frame, wait);
    if (r <= 0) return r;
    // Remembered only after the radio confirmed it, as setVfoSplit(false) later sends it as the
    // transmit frequency.
    frequency_ = hertz;
    // While the controller scans, only the receiver follows.
    if (scanning_) return r;
    return setTxFrequency(hertz, 0);
}

int Micom3::setTxFrequency(double hertz, uint32_t) {
    cmd_t frame;
    const bool wait = cmdTxFrequency(hertz, frame);
    if (frame.empty()) return refuseFrequency(hertz);
    return portCommand(frame, wait);
}

int Micom3::refuseFrequency(double hertz) {
    // Outside 30 kHz to 30 MHz the radio cannot be tuned: a refusal, never
    // a tune that went well.
    ULOG_ERROR("Micom 3 cannot tune to " << std::fixed << std::setprecision(0) << hertz
                                         << " Hz");
    return kFrequencyRefused;
}

int Micom3::setVfoSplit(bool on, uint32_t) {
    if (on) return 0;
    return setTxFrequency(frequency_, 0);
}

int Micom3::setAgc(const std::string& agc, uint32_t) {
    cmd_t frame;
    const bool wait = cmdAgc(agc, frame);
    const int r = portCommand(frame, wait);
    if (r >= 0) ULOG_DEBUG("AGC COMMAND OK, set AGC to " << agc);
    return r;
}

int Micom3::setVolume(float level, uint32_t) {
    cmd_t frame;
    const bool wait = cmdVolume(level, frame);
    return portCommand(frame, wait);
}

int Micom3::setSquelch(const std::string& state, uint32_t) {
    return sendSquelch(state == "O" ? 0x00 : 0x01);
}

int Micom3::sendSquelch(uint8_t state) {
    cmd_t frame;
    append_frame(frame, {kOpSquelch, 0x01, state});
    return portCommand(frame, true);
}

// The word goes highest byte first: 0xFF7BEF00 becomes payload 36 FF 7B EF 00.
int Micom3::sendControlWord(uint32_t word) {
    cmd_t frame;
    append_frame(frame, {kOpControlWord, static_cast<unsigned char>(word >> 24),
                         static_cast<unsigned char>(word >> 16),
                         static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)});
    return portCommand(frame, false);
}

int Micom3::setModeData(uint32_t) { return sendModeSequence(true); }

int Micom3::setModeVoice(uint32_t) { return sendModeSequence(false); }

// Does nothing when the recorded mode already matches. Otherwise each word must be acknowledged
// before the next goes out. dataMode_ changes only after the last one, so after a failure midway
// the next request starts again from the first word.
int Micom3::sendModeSequence(bool data) {
    if (dataMode_ == data) return 0;
    for (int i = 0; i < 16; ++i) {
        // Index 12 is word 13: 0xFF7BCF01 for data, 0xFF73EF01 for voice.
        const uint32_t word = !data && i == 12 ? kVoiceWord13 : kDataWords[i];
        const int r = sendControlWord(word);
        if (r < 0) return r;
    }
    dataMode_ = data;
    return 0;
}

// ---- keying ----

bool Micom3::setLine(Line line, bool level) {
    try {
        if (line == Line::rts)
            port_.setRTS(level);
        else
            port_.setDTR(level);
        return true;
    } catch (const std::exception& e) {
        ULOG_ERROR(e.what());
        return false;
    }
}

// Does not wait for the radio's report. If lowering fails, raised_ keeps the line, so setPttOn
// sees the failure and a later release tries again.
void Micom3::releaseLine() {
    if (raised_ == Line::none) return;
    if (setLine(raised_, false)) {
        raised_ = Line::none;
        pttState_ = false;
    }
}

// One deadline spans several waits: if an unrelated result comes after 30 ms, the next wait gets
// kWaitMs less those 30. Such a result is consumed and lost to other waits.
bool Micom3::waitForPttReport(int report) {
    const bus::time_point deadline = bus::now() + std::chrono::milliseconds(kWaitMs);
    // Other results (a late acknowledgement, the opposite report of an
    // earlier change) do not end the wait.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - bus::now()).count();
        if (left <= 0) return false;
        if (waitForResult(static_cast<int>(left)) == report) return true;
    }
}

int Micom3::setPttOn(PttControlType type, uint32_t) {
    if (type != PTT_CAT_RTS && type != PTT_CAT_DTR) {
        ULOG_ERROR("unsupported PTT type " << static_cast<int>(type) << " for Micom 3");
        return -1;
    }
    const Line line = type == PTT_CAT_RTS ? Line::rts : Line::dtr;
    if (raised_ == line && radioPtt_) {
        ULOG_DEBUG("PTT ALREADY ASSERTED!");
        return 0;
    }
    // Keyed afresh: a line still raised (by the other method, or one the
    // radio has let go of) is lowered first, so the radio sees the keying.
    const bool lowered = raised_ != Line::none;
    releaseLine();
    if (raised_ != Line::none) return -1;
    // Set before the line rises, because the reader thread may handle the report at once;
    // handleResult would otherwise take it for the operator's keying and clear dataMode_.
    pttPending_ = true;
    // Emptied before the line changes: an older report must not confirm this keying, and emptying
    // later could discard the new one.
    clearSlot();
    if (!setLine(line, true)) {
        pttPending_ = false;
        return -1;
    }
    // Recorded before the wait, so that releaseLine can lower the line when no report comes.
    raised_ = line;
    // A radio already transmitting (keyed at the radio) reports nothing new;
    // after a line was lowered just now its report is stale.
    if ((!lowered && radioPtt_) || waitForPttReport(kPttOnReport)) {
        pttPending_ = false;
        pttState_ = true;
        return 0;
    }
    ULOG_ERROR("failed to turn ON PTT!");
    // The radio did not confirm: do not leave the line keying it.
    releaseLine();
    pttPending_ = false;
    return -1;
}

int Micom3::setPttOff(PttControlType type, uint32_t) {
    // The line this driver raised goes down whatever the type asked for and
    // whatever the radio reported meanwhile.
    Line line = raised_;
    if (line == Line::none) {
        if (type != PTT_CAT_RTS && type != PTT_CAT_DTR) return 0;
        if (!radioPtt_) {
            ULOG_DEBUG("PTT ALREADY DE-ASSERTED!");
            return 0;
        }
        line = type == PTT_CAT_RTS ? Line::rts : Line::dtr;
    }
    clearSlot();
    if (!setLine(line, false)) return -1;
    // The line counts as lowered from here, even if no report follows. A repeated call then finds
    // raised_ at none and, while radioPtt_ is still true, lowers the line named by its type once
    // more.
    raised_ = Line::none;
    pttState_ = false;
    pttPending_ = false;
    // The radio already reported its transmitter off: nothing to wait for.
    if (!radioPtt_ || waitForPttReport(kPttOffReport)) return 0;
    ULOG_ERROR("failed to turn OFF PTT!");
    return -1;
}

// ---- link layer ----

void Micom3::clearSlot() {
    results_.clear();
    acks_.clear();
}

void Micom3::setResult(int r) { results_.put(r); }

void Micom3::setAcked() { acks_.put(1); }

// A time-out and a stored failure both come back as -1, so portCommand treats silence and refusal
// alike.
int Micom3::waitForResult(int ms) {
    const std::optional<int> result = results_.take(ms);
    if (!result) ULOG_DEBUG("timeout waiting for serial command response");
    return result.value_or(-1);
}

int Micom3::waitForAck(int ms) {
    if (acks_.take(ms)) return 1;
    ULOG_DEBUG("timeout waiting for ack");
    return -1;
}

// Called on the command thread and, through sendAck and sendNack, on the reader thread; writeLock_
// keeps their frames from mixing on the line. Of the duration returned, portCommand uses only the
// sign.
int Micom3::portCommandWrite(const cmd_t& frame) {
    if (frame.empty()) return 0;
    std::lock_guard<std::mutex> hold(writeLock_);
    if (!port_.isOpen()) {
        ULOG_ERROR("Serial doesn't think it is opened yet");
        return -1;
    }
    if (!portOpen_) {
        ULOG_ERROR("can't send command port is not open");
        return -1;
    }
    std::size_t written = 0;
    try {
        written = port_.write(frame);
    } catch (const std::exception& e) {
        ULOG_ERROR(e.what());
        ULOG_ERROR("COMM_DEGRADED: serial error during write");
        return -1;
    }
    if (written < frame.size()) {
        ULOG_ERROR("error failed to write the entire message (wrote " << written << " expected: "
                                                                    << frame.size() << ")");
        return -1;
    }
    return SerialRadioDriver::writeDurationMs(written, bits_, stopbits_, baud_);
}

// Without waitResult the frame goes out once and a single acknowledgement ends the command. With
// it, a time-out or negative result leads to another write, up to kRetries times.
int Micom3::portCommand(const cmd_t& frame, bool waitResult) {
    if (frame.empty()) return 0;
    clearSlot();
    int w = portCommandWrite(frame);
    if (w < 0) return w;
    if (!waitResult) return waitForAck(kWaitMs);
    for (int attempt = 0; attempt < kRetries; ++attempt) {
        const int r = waitForResult(kWaitMs);
        if (r > 0) return r;
        ULOG_DEBUG("no response or nack, retrying command");
        clearSlot();
        w = portCommandWrite(frame);
        if (w < 0) return w;
    }
    ULOG_ERROR("NO_RESPONSE: radio is not responding after 5 retries!");
    return -1;
}

// Writes directly, not through portCommand: on the reader thread that would wait for an answer
// only this thread can deliver, and would empty the slots under a waiting command.
void Micom3::sendAck() {
    cmd_t frame;
    append_frame(frame, {kOpAck});
    portCommandWrite(frame);
}

void Micom3::sendNack() {
    cmd_t frame;
    append_frame(frame, {kOpNack});
    portCommandWrite(frame);
}

// The state outlives the call, since work hands over one byte at a time: 0 start, 1 length, 2
// third header byte, 3 payload, 4 checksum, 5 trailer. A frame with two payload bytes walks 0, 1,
// 2, 3, 3, 4, 5. The return value is that of the last frame dispatched, 0 when there was none.
int Micom3::onRxData(const std::vector<unsigned char>& data) {
    std::lock_guard<std::mutex> hold(rxLock_);
    for (const unsigned char b : data) {
        switch (rxState_) {
        case 0:
            if (b == Micom3Packet::start_byte) {
                rxFrame_ = Micom3Packet{};
                rxFrame_.start = b;
                rxState_ = 1;
            }
            break;
        case 1:
            if (b > Micom3Packet::max_payload) {
                rxState_ = 0;
                break;
            }
            // The length counts payload bytes alone, without header, checksum and trailer.
            rxFrame_.length = b;
            rxRemaining_ = b;
            rxState_ = 2;
            break;
        case 2:
            rxFrame_.header3 = b;
            // A frame without payload goes straight to its checksum.
            rxState_ = rxRemaining_ == 0 ? 4 : 3;
            break;
        case 3:
            rxFrame_.payload.push_back(b);
            if (--rxRemaining_ == 0) rxState_ = 4;
            break;
        case 4:
            rxFrame_.checksum = b;
            rxState_ = 5;
            break;
        case 5:
            rxState_ = 0;
            if (b != Micom3Packet::trailer_byte) {
                rxFrame_ = Micom3Packet{};
                // This reaches the result slot through handleResult, so a waiting portCommand
                // sends again without sitting out its time.
                return -1;
            }
            rxFrame_.trailer = b;
            rxFrames_.push_back(std::move(rxFrame_));
            rxFrame_ = Micom3Packet{};
            break;
        }
    }

    if (rxFrames_.size() > 1) ULOG_DEBUG("GOT " << rxFrames_.size() << " MESSAGES");
    int r = 0;
    while (!rxFrames_.empty()) {
        const Micom3Packet frame = std::move(rxFrames_.front());
        rxFrames_.pop_front();
        if (frame.computeChecksum() != frame.checksum) {
            ULOG_DEBUG(": checksum mismatch");
            // The radio is told, but the result stays as it was and no failure is stored, so a
            // waiting command goes on waiting.
            sendNack();
            continue;
        }
        if (frame.payload.empty()) {
            ULOG_DEBUG("frame without opcode dropped");
            continue;
        }
        r = dispatch(frame);
    }
    return r;
}

// Turns a frame into a code for handleResult: 1 or 7 for success, -1 for failure, 0 for nothing to
// store, or a PTT report. The payload must not be empty; onRxData drops such frames beforehand.
int Micom3::dispatch(const Micom3Packet& frame) {
    const uint8_t opcode = frame.payload[0];
    switch (opcode) {
    case 0x01:
        return 1;
    case kOpMode:
    case kOpRxFrequency:
    case kOpSquelch:
    case 0x16:
    case 0x1D:
        sendAck();
        return 1;
    case kOpTxFrequency:
        sendAck();
        return 7;
    case kOpAgc:
        sendAck();
        // The size is tested first, as a shorter frame has no third byte. Another value than the
        // requested one is a failure, on which a waiting setAgc sends its frame again.
        if (frame.payload.size() >= 3 && frame.payload[2] == requestedAgc_) return 1;
        ULOG_DEBUG("not what we want");
        return -1;
    case kOpPttOn:
        ULOG_DEBUG("GOT PTT ON REPORT");
        // Recorded before it is acknowledged: whoever sees the
        // acknowledgement finds the state the report gave.
        radioPtt_ = true;
        sendAck();
        return kPttOnReport;
    case kOpPttOff:
        ULOG_DEBUG("GOT PTT OFF REPORT");
        radioPtt_ = false;
        sendAck();
        return kPttOffReport;
    case kOpWrongData:
        ULOG_WARNING("Radio complained: Wrong data");
        return -1;
    case kOpAck:
        setAcked();
        return 0;
    case kOpNack:
        bus::write_console_notice("GOT A NACK\n", true);
        return -1;
    default:
        sendAck();
        bus::console_out_printf("DEBUG: Opcode not handled: 0x%.2x\n", opcode);
        return 0;
    }
}

// Decides on the reader thread what a waiting command sees: 0 leaves the slot alone, 7 is stored
// as 1, and -1 is stored too, which ends the wait early.
void Micom3::handleResult(int r) {
    if (r == 0) return;
    if (r == 1) {
        setResult(1);
        return;
    }
    bus::console_out_printf("DEBUG: GOT ASYNC RADIO EVENT, ret = %x\n", static_cast<unsigned>(r));
    // pttPending_ tells the driver's own keying from one made at the radio. After the latter,
    // setModeData sends its sequence again instead of returning early.
    if (r == kPttOnReport && !pttPending_) {
        bus::console_out_printf("DEBUG: PTT ASYNC EVENT\n");
        // The operator keyed the radio: it left data mode.
        dataMode_ = false;
    }
    if (r == -1) setResult(-1);
    else if (r == 7) setResult(1);
    else if (r == kPttOnReport || r == kPttOffReport) setResult(r);
}

// An exception while handling a byte is logged and stores no result, so a waiting command runs
// into its time-out. After a port error, frames are refused until changeDevice opens the port
// again.
void Micom3::work() {
    drivers::read_port_bytes(
        port_, portLock_, readerWake_, running_, portOpen_,
        [this](uint8_t byte) {
            int r = 0;
            try {
                r = onRxData(std::vector<unsigned char>{byte});
            } catch (const std::exception& e) {
                ULOG_ERROR("Micom3 failed on received data: " << e.what());
                return;
            }
            handleResult(r);
        },
        [this](const std::exception& e) {
            // Closed before the report: whoever reads the report finds the
            // port closed.
            portOpen_ = false;
            // stopReader clears running_ first, so an error that comes during shutdown is not
            // logged.
            if (running_) {
                ULOG_ERROR(e.what());
                ULOG_ERROR("COMM_FAILURE serial port error");
            }
        });
}
