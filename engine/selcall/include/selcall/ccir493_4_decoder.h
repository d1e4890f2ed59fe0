#pragma once
// CCIR 493-4 selective-call receiver: demodulator, word collector and call
// parser.
//
// ccir493_4_decoder takes 8 kHz audio in chunks of at most 80 samples (one
// symbol at 100 Bd), each sample tagged with the radio frequency it was
// captured on. The signal path is a non-coherent two-tone FSK discriminator
// (1870 Hz mark for a 1 bit, 1700 Hz space for a 0 bit, the audio pair of
// HF selective-calling equipment; the HF DSC pair is a different one): each
// tone is correlated over one symbol, the difference of the two magnitudes
// is sampled where the eye is widest, and decided as a bit; while a call is
// collected each bit is also weighed over its two neighbours, whose phase
// the sender's continuous-phase keying carries on. The tones follow
// the signal's offset (up to ±100 Hz, found over the dot pattern) and the
// symbol timing is found within a few symbols; both are held while a call is
// collected.
//
// The bits then hunt for the phasing sequence (125 in the direct position,
// 109 down to 104 in the delayed one), collect the call's words in a fixed
// buffer until the end of sequence (117 or 122 seen three times, or five
// failed words in a row), and the parser reads the call in its direct and
// delayed (time-diversity) copies: addresses, category, kind, page text,
// position, status fields, and for the own call family the privacy hash.
// Each copy of a character weighs by its own quality: a copy whose unsent
// tone holds far more than the call's noise (a static crash, or no FSK word
// at all) is damaged or erased and yields to the other copy, so one copy can
// never outvote a clean one by its size; where neither copy is plainly
// damaged and they read different words clearly, the character is unread.
//
// In parallel a 50 Hz Goertzel detector watches the discriminator output
// for the tone that a dot pattern produces (channel activity).
//
// Owner and thread: the modem owns one decoder and calls every operation on
// its decoder thread:
//
//   ccir493_4_decoder dec;
//   dec.init(frequency, 0, 8000.0f, 80, selcall::privacy_hash_param_a,
//            selcall::privacy_hash_param_b);
//   dec.log_enabled = true;
//   int r = dec.work(samples, frequencies, 80);
//   // 1: a call was decoded, read dec.call(); -1: a call was rejected (or,
//   // with no radio frequency known, channel activity); 3: phasing or a good
//   // word; 5: dot pattern; 2: channel activity; 0: nothing.
//   while (!dec.log_queue.empty()) { ... "[" UTC time "] " + front, pop ... }
//
// The modem's run thread may write activity_enable and threshold_factor at
// any time; both are atomic. Everything else belongs to the decoder thread.
//
// Errors go straight to the `log` mailbox as ERROR and WARNING lines; the
// decoder also prints "DEBUG: " diagnostics on standard output, which never
// reach the log. Received text goes into log lines only through
// bus::escape_received.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace selcall::detail {
class two_tone_demodulator;
}

// Kinds of decoded call (ccir493_4_call::kind).
namespace selcall::call_kind {
inline constexpr int page = 102;  // own family (or format 123), text and hash
inline constexpr int status_request = 103;
inline constexpr int status_response = 110;
inline constexpr int open_page = 116;
inline constexpr int selective = 120;
inline constexpr int position = 121;
inline constexpr int emergency_position = 122;
inline constexpr int test = 123;
inline constexpr int own_selective = 124;
inline constexpr int position_request = 125;
inline constexpr int page_ack = 126;
inline constexpr int own_test = 127;
}  // namespace selcall::call_kind

// What the last accepted call carried. A rejected call leaves it unchanged;
// an accepted call overwrites the fields its kind uses (the addresses, kind,
// category, closing value and page text always).
struct ccir493_4_call {
    // Digit form ("1234", "123456") for the standard and vendor calls, the
    // characters themselves for the own family. Raw text: escape it before
    // it goes into a log line.
    std::string destination_address;
    std::string source_address;
    int kind = 0;
    int category = 0;
    int closing = 0;  // 117, or 102 for kinds 102 and 126
    // Kinds 102 and 116, empty for the others; at most 91 bytes. Raw bytes
    // from the air.
    std::string page_text;

    // Kinds 121 and 122: the quadrant symbol, the four latitude symbols,
    // four longitude symbols and the check symbol (-1 where unreadable),
    // and the exclusive-or of all ten (0 for an accepted call).
    int position_status = 0;
    std::array<int, 9> position_values{};
    int position_check = 0;

    // Kind 110.
    float firmware_version = 0.0f;
    float rx_voltage = 0.0f;
    float tx_voltage = 0.0f;
    int signal = 0;
    float swr = 0.0f;
    std::string transceiver;
    std::string antenna;
    int power = 0;  // watts
    int temperature = 0;
    int last_called_id = 0;
};

class ccir493_4_decoder {
public:
    static constexpr int max_chunk = 80;
    static constexpr int word_slots = 400;
    static constexpr int ring_bits = 120;

    ccir493_4_decoder();
    ~ccir493_4_decoder();
    ccir493_4_decoder(const ccir493_4_decoder&) = delete;
    ccir493_4_decoder& operator=(const ccir493_4_decoder&) = delete;

    // Builds the signal path. frequency: the initial frequency tag;
    // marker_shift: the word stored after a call is marker_shift << 30; the
    // last two integers are recorded only (the modem passes the privacy-hash
    // parameters). Clears the log flag and enables the activity detector.
    void init(double frequency, int marker_shift, float sample_rate, int samples_per_symbol,
              int param_a, int param_b);

    // Demodulates one chunk (at most 80 samples; a longer one is logged and
    // cut to 80) with one frequency tag per sample. Returns 1 when a call
    // was decoded (read call()), -1 when a call was rejected or when channel
    // activity was seen with a frequency tag of 0.0, 3 for phasing or a good
    // word, 5 for a dot pattern or repeated activity, 2 for activity, else 0.
    int work(const float* samples, const double* frequencies, int count);

    // One decided bit into the word collector: 0 nothing, 3 phasing found or
    // a good word, 5 dot pattern while hunting, 1 the call is complete (then
    // parse_call()).
    int decode(unsigned char bit);

    // Parses the completed call, resets, and returns 1 (accepted: call() is
    // updated) or -1 (rejected). work() calls it when decode() returns 1.
    int parse_call();

    // Back to hunting; keeps the signal path, the activity detector, the
    // flags, the log queue and call().
    void reset();

    // A receive-form word unchanged when its check holds, else with bit 31
    // set (negative).
    static int check_word(unsigned int word);
    // The most frequent of the four copies that passed their check, the
    // earliest on a tie; a failed copy (negative) is no vote. -1 when none
    // passed.
    static int vote_format(int first, int second, int third, int fourth);
    // Power of the DFT bin nearest `frequency` over the first `count` values.
    static float goertzel_power(int count, float frequency, int sample_rate, const float* values);

    // Both address texts in digit form from the address characters.
    void set_address_digits(const std::vector<int>& destination, const std::vector<int>& source);
    // The two privacy-hash values of `length` source characters; 0, or -1
    // when source is null.
    int check_privacy_hash(const char* source, size_t length, int param_a, int param_b,
                           unsigned char* first, unsigned char* second);

    const ccir493_4_call& call() const { return call_; }
    // The tag of the first sample of the last chunk, and the wall-clock time
    // (seconds since 1970) of the last work() call.
    double frequency_tag() const { return frequency_tag_; }
    double receive_time() const { return receive_time_; }
    bool synchronised() const { return synchronised_ != 0; }
    // The tone offset the demodulator follows, in Hz (0 before init).
    float tone_offset_hz() const;
    int format_specifier() const { return format_; }

    // Set by the owner.
    std::atomic<bool> activity_enable{false};
    std::atomic<float> threshold_factor{10.0f};
    bool log_enabled = false;
    // "[FRQ <tag>][CCIR 493-4 SELCALL]: ..." lines, filled while log_enabled.
    std::deque<std::string> log_queue;

private:
    struct parse_state;
    // How one copy of a character came through, measured against the whole
    // call before it is parsed.
    struct copy_quality {
        float noise = 0.0f;    // mean power of the tone not sent, over its bits
        bool damaged = false;  // noisier than the call: it yields to a clean copy
        bool erased = false;   // a burst, or no FSK word at all: no evidence
    };

    // One bit with its soft value and the two tones' magnitudes summed (the
    // demodulator's, or ±1 and 1 for a bare bit).
    int take_bit(int bit, float soft, float tones);
    int hunt(int bit);
    int collect(int bit, float soft, float tones);
    int end_call();
    bool locked_early() const;
    int hunt_again();
    void advance_write_index();
    int detect_activity();
    void queue_line(const std::string& text);
    // Character `index` of the call from its two copies, -1 when unreadable;
    // `digit`: an address position of a digit-form call (00 to 99, or a
    // symbol of the stop set).
    int character(int index, bool digit = false) const;
    // Each copy's quality, and the soft gain, for the call being parsed.
    void weigh_copies(int n);
    bool slot_in_call(int slot) const;
    bool copy_in_call(int slot, int32_t& word) const;
    int reject();
    void read_status(ccir493_4_call& next);
    bool read_position(const parse_state& p, ccir493_4_call& next);
    int read_page_text(const parse_state& p, ccir493_4_call& next);
    void read_open_page_text(const parse_state& p, ccir493_4_call& next);
    bool hash_matches(const parse_state& p, int first, int second, bool report_match);

    // Signal path.
    std::unique_ptr<selcall::detail::two_tone_demodulator> demodulator_;
    int samples_per_symbol_ = 80;
    int sample_rate_ = 8000;
    std::array<float, 2 * max_chunk + 8> symbols_{};
    std::array<float, 2 * max_chunk + 8> symbol_tones_{};

    // Hunting.
    std::array<unsigned char, ring_bits> ring_{};
    int ring_position_ = 0;

    // Collecting.
    int32_t end_marker_ = 0;
    int synchronised_ = 0;
    std::array<int32_t, word_slots> words_{};
    // The soft value of every bit of every slot, first bit received first,
    // and both tones' magnitudes summed: the two copies of a character are
    // weighed together when they do not simply agree, each by how clean it
    // came.
    std::array<std::array<float, 10>, word_slots> soft_{};
    std::array<std::array<float, 10>, word_slots> tones_{};
    std::array<float, 10> word_soft_{};
    std::array<float, 10> word_tones_{};
    float soft_gain_ = 1.0f;  // soft value to log-likelihood, for the call being parsed
    std::array<copy_quality, word_slots> quality_{};
    float call_noise_ = 0.0f;   // the median of the copies' noise
    int write_index_ = 1;
    int marker_slot_ = -1;  // slot of the end marker of a completed call
    // The word that ended the call as its third closing symbol (the end
    // marker took its slot), else -1.
    int32_t closing_word_ = -1;
    std::array<int32_t, word_slots> direct_{};
    std::array<int32_t, word_slots> delayed_{};
    int direct_count_ = 0;
    int delayed_count_ = 0;
    int words_since_phasing_ = 0;
    int failed_words_ = 0;
    int bit_counter_ = 0;
    uint32_t accumulator_ = 0;
    int format_ = -1;
    int subtype_ = -1;

    double frequency_tag_ = 0.0;
    double receive_time_ = 0.0;

    // Activity detector.
    int activity_block_ = 128;
    std::vector<float> activity_buffer_;
    std::deque<float> power_history_;
    int detections_ = 0;

    int param_a_ = 0;
    int param_b_ = 0;

    ccir493_4_call call_;
};
