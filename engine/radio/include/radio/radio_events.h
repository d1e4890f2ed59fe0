#pragma once
// Radio events: how the radio controller tells the rest of the engine what
// the radio is doing.
//
// Each event is one RadioEventMsgB record, written as one JSON object and
// posted as the same text on four mailboxes: cat_events_ai (sound card),
// cat_events_sc (link controller), cat_events_modem (modem) and
// cat_events_stub (engine host, which republishes it to the user interface
// under its type). Every reader depends on the text's exact shape:
//
//   {"type":745,"voice":false,"ptt":true,"scanning":false,"frequency":0,
//    "timestamp":0,"name":"","net":"","mode":"","status":"","squelch":""}
//
// (one line, no white space): always all eleven members in this order;
// numbers in printf "%.15g" form, independent of the locale; strings with
// '"', '\\' and control characters escaped, every other byte as it is.
//
// Threads: events are built and delivered on the controller's run thread
// only; each reader owns its records. A record is never shared.

#include <rapidjson/document.h>

#include <cstdint>
#include <string>

class RadioEventMsgB {
public:
    RadioEventMsgB();
    ~RadioEventMsgB();
    RadioEventMsgB(RadioEventMsgB&&) noexcept;
    RadioEventMsgB& operator=(RadioEventMsgB&&) noexcept;
    RadioEventMsgB(const RadioEventMsgB&) = delete;
    RadioEventMsgB& operator=(const RadioEventMsgB&) = delete;

    // Replaces out with the JSON text. Throws std::domain_error when the
    // frequency or the time stamp is not a finite number: such a value has
    // no JSON form, and no reader may see one.
    void serialize(std::string& out) const;

    // Reader side. Parses text into the record's document and sets `type`.
    // False, with the document emptied, unless the text is one JSON object
    // with an integer "type"; the caller then logs "failed to
    // deserialize_json" and skips the event.
    bool deserialize_json(const std::string& text);

    // Read a member of the parsed document, store it in the record's member
    // and return it. A missing member or one of another JSON type reads as
    // the zero value: false, 0.0 or "". The booleans are true only for the
    // JSON literal true.
    // The kinds of JSON value a member can hold, for has_member.
    enum class member_kind { boolean, number, string };
    // True when the parsed document has `key` holding a value of `kind`
    // (a finite number for `number`): what the getters cannot tell from a
    // zero value.
    bool has_member(const char* key, member_kind kind) const;

    bool get_ptt();
    bool get_voice();
    bool get_scanning();
    std::string get_status();
    double get_frequency();
    double get_timestamp();
    std::string get_name();
    std::string get_net();
    std::string get_mode();
    std::string get_squelch();

    int32_t type = 0;         // MessageType of the event kind
    bool voice = false;       // the channel or radio is in voice mode
    bool ptt = false;         // the transmitter is keyed
    bool scanning = false;    // scanning runs, or the user scan mode is on
    double frequency = 0.0;   // radio frequency, Hz
    double timestamp = 0.0;   // seconds since 1970 UTC to about 10 µs (15 digits); CHANNEL only
    std::string name;         // channel name
    std::string net;          // network of the channel ("NONE" for none)
    std::string mode;         // radio mode of the channel
    std::string status;       // status, warning or error text
    std::string squelch;      // "S" squelched or "O" open

private:
    bool read_bool(const char* key, bool& member);
    double read_number(const char* key, double& member);
    std::string read_string(const char* key, std::string& member);

    rapidjson::Document doc_;
};

namespace radio {

// The engine clock now, as an event time stamp: whole seconds since 1970
// plus the microseconds times 0.000001. Written into the event's text with
// 15 significant digits, the stamp carries about 10 µs, not microseconds.
double event_timestamp();

// Fresh records, one per event kind, with only the kind's members set.
// CHANNEL: the selected channel's values, time stamped now.
RadioEventMsgB make_channel_event(const std::string& name, const std::string& net,
                                  const std::string& mode, double frequency, bool voice);
RadioEventMsgB make_ptt_event(bool ptt);
// true when a scan starts or resumes, false when it pauses.
RadioEventMsgB make_scanning_event(bool scanning);
RadioEventMsgB make_status_event(const std::string& status);
RadioEventMsgB make_user_scan_mode_event(bool on);
RadioEventMsgB make_cycle_complete_event();
// true after SET_MODE_VOICE, false after SET_MODE_DATA.
RadioEventMsgB make_voice_mode_event(bool voice);
// "S" or "O".
RadioEventMsgB make_squelch_changed_event(const std::string& squelch);
RadioEventMsgB make_cycle_abort_event();
RadioEventMsgB make_ptt_error_event(const std::string& status);
// ERR, RADIO_IF_ERROR and RADIO_IF_WARN: the kind with its text.
RadioEventMsgB make_text_event(int32_t type, const std::string& status);

// Serializes the record once and posts the text on cat_events_ai,
// cat_events_sc, cat_events_modem and cat_events_stub, in this order. A
// record that cannot be serialized is logged as an ERROR line under the
// radio controller's name and posted nowhere. The radio controller's
// deliver_cat_event operation is this.
void deliver_cat_event(RadioEventMsgB& event);

// The same, on cat_events_stub only, so only the user interface sees it
// (the tuner and antenna-switch open warnings).
void deliver_cat_warning(RadioEventMsgB& event);

}  // namespace radio
