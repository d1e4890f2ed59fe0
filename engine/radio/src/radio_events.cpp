/*
 * Builds radio events, writes them as JSON text and reads them back. The make functions fill a
 * RadioEventMsgB, serialize() writes its members, and the deliver functions post the text to
 * mailboxes. On the receiving side deserialize_json() keeps the parsed document in doc_ and sets
 * only the type; a getter then copies its field from doc_ into the member. The getters therefore
 * need a successful deserialize_json() before them, and serialize() sees a received field only
 * once its getter has run.
 */
#include "radio/radio_events.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "bus/clock.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "messagetype.pb.h"

namespace {

// With 15 significant digits 7074000.0 is written as 7074000, and 1700000000.123456 as
// 1700000000.12346: a ten-digit count of seconds keeps five decimals.
void append_number(std::string& out, const char* key, double value) {
    // JSON has no form for NaN or infinity. The exception gives up the whole event, and
    // serialize_or_log() logs it with the key's name.
    if (!std::isfinite(value))
        throw std::domain_error(std::string("the ") + key + " is not a finite number");
    // %.15g, but without the C library's locale: a decimal comma would
    // break every reader.
    char buf[32];
    // The longest result has 22 characters, as in -1.23456789012345e-300, so the buffer is large
    // enough. No terminating zero is written, hence the append up to res.ptr.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    if (res.ec != std::errc{}) throw std::runtime_error(std::string("cannot format the ") + key);
    out.append(buf, res.ptr);
}

void append_string(std::string& out, const std::string& text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the test against
        // 0x20 and be escaped as a control character.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    // The two halves of the byte give the last two digits: 0x1F has 1 and 15, so
                    // it ends in 1f.
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += ch;  // UTF-8 and every other byte as it is
                }
        }
    }
    out += '"';
}

// The signatures under which the radio controller logs its delivery failures.
constexpr const char* event_signature = "void RadioController::deliver_cat_event(RadioEventMsgB&)";
constexpr const char* warning_signature =
    "void RadioController::deliver_cat_warning(RadioEventMsgB&)";

bool serialize_or_log(RadioEventMsgB& event, std::string& text, const char* signature) {
    try {
        event.serialize(text);
        return true;
    } catch (const std::exception& e) {
        bus::post_log_line(bus::log_level::error, signature, __LINE__,
                           std::string("failed to serialize the RadioEventMsgB: ") + e.what());
        return false;
    }
}

}  // namespace

RadioEventMsgB::RadioEventMsgB() = default;
RadioEventMsgB::~RadioEventMsgB() = default;
// A rapidjson::Document can be moved but not copied, so an event that holds one is handed on by
// move.
RadioEventMsgB::RadioEventMsgB(RadioEventMsgB&&) noexcept = default;
RadioEventMsgB& RadioEventMsgB::operator=(RadioEventMsgB&&) noexcept = default;

void RadioEventMsgB::serialize(std::string& out) const {
    // Built in a local string and moved out at the end: if append_number() throws halfway, out
    // keeps its former content.
    std::string text;
    text.reserve(160 + name.size() + net.size() + mode.size() + status.size() + squelch.size());
    text += "{\"type\":";
    text += std::to_string(type);
    auto key = [&text](const char* k) {
        text += ",\"";
        text += k;
        text += "\":";
    };
    // The fields are written whatever the type is, so a reader finds the same keys in each event.
    for (const auto& [k, v] : {std::pair{"voice", voice}, {"ptt", ptt}, {"scanning", scanning}}) {
        key(k);
        text += v ? "true" : "false";
    }
    for (const auto& [k, v] : {std::pair{"frequency", frequency}, {"timestamp", timestamp}}) {
        key(k);
        append_number(text, k, v);
    }
    for (const auto& [k, v] : {std::pair{"name", &name}, {"net", &net}, {"mode", &mode},
                               {"status", &status}, {"squelch", &squelch}}) {
        key(k);
        append_string(text, *v);
    }
    text += '}';
    out = std::move(text);
}

bool RadioEventMsgB::deserialize_json(const std::string& text) {
    // A fresh document each time: parsing again into the old one would keep
    // every earlier event in its memory pool, and readers reuse records.
    doc_ = rapidjson::Document();
    // Iterative: a deeply nested hostile text must not exhaust the stack.
    // Not full precision: numbers are written with 15 significant digits,
    // which the default conversion reads back exactly enough, and the full-
    // precision path misbehaves on hostile exponents ("0e00170").
    constexpr unsigned flags = rapidjson::kParseIterativeFlag;
    doc_.Parse<flags>(text.data(), text.size());
    if (!doc_.HasParseError() && doc_.IsObject()) {
        const auto it = doc_.FindMember("type");
        // IsInt() refuses 3.0, a quoted "3" and numbers beyond int, so an event without a usable
        // type is rejected as a whole.
        if (it != doc_.MemberEnd() && it->value.IsInt()) {
            type = it->value.GetInt();
            return true;
        }
    }
    // With a null document the getters return their defaults and not fields of the rejected text.
    // The type keeps its earlier value.
    doc_.SetNull();
    return false;
}

bool RadioEventMsgB::read_bool(const char* key, bool& member) {
    // Reset first, so that a reused record does not keep an earlier event's value when the key is
    // missing or has another type. Only a JSON true counts; 1 reads as false.
    member = false;
    if (doc_.IsObject()) {
        const auto it = doc_.FindMember(key);
        member = it != doc_.MemberEnd() && it->value.IsTrue();
    }
    return member;
}

double RadioEventMsgB::read_number(const char* key, double& member) {
    member = 0.0;
    if (doc_.IsObject()) {
        const auto it = doc_.FindMember(key);
        if (it != doc_.MemberEnd() && it->value.IsNumber()) {
            // Integers are converted as well, so 7074000 and 7074000.0 read alike.
            const double v = it->value.GetDouble();
            if (std::isfinite(v)) member = v;
        }
    }
    return member;
}

std::string RadioEventMsgB::read_string(const char* key, std::string& member) {
    member.clear();
    if (doc_.IsObject()) {
        const auto it = doc_.FindMember(key);
        if (it != doc_.MemberEnd() && it->value.IsString())
            member.assign(it->value.GetString(), it->value.GetStringLength());
    }
    return member;
}

// Tells a missing key from one that holds the default, which a getter cannot: with "ptt":false
// this returns true for a boolean and without the key false, while get_ptt() gives false both
// times.
bool RadioEventMsgB::has_member(const char* key, member_kind kind) const {
    if (!doc_.IsObject()) return false;
    const auto it = doc_.FindMember(key);
    if (it == doc_.MemberEnd()) return false;
    switch (kind) {
    case member_kind::boolean: return it->value.IsBool();
    case member_kind::number: return it->value.IsNumber() && std::isfinite(it->value.GetDouble());
    case member_kind::string: return it->value.IsString();
    }
    return false;
}

// For received events only: on an event from a make function doc_ is still null, so a getter would
// reset the member that was just filled.
bool RadioEventMsgB::get_ptt() { return read_bool("ptt", ptt); }
bool RadioEventMsgB::get_voice() { return read_bool("voice", voice); }
bool RadioEventMsgB::get_scanning() { return read_bool("scanning", scanning); }
std::string RadioEventMsgB::get_status() { return read_string("status", status); }
double RadioEventMsgB::get_frequency() { return read_number("frequency", frequency); }
double RadioEventMsgB::get_timestamp() { return read_number("timestamp", timestamp); }
std::string RadioEventMsgB::get_name() { return read_string("name", name); }
std::string RadioEventMsgB::get_net() { return read_string("net", net); }
std::string RadioEventMsgB::get_mode() { return read_string("mode", mode); }
std::string RadioEventMsgB::get_squelch() { return read_string("squelch", squelch); }

namespace radio {

double event_timestamp() {
    const int64_t us = bus::now_us();
    // Whole seconds and the rest are converted separately: 1500000 microseconds give 1 + 500000 *
    // 0.000001 = 1.5.
    return static_cast<double>(us / 1'000'000) + static_cast<double>(us % 1'000'000) * 0.000001;
}

namespace {

RadioEventMsgB of_type(int32_t type) {
    RadioEventMsgB e;
    e.type = type;
    return e;
}

}  // namespace

RadioEventMsgB make_channel_event(const std::string& name, const std::string& net,
                                  const std::string& mode, double frequency, bool voice) {
    RadioEventMsgB e = of_type(CHANNEL);
    e.name = name;
    e.net = net;
    e.mode = mode;
    e.frequency = frequency;
    e.voice = voice;
    // The other make functions leave the timestamp at its default.
    e.timestamp = event_timestamp();
    return e;
}

RadioEventMsgB make_ptt_event(bool ptt) {
    RadioEventMsgB e = of_type(PTT);
    e.ptt = ptt;
    return e;
}

RadioEventMsgB make_scanning_event(bool scanning) {
    RadioEventMsgB e = of_type(SCANNING);
    e.scanning = scanning;
    return e;
}

RadioEventMsgB make_status_event(const std::string& status) { return make_text_event(STATUS, status); }

RadioEventMsgB make_user_scan_mode_event(bool on) {
    RadioEventMsgB e = of_type(USER_SCAN_MODE);
    // Shares the scanning field with make_scanning_event(); only the type tells the two apart.
    e.scanning = on;
    return e;
}

RadioEventMsgB make_cycle_complete_event() { return of_type(CYCLE_COMPLETE); }

RadioEventMsgB make_voice_mode_event(bool voice) {
    RadioEventMsgB e = of_type(VOICE_MODE);
    e.voice = voice;
    return e;
}

RadioEventMsgB make_squelch_changed_event(const std::string& squelch) {
    RadioEventMsgB e = of_type(SQUELCH_CHANGED);
    e.squelch = squelch;
    return e;
}

RadioEventMsgB make_cycle_abort_event() { return of_type(CYCLE_ABORT); }

RadioEventMsgB make_ptt_error_event(const std::string& status) {
    return make_text_event(PTT_ERROR, status);
}

RadioEventMsgB make_text_event(int32_t type, const std::string& status) {
    RadioEventMsgB e = of_type(type);
    e.status = status;
    return e;
}

void deliver_cat_event(RadioEventMsgB& event) {
    std::string text;
    // Serialized once for all four mailboxes, so they get the same text, and a failure posts to
    // none of them.
    if (!serialize_or_log(event, text, event_signature)) return;
    mailbox::cat_events_ai.post(text);
    mailbox::cat_events_sc.post(text);
    mailbox::cat_events_modem.post(text);
    mailbox::cat_events_stub.post(text);
}

void deliver_cat_warning(RadioEventMsgB& event) {
    std::string text;
    if (!serialize_or_log(event, text, warning_signature)) return;
    mailbox::cat_events_stub.post(text);
}

}  // namespace radio
