#pragma once
// Loopback helpers for the ALE receive tests: the modulator's audio fed to
// a decoder in the modem's blocks, and what the decoder reported.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "ale/mil_std_188_141a_decoder.h"
#include "ale/mil_std_188_141a_encoder.h"
#include "bus/registry.h"

namespace ale_loopback {

constexpr double tag_hz = 7102000.0;

inline std::vector<float> modulate(const std::vector<int>& words) {
    mil_std_188_141a_encoder enc;
    for (const int w : words) enc.tx_words.push_back({w, false});
    std::vector<float> out;
    std::vector<float> block(8000);
    while (const int n = enc.work(block.data(), static_cast<int>(block.size()))) {
        out.insert(out.end(), block.begin(), block.begin() + n);
    }
    return out;
}

inline std::vector<float> silence(int n) { return std::vector<float>(static_cast<std::size_t>(n), 0.0f); }

inline std::vector<float> join(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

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
            if (dec.rx_word_buffer_.size() > before) {
                words.push_back(dec.rx_word_buffer_.back());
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
    std::vector<std::uint64_t> words;  // newest buffer entry whenever the buffer grew
    std::vector<event> word_events;   // the block result when it grew
};

inline std::uint64_t entry(int word, double tag = tag_hz) {
    return static_cast<std::uint64_t>(tag) << 32 | static_cast<std::uint32_t>(word);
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

}  // namespace ale_loopback
