#pragma once
// CCIR 493-4 call generator, tone generator and CW keyer.
//
// ccir493_4_encoder turns queued 10-bit words into 8 kHz audio, one bit per
// 80 samples (100 Bd). Configured with a mark and a space frequency it is
// the frequency-shift-keyed CCIR 493-4 (ITU-R M.493) call generator: a 1 bit
// is sent on the mark tone, a 0 bit on the space tone, phase-continuous.
// Configured with a space frequency of 0 Hz it is an on/off keyed tone
// generator for the revertive tones and CW identification, and it also
// writes a plain continuous tone (the tune tone).
//
// Every burst is shaped by a smooth envelope: a root-raised-cosine low-pass
// filter forms the envelope from the keying, and a 159-sample delay line
// lines the tone up with it. The first 159 samples of a burst that starts
// from rest are therefore silent, and each burst ends with a 160-sample tail.
//
// Owner and thread: the modem engine owns the instances and drives each one
// from its encoder thread only:
//
//   ccir493_4_encoder gen;
//   gen.init(0, 0, 1870.0f, 1700.0f, 8000.0f, 1.0f);
//   gen.call_logging = true;
//   gen.encode_selcall(2000, 4321, 5678);       // queue one call
//   float block[8000];
//   while (int n = gen.work(block, 8000)) { ... send n samples ... }
//   while (!gen.log_queue.empty()) { ... log front line, pop ... }
//
// The call builders return 0 when the call was queued and -1 when an
// argument was rejected; a rejection posts one ERROR line on the `log`
// mailbox and queues none of the call. Builders also print "DEBUG: "
// diagnostics on standard output; they never reach the log.
//
// set_amplitude is the one operation another thread may call (the modem's
// settings handling); the amplitude is read atomically once per sample.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct nco_crcf_s;
struct firfilt_rrrf_s;

class ccir493_4_encoder {
public:
    ccir493_4_encoder();
    ~ccir493_4_encoder();
    ccir493_4_encoder(const ccir493_4_encoder&) = delete;
    ccir493_4_encoder& operator=(const ccir493_4_encoder&) = delete;

    // Configures the generator; called once after construction. The two
    // leading integers are recorded only. A space frequency of 0 makes an
    // on/off keyed tone generator.
    void init(int param_a, int param_b, float mark_hz, float space_hz, float sample_rate,
              float amplitude);
    void set_amplitude(float amplitude);

    // Pull interface. Writes at most n samples of the queued words (whole
    // words of 800 samples, or the 160-sample tail after the last word) and
    // returns how many; 0 when nothing is left to send; -1 (and an ERROR
    // line) when n is below ten symbol periods, consuming nothing.
    int work(float* out, unsigned int n);

    // Writes one bit's worth of samples (samples_per_symbol) to out.
    void modulate(unsigned int bit, float* out);

    // Queues dots_ms / 100 words of alternating bits (rounded down at 8 kHz).
    void generate_dot_sequence(unsigned int dots_ms);

    // Standard CCIR 493-4 calls: dot time in ms, called address, calling
    // address, then the call's data.
    int encode_selcall(unsigned int dots_ms, unsigned int to, unsigned int from);
    int encode_testcall(unsigned int dots_ms, unsigned int to, unsigned int from);
    int encode_statusreq(unsigned int dots_ms, unsigned int to, unsigned int from);
    int encode_icom_statusreq(unsigned int dots_ms, unsigned int to, unsigned int from);
    int encode_statusres(unsigned int dots_ms, unsigned int to, unsigned int from, int firmware,
                         int rx_voltage, int tx_voltage, int signal, int swr, int transceiver,
                         int antenna, int power, int temperature, int last_called);
    int encode_open_pagecall(unsigned int dots_ms, unsigned int to, unsigned int from,
                             const char* text, size_t length);
    int encode_gpsreq(unsigned int dots_ms, unsigned int to, unsigned int from);
    // Latitude and longitude in signed decimal degrees, north and east
    // positive; the quadrant flags are ORed into the quadrant symbol.
    int encode_gpsloc(unsigned int dots_ms, unsigned int to, unsigned int from, double latitude,
                      double longitude, unsigned int quadrant_flags);
    int encode_open_emergency_gps(unsigned int dots_ms, unsigned int to, unsigned int from,
                                  double latitude, double longitude, unsigned char quadrant_flags);

    // Vendor dialects, numeric addresses 0 to 9999. Texts are sent one
    // symbol per character (code - 27); at most 600 characters.
    int encode_vx_selcall(unsigned int dots_ms, unsigned int to, unsigned int from);
    int encode_vx_testcall(unsigned int dots_ms, unsigned int to, unsigned int from);
    int encode_icom_pagecall(unsigned int dots_ms, unsigned int to, unsigned int from,
                             const char* text, size_t length);
    // Needs at least two text characters.
    int encode_icom_pagecall_ack(unsigned int dots_ms, unsigned int to, unsigned int from,
                                 const char* text, size_t length);
    int encode_codan_pagecall(unsigned int dots_ms, unsigned int to, unsigned int from,
                              const char* text, size_t length);
    // Telephone numbers: digits only, fewer than 128.
    int encode_codan_telcall(unsigned int dots_ms, unsigned int to, unsigned int from,
                             char* number);
    int encode_codan_hangupcall(unsigned int dots_ms, unsigned int to, unsigned int from);
    int encode_icom_telcall(unsigned int dots_ms, unsigned int to, unsigned int from,
                            char* number);
    int encode_icom_hangupcall(unsigned int dots_ms, unsigned int to, unsigned int from);

    // The own call family: address texts sent one symbol per character,
    // followed by the privacy hash of the calling address (privacy_hash.h).
    int encode_quendar_selcall(unsigned int dots_ms, const char* to, const char* from);
    int encode_quendar_testcall(unsigned int dots_ms, const char* to, const char* from);
    // final_eos true closes with 117, false with 122.
    int encode_quendar_pagecall(unsigned int dots_ms, const char* to, const char* from,
                                const char* text, bool final_eos);
    int encode_quendar_pagecall_ack(unsigned int dots_ms, const char* to, const char* from);
    int encode_quendar_telcall(unsigned int dots_ms, const char* to, const char* from,
                               char* number);
    int encode_quendar_hangupcall(unsigned int dots_ms, const char* to, const char* from);

    // The two privacy-hash values of a calling address (see privacy_hash.h);
    // also prints them on standard output. 0, or -1 when source is null.
    int encode_privacy_hash(const char* source, int param_a, int param_b, unsigned char* first,
                            unsigned char* second);

    // Writes n samples of a continuous tone at the mark frequency, no
    // envelope, phase-continuous from one call to the next.
    void encode_test_tone(float* out, unsigned int n);
    // On/off keyed patterns for a generator with space frequency 0.
    int encode_selective_revertive();  // 4 x (200 ms off, 200 ms on), 200 ms off
    int encode_test_revertive();       // 4 x (200 ms off, 700 ms on), 200 ms off
    // Morse (ITU-R M.1677) of A-Z and 0-9 at wpm words per minute; -1 for
    // any other character (words completed before it stay queued) and for
    // a speed of 0 or no text.
    int encode_cw(int wpm, const char* text);

    // The words waiting to be sent, front first (transmit form).
    const std::deque<int32_t>& queued_words() const { return symbol_queue_; }

    // Description lines of what the builders queued ("[CCIR 493-4 SELCALL]:
    // ENCODE ..."), filled only while call_logging is set; the owner takes
    // them off the front and writes them to its log.
    bool call_logging = false;
    std::deque<std::string> log_queue;

private:
    void release();
    float tail_step();
    void queue_symbol(int symbol);
    void queue_call_start(unsigned int dots_ms);
    void queue_pairs(const std::vector<int>& direct, const std::vector<int>& delayed,
                     bool print_symbols);
    void queue_time_diversity(const std::vector<int>& call, bool print_symbols);
    void describe(const char* kind, const std::string& second);
    int encode_position(const char* builder, const char* kind, int message, unsigned int dots_ms,
                        unsigned int to, unsigned int from, double latitude, double longitude,
                        unsigned int quadrant_flags);
    void set_step(float step);
    int encode_vertex(const char* builder, const char* kind, int format, unsigned int dots_ms,
                      unsigned int to, unsigned int from);
    int encode_numeric_telcall(const char* builder, unsigned int dots_ms, unsigned int to,
                               unsigned int from, const char* number);
    int encode_numeric_hangupcall(const char* builder, unsigned int dots_ms, unsigned int to,
                                  unsigned int from);
    void queue_own_family_call(unsigned int dots_ms, std::vector<int> call, const char* from,
                               int closing, bool print_symbols);

    float sample_rate_ = 0.0f;
    nco_crcf_s* oscillator_ = nullptr;
    float mark_step_ = 0.0f;
    float space_step_ = 0.0f;
    float current_step_ = 0.0f;
    int samples_per_symbol_ = 80;
    std::deque<int32_t> symbol_queue_;
    firfilt_rrrf_s* shaping_filter_ = nullptr;
    std::vector<float> filter_taps_;
    std::vector<float> delay_line_;
    int delay_length_ = 0;
    int delay_position_ = 0;
    int filter_length_ = 0;
    std::atomic<float> amplitude_{0.0f};
    int tail_remaining_ = 0;
    int param_a_ = 0;
    int param_b_ = 0;
};
