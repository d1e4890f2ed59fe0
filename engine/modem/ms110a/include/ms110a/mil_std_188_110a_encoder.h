#pragma once
// MIL-STD-188-110A serial-tone transmitter.
//
// Turns one data message (bytes) into the audio of one transmission: the
// synchronisation preamble, the coded, interleaved and scrambled data frames
// with their probes, the end-of-message section and a flush, shaped with a
// root-raised-cosine filter (roll-off 0.35) at 2400 symbols per second and
// carried on an 1800 Hz carrier at 48,000 samples per second.
//
// The modem's transmit thread owns one instance. Per message it calls `init`
// once, then `run` for each chunk of data, with `eom` on the last; `run`
// appends complex samples whose real part goes to the sound card. The
// interpolator, resampler and carrier oscillator are made once and never
// reset, so each call, and each transmission, continues the previous signal
// without a phase jump. The coding blocks (ms110a/*.h) are made fresh by
// every `init`.
//
// Symbol path of the data: convolutional code (data mode of `init`) ->
// repetition (300 and 150 bps) -> interleaver (only whole blocks leave it) ->
// Gray mapping -> symbol forming -> probes with D1/D2 -> data scrambler ->
// 8-PSK points -> x2 RRC interpolation (4800 samples/s) -> x10 resampling
// and mixing up to 1800 Hz (48 kHz). With resampling off, the 4800
// samples/s baseband is appended instead.
//
// End of message: the EOM sequence 4B 65 A5 B2 (each byte most significant
// bit first, always synchronous), at least 18 zero bytes that flush the
// coder, and zero bytes up to the end of the interleaver block. Then 91 zero
// bytes are coded and loaded without repetition up to the end of the next
// block ("flush bits = N" on standard output); a block they complete is sent
// too (short interleave at 1200 bps and below, long at 75 bps).
//
// Diagnostics go to the standard streams, not to the engine log, except the
// refusal of a data mode outside 0-5 (an ERROR line: the message is not
// sent). Not thread-safe: one transmit thread only.

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "ms110a/fec.h"
#include "ms110a/frame_formatter.h"
#include "ms110a/interleaver.h"
#include "ms110a/preamble.h"
#include "ms110a/scrambler.h"
#include "ms110a/symbols.h"

struct firinterp_crcf_s;
struct resamp_crcf_s;
struct nco_crcf_s;

class mil_std_188_110a_encoder {
public:
    enum state { state_start = 1, state_data = 2, state_eom = 3 };

    static constexpr unsigned samples_per_symbol = 2;
    static constexpr unsigned filter_semi_length = 5;
    static constexpr float roll_off = 0.35f;
    static constexpr unsigned filter_taps = 2 * samples_per_symbol * filter_semi_length + 1;
    static constexpr unsigned resampler_semi_length = 20;
    static constexpr float resampler_cutoff = 0.45f;
    static constexpr float resampler_stop_band_db = 60.0f;
    static constexpr unsigned resampler_filter_bank = 64;
    static constexpr float resampling_rate = 10.0f;
    static constexpr float carrier_rad_per_sample = 0.2356194f;   // 2 pi 1800 / 48000
    static constexpr int flush_bytes = 91;
    static constexpr uint8_t eom_sequence[4] = {0x4B, 0x65, 0xA5, 0xB2};
    static constexpr int eom_section_bytes = 22;

    // Designs the filters and makes the interpolator, resampler and carrier
    // oscillator. Defaults: rate index 3, short interleave, data mode 2,
    // resampling on, not initialised.
    mil_std_188_110a_encoder();
    ~mil_std_188_110a_encoder();
    mil_std_188_110a_encoder(const mil_std_188_110a_encoder&) = delete;
    mil_std_188_110a_encoder& operator=(const mil_std_188_110a_encoder&) = delete;

    // Starts a message: stores the settings, returns to the start state and
    // makes a fresh set of coding blocks. data_mode is the modem's
    // `ms110aDataMode` number (ms110a/fec.h). Returns 0, or -1 when memory
    // for the blocks cannot be had or the data mode is outside 0-5; after a
    // refused mode `run` refuses too until the next good `init`.
    int init(int data_mode, int rate_index, bool long_interleave, bool resample,
             bool send_preamble);

    // Appends the samples of one chunk to out (never clears it): at the
    // start of a transmission the preamble, then every interleaver block the
    // data completes, and with eom the rest of the data, the end-of-message
    // section and the flush, after which the next call starts a new
    // transmission. Returns 0, or -1:
    //  - before any init ("NOT YET INITIALIZED! Must first call init()!" on
    //    standard error, nothing appended);
    //  - for rate index 0 (4800 bps) or outside 1 .. 8, which the interleaver
    //    refuses (the preamble of a valid D1/D2 row stays in out);
    //  - when memory runs out ("FATAL: failed to allocate memory" on standard
    //    error; the next call starts a new transmission).
    int run(bool eom, const uint8_t* data, int size, std::vector<std::complex<float>>& out);

    int rate_index() const { return rate_index_; }
    bool long_interleave() const { return long_interleave_; }
    int current_state() const { return state_; }
    bool initialised() const { return initialised_; }

private:
    // The coding blocks of one message.
    struct coding_blocks {
        ms110a_preamble preamble;
        ms110a_fec fec;
        ms110a_interleaver interleaver;
        ms110a_symbol_former symbol_former;
        ms110a_frame_formatter frame_formatter;
        ms110a_scrambler scrambler;
        ms110a_mgd_mapper mapper;
    };

    int run_states(bool eom, const uint8_t* data, int size,
                   std::vector<std::complex<float>>& out);
    int start_transmission(std::vector<std::complex<float>>& out);
    void send_data(const uint8_t* data, unsigned count, int data_mode,
                   std::vector<std::complex<float>>& out);
    std::vector<uint8_t> eom_section() const;
    void flush(std::vector<std::complex<float>>& out);
    void send_blocks(const std::vector<uint8_t>& interleaved,
                     std::vector<std::complex<float>>& out);
    void send_symbols(const std::vector<int32_t>& symbols,
                      std::vector<std::complex<float>>& out);

    int rate_index_ = 3;
    bool long_interleave_ = false;
    int state_ = state_start;
    std::unique_ptr<coding_blocks> blocks_;
    float taps_[filter_taps] = {};
    firinterp_crcf_s* interpolator_ = nullptr;
    resamp_crcf_s* resampler_ = nullptr;
    nco_crcf_s* oscillator_ = nullptr;
    bool resample_ = true;
    bool initialised_ = false;
    int data_mode_ = ms110a_fec::sync_msb;
    bool send_preamble_ = true;
};
