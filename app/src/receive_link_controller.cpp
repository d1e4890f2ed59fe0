// Link-controller events, the replies to link-controller control requests
// and the replies to transmit requests.

#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "receive.h"

namespace receive {
namespace {

// The twelve-element status list of `linked` and `callStatus`: the two
// order positions 3 and 4 differently.
QVariantList status_list(const LinkControllerRxMsg& msg, bool linked_order) {
    // For `linked` the selcall type comes third and the message type fourth; for `callStatus` it
    // is the other way round. The other ten positions are the same, so a reader of either list can
    // share the code for them.
    const int third = linked_order ? msg.selcall_type() : msg.message_type();
    const int fourth = linked_order ? msg.message_type() : msg.selcall_type();
    return {text(msg.to_address()),
            text(msg.from_address()),
            text(msg.message()),
            third,
            fourth,
            msg.category(),
            msg.ber(),
            msg.sinad(),
            msg.frequency(),
            text(msg.channel_name()),
            text(msg.network_name()),
            static_cast<qlonglong>(msg.timestamp())};
}

// Events that carry nothing the user interface reads.
void plain_event(backend_stub_qt& b, int type, const std::string&) {
    // The payload is not decoded, so an event that must hand over data belongs in decoded_event
    // instead. Both abort events of the decoders end in the debug output and raise no signal.
    switch (type) {
    case LCEVT_CCIR_DECODER_ABORT_EVENT:
        qDebug().noquote() << "Received CCIR DECODER_ABORT_EVENT";
        break;
    case LCEVT_ALE_DECODER_ABORT_EVENT:
        qDebug().noquote() << "Received ALE DECODER_ABORT_EVENT";
        break;
    case LCEVT_CALL_DETECT_EVENT: emit b.callDetect(); break;
    case LCEVT_TEST_SENT: emit b.testSent(); break;
    case LCEVT_CALL_SENT: emit b.callSent(); break;
    case LCEVT_MSG_SENT: emit b.messageSent(); break;
    case LCEVT_MSG_ACK: emit b.messageAcked(); break;
    case LCEVT_MSG_RESEND: emit b.messageResending(); break;
    case LCEVT_CW_SENT: emit b.cwIdSent(); break;
    case LCEVT_REVERTIVE_SENT: emit b.revertiveSent(); break;
    // The same signal is raised for an LBT abort in decoded_event, so a slot on messageAbort can't
    // tell from it alone why the transmission ended.
    case LCEVT_CALL_ABORTED: emit b.messageAbort(); break;
    case LCEVT_SOUND_EVENT: emit b.sounding(); break;
    case LCEVT_SOUND_COMPLETE_EVENT: emit b.soundingComplete(); break;
    case LCEVT_ANYCALL_LINKING: emit b.anycallLinking(); break;
    case LCEVT_NETCALL_LINKING: emit b.netcallLinking(); break;
    case LCEVT_ALE_HANDSHAKE_COMPLETE: emit b.aleHandshakeComplete(); break;
    case LCEVT_SENDING_POSITION: emit b.sendingPosition(); break;
    default: break;
    }
}

// Events whose LinkControllerRxMsg is read.
void decoded_event(backend_stub_qt& b, int type, const std::string& payload) {
    LinkControllerRxMsg msg;
    // Only the GPS case asks whether decoding succeeded. The others go on with the fields that
    // were read, so the user interface still hears that the event took place.
    const bool complete = decode(msg, payload, __LINE__);
    switch (type) {
    case LCEVT_LINK_FAILED: emit b.linkFailed(text(msg.message())); break;
    case LCEVT_CALL_LINKED: {
        // Traffic channels travel as two lists matched by index. Both are empty when the message
        // names none, and `linked` is raised all the same.
        QVariantList names;
        QVariantList frequencies;
        for (const auto& channel : msg.traffic_channels()) {
            names.append(text(channel.name()));
            frequencies.append(channel.frequency());
        }
        emit b.linked(status_list(msg, true), msg.orderwire(), names, frequencies);
        break;
    }
    case LCEVT_CALL_HUNGUP: emit b.notInLink(msg.frequency()); break;
    case LCEVT_LBT_ABORT:
        // Two signals in a fixed order: first the general abort, then the one that names the
        // channel and frequency. Swapping them would let the handling of the general abort come
        // after the specific one.
        emit b.messageAbort();
        emit b.lbtAbort(text(msg.channel_name()), msg.frequency());
        break;
    case LCEVT_LBT_DETECT: emit b.lbtDetect(text(msg.channel_name()), msg.frequency()); break;
    case LCEVT_USER_EVENT_MESSAGE: emit b.userEventMessage(text(msg.message())); break;
    case LCEVT_LQA:
        qDebug().noquote() << "Received LQA data:";
        qDebug().noquote() << QString("inbound: BER: %1 SINAD: %2")
                                  .arg(msg.ber_inbound())
                                  .arg(msg.sinad_inbound());
        qDebug().noquote() << QString("outbound: BER: %1 SINAD: %2")
                                  .arg(msg.ber_outbound())
                                  .arg(msg.sinad_outbound());
        emit b.lqaExchange(msg.ber_inbound(), msg.sinad_inbound(), msg.ber_outbound(),
                           msg.sinad_outbound());
        break;
    case LCEVT_USER_STATUS_MESSAGE: emit b.userStatusMessage(text(msg.message())); break;
    case LCEVT_DTM_TRANSFER_STATUS:
        emit b.dtmTransferStatus(text(msg.message()), msg.inbound());
        break;
    case LCEVT_DTM_MESSAGE_SENT: emit b.dtmMessageSent(); break;
    case LCEVT_DTM_MESSAGE_ABORT: emit b.dtmMessageAbort(); break;
    case LCEVT_CALL_STATUS: emit b.callStatus(status_list(msg, false)); break;
    case LCEVT_ALE_TEST_SENT: emit b.aleTestSent(msg.frequency(), msg.handshake()); break;
    case LCEVT_GPS_EVENT:
        // A position half decoded is no position: nothing is raised.
        if (!complete) break;
        // Any status other than zero counts as a fix. With zero the coordinates are not passed on,
        // so a position of 0, 0 is never shown just because the fields were unset.
        if (msg.status() != 0)
            emit b.gpsFix(msg.lat(), msg.lon());
        else
            emit b.gpsNoFix();
        break;
    default: break;
    }
}

// One handler for the link controller's set commands. Success is silent, and a failure is reported
// with one fixed text that does not say which command it was, as the request type is not used.
void control_reply(backend_stub_qt& b, int, const std::string& payload) {
    LinkControllerCtrlMsg msg;
    decode(msg, payload, __LINE__);
    if (msg.type() == OK) return;
    console_line(std::string(signature) + ":" + std::to_string(__LINE__) +
                 " unexpected response: " + std::to_string(msg.type()) + "\n");
    emit b.LinkControllerCtrlError(QStringLiteral("Set command failed"));
}

// The course of an accepted call is reported by the events. A refused one
// has no event: without the signal its window would show it in progress.
void transmit_reply(backend_stub_qt& b, int, const std::string& payload) {
    LinkControllerTxMsg msg;
    decode(msg, payload, __LINE__);
    if (msg.type() == OK) return;
    unexpected_response(__LINE__, msg.type());
    // The controller's own words are preferred. The general sentence stands in when they are
    // empty, so the signal never carries an empty reason. The address goes along so that the
    // receiver can find the call that was refused.
    QString reason = text(msg.refusal());
    if (reason.isEmpty()) reason = QStringLiteral("The link controller refused the request.");
    emit b.requestRefused(reason, text(msg.to_address()));
}

}  // namespace

void add_link_controller(routing_table& table) {
    // This list and the cases of plain_event belong together. A type listed here without a case
    // there is swallowed by the default branch without a word, and a case whose type is not listed
    // is never reached.
    for (int type : {LCEVT_CCIR_DECODER_ABORT_EVENT, LCEVT_ALE_DECODER_ABORT_EVENT,
                     LCEVT_CALL_DETECT_EVENT, LCEVT_TEST_SENT, LCEVT_CALL_SENT, LCEVT_MSG_SENT,
                     LCEVT_MSG_ACK, LCEVT_MSG_RESEND, LCEVT_CW_SENT, LCEVT_REVERTIVE_SENT,
                     LCEVT_CALL_ABORTED, LCEVT_SOUND_EVENT, LCEVT_SOUND_COMPLETE_EVENT,
                     LCEVT_ANYCALL_LINKING, LCEVT_NETCALL_LINKING, LCEVT_ALE_HANDSHAKE_COMPLETE,
                     LCEVT_SENDING_POSITION})
        add(table, type, plain_event);
    // The same pairing holds for decoded_event. A type may stand in one of the two lists only,
    // since a second handler for it aborts the program.
    for (int type : {LCEVT_LINK_FAILED, LCEVT_CALL_LINKED, LCEVT_CALL_HUNGUP, LCEVT_LBT_ABORT,
                     LCEVT_LBT_DETECT, LCEVT_USER_EVENT_MESSAGE, LCEVT_LQA,
                     LCEVT_USER_STATUS_MESSAGE, LCEVT_DTM_TRANSFER_STATUS,
                     LCEVT_DTM_MESSAGE_SENT, LCEVT_DTM_MESSAGE_ABORT, LCEVT_CALL_STATUS,
                     LCEVT_ALE_TEST_SENT, LCEVT_GPS_EVENT})
        add(table, type, decoded_event);
    // Registered without a handler so that the event is dropped quietly. Without the entry each
    // one would print an "Unhandled response" line.
    add(table, LCEVT_CHAN_DETECT_EVENT, nullptr);

    // The control types are not one unbroken run of numbers, hence several ranges and single
    // entries. The ranges must not overlap, or add() aborts. A type numbered between two of them
    // gets no handler from this function, so a new command placed there needs an entry of its own.
    add(table, SET_AUTO_SCAN_TIMEOUT, control_reply);
    add_range(table, LC_SET_ADDRESS, LC_SET_ALE_CALL_CYCLE_TIME, control_reply);
    add_range(table, LC_SET_ALE_LINK_TIMEOUT, LC_SET_AQC_ARQ_RETRY_COUNT, control_reply);
    add(table, LC_SET_AQC_USE_ALLCALL_PREAMBLE, control_reply);
    add_range(table, LC_SET_TUNE_PREAMBLE, LC_SET_ALLCALL_ENABLE, control_reply);
    add_range(table, LC_SET_RELEASE, LC_GLOBAL_TX_ENABLE, control_reply);
    add_range(table, LC_SET_ALE_LQA_EXCHANGE_ENABLE, LC_SET_TUNE_GAP, control_reply);

    // All requests to transmit share one handler, because the reply matters only when it is a
    // refusal. A new transmit type numbered inside the range is covered without a change.
    add_range(table, LCTX_CCIR_493_4_CODAN, LCTX_NOCW_HUP, transmit_reply);
}

}  // namespace receive
