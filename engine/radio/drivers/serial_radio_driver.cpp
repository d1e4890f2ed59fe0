#include "drivers/serial_radio_driver.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "bus/clock.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "commands/command_sets.h"
#include "drivers/option_number.h"
#include "drivers/serial_port_reader.h"
#include "messagetype.pb.h"
#include "radioeventmsg.pb.h"

namespace {

const char* const kDeviceStopped =
    "Serial device has stopped working. Please check your cables and configuration.";

// Whole hertz: no decimal point, so the same text in every locale.
std::string hertz_text(double hertz) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", hertz);
    return text;
}

std::string serialized_radio_if_event(MessageType type, const std::string& text) {
    RadioEventMsg msg;
    msg.set_type(type);
    msg.set_status(text);
    return msg.SerializeAsString();
}

}  // namespace

SerialRadioDriver::SerialRadioDriver() : SerialRadioDriver(radio::make_command_sets()) {}

SerialRadioDriver::SerialRadioDriver(std::vector<std::unique_ptr<RadioCommand>> sets)
    : sets_(std::move(sets)) {
    if (sets_.empty() || !sets_.front())
        throw std::invalid_argument("SerialRadioDriver needs at least one command set");
    current_ = sets_.front().get();
    // Started last, once every member it reads exists. The call is not
    // virtual: nothing of a derived object is touched while it is built or
    // torn down.
    reader_ = std::thread([this] { SerialRadioDriver::work(); });
}

SerialRadioDriver::~SerialRadioDriver() {
    // A driver deleted without closeDriver still holds the reader, so a
    // transmitter it keyed by CAT can still be released the normal way.
    if (running_) releasePtt();
    {
        std::lock_guard<std::mutex> hold(portLock_);
        running_ = false;
    }
    readerWake_.notify_all();
    if (reader_.joinable()) reader_.join();
    if (portOpen_.exchange(false) || port_.isOpen()) {
        try {
            port_.close();
        } catch (const std::exception& e) {
            ULOG_ERROR(e.what());
        }
    }
}

// ---- commands ----

template <typename Builder>
int SerialRadioDriver::send(Builder build) {
    cmd_t bytes;
    const bool wait = build(currentSet(), bytes);
    return portCommand(bytes, wait);
}

int SerialRadioDriver::setModeData(uint32_t) {
    currentSet().setDataModeOn();
    return send([this](RadioCommand& s, cmd_t& out) { return s.cmdMode(mode_, out); });
}

int SerialRadioDriver::setModeVoice(uint32_t) {
    currentSet().setDataModeOff();
    return send([this](RadioCommand& s, cmd_t& out) { return s.cmdMode(mode_, out); });
}

int SerialRadioDriver::setMode(const std::string& mode, uint32_t) {
    mode_ = mode;
    return send([this](RadioCommand& s, cmd_t& out) { return s.cmdMode(mode_, out); });
}

int SerialRadioDriver::setVfoMode(uint32_t) {
    return send([](RadioCommand& s, cmd_t& out) { return s.cmdVfoMode(out); });
}

int SerialRadioDriver::setMemMode(uint32_t) {
    return send([](RadioCommand& s, cmd_t& out) { return s.cmdMemMode(out); });
}

int SerialRadioDriver::setFrequency(double hertz, uint32_t) {
    cmd_t bytes;
    const bool wait = currentSet().cmdFrequency(hertz, bytes);
    // A set builds nothing only for a frequency outside its radio's range:
    // that is a refusal, never a tune that went well.
    if (bytes.empty() && !nullRadio_) {
        ULOG_ERROR(currentSet().getName() << " cannot tune to " << hertz_text(hertz) << " Hz");
        return kFrequencyRefused;
    }
    return portCommand(bytes, wait);
}

int SerialRadioDriver::setTxFrequency(double hertz, uint32_t) {
    return send([hertz](RadioCommand& s, cmd_t& out) { return s.cmdTxFrequency(hertz, out); });
}

int SerialRadioDriver::setAgc(const std::string& agc, uint32_t) {
    return send([&agc](RadioCommand& s, cmd_t& out) { return s.cmdAgc(agc, out); });
}

int SerialRadioDriver::setVolume(float level, uint32_t) {
    return send([level](RadioCommand& s, cmd_t& out) { return s.cmdVolume(level, out); });
}

int SerialRadioDriver::setVfoSplit(bool on, uint32_t) {
    return send([on](RadioCommand& s, cmd_t& out) { return s.cmdVfoSplit(on, out); });
}

int SerialRadioDriver::setSquelch(const std::string& state, uint32_t) {
    return send([&state](RadioCommand& s, cmd_t& out) { return s.cmdSquelch(state, out); });
}

int SerialRadioDriver::setHwScan(bool on, uint32_t) {
    if (on == hwScanning_) return 0;
    return send([on](RadioCommand& s, cmd_t& out) { return s.cmdHwScan(on, out); });
}

int SerialRadioDriver::customOpen() {
    return send([](RadioCommand& s, cmd_t& out) { return s.cmdCustomOpen(out); });
}

int SerialRadioDriver::customClose() {
    return send([](RadioCommand& s, cmd_t& out) { return s.cmdCustomClose(out); });
}

// ---- capabilities ----

void SerialRadioDriver::getCapModes(std::string& out) {
    ULOG_DEBUG("CALLED, impl name is " << currentSet().getName());
    currentSet().getCapModes(out);
}

void SerialRadioDriver::getCapAgc(std::string& out) { currentSet().getCapAgc(out); }

bool SerialRadioDriver::getCapVolumeCtrl() { return currentSet().getCapVolumeCtrl(); }

bool SerialRadioDriver::getCapNetworkSelect() { return currentSet().getCapNetworkSelect(); }

bool SerialRadioDriver::getCapSquelchCtrl() { return currentSet().getCapSquelchCtrl(); }

bool SerialRadioDriver::getCapScan() { return currentSet().getCapScan(); }

// ---- radio selection, opening and closing ----

int SerialRadioDriver::changeRadio(const std::string& name, int civ) {
    for (const auto& set : sets_) {
        if (set->getName() != name) continue;
        current_ = set.get();
        set->setCivAddress(civ);
        // Answers owed to another set's writes answer nothing of this one.
        ledger_.reset();
        if (set->answersInWriteOrder()) {
            // Such a set's builders leave nothing behind for its parser.
            cmd_t query;
            ledger_.setAnswerWindow(set->cmdPttQuery(query) ? kLateAnswerMs : kOwedAnswerMs);
        }
        ptt_ = PttSeries{};
        nullRadio_ = name == "None" || name == "Fixed / External Control";
        return 0;
    }
    ULOG_ERROR("Driver not found for \"" << name << "\"");
    return -1;
}

int SerialRadioDriver::openDriver(std::map<std::string, std::string>& args) {
    // Each key in turn; a number is converted as soon as it is found, so
    // the first fault is the one reported.
    std::string name, agc;
    int baud = 0, bits = 0, stopbits = 0, rtscts = 0;
    struct Key {
        const char* key;
        std::string* text;  // one of the two is set
        int* number;
    };
    const Key keys[] = {{"name", &name, nullptr},         {"baud", nullptr, &baud},
                        {"bits", nullptr, &bits},         {"stopbits", nullptr, &stopbits},
                        {"rtscts", nullptr, &rtscts},     {"agc", &agc, nullptr}};
    for (const Key& k : keys) {
        const auto it = args.find(k.key);
        if (it == args.end()) {
            ULOG_ERROR("missing " << k.key << " argument");
            return -1;
        }
        if (k.text) {
            *k.text = it->second;
            continue;
        }
        try {
            *k.number = radio::parse_option_int(it->second);
        } catch (const std::exception& e) {
            ULOG_ERROR("invalid numeric string " << e.what());
            return -1;
        }
    }
    // "agc" is required, but this driver has no use for its value.

    if (name == "None") return 0;

    baud_ = baud;
    bits_ = bits;
    stopbits_ = stopbits;
    if (changeDevice(name, baud, bits, stopbits, rtscts != 0) != 0) {
        ULOG_ERROR("failed to set up serial device");
        return -1;
    }
    customOpen();
    return 0;
}

int SerialRadioDriver::changeDevice(const std::string& name, int baud, int bits, int stopbits,
                                    bool rtscts) {
    ULOG_DEBUG(name << " " << baud << " " << bits << " " << stopbits << " " << (rtscts ? 1 : 0));

    // Withdraw the port from the reader, then wait for any read in progress:
    // the reader checks the flag under the same lock before every read.
    portOpen_ = false;
    std::unique_lock<std::mutex> hold(portLock_);

    if (port_.isOpen()) {
        try {
            port_.close();
        } catch (const std::exception& e) {
            ULOG_ERROR(e.what());
        }
    }
    if (nullRadio_) {
        ULOG_DEBUG("NULL DRIVER.");
        return 0;
    }
    if (name.empty()) {
        ULOG_ERROR("Serial port stringh cannot be empty.");
        return -1;
    }

    try {
        port_.setPort(name);
        // A negative rate is not a rate: 0 is refused by the port.
        port_.setBaudrate(baud > 0 ? static_cast<uint32_t>(baud) : 0);
        // The port always runs with 8 data bits; `bits` only feeds the
        // write-time estimate.
        port_.setBytesize(serial::ByteSize::eight);
        port_.setStopbits(stopbits == 2 ? serial::StopBits::two : serial::StopBits::one);
        port_.setFlowcontrol(rtscts ? serial::FlowControl::hardware : serial::FlowControl::none);
        // An empty read returns after about 2 ms; a write may take 50 ms.
        port_.setTimeout(serial::Timeout{.interByte = 1,
                                         .readConstant = 1,
                                         .readMultiplier = 1,
                                         .writeConstant = 50,
                                         .writeMultiplier = 0});
        port_.open();
    } catch (const std::exception& e) {
        ULOG_ERROR(e.what());
        ULOG_ERROR("COMM_FAILURE failed to open serial port");
        deliver_radio_if_error(
            "Serial device settings are invalid or it has stopped working. Please check your "
            "cables and configuration.");
        return -1;
    }
    if (!port_.isOpen()) {
        ULOG_ERROR("failed to open the serial device!");
        return -1;
    }
    // Nothing written to the port before is owed an answer from it now.
    ledger_.reset();
    ptt_ = PttSeries{};
    portOpen_ = true;
    hold.unlock();
    readerWake_.notify_all();
    return 0;
}

int SerialRadioDriver::closeDriver() {
    releasePtt();
    customClose();
    portOpen_ = false;
    {
        // Under the lock: the reader finishes its read first, and it sees
        // the cleared flags before it reads again.
        std::lock_guard<std::mutex> hold(portLock_);
        running_ = false;
        if (port_.isOpen()) {
            try {
                port_.close();
            } catch (const std::exception& e) {
                ULOG_ERROR(e.what());
            }
        }
    }
    readerWake_.notify_all();
    return 0;
}

// ---- writing and waiting ----

int SerialRadioDriver::writeDurationMs(std::size_t count, int bits, int stopbits, int baud) {
    if (baud <= 0) return 0;
    const float ms = static_cast<float>(count) * static_cast<float>(bits + stopbits + 1) /
                     static_cast<float>(baud) * 1000.0f;
    // Only its sign is looked at: a frame that makes no sense must not turn
    // a good write into a failure.
    if (!(ms > 0.0f)) return 0;
    if (ms >= static_cast<float>(INT_MAX)) return INT_MAX;
    return static_cast<int>(ms);
}

int SerialRadioDriver::portCommandWrite(const cmd_t& bytes) {
    if (nullRadio_ || bytes.empty()) return 0;
    std::lock_guard<std::mutex> hold(writeLock_);
    if (!portOpen_) {
        ULOG_ERROR("can't send command port is not open");
        return -1;
    }
    if (!port_.isOpen()) {
        ULOG_ERROR("Serial doesn't think it is opened yet");
        portLost("Serial doesn't think it is opened yet");
        return -1;
    }
    std::size_t written = 0;
    try {
        written = port_.write(bytes);
    } catch (const std::exception& e) {
        ULOG_ERROR(e.what());
        ULOG_ERROR("serial error during write");
        portLost(kDeviceStopped);
        return -1;
    }
    if (written < bytes.size()) {
        ULOG_ERROR("error failed to write the entire message (wrote " << written << " expected: "
                                                                    << bytes.size() << ")");
        portLost(kDeviceStopped);
        return -1;
    }
    return writeDurationMs(bytes.size(), bits_, stopbits_, baud_);
}

int SerialRadioDriver::portCommand(const cmd_t& bytes, bool wait, Awaits awaits) {
    if (nullRadio_ || bytes.empty()) return 0;
    if (!wait) {
        const int r = portCommandWrite(bytes);
        return r < 0 ? r : 0;
    }
    // A reply carries no mark of the command it answers: a command of
    // several parts waits for each part's own reply, or a late reply to one
    // part would be taken for the answer to the next command.
    const bool inOrder = currentSet().answersInWriteOrder();
    int result = 0;
    for (const cmd_t& part : currentSet().splitCommands(bytes)) {
        if (part.empty()) continue;
        result = inOrder ? portCommandInOrder(part) : portCommandAwaited(part, awaits);
        if (result < 0) return result;
    }
    return result;
}

int SerialRadioDriver::portCommandInOrder(const cmd_t& bytes) {
    // Its own series: an answer owed to an earlier command, however late,
    // goes to that command, and a late answer to one of this command's
    // writes still answers it.
    const uint64_t series = ++series_;
    for (int round = 0; round <= kRetries; ++round) {
        // Silence and a refusal alike: write again.
        const int r = writeOwed(bytes, drivers::AnswerLedger::Owed::acknowledgement, series);
        if (r < 0) {
            ledger_.forget(series);
            return r;
        }
        const std::optional<drivers::AnswerLedger::Answer> answer =
            ledger_.take(series, bus::now() + std::chrono::milliseconds(responseTimeoutMs_));
        if (!answer) {
            ULOG_DEBUG("timeout waiting for serial command response");
        } else if (answer->code > 0) {
            ledger_.forget(series);
            return answer->code;
        }
    }
    ledger_.forget(series);
    return noResponse();
}

int SerialRadioDriver::writeOwed(const cmd_t& bytes, drivers::AnswerLedger::Owed owed,
                                 uint64_t series, uint64_t* write) {
    // Noted before the write: the answer may come before the write returns.
    const uint64_t noted = ledger_.note(owed, series);
    const int r = portCommandWrite(bytes);
    if (r < 0) ledger_.withdraw(noted);
    if (write) *write = noted;
    return r;
}

int SerialRadioDriver::noResponse() {
    ULOG_ERROR("NO_RESPONSE: radio is not responding after 5 retries!");
    bus::write_console_notice("NO_RESPONSE: radio is not responding after 5 retries!\n", true,
                              bus::console_stream::standard_output);
    deliver_radio_if_warning(
        "Radio has stopped resonding. Please check your cables and configuration.");
    return -1;
}

int SerialRadioDriver::portCommandAwaited(const cmd_t& bytes, Awaits awaits) {
    // A late answer to an earlier command that gave up is no answer to
    // this one. A keying or a release lets the answers still owed to
    // earlier writes arrive first: an answer carries no mark of its
    // command, and one owed to another write must never confirm it.
    if (awaits == Awaits::keyed || awaits == Awaits::released) {
        if (const int missing = answers_.settleOwed(); missing > 0)
            ULOG_DEBUG(missing << " answers owed to earlier writes never came");
    } else {
        answers_.clear();
    }
    int r = writeAwaited(bytes);
    if (r < 0) return r;

    // Every write is awaited, the last one too: an answer to it that came
    // after the command had given up would be taken for the answer to
    // whatever is written next.
    bool answered = false;
    for (int round = 0; round <= kRetries; ++round) {
        if (round > 0) {
            // Silence and a refusal alike: write again.
            r = writeAwaited(bytes);
            if (r < 0) return r;
        }
        const int result = waitForResult(responseTimeoutMs_);
        answered = answered || result != 0;
        if (result <= 0) continue;
        if (answers(awaits, result)) return result;
        ULOG_DEBUG("an answer that does not fit the command (" << result
                                                                << "), writing it again");
    }
    noResponse();
    // A radio that said nothing may have obeyed all the same.
    if (awaits == Awaits::released && !answered) return kPttUnconfirmed;
    return -1;
}

int SerialRadioDriver::writeAwaited(const cmd_t& bytes) {
    // Owed before the write: the answer may come before the write returns.
    answers_.owe(kOwedAnswerMs);
    const int r = portCommandWrite(bytes);
    if (r < 0) answers_.forgive();
    return r;
}

void SerialRadioDriver::setResult(int code) {
    if (currentSet().answersInWriteOrder()) {
        ledger_.put(code);
    } else {
        answers_.put(code);
    }
}

int SerialRadioDriver::waitForResult(int ms) {
    const std::optional<int> answer = answers_.take(ms);
    if (!answer) ULOG_DEBUG("timeout waiting for serial command response");
    return answer.value_or(0);
}

// ---- keying ----

int SerialRadioDriver::setPttOn(PttControlType type, uint32_t) { return setPtt(type, true); }

int SerialRadioDriver::setPttOff(PttControlType type, uint32_t) {
    // What this driver keyed is released even when the PTT type has changed
    // since, and whatever the radio last reported.
    if (pttState_ && keyedBy_ != type) {
        if (const int r = setPtt(keyedBy_, false); r < 0) return r;
    }
    return setPtt(type, false);
}

int SerialRadioDriver::retryPttOff(PttControlType type, uint32_t) {
    if (pttState_ && keyedBy_ != type) {
        if (const int r = setPtt(keyedBy_, false, true); r < 0) return r;
    }
    return setPtt(type, false, true);
}

int SerialRadioDriver::setPtt(PttControlType type, bool on, bool once) {
    if (type == PTT_CAT_RTS || type == PTT_CAT_DTR) {
        // Set whatever the port-open flag says: a closed port raises. The
        // line level set is the confirmation.
        try {
            if (type == PTT_CAT_RTS)
                port_.setRTS(on);
            else
                port_.setDTR(on);
        } catch (const std::exception& e) {
            ULOG_ERROR(e.what());
            return -1;
        }
    } else if (type == PTT_CAT_CMD) {
        cmd_t bytes;
        const bool wait = currentSet().cmdPtt(on, bytes);
        if (on && (nullRadio_ || bytes.empty())) {
            // Nothing would key the transmitter: never report that as done.
            ULOG_ERROR("no PTT command for " << currentSet().getName());
            return -1;
        }
        cmd_t query;
        int r = 0;
        if (!nullRadio_ && !bytes.empty() && wait && currentSet().answersInWriteOrder()) {
            // Confirmed by the radio's PTT state read back where the set can
            // ask for it (its command draws a bare acknowledgement), else by
            // the acknowledgement.
            const bool readBack = !currentSet().pttReadsBack() && currentSet().cmdPttQuery(query);
            r = confirmInOrder(bytes, readBack ? &query : nullptr, on, once);
        } else if (once) {
            r = acknowledgedOnce(bytes, wait, on);
        } else {
            r = portCommand(bytes, wait, on ? Awaits::keyed : Awaits::released);
        }
        // A keying that was not confirmed did not happen, as far as this
        // driver can tell.
        if (r < 0) return on ? -1 : r;
    } else {
        return 0;
    }
    pttState_ = on;
    if (on) keyedBy_ = type;
    return 0;
}

int SerialRadioDriver::confirmInOrder(const cmd_t& command, const cmd_t* query, bool on,
                                      bool once) {
    // One keying or release is one series until it is confirmed: the late
    // answer to any of its writes, from this call or an earlier one,
    // confirms it when it comes. A new request for the other state ends it;
    // its answers still to come are no answer to anything.
    if (!ptt_.series || ptt_.on != on) {
        if (ptt_.series) ledger_.forget(ptt_.series);
        ptt_ = PttSeries{++series_, on};
    }
    const uint64_t series = ptt_.series;
    const int wanted = on ? RADIO_EVENT_PTT_KEYED : RADIO_EVENT_PTT_UNKEYED;
    const int rounds = once ? 1 : kRetries + 1;
    const int windowMs = once ? kRetryWindowMs : responseTimeoutMs_;
    using Owed = drivers::AnswerLedger::Owed;
    // The radio answered the last write of this call: it did not take it.
    bool lastRefused = false;
    for (int round = 0; round < rounds; ++round) {
        uint64_t lastWrite = 0;
        int r = writeOwed(command, Owed::acknowledgement, series, &lastWrite);
        if (r < 0) return r;
        if (query) {
            r = writeOwed(*query, Owed::report, series, &lastWrite);
            if (r < 0) return r;
        }
        lastRefused = false;
        const bus::time_point until = bus::now() + std::chrono::milliseconds(windowMs);
        while (const auto answer = ledger_.take(series, until)) {
            if (query) {
                // Every query of the series follows a write of its command:
                // the state it reports is the radio's since.
                if (answer->code == wanted) return pttConfirmed();
                if (answer->code == RADIO_EVENT_PTT_KEYED || answer->code == RADIO_EVENT_PTT_UNKEYED)
                    lastRefused = answer->write == lastWrite;
            } else if (answer->seriesCertain) {
                // An acknowledgement counts only where no other command could
                // have drawn it.
                if (answer->code > 0) return pttConfirmed();
                lastRefused = answer->write == lastWrite;
            }
            if (lastRefused) break;
        }
        if (lastRefused)
            ULOG_DEBUG("the radio reports its transmitter " << (on ? "off" : "on")
                                                            << ", writing the command again");
    }
    if (!once) ULOG_ERROR("the radio did not confirm the " << (on ? "keying" : "release"));
    // Only a radio that answered the last write took none of it; while its
    // answer may still come, the release may have been taken.
    return lastRefused ? -1 : kPttUnconfirmed;
}

int SerialRadioDriver::pttConfirmed() {
    ledger_.forget(ptt_.series);
    ptt_ = PttSeries{};
    return 0;
}

int SerialRadioDriver::acknowledgedOnce(const cmd_t& command, bool wait, bool on) {
    if (command.empty()) return 0;
    if (!wait) {
        const int r = portCommandWrite(command);
        return r < 0 ? r : 0;
    }
    // An answer owed to an earlier write could be taken for this one's:
    // while one may still come, nothing is written that it could confirm.
    const int halfMs = kRetryWindowMs / 2;
    if (!answers_.settleOwed(halfMs)) return kPttUnconfirmed;
    int result = 0;
    for (const cmd_t& part : currentSet().splitCommands(command)) {
        if (part.empty()) continue;
        if (const int r = writeAwaited(part); r < 0) return r;
        result = waitForResult(halfMs);
        if (result == 0) return kPttUnconfirmed;
        if (result < 0 || !answers(on ? Awaits::keyed : Awaits::released, result)) return -1;
    }
    return 0;
}

void SerialRadioDriver::releasePtt() {
    if (pttState_ && setPtt(keyedBy_, false) < 0)
        ULOG_ERROR("failed to release PTT");
}

int SerialRadioDriver::getPtt(uint32_t) {
    cmd_t bytes;
    // Without a query only this driver's own keying is known: a transmitter
    // keyed otherwise (VOX, at the radio) may be on or off.
    if (!currentSet().cmdPttQuery(bytes)) return pttState_ ? 1 : -1;
    // The radio's answer is its own state: it changes nothing of what this
    // driver keyed, which closing still releases. One write and a short
    // wait: the controller's loop answers its requests within its poll
    // period whatever the radio does.
    const int r = currentSet().answersInWriteOrder() ? pollInOrder(bytes) : pollOnce(bytes);
    if (r == RADIO_EVENT_PTT_KEYED) return 1;
    if (r == RADIO_EVENT_PTT_UNKEYED) return 0;
    ULOG_ERROR("error when attempting to read PTT");
    return -1;
}

int SerialRadioDriver::pollInOrder(const cmd_t& query) {
    if (nullRadio_) return 0;
    // Every poll's query is of one series: a report that comes after its
    // own poll gave up is the radio's state all the same, for the next.
    uint64_t mine = 0;
    if (writeOwed(query, drivers::AnswerLedger::Owed::report, pollSeries_, &mine) < 0) return -1;
    const bus::time_point until = bus::now() + std::chrono::milliseconds(kRetryWindowMs);
    int latest = 0;
    while (const auto answer = ledger_.take(pollSeries_, until)) {
        latest = answer->code;
        if (answer->write >= mine) break;
    }
    return latest;
}

int SerialRadioDriver::pollOnce(const cmd_t& query) {
    if (nullRadio_) return 0;
    answers_.clear();
    if (writeAwaited(query) < 0) return -1;
    const bus::time_point until = bus::now() + std::chrono::milliseconds(kRetryWindowMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - bus::now());
        const int code = waitForResult(static_cast<int>(std::max<int64_t>(0, left.count())));
        // A late acknowledgement of an earlier command is no report; a
        // refusal leaves the state unknown.
        if (code != RADIO_EVENT_ACK || bus::now() >= until) return code;
    }
}

bool SerialRadioDriver::answers(Awaits awaits, int code) {
    switch (awaits) {
    case Awaits::keyed:
        return code != RADIO_EVENT_PTT_UNKEYED;
    case Awaits::released:
        return code != RADIO_EVENT_PTT_KEYED;
    case Awaits::any:
        break;
    }
    return true;
}

// ---- the reader ----

void SerialRadioDriver::work() {
    drivers::read_port_bytes(
        port_, portLock_, readerWake_, running_, portOpen_, [this](uint8_t byte) { handleByte(byte); },
        [this](const std::exception& e) {
            if (!running_) return;
            // Idle until the port is opened again. A writer that found the
            // device gone first has reported it already.
            std::lock_guard<std::mutex> writing(writeLock_);
            if (!portOpen_) return;
            ULOG_ERROR(e.what());
            ULOG_ERROR("COMM_FAILURE serial port error");
            portLost(kDeviceStopped);
        });
}

void SerialRadioDriver::handleByte(unsigned char byte) {
    int code = 0;
    try {
        code = currentSet().onRxData(std::vector<unsigned char>{byte});
    } catch (const std::exception& e) {
        // A parser that gives up on hostile bytes must not end the reader.
        ULOG_ERROR("command set failed on received data: " << e.what());
        return;
    }
    if (code == RADIO_EVENT_PTT_KEYED || code == RADIO_EVENT_PTT_UNKEYED ||
        code == RADIO_EVENT_ACK || code < 0) {
        setResult(code);
    } else if (code == RADIO_EVENT_CHANNEL_CHANGED) {
        bus::write_console_notice("DEBUG: QUERY FREQUENCY\n", true,
                                  bus::console_stream::standard_output);
        // Never waits: only this thread could deliver the answer.
        cmd_t query;
        currentSet().cmdFrequencyQuery(query);
        portCommand(query, false);
    } else if (code == RADIO_EVENT_HW_SCAN_STARTED) {
        if (!hwScanning_.exchange(true)) ULOG_DEBUG("SCAN ON");
    } else if (code == RADIO_EVENT_HW_SCAN_STOPPED) {
        if (hwScanning_.exchange(false)) ULOG_DEBUG("SCAN OFF");
    }
}

// ---- fault reports ----

bool SerialRadioDriver::portLost(const std::string& text) {
    if (!portOpen_.exchange(false)) return false;
    deliver_radio_if_error(text);
    return true;
}

void SerialRadioDriver::deliver_radio_if_error(const std::string& text) {
    const std::string msg = serialized_radio_if_event(RADIO_IF_ERROR, text);
    bus::write_console_notice("--------------------> delivering radio_if_error\n", true,
                              bus::console_stream::standard_output);
    mailbox::radio_if_events.post(msg);
}

void SerialRadioDriver::deliver_radio_if_warning(const std::string& text) {
    const std::string msg = serialized_radio_if_event(RADIO_IF_WARN, text);
    bus::write_console_notice("--------------------> delivering radio_if_warning\n", true,
                              bus::console_stream::standard_output);
    mailbox::radio_if_events.post(msg);
}
