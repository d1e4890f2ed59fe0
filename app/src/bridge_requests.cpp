// Call, message and transmit requests: each slot translates its arguments
// into one inner message and sends it; none waits, none checks its
// arguments, every one returns 0. The answers and the course of a call come
// back as signals through the receive path.

#include <QDebug>

#include "app/backend_stub_qt.h"
#include "decoderctrlmsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"

namespace {

using tx = LinkControllerTxMsg;

// Protobuf string fields hold UTF-8 while QString holds UTF-16, so text is converted here before
// it goes into a message. An empty QString gives an empty string.
std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The transmit request type of a selective-call dialect (1 Codan, 2 Icom,
// 3 Vertex, anything else the open standard).
MessageType selcall_request_type(int dialect) {
    // The result becomes both the message's type field and, through send_tx_request, the envelope
    // type. There is no error path: 0 or 7 selects the open standard just as 4 does.
    switch (dialect) {
        case 1: return LCTX_CCIR_493_4_CODAN;
        case 2: return LCTX_CCIR_493_4_ICOM;
        case 3: return LCTX_CCIR_493_4_VERTEX;
        default: return LCTX_CCIR_493_4_OPEN;
    }
}

// A selector character as the one byte the address takes: its Latin-1 code,
// or 0 for a character Latin-1 does not have.
char selector_byte(QChar c) { return c.toLatin1(); }

// The operator writes the ALE group addresses as words; the air carries
// their wildcard forms: ALLCALL @?@, ALLCALL with a selector @K@, ANYCALL
// @@?, with one selector @@K, with two @KX.
std::string ale_address(const QString& to) {
    // The words match case-sensitively. Each is seven characters long, so index 7 is the first
    // selector, and the size test ahead of it keeps that index in range: "ALLCALLK" has size 8 and
    // gives "@K@".
    if (to == QLatin1String("ALLCALL")) return "@?@";
    if (to.startsWith(QLatin1String("ALLCALL")) && to.size() == 8)
        return std::string{'@', selector_byte(to[7]), '@'};
    if (to == QLatin1String("ANYCALL")) return "@@?";
    // "ANYCALLK" gives "@@K". The braces build the string from single characters, so it stays
    // three bytes long even when the selector byte is 0.
    if (to.startsWith(QLatin1String("ANYCALL")) && to.size() == 8)
        return std::string{'@', '@', selector_byte(to[7])};
    // Two selectors take the place of the second and third characters: "ANYCALLKX" has size 9 and
    // gives "@KX".
    if (to.startsWith(QLatin1String("ANYCALL")) && to.size() == 9)
        return std::string{'@', selector_byte(to[7]), selector_byte(to[8])};
    // Whatever matched no form goes out as written, for example an ordinary station address,
    // "allcall" in lower case or "ALLCALL" followed by two characters.
    return utf8(to);
}

// AQC-ALE knows only the global forms.
std::string aqc_address(const QString& to) {
    // The global patterns are the three-character ones written twice, six characters in all. A
    // word with a selector, such as "ALLCALLK", matches neither line and passes through unchanged.
    if (to == QLatin1String("ALLCALL")) return "@?@@?@";
    if (to == QLatin1String("ANYCALL")) return "@@?@@?";
    return utf8(to);
}

// Appends one entry per list element, in list order and with duplicates kept. An empty list leaves
// the message without channels.
void add_channels(tx& msg, const QVariantList& channels) {
    for (const QVariant& channel : channels) msg.add_channels()->set_name(utf8(channel.toString()));
}

// Every transmit message in these slots starts here, because send_tx_request reads the type back
// out of the message. Fields that a slot does not set afterwards keep their protobuf defaults.
tx request(MessageType type, tx::SubType subtype) {
    tx msg;
    msg.set_type(type);
    msg.set_subtype(subtype);
    return msg;
}

// The base of the selective-call slots that carry addresses. Network, channels, text and position
// are left unset, and the callers add what their form needs.
tx selcall(int dialect, tx::SubType subtype, int preamble_len, const QString& to,
           const QString& from) {
    tx msg = request(selcall_request_type(dialect), subtype);
    msg.set_preamble_len(preamble_len);
    msg.set_to_address(utf8(to));
    msg.set_from_address(utf8(from));
    return msg;
}

// An ALE or AQC-ALE call with the options every form shares.
struct call_options {
    // The callers fill this struct by position from a brace list, so the field order is part of
    // the contract. Two strings and then five bools stand side by side: swapping two of them here,
    // or in one caller, still compiles and sends the wrong options.
    QString network;
    QString remote_addr;
    QVariantList channels;
    bool lqa_test;
    bool link_on_test_complete;
    bool ignore_lbt;
    bool qsy_traffic;
    bool link_option;
};

// Takes the address already translated, since the caller knows whether ale_address or aqc_address
// applies. Message text and QSY frequency are not set here; the overloads that have them add them
// to the returned message.
tx call(MessageType type, tx::SubType subtype, const std::string& to_address,
        const call_options& o) {
    tx msg = request(type, subtype);
    msg.set_to_address(to_address);
    msg.set_ignore_lbt(o.ignore_lbt);
    msg.set_network(utf8(o.network));
    msg.set_qsy_traffic(o.qsy_traffic);
    msg.set_lqa_test(o.lqa_test);
    msg.set_link_on_test_complete(o.link_on_test_complete);
    // The option travels inverted: link_option true sends use_twas false, and link_option false
    // sends use_twas true.
    msg.set_use_twas(!o.link_option);
    msg.set_remote_addr(utf8(o.remote_addr));
    add_channels(msg, o.channels);
    return msg;
}

// A selective call on the given network and channels.
tx selcall_on(int dialect, tx::SubType subtype, int preamble_len, const QString& to,
              const QString& from, const QString& network, const QVariantList& channels) {
    tx msg = selcall(dialect, subtype, preamble_len, to, from);
    msg.set_network(utf8(network));
    add_channels(msg, channels);
    return msg;
}

// A selective call carrying a position.
tx position(int dialect, tx::SubType subtype, int preamble_len, const QString& to,
            const QString& from, float lat, float lon, int status) {
    // Network and channels stay unset; send_emergency_location adds its channels to the result.
    tx msg = selcall(dialect, subtype, preamble_len, to, from);
    msg.set_lat(lat);
    msg.set_lon(lon);
    msg.set_status(status);
    return msg;
}

// A sounding names no destination, so no to-address is set, and none of the call options either.
// The type alone separates ALE from AQC-ALE.
tx sounding_request(MessageType type, const QString& network, const QVariantList& channels) {
    tx msg = request(type, tx::MIL_STD_188_141A_SOUND);
    msg.set_network(utf8(network));
    add_channels(msg, channels);
    return msg;
}

// An encoder or decoder control request: the envelope and field 1 carry the
// same type.
template <class Msg>
void send_control(backend_stub_qt& bridge, MessageType type, Msg& msg) {
    // Writes the type into the caller's message, which is why it is taken by non-const reference.
    // The callers fill in their own fields first, as the message is serialised on the next line.
    msg.set_type(type);
    bridge.send_backend_msg(type, msg.SerializeAsString());
}

}  // namespace

// The envelope type is taken from the message itself, so the two cannot differ, but the message
// must already have its type from request(). For dialect 2 both are LCTX_CCIR_493_4_ICOM.
void backend_stub_qt::send_tx_request(const LinkControllerTxMsg& msg) {
    send_backend_msg(msg.type(), msg.SerializeAsString());
}

// Here and in the other selective-call slots, type is the dialect number that selcall_request_type
// translates, not a MessageType.
int backend_stub_qt::send_selective(int type, int preamble_len, QString to, QString from) {
    send_tx_request(selcall(type, tx::CCIR_493_4_SELECTIVE, preamble_len, to, from));
    return 0;
}

// Differs from the shorter overload only in naming the network and the channels in the request.
int backend_stub_qt::send_selective(int type, int preamble_len, QString to, QString from,
                                    QString network, QVariantList channels) {
    send_tx_request(
        selcall_on(type, tx::CCIR_493_4_SELECTIVE, preamble_len, to, from, network, channels));
    return 0;
}

// Built like send_selective with the same fields; the subtype alone marks it as a test.
int backend_stub_qt::send_test(int type, int preamble_len, QString to, QString from) {
    send_tx_request(selcall(type, tx::CCIR_493_4_TEST, preamble_len, to, from));
    return 0;
}

int backend_stub_qt::send_test(int type, int preamble_len, QString to, QString from,
                               QString network, QVariantList channels) {
    send_tx_request(
        selcall_on(type, tx::CCIR_493_4_TEST, preamble_len, to, from, network, channels));
    return 0;
}

// The text is added after selcall has filled in the addressing, and is set even when it is empty.
int backend_stub_qt::send_page(int type, int preamble_len, QString to, QString from,
                               QString message) {
    tx msg = selcall(type, tx::CCIR_493_4_PAGE, preamble_len, to, from);
    msg.set_message(utf8(message));
    send_tx_request(msg);
    return 0;
}

int backend_stub_qt::send_page(int type, int preamble_len, QString to, QString from,
                               QString message, QString network, QVariantList channels) {
    tx msg = selcall_on(type, tx::CCIR_493_4_PAGE, preamble_len, to, from, network, channels);
    msg.set_message(utf8(message));
    send_tx_request(msg);
    return 0;
}

// Asks for a position and so carries none itself; send_location_res is the counterpart that fills
// in lat, lon and status.
int backend_stub_qt::send_location_req(int type, int preamble_len, QString to, QString from) {
    send_tx_request(selcall(type, tx::CCIR_493_4_LOCATION_REQUEST, preamble_len, to, from));
    return 0;
}

int backend_stub_qt::send_location_res(int type, int preamble_len, QString to, QString from,
                                       float lat, float lon, int status) {
    send_tx_request(position(type, tx::CCIR_493_4_LOCATION_RESPONSE, preamble_len, to, from, lat,
                             lon, status));
    return 0;
}

int backend_stub_qt::send_emergency_location(int type, int preamble_len, QString to,
                                             QString from, float lat, float lon, int status,
                                             QVariantList channels) {
    // No network: the emergency goes out on the channels given.
    tx msg = position(type, tx::CCIR_493_4_EMERGENCY_LOCATION, preamble_len, to, from, lat, lon,
                      status);
    add_channels(msg, channels);
    send_tx_request(msg);
    return 0;
}

// Carries the dialect's type and the subtype and nothing else: no addresses, preamble length or
// channels.
int backend_stub_qt::send_selective_revertive(int type) {
    send_tx_request(request(selcall_request_type(type), tx::CCIR_493_4_SELECTIVE_REVERTIVE));
    return 0;
}

int backend_stub_qt::send_test_revertive(int type) {
    send_tx_request(request(selcall_request_type(type), tx::CCIR_493_4_TEST_REVERTIVE));
    return 0;
}

// The callsign goes into the from-address, and no to-address is set.
int backend_stub_qt::send_cw(QString callsign, QString network, int wpm) {
    tx msg = request(LCTX_CW, tx::SUBTYPE_EMPTY);
    msg.set_from_address(utf8(callsign));
    msg.set_wpm(wpm);
    msg.set_network(utf8(network));
    send_tx_request(msg);
    return 0;
}

// Takes callsign and speed as send_cw does but sets no network. The separate type LCTX_CW_HUP
// tells the two apart, since both use the empty subtype.
int backend_stub_qt::send_cw_hup(QString callsign, int wpm) {
    tx msg = request(LCTX_CW_HUP, tx::SUBTYPE_EMPTY);
    msg.set_from_address(utf8(callsign));
    msg.set_wpm(wpm);
    send_tx_request(msg);
    return 0;
}

int backend_stub_qt::send_nocw_hup() {
    qDebug() << "called send_nocw_hup()";
    send_tx_request(request(LCTX_NOCW_HUP, tx::SUBTYPE_EMPTY));
    return 0;
}

// Shares the type LCTX_CW with send_cw, so the TUNE subtype is what makes it a tune request. It
// always holds exactly one channel entry, even for an empty name.
int backend_stub_qt::send_tune(QString channel, int msec) {
    tx msg = request(LCTX_CW, tx::TUNE);
    msg.set_msec(msec);
    msg.add_channels()->set_name(utf8(channel));
    send_tx_request(msg);
    return 0;
}

// Of the three overloads this one has nine parameters. The other two have ten and are told apart
// by the fourth, a channel list in one and a string in the other.
int backend_stub_qt::send_ale_call(QString to, QString network, QString remote_addr,
                                   QVariantList chans, bool lqa_test, bool link_on_test_complete,
                                   bool ignore_lbt, bool qsy_traffic, bool link_option) {
    send_tx_request(call(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_CALL, ale_address(to),
                         {network, remote_addr, chans, lqa_test, link_on_test_complete,
                          ignore_lbt, qsy_traffic, link_option}));
    return 0;
}

int backend_stub_qt::send_ale_call(QString to, QString network, QString remote_addr,
                                   QVariantList chans, bool lqa_test, bool link_on_test_complete,
                                   bool ignore_lbt, bool qsy_traffic, double qsy_frequency,
                                   bool link_option) {
    tx msg = call(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_CALL, ale_address(to),
                  {network, remote_addr, chans, lqa_test, link_on_test_complete, ignore_lbt,
                   qsy_traffic, link_option});
    // Only this overload sets the frequency. It is sent whatever qsy_traffic says, as the two
    // fields are filled independently.
    msg.set_qsy_frequency(qsy_frequency);
    send_tx_request(msg);
    return 0;
}

int backend_stub_qt::send_ale_call(QString to, QString message, QString network,
                                   QString remote_addr, QVariantList channels, bool lqa_test,
                                   bool link_on_test_complete, bool ignore_lbt, bool qsy_traffic,
                                   bool linkOption) {
    // The text travels with the call; the call stays a call.
    tx msg = call(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_CALL, ale_address(to),
                  {network, remote_addr, channels, lqa_test, link_on_test_complete, ignore_lbt,
                   qsy_traffic, linkOption});
    msg.set_message(utf8(message));
    send_tx_request(msg);
    return 0;
}

// Builds the message by hand instead of through call(), because it derives the LBT setting from
// the channel count and logs each channel. The link_on_test_complete and use_twas fields are not
// set.
int backend_stub_qt::send_ale_test(QString to, QString network, QString remote_addr,
                                   QVariantList chans) {
    qDebug().noquote().nospace() << " sending ale channel test call to " << to;
    tx msg = request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_CALL);
    msg.set_to_address(utf8(to));
    // Exactly one channel turns LBT off. Two or more keep it on, and so does an empty list, which
    // also takes the else branch.
    if (chans.size() == 1) {
        qDebug() << "ONLY A SINGLE CHANNEL, disabling LBT";
        msg.set_ignore_lbt(true);
    } else {
        qDebug() << "MORE THAN ONE, enabling LBT";
        msg.set_ignore_lbt(false);
    }
    msg.set_network(utf8(network));
    msg.set_qsy_traffic(false);
    // The subtype is that of an ordinary call, so this flag is what marks the request as a test.
    msg.set_lqa_test(true);
    msg.set_remote_addr(utf8(remote_addr));
    for (const QVariant& channel : chans) {
        qDebug().noquote().nospace() << "adding channel " << channel.toString();
        msg.add_channels()->set_name(utf8(channel.toString()));
    }
    send_tx_request(msg);
    return 0;
}

int backend_stub_qt::send_hangup() {
    tx msg = request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_HUP);
    // A fixed pattern instead of a station address: the slot takes no arguments, so the request
    // names neither the linked station nor a channel.
    msg.set_to_address("?@?");
    send_tx_request(msg);
    return 0;
}

// The parameter order differs from send_ale_call: remote_addr comes after the flags here. The
// brace list puts it back in second place, where call_options expects it.
int backend_stub_qt::send_aqc_call(QString to, QString network, QVariantList channels,
                                   bool lqa_test, bool link_on_test_complete, bool ignore_lbt,
                                   bool qsy_traffic, QString remote_addr, bool link_option) {
    send_tx_request(call(LCTX_MIL_STD_188_141A_AQC, tx::MIL_STD_188_141A_CALL, aqc_address(to),
                         {network, remote_addr, channels, lqa_test, link_on_test_complete,
                          ignore_lbt, qsy_traffic, link_option}));
    return 0;
}

// The DTM subtype follows from choosing this overload, not from the text, so an empty message
// still goes out as a data transfer.
int backend_stub_qt::send_aqc_call(QString to, QString message, QString network,
                                   QVariantList channels, bool lqa_test,
                                   bool link_on_test_complete, bool ignore_lbt, bool qsy_traffic,
                                   QString remote_addr, bool link_option) {
    // A message makes the call a data transfer.
    tx msg = call(LCTX_MIL_STD_188_141A_AQC, tx::MIL_STD_188_141A_DTM, aqc_address(to),
                  {network, remote_addr, channels, lqa_test, link_on_test_complete, ignore_lbt,
                   qsy_traffic, link_option});
    msg.set_message(utf8(message));
    send_tx_request(msg);
    return 0;
}

int backend_stub_qt::send_ale_sounding(QString network, QVariantList chans) {
    send_tx_request(sounding_request(LCTX_MIL_STD_188_141A_ALE, network, chans));
    return 0;
}

// Names no network and no channels, unlike the overload below.
int backend_stub_qt::send_aqc_sounding() {
    send_tx_request(request(LCTX_MIL_STD_188_141A_AQC, tx::MIL_STD_188_141A_SOUND));
    return 0;
}

int backend_stub_qt::send_aqc_sounding(QString network, QVariantList chans) {
    send_tx_request(sounding_request(LCTX_MIL_STD_188_141A_AQC, network, chans));
    return 0;
}

int backend_stub_qt::abort_message() {
    // The envelope type routes the request to the modem's encoder control,
    // which acts on ENC_TX_ABORT; its OK comes back under TX_ABORT.
    EncoderCtrlMsg msg;
    // The type inside differs from the envelope type on the next line. send_control would write
    // one value into both, so this request is put together by hand.
    msg.set_type(ENC_TX_ABORT);
    send_backend_msg(TX_ABORT, msg.SerializeAsString());
    return 0;
}

int backend_stub_qt::enc_set_id(QString id) {
    EncoderCtrlMsg msg;
    msg.set_id(utf8(id));
    send_control(*this, ENC_SET_ID, msg);
    return 0;
}

// The decoder's id is a request of its own, with its own message class; enc_set_id does not send
// it.
int backend_stub_qt::dec_set_id(QString id) {
    DecoderCtrlMsg msg;
    msg.set_id(utf8(id));
    send_control(*this, DEC_SET_ID, msg);
    return 0;
}

// Fills ale_threshold only. The selective-call threshold has its own field and its own request
// type in the slot below, so changing both takes two calls.
int backend_stub_qt::set_call_detect_threshold(float threshold) {
    DecoderCtrlMsg msg;
    msg.set_ale_threshold(threshold);
    send_control(*this, DEC_SET_CALL_DETECT_THRESHOLD, msg);
    return 0;
}

int backend_stub_qt::set_selcall_call_detect_threshold(float threshold) {
    DecoderCtrlMsg msg;
    msg.set_selcall_threshold(threshold);
    send_control(*this, DEC_SET_SC_CALL_DETECT_THRESHOLD, msg);
    return 0;
}
