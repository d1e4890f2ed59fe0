// Received calls: the call record the pages store, the inbound call and
// message signals and the one-line activity texts.

#include <chrono>

#include "bus/clock.h"
#include "linkcontrollerrxmsg.pb.h"
#include "receive.h"

namespace receive {
namespace {

constexpr int selective_call_format = 120;
// Selcall records carry this constant in both the ber and the sinad place; only the ALE and AQC
// handlers pass the values from the message.
constexpr int rx_ber_sinad_selective = 30;

enum record_kind { kind_ccir = 4, kind_aqc = 5, kind_ale = 6, kind_quendar = 7 };

const QString none = QStringLiteral("--");

// Whole seconds, with the fraction cut off. Handlers that build a record call this before
// decoding, so the time is as near to the arrival as they can get.
uint32_t receive_time() {
    const auto since_epoch = bus::clock().now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

// Group size from the called address: the broadcast forms first, then
// the number of trailing zeros.
int group_size(const QString& to) {
    // The order matters, because the later tests also fit the earlier addresses: "9990" would give
    // 1 and "0000" would give 3. Otherwise "1200" gives 2, while "1234" and the "--" of a missing
    // address give 0.
    if (to == "9990") return 7;
    if (to == "9980") return 6;
    if (to == "9970") return 5;
    if (to == "0000") return 4;
    if (to.endsWith("000")) return 3;
    if (to.endsWith("00")) return 2;
    if (to.endsWith("0")) return 1;
    return 0;
}

// The message text with the substitute character U+001A replaced.
QString message_text(const LinkControllerRxMsg& msg, QChar substitute) {
    QString out = text(msg.message());
    // One character replaces one character, so the text keeps its length.
    out.replace(QChar(0x1A), substitute);
    return out;
}

// Every field starts as "--", so a handler fills only the pair its kind of call uses and the other
// columns still show something.
struct addresses {
    QString callsign = none;
    QString selcall = none;
    QString dest_callsign = none;
    QString dest_selcall = none;
};

// The receivers get a plain list, so the order is the contract: kind is at index 4, time at 6,
// message at 12 and the network name last at 14. Inserting a value in the middle would shift all
// that follow; ale() adds its extra one at the end.
QVariantList call_record(const LinkControllerRxMsg& msg, const addresses& a, int kind,
                         uint32_t time, int ber, int sinad, const QString& message) {
    return {a.callsign,
            a.selcall,
            a.dest_callsign,
            a.dest_selcall,
            kind,
            msg.category(),
            time,
            ber,
            sinad,
            msg.arq(),
            msg.frequency(),
            msg.message_type(),
            message,
            text(msg.channel_name()),
            text(msg.network_name())};
}

// "<prefix>" to " FROM " from " / " kHz " kHz", the addresses as received.
QString selcall_activity(const char* prefix, const LinkControllerRxMsg& msg) {
    // A frequency of 7102500 reads "7102.5 kHz" here. The length is handed on explicitly below, so
    // a NUL byte in an address does not cut the line short.
    const std::string line = std::string(prefix) + msg.to_address() + " FROM " +
                             msg.from_address() + " / " + khz_text(msg.frequency()) + " kHz";
    return QString::fromUtf8(line.data(), static_cast<int>(line.size()));
}

QString or_none(const QString& address) { return address.isEmpty() ? none : address; }

// A selective-call record: CCIR 493-4 calls name their stations by selcall
// number, the QUENDAR family by call sign.
struct selcall_parties {
    addresses a;
    int kind = kind_ccir;
};
// The caller supplies the destination because the handlers differ on an empty one: selective()
// turns it into "--" first, test_call() and page() pass it as it is. The sender is taken from the
// message unchanged.
selcall_parties parties(const LinkControllerRxMsg& msg, bool quendar, const QString& to) {
    selcall_parties p;
    if (quendar) {
        p.kind = kind_quendar;
        p.a.callsign = text(msg.from_address());
        p.a.dest_callsign = to;
    } else {
        p.a.selcall = text(msg.from_address());
        p.a.dest_selcall = to;
    }
    return p;
}

QVariantList selcall_record(const LinkControllerRxMsg& msg, const selcall_parties& p,
                            uint32_t time, const QString& message) {
    return call_record(msg, p.a, p.kind, time, rx_ber_sinad_selective, rx_ber_sinad_selective,
                       message);
}

// Serves both selective call types and tells them apart by type alone. The result of decode() is
// not used: after a failure the record and the activity line are still sent, built from whatever
// fields were decoded.
void selective(backend_stub_qt& b, int type, const std::string& payload) {
    const uint32_t time = receive_time();
    LinkControllerRxMsg msg;
    decode(msg, payload, __LINE__);
    const QString to = or_none(text(msg.to_address()));
    const QVariantList record = selcall_record(
        msg, parties(msg, type == LCRX_CCIR_493_4_QUENDAR_SELECTIVE, to), time, QString());
    // The record goes out for every call, also for those meant for others; only the inbound flag
    // decides whether inboundCall follows.
    emit b.messageReceived(record);
    emit b.scMessageReceived(selcall_activity("RX SELCALL: TO ", msg));
    const int size = group_size(to);
    console_line("group is " + std::to_string(size));
    if (msg.inbound()) emit b.inboundCall(record, size, text(msg.group_name()), selective_call_format);
}

// A test call is recorded and shown as activity but never raises inboundCall, even if the message
// is marked inbound.
void test_call(backend_stub_qt& b, int type, const std::string& payload) {
    const uint32_t time = receive_time();
    LinkControllerRxMsg msg;
    decode(msg, payload, __LINE__);
    const auto p = parties(msg, type == LCRX_CCIR_493_4_QUENDAR_TEST, text(msg.to_address()));
    emit b.messageReceived(selcall_record(msg, p, time, QString()));
    emit b.scMessageReceived(selcall_activity("RX SELCALL: TEST TO ", msg));
}

void page(backend_stub_qt& b, int type, const std::string& payload) {
    const uint32_t time = receive_time();
    LinkControllerRxMsg msg;
    decode(msg, payload, __LINE__);
    const QString to = text(msg.to_address());
    const QVariantList record =
        selcall_record(msg, parties(msg, type == LCRX_CCIR_493_4_QUENDAR_PAGE, to), time,
                       message_text(msg, QChar(0x2588)));
    emit b.messageReceived(record);
    emit b.scMessageReceived(selcall_activity("RX SELCALL: PAGE TO ", msg));
    // An inbound page is announced as a direct one, with size 0 and no group name, even when its
    // address ends in zeros. One not marked inbound is announced only if the address is a group:
    // "1200" gives size 2, "1234" leaves just the record.
    if (msg.inbound()) {
        emit b.inboundMsg(record, 0, QString());
    } else if (const int size = group_size(to); size != 0) {
        emit b.inboundMsg(record, size, text(msg.group_name()));
    }
}

// Passes on only the sender's address, to which a reply would go; no call record is made.
void location_request(backend_stub_qt& b, int, const std::string& payload) {
    LinkControllerRxMsg msg;
    decode(msg, payload, __LINE__);
    emit b.locationRequest(text(msg.from_address()));
    emit b.scMessageReceived(selcall_activity("RX SELCALL: LOCATION REQ TO ", msg));
}

void location(backend_stub_qt& b, int type, const std::string& payload) {
    LinkControllerRxMsg msg;
    decode(msg, payload, __LINE__);
    const QString to = text(msg.to_address());
    const QString from = text(msg.from_address());
    const int status = msg.status();
    // The bits are tested from the highest down and only the first one found is reported, so 0x24
    // gives "No GPS Unit". Any of these four bits holds back the position; the two lowest bits do
    // not, so status 0x01 still delivers it.
    if (status & 0x20)
        emit b.locationMessageError(to, from, QStringLiteral("No GPS Unit"));
    else if (status & 0x10)
        emit b.locationMessageError(to, from, QStringLiteral("No response from GPS Unit"));
    else if (status & 0x08)
        emit b.locationMessageError(to, from, QStringLiteral("SELCALL Checksum Error"));
    else if (status & 0x04)
        emit b.locationMessageError(to, from, QStringLiteral("GPS Unit Checksum Error"));
    else if (type == LCRX_CCIR_493_4_LOCATION_RESPONSE)
        emit b.locationMessage(to, from, msg.lat(), msg.lon());
    else
        emit b.emergencyLocationMessage(to, from, msg.lat(), msg.lon());
    // Sent whatever the status was, so a failed location reply also shows up as activity.
    emit b.scMessageReceived(selcall_activity(type == LCRX_CCIR_493_4_LOCATION_RESPONSE
                                                  ? "RX SELCALL: LOCATION TO "
                                                  : "RX SELCALL: EMERGENCY LOC TO ",
                                              msg));
}

QString ale_activity(const LinkControllerRxMsg& msg, const QString& dest_callsign) {
    std::string line;
    // Sizes 8, 9 and 10 act as codes for special call forms rather than as counts, and they name
    // the destination even if it is empty. Any other size falls to the default, which leaves out
    // the destination when it is empty or "--".
    switch (msg.group_size()) {
    case 8: line = "RX ALE: ALLCALL TO " + msg.to_address() + " "; break;
    case 9: line = "RX ALE: ANYCALL TO " + msg.to_address() + " "; break;
    case 10: line = "RX ALE: NETCALL TO " + msg.to_address() + " "; break;
    default:
        line = (!dest_callsign.isEmpty() && dest_callsign != none)
                   ? "RX ALE: TO " + msg.to_address() + " "
                   : std::string("RX ALE: ");
    }
    line += msg.from_address_type() + " " + msg.from_address();
    line += " BER " + std::to_string(msg.ber()) + " SN " + std::to_string(msg.sinad());
    line += " / " + khz_text(msg.frequency()) + " kHz";
    return QString::fromUtf8(line.data(), static_cast<int>(line.size()));
}

void ale(backend_stub_qt& b, int, const std::string& payload) {
    const uint32_t time = receive_time();
    LinkControllerRxMsg msg;
    decode(msg, payload, __LINE__);
    addresses a;
    a.callsign = text(msg.from_address());
    a.dest_callsign = or_none(text(msg.to_address()));
    const QString message = message_text(msg, QChar(0x2588));
    QVariantList record = call_record(msg, a, kind_ale, time, msg.ber(), msg.sinad(), message);
    // Only ALE records have this sixteenth value, at index 15, which is why the record is not
    // const here.
    record.append(text(msg.source_addr()));
    emit b.messageReceived(record);
    const QString group = text(msg.group_name());
    // The message and the call are judged separately, so one transmission can raise both signals,
    // one of them or neither.
    if (!message.isEmpty() && msg.has_message()) emit b.inboundMsg(record, msg.group_size(), group);
    if (msg.inbound()) emit b.inboundCall(record, msg.group_size(), group, selective_call_format);
    emit b.aleMessageReceived(ale_activity(msg, a.dest_callsign), false);
}

// Differs from ale() in several ways: an empty destination becomes "?@?" instead of "--", the
// group size is always passed as 0, the record has no source address and no activity line is sent.
void aqc(backend_stub_qt& b, int, const std::string& payload) {
    const uint32_t time = receive_time();
    LinkControllerRxMsg msg;
    decode(msg, payload, __LINE__);
    addresses a;
    a.callsign = text(msg.from_address());
    const QString to = text(msg.to_address());
    a.dest_callsign = to.isEmpty() ? QStringLiteral("?@?") : to;
    const QString message = message_text(msg, QChar(' '));
    const QVariantList record =
        call_record(msg, a, kind_aqc, time, msg.ber(), msg.sinad(), message);
    emit b.messageReceived(record);
    const QString group = text(msg.group_name());
    // The substitute here is a space, so a text made up only of U+001A characters is still not
    // empty and is announced.
    if (!message.isEmpty()) emit b.inboundMsg(record, 0, group);
    if (msg.inbound()) emit b.inboundCall(record, 0, group, selective_call_format);
}

}  // namespace

// Paired types share a handler that compares the type itself, so a further type added to such a
// handler takes its "else" side unless the comparison there is extended as well.
void add_received_calls(routing_table& table) {
    add(table, LCRX_CCIR_493_4_SELECTIVE, selective);
    add(table, LCRX_CCIR_493_4_QUENDAR_SELECTIVE, selective);
    add(table, LCRX_CCIR_493_4_TEST, test_call);
    add(table, LCRX_CCIR_493_4_QUENDAR_TEST, test_call);
    add(table, LCRX_CCIR_493_4_PAGE, page);
    add(table, LCRX_CCIR_493_4_QUENDAR_PAGE, page);
    add(table, LCRX_CCIR_493_4_LOCATION_REQUEST, location_request);
    add(table, LCRX_CCIR_493_4_LOCATION_RESPONSE, location);
    add(table, LCRX_CCIR_493_4_EMERGENCY_LOCATION, location);
    add(table, LCRX_MIL_STD_188_141A_ALE, ale);
    add(table, LCRX_MIL_STD_188_141A_AQC, aqc);
}

}  // namespace receive
