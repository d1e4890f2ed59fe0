#pragma once
// linkcontroller: the engine's call and link manager.
//
// One object with one worker thread (run). The thread reads the station's
// settings and its channel, network, own-address and ALE-net lists from the
// database, follows the transceiver through its radio events, runs the link
// state machine and every link deadline, places, answers, sounds and hangs
// up through the protocol handlers, and tells the rest of the engine what
// happens by link events. It talks to the other components only through the
// bus's mailboxes:
//
//   sc_ctrl_req -> sc_ctrl_rep                 control commands (control)
//   selcallcontroller_txmsg -> _rep            transmit requests, answered once
//   selcallcontroller_txmsg_intern             its own queued requests
//   decodermsg, sink_event_sc, cat_events_sc   decodes, transmit-complete, radio
//   *_events_lc, data_modem_events_lc          database, settings, modem events
//   selcallcontroller_rxmsg, lc_events_modem   link events out
//   encodermsg                                 transmissions out
//   cat_ctrl_req and the seven *db_ctrl_req    requests it makes and waits on
//
// The engine host builds one (after the modem, before the radio
// controller), calls stop() at shut-down and destroys it. The host's relay
// threads call the four direct operations below (remote_proxy_active,
// server_proxy_active, push_rawdatamsg_to_proxy_client, deliver_encodermsg);
// what they read is atomic or taken under a small lock, so no remote-site
// link is released under a reader. Everything else runs on the worker
// thread.
//
// The source files follow the controller's jobs: lifecycle.cpp, run_loop.cpp,
// state_machine.cpp, link_events.cpp, database_client.cpp, control.cpp,
// live_settings.cpp, radio_client.cpp, timer_work.cpp, route_choice.cpp,
// sounding.cpp, addressing.cpp, call_timing.cpp, channel_lists.cpp,
// position_reports.cpp; the protocol handlers live in files of their own.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bus/records.h"
#include "bus/timer.h"
#include "bus/wakeup.h"
#include "decodermsg.pb.h"
#include "linkcontroller/remote_services.h"

class AddressDbCtrlMsg;
class AleNetDbCtrlMsg;
class AudioControlMsg;
class Caps;
class CapsDbCtrlMsg;
class ChannelDbCtrlMsg;
class EncoderMsg;
class LinkControllerRxMsg;
class LinkControllerTxMsg;
class LqaDbCtrlMsg;
class NetworkDbCtrlMsg;
class RadioControllerCtrlMsg;
class SettingsDbCtrlMsg;
class hf_system_radio;

// What the controller takes from outside itself; an empty member takes the
// program's own. Tests replace the remote sites, the reports, the random
// numbers and the three protocol handlers, and may keep the thread from
// starting to drive start-up and passes themselves (linkcontroller_access).
struct linkcontroller_hooks {
    // Builds one remote-site link, not yet connected; may throw.
    std::function<std::unique_ptr<remote_site_client>()> make_remote_site_client;
    std::shared_ptr<activity_reports> reports;
    // A non-negative pseudo-random number below 2^31. Default: a generator
    // of the controller's own, seeded once from the engine clock.
    std::function<uint32_t()> random;
    // In place of encoder_msg_handler, decoder_work and sink_events_work.
    std::function<void(const std::string&, bool)> encoder_msg_handler;
    std::function<void(const std::string&)> decoder_work;
    std::function<void(const std::string&)> sink_events_work;
    // Runs on the worker thread after every pass (tests and benchmarks
    // follow the loop with it).
    std::function<void()> after_pass;
    // false: the constructor does not start the worker thread.
    bool start_thread = true;
};

class linkcontroller {
public:
    using option_map = std::map<std::string, std::string>;

    // The link states. Handlers move between them only through next_state,
    // force_next_state, go_idle and link_failed.
    enum STATE : int32_t {
        eSTATE_IDLE = 0,
        eSTATE_SELCALL_TEST_TX = 1,
        eSTATE_SELCALL_MSG_CALL = 2,
        eSTATE_SELCALL_CALL = 3,
        eSTATE_SELCALL_TEST_REVERTIVE_TX = 4,
        eSTATE_SELCALL_REVERTIVE_TX = 5,
        eSTATE_SELCALL_CW_TX = 6,
        eSTATE_SELCALL_CW_HANGUP_TX = 7,
        eSTATE_ALE_LINKED = 8,
        eSTATE_ALE_CALL_TX = 9,
        eSTATE_ALE_CALL_RESPONSE_WAIT = 10,
        eSTATE_ALE_RESPONSE_TX = 11,
        eSTATE_ALE_ACK_TX = 12,
        eSTATE_ALE_ACK_WAIT = 13,
        eSTATE_ALE_HANGUP_TX = 14,
        eSTATE_AQC_LINKED = 15,
        eSTATE_AQC_CALL_TX = 16,
        eSTATE_AQC_CALL_RESPONSE_WAIT = 17,
        eSTATE_AQC_RESPONSE_TX = 18,
        eSTATE_AQC_ACK_TX = 19,
        eSTATE_AQC_ACK_WAIT = 20,
        eSTATE_AQC_HANGUP_TX = 21,
        eSTATE_AQC_DTM_TX = 22,
        eSTATE_AQC_DTM_ARQ_WAIT = 23,
        eSTATE_ALE_SOUND_TX = 24,
        eSTATE_ALE_HANGUP_SOUND_TX = 25,
        eSTATE_ALE_SOUND_LBT = 26,
        eSTATE_ALE_CALL_LBT = 27,
        eSTATE_ALE_QSY_LBT = 28,
        eSTATE_AQC_CALL_LBT = 29,
        eSTATE_SELCALL_TEST_LBT = 30,
        eSTATE_SELCALL_CALL_LBT = 31,
        eSTATE_SELCALL_MSG_LBT = 32,
        eSTATE_ALE_SOUND_SCAN_WAIT = 33,
        HF_SYS_ROUTE_EVAL_STATE = 34,
    };

    // A channel with the network it belongs to, as the working, busy and
    // QSY lists hold them; a channel frequency of -1.0 means "none left".
    struct channel_pair {
        ulmar::Channel channel;
        ulmar::Network network;
    };

    // Reads the remote-site server options, seeds the random generator and
    // starts the worker thread. Throws when the thread cannot be started.
    explicit linkcontroller(option_map& options, linkcontroller_hooks hooks = {});
    // Stops first when still running.
    virtual ~linkcontroller();

    linkcontroller(const linkcontroller&) = delete;
    linkcontroller& operator=(const linkcontroller&) = delete;

    // Clears the running flag, wakes every mailbox the worker may wait on and
    // joins it. Returns once the thread has ended.
    void stop();

    // ---- direct calls from the engine host's relay threads ----
    // A remote HF site carries the current link and its proxy link is up.
    bool remote_proxy_active();
    // The remote-site server is never enabled: false.
    bool server_proxy_active();
    // Does nothing while the server is disabled (always).
    void push_rawdatamsg_to_proxy_client(const std::string& rawdata);
    // The one road of every transmission: fills the preamble timing and
    // posts the request on encodermsg, or sends it to the remote site that
    // carries the link.
    void deliver_encodermsg(EncoderMsg& msg);

private:
    friend struct linkcontroller_access;  // tests: members, state, timers, passes

    // ---- lifecycle (lifecycle.cpp) ----
    void wake_worker();
    void set_radio_frequency(double hz);
    void set_current_channel(const ulmar::Channel& channel);
    void set_current_network(const ulmar::Network& network);
    void set_transaction_network(const ulmar::Network& network, const std::string& own_address);
    void lqa_poll_complete(bool aqc);
    void data_modem_events_work(const std::string& msg);
    std::shared_ptr<remote_site_client> active_client();
    void set_active_client(std::shared_ptr<remote_site_client> client);
    // Closes every remote-site link, in list order (with a console line each
    // when `announce`).
    void destroy_remote_site_clients(bool announce = false);
    // Starts `timer` for `ms`, clamped to the range the timer takes.
    static void start_timer(TimerMs& timer, int64_t ms);

    // ---- run loop and start-up (run_loop.cpp) ----
    void run();
    // Start-up steps 1 to 10; false when a stop arrived meanwhile.
    bool run_startup();
    // One pass: every input queue in order, then the timer work.
    void run_pass();
    // The thread's end after a pass (the shutdown steps) and after a pause.
    void run_shutdown();
    void end_between_passes();
    // The wait between two passes: until a message arrives on a queue the
    // pass serves or the next deadline comes (at once while the last pass
    // left work for the next).
    void wait_for_work();
    // The earliest deadline the next pass acts on: every running timer that
    // was not yet due when the last pass began (one that was, and still is,
    // is left expired on purpose and would make the loop spin).
    bus::time_point next_deadline();
    void set_start_values();
    void load_first_settings_group();
    void load_second_settings_group();
    void start_remote_site_clients(const std::string& list);
    // A connected link to `address`, or none with the reason in `why`.
    std::shared_ptr<remote_site_client> open_remote_site_client(const std::string& address,
                                                                std::string& why);
    void defer_sounding_for_call();
    bool accepting_state() const;
    void take_txmsg_queues();
    void call_encoder_msg_handler(const std::string& msg, bool reply);
    void call_decoder_work(const std::string& msg);
    void call_sink_events_work(const std::string& msg);
    // A start-up setting the station cannot run without: the stored value,
    // or the program's default (with a warning) when it is empty or cannot
    // be read.
    std::string setting_or_default(const char* key);
    std::string default_for(const char* key);

    // ---- protocol handlers (their own files) ----
    void encoder_msg_handler(const std::string& msg, bool reply);
    void decoder_work(const std::string& msg);
    void sink_events_work(const std::string& msg);
    // A sound-card error, or a burst the closed card refused: the call,
    // link or sounding in hand ends, and the window is told `reason`.
    void end_for_sound_card(const std::string& reason);
    // A 110A message keyed (from the sound card or the modem): a burst of
    // ours that has not keyed yet waits behind it.
    void data_started();
    // The 110A message released the transmitter (or failed): the count of a
    // burst of ours waiting behind it starts now.
    void data_ended();
    // Why a transmission went out on neither radio: the remote site's own
    // reason, its refusal of the frequency, or the sound card's.
    std::string refusal_text(const AudioControlMsg& event) const;
    // A refused burst ends the exchange it belongs to: a call, an answer,
    // a selective call or a sounding under way; not a link's traffic nor a
    // hang-up, which end as they would have.
    bool refusal_ends_exchange() const;

    // ---- transmit requests (tx_request.cpp; the ALE and AQC-ALE kinds in
    // tx_ale.cpp, the selective-call, CW and hang-up kinds in tx_selcall.cpp) ----
    // The request in hand, answered exactly once through tx_answer_ok or
    // tx_answer_err, and the burst built for it.
    struct tx_job {
        LinkControllerTxMsg& request;
        EncoderMsg& burst;
        bool reply;
        bool answered = false;
    };
    void handle_tx_request(tx_job& job);
    void tx_answer_ok(tx_job& job);
    // `reason` goes to the operator with the ERR reply.
    void tx_answer_err(tx_job& job, const std::string& reason);
    // false when the request was refused (and answered).
    bool tx_choose_channels(tx_job& job);
    bool tx_channels_from_lqa(tx_job& job);
    // The next usable channel made current; false (idle, answered ERR)
    // when none is left.
    bool tx_take_next_channel(tx_job& job, bool selcall);
    // next_state, or ERROR "state change failed" and ERR.
    bool tx_next_state(tx_job& job, int32_t target);
    // Enters `lbt_state`, tunes the current channel, arms the LBT timer,
    // writes `activity` and the user `status`, answers OK. false when the
    // state change was refused or the tune failed (answered ERR).
    bool tx_listen_first(tx_job& job, int32_t lbt_state, const std::string& activity,
                         const std::string& status);
    // The ALE call's command to move to the traffic frequency.
    void command_frequency_select(EncoderMsg& call);
    // Where the call that follows a poll with answers goes.
    void remember_poll_call(const LinkControllerTxMsg& request);
    // Tunes the radio to the current channel. When the radio refuses, the
    // request ends: idle, LCEVT_LINK_FAILED, scanning resumed, ERR.
    bool tx_tune(tx_job& job);
    // Sends job.burst (TX watchdog, call status) and answers OK.
    void tx_send(tx_job& job);
    void tx_ale_request(tx_job& job);
    void tx_aqc_request(tx_job& job);
    void tx_ale_call(tx_job& job);
    void tx_ale_hangup(tx_job& job);
    void tx_aqc_call(tx_job& job);
    void tx_aqc_data_message(tx_job& job);
    void tx_aqc_hangup(tx_job& job);
    void tx_sounding(tx_job& job, bool aqc);
    // ---- after a burst (tx_complete.cpp) ----
    LinkControllerRxMsg linked_event();
    void link_up_report();
    void unlink_report();
    void remote_proxy_link();
    void idle_and_resume();
    void hangup_finish();
    void after_selcall_burst();
    void after_leave_link();
    void after_sounding_burst();
    // ---- after an AQC-ALE burst (tx_complete_aqc.cpp) ----
    void after_aqc_call_burst();
    void after_aqc_ack_burst();
    void after_dtm_burst();
    void aqc_lqa_test_next_channel();
    // The front block of the DTM queue as a burst, taken off the queue and
    // remembered as the call message text.
    EncoderMsg take_dtm_block(int32_t preamble_ms, bool arq, bool tis);
    // The last DTM block sent, as a burst again (after an INLINK NAK or an
    // ARQ time-out): the same text, place in the count and end flag.
    EncoderMsg repeat_dtm_block() const;
    // The ALE call progress (tx_ale_progress.cpp).
    void after_ale_call_burst();
    // Our call commanded a move the radio did not make: back to the link,
    // or the call ends.
    void qsy_refused();
    void after_ale_response_burst();
    void after_ale_ack_burst();
    void ale_call_linked(bool announce);
    // The ALE link is up: flags, LQA test over, link-activity timer.
    void ale_link_up();
    void lqa_test_next_channel();
    // The call of the call in progress on the current channel, sent.
    void send_call_burst(int32_t conclusion, const std::string& text);

    // Cuts `text` into the DTM block queue (blocks of dtm_block_length_,
    // then the end marker where one is due); returns the entry count.
    int32_t dtm_queue_text(const std::string& text);
    void tx_selcall_request(tx_job& job);
    void tx_cw_request(tx_job& job);

    // ---- receive handler: intake and dispatch (rx_dispatch.cpp) ----
    // One decode on its way through the receive handler (rx_frame.h).
    struct rx_frame;
    // Picks the channel and network the decode was heard on; false drops it.
    bool match_rx_channel(rx_frame& frame);
    // Whether the link state and the decode's source let it be handled.
    bool rx_admitted(const rx_frame& frame);
    // Takes an individual call into the route evaluation when a remote site
    // could carry the answer; true when the decode was taken.
    bool offer_route_evaluation(rx_frame& frame);

    // ---- reports and LQA records of what was heard (rx_reports.cpp) ----
    void report_received_call(const rx_frame& frame);
    void submit_lqa_record(const rx_frame& frame);
    // The "linked" and "unlinked" reports on the current network.
    void report_link_change(bool linked, const std::string& to, const std::string& from,
                            double hz, double time);

    // ---- decoder channel events (rx_channel_events.cpp) ----
    void decoder_abort_event(const rx_frame& frame);
    void call_detect_event(const rx_frame& frame);
    void chan_detect_event(const rx_frame& frame);
    void sample_event(const rx_frame& frame);
    // Ends a listen before a call that heard another call.
    void abort_call_listen(const char* activity_line);

    // ---- selective-call receive (rx_selcall.cpp) ----
    void selcall_receive(rx_frame& frame);

    // ---- ALE receive while idle (rx_ale_idle.cpp) ----
    void ale_receive(rx_frame& frame);
    void ale_receive_idle(rx_frame& frame);
    // The text of a call that the same caller sent a moment ago, its
    // handshake not completed: the call is its retry.
    bool call_text_repeated(const DecoderMsg& decode);
    // Keeps the text just shown from its sender for as long as a retry of
    // it may come.
    void remember_call_text(const DecoderMsg& decode);
    // The slot of our response to an ANYCALL or a NETCALL: slot fields,
    // TX time-out, acknowledgement wait, lines and the linking event. While
    // idle it asks for state 11 itself (false when refused); inside a link
    // the caller has.
    bool answer_group_call(rx_frame& frame, EncoderMsg& response, bool anycall, bool in_link);
    // Sends the response and delivers the received-call event.
    void send_ale_response(rx_frame& frame, EncoderMsg& response, bool in_link);
    // The link event of a call heard (an ALLCALL joined, a link answered).
    LinkControllerRxMsg received_link_event(const rx_frame& frame) const;

    // ---- ALE receive during the handshake (rx_ale_handshake.cpp) ----
    void ale_receive_response_wait(rx_frame& frame);
    void ale_collect_group_response(rx_frame& frame);
    void ale_acknowledge_response(rx_frame& frame);
    void ale_receive_ack_wait(rx_frame& frame);
    // ALLCALL, ANYCALL or NETCALL on either side of the current call: the
    // link-quality report then stays out of the answer.
    bool group_call_flags() const;
    // The other station's link-quality report, or 31/31 when it sent none.
    void take_lqa_report(const DecoderMsg& decode);
    // The link quality of a decode whose sender reports none (ALLCALL,
    // AQC-ALE): measured from the decode, reported as 31/31, then announced.
    void take_unreported_lqa(const DecoderMsg& decode);
    // The call's group (8 ALLCALL, 9 ANYCALL, 10 NETCALL) on the controller
    // and on the event.
    void set_group_call(LinkControllerRxMsg& event, int kind, const std::string& name);
    // One TrafficChannel per QSY candidate, with its DEBUG line.
    void add_traffic_channels(LinkControllerRxMsg& linked);

    // ---- ALE receive while linked (rx_ale_linked.cpp) ----
    void ale_receive_linked(rx_frame& frame);
    void ale_answer_in_link(rx_frame& frame, bool anycall, bool netcall);
    // Which step of the linked receive saw the other station leave: the
    // order of the leave's steps differs.
    enum class leave_step { inlink, allcall, addressed, unaddressed };
    void other_left_link(rx_frame& frame, leave_step step);
    bool traffic_frequency_listed(const ulmar::Network& network, int32_t hz) const;

    // ---- ALE capability and version exchange (ale_caps.cpp) ----
    void add_own_capabilities(EncoderMsg& answer);
    // Shows the stored record of `address`, or asks for it in `answer`.
    void look_up_peer_capabilities(const std::string& address, EncoderMsg& answer);
    // Shows and stores the record a peer sent (decode field 39).
    void peer_capabilities_received(const DecoderMsg& decode, bool caller_side);
    // The thirteen lines of a record and the features its bits name.
    void show_capabilities(const Caps& caps);
    static std::string version_answer(int32_t request_bits);
    void respond_and_wait_line(const DecoderMsg& decode);
    void version_string_line(const DecoderMsg& decode);

    // ---- AQC-ALE receive (rx_aqc.cpp) ----
    void aqc_receive(rx_frame& frame);
    void aqc_call_while_idle(rx_frame& frame);
    void aqc_call_while_linked(rx_frame& frame);
    void aqc_response_received(rx_frame& frame);
    void aqc_ack_received(rx_frame& frame);
    void aqc_allcall_received(rx_frame& frame);
    // The AQC response to `caller`, sent with the user `status` and `line`.
    void aqc_send_response(const std::string& caller, const std::string& status,
                           const std::string& line);
    // Sends `msg`: TX watchdog, encoder, call status on the current channel.
    void aqc_transmit(EncoderMsg& msg);
    // aqc_transmit, then the user `status` and the INFO `line`.
    void aqc_send(EncoderMsg& msg, const std::string& status, const std::string& line);
    // Links with the sender of the decode: link quality, the link event
    // (to `to`, at `hz`), the "linked" report after an acknowledgement only,
    // then the link flag, the linked station and the link-activity timer.
    void aqc_link_up(const rx_frame& frame, const std::string& to, double hz, bool allcall);

    // ---- AQC-ALE inlink messages and DTM aggregation (rx_aqc_inlink.cpp) ----
    void aqc_inlink_receive(rx_frame& frame);
    void aqc_inlink_while_linked(rx_frame& frame);
    void aqc_inlink_ack_received(rx_frame& frame);
    void aqc_inlink_arq_answer(rx_frame& frame);
    void aqc_inlink_flag_lines(rx_frame& frame);
    // The other station leaves the link; the decode ends without an event.
    void aqc_peer_left(const rx_frame& frame);
    // The INLINK ACK or NAK for a block that asked for ARQ; false when the
    // state change was refused.
    bool aqc_answer_block(const rx_frame& frame);
    // Takes an acknowledged block into the DTM being received.
    void dtm_aggregate(rx_frame& frame);
    // A copy of the last block taken (same sequence bit, text and end
    // flag, soon after it): its sender missed our INLINK ACK.
    bool dtm_repetition(const DecoderMsg& decode);
    void dtm_block_taken(const DecoderMsg& decode);
    int64_t dtm_copy_window_ms() const;
    // The progress text of the block just taken off the queue ("Sending
    // block ", "Re-Sending block ", "Failed sending block ").
    void dtm_block_progress(const char* what, const char* tail);

    // ---- state machine (state_machine.cpp) ----
    bool next_state(int32_t target);
    bool force_next_state(int32_t target);
    void go_idle();
    // A network's sounding round is under way (listen, transmission or the
    // scan wait after it).
    bool in_sounding_round() const;
    // The per-call values that go_idle and the start-up clear.
    void reset_call_values();
    void link_failed(const std::string& reason);

    // ---- link events and replies (link_events.cpp) ----
    void deliver_rxmsg(LinkControllerRxMsg& msg);
    void deliver_linked_rxmsg(LinkControllerRxMsg& msg);
    // After a pass that ended idle: LCEVT_CALL_HUNGUP for the modem alone,
    // when it was told of a link and not yet of its end.
    void tell_modem_link_ended();
    void log_activity(const std::string& text);
    void deliver_txmsg_rep_ok(LinkControllerTxMsg& msg, bool send);
    void deliver_txmsg_rep_err(LinkControllerTxMsg& msg, bool send);
    // Delivers a built event; the builders' shared tail.
    int emit_event(LinkControllerRxMsg msg);
    int deliver_lcevt_call_detect();
    int deliver_lcevt_msg_ack();
    int deliver_lcevt_cw_sent();
    int deliver_lcevt_call_aborted();
    int deliver_lcevt_link_failed(const std::string& text);
    int deliver_lcevt_call_hungup();
    int deliver_lcevt_chan_detect();
    int deliver_lcevt_lbt_abort(const std::string& channel_name, double frequency);
    int deliver_lcevt_lbt_detect(const std::string& channel_name, double frequency);
    int deliver_lcevt_sound_event();
    int deliver_lcevt_sound_complete();
    int deliver_lcevt_user_event_message(const std::string& text);
    int deliver_lcevt_lqa();
    int deliver_lcevt_anycall_linking();
    int deliver_lcevt_user_status_message(const std::string& text);
    int deliver_lcevt_netcall_linking();
    int deliver_lcevt_dtm_transfer_status(const std::string& text, bool flag);
    int deliver_lcevt_dtm_message_sent();
    int deliver_lcevt_dtm_message_abort();
    int deliver_lcevt_dtm_message_recvd(const std::string& text);
    int deliver_lcevt_ale_handshake_complete();
    int deliver_lcevt_call_status(const EncoderMsg& msg, double frequency,
                                  const std::string& channel_name,
                                  const std::string& network_name);
    int deliver_lcevt_sending_position();

    // ---- database client (database_client.cpp) ----
    void lqadb_request(LqaDbCtrlMsg& msg);
    void channeldb_request(ChannelDbCtrlMsg& msg);
    void networkdb_request(NetworkDbCtrlMsg& msg);
    void alenetdb_request(AleNetDbCtrlMsg& msg);
    void addressdb_request(AddressDbCtrlMsg& msg);
    void capsdb_request(CapsDbCtrlMsg& msg);
    void settingsdb_request(SettingsDbCtrlMsg& msg);
    // 0 with `value` set when the store holds the key; -1 otherwise.
    int get_setting(const std::string& key, std::string& value);
    int reload_channels();
    int reload_networks();
    int reload_alenets();
    int reload_addresses();
    void channel_events_work(const std::string& msg);
    void network_events_work(const std::string& msg);
    void alenet_events_work(const std::string& msg);
    void address_events_work(const std::string& msg);

    // ---- control commands (control.cpp) ----
    void control(const std::string& request);
    void tx_abort();
    void restart_shares_heartbeat();

    // ---- live settings (live_settings.cpp) ----
    void settingsdb_events_work(const std::string& event);
    void replace_remote_site_clients(const std::string& list);

    // ---- radio control client and radio events (radio_client.cpp) ----
    void catctrl_request(RadioControllerCtrlMsg& msg);
    // catctrl_request; false, with the ERROR line of the operation
    // `pretty_function`, unless the radio answered OK.
    bool radio_answered(RadioControllerCtrlMsg& msg, const char* pretty_function, int line,
                        const char* error_text);
    int catctrl_scan_pause(uint32_t channel);
    int catctrl_scan_resume(uint32_t channel);
    int catctrl_scan_cycle_start();
    int catctrl_set_scan(bool switch_mode_first, uint32_t channel);
    // false when the radio answered (`scanning` then holds its scan mode).
    bool catctrl_scan_status(bool& scanning);
    int catctrl_ptt_on();
    int catctrl_ptt_off();
    int catctrl_set_frequency(double hz, uint32_t channel);
    int catctrl_set_mode_voice();
    int catctrl_set_mode_data();
    int catctrl_change_squelch(const std::string& squelch);
    int catctrl_set_vfo_split(bool on);
    void cat_events(const std::string& json);
    // The mode change that precedes a scan request.
    void mode_before_scanning();
    // The radio requests of the remote-site server, which this system never
    // builds (server_radio.cpp).
    class server_radio;
    std::unique_ptr<hf_system_radio> make_server_radio();

    // ---- timer work (timer_work.cpp) ----
    void timer_work();
    void state_step();
    void idle_step();
    void ale_link_timeout();
    void aqc_link_timeout();
    void selcall_call_timeout();
    void ale_response_timeout();
    void ale_group_call_ack(bool netcall);
    // A call of ours that was not answered: the same channel again, the
    // next one, a busy one, or the end of the call (ALE or AQC-ALE).
    void call_retry(bool aqc);
    void ale_ack_timeout();
    void aqc_ack_timeout();
    void dtm_ack_timeout();
    void ale_call_lbt_expired();
    void ale_qsy_lbt_expired();
    void aqc_call_lbt_expired();
    void selcall_lbt_expired();
    // Starts the watchdog, hands `msg` on and reports the call status with
    // the radio's frequency and the current channel and network.
    void transmit(EncoderMsg& msg);
    // Tunes back to the current channel when the radio is elsewhere.
    void return_to_calling_channel(const char* why);
    // The call of the call in progress, ALE or AQC-ALE.
    EncoderMsg call_request(bool aqc, int32_t preamble_ms);
    void store_channel_lqa_as_reported();
    // Makes `pair` the current channel and network, tunes it and reloads
    // the retry counter (the next-channel and busy-channel retries).
    void take_call_channel(const channel_pair& pair);
    // Enters the ALE or AQC-ALE call listen; false when refused.
    bool start_call_listen(bool aqc);
    // The capability lines of a stored record (and its orderwire), or a
    // request for the record in `call`.
    void look_up_capabilities(EncoderMsg& call);

    // ---- route choice (route_choice.cpp) ----
    // false when the pass ends here.
    bool route_evaluation();
    bool select_local_or_remote(ulmar::Channel& channel);
    void release_remote_route();

    // ---- sounding and listen-before-transmit (sounding.cpp) ----
    void sounding_step();
    void sounding_start();
    // Holds the round back for `ms`; the channels it has left wait apart
    // from the calls' list until it is taken up again.
    void defer_sounding_round(int64_t ms);
    void take_up_deferred_round();
    void rearm_sounding_networks();
    bool sounding_allowed() const;
    int ale_sound_lbt();
    int ale_lbt_handle_detect();
    int ale_sounding_network_sounding_timer_restart();
    void sound_lbt_expired();
    void sound_scan_wait_step();
    ulmar::Network* find_network(const std::string& name);
    static bool soundable(const ulmar::Network& network);

    // ---- addressing rules (addressing.cpp) ----
    bool is_called_station(const std::string& address) const;
    bool is_linked_station(const std::string& address) const;
    void add_called_station(const std::string& address);
    void add_linked_station(const std::string& address);
    std::string first_called_station() const;
    std::string first_linked_station() const;
    std::vector<std::string> called_stations() const;
    void clear_called_stations();
    void clear_linked_stations();
    static bool address_matches(const std::string& pattern, const std::string& address);
    static bool has_allcall_wildcard(const std::vector<std::string>& to);
    bool is_ale_net_address(const std::string& address) const;
    bool is_reserved_selcall_address(const std::string& address) const;
    bool is_own_group_address4(const std::string& address) const;
    bool is_own_group_address6(const std::string& address) const;
    bool is_addressed_to_own(const std::vector<std::string>& to, const ulmar::Network& network);
    bool is_addressed_to_own_prefix(const std::vector<std::string>& to,
                                    const ulmar::Network& network) const;
    // ANYCALL or ALLCALL: `group_address` among the destinations while
    // `enabled`, answered with the network's primary own address.
    bool is_group_call_for_network(const std::vector<std::string>& to,
                                   const ulmar::Network& network, const char* group_address,
                                   bool enabled);
    bool is_anycall_for_network(const std::vector<std::string>& to,
                                const ulmar::Network& network);
    bool is_allcall_for_network(const std::vector<std::string>& to,
                                const ulmar::Network& network);
    bool is_netcall_for_network(const std::vector<std::string>& to,
                                const ulmar::Network& network);
    int get_transaction_address(const ulmar::Network& network, std::string& out);

    // ---- ANYCALL and NETCALL timing, randomness, preambles (call_timing.cpp) ----
    int64_t next_sounding_interval();
    int ale_sounding_network_sounding_timer_stop();
    int64_t now_us() const;
    void anycall_slot_time(int slot, bool lqa, int& slot_offset_ms, int& slot0_ms);
    void anycall_response_wait_time(int& ms);
    void anycall_response_wait_time(bool lqa, int& ms);
    void anycall_ack_wait_time(bool lqa, int& ms);
    void netcall_response_wait_time(const std::string& net_address, int& ms);
    void netcall_wait_for_timeslot_time(const std::string& net_address,
                                        const std::string& caller_address, int& slot,
                                        int& slot_wait_ms, int& slot0_ms);
    void netcall_ack_wait_time(const std::string& net_address, int& ms);
    void apply_preamble_timing(EncoderMsg& msg, bool tune);

    // ---- channel lists, QSY and the DTM buffer (channel_lists.cpp) ----
    bool has_pending_channels();
    bool has_busy_channels();
    channel_pair pop_next_channel();
    // The first busy channel taken off its list (frequency -1.0 when none).
    channel_pair pop_busy_channel();
    channel_pair pop_next_sounding_channel();
    channel_pair pop_next_traffic_channel();
    void build_qsy_traffic_channel_list();
    int select_next_traffic_channel();
    void dtm_buffer_append(const std::string& text);
    size_t dtm_buffer_size();
    std::string dtm_buffer_get();
    void dtm_buffer_clear();

    // ---- position reports (position_reports.cpp) ----
    static double distance_km(double lat1, double lon1, double lat2, double lon2);
    void start_position_report_timer();
    int send_position_report(const std::string& reason);
    void build_gpr_text(const std::string& own_address, const std::string& gps_time,
                        double latitude, double longitude, double altitude,
                        const std::string& reason, std::string& text);
    void position_moved();
    void position_report_timing();

    // =====================================================================
    // Members
    // =====================================================================

    linkcontroller_hooks hooks_;

    // Run control
    int32_t state_ = eSTATE_IDLE;
    std::atomic<bool> running_{true};
    std::atomic<bool> run_finished_{false};
    std::thread run_thread_;
    std::deque<std::string> tx_backlog_;  // answered OK, waiting for an accepting state
    // Set while a request from the backlog is handled: its refusal can no
    // longer be the reply, the operator was told OK.
    bool handling_backlog_ = false;
    // Raised by every queue run_pass serves (and by stop).
    bus::wakeup wake_;
    bus::time_point pass_started_ = bus::time_point::min();
    // The last pass handled a message or changed the state: the next one
    // comes at once, so that timers the new state looks at are seen.
    bool pass_again_ = true;
    // The modem was last told of a link coming up, not of its end.
    bool modem_linked_ = false;
    std::mt19937 random_engine_;

    // The five mutexes; a setter that copies a network holds
    // current_link_mutex_ and then both networks' timer locks.
    std::mutex radio_mutex_;
    std::mutex dtm_mutex_;
    std::mutex channel_list_mutex_;
    std::mutex nets_mutex_;
    std::mutex current_link_mutex_;

    // Deadline timers
    TimerMs position_report_timer_;
    TimerMs position_change_timer_;
    TimerMs call_response_timer_;
    TimerMs ack_timer_;
    TimerMs sounding_timer_;
    TimerMs link_activity_timer_;
    TimerMs selcall_call_timer_;
    TimerMs arq_timer_;
    TimerMs tx_timer_;
    TimerMs scan_resume_timer_;
    TimerMs lbt_timer_;
    TimerMs sounding_scan_timer_;
    TimerMs dtm_block_timer_;
    TimerMs lqa_purge_timer_;
    TimerMs shares_heartbeat_timer_;
    TimerMs auto_scan_timer_;
    TimerMs route_eval_timer_;

    // Durations, milliseconds
    int64_t auto_scan_timeout_ms_ = 60000;
    int64_t call_response_timeout_ms_ = 5000;
    int64_t call_ack_timeout_ms_ = 23000;
    int64_t link_timeout_ms_ = 60000;
    int64_t call_timeout_ms_ = 60000;
    int64_t arq_response_timeout_ms_ = 1000;
    int64_t tx_timeout_ms_ = 60000;
    int64_t scan_hold_ms_ = 1250;
    int64_t scan_resume_delay_ms_ = 2000;
    int64_t sounding_interval_min_ms_ = 60000;
    int64_t sounding_interval_max_ms_ = 600000;
    int64_t sounding_defer_ms_ = 2000;
    int64_t network_sounding_start_ms_ = 60000;
    int64_t sounding_scan_wait_ms_ = 60000;
    int64_t call_listen_time_ms_ = 0;
    int64_t lqa_purge_delay_ms_ = 60000;
    int64_t shares_heartbeat_interval_ms_ = 600000;
    int64_t route_eval_window_ms_ = 500;
    int64_t position_report_interval_ms_ = 3600000;
    int64_t position_change_delay_ms_ = 60000;
    int64_t lbt_timeout_ms_ = 3000;
    int64_t arq_total_wait_ms_ = 12000;

    // Link flags (go_idle clears most of them)
    bool ale_linked_ = false;
    bool aqc_linked_ = false;
    bool allcall_linked_ = false;
    bool anycall_linked_ = false;
    bool calling_allcall_ = false;
    bool calling_inlink_ = false;
    bool anycall_calling_ = false;
    bool netcall_calling_ = false;
    bool anycall_response_ = false;  // answering a received ANYCALL
    bool netcall_response_ = false;  // answering a received NETCALL
    std::atomic<bool> linking_with_remote_{false};
    bool lqa_poll_active_ = false;
    bool lqa_poll_then_call_ = false;
    bool lqa_poll_call_queued_ = false;
    std::atomic<bool> tuned_on_frequency_{false};
    bool lbt_activity_detected_ = false;
    bool qsy_traffic_ = false;
    bool selcall_link_ = false;
    bool selcall_burst_ = false;
    bool page_link_ = false;
    bool page_burst_ = false;  // the end of the page burst starts selcall_call_timer_
    bool call_has_message_ = false;
    bool aqc_dtm_call_ = false;
    bool no_link_call_ = false;
    bool twas_multi_channel_ = false;
    bool caps_looked_up_ = false;
    bool caps_exchange_ = true;  // look up or ask for the called station's capabilities
    bool location_report_wanted_ = false;

    // Counters and per-call values
    int32_t lqa_poll_replies_ = 0;
    int32_t last_from_address_type_ = 5;
    int32_t group_call_kind_ = 0;  // 0 none, 8 ALLCALL, 9 ANYCALL, 10 NETCALL
    std::string group_call_name_;
    std::string call_to_address_;
    std::string call_message_;
    int32_t call_preamble_ms_ = 0;
    int32_t call_protocol_ = 6;  // 4 selective call, 5 AQC-ALE, 6 ALE
    int32_t selcall_encoder_type_ = 0;
    int32_t aqc_resource_type_ = 0;
    int32_t retries_left_ = 2;
    int32_t arq_retries_left_ = 10;
    int32_t call_retry_count_ = 2;
    int32_t arq_retry_count_ = 10;
    std::string lqa_poll_to_address_;
    std::string lqa_poll_message_;
    bool lqa_poll_no_link_ = false;
    std::vector<channel_pair> lqa_poll_tested_;
    std::vector<double> no_response_frequencies_;
    int32_t caps_orderwire_ = 0;
    int32_t qsy_phase_ = 0;
    double qsy_frequency_ = 0.0;
    double rx_frequency_ = 0.0;  // the frequency of the last activity heard while idle

    // Link quality: measured here and reported by the other station
    int32_t measured_ber_ = 31;
    int32_t measured_sinad_ = 31;
    int32_t reported_ber_ = 31;
    int32_t reported_sinad_ = 31;

    // DTM (AQC-ALE data text messages)
    std::string dtm_buffer_;
    struct dtm_block {
        std::string text;
        bool last = false;
    };
    std::deque<dtm_block> dtm_tx_queue_;
    // The end flag of the last block sent, kept with its text (the call
    // message) for sending it again.
    bool dtm_last_sent_end_ = false;
    int32_t dtm_block_length_ = 91;
    bool dtm_arq_ = true;
    // Blocks of the DTM in hand: the entries queued when a transfer starts,
    // or the blocks taken so far of one being received.
    uint64_t dtm_block_count_ = 0;
    uint64_t last_dtm_block_ = 0;  // sequence bit of the last block taken
    // The last block taken in the link, kept while a copy of it may come.
    std::string last_dtm_text_;
    // The last call text shown, its caller, and how long a retry may come.
    std::string last_call_text_from_;
    std::string last_call_text_;
    TimerMs call_text_window_;
    bool last_dtm_end_ = false;
    TimerMs dtm_repeat_window_;
    // Sending: the sequence bit of the last new block sent in the link
    // (-1: none yet), and what a message's block numbers are raised by so
    // that its first block's bit differs from it.
    int last_sent_dtm_bit_ = -1;
    int32_t dtm_block_raise_ = 0;

    // Current link
    ulmar::Channel current_channel_;
    ulmar::Network current_network_;
    std::string transaction_address_;
    channel_pair traffic_channel_;       // the QSY traffic channel
    channel_pair traffic_link_channel_;  // its copy under current_link_mutex_
    double radio_frequency_ = 0.0;
    std::string radio_channel_name_;

    // Radio
    bool scan_mode_ = false;       // the user's scan mode, from USER_SCAN_MODE events
    bool radio_scanning_ = false;  // whether the radio scans, as the handlers learn it
    // The scan was paused for a sound-card error; it goes on once the card
    // works again.
    bool audio_fault_ = false;
    // A 110A message of the data modem holds the transmitter (from its
    // start or keying to its release). The modem never lets a message and
    // a burst of ours share a key: a burst asked for while a message holds
    // the transmitter, or not yet keyed when one starts, waits behind it
    // (burst_behind_data_), and its watchdog count starts at the message's
    // end; once our burst has keyed (burst_keyed_: the sound card reported
    // the start of a transmission that is no message since we asked for
    // it), no message suspends its count.
    bool data_on_air_ = false;
    bool burst_keyed_ = false;
    bool burst_behind_data_ = false;
    int32_t data_mode_behavior_ = 0;  // 0 always data, 1 never data, 2 voice after link-up

    // Remote sites
    std::vector<std::shared_ptr<remote_site_client>> remote_clients_;
    std::mutex client_lock_;  // guards active_client_ against the relay threads
    std::shared_ptr<remote_site_client> active_client_;
    std::string remote_endpoint_;
    std::atomic<double> remote_frequency_{0.0};
    std::string decode_source_;
    std::vector<DecoderMsg> route_local_;
    std::vector<DecoderMsg> route_remote_;
    bool server_enabled_ = false;
    int server_port_ = 11102;
    bool server_ipv6_ = false;

    // Lists
    std::deque<channel_pair> working_channels_;
    std::deque<channel_pair> busy_channels_;
    std::deque<channel_pair> qsy_channels_;
    std::deque<ulmar::Channel> channels_;
    std::deque<ulmar::Network> networks_;
    std::deque<ulmar::AleNet> ale_nets_;
    std::deque<ulmar::AleAddress> own_addresses_;
    std::vector<std::string> called_stations_;
    std::vector<std::string> linked_stations_;
    ulmar::Network* sounding_network_ = nullptr;  // into networks_
    bool sounding_deferred_ = false;
    // A deferred round: its network and the channels it has left.
    std::string deferred_round_network_;
    std::deque<channel_pair> deferred_round_channels_;

    // Configuration
    std::string my_addr_;
    std::string my_addr6_;
    std::string my_call_;
    std::string relay_address_;
    std::string my_hflink_call_;
    std::string shares_post_key_;
    std::string shares_post_url_;
    bool reporting_enable_ = false;
    bool sounding_enable_ = false;
    bool lbt_enable_ = true;
    bool allcall_enable_ = true;
    bool anycall_enable_ = true;
    bool netcall_enable_ = true;
    bool global_tx_enable_ = true;
    bool assets_released_ = false;
    bool scan_cycle_between_soundings_ = true;
    bool ale_lqa_exchange_ = false;
    bool use_hangup_sound_ = true;
    int32_t hangup_sound_length_ = 10000;
    int32_t response_preamble_length_ = 1000;
    int32_t lqa_decay_ = 7;
    int32_t lqa_window_ = 2;
    std::atomic<int32_t> tx_tune_preamble{0};
    std::atomic<int32_t> tx_tune_gap{0};
    std::atomic<int32_t> vox_preamble{0};
    std::atomic<int32_t> silence_preamble{0};
    // The least silence ahead of an AQC-ALE burst: the 200 ms silent tail
    // every burst ends with, under the other station's PTT, and 100 ms for
    // its transceiver and sound card to turn round.
    static constexpr int32_t aqc_turnaround_ms = 300;

    // Position
    double gps_latitude_ = 0.0;
    double gps_longitude_ = 0.0;
    double gps_altitude_ = 0.0;
    std::string gps_time_;
    int32_t gps_status_ = 0;
    bool gps_response_enable_ = false;
    bool gps_automatic_reports_ = false;
    double last_report_latitude_ = 0.0;
    double last_report_longitude_ = 0.0;
    std::string position_report_dest_addr_ = "NOT-SET";
    std::string position_report_dest_network_;
    int32_t position_report_min_change_ = 0;
    bool position_report_use_gpr_ = false;
};
