#pragma once
// Transmit half of the ALE codec (MIL-STD-188-141B ALE and AQC-ALE).
//
// The word builders (calls, soundings, responses, commands, AMD and DTM
// messages) are members of this object; each builds its words into a local
// std::deque<int> and then hands them over with queue_transmission(), which
// replaces whatever had not yet been turned into samples.
//
// The 8-FSK modulator turns each queued word into 3136 samples at 8000 per
// second: the two Golay codewords of the word's halves (the second with its
// parity inverted), interleaved with a stuff bit into 49 bits, sent three
// times over as 49 tribit symbols of 8 ms, each a whole number of cycles of
// one of eight tones from 750 to 2500 Hz.
//
// Owned by the modem; used only by the modem's transmit thread (builders and
// work()), so the object takes no lock.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ale/ale_word_codec.h"
#include "ale/capabilities.h"

// One entry of the transmit queue: an ALE word to modulate, or, with
// `silence` set, a number of zero samples to emit in its place.
struct tx_word_entry {
    std::int32_t value;
    bool silence;
};

class mil_std_188_141a_encoder : public ale_word_codec {
public:
    mil_std_188_141a_encoder() = default;

    // Appends the 3136 samples of one word (low 24 bits) to tx_samples.
    void modulate_word(std::uint32_t word);

    // Modulates everything waiting in tx_words into tx_samples (even when
    // n < 1), then moves up to n samples from the front of tx_samples to
    // `out` as floats of full scale ±1. Returns the number written; 0 when
    // n < 1 or nothing waits. The modem calls it with n = 8000.
    int work(float* out, int n);

    // Replaces the pending transmission: empties tx_words and tx_samples,
    // queues `words` in order, and appends `description` to tx_texts (older
    // description lines stay until the modem takes them).
    void queue_transmission(const std::deque<int>& words, std::string description);

    // ---- Calls, responses, link termination and soundings ----
    // Each checks its arguments first and refuses with an ERROR line and -1,
    // leaving the pending transmission as it was: an address longer than 15
    // characters, a terminating word type other than TWAS (3) or TIS (5), or
    // an AMD text with a character outside the 94-character text set. An
    // address with a character outside the address set does not refuse the
    // transmission: its words are left out (ERROR line) and the rest is
    // sent. On success the new transmission replaces the pending one, one
    // description line goes to tx_texts (after those of the command words),
    // and 0 is returned.
    //
    // Scanning words (the first word of the called address, repeated so
    // that a scanning receiver dwelling on this channel hears it) are
    // counted from `scan_words` limited to 0..76: the individual call sends
    // one more, the AMD call exactly that many. Optional command words are
    // added only when asked for; the LQA word only when `lqa_ka1` is not 0.

    // Individual call: scanning words, the called address twice (TO), the
    // command words, the own address with the terminating word type.
    int encode_ale_call_probe(int scan_words, int term_type, const std::string& to_address,
                              const std::string& own_address, int lqa_ber, int lqa_sinad, int lqa_ka1,
                              bool version_request, char version_comps, char version_formats,
                              bool caps_request, bool freq_select, int frequency, bool location,
                              bool location_request, double latitude, double longitude, bool airborne,
                              bool resp_wait, int resp_wait_tc);
    // Call carrying an AMD text: as the individual call, with the own
    // address as FROM after the called address and the text (CMD, DATA,
    // REP, ...) before the LQA word.
    int encode_ale_amd_message(int scan_words, int term_type, const std::string& to_address,
                               const std::string& own_address, const std::string& text, int lqa_ber,
                               int lqa_sinad, int lqa_ka1, bool version_request, int version_comps,
                               int version_formats, bool caps_request, bool freq_select, int frequency,
                               bool location, bool location_request, double latitude, double longitude,
                               bool airborne, bool resp_wait, int resp_wait_tc);
    // Response to a call or acknowledgement of a response: every called
    // address as TO, the whole list twice, the command words, the optional
    // AMD text and capabilities, the own address with the terminating type.
    int encode_ale_response_or_ack(int term_type, const std::vector<std::string>& to_addresses,
                                   const std::string& own_address, int lqa_ber, int lqa_sinad, int lqa_ka1,
                                   bool caps_request, bool caps_response, const capabilities& caps,
                                   bool version_request, char version_comps, char version_formats,
                                   bool amd, const std::string& text, bool freq_select, int frequency,
                                   bool location, bool location_request, double latitude,
                                   double longitude, bool airborne, bool resp_wait, int resp_wait_tc);
    // Link termination: the called address twice, the own address as TWAS.
    int encode_ale_leave_link(const std::string& to_address, const std::string& own_address);
    // Sounding: the own address with word type TWAS or TIS, max(1, repeats)
    // times.
    int encode_ale_sounding(int word_type, int repeats, const std::string& own_address);

    // Appends the words of `text`, three characters each: the first of
    // `word_type`, then DATA and REP alternately (REP first after a DATA
    // word). The last word is completed with '@' (TO to TIS), spaces (CMD)
    // or DEL (DATA). Types THRU and REP, and any outside 0..7, return -1
    // with nothing appended.
    int build_ale_words(int word_type, const std::string& text, std::deque<int>& words);
    // build_ale_words for an address: -1 and nothing appended when it is
    // longer than 15 characters or holds a character outside
    // "0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZ".
    int build_ale_address(int word_type, const std::string& address, std::deque<int>& words);

    // ---- Command words ----
    // Each appends its words to the end of `words` (a call being built) and
    // pushes one description line onto tx_texts, and returns 0 unless said
    // otherwise. Values are masked to their field widths: higher bits are
    // dropped, never refused.

    // LQA report: BER and SINAD codes (5 bits each), KA1 (bit 0); the
    // multipath field is sent as 7.
    int encode_ale_lqa_word(int ber, int sinad, int ka1, std::deque<int>& words);
    // Version request ('v', 'v'): comps (3 bits) and formats (4 bits).
    int encode_ale_version_cmd(int comps, int formats, std::deque<int>& words);
    // Capabilities query ('v', 'c', 'q').
    int encode_ale_caps_request(std::deque<int>& words);
    // Capabilities response: the command word and four data words carrying
    // eight of the record's values (the address, the time stamp and five
    // local values stay at home).
    int encode_ale_caps_response(const capabilities& caps, std::deque<int>& words);
    // Meet-me: TC (7 bits) and a frequency word with the 10 MHz to 1 kHz
    // digits of |frequency| (bit 20 set when it is negative), of type REP
    // after TC 127 (meet-me on a date) and DATA otherwise.
    int encode_ale_meetme_cmd(int frequency, int tc, std::deque<int>& words);
    // Respond-and-wait: TC (6 bits).
    int encode_ale_resp_and_wait_cmd(int tc, std::deque<int>& words);
    // Frequency select: the digits of 10 MHz down to 10 Hz of `frequency`
    // (Hz); 100 MHz and above and the 1 Hz digit are not sent. A frequency
    // of 0 or below is refused: an error line, no words, -1.
    int encode_ale_freq_select_cmd(int frequency, std::deque<int>& words);
    // One-minute location: degrees and whole minutes (truncated) of each
    // coordinate (negative south and west), the request and airborne flags.
    // Latitude degrees keep 7 bits, longitude degrees 8. A coordinate that
    // is not a finite number is refused: an error line, no words, -1.
    int encode_ale_one_minute_location_cmd(double latitude, double longitude, bool request,
                                           bool airborne, std::deque<int>& words);

    // ---- AQC-ALE ----
    // An AQC-ALE address is two words: the first of the address's role (TO
    // for a called station, TIS or TWAS for the caller, INLINK inside a
    // link) with characters 1-3, then PART2 with characters 4-6 ('@' fill),
    // each word carrying a 4-bit data element (DE). Transmissions refuse an
    // address longer than 6 characters.
    //
    // Unlike the 141A transmissions, an AQC-ALE transmission is sent whole
    // or not at all: every refusal logs an ERROR line (some also queue the
    // line "[MIL-STD-188-141B AQC]: INVALID ADDRESS LENGTH FOR AQC [...]
    // LEN=n > 6" in tx_texts), returns -1 and leaves the pending
    // transmission as it was. On success the transmission replaces the
    // pending one, one description line goes to tx_texts, and 0 is returned.
    // Word types: INLINK 1, TO 2, TWAS 3, PART2 4, TIS 5 (ale/ale_word.h).

    // Appends the two words of `address` (3 to 15 characters of the AQC
    // alphabet "*0123456789?@A-Z_"; only the first six are sent) with the
    // data elements' low four bits. First word types INLINK, TO, TWAS and
    // TIS. -1 on a refusal, after which the list may hold the first word.
    int build_aqc_address(int word_type, int first_element, int second_element, const std::string& address,
                          std::deque<int>& words);
    // Packs `text` three 7-bit characters to a word: the first of
    // `word_type` (1 to 6), then DATA and REP alternately; the last word is
    // filled with spaces for CMD and '@' otherwise.
    int build_aqc_words(int word_type, const std::string& text, std::deque<int>& words);

    // Call: the called address scan_addresses + 1 times (negative counts as
    // 0), DE2 counting the addresses still to follow down to 0 (at most 15),
    // DE3 the in-link resource; then the own address of `word_type` with
    // DE5 = DE6 = 15.
    int encode_aqc_call_probe(int scan_addresses, int word_type, const std::string& to_address,
                              const std::string& own_address, int inlink_resource);
    // Sounding: min(repeats, 15) TWAS addresses, DE5 counting down to 1,
    // DE6 = 15; with repeats <= 0 one address whose DE5 is repeats' low
    // four bits.
    int encode_aqc_sounding(int repeats, const std::string& own_address);
    // Response: the called address (DE2 = 0, DE3 = 8), then the own address
    // of `word_type` (TIS or TWAS only) with DE5 and DE6, each sent as 15
    // when larger and by its low four bits otherwise.
    int encode_aqc_call_response(int word_type, const std::string& to_address, const std::string& own_address,
                                 int de5, int de6);
    // Acknowledgement: the own address alone, DE5 and DE6 as in the response.
    int encode_aqc_ack(int word_type, const std::string& own_address, int de5, int de6);
    // In-link control: the own INLINK address with DE8 = 0 and DE9 = 10
    // (acknowledgement), 11 (negative acknowledgement) or 4 (directed link
    // termination, sent as out of link).
    int encode_aqc_inlink_ack(const std::string& own_address);
    int encode_aqc_inlink_nak(const std::string& own_address);
    int encode_aqc_inlink_leave_link(const std::string& own_address);

    // One DTM block: the own INLINK address (DE8 = 10 with an
    // acknowledgement requested, else 2; DE9 = 9 in link, else 1), the
    // header word (block number's lowest bit, the alternating bit from
    // dtm_block_counter, the number of data words or 0 for the end block),
    // the text as DATA, REP, ... words filled with DEL, and the CRC word
    // (CRC-16/KERMIT over header and data). The text is not checked: each
    // byte is sent as a 7-bit character.
    int encode_aqc_dtm_message(const std::string& own_address, const std::string& text,
                               unsigned int block_number, bool end_block, bool ack_request, bool in_link);
    // AMD message: the called address (DE2 = 1, DE3 = 8), the own INLINK
    // address (DE8 = 10, DE9 = 9), the text as CMD, DATA, REP, ... words
    // filled with spaces, and the CRC word over the text words. An empty
    // text or one outside the 94-character text set is refused.
    int encode_aqc_amd_message(const std::string& to_address, const std::string& own_address,
                               const std::string& text);

    // 94-character text set: printable 0x20-0x7E except the grave accent.
    int is_text94_string(const std::string& s) const;
    int is_text94_char(char c) const;
    // CR and LF stay; DEL becomes a space; any other non-member SUB (0x1A).
    int sanitize_text94_char(char& c) const;
    // Expanded 64 set: DEL becomes a space, any other non-member SUB.
    int sanitize_expanded64_char(char& c) const;

    // CRC-16/KERMIT (reflected 0x8408, initial 0, no inversion) over the
    // words in order, three bytes each; AQC-ALE AMD and DTM messages carry
    // it. -1 and `crc` untouched for an empty queue.
    int crc16_lsb_words(const std::deque<int>& words, std::uint16_t& crc) const;
    // The same walk with 0x1021 MSB first, initial 0xFFFF, final inversion.
    int crc16_msb_words(const std::deque<int>& words, std::uint16_t& crc) const;
    // The CRC command word 0xDE0000 | crc. Returns 0.
    int encode_cmd_crc(const std::uint16_t& crc, int& word) const;

    std::deque<tx_word_entry> tx_words;  // words waiting to be modulated
    std::deque<std::int16_t> tx_samples;  // modulated samples waiting for work()
    std::deque<std::string> tx_texts;     // one description line per transmission
    // AQC-ALE DTM blocks sent so far; the DTM encoder sends its lowest bit.
    std::int32_t dtm_block_counter = 0;

private:
    // The checks and parts the transmissions share: an ERROR line and true
    // for an address longer than 15 characters or a terminating type other
    // than TWAS or TIS; the called address as TO words, or none (ERROR
    // line) when it is not an address; the own address appended, or left
    // out (ERROR line).
    bool address_too_long(const std::string& address, const char* error) const;
    bool not_terminating_type(int word_type) const;
    std::deque<int> called_address_words(const std::string& address);
    void append_own_address(int word_type, const std::string& address, std::deque<int>& words);
    // Packs a text three characters to a word: the first word of
    // `word_type`, then REP after a DATA word and DATA after any other,
    // alternating; `fill` completes the last word.
    static void pack_text_words(int word_type, const std::string& text, char fill, std::deque<int>& words);
    // The in-link control transmissions: the own INLINK address with DE8 =
    // 0 and DE9 = `de9`, described as `name` + " [" address "] DE8=0 DE9=" de9.
    // A too long address logs its ERROR line only when `error_line` is set.
    int encode_aqc_inlink_control(const std::string& own_address, int de9, const char* name, bool error_line);
};
