#pragma once
// The engine's global mailboxes, in construction order. Each name is the
// text of its identifier. sc_ctrl_rep lives on the heap behind a
// std::shared_ptr; every other mailbox is a plain global object.
//
// Expand with ULMAR_MAILBOX(name) and ULMAR_SHARED_MAILBOX(name) defined.

#define ULMAR_MAILBOX_LIST \
    ULMAR_MAILBOX(sc_ctrl_req) \
    ULMAR_MAILBOX(selcallcontroller_rxmsg) \
    ULMAR_MAILBOX(selcallcontroller_txmsg) \
    ULMAR_MAILBOX(selcallcontroller_txmsg_rep) \
    ULMAR_MAILBOX(selcallcontroller_txmsg_intern) \
    ULMAR_MAILBOX(cat_events_sc) \
    ULMAR_MAILBOX(cat_events_ai) \
    ULMAR_MAILBOX(cat_events_modem) \
    ULMAR_MAILBOX(lc_events_modem) \
    ULMAR_MAILBOX(radio_if_events) \
    ULMAR_MAILBOX(cat_ctrl_req) \
    ULMAR_MAILBOX(cat_ctrl_rep) \
    ULMAR_MAILBOX(decodermsg) \
    ULMAR_MAILBOX(decoder_ctrl_req) \
    ULMAR_MAILBOX(decoder_ctrl_rep) \
    ULMAR_MAILBOX(encodermsg) \
    ULMAR_MAILBOX(encoder_ctrl_req) \
    ULMAR_MAILBOX(encoder_ctrl_rep) \
    ULMAR_MAILBOX(sinkdatamsg) \
    ULMAR_MAILBOX(sourcedatamsg) \
    ULMAR_MAILBOX(audio_ctrl_req) \
    ULMAR_MAILBOX(audio_ctrl_rep) \
    ULMAR_MAILBOX(operator_audio_ctrl_req) \
    ULMAR_MAILBOX(operator_audio_ctrl_rep) \
    ULMAR_MAILBOX(sink_event_sc) \
    ULMAR_MAILBOX(sink_event_modem) \
    ULMAR_SHARED_MAILBOX(sc_ctrl_rep) \
    ULMAR_MAILBOX(sink_event_stub) \
    ULMAR_MAILBOX(cat_events_stub) \
    ULMAR_MAILBOX(decodermsg_stub) \
    ULMAR_MAILBOX(rawdatamsg) \
    ULMAR_MAILBOX(rawdatamsg_ui) \
    ULMAR_MAILBOX(constelldatamsg) \
    ULMAR_MAILBOX(constelldatamsg_ui) \
    ULMAR_MAILBOX(log) \
    ULMAR_MAILBOX(backend_send) \
    ULMAR_MAILBOX(backend_recv) \
    ULMAR_MAILBOX(lqadb_ctrl_req) \
    ULMAR_MAILBOX(lqadb_ctrl_rep) \
    ULMAR_MAILBOX(channeldb_ctrl_req) \
    ULMAR_MAILBOX(channeldb_ctrl_rep) \
    ULMAR_MAILBOX(channeldb_events_lc) \
    ULMAR_MAILBOX(channeldb_events_rc) \
    ULMAR_MAILBOX(networkdb_ctrl_req) \
    ULMAR_MAILBOX(networkdb_ctrl_rep) \
    ULMAR_MAILBOX(networkdb_events_lc) \
    ULMAR_MAILBOX(networkdb_events_rc) \
    ULMAR_MAILBOX(alenetdb_ctrl_req) \
    ULMAR_MAILBOX(alenetdb_ctrl_rep) \
    ULMAR_MAILBOX(alenetdb_events_lc) \
    ULMAR_MAILBOX(alenetdb_events_rc) \
    ULMAR_MAILBOX(addressdb_ctrl_req) \
    ULMAR_MAILBOX(addressdb_ctrl_rep) \
    ULMAR_MAILBOX(addressdb_events_lc) \
    ULMAR_MAILBOX(contactdb_ctrl_req) \
    ULMAR_MAILBOX(contactdb_ctrl_rep) \
    ULMAR_MAILBOX(contactdb_events_lc) \
    ULMAR_MAILBOX(settingsdb_ctrl_req) \
    ULMAR_MAILBOX(settingsdb_ctrl_rep) \
    ULMAR_MAILBOX(settingsdb_events_modem) \
    ULMAR_MAILBOX(settingsdb_events_rd) \
    ULMAR_MAILBOX(settingsdb_events_lc) \
    ULMAR_MAILBOX(settingsdb_events_be) \
    ULMAR_MAILBOX(capsdb_ctrl_req) \
    ULMAR_MAILBOX(capsdb_ctrl_rep) \
    ULMAR_MAILBOX(ctl_be_req) \
    ULMAR_MAILBOX(ctl_be_rep) \
    ULMAR_MAILBOX(evt_be_pub) \
    ULMAR_MAILBOX(mic_be_pub) \
    ULMAR_MAILBOX(audio_service_ctrl_req) \
    ULMAR_MAILBOX(audio_service_ctrl_rep) \
    ULMAR_MAILBOX(audio_service_events) \
    ULMAR_MAILBOX(ui_audio_ctrl_req) \
    ULMAR_MAILBOX(ui_audio_ctrl_rep) \
    ULMAR_MAILBOX(data_modem_events) \
    ULMAR_MAILBOX(data_modem_events_lc) \
    ULMAR_MAILBOX(data_modem_server_decodermsg)
