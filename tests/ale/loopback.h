#pragma once
// Shared helpers of the ALE tests: the fixtures' base that keeps the log
// mailbox and the debug flags clean, the activity-line prefixes, words into
// and out of the codec, the modulator's audio fed to a decoder in the
// modem's blocks, and what the decoder and the log reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "ale/mil_std_188_141a_encoder.h"
#include "bus/clock.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"

namespace ale_loopback {

constexpr double tag_hz = 7102000.0;

// The prefixes of the activity lines: sent, and heard on 7.102 MHz.
inline const std::string tx_ale = "[MIL-STD-188-141B ALE]: ";
inline const std::string tx_aqc = "[MIL-STD-188-141B AQC]: ";
inline const std::string rx_ale = "[FRQ 7102000][MIL-STD-188-141B ALE]: ";
inline const std::string rx_aqc = "[FRQ 7102000][MIL-STD-188-141B AQC]: ";

// Base of the fixtures: the log mailbox empty at the start; the debug flags
// off and the mailbox empty again at the end.
class clean_log_test : public ::testing::Test {
protected:
    void SetUp() override { bus::drain(mailbox::log); }
    void TearDown() override {
        bus::set_debug_enabled(false);
        bus::set_extra_debug_enabled(false);
        bus::drain(mailbox::log);
    }
};

// A fixture with one encoder and one decoder.
class codec_test : public clean_log_test {
protected:
    mil_std_188_141a_encoder enc;
    mil_std_188_141a_decoder dec;
};

// A 141A word from its type and (up to) three characters.
inline int word_of(int type, const char* chars) { return ale::make_word(type, chars[0], chars[1], chars[2]); }

// The words waiting in the encoder (silence entries as their counts).
inline std::vector<int> queued(const mil_std_188_141a_encoder& enc) {
    std::vector<int> out;
    for (const auto& e : enc.tx_words) out.push_back(e.value);
    return out;
}

// Everything the encoder has queued, as audio.
inline std::vector<float> audio_of(mil_std_188_141a_encoder& enc) {
    std::vector<float> out;
    std::vector<float> block(8000);
    while (const int n = enc.work(block.data(), static_cast<int>(block.size()))) {
        out.insert(out.end(), block.begin(), block.begin() + n);
    }
    return out;
}

inline std::vector<float> modulate(const std::vector<int>& words) {
    mil_std_188_141a_encoder enc;
    for (const int w : words) enc.tx_words.push_back({w, false});
    return audio_of(enc);
}

inline std::vector<float> silence(int n) { return std::vector<float>(static_cast<std::size_t>(n), 0.0f); }

inline std::vector<float> join(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A whole transmission as the receive tests send it: 250 samples of
// silence, the words, and the silence in which the receiver closes the
// transmission (two word slots without a word, four while only called
// addresses have come).
inline constexpr int closing_silence = 4 * ale::samples_per_word + 200;
inline std::vector<float> on_air(mil_std_188_141a_encoder& enc) {
    return join({silence(250), audio_of(enc), silence(closing_silence)});
}
inline std::vector<float> on_air(const std::vector<int>& words) {
    return join({silence(250), modulate(words), silence(closing_silence)});
}

// The engine clock held at 1'700'000'123.456 s for as long as it lives:
// the time stamp of every record.
struct held_clock {
    bus::manual_clock clock{bus::time_point{std::chrono::milliseconds{1'700'000'123'456}}};
    bus::scoped_clock use{clock};
};

// One non-zero result of work(): the index of the block's last sample.
struct event {
    long sample;
    int result;
    bool operator==(const event&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const event& e) {
    return os << "{" << e.sample << ", " << e.result << "}";
}

// Feeds a decoder as the modem does and keeps what it reports.
class receiver {
public:
    // Feeds `samples` with one tag each, in blocks of `block` samples.
    void feed(const std::vector<float>& samples, const std::vector<double>& tags, int block = 80) {
        for (std::size_t at = 0; at < samples.size(); at += static_cast<std::size_t>(block)) {
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block),
                                                                 samples.size() - at));
            const std::size_t before = dec.rx_word_buffer_.size();
            const int result = dec.work(samples.data() + at, tags.data() + at, n);
            position += n;
            if (result != 0) events.push_back({position - 1, result});
            for (std::size_t i = before; i < dec.rx_word_buffer_.size(); ++i) {
                words.push_back(dec.rx_word_buffer_[i]);
                word_events.push_back({position - 1, result});
            }
            if (act_as_modem) take_as_modem(result);
        }
    }
    void feed(const std::vector<float>& samples, double tag = tag_hz, int block = 80) {
        feed(samples, std::vector<double>(samples.size(), tag), block);
    }

    // The events with the given result.
    std::vector<long> samples_of(int result) const {
        std::vector<long> out;
        for (const auto& e : events) {
            if (e.result == result) out.push_back(e.sample);
        }
        return out;
    }

    // As the modem's receive path after every block: the activity lines go
    // to `texts`; on 1 the records go to `records`, and on 1 and -1 the
    // message is reset.
    void take_as_modem(int result) {
        texts.insert(texts.end(), dec.rx_texts.begin(), dec.rx_texts.end());
        dec.rx_texts.clear();
        if (result == 1) records.insert(records.end(), dec.rx_messages.begin(), dec.rx_messages.end());
        if (result == 1 || result == -1) dec.reset_message();
    }

    mil_std_188_141a_decoder dec;
    bool act_as_modem = false;
    std::vector<std::string> texts;
    std::vector<ale_message> records;
    long position = 0;
    std::vector<event> events;
    std::vector<std::uint64_t> words;  // every entry the buffer gained, in order
    std::vector<event> word_events;   // for each, the block result when it came
};

// A buffer entry as the demodulator stores it: the tag above the word.
inline std::uint64_t entry(int word, double tag = tag_hz) {
    return static_cast<std::uint64_t>(tag) << 32 | static_cast<std::uint32_t>(word);
}

inline std::vector<std::uint64_t> entries(const std::vector<int>& words, double tag = tag_hz) {
    std::vector<std::uint64_t> out;
    for (const int w : words) out.push_back(entry(w, tag));
    return out;
}

// Puts words at the end of the decoder's buffer, as heard on 7.102 MHz.
inline void hear(mil_std_188_141a_decoder& dec, const std::vector<int>& words) {
    for (const int w : words) dec.rx_word_buffer_.push_back(entry(w));
}

// The words left in the decoder's buffer, without their tags.
inline std::vector<int> words_left(const mil_std_188_141a_decoder& dec) {
    std::vector<int> out;
    for (const auto e : dec.rx_word_buffer_) out.push_back(static_cast<int>(e & 0xFFFFFF));
    return out;
}

// Takes every line waiting on the log mailbox.
inline std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    while (!mailbox::log.empty()) {
        std::string line;
        mailbox::log.get(line);
        lines.push_back(line);
    }
    return lines;
}

// A log line taken apart: its level and its text (without the time, the
// signature and the line feed that the line helper adds).
struct logged {
    std::string level;
    std::string text;
    bool operator==(const logged&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const logged& l) { return os << l.level << " " << l.text; }

// Takes every line waiting on the log mailbox, taken apart. The lines are
// "[time] [LEVEL] signature:line text\n"; the text may hold line feeds.
inline std::vector<logged> logged_lines() {
    static const std::regex format(R"(^\[[^\]]*\] \[([A-Z ]+)\] [\s\S]*?:[0-9]+ ([\s\S]*)\n$)");
    std::vector<logged> out;
    for (const std::string& line : log_lines()) {
        std::smatch match;
        if (!std::regex_match(line, match, format)) {
            out.push_back({"?", line});
            continue;
        }
        out.push_back({match[1], match[2]});
    }
    return out;
}

// The texts of the lines waiting on the log mailbox.
inline std::vector<std::string> log_texts() {
    std::vector<std::string> out;
    for (const auto& line : logged_lines()) out.push_back(line.text);
    return out;
}

// The lines expected at one level.
inline std::vector<logged> lines_at(const std::string& level, const std::vector<std::string>& texts) {
    std::vector<logged> out;
    for (const auto& text : texts) out.push_back({level, text});
    return out;
}

}  // namespace ale_loopback
