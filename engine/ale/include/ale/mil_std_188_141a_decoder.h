#pragma once
// Receive half of the ALE codec (MIL-STD-188-141B ALE and AQC-ALE).
//
// The modem's receive thread feeds work() with the receive audio at 8000
// samples per second in blocks of at most 80 samples, each sample tagged
// with the radio frequency it was captured on. Inside:
//
//  - the 8-FSK demodulator (demod) weighs the eight tones per sample with a
//    sliding 64-point transform over the tone bins, finds the 392 ms word
//    boundaries by adding the soft values of the three copies of every bit
//    and Golay decoding the result, and appends each word to
//    rx_word_buffer_; a word starts a transmission only when it decodes
//    without a correction, and the slots before it are then read back on
//    its timing (from the last ten words' samples) as slots where a word is
//    due, so that words too weak to start it are not lost. Once a
//    transmission is heard it follows its word slots, where the Golay code
//    may correct up to three bits per half of a word that stands clearly
//    above every other codeword; a slot without a word becomes a lost-word
//    marker and the second such slot in a row ends the transmission. Where
//    another timing of the slots explains the last words of signal clearly
//    better (a repeated word followed a whole number of symbols out of
//    step, which shows where the repetition ends), the transmission's words
//    are withdrawn and it starts afresh on that timing. On the way it
//    reports ALE signal presence (a 512-point transform), the start of a
//    scanning call and the SINAD (a 2048-point transform);
//  - message assembly: when an ALE transmission has ended, the word decoders
//    (addresses, commands, AMD text) consume rx_word_buffer_ from the front
//    and fill `assembly_`; each complete message becomes an ale_message in
//    rx_messages. AQC-ALE transmissions are followed word by word and closed
//    as soon as they are complete.
//
// rx_word_buffer_ entries hold the 24-bit word in their low 32 bits and the
// frequency tag (whole hertz, see ale/ale_word.h) in the high 32 bits;
// ale::lost_word_marker stands for a word that was expected but lost.
//
// The receive side is lenient where the transmit side is strict: its
// 94-character text set also lets CR and LF pass, and characters outside a
// set become SUB (0x1A) so that damage stays visible in the text.
//
// Owned by the modem; run only by the modem's receive thread, which also
// reads rx_messages, rx_texts, scan_call_address and the accessors between
// calls of work(). The object takes no lock; only call_detect_threshold may
// be written from another thread. DEBUG and WARNING lines go to the engine
// log; activity lines are queued in rx_texts for the modem to log.

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "ale/ale_message.h"
#include "ale/ale_word_codec.h"

struct fftplan_s;  // liquid-dsp's single-precision FFT plan

class mil_std_188_141a_decoder : public ale_word_codec {
public:
    mil_std_188_141a_decoder();
    ~mil_std_188_141a_decoder();
    mil_std_188_141a_decoder(const mil_std_188_141a_decoder&) = delete;
    mil_std_188_141a_decoder& operator=(const mil_std_188_141a_decoder&) = delete;

    // ---- Entry point of the receive path ----

    // Runs demod() over n samples at 8000 per second with one frequency tag
    // (Hz) per sample. Returns 0 nothing; 2 a word was received (call
    // detect) or 4 an ALE signal is present (channel detect), both only when
    // detect_frequency is not 0; 7 the fifth TO word of a scanning call
    // (scan_call_address holds its characters); 1 messages wait in
    // rx_messages; -1 a transmission ended without a message (the modem
    // reports an abort). assembly_.frequency follows detect_frequency on 2, 4
    // and 7.
    int work(const float* samples, const double* tags, int n);

    // Clears the message being assembled, rx_texts, the word statistics and
    // rx_messages, and drops the word sync. Keeps call_type_ and
    // rx_word_buffer_. The modem calls it after taking the messages and when
    // it reports an abort.
    void reset_message();

    // Logs the message being assembled at DEBUG level, one line per value.
    void display_message_info();

    // ---- The 8-FSK demodulator ----

    // Processes n samples (full scale ±1) with their frequency tags, in
    // order. Returns 0 nothing; 4 signal detected, or a word received while
    // more than two TWAS/TIS words are buffered; 2 a word received; -7 the
    // fifth TO word received; -1 the transmission ended or an AQC-ALE
    // message was abandoned; 1 an AQC-ALE transmission is complete. 2 and 4
    // stand unless a later sample of the block overrides them; -7, -1 and 1
    // return at once, and the rest of the block is kept and processed first
    // by the next call.
    // A non-finite sample counts as 0 and a sample beyond ±max_input as
    // ±max_input; a non-finite tag counts as 0.
    int demod(const float* samples, const double* tags, int n);

    // Word type of the newest rx_word_buffer_ entry, -1 when it is empty.
    int last_word_type() const;
    // Stores the newest entry's three characters in `chars` and returns 0,
    // or returns -1 when the buffer is empty.
    int last_word_chars(std::string& chars) const;
    // Bits 31-24 of the newest entry (0x80 for a lost-word marker), -1 when
    // the buffer is empty.
    int last_word_high_byte() const;

    // assembly_.sinad = the mean SINAD ratio since the last call in dB,
    // rounded and clamped to 0..30 (0 when nothing was measured); then
    // starts a new mean.
    void compute_average_sinad();

    // The word behind 48 vote-table values (bit 1 of each: the majority of
    // one bit's three copies): even positions form the first Golay codeword,
    // odd positions the second (whose parity half is sent inverted), most
    // significant first. `errors` receives the larger Golay error count of
    // the two halves.
    std::uint32_t majority_golay_decode(const std::array<std::uint8_t, 48>& votes,
                                        std::uint32_t& errors) const;

    // ---- Word decoders ----
    // Each works on the front of rx_word_buffer_ and returns true when it
    // recognised and consumed its words, writing its values into assembly_.
    // A word is consumed by removing its entry. The command decoders act
    // only while a 141A message is being assembled (assembly_.call_mode 1)
    // and leave a word that is not their command where it is; false after a
    // recognised command word means the command was incomplete, and the
    // words already taken stay consumed.
    bool decode_ale_to_address();        // true only after a global address
    bool decode_ale_quick_id_address();  // FROM word after the TO section
    bool decode_ale_from_address();      // the caller's TIS or TWAS address
    bool decode_ale_lqa_word();                 // 'a': LQA report
    bool decode_ale_freq_select_cmd();          // 'f' and a DATA frequency word
    bool decode_ale_one_minute_location_cmd();  // 'l' and a DATA word
    // 't': time-slot width, meet-me, respond-and-wait; an unknown 't' word
    // is consumed too.
    bool decode_ale_sched_word();
    bool decode_ale_version_cmd();  // 'v', 's' or 'v', 'v'
    // 'v', 'c', 'q' (query) or 'v', 'c', 'r' and DATA, REP, DATA, REP
    // (response; caps_valid only when all five words were good).
    bool decode_ale_caps_cmd();
    bool decode_ale_amd_message();

    // AQC-ALE. An address is two words, the first of its role (TO; INLINK,
    // TWAS or TIS for the caller) and PART2, each carrying a 4-bit data
    // element. The address decoders scan rx_word_buffer_ for the first
    // complete address of their kind (other words are passed over; a first
    // word whose bits 20 and 19 differ, which no AQC-ALE address word has,
    // ends the scan), remove it with everything in front of it, and store it
    // with its data elements in assembly_; activity lines "[FRQ f][MIL-STD-
    // 188-141B AQC]: ..." go to rx_texts. Addresses outside the basic 38
    // characters are reported and not stored.
    //
    // Called address: into the TO list (unless it repeats the last entry);
    // num_to_preambles_ and inlink_resource from its data elements.
    bool decode_aqc_to_address();
    // Caller: from_address and call_type_; INLINK gives ack_this,
    // num_cmd_preambles_, in_link and transaction_code, TWAS the LQA BER and
    // SINAD fields, TIS local_noise_.
    bool decode_aqc_from_address();
    // The DTM block in rx_word_buffer_ (header first, the CRC word last when
    // dtm_fcs_present_): checks its CRC, repairs a failed block from the copy
    // saved from the previous failure, and delivers the text in
    // assembly_.message, with nak_this set when the block stays bad. Fill,
    // damage and lost words read as SUB.
    bool decode_aqc_dtm_message();
    // An AQC-ALE AMD text at the front of rx_word_buffer_: a CMD word and up
    // to 30 DATA/REP words, its CRC word last; nak_this on a CRC mismatch.
    bool decode_aqc_amd_message();

    // ---- Received characters and CRCs ----

    // 94-character text set, plus CR and LF.
    int is_text94_string(const std::string& s) const;
    int is_text94_char(char c) const;
    // CR and LF stay; DEL and every other non-member become SUB.
    int sanitize_text94_char(char& c) const;
    // Expanded 64 set: DEL becomes a space; any other non-member becomes SUB,
    // logged first at DEBUG level as "REPLACING <c> WITH SUB" (the character
    // escaped when it is not printable). Returns 0.
    int char_validate64_sub(char& c) const;

    // The word CRCs of the encoder, over the low 32 bits of each entry.
    int crc16_lsb_words(const std::deque<std::uint64_t>& words, std::uint16_t& crc) const;
    int crc16_msb_words(const std::deque<std::uint64_t>& words, std::uint16_t& crc) const;
    // The CRC command word 0xDE0000 | crc, logged at DEBUG level. Returns 0.
    int encode_cmd_crc(const std::uint16_t& crc, int& word) const;

    // Largest sample magnitude the demodulator takes as it is.
    static constexpr double max_input = 1000.0;

    // ---- Read and written by the modem ----

    // Signal-detection sensitivity: a tone counts when its power exceeds
    // call_detect_threshold / 2 of the out-of-band noise. Written by the
    // modem's control loop.
    std::atomic<float> call_detect_threshold{0.5f};
    // Frequency tag of the latest detection or word.
    double detect_frequency = 0;
    // The shown characters of the word that completed five TO words.
    std::string scan_call_address;
    // Received words, oldest first.
    std::deque<std::uint64_t> rx_word_buffer_;
    // Receive activity lines waiting for the modem's log; only the newest
    // 4096 are kept for a reader that does not take them.
    std::deque<std::string> rx_texts;
    // Decoded messages waiting for the modem.
    std::vector<ale_message> rx_messages;

    // ---- Message assembly state, written by the word decoders ----

    // The message being assembled. Its `call_type` is unused: call_type_
    // holds it and survives reset_message(). `time` stays 0; records get
    // their own time stamp.
    ale_message assembly_;
    // Word type of the word that carried the caller's address.
    std::int32_t call_type_ = 0;
    std::int32_t num_cmd_preambles_ = 0;  // AQC-ALE CMD words still expected
    std::int32_t num_to_preambles_ = 0;   // AQC-ALE TO addresses still to follow
    std::int32_t dtm_block_size_ = 0;     // data words announced by a DTM header
    std::int32_t dtm_words_expected_ = 0;  // words of that block not yet received
    bool aqc_message_ = false;  // an AQC-ALE message is being received word by word
    std::int32_t twas_tis_count_ = 0;  // TWAS and TIS words buffered at the last such word
    bool dtm_fcs_present_ = false;     // the DTM block's CRC word was received
    std::int16_t dtm_last_fcs_ = 0;    // CRC of the last block that came with its CRC word
    std::deque<std::uint64_t> dtm_saved_words_;  // last block that failed its CRC
    std::int32_t local_noise_ = 0;  // noise report of the last AQC-ALE TIS caller (shown only)

private:
    // Schedule commands 't', 'm' and 't', 'r', offered by decode_ale_sched_word.
    bool decode_ale_meetme_cmd();
    bool decode_ale_resp_and_wait_cmd();
    // The word at the front of rx_word_buffer_ when a 141A message is being
    // assembled and that word is a command word with the given first
    // character.
    std::optional<std::uint32_t> front_command(char first) const;
    // The word at the front of rx_word_buffer_; none when the buffer is
    // empty or its front is a lost-word marker (the command's words end
    // there).
    std::optional<std::uint32_t> front_word() const;
    // The next word of a command of several words: front_word(), or the
    // debug line "unexpected empty buffer!!" of the calling decoder.
    std::optional<std::uint32_t> next_command_word(
        std::source_location caller = std::source_location::current()) const;
    // A received command shown: its activity line, repeated as a debug line
    // of the calling decoder (its signature and source line, as ULOG_DEBUG
    // there would write it). take_command also takes the word at the front
    // of rx_word_buffer_ and is always true, the decoder's result.
    void show_command(const std::string& text, std::source_location caller = std::source_location::current());
    bool take_command(const std::string& text, std::source_location caller = std::source_location::current());
    // Address words: all three characters in the address set; the
    // activity line for one that is not (its characters escaped); a called
    // address into the TO list once (an empty one is not an address).
    bool valid_address_word(std::uint32_t word) const;
    void report_invalid_address(const std::string& text, std::uint32_t word);
    void store_called_address(const std::string& address);
    // AQC-ALE: the first complete, valid two-word address of a called
    // station (TO) or of the calling station (INLINK, TWAS, TIS); on success
    // the PART2 word is at the front of rx_word_buffer_ and everything
    // before it is gone.
    struct aqc_address {
        std::uint32_t first_word;
        std::uint32_t second_word;
        std::string address;
    };
    std::optional<aqc_address> find_aqc_address(bool calling_station);
    // Appends the three characters of a received text word (SUB for a lost
    // word and every character outside the text set but CR and LF).
    void append_text_word(std::string& text, std::uint64_t entry) const;
    // Removes the CRC word at the end of rx_word_buffer_ and computes the CRC
    // of the words left (both logged at DEBUG level); false when no word is
    // left to compute it over.
    bool take_crc_word(std::uint16_t& received, std::uint16_t& computed);
    // A DTM block of `block_words` entries (header and data) that failed its
    // CRC: combined with the saved copy and checked again.
    void repair_dtm_block(std::size_t block_words, std::uint16_t received_crc);

    void retune();
    // One sample of the sliding transform and the tone decision.
    void decide_tone(double x, double tag);
    // One sample of the signal-detection transform; true on a detection.
    bool detect_signal(double x, double tag);
    // One sample of the SINAD transform.
    void measure_sinad(double x);
    // Runs n samples until one of them ends demod(): its value, and in
    // `used` how many samples were processed.
    int run_samples(const float* samples, const double* tags, int n, int& used);
    // Word search and end-of-transmission check for the newest sample; a
    // value means demod() returns it at once.
    std::optional<int> search_word(int& result);
    std::optional<int> decide_word(int& result);
    // A word decided, or a lost-word marker, waiting to go into
    // rx_word_buffer_ with its whole-hertz tag.
    struct queued_word {
        std::uint32_t word = 0;
        int disagreements = 0;
        bool lost = false;
        std::uint64_t tag = 0;
    };
    // Puts the waiting words into rx_word_buffer_ in order, each with its
    // activity lines and checks; a value means demod() returns it at once,
    // and the words after it wait for the next call.
    std::optional<int> take_queued_words(int& result);
    // The history index of the tag of the word best_age_ samples after
    // whose best alignment we are.
    int start_tag_index() const;
    std::optional<int> take_word(const queued_word& received, int& result);
    // The search stands one or two 49-bit copies from the followed slot grid.
    bool near_copy_of_slot() const;
    // A word slot of the transmission passed without a word: a lost-word
    // marker, the end of a DTM block, or the end of the transmission.
    std::optional<int> close_lost_slot();
    // Whether the slot after the transmission's last word held its signal:
    // a word sent there and lost, not the quiet after the transmission.
    bool slot_after_last_word_held_signal() const;
    // Whether the newest word of rx_word_buffer_ ends an address: its '@'
    // fill, or the fifth word of one.
    bool last_word_ends_address() const;
    void drop_sync();
    // Ends a transmission that has run past the longest one a station can
    // send (a jammer, a long neighbouring carrier).
    std::optional<int> end_overlong_transmission();
    // AQC-ALE handling after every received word.
    std::optional<int> follow_aqc_word(int result);
    int finish_dtm_block();

    // Where a word is read: where it would start a transmission (it must
    // decode without a correction), where it would start one only once the
    // slot before it confirms it (weak_start: up to three corrections per
    // half), inside a followed slot (the same), or within a few samples of
    // where the slot's word is due (there a smaller margin will do when the
    // word's tones stand out of noise).
    enum class reading { start, weak_start, slot, due };
    // The word at the newest alignment: its hard vote disagreements (the
    // BER shown), and how clearly its soft values single out the decoded
    // codeword. `sure` when the word may be taken.
    struct candidate {
        std::uint32_t word = 0;
        int disagreements = 48;  // 48: none
        double margin = -1.0e9;
        double score = -1.0e9;
        bool sure = false;
        int bank = 0;  // the transform it was read through
        bool due_only = false;  // sure only by the smaller margin where its slot is due
        bool corrected = true;  // the plain reading needed corrections, or the word was not read plainly
        bool faint_first_copy = false;  // its first copy looks like noise next to the other two
    };
    // The best of the word's readings through the transforms near the
    // signal's tuning (sure first, then the higher score).
    candidate evaluate_candidate(reading where) const;
    // A reading sure only by the smaller margin is of use only with a score
    // above `due_only_above` (+infinity: of no use, a reading sure by the
    // full margin is at hand); the maximum-likelihood search is left out
    // where it could not give such a score.
    static constexpr double any_score = -std::numeric_limits<double>::infinity();
    static constexpr double no_score = std::numeric_limits<double>::infinity();
    candidate evaluate_bank(int bank, reading where, double due_only_above = any_score) const;
    // The 49 symbols of a word at one alignment, oldest first: the powers
    // of the eight tones (tone k at bin 6 + 2k) and the soft values of the
    // symbol's three bits (bit 2 first; above 0 reads 1).
    struct word_symbols {
        std::array<std::array<float, 8>, 49> powers;
        std::array<std::array<float, 3>, 49> soft;
    };
    // The word of these symbols read as `where` says; `c` holds its bank and
    // its hard vote disagreements.
    candidate read_word(const word_symbols& symbols, candidate c, reading where,
                        double due_only_above = any_score) const;
    // The reading by maximum likelihood (see read_soft in the demodulator)
    // of a slot's due place, from the halves' summed soft values.
    candidate read_soft(const word_symbols& symbols, candidate c, const std::array<float, 24>& first,
                        const std::array<float, 24>& second) const;
    // Soft values of the 24 bits of one half (0 the first Golay codeword,
    // 1 the second, its parity half as sent), with the other half's
    // codeword as sent (24 bits) taken as known: each symbol's tones that
    // disagree with a known bit drop out.
    static std::array<float, 24> half_given_other(const word_symbols& symbols, int half, std::uint32_t other);
    // How far the tones of `word` stand out in `symbols`: the power of each
    // symbol's own tone over the mean of the seven others, summed over the
    // symbols of each copy ([0] to [2]) and of the whole word ([3]), less 1
    // (about 0 on noise).
    static std::array<double, 4> tone_excess(const word_symbols& symbols, std::uint32_t word);
    // Whether the first copy of a reading with these tone excesses stands
    // out, and holds power, as a copy of noise would next to the other two.
    static bool first_copy_like_noise(const word_symbols& symbols, const std::array<double, 4>& excess);
    void take_best(const candidate& c);
    // Whether a sure reading could have started a transmission by itself
    // (no correction, copies agreeing), so that it needs no confirmation.
    bool could_start_alone(const candidate& c) const;
    // Keeps the score of a reading of the word being refined that could
    // have started the transmission by itself (see alone_score_share).
    void note_start_alone(const candidate& c);
    // A start with a faint first copy, or one that a word a copy and a
    // symbol later explains better, waits for the alignment 17 symbols on
    // (see early_reading_shift in the demodulator): one sample of that wait,
    // and the decision at its end.
    std::optional<int> check_later_alignment(int& result);
    // The word refined after the search found it, outside a transmission:
    // held, moved to a word a copy and a symbol earlier, dropped or decided.
    std::optional<int> decide_start(int& result);
    // Forgets the word being refined or held: it starts nothing.
    void drop_start();
    // `early` is what the reading a copy and a symbol ahead of `word` decodes
    // as: each data half moved down a bit (two bits: 15 symbols after it).
    static bool is_early_reading_of(std::uint32_t early, std::uint32_t word, int bits = 1);
    // Whether a word may start a transmission: an address word (THRU or
    // INLINK, TO, TWAS, FROM or PART2, TIS) only with characters of its
    // address set, the basic 38 in ALE, the 40-character alphabet in
    // AQC-ALE.
    static bool may_start_transmission(std::uint32_t word);
    // Whether `word`, read in a followed slot, is a REP that would carry the
    // address of the word before it with characters no address has.
    bool breaks_address(std::uint32_t word) const;
    // Which word a copy and a symbol away (later, earlier: 17 symbols; near:
    // 15), if any, explains the symbols of the reading of `word` ending at
    // `end` (through `bank`, read from the kept samples) better than it
    // does, or which come so near that the start is in doubt: see
    // neighbour_symbols and repeats_weighed in the demodulator.
    enum class neighbour { none, later, earlier, near };
    struct neighbour_verdict {
        neighbour better = neighbour::none;
        bool doubt_later = false;         // 17 symbols after
        bool doubt_earlier = false;       // 17 symbols before
        bool doubt_near_earlier = false;  // 15 symbols before
    };
    neighbour_verdict neighbour_explaining(std::int64_t end, int bank, std::uint32_t word) const;
    // The 49 symbols of the alignment ending at sample `end`, read through
    // `bank` from the kept samples: their eight tone sums, and as
    // word_symbols; past_symbol_sums, the tone sums of the one symbol
    // ending at `end`.
    using tone_sums = std::array<std::array<std::complex<double>, 8>, 49>;
    std::array<std::complex<double>, 8> past_symbol_sums(std::int64_t end, int bank) const;
    tone_sums past_tone_sums(std::int64_t end, int bank) const;
    word_symbols past_symbols(std::int64_t end, int bank) const;
    // Where a word repeats, every alignment a whole number of symbols off it
    // reads its three copies alike, and some decode as another word. The
    // reading of the start `word` (score `score`, its alignment ending at
    // `end`, through `bank`) is weighed against the alignments up to a word
    // before it on its symbol grid: a clean word there that reads better
    // and explains the start's symbols better than the start does is the
    // word sent, and its reading is returned with its end in `truer_end`.
    std::optional<candidate> truer_alignment(std::int64_t end, int bank, std::uint32_t word, double score,
                                             std::int64_t& truer_end) const;
    // The plain readings (no correction allowed) through `bank` of the
    // alignments 1 to `most_back` symbols before the one ending at `end`,
    // the nearest first; an alignment whose copies disagree in
    // `disagreements_below` of the 48 bit positions or more is not read
    // (no word).
    std::vector<candidate> plain_readings_back(std::int64_t end, int bank, int most_back,
                                               int disagreements_below = 49) const;
    // A transmission has just started on a word read through `bank` whose
    // best alignment ends at sample `first_word_end`: the slots before it
    // are read back on its timing from the kept samples, as followed slots
    // where the word is due, and their words queued ahead of it.
    // `confirmed`: the slot just before, already read.
    void read_back(std::int64_t first_word_end, int bank, const std::optional<candidate>& confirmed = std::nullopt);
    // Whether the samples of the past slot whose word is due to end at
    // `due` are kept, all on the present frequency and after the newest
    // word taken.
    bool past_slot_kept(std::int64_t due) const;
    // Whether the samples from `first_sample` on are kept, all on the present
    // frequency (words already taken may lie among them).
    bool samples_kept_from(std::int64_t first_sample) const;

    // A transmission followed out of step. Where a word repeats, every
    // timing a whole number of symbols off reads three alike copies, and
    // some decode as another word; only where the repetition ends does one
    // timing read on while the other fails. While a transmission is
    // followed, a clean reading off its slots (a start found between them,
    // or one up to a word before a slot that held no word) is weighed
    // against it; where its timing explains the last words of signal
    // clearly better and reads again as many words, the transmission is
    // dropped and started afresh there, its slots read back on that timing.
    //
    // A timing of the word slots: where its newest slot ends and the words
    // read in its slots, newest first (none: no word read there).
    struct slot_timing {
        std::int64_t newest_end = 0;
        std::vector<std::optional<std::uint32_t>> words;
    };
    // How well a timing explains the symbols on its grid ending in (from,
    // to]: their agreement with the words it puts in its slots (a slot
    // without a word and the one after the newest stand for the nearest
    // word read, as where the word repeats, and count for nothing where they
    // disagree); and how many slots ending there hold a word read.
    struct timing_fit {
        double agreement = 0;
        int words = 0;
    };
    timing_fit fit_of(const slot_timing& timing, int bank, std::int64_t from, std::int64_t to) const;
    // The followed transmission's timing, and whether it may still be
    // dropped (no AQC-ALE or DTM state was built on its words).
    slot_timing followed_timing() const;
    bool may_drop_transmission() const;
    bool explains_better_than_followed(const candidate& other, std::int64_t other_end) const;
    // The best clean reading a whole number of symbols (1 to 48) before the
    // slot due to end at `due`, read where it reads best (its end in `end`).
    std::optional<candidate> clean_reading_before_slot(std::int64_t due, std::int64_t& end) const;
    // Drops the followed transmission's words and starts one on `c`.
    std::optional<int> start_afresh(const candidate& c, std::int64_t end, int& result);
    // The best reading through `bank` of the past slot whose word is due to
    // end at sample `due`; `best_end`, when given, receives where that
    // reading ends.
    candidate read_past_slot(std::int64_t due, int bank, std::int64_t* best_end = nullptr) const;

    // Closing an ALE transmission (demod -1) and the AQC-ALE record (demod 1).
    int close_transmission();
    int close_aqc_transmission();
    ale_message make_record(bool aqc) const;
    std::int32_t mean_word_disagreements() const;
    // Clears what one message leaves behind; keeps call_type_, ber, sinad,
    // the frequency, the DTM values and the word statistics.
    void clear_message_state();
    void queue_text(std::string line);           // onto rx_texts, oldest dropped past the bound
    void append_text(const std::string& text);  // "[FRQ f][MIL-STD-188-141B ALE]: " + text
    void append_aqc_text(const std::string& text);  // "[FRQ f][MIL-STD-188-141B AQC]: " + text
    // An AQC-ALE transmission refused by its transaction code: dropped like
    // an unfinished call, but reported as ended without a message (-1).
    int drop_refused_aqc_transmission();
    bool aqc_refused_ = false;  // set by the word handling when demod() returns -1 for that reason

    static constexpr int ring_size = 64;
    static constexpr int history_size = 3136;  // one word, one entry per sample
    static constexpr int detect_size = 512;
    static constexpr int sinad_size = 2048;

    // Sliding transform: the last 64 samples and their tags, and the
    // accumulators of the eight tone bins 6, 8, ... 20 (750 to 2500 Hz) on
    // tune, and on the signal moved 62.5 Hz down and up.
    static constexpr int tone_banks = 3;
    std::array<double, ring_size> ring_samples_{};
    std::array<double, ring_size> ring_tags_{};
    int ring_index_ = 0;
    int mix_index_ = 0;
    // Real and imaginary parts apart, so that the eight bins of a transform
    // turn together in vector registers.
    struct tone_accumulators {
        std::array<double, 8> re{};
        std::array<double, 8> im{};
    };
    std::array<tone_accumulators, tone_banks> tone_bins_{};
    std::array<double, tone_banks> bank_levels_{};  // strongest tone power, averaged
    double last_frequency_ = 0;

    // Symbol history, per transform: per sample the soft values of the
    // three bits of the symbol ending there (bit 2 first; above 0 reads 1);
    // and the tag of the sample then leaving the transform. The entries 64
    // samples apart that end at the newest one are the 49 symbols of a
    // candidate word; phase_bits_ keeps, per transform and sample phase
    // (entry index mod 64), their 147 hard bits as three 49-bit copies,
    // oldest copy first, the oldest bit highest. The search reads a word
    // through each transform and the one that reads it best wins, so the
    // first word after noise is read as well as the words after it; the
    // slots of the transmission it starts are read through that one.
    using soft_history = std::array<std::array<float, 3>, history_size>;
    using phase_history = std::array<std::array<std::uint64_t, 3>, ring_size>;
    std::array<soft_history, tone_banks> history_soft_{};
    // Per transform and sample, the powers of the eight tones of the symbol
    // ending there (tone k at bin 6 + 2k).
    using power_history = std::array<std::array<float, 8>, history_size>;
    std::array<power_history, tone_banks> history_powers_{};
    std::array<double, history_size> history_tags_{};
    int history_index_ = 0;
    int history_filled_ = 0;  // entries written since the last new frequency, up to a word
    std::array<phase_history, tone_banks> phase_bits_{};
    int bank_ = 0;  // the transform the followed transmission is read through

    // The samples of the last slots_read_back words and more (sample i at
    // i % past_size) for reading back; samples_seen_ counts every sample
    // processed, retuned_at_ is the first on the present frequency and
    // last_word_end_ the end of the newest word taken's best alignment.
    static constexpr int slots_read_back = 10;
    static constexpr std::int64_t past_size = (slots_read_back + 2) * std::int64_t{history_size};
    std::vector<float> past_samples_ = std::vector<float>(static_cast<std::size_t>(past_size));
    std::int64_t samples_seen_ = 0;
    std::int64_t retuned_at_ = 0;
    std::int64_t last_word_end_ = -past_size;
    std::deque<queued_word> words_to_take_;

    // Samples of a block that demod() returned before; they come first in
    // the next call.
    std::vector<float> pending_samples_;
    std::vector<double> pending_tags_;

    // Word search and the word slots of a transmission.
    int word_phase_ = 0;          // 0 searching or following slots; 1..64 refining a found word
    int samples_since_word_ = 0;  // since the last word's best alignment, less one word per lost slot
    int lost_slots_ = 0;          // word slots in a row without a word
    int best_age_ = 0;            // samples since the best candidate's alignment (while refining)
    int quiet_samples_ = 0;       // samples left in which no new word can start
    bool synced_ = false;
    // The best score of the readings of the word being refined that could
    // have started the transmission by themselves; no_margin: none.
    double alone_score_ = -1.0e9;
    bool best_faint_first_copy_ = false;
    int early_check_samples_ = 0;      // samples left in the wait of check_later_alignment
    std::uint32_t held_start_word_ = 0;  // the start held in that wait, and its score
    double held_start_score_ = 0;
    std::int64_t held_start_end_ = 0;  // the sample its best alignment ends at
    int held_start_bank_ = 0;
    bool held_start_faint_ = false;      // held for its faint first copy
    bool held_start_must_move_ = false;  // a word 17 symbols on explains it better: it starts nothing itself
    bool held_start_unsure_ = false;     // one explains it as well: it starts nothing if that word reads there
    bool held_for_next_repeat_ = false;  // held for the next repeat of the word 17 symbols before it
    double held_start_tag_ = 0;          // its tag, read when it was held
    std::optional<double> start_tag_;    // the tag of the start decide_word takes, where not its own
    // The best reading of the wait that the held start is the early reading
    // of, and the sample it ends at; its score no_margin: none.
    candidate later_reading_;
    std::int64_t later_reading_end_ = 0;
    int weak_quiet_samples_ = 0;  // samples left in which only a word needing no correction can start
    std::uint32_t best_word_ = 0;  // disagreements in bits 31-24
    int best_disagreements_ = 48;
    int best_bank_ = 0;
    double best_score_ = -1.0e9;  // -1e9: no candidate yet
    bool best_due_only_ = false;  // the best so far passed only the smaller margin
    int vote_threshold_ = 20;

    // Signal detection.
    std::array<std::complex<float>, detect_size> detect_samples_{};
    std::array<std::complex<float>, detect_size> detect_spectrum_{};
    std::array<double, detect_size> detect_tags_{};
    int detect_index_ = 0;
    double detection_tag_ = 0;  // tag of the sample 255 samples back
    fftplan_s* detect_plan_ = nullptr;

    // SINAD.
    std::array<std::complex<float>, sinad_size> sinad_samples_{};
    std::array<std::complex<float>, sinad_size> sinad_spectrum_{};
    int sinad_index_ = 0;
    double sinad_sum_ = 0;
    int sinad_count_ = 0;
    fftplan_s* sinad_plan_ = nullptr;

    // Word statistics of the transmission.
    std::int32_t word_count_ = 0;
    std::int32_t disagreement_sum_ = 0;
    std::int32_t words_since_start_ = 0;  // lost-word markers included

    // The followed transmission: how many entries it put into
    // rx_word_buffer_ (lost-word markers included; the AQC-ALE address
    // search may since have removed some from the front), the words of its
    // newest slots (none: a lost word; newest last), and the word
    // statistics and newest word end from before it.
    std::size_t transmission_entries_ = 0;
    std::deque<std::optional<std::uint32_t>> followed_words_;
    std::int32_t word_count_before_ = 0;
    std::int32_t disagreement_sum_before_ = 0;
    std::int64_t last_word_end_before_ = 0;
};
