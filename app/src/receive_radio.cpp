// Radio events (JSON text from the radio controller), radio-controller
// replies, and the sound card's replies and events.

#include <rapidjson/document.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <vector>

#include "bus/log.h"
#include "controlmsg.pb.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "receive.h"

namespace receive {
namespace {

// The four characters JSON allows as white space. std::isspace would accept more, and would depend
// on the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Exactly one JSON value, white space around it allowed.
bool deserialize_json(const std::string& json, rapidjson::Document& doc) {
    try {
        // Leading white space is skipped by hand so that an empty or blank text is refused before
        // the parser sees it.
        std::size_t start = 0;
        while (start < json.size() && is_space(json[start])) ++start;
        if (start == json.size()) return false;
        const std::string body = json.substr(start);
        // The stream has no length and relies on the NUL that ends c_str(), so `body` must outlive
        // the parse. The document copies the strings it keeps, so it stays valid after `body` is
        // gone.
        rapidjson::StringStream in(body.c_str());
        // Iterative: a deeply nested text cannot exhaust the stack.
        doc.ParseStream<rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseIterativeFlag>(in);
        if (doc.HasParseError()) return false;
        // The parser stops after the first value and Tell() says how many bytes it used. Only
        // white space may follow: for "{} x" the parse ends at 2, the loop moves to 3, and 3 is
        // not the size 4, so the text is refused. A NUL inside the payload is refused in the same
        // way.
        std::size_t end = in.Tell();
        while (end < body.size() && is_space(body[end])) ++end;
        return end == body.size();
    } catch (const std::exception& e) {
        // An exception counts as a failed parse, so the event is dropped by the caller and does
        // not unwind into the dispatcher.
        console_line(std::string("failed to deserialize_json: ") + e.what());
        return false;
    }
}

enum class key_kind { string, boolean, number };

// One requirement on an event: a member of this name must exist and have this kind.
struct key {
    const char* name;
    key_kind kind;
};

// The keys each event reads. The radio controller writes them all, but the
// bytes are still outside input (and come from the network in the split
// transport): an event without them, or with another type, is dropped.
std::vector<key> keys_of(int type) {
    // Each key that radio_event reads must be listed for its type, because the readers below look
    // members up without a test of their own. A type without a list, such as CYCLE_COMPLETE, needs
    // only the "type" member.
    switch (type) {
    case CHANNEL:
        return {{"name", key_kind::string},
                {"mode", key_kind::string},
                {"net", key_kind::string},
                {"frequency", key_kind::number},
                {"voice", key_kind::boolean}};
    case PTT: return {{"ptt", key_kind::boolean}};
    case SCANNING:
    case USER_SCAN_MODE: return {{"scanning", key_kind::boolean}};
    case VOICE_MODE: return {{"voice", key_kind::boolean}};
    case SQUELCH_CHANGED: return {{"squelch", key_kind::string}};
    case STATUS:
    case RADIO_IF_WARN:
    case ERR:
    case PTT_ERROR:
    case RADIO_IF_ERROR: return {{"status", key_kind::string}};
    default: return {};
    }
}

bool well_formed(const rapidjson::Document& doc, int type) {
    // FindMember may be called on an object only, so this test has to come first.
    if (!doc.IsObject()) return false;
    const auto kind = doc.FindMember("type");
    // The member must be there as an integer, but its value is not used: the type from the
    // envelope picks both the key list and the case in radio_event.
    if (kind == doc.MemberEnd() || !kind->value.IsInt64()) return false;
    for (const auto& k : keys_of(type)) {
        const auto member = doc.FindMember(k.name);
        if (member == doc.MemberEnd()) return false;
        const auto& v = member->value;
        // IsNumber() takes whole and fractional numbers alike, so a frequency written as 7100000
        // or 7100000.5 passes, and GetDouble() reads either.
        const bool ok = k.kind == key_kind::string    ? v.IsString()
                        : k.kind == key_kind::boolean ? v.IsBool()
                                                      : v.IsNumber();
        if (!ok) return false;
    }
    return true;
}

// Call only after well_formed() has passed for this type: operator[] on a missing member is an
// assertion in RapidJSON, not an error value. The length is passed along, and text() then cuts at
// a NUL that came in as an escape.
QString json_text(const rapidjson::Document& doc, const char* name) {
    const auto& v = doc[name];
    return text(std::string_view(v.GetString(), v.GetStringLength()));
}

// The same precondition as json_text: the member must be known to exist.
bool json_true(const rapidjson::Document& doc, const char* name) { return doc[name].IsTrue(); }

void radio_event(backend_stub_qt& b, int type, const std::string& payload) {
    rapidjson::Document doc;
    // The order counts: well_formed() is asked only about a document that was parsed to its end.
    // An event failing either test raises no signal at all.
    if (!deserialize_json(payload, doc) || !well_formed(doc, type)) {
        qDebug().noquote() << "FAILED to parse radio event";
        return;
    }
    switch (type) {
    case CHANNEL:
        emit b.channel(json_text(doc, "name"), json_text(doc, "net"), json_text(doc, "mode"),
                       doc["frequency"].GetDouble(), json_true(doc, "voice"));
        break;
    case PTT: {
        // The radio's PTT raises the same two signals as the sound card's TX_ACTIVE and
        // TX_COMPLETE, so one transmission can announce its start or end more than once. Slots
        // have to bear a repeat.
        const bool on = json_true(doc, "ptt");
        qDebug().noquote() << QString("radio controller PTT change ") + (on ? "true" : "false");
        if (on)
            emit b.txActive();
        else
            emit b.txComplete();
        break;
    }
    case SCANNING:
        // The flag follows the signal: a slot connected directly still sees
        // the state before this event.
        if (json_true(doc, "scanning")) {
            emit b.scanning();
            bridge_receive_state::set_scanning(b, true);
        } else {
            emit b.notScanning();
            bridge_receive_state::set_scanning(b, false);
        }
        break;
    case STATUS: emit b.catStatus(json_text(doc, "status")); break;
    case USER_SCAN_MODE: emit b.userScanMode(json_true(doc, "scanning")); break;
    case VOICE_MODE: emit b.voiceModeChange(json_true(doc, "voice")); break;
    case SQUELCH_CHANGED: emit b.squelchChanged(json_text(doc, "squelch")); break;
    case RADIO_IF_WARN: emit b.catWarn(json_text(doc, "status")); break;
    case ERR:
    case PTT_ERROR:
    case RADIO_IF_ERROR:
        // The error text goes out first and the disconnect after it. All three error types are
        // treated as the loss of the radio, whereas RADIO_IF_WARN above leaves the connection
        // state alone.
        emit b.catError(json_text(doc, "status"));
        emit b.catDisconnected();
        break;
    default: break;  // CYCLE_COMPLETE
    }
}

void radio_failed(int result) {
    console_line("backend_stub_qt: unexpected response: " + std::to_string(result));
}

// Works in two stages. The first switch handles the reads that return a list or a channel, and
// each of those leaves the function itself. The rest share the failure path in the middle, and the
// second switch is reached only by successful commands.
void radio_reply(backend_stub_qt& b, int type, const std::string& payload) {
    RadioControllerCtrlMsg msg;
    decode(msg, payload, __LINE__);
    const bool ok = msg.type() == OK;
    const QString failed = QStringLiteral("Radio control command failed");
    switch (type) {
    case GET_SERIAL_DEVICES:
    case GET_PTT_DEVICES: {
        // A failed read is noted on the console only; radioControllerError is kept for the
        // commands further down.
        if (!ok) return radio_failed(msg.type());
        const char* label =
            type == GET_SERIAL_DEVICES ? ": got serial device name " : ": got ptt device name ";
        QVariantList names;
        // Both device requests are answered in the same message field, so only the request type
        // tells serial ports from PTT devices.
        for (const auto& device : msg.serial_devices()) {
            names.append(text(device.name()));
            qDebug().noquote() << QString::fromLatin1(label) + text(device.name());
        }
        if (type == GET_SERIAL_DEVICES)
            emit b.radioControllerGetSerialDevices(names);
        else
            emit b.radioControllerGetPttDevices(names);
        return;
    }
    case GET_SUPPORTED_RADIOS: {
        if (!ok) return radio_failed(msg.type());
        QVariantList names;
        for (const auto& radio : msg.supported_radios()) names.append(text(radio.name()));
        emit b.radioControllerGetSupportedRadios(names);
        return;
    }
    case GET_CHANNEL: {
        if (!ok) return radio_failed(msg.type());
        // channels(0) needs at least one entry. An empty list therefore ends here, and
        // catConnected is not raised either.
        if (msg.channels_size() == 0) {
            qDebug().noquote() << "Channel list is empty!";
            return;
        }
        const auto& first = msg.channels(0);
        // Uses the signal of the CHANNEL event, so the display has one way to learn the channel.
        // It comes before catConnected, so the channel is known when the connection is announced.
        // Further channels in the reply are ignored.
        emit b.channel(text(first.name()), text(first.net()), text(first.mode()),
                       first.frequency(), first.voice());
        emit b.catConnected();
        return;
    }
    default: break;
    }
    if (!ok) {
        radio_failed(msg.type());
        emit b.radioControllerError(failed);
        // These two commands decide whether the radio is held, so their failure also ends the
        // connected state. Other failed commands leave it as it was.
        if (type == OPEN_DRIVER || type == SET_RELEASE) emit b.catDisconnected();
        return;
    }
    switch (type) {
    case SCAN_STATUS:
        // Only a running scan is reported; a reply that says it is not scanning raises nothing.
        // The flag kept for the palette is not touched here but follows the SCANNING event.
        if (msg.scanning()) emit b.userScanMode(true);
        break;
    case OPEN_DRIVER: emit b.catConnected(); break;
    case SET_RELEASE:
        // `enable` refers to the release: true means the radio was let go, hence disconnected, and
        // false means it was taken back.
        if (msg.enable())
            emit b.catDisconnected();
        else
            emit b.catConnected();
        break;
    case GET_RADIO_CAPS:
        // Position is the only key in this list: modes, AGC levels, volume control, network
        // selection.
        emit b.radioCaps({text(msg.cap_modes()), text(msg.cap_agc_levels()),
                          msg.cap_volume_ctrl(), msg.cap_network_select()});
        break;
    default: break;
    }
}

// Device names except the one that stands for "no device" ("NO" outputs,
// "NI" inputs), compared as whole bytes.
QVariantList device_names(const AudioControlMsg& msg, const char* absent, bool echo) {
    QVariantList names;
    for (const auto& name : msg.devices()) {
        // Compared before text() shortens anything, and as a whole: "NO" is dropped while "NO 2"
        // stays. With only the absent entry in the reply the list comes out empty.
        if (name == absent) continue;
        names.append(text(name));
        if (echo) std::cerr << "backend_stub: got device " + text(name).toStdString() << std::flush;
    }
    return names;
}

void sound_reply(backend_stub_qt& b, int type, const std::string& payload) {
    AudioControlMsg msg;
    decode(msg, payload, __LINE__);
    const int result = msg.type();
    switch (type) {
    case SINK_GET_DEVICES:
        // The device requests succeed with DEVICE_LIST, not OK, which is why they are handled
        // before the common test below. An OK would count as a failure here.
        if (result == DEVICE_LIST) {
            emit b.sinkGetDevices(device_names(msg, "NO", false));
        } else {
            console_line("backend_stub_qt: unexpected response: " + std::to_string(result));
            emit b.sinkError(QStringLiteral("Sink get devices failed"));
        }
        return;
    case SOURCE_GET_DEVICES:
        if (result == DEVICE_LIST) {
            emit b.sourceGetDevices(device_names(msg, "NI", true));
        } else {
            console_line(std::string(signature) + ":" + std::to_string(__LINE__) +
                         "backend_stub: unexpected response: " + std::to_string(result));
            emit b.sinkError(QStringLiteral("Source get devices failed"));
        }
        return;
    case AUDIO_IF_RESCAN:
        // A rescan that fails is written to the console and raises no signal, so nobody should
        // wait for rescanComplete without an end.
        if (result == OK)
            emit b.rescanComplete();
        else
            console_line(std::string(signature) + ":" + std::to_string(__LINE__) +
                         "AUDIO_IF_RESCAN: unexpected response: " + std::to_string(result));
        return;
    default: break;
    }
    // What remains are plain commands. Success is silent except for the abort, which the user
    // interface is told about.
    if (result == OK) {
        if (type == SINK_TX_ABORT) emit b.txAbort();
        return;
    }
    console_line("audiostream_sink_stub_qt unexpected response: " + std::to_string(result));
    // Errors of the input side use sinkError as well, so only the text tells the two sides apart.
    // The last text covers the commands not named before it, opening and closing a stream among
    // them.
    emit b.sinkError(type == SET_INPUT_LEVEL   ? QStringLiteral("Source command failed")
                     : type == SINK_TX_ABORT ? QStringLiteral("Sink abort failed")
                                             : QStringLiteral("Sink command failed"));
}

void sound_event(backend_stub_qt& b, int type, const std::string&) {
    switch (type) {
    case TX_COMPLETE: emit b.txComplete(); break;
    case TX_ACTIVE: emit b.txActive(); break;
    case AUDIO_IF_ERROR: emit b.audioInterfaceError(); break;
    case AUDIO_IF_FATAL: emit b.audioInterfaceFatal(); break;
    case AUDIO_IF_GOOD:
        // The test comes first so that no log line is put together when debugging is off. The
        // signal below is raised either way.
        if (bus::debug_enabled())
            bus::post_log_line(bus::log_level::debug, signature, __LINE__,
                               "UI audio re-open complete.");
        emit b.audioInterfaceGood();
        break;
    default: break;
    }
}

}  // namespace

void add_radio_and_sound(routing_table& table) {
    // CYCLE_COMPLETE is parsed and then ignored by radio_event; its entry keeps it from being
    // printed as unhandled.
    for (int type : {ERR, PTT_ERROR, RADIO_IF_ERROR, CHANNEL, PTT, SCANNING, STATUS,
                     USER_SCAN_MODE, CYCLE_COMPLETE, VOICE_MODE, SQUELCH_CHANGED, RADIO_IF_WARN})
        add(table, type, radio_event);
    for (int type :
         {SCAN_STATUS, SET_FREQUENCY, CHANGE_DRIVER, GET_SERIAL_DEVICES, CHANGE_SERIAL_DEVICE,
          GET_SUPPORTED_RADIOS, GET_PTT_DEVICES, CHANGE_PTT_DEVICE, CHANGE_PTT_TYPE, GET_CHANNEL,
          OPEN_DRIVER, SET_SCAN, VOLUME_UP, VOLUME_DOWN, VOLUME_SET, SET_RELEASE, GET_RADIO_CAPS,
          USER_MUTE_DISABLE})
        add(table, type, radio_reply);
    // The ranges must stay clear of the single types listed above and of each other, as a type
    // found twice aborts the program.
    add_range(table, CHANNEL_UP, SET_MEM_MODE, radio_reply);
    add_range(table, SET_MODE_DATA, GLOBAL_TX_ENABLE, radio_reply);
    for (int type : {SINK_GET_DEVICES, SET_OUTPUT_LEVEL, STREAM_CLOSE_DEVICE, SOURCE_GET_DEVICES,
                     STREAM_OPEN_DEVICE, SET_INPUT_LEVEL, SINK_TX_ABORT, AUDIO_IF_RESCAN})
        add(table, type, sound_reply);
    for (int type : {TX_COMPLETE, TX_ACTIVE, AUDIO_IF_ERROR, AUDIO_IF_FATAL, AUDIO_IF_GOOD})
        add(table, type, sound_event);
}

}  // namespace receive
