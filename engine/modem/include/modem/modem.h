#pragma once
// ulmar::modem: the engine's HF modem for one logical channel.
//
// It turns transmit requests (EncoderMsg on `encodermsg`: selective calls,
// Morse, tune tones, ALE and AQC-ALE transmissions, raw audio and
// MIL-STD-188-110A data) into keyed 48 kHz sound-card audio, and the
// sound-card input into selective-call, ALE and 110A events, display blocks
// and received data for the modem data server.
//
// The engine host builds the object for logical channel 0 with the sound
// card's sample interface, calls stop() at shut-down and then destroys it.
// Construction loads the settings and starts the threads; there is no
// separate start. Channel 0 runs four threads:
//
//   control loop     drains settingsdb_events_modem, encoder_ctrl_req,
//                    sink_event_modem, cat_events_modem, lc_events_modem and
//                    decoder_ctrl_req, in that order, each until empty; all
//                    control handlers run here, one at a time
//   transmit         waits on `encodermsg` and plays each request
//   transmit monitor sends the transmitted audio for display every 46 ms
//   receive          reads the sound card in 30 ms blocks and runs the
//                    decoders
//
// An object for any other channel runs only its receive thread and keeps
// the settings it loaded.
//
// Apart from the sample interface it is given and the data server it owns,
// the object reaches other components only through mailboxes. It owns every
// codec of the radio link: the selective-call encoder and four tone
// generators built from the same class, the selective-call decoder, the ALE
// encoder and decoder and, while the 110A modem is enabled at construction,
// the 110A transmitter and receiver.
//
// Threads and data: flags and numbers shared between the threads are
// atomics; the own call sign and the data-server protocol are read under a
// lock, the data-server pointer under the status lock; the keying state
// and every PTT request under the PTT lock, the abort state under its own.
// The codecs take no locks: the encoders are used by the transmit thread
// only, the decoders run on the receive thread only, and the control
// loop only writes their atomic thresholds and amplitude and calls the 110A
// receiver's end-of-message and option setters, which only set atomics.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ale/mil_std_188_141a_decoder.h"
#include "ale/mil_std_188_141a_encoder.h"
#include "bus/timer.h"
#include "bus/wakeup.h"
#include "net/modem_data_server.h"
#include "selcall/ccir493_4_decoder.h"
#include "selcall/ccir493_4_encoder.h"

class dataif;
class mil_std_188_110a_encoder;
class mil_std_188_110a_decoder;
class SettingsDbCtrlMsg;
class RadioControllerCtrlMsg;
class DecoderMsg;
class EncoderMsg;
class ModemStatMsg;
class RawDataMsg;

namespace ulmar {

class modem {
public:
    // Builds the data server from (listen address, port, protocol, MS-DMT
    // advertisement). An empty factory builds none: the modem then runs as
    // without a server.
    using data_server_factory = std::function<std::unique_ptr<ModemDataServer>(
        const std::string& address, uint32_t port, const std::string& protocol,
        const std::string& advert)>;

    // The highest data port the server takes: its control port is the next.
    static constexpr int max_data_port = 65534;

    // `samples` belongs to the caller and must outlive the object.
    modem(dataif* samples, uint32_t logical_channel, data_server_factory make_server = {});
    ~modem();

    modem(const modem&) = delete;
    modem& operator=(const modem&) = delete;

    // Ends the threads and joins them. Waiting settings and radio-control
    // requests of the modem give up.
    void stop();

private:
    friend struct modem_test_access;

    // ---- Threads ----
    void run();
    // The sleep between two passes of the control loop, until one of its
    // mailboxes receives a message or stop.
    void wait_for_work();
    void encoder_work();

    // ---- Transmit path (transmit thread) ----
    struct transmit_state;
    void transmit(const std::string& entry, transmit_state& tx);
    // Loads the generator of a selective-call request; the generator to play,
    // or null when the request is dropped (logged).
    ccir493_4_encoder* build_selcall(const EncoderMsg& msg);
    // Loads the ALE encoder; false when the request is dropped (logged).
    bool build_ale(const EncoderMsg& msg);
    // Plays a loaded request in one-second blocks with its preambles, then
    // the silent tail carrying the end mark.
    void play(const EncoderMsg& msg, ccir493_4_encoder* source, transmit_state& tx);
    // What keyed_write did with its samples: written; refused by the card
    // (-1) or cut short by an abort at the card; or not written because
    // the radio did not key.
    // `cancelled`: an abort for the request (or stop) came while the write
    // waited for a transmission of the other kind to release its key.
    enum class keyed_write_result { written, refused, aborted, not_keyed, cancelled };
    // Interpolates one 8 kHz block to 48 kHz into tx.output; a block that
    // starts a transmission starts the filter from silence.
    void interpolate(const float* samples, unsigned n, transmit_state& tx);
    // Interpolates one 8 kHz block and writes it keyed (keyed_write); a
    // written block goes to the transmit monitor too.
    keyed_write_result send_block(const float* samples, unsigned n, bool tune, transmit_state& tx);
    // Writes 48 kHz samples with the transmitter keyed before they reach
    // the sound card: they continue the keyed transmission still playing,
    // or start one under a fresh key. A transmission the card has already
    // played out is released here and the samples go out under a fresh
    // key. `before_write` (may be empty) runs before the samples go out,
    // with true right after a keying, with false otherwise. A refused or
    // aborted write releases nothing here. `data`: the samples are a 110A
    // message, which never shares a key with another kind of request: the
    // write waits for such a key to be released and keys afresh.
    keyed_write_result keyed_write(const float* samples, std::size_t n, bool eom, bool tune,
                                   bool data,
                                   const std::function<void(bool)>& before_write = {});
    // Under ptt_mutex_ (held by `lock`): waits while the transmission on the
    // card is of the other kind than `data` (a 110A message or not) and its
    // key is up. False when an abort for the request or stop came first.
    bool wait_for_key_of_own_kind(std::unique_lock<std::mutex>& lock, bool data);
    // PTT on for a transmission of its own number, under ptt_mutex_; false
    // when the radio did not key.
    bool key_transmitter(bool tune, bool data);
    // Has a write waiting in wait_for_key_of_own_kind look again (a
    // release, an abort, stop).
    void wake_key_waiter();
    // PTT off for transmission `number` while the key is still its own
    // (0: whatever is keyed), from the transmit thread. Posts `status` once
    // unkeyed; a refused PTT off is reported as an error.
    void release_transmission(uint64_t number, int status);
    // The control loop's side of a TX_COMPLETE for transmission `number`
    // (0: not numbered; from a card that numbers its reports it is no end
    // of a key whose samples are on the card, else it ends whatever is
    // keyed). `aborted`: an abort cut it short, so a 110A message on the
    // key did not go out whole and its client is told it failed.
    void transmission_complete(uint64_t number, bool aborted = false);
    // A PTT event saying the transmitter is off: a release this modem's
    // PTT off could not make (the radio controller tries it again) is done.
    void released_by_radio();
    // Under ptt_mutex_: the key is released (unkeyed) or the PTT off was
    // refused.
    void note_release(bool unkeyed, uint64_t number);
    // The silent tail that carries a request's end mark. It continues the
    // keyed transmission still playing; with none it goes out unkeyed (it
    // is silence), so that its end is reported. `wrote`: the request has
    // samples on the card already, whose end then needs no tail.
    keyed_write_result write_tail(bool wrote, transmit_state& tx);
    // Why a request stops before its end.
    enum class cut_reason { refused, card_aborted, aborted, failed };
    // Ends a request cut short and releases the key: the card refused or
    // aborted its samples (and has dropped what was queued), the modem's
    // own abort came (the card drops what this request queued: `on_card`),
    // or its encoder failed (already reported). Logged as what it was. A
    // 110A message cut short ends with MODEM_STAT_ERROR, not as sent.
    void cut_short(cut_reason why, bool on_card, transmit_state& tx);
    // A write the card refused or aborted ends the request (cut_short):
    // true then.
    bool ended_by_card(keyed_write_result result, transmit_state& tx);
    void play_audio(const EncoderMsg& msg, transmit_state& tx);
    void send_ms110a(const EncoderMsg& msg, transmit_state& tx);
    // Encodes and writes the message a chunk at a time; false when it ended
    // early (reported). `keyed` is set once a block has gone out.
    bool stream_ms110a(const EncoderMsg& msg, int32_t rate, bool long_interleave, bool& keyed,
                       transmit_state& tx);
    // The request bookkeeping of the transmit thread, for aborts: a request
    // is taken from the queue and begun in one step (false: none, or an
    // abort dropped the queue), it leaves (the card's abort cut it short or
    // not).
    bool take_request(std::string& entry);
    void end_request(bool cut_by_card);
    // Whether an abort is meant for the request in hand.
    bool abort_requested();
    // At a wake-up or before the next request: an abort that found no
    // request drops every queued one. False when none came.
    bool drop_queue_after_abort();
    // The 8 kHz monitor copy of the 110A block in tx.audio.
    void push_ms110a_monitor(transmit_state& tx);
    // The description lines of the selective-call and ALE encoders to the log.
    void drain_encoder_log();
    void decoder_work();

    // ---- Receive path (receive thread) ----
    // The event of one 10 ms chunk from the two decoders' results (S
    // selective call, A ALE): the DecoderMsg type, 504 standing for "the ALE
    // messages", or 0 for none.
    static int receive_event(int selcall_result, int ale_result);
    void decode_chunk(const float* samples, const double* tags, int n);
    // The 8 kHz block for the display, in pieces of at most 368 samples.
    void post_display(const float* samples, std::size_t n);
    void deliver_selcall();
    void deliver_ale_messages();
    void receive_ms110a(const float* samples, int count);
    void deliver_data_modem_bytes(const std::string& bytes);
    void deliver_data_modem_decodermsg(const DecoderMsg& msg);
    void drain_ale_decoder_log();
    void drain_ccir_decoder_log();
    void tx_monitor_work();

    // ---- Control handlers (control loop) ----
    void settingsdb_events(const std::string& entry);
    void encoder_control(const std::string& entry);
    void decoder_control(const std::string& entry);
    void sink_events_work(const std::string& entry);
    void cat_events(const std::string& entry);
    void lc_events(const std::string& entry);

    // ---- Requests to the radio controller ----
    // 0 when the radio controller answered OK, -1 otherwise (logged).
    // catctrl_ptt_on runs on the transmit thread and asks for the radio's
    // data or voice mode before it keys; the others on the control loop.
    int catctrl_set_mode_voice();
    int catctrl_set_mode_data();
    int catctrl_ptt_on(bool tune);
    int catctrl_ptt_off();
    // One request of the given type under cat_mutex_; the answer's type.
    int radio_request(int type, bool tune);

    // ---- Settings ----
    // 0 and the stored value, or -1 with `value` untouched when the store
    // refuses the key or has no value for it.
    int get_setting(const std::string& name, std::string& value);
    void load_settings();
    // One key's effect, at load or on a change. False when the value did not
    // convert (logged; nothing changed).
    bool apply_setting(const std::string& key, const std::string& value, bool at_load);
    void apply_speed_change(const std::string& key, const std::string& value);

    // ---- Shared helpers ----
    // Request and reply on the settings and the radio-control pairs. The
    // reply replaces msg; when the exchange gives up because the modem
    // stops, msg is cleared (settings) or left as sent (radio control).
    void settings_request(SettingsDbCtrlMsg& msg);
    void cat_request(RadioControllerCtrlMsg& msg);

    void tx_monitor_push(const float* samples, std::size_t n);
    // Moves up to n of the oldest samples into out; n becomes the number
    // moved.
    void tx_monitor_pop(float* out, std::size_t& n);
    void tx_monitor_clear();

    void post_decodermsg(const DecoderMsg& msg);
    void post_decodermsg_stub(const DecoderMsg& msg);
    void post_constelldatamsg(const RawDataMsg& msg);
    void post_rawdatamsg(const RawDataMsg& msg);
    void post_data_modem_event(const ModemStatMsg& msg);
    // A ModemStatMsg of this type alone, through post_data_modem_event.
    void post_modem_status(int type);
    int deliver_lcevt_user_event_message(const std::string& text);

    void setup_ms110a();
    void restart_data_server();
    // Whether a data server runs now (the receive thread asks).
    bool has_data_server();

    std::string my_call() const;
    void set_my_call(const std::string& call);
    std::string server_protocol() const;

    // ---- Members ----
    std::atomic<int32_t> data_mode_behavior_{0};
    std::atomic<bool> running_{true};
    std::thread run_thread_;
    std::thread encoder_thread_;
    std::thread decoder_thread_;
    std::unique_ptr<ModemDataServer> modem_data_server;
    data_server_factory make_server_;
    std::string server_address_;
    std::string msdmt_advert_;
    uint32_t server_port_ = 0;
    std::string server_protocol_ = "MS-DMT";
    std::mutex status_mutex_;
    std::mutex tx_monitor_mutex_;
    std::mutex cat_mutex_;
    // Guards my_call_ and server_protocol_, read by the other threads while
    // the control loop may replace them.
    mutable std::mutex strings_mutex_;

    ccir493_4_encoder ccir_encoder_;
    ccir493_4_encoder test_revertive_tone_;
    ccir493_4_encoder tune_tone_;
    ccir493_4_encoder selective_revertive_tone_;
    ccir493_4_encoder cw_tone_;
    mil_std_188_141a_encoder ale_encoder_;
    mil_std_188_141a_decoder ale_decoder_;
    ccir493_4_decoder ccir_decoder_;

    // An abort (ENC_TX_ABORT) is meant for the request on the air when it
    // comes; when the sound card's own abort has cut a request short first
    // (the host aborts the card, then the modem), for that request; with
    // no request in hand, for the queue (tx_abort_: dropped at the transmit
    // thread's next look). The rest is under abort_mutex_: requests_
    // numbers the requests taken, abort_for_ is the one an abort cuts short
    // and cut_by_card_ a request the card's abort cut whose own abort has
    // not come (kept until the request after it leaves).
    std::atomic<bool> tx_abort_{false};
    std::mutex abort_mutex_;
    uint64_t requests_ = 0;
    bool request_active_ = false;
    uint64_t abort_for_ = 0;
    uint64_t cut_by_card_ = 0;
    std::thread tx_monitor_thread_;
    // Keying. Every PTT request of the modem is made under ptt_mutex_
    // together with the state it decides, so that a release never lands
    // after the key of a later transmission. Each keyed transmission has a
    // number, which the sound card is given (number_transmission) and
    // carries back in its end report: only the end of the transmission the
    // key belongs to (keyed_transmission_) releases it. key_on_card_: its
    // samples reached the card; release_failed_: the last PTT off was
    // refused, so the radio's state is not known and the next write keys
    // afresh; released_transmission_: the last transmission whose key went.
    std::mutex ptt_mutex_;
    std::atomic<bool> ptt_active_{false};
    uint64_t transmissions_ = 0;
    uint64_t keyed_transmission_ = 0;
    bool key_on_card_ = false;
    bool release_failed_ = false;
    // The transmission under the key is a 110A message (set when it
    // starts).
    bool key_carries_110a_ = false;
    // A write of the other kind waits for the key's release. Every release
    // (refused ones too), abort and stop counts one event; the waiter reads
    // the count before it looks at the key, so that no event between its
    // look and its sleep is lost. The waiter sleeps without the PTT lock:
    // the abort must not wait for a PTT request in hand.
    std::mutex key_wait_mutex_;
    std::condition_variable key_event_;
    std::atomic<uint64_t> key_events_{0};
    uint64_t released_transmission_ = 0;
    // The sound card has carried a transmission number in an end report.
    bool card_numbers_ends_ = false;
    std::atomic<bool> selcall_enable_{false};
    std::atomic<bool> ms110a_enable_{false};
    std::atomic<int32_t> ms110a_tx_rate_{4};
    std::atomic<bool> ms110a_tx_long_{true};
    std::atomic<int32_t> ms110a_data_mode_{3};
    bool ms110a_ber_eom_ = false;
    bool ms110a_standard_eom_ = true;
    bool ms110a_zeros_eom_ = true;
    bool ms110a_ascii_garbage_eom_ = true;
    float ms110a_dcd_loss_variance_ = 0.01f;
    std::unique_ptr<mil_std_188_110a_encoder> ms110_encoder_;
    std::unique_ptr<mil_std_188_110a_decoder> ms110_decoder_;
    std::string ms110_rx_bytes_;
    float ms110a_eq_bw_ = 0.0f;
    float ms110a_agc_bw_ = 0.0f;
    bool ms110a_agc_enable_ = false;
    float ms110a_pll_bw_ = 0.0f;
    float ms110a_pll_bw_low_ = 0.0f;
    float ms110a_symsync_bw_ = 0.0f;
    std::atomic<double> frequency_{0.0};
    std::string my_call_ = "NOCALL";
    std::deque<float> tx_monitor_;
    dataif* dataif_;
    uint32_t logical_channel_;
    bool server_md_ = false;
    std::atomic<bool> scanning_{false};
    std::atomic<bool> user_scan_mode_{false};
    std::atomic<bool> linked_{false};
    TimerUs tx_monitor_timer_;
    std::atomic<bool> tx_monitor_empty_{false};
    // The tune-tone amplitude last set (the generator keeps its own copy).
    std::atomic<float> tune_tone_amplitude_{0.316f};

    // Wakes the transmit-monitor thread's timed sleep at stop.
    std::mutex wake_lock_;
    std::condition_variable wake_;
    // Raised by the control loop's six mailboxes and by stop.
    bus::wakeup loop_wake_;
};

}  // namespace ulmar
