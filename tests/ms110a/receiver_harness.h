#pragma once
// Runs the 110A transmitter into the receiver, as the modem does (1440-
// sample blocks at 48 kHz), through an optional channel. Shared by the
// receiver's tests and its benchmark.

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "hf_channel.h"
#include "ms110a/mil_std_188_110a_decoder.h"
#include "ms110a/mil_std_188_110a_encoder.h"

struct received_message {
    std::vector<uint8_t> bytes;
    std::vector<ms110a_rx_status> status;
    std::vector<std::complex<float>> symbols;
    int messages_ended = 0;   // calls that returned 1
};

// The transmitter's analytic output for one message (its flush line on
// standard output is left to the caller to capture or ignore).
inline std::vector<std::complex<float>> transmit_message(int rate_index, bool long_interleave,
                                                         int data_mode,
                                                         const std::vector<uint8_t>& message) {
    mil_std_188_110a_encoder encoder;
    encoder.init(data_mode, rate_index, long_interleave, true, true);
    std::vector<std::complex<float>> out;
    encoder.run(true, message.data(), static_cast<int>(message.size()), out);
    return out;
}

// With `keep_symbols` false the symbols of each block are dropped after it,
// as the modem does once it has shown them, so that a long run measures the
// receiver rather than a vector growing through memory.
inline void receive_audio(mil_std_188_110a_decoder& decoder, int data_mode,
                          const std::vector<float>& audio, received_message& result,
                          bool keep_symbols = true) {
    constexpr size_t block = 1440;
    for (size_t i = 0; i < audio.size(); i += block) {
        const unsigned n = static_cast<unsigned>(std::min(block, audio.size() - i));
        result.messages_ended += decoder.work(data_mode, audio.data() + i, n, result.bytes,
                                              result.status, result.symbols);
        if (!keep_symbols) result.symbols.clear();
    }
}

// Transmits, passes the channel (0.1 s of silence ahead and 1 s behind
// unless the config says otherwise) and receives.
inline received_message loopback(mil_std_188_110a_decoder& decoder, int rate_index,
                                 bool long_interleave, int data_mode,
                                 const std::vector<uint8_t>& message,
                                 hf_channel_config channel = {}) {
    if (channel.lead_samples == 0) channel.lead_samples = 4800;
    if (channel.tail_samples == 0) channel.tail_samples = 48000;
    const std::vector<float> audio =
        hf_channel(channel, transmit_message(rate_index, long_interleave, data_mode, message));
    received_message result;
    receive_audio(decoder, data_mode, audio, result);
    return result;
}

// The records that close a message.
inline std::vector<ms110a_rx_status> closing_records(const received_message& r) {
    std::vector<ms110a_rx_status> out;
    for (const auto& s : r.status)
        if (s.eom) out.push_back(s);
    return out;
}
