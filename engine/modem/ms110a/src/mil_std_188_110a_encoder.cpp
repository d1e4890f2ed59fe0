/*
 * Turns message bytes into complex samples, one transmission at a time, through a small state
 * machine. init() stores the settings and builds fresh coding blocks, and must succeed before
 * run() can work. run() appends to the caller's vector: the first call sends the optional preamble
 * and then its data, further calls add data, and a call with eom set also sends the end section,
 * flushes the interleaver and goes back to the start state. Data is coded, repeated and
 * interleaved, then mapped, framed with probes and scrambled before pulse shaping; preamble
 * symbols join only at the shaping stage.
 */
#include "ms110a/mil_std_188_110a_encoder.h"

#include <complex>
#include <cstdio>
#include <new>

#include <liquid/liquid.h>

#include "bus/log.h"
#include "ms110a/rate_table.h"

// The three liquid objects live as long as the encoder, and neither init() nor a new transmission
// resets them, so filter memory and carrier phase run on from one message to the next.
mil_std_188_110a_encoder::mil_std_188_110a_encoder() {
    liquid_firdes_rrcos(samples_per_symbol, filter_semi_length, roll_off, 0.0f, taps_);
    interpolator_ = firinterp_crcf_create(samples_per_symbol, taps_, filter_taps);
    oscillator_ = nco_crcf_create(LIQUID_VCO);
    nco_crcf_reset(oscillator_);
    // The oscillator is stepped once per resampled output, so this frequency is in radians per
    // sample at the resampler's output rate.
    nco_crcf_set_frequency(oscillator_, carrier_rad_per_sample);
    resampler_ = resamp_crcf_create(resampling_rate, resampler_semi_length, resampler_cutoff,
                                    resampler_stop_band_db, resampler_filter_bank);
}

mil_std_188_110a_encoder::~mil_std_188_110a_encoder() {
    if (interpolator_) firinterp_crcf_destroy(interpolator_);
    if (resampler_) resamp_crcf_destroy(resampler_);
    if (oscillator_) nco_crcf_destroy(oscillator_);
}

int mil_std_188_110a_encoder::init(int data_mode, int rate_index, bool long_interleave,
                                   bool resample, bool send_preamble) {
    // Relies on async_ascii_lsb being the lowest mode value and sync_ascii_lsb the highest.
    if (data_mode < ms110a_fec::async_ascii_lsb || data_mode > ms110a_fec::sync_ascii_lsb) {
        // Sending it as some other mode would put bits on the air that the
        // far end reads wrongly; refuse the message instead.
        ULOG_ERROR("invalid data mode " << data_mode << ", message not sent");
        // Also cancels an earlier successful init(), so run() cannot carry on with the old
        // settings.
        initialised_ = false;
        return -1;
    }
    data_mode_ = data_mode;
    rate_index_ = rate_index;
    long_interleave_ = long_interleave;
    resample_ = resample;
    send_preamble_ = send_preamble;
    initialised_ = true;
    state_ = state_start;
    // Discards any unfinished message. If the allocation below fails the pointer stays null, and
    // run() has to test it because initialised_ is already true.
    blocks_.reset();
    try {
        blocks_ = std::make_unique<coding_blocks>();
    } catch (const std::bad_alloc&) {
        ULOG_ERROR("FATAL: failed to allocate memory");
        return -1;
    }
    return 0;
}

int mil_std_188_110a_encoder::run(bool eom, const uint8_t* data, int size,
                                  std::vector<std::complex<float>>& out) {
    if (!initialised_) {
        ULOG_ERROR("NOT YET INITIALIZED! Must first call init()!");
        return -1;
    }
    if (!blocks_) {
        // A failed init left no coding blocks.
        ULOG_ERROR("FATAL: failed to allocate memory");
        return -1;
    }
    // Null data or a negative size counts as no data, so a call can end a message without adding
    // to it.
    if (!data || size < 0) size = 0;
    try {
        return run_states(eom, data, size, out);
    } catch (const std::bad_alloc&) {
        // The message is lost, but the modem and its process carry on; the
        // next call starts a new transmission with fresh coding state.
        ULOG_ERROR("FATAL: failed to allocate memory");
        state_ = state_start;
        return -1;
    }
}

int mil_std_188_110a_encoder::run_states(bool eom, const uint8_t* data, int size,
                                         std::vector<std::complex<float>>& out) {
    for (;;) {
        switch (state_) {
        case state_start:
            // On failure state_ stays at the start, so the next call begins the transmission
            // again.
            if (start_transmission(out) != 0) return -1;
            state_ = state_data;
            break;
        case state_data:
            send_data(data, static_cast<unsigned>(size), data_mode_, out);
            // Without eom the state stays at data, and the next call continues the same message
            // with the coder and interleaver as they stand.
            if (!eom) return 0;
            state_ = state_eom;
            break;
        case state_eom: {
            // Built only after the last data has gone in, because its padding depends on how many
            // bits the interleaver holds at this point.
            const std::vector<uint8_t> section = eom_section();
            // Sent as sync_msb whatever the message's data mode, since eom_section() counts
            // exactly 8 bits per byte.
            send_data(section.data(), static_cast<unsigned>(section.size()),
                      ms110a_fec::sync_msb, out);
            state_ = state_start;
            flush(out);
            return 0;
        }
        default:
            ULOG_ERROR("unknown state " << state_ << " going idle");
            state_ = state_start;
            return -1;
        }
    }
}

int mil_std_188_110a_encoder::start_transmission(std::vector<std::complex<float>>& out) {
    coding_blocks& b = *blocks_;
    if (send_preamble_) {
        std::vector<int32_t> preamble;
        b.preamble.generate(rate_index_, long_interleave_, preamble);
        send_symbols(preamble, out);
    }
    b.fec.init(rate_index_);   // a missing decoder does not matter for encoding
    if (b.interleaver.init(long_interleave_, rate_index_) != 0) return -1;
    b.frame_formatter.init(rate_index_, long_interleave_);
    b.scrambler.reset();
    return 0;
}

void mil_std_188_110a_encoder::send_data(const uint8_t* data, unsigned count, int data_mode,
                                         std::vector<std::complex<float>>& out) {
    coding_blocks& b = *blocks_;
    std::vector<uint8_t> coded, repeated, interleaved;
    b.fec.encode(data_mode, data, count, coded);
    ms110a_fec::repeat(rate_index_, coded, repeated);
    b.interleaver.interleave(repeated, interleaved);
    // A short input may complete no interleaver block, and then no samples come out of this call.
    if (!interleaved.empty()) send_blocks(interleaved, out);
}

std::vector<uint8_t> mil_std_188_110a_encoder::eom_section() const {
    std::vector<uint8_t> section(eom_section_bytes, 0);
    std::copy(std::begin(eom_sequence), std::end(eom_sequence), section.begin());
    const int block = blocks_->interleaver.block_size();
    // Without a block size there is no boundary to pad to, and the remainder below would divide by
    // zero.
    if (block <= 0) return section;
    // Interleaver bits per byte of the section: 8 bits, 2 coded bits each,
    // times the repetition.
    const int per_byte = 16 * ms110a_repetition(rate_index_);
    const int loaded = blocks_->interleaver.loaded();
    // Ranges from 1 to block: a section ending exactly on a boundary still gets a whole block of
    // padding. With 1440-bit blocks and 16 bits per byte, a remainder of 1000 leaves 440 bits, so
    // pad is 455 / 16 = 28 bytes, or 448 bits, and 8 bits spill into the next block. A remainder
    // of 0 gives 90 bytes.
    const int short_of_boundary = block - (loaded + eom_section_bytes * per_byte) % block;
    const int pad = (short_of_boundary + per_byte - 1) / per_byte;
    section.resize(section.size() + pad, 0);
    return section;
}

void mil_std_188_110a_encoder::flush(std::vector<std::complex<float>>& out) {
    coding_blocks& b = *blocks_;
    const std::vector<uint8_t> zeros(flush_bytes, 0);
    std::vector<uint8_t> coded;
    b.fec.encode(ms110a_fec::sync_msb, zeros.data(), flush_bytes, coded);
    int loaded = 0;
    std::vector<uint8_t> completed;
    // Feeds coded zeros one bit at a time, without repetition, until the block in progress is
    // full; the remaining zeros are dropped. If they run out first, nothing is sent.
    for (uint8_t bit : coded) {
        ++loaded;
        if (b.interleaver.load(bit) == 1) {
            b.interleaver.fetch_block(completed);
            break;
        }
    }
    ULOG_DEBUG("flush bits = " << loaded);
    if (!completed.empty()) send_blocks(completed, out);
}

void mil_std_188_110a_encoder::send_blocks(const std::vector<uint8_t>& interleaved,
                                           std::vector<std::complex<float>>& out) {
    coding_blocks& b = *blocks_;
    std::vector<int> values, formed, framed, scrambled;
    b.mapper.map(rate_index_, interleaved, values);
    b.symbol_former.form(long_interleave_, rate_index_, values, formed);
    // Probes go in before scrambling, so they are scrambled along with the data. Formatter and
    // scrambler were set up once at the start of the transmission, so blocks must pass through
    // here in sending order.
    b.frame_formatter.insert_probes(formed, framed);
    b.scrambler.scramble(framed, scrambled);
    send_symbols(scrambled, out);
}

void mil_std_188_110a_encoder::send_symbols(const std::vector<int32_t>& symbols,
                                            std::vector<std::complex<float>>& out) {
    std::vector<std::complex<float>> points;
    ms110a_preamble::to_points(symbols, points);
    std::complex<float> interpolated[samples_per_symbol];
    // Must hold everything the resampler can write for one input sample, which limits
    // resampling_rate to 16.
    std::complex<float> resampled[16];
    for (const std::complex<float>& point : points) {
        firinterp_crcf_execute(interpolator_, point, interpolated);
        // Without resampling the output is the shaped baseband signal, with no carrier applied.
        if (!resample_) {
            out.insert(out.end(), interpolated, interpolated + samples_per_symbol);
            continue;
        }
        for (const std::complex<float>& sample : interpolated) {
            unsigned written = 0;
            resamp_crcf_execute(resampler_, sample, resampled, &written);
            for (unsigned i = 0; i < written; ++i) {
                std::complex<float> mixed;
                nco_crcf_step(oscillator_);
                nco_crcf_mix_up(oscillator_, resampled[i], &mixed);
                out.push_back(mixed);
            }
        }
    }
}
