/*
 * Builds the text from which the Kenwood-style sets make their commands and expected replies,
 * keeping no state of its own.
 */
#include "commands/kenwood_text.h"

namespace radio::kenwood_text {

char mode_code(const std::string& mode) {
    if (mode == "LSB") return '1';
    if (mode == "FM") return '4';
    if (mode == "AM") return '5';
    return '2';
}

std::optional<std::string> frequency_set(double hertz, char terminator) {
    const auto whole = whole_hertz(hertz, kLowestHz, kHighestHz);
    if (!whole) return std::nullopt;
    // The zero padding fixes the length: 7100000 Hz with ';' gives "FA00007100000;".
    return "FA" + fixed_digits(*whole, 11) + terminator;
}

std::string if_pattern(char state) {
    // 2 + 26 + 1 + 8 + 1 makes 38 bytes and puts the state at index 28, where Tx500::onRxData
    // looks for it.
    return "IF" + std::string(26, '.') + state + std::string(8, '.') + ";";
}

ReadBackMatcher::Rules streaming_rules(unsigned char terminator,
                                       std::optional<unsigned char> wildcard) {
    ReadBackMatcher::Rules rules;
    rules.terminator = terminator;
    rules.wildcard = wildcard;
    rules.level = bus::log_level::debug;
    rules.reportStrays = false;
    rules.wrapIndex = true;
    rules.showExpected = true;
    rules.oneReportPerCall = false;
    return rules;
}

}  // namespace radio::kenwood_text
