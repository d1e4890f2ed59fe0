#pragma once
// MIL-STD-188-110A serial-tone receiver.
//
// Takes the sound card's 48 kHz samples, finds the synchronisation preamble
// (1800 Hz carrier, 2400 symbols/s), reads the data rate and interleave
// length from its D1/D2 symbols, follows the count-down to the data, and
// then demodulates the data frames (8-PSK, QPSK, BPSK or the 75 bps 32-chip
// symbols), descrambles, deinterleaves and Viterbi-decodes them to bytes
// until it decides that the message has ended.
//
// The modem's receive thread owns one instance and calls `work` with every
// 1440-sample block while the 110A modem is enabled. Each call appends the
// decoded bytes (shaped by the data mode), the status records produced in
// the block and the equalised symbols (for the constellation display), and
// returns 1 when a message ended during the call.
//
// Chain per block: Hilbert decimation to 24 kHz complex -> mix down from
// 13.8 kHz (the decimator's alternating sign moves the 1800 Hz carrier
// there) -> resampling to 4800 samples/s (2 per symbol) -> optional AGC ->
// the receive state machine:
//   0 hunting   two preamble detectors: a coherent one (liquid's qdetector
//               on a three-superframe template) and a non-coherent
//               superframe correlator (ms110a/preamble_correlator.h) whose
//               detection waits up to 2 s for the coherent one to confirm
//               (the coherent one, the costlier, runs only for 2 s after
//               the correlator has seen a smaller peak, started over the
//               correlator's buffer)
//               (a short preamble is confirmed by a fresh coherent detector
//               as soon as its three superframes are in, since the audio
//               may end soon after a short message); a detection replays
//               the buffered samples into state 1;
//   1 preamble  symbol timing, equaliser training on the known superframe
//               openings, carrier tracking, 32-symbol block decisions, the
//               count-down C1 C2 C3 and the D1/D2 vote;
//   2 data      data symbols -> soft bits -> deinterleaver -> Viterbi -> bytes
//               (with the block equaliser at short interleave, 2400 to
//               600 bps, each interleaver block is equalised once more with
//               the code's soft view of its symbols before it is decoded);
//   3 probe     known symbols: equaliser training, error count for the BER,
//               45-degree cycle-slip correction;
//   4 finish    publishes the closing record and returns to hunting.
//
// A message ends on the standard end-of-message pattern (4B 65 A5 B2,
// exactly: data that merely resemble it go through) followed by loss of
// lock or carrier, on 19 zero bytes in a row, 200 bytes
// after the pattern without a signal loss, on a BER above 0.5 or data that
// does not hold up (the decoded bits, coded again, contradict too much of
// the confidence of the soft bits they came from: in one long block, in
// four short blocks in a row, or in a short message's first block after a
// preamble not read whole; "EOM (BER)" too). A short block that fails
// that check, unless it carries the end pattern or the zeros behind it,
// and a short-interleave message's first blocks in which the decoder
// expects over 1 % of the bits wrong are held back until a later block
// passes; a message that ends before one does ends with its last block
// that passed, and the held bytes are dropped. It also ends on excessive
// garbage in the ASCII data modes, or on `force_eom`. The closing record says
// whether the pattern was matched (`eom_pattern`); its first three bytes have
// then been delivered and end the data.
//
// A message ends where it ends: a zero run delivers neither its zeros nor,
// before them, the pattern and flush a fade spoilt, so the last few dozen
// bytes are held back until they cannot be that. A spoilt pattern is one
// read a bit off, or up to four bits off where the decoder was not sure
// of each bit that differs (what it was sure of is what was sent: text
// comes within two bits of the pattern, and its "Ke" is the pattern's
// first two bytes); read so with the flush's zeros behind it (18 bytes,
// within four set bits), it ends the message without a zero run, and the
// receiver waits for the signal to go as after the pattern itself.
// A message ends where its signal ends, to within a frame: the block
// equaliser's data symbols reach the decoder only once the probe after
// their frame has matched its known symbols (after probes that did not,
// three in a row; frames that complete a block, as a transmission's last
// ones do, on weaker probes). A message that loses its signal, or is
// ended by hand, decodes the block the signal ended in with the symbols
// after its last such frame as erasures, and delivers its bytes up to the
// first with more than a quarter of its coded bits erased. With the other
// equalisers, at short interleave each block's bytes wait for the next
// block, and a message that loses its signal drops
// its last block when the stop explains it (its data check well below the
// message's blocks before it, the signal gone within it): a block read
// after a transmitter stopped passes the data check on the message's last
// bits.
//
// Diagnostics go to standard output and standard error, never to the engine
// log.
//
// Threads: `work` runs on the receive thread. `force_eom` and the option and
// tuning setters may be called from another thread (the modem's control
// loop): they only set atomic flags, which `work` applies at its next
// sample, so the owner needs no lock around them. Everything else is for
// the receive thread only.

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ms110a/block_equalizer.h"
#include "ms110a/carrier_tracking.h"
#include "ms110a/dfe.h"
#include "ms110a/fec.h"
#include "ms110a/frame_formatter.h"
#include "ms110a/hilbert_decimator.h"
#include "ms110a/interleaver.h"
#include "ms110a/preamble_correlator.h"
#include "ms110a/scrambler.h"
#include "ms110a/soft_decoder.h"
#include "ms110a/walsh_rake.h"

struct nco_crcf_s;
struct resamp_crcf_s;
struct agc_crcf_s;
struct qdetector_cccf_s;
struct symsync_crcf_s;
struct eqrls_cccf_s;
struct eqlms_cccf_s;
struct modemcf_s;

// One status record of the receiver.
struct ms110a_rx_status {
    double ber = 0.0;               // mean of the last 4800 per-check error counts
    float fer = 0.0f;               // carrier frequency error, Hz
    uint64_t bit_errors = 0;        // errors on known symbols (75 bps: chips) since data entry
    uint64_t total_bits = 0;        // data-symbol counter since data entry
    int64_t total_syms = 0;         // equaliser output symbols since data entry
    uint32_t rate_index = 9;        // rate of the message, 9 when none
    uint32_t long_interleave = 0;   // 1 for long interleave
    std::string status;             // "IDLE" or "RECEIVE"
    std::string state;              // stage: "IDLE", "PREAM<n>", "PREAM_NCOH<n>", "DATA", "RESET", "EOM (...)"
    std::string mode;               // "HUNTING", "PREAMBLE" or the rate text with "S"/"L"
    bool eom = false;               // this record closes a message
    // The standard end-of-message pattern was recognised in this message:
    // the data delivered ends with its first three bytes (4B 65 A5), which
    // the caller may trim. False when the message ended any other way.
    bool eom_pattern = false;
};

class mil_std_188_110a_decoder {
public:
    using cf = std::complex<float>;

    enum receive_state {
        state_hunting = 0,
        state_preamble = 1,
        state_data = 2,
        state_probe = 3,
        state_finish = 4,
    };
    // Equaliser kinds: 0 RLS, 2 the decision-feedback equaliser (the
    // modem's choice), 3 the block equaliser (ms110a/block_equalizer.h) on
    // the data frames of 2400 to 150 bps, with the decision-feedback
    // equaliser on the preamble and at 75 bps; any other value LMS.
    enum equalizer_kind { equalizer_rls = 0, equalizer_lms = 1, equalizer_dfe = 2, equalizer_block = 3 };
    // The block equaliser: measured better than the decision-feedback one
    // at every rate it runs, on single paths and on fading multipath.
    static constexpr int default_equalizer = equalizer_block;

    static constexpr float input_rate = 48000.0f;
    static constexpr float baseband_rate = 4800.0f;
    static constexpr int samples_per_symbol = 2;

    explicit mil_std_188_110a_decoder(int equalizer_kind = default_equalizer);
    ~mil_std_188_110a_decoder();
    mil_std_188_110a_decoder(const mil_std_188_110a_decoder&) = delete;
    mil_std_188_110a_decoder& operator=(const mil_std_188_110a_decoder&) = delete;

    // Builds every block afresh and returns to hunting with default options.
    void init();

    // Runs n samples (48 kHz) through the receiver. data_mode is the modem's
    // `ms110aDataMode` number (ms110a/fec.h). Appends to the three outputs;
    // returns 1 when a message ended during the call (the rest of the block
    // is then dropped), else 0. Non-finite samples are taken as 0.
    int work(int data_mode, const float* samples, unsigned n, std::vector<uint8_t>& bytes,
             std::vector<ms110a_rx_status>& status, std::vector<cf>& symbols);

    // Ends the current message (or, while hunting, produces a "RESET"
    // record): the next sample processed by `work` publishes the closing
    // record, returns to hunting and makes that call return 1. Prints
    // "*** Force RX EOM".
    void force_eom();

    // Options (one-byte flags, printed on standard error, effective at the
    // next sample).
    void set_agc_enable(int value);
    void set_ber_eom(int value);
    void set_standard_eom(int value);
    void set_zeros_eom(int value);
    void set_ascii_garbage_eom(int value);

    // Tuning is fixed: these print "tuning not enabled!" and change nothing.
    void set_symsync_bw(float value);
    void set_eq_bw(float value);
    void set_pll_bw(float value);
    void set_pll_bw_low(float value);
    void set_agc_bw(float value);
    void set_dcd_loss_variance(float value);

    // Switches the coherent preamble detector off (or back on), leaving
    // acquisition to the non-coherent correlator: a diagnostic for
    // measuring that path on its own. On by default.
    void set_coherent_detection(bool enabled) { coherent_detection_ = enabled; }

    // --- Inspection (receive thread) ---
    int state() const { return state_; }
    const ms110a_rx_status& current_status() const { return status_; }
    int rate_index() const { return rate_index_; }
    bool long_interleave() const { return long_interleave_; }
    int equalizer() const { return block_ ? equalizer_block : equalizer_kind_; }
    const ms110a_ekf& ekf() const { return ekf_; }
    const ms110a_lock_monitor& lock_monitor() const { return lock_; }
    bool waiting_for_loss() const { return eom_waiting_; }

    // --- Steps of the chain, public so that each can be exercised alone ---

    // Delivers one decoded byte as the data mode shapes it, and runs the
    // ASCII-garbage end-of-message rule.
    void deliver_byte(int data_mode, uint8_t b, std::vector<uint8_t>& out);
    // The end-of-message rules and delivery for the bytes of one decoding:
    // the bytes before it go out (short of the last few, which may yet be
    // a spoilt end; at short interleave this decoding's wait for the next),
    // the rest at the message's end.
    void handle_decoded_bytes(int data_mode, const std::vector<uint8_t>& decoded,
                              std::vector<uint8_t>& out);
    // The same for bytes decoded elsewhere, with the bits of each (parallel
    // to `decoded`, the first bit in the most significant) that their
    // decoder was not sure of: a pattern a few bits off ends the message
    // only where those bits are doubtful.
    void handle_decoded_bytes(int data_mode, const std::vector<uint8_t>& decoded,
                              const std::vector<uint8_t>& doubtful_bits, std::vector<uint8_t>& out);
    // The standard pattern 4B 65 A5 B2, exactly.
    static bool eom_match(const uint8_t window[4]);
    // The block value (0 .. 7) whose 32-symbol pattern best matches the
    // descrambled preamble symbols, by correlation magnitude.
    static int decide_preamble_symbol(const cf y[32]);
    // The power of 32 descrambled symbols correlated with a block pattern.
    static float pattern_power(const cf y[32], int value);
    // The 75 bps symbol (0 .. 3) whose normal or exceptional 32-chip
    // pattern best matches the chips (values 0 or 4); errors = chips that
    // disagree with it.
    static int decide_walsh_75(bool exceptional, const int chips[32], int& errors);
    // 0 when the preamble count-down has reached zero, -1 otherwise (keeps
    // the anchor of the count sequence between calls).
    int check_sequence(const std::vector<int>& counts);

private:
    struct ncoh_result {
        bool detected = false;
        int rate_index = 9;
        bool long_interleave = false;
        bool count_known = false;   // its count was read: frames_remaining holds
        uint32_t frames_remaining = 0;
        uint32_t symbols_to_skip = 0;
    };
    struct pending_detection {
        bool active = false;
        uint32_t count = 0;
        std::vector<cf> samples;
        float phase = 0.0f;
        float frequency = 0.0f;
        float amplitude = 0.0f;
        float offset_fraction = 0.0f;
        float ratio = 0.0f;
        uint32_t replay_start = 100;   // replay samples ahead of the superframe
        uint32_t read_at = 100;        // replay samples ahead of the superframe read
        // Pending samples after which a short preamble is confirmed on
        // what has arrived (0: no such confirmation due).
        uint32_t confirm_at = 0;
    };
    struct acquisition_estimates {
        float rxy, gamma, tau, dphi, phi;
    };

    void release();
    void build_reference_sequences();
    void make_preamble_detector();
    // A coherent detector on the three-superframe template (the caller
    // destroys it under the FFT planner's lock).
    qdetector_cccf_s* new_preamble_detector() const;
    void setup_equalizers();
    void set_bandwidths();
    void reset();
    void apply_requests();

    void mix_down(const cf* in, unsigned n, cf* out);
    unsigned resample(const cf* in, unsigned n, cf* out);
    int demodulate(int data_mode, const cf* x, unsigned n, std::vector<uint8_t>& bytes,
                   std::vector<ms110a_rx_status>& status, std::vector<cf>& symbols);

    // Symbol level.
    int equalize(cf x, cf& y);
    void train_equalizer(cf reference, cf y);
    // The data symbol nearest to a descrambled output in the rate's
    // constellation, scrambled again by s (the channel symbol sent).
    cf data_decision(cf descrambled, int32_t s) const;
    // Lock and coherence update of the decision-feedback equaliser, given
    // the symbol decided or known for its last output; true at lock.
    bool update_dfe_coherence(cf symbol);
    // The block equaliser's data and probe states (decoder_block.cpp).
    bool block_data() const;
    void block_data_step(int data_mode, cf x, std::vector<uint8_t>& bytes,
                         std::vector<ms110a_rx_status>& status, std::vector<cf>& symbols);
    void block_probe_step(int data_mode, cf x, std::vector<uint8_t>& bytes,
                          std::vector<ms110a_rx_status>& status, std::vector<cf>& symbols);
    // Demodulates what the block equaliser has finished.
    void block_results(int data_mode, std::vector<uint8_t>& bytes, std::vector<cf>& symbols);
    // A probe showed the signal: the data symbols before it go to the decoder.
    void confirm_frames(int data_mode, std::vector<uint8_t>& bytes);
    // Whether the data waiting complete an interleaver block.
    bool waiting_frames_end_block() const;
    // At a message's end on the loss of its signal (or by hand): the block
    // the signal ended in is decoded with the symbols after the signal's
    // last frame as erasures, and its bytes decoded mostly from the signal
    // join the message.
    void decode_to_signal_end(std::vector<uint8_t>& out);
    // Soft bits of one equalised data symbol; returns how many.
    unsigned data_soft_bits(const ms110a_block_equalizer::output& o, uint8_t soft[3]);
    // Iterative equalisation of short interleaver blocks: a block's data
    // outputs are held until it is complete, then equalised again with the
    // code's view of their symbols as priors before they are decoded.
    bool iterative() const;
    void prepare_iterations();
    void hold_for_iterations(int data_mode, const ms110a_block_equalizer::output& o, std::vector<uint8_t>& bytes);
    // The soft bits of the held block's symbols, in transmission order.
    void held_soft_bits(std::vector<uint8_t>& out);
    bool block_settled() const;
    void iterate_block();
    // The prior of each held symbol from the code's extrinsic ratios of
    // its bits (in transmission order).
    void symbol_priors(const std::vector<float>& ratios);
    void ekf_update(float e);
    bool carrier_lost();

    // States.
    void hunting_step(cf s, std::vector<ms110a_rx_status>& status);
    // Starts the coherent detector (afresh, over the correlator's buffer)
    // unless it is running, and keeps it running for the next 2 s. True
    // when it found a preamble in the buffer and acquired.
    bool wake_coherent_detector();
    // Acquires from the coherent detector's buffer and the samples after it.
    void acquire_coherent(const cf* buffer, std::span<const cf> after);
    // Where a coherent detection confirmed the correlator's reading: the
    // frame that its count names as the preamble's last and the frame it
    // read, both counted from the detection's start (-1: none).
    struct correlator_count {
        int last_frame = -1;
        int read_frame = -1;
    };
    // correlator_read: the correlator read this preamble's rate (and for
    // a non-coherent start its count), which vote with the frames; at a
    // coherent start `count` places its count.
    void acquire(const acquisition_estimates& est, bool noncoherent, bool correlator_read,
                 correlator_count count);
    // Gives up waiting for the coherent detector: acquires from the
    // pending non-coherent detection.
    void acquire_pending();
    // Where the pending correlator reading's count places the preamble,
    // for a coherent detection starting at this sample of the replayed and
    // pending ones.
    correlator_count place_correlator_count(long coherent_start) const;
    // A pending detection of a short preamble, once its three superframes
    // have arrived: runs a fresh coherent detector over them, with silence
    // after them, so that the acquisition does not wait for the audio that
    // the usual detector needs behind a preamble. True when it acquired.
    bool confirm_short_preamble();
    // Reads the superframe at buffer offset i0. `pooled`: its opening is
    // judged on the pattern powers of its neighbours' openings added to
    // its own.
    bool ncoh_decode(int i0, float phase, float frequency, bool pooled = false);
    // Reads the correlator's peak superframe, else the nearest ones of the
    // same preamble; the buffer offset of the one read, or -1.
    int ncoh_decode_near(const preamble_match& match);
    void preamble_step(cf x, std::vector<ms110a_rx_status>& status, std::vector<cf>& symbols);
    void preamble_frame(std::vector<ms110a_rx_status>& status);
    void rate_decision(int d1, int d2, std::vector<ms110a_rx_status>& status);
    // Whether the frames read clearly place the end of the count-down at
    // the frame just read.
    bool count_down_agrees(int vote_d1, int vote_d2) const;
    // Whether the frames read make a whole preamble of the rate with this
    // D1/D2: those that speak all counting down in step to the last.
    bool preamble_read_whole(int d1, int d2) const;
    // The rate pair the frames of a coherent start read (a pair that names
    // no rate this receiver takes when they read none).
    void frames_rate_vote(int& d1, int& d2) const;
    // Whether the frame just read, with this count, ends a short preamble
    // whose count-down a coherent start did not see end (adds its vote).
    bool short_preamble_ends(int count, bool count_form);
    // Back to hunting after a preamble whose rate or count-down is refused.
    void refuse_preamble(std::vector<ms110a_rx_status>& status);
    void data_entry(std::vector<ms110a_rx_status>& status);
    // At data entry: the frequency the oscillator keeps through the data.
    void hold_data_frequency();
    void return_to_hunting();
    // 24 frames without the end of a count-down.
    void bail_out(std::vector<ms110a_rx_status>& status);
    void publish_idle(std::vector<ms110a_rx_status>& status);
    // Sets the record's texts and rate, its numbers to 0, end of message off.
    void start_record(const char* mode, const std::string& stage, const char* status, int rate_index,
                      bool long_interleave);
    void data_step(int data_mode, cf x, std::vector<uint8_t>& bytes,
                   std::vector<ms110a_rx_status>& status, std::vector<cf>& symbols);
    void probe_entry();
    void probe_step(cf x, std::vector<ms110a_rx_status>& status, std::vector<cf>& symbols);
    void finish_step(std::vector<uint8_t>& bytes, std::vector<ms110a_rx_status>& status);
    // Asynchronous data modes: start/stop framing.
    void async_bits(int data_mode, uint8_t b, std::vector<uint8_t>& out);
    void async_deframe(int data_mode, bool bit, std::vector<uint8_t>& out);
    // Delivery of the bytes the end rules let through (undelivered_).
    // Delivers the oldest `count` of them (fewer when the garbage rule
    // ends the message: the rest is then dropped).
    void release_undelivered(int data_mode, size_t count, std::vector<uint8_t>& out);
    // Delivers their first `bits` bits (a part byte only in the
    // asynchronous modes) and drops the rest.
    void cut_undelivered(int data_mode, size_t bits, std::vector<uint8_t>& out);
    // A message ended by its zero run: neither the run nor, before it, a
    // pattern and flush a fade spoilt are delivered.
    void drop_spoilt_end(int data_mode);
    // A pattern a bit off (or a few where the decoder doubted them) with the
    // flush's zeros behind it, though no zero run: the message ends there,
    // waiting for the signal to go. True when it did.
    bool ends_on_spoilt_pattern(int data_mode, const std::function<uint8_t(size_t)>& doubt,
                                std::vector<uint8_t>& out);
    void handle_bytes(int data_mode, const std::vector<uint8_t>& decoded, const std::vector<uint8_t>* doubt,
                      std::vector<uint8_t>& out);
    // The bits the decoder was not sure of in a byte of undelivered_.
    uint8_t doubtful_bits(size_t undelivered_index);
    // Drops the oldest `count` of undelivered_.
    void forget_undelivered(size_t count);
    // At the message's end (finish state): what is still held goes out,
    // short of a spoilt end and of a last block the signal's loss explains.
    void release_at_end(std::vector<uint8_t>& out);
    bool holds_latest_decoding() const;
    bool stop_explains_latest_decoding() const;
    // The data check of a decoding that went on to delivery.
    void note_decoding_check(const ms110a_fec::agreement& a);
    void periodic_status(std::vector<ms110a_rx_status>& status);
    // Data and probe states: the next symbol (if this sample completed
    // one), the periodic record and the scrambler's value for it.
    bool next_data_phase_symbol(cf x, cf& y, int32_t& scrambler_value,
                                std::vector<ms110a_rx_status>& status);
    // Soft-bit steps per unit of log-likelihood ratio at the message's rate.
    double soft_per_log_likelihood() const;
    // Returns true when the bit completed an interleaver block.
    bool push_soft_bit(int data_mode, uint8_t soft, std::vector<uint8_t>& bytes);
    // After a block's decoding: closes the message on its end pattern when
    // the bits the decoder still holds back are the pattern's end and its
    // flush (see the definition).
    void close_on_held_pattern(int data_mode, std::vector<uint8_t>& bytes);
    // The data gate, after each decoding of a completed block: whether the
    // decoded bits still explain the soft bits they came from. A refused
    // decoding (a fade, or a signal that is not the message's) waits at
    // short interleave for a later one that passes; garbage (a misread
    // acquisition, refusals over several blocks in a row) ends the message.
    enum class gate_verdict { passes, refused, garbage };
    gate_verdict data_gate(const ms110a_fec::agreement& a);
    // A short-interleave message's first decoding that the decoder itself
    // expects to hold too many wrong bits (a fade over the block) is held
    // back, not delivered, until the message shows that it goes on past
    // it; a message that ends there is dropped. What to do with `decoded_`:
    enum class vouching { deliver, hold, drop };
    vouching vouch_for_decoding(const ms110a_fec::agreement& a);
    bool vouching_needed() const;
    // Holds a decoding the gate refused (drop: held too long from the
    // message's start).
    vouching hold_refused();
    // Whether the held and the current decoding carry the message's end:
    // its end pattern or the zero run behind it.
    bool shows_message_end(int data_mode);
    void add_chip_75(int data_mode, int chip, std::vector<uint8_t>& bytes);
    // 75 bps with the decision-feedback equaliser kind: one data chip into
    // the multipath-combining correlator, and its decided symbols to the
    // decoder.
    void walsh_rake_step(int data_mode, int32_t scrambler_value, std::vector<uint8_t>& bytes);
    bool exceptional_symbol_75();
    double ber_update(int errors);
    // A probe symbol's bit errors against its known value, into the BER;
    // the demodulator's phase error in `phase_error`. True when the BER
    // rule has ended the message.
    bool probe_ends_message(cf descrambled, int known, float& phase_error);
    void loss_handling();
    // The end pattern was seen: wait for the signal to go.
    void wait_for_loss();
    void end_of_message(const char* stage);

    // Front end.
    std::unique_ptr<ms110a_hilbert_decimator> hilbert_;
    nco_crcf_s* mixer_ = nullptr;
    resamp_crcf_s* resampler_ = nullptr;
    agc_crcf_s* agc_ = nullptr;
    bool carry_valid_ = false;   // an odd input sample waiting for its pair
    float carry_ = 0.0f;

    // Detection.
    qdetector_cccf_s* detector_ = nullptr;
    ms110a_preamble_correlator correlator_;
    std::vector<cf> replay_;
    size_t replay_index_ = 0;
    pending_detection pending_;
    uint32_t coherent_awake_ = 0;   // samples the coherent detector still runs for
    ncoh_result ncoh_;
    float input_gain_ = 1.0f;   // brings the detected signal to unit power
    float coherence_scale_ = 1.0f;   // of the equaliser's output, set at data entry

    // Reference sequences (8-PSK points).
    std::vector<cf> template_;
    std::vector<cf> training_;
    std::vector<cf> scrambling_reference_;
    std::array<std::array<cf, 32>, 8> block_patterns_{};

    // Symbol timing, carrier, equalisers.
    int equalizer_kind_ = equalizer_dfe;
    unsigned taps_ = 20;
    symsync_crcf_s* symsync_ = nullptr;
    nco_crcf_s* carrier_ = nullptr;
    eqrls_cccf_s* eqrls_ = nullptr;
    eqlms_cccf_s* eqlms_ = nullptr;
    std::unique_ptr<ms110a_dfe> dfe_;
    // Soft-bit steps per unit of log-likelihood ratio from the block equaliser.
    static constexpr float block_soft_per_log_likelihood = 6.0f;
    bool block_kind_ = false;   // kind 3: the DFE above runs the preamble and 75 bps
    std::unique_ptr<ms110a_block_equalizer> block_;
    std::vector<ms110a_block_equalizer::output> block_out_;
    ms110a_soft_decoder soft_decoder_;
    std::vector<ms110a_block_equalizer::output> iteration_block_;   // data outputs of the block being filled
    // Data outputs since the last probe that showed the signal: the decoder
    // gets them once a probe after them does; after the signal's last
    // frame they are no data.
    std::vector<ms110a_block_equalizer::output> unconfirmed_;
    // Of the probes after them but the latest, the least beyond noise
    // (standard deviations).
    double weakest_waiting_probe_ = std::numeric_limits<double>::infinity();
    int signal_probes_in_row_ = 0;   // the latest probes that showed the signal
    std::vector<int> coding_position_;   // of each bit of a short block, in transmission order
    std::vector<uint8_t> block_soft_;    // of the held block, see iterate_block
    std::vector<float> iteration_ratios_, coded_ratios_, extrinsic_ratios_;   // work space
    std::vector<ms110a_block_equalizer::prior> iteration_priors_;
    // The data gate judges an iterated block on its soft bits from before
    // the iterations: those after agree with the code's view by their making,
    // even where that view is wrong.
    ms110a_fec gate_fec_;
    std::vector<uint8_t> gate_soft_, gate_decoded_;
    ms110a_fec::agreement gate_agreement_;
    double probe_agreement_ = 0.0;   // of the probe being output, see block_results
    double probe_weight_ = 0.0;
    ms110a_walsh_rake rake_;   // 75 bps data and preamble blocks with the decision-feedback kind
    // The correlator's values of recent preamble blocks: (block number, value).
    std::array<std::pair<int64_t, int>, 16> rake_blocks_{};
    float rake_quality_ = 0.0f;   // smoothed quality of those reads
    // The oscillator's mean turn per symbol in each 32 symbols of the
    // locked preamble, and the sum of the ones still to come.
    std::vector<float> locked_frequencies_;
    float detected_frequency_ = 0.0f;   // rad/symbol, the detector's estimate at acquisition
    double locked_turn_ = 0.0;
    uint32_t locked_turn_symbols_ = 0;
    float rake_evidence_ = 0.0f;  // data symbols' quality summed towards the lock monitor's evidence
    unsigned rake_evidence_symbols_ = 0;
    modemcf_s* psk8_ = nullptr;
    modemcf_s* qpsk_ = nullptr;
    modemcf_s* bpsk_ = nullptr;
    unsigned output_toggle_ = 0;
    unsigned silent_samples_ = 0;   // exactly zero samples in a row after symbol timing
    uint32_t silent_symbols_ = 0;   // data-phase symbols of such samples only, in a row
    ms110a_ekf ekf_;
    ms110a_lock_monitor lock_;
    ms110a_carrier_check carrier_check_;
    ms110a_slip_detector slip_;

    // Preamble.
    size_t preamble_position_ = 0;
    std::array<cf, 32> block_buffer_{};
    int block_count_ = 0;
    std::vector<int> decisions_, counts_, d1_list_, d2_list_;
    // The frame index (from the first replayed one) that each reading of
    // the preamble names as its last: at a non-coherent start every clear
    // frame's, at a coherent one a short preamble's frames and the
    // correlator's count it confirmed.
    std::vector<int> last_frame_votes_;
    // The rate pair the correlator read for this preamble (-1: it read none).
    int correlator_d1_ = -1, correlator_d2_ = -1;
    // The frame, counted as last_frame_votes_ counts them, whose count the
    // correlator read (-1 also where none).
    int correlator_frame_ = -1;
    // Per frame read (parallel to counts_): whether its opening read as a
    // preamble frame's, whether its count digits have the right form, and
    // its rate blocks.
    struct frame_reading {
        bool opening_clear = false;
        bool count_form = false;
        int d1 = -1, d2 = -1;
    };
    std::vector<frame_reading> frames_read_;
    uint32_t frames_decoded_ = 0;
    int anchor_ = 0;

    // Data.
    ms110a_scrambler scrambler_;
    ms110a_frame_formatter frame_formatter_;
    ms110a_deinterleaver deinterleaver_;
    ms110a_fec fec_;
    std::vector<uint8_t> deinterleaved_;
    int block_soft_bits_ = 0;        // soft bits pushed into the deinterleaver's current block
    int data_mode_ = 2;              // of the message being received (work's argument)
    int rate_index_ = 9;
    bool long_interleave_ = false;
    int data_symbols_ = 0;
    int known_symbols_ = 0;
    int data_position_ = 0;
    int known_position_ = 0;
    std::vector<int> known_buffer_;
    std::array<int, 32> chips_{};
    std::array<cf, 32> chip_received_{};   // descrambled feed-forward outputs of the chips
    int chip_count_ = 0;
    int exceptional_counter_ = 0;
    std::vector<uint8_t> ber_window_;
    unsigned ber_next_ = 0;
    unsigned ber_sum_ = 0;
    std::vector<uint8_t> decoded_;   // work buffer of one decoding
    unsigned decoded_blocks_ = 0;    // blocks decoded since data entry
    unsigned garbage_blocks_ = 0;    // of them, the latest in a row that failed the data gate
    std::vector<uint8_t> held_;      // decoded bytes held back until the message goes on
    unsigned held_decodings_ = 0;    // of them, decodings held from the message's start
    bool message_released_ = false;  // a decoding of this message has gone out
    bool preamble_whole_ = false;    // the preamble was read whole (preamble_read_whole)

    // End of message.
    std::deque<uint8_t> eom_window_;
    unsigned zero_run_ = 0;
    bool eom_waiting_ = false;
    uint32_t closing_run_ = ms110a_lock_monitor::coherence_run;   // of the lock monitor once the pattern is seen
    unsigned eom_wait_count_ = 0;
    bool pattern_delivered_ = false;   // 4B 65 A5 went out before the match
    // The message is closing on the loss of its signal, or by hand: what
    // the decoder holds of the signal is still to be decoded.
    bool signal_lost_ = false;
    std::deque<bool> garbage_window_;
    unsigned garbage_count_ = 0;

    // Decoded bytes the end rules let through, held back from the client
    // until they cannot be a spoilt end pattern with its flush and zero
    // run, and at short interleave until the block after theirs passes.
    std::vector<uint8_t> undelivered_;
    // Where each of them came from (parallel): its number at the decoder,
    // or -1 with the bits its caller doubted.
    struct byte_origin {
        int64_t number = -1;
        uint8_t doubt = 0;
    };
    std::vector<byte_origin> undelivered_origin_;
    uint64_t next_byte_number_ = 0;   // the decoder's number of the next byte handled
    size_t latest_decoding_at_ = 0;   // where the latest decoding's bytes begin in it
    size_t end_cut_bits_ = std::string::npos;   // of it, the bits that may go out at the end
    int delivery_mode_ = 2;           // data mode of those bytes
    // The data check (contradicted share of confidence) of the latest
    // decoding delivered or held (-1: not measured), the symbol count at
    // which it completed, and the sum and number of those before it.
    double latest_check_ = -1.0;
    int64_t latest_decoding_symbol_ = 0;
    double earlier_check_sum_ = 0.0;
    unsigned earlier_checks_ = 0;
    // Asynchronous modes: the newest 32 bits let through, searched at every
    // bit for the end pattern.
    uint32_t eom_bits_ = 0;
    int eom_bit_count_ = 0;
    int async_position_ = -1;   // -1 waiting for a start bit, 0 .. 7 data bits, 8 the stop bit
    uint8_t async_character_ = 0;

    int state_ = state_hunting;
    ms110a_rx_status status_;
    bool coherent_detection_ = true;

    // Options and requests from other threads.
    std::atomic<uint8_t> agc_enable_{0};
    std::atomic<uint8_t> standard_eom_{1};
    std::atomic<uint8_t> zeros_eom_{1};
    std::atomic<uint8_t> ber_eom_{1};
    std::atomic<uint8_t> ascii_garbage_eom_{1};
    std::atomic<bool> force_eom_requested_{false};
};
