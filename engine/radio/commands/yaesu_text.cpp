/*
 * Builds the command texts the Yaesu text sets have in common and arms the caller's matcher with
 * the reply that confirms them. A model passes in its own matcher, digit width and upper limit,
 * and the bool result tells it whether a read-back is now awaited. The functions keep no state of
 * their own.
 */
#include "commands/yaesu_text.h"

#include "commands/cat_text.h"

namespace radio::yaesu_text {

ReadBackMatcher::Rules matcher_rules(unsigned char wildcard) {
    ReadBackMatcher::Rules rules;
    rules.terminator = ';';
    rules.wildcard = wildcard;
    rules.level = bus::log_level::warning;
    rules.reportStrays = true;
    rules.wrapIndex = true;
    return rules;
}

char mode_code(const std::string& mode) {
    if (mode == "LSB") return '1';
    if (mode == "FM") return '4';
    if (mode == "AM") return '5';
    return '2';
}

// AM has no data variant here, so it gives 5 either way, and an unknown name gives 2, the USB
// voice code, even with the flag set.
char data_mode_code(const std::string& mode, bool dataMode) {
    if (!dataMode) return mode_code(mode);
    if (mode == "LSB") return '8';
    if (mode == "USB") return 'C';
    if (mode == "FM") return 'A';
    if (mode == "AM") return '5';
    return '2';
}

std::optional<char> agc_code(const std::string& agc) {
    if (agc == "AGC-O") return '0';
    if (agc == "AGC-F") return '1';
    if (agc == "AGC-M") return '2';
    if (agc == "AGC-S") return '3';
    return std::nullopt;
}

bool mode(ReadBackMatcher& readBack, char code, std::vector<unsigned char>& out) {
    return set_then_read(readBack, out, std::string("MD0") + code + ";", "MD0;");
}

bool frequency(ReadBackMatcher& readBack, double hertz, int digits, double highestHz,
               std::vector<unsigned char>& out) {
    // 7074000 Hz in 9 digits gives "FA007074000;FA;". Out of range, `whole` is empty and the &&
    // stops before the matcher or `out` is touched.
    const auto whole = whole_hertz(hertz, kLowestHz, highestHz);
    return whole && set_then_read(readBack, out, "FA" + fixed_digits(*whole, digits) + ";", "FA;");
}

bool agc(ReadBackMatcher& readBack, const std::string& agc, std::vector<unsigned char>& out) {
    return set_then_read(readBack, out, std::string("GT0") + agc_code(agc).value_or('3') + ";",
                         "GT0;");
}

bool volume(ReadBackMatcher& readBack, float level, std::vector<unsigned char>& out) {
    const auto scaled = scaled_volume(level, 255.0);
    return scaled && set_then_read(readBack, out, "AG0" + fixed_digits(*scaled, 3) + ";", "AG0;");
}

bool custom_open(ReadBackMatcher& readBack, std::vector<unsigned char>& out) {
    return set_then_read(readBack, out, "AI0;", "AI;");
}

bool unconfirmed(ReadBackMatcher& readBack, std::string_view text,
                 std::vector<unsigned char>& out) {
    // Drops what an earlier command still awaited, so that a late reply to it cannot complete a
    // match after this one.
    readBack.clear();
    append(out, text);
    return false;
}

}  // namespace radio::yaesu_text
