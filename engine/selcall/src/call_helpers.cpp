/*
 * Builds the symbol values that open a numeric call and the matching log text, and checks
 * addresses beforehand; nothing here keeps state, and a rejection is only logged, so the caller
 * must stop on false.
 */
#include "call_helpers.h"

#include <iomanip>
#include <sstream>

#include "bus/log.h"
#include "selcall/ccir493_4_code.h"

namespace selcall::detail {

void reject(const char* builder, int line, std::string_view text) {
    bus::post_log_line(bus::log_level::error, bus::log_signature(builder), line, text);
}

bool addresses_fit(const char* builder, unsigned int to, unsigned int from, unsigned int limit) {
    if (to > limit) {
        reject(builder, __LINE__, " To Address " + std::to_string(to));
        return false;
    }
    if (from > limit) {
        reject(builder, __LINE__, " From Address " + std::to_string(from));
        return false;
    }
    return true;
}

void append_address(std::vector<int>& call, unsigned int address) {
    // No range check here: 54321 gives 5, 43, 21, but from 1000000 up this first group exceeds two
    // digits.
    if (address > 9999) call.push_back(int(address / 10000));
    call.push_back(int(address % 10000 / 100));
    call.push_back(int(address % 100));
}

std::vector<int> call_head(int format, unsigned int to, unsigned int from) {
    std::vector<int> call{format};
    append_address(call, to);
    // Addresses vary in symbol count, so the category marks where the called one ends.
    call.push_back(symbol::routine);
    append_address(call, from);
    return call;
}

std::string addresses_text(unsigned int to, unsigned int from, int width) {
    std::ostringstream text;
    // The width lapses after each number, hence the second setw.
    text << "TO [" << std::setw(width) << std::setfill('0') << to << "] De [" << std::setw(width)
         << std::setfill('0') << from << "]";
    return text.str();
}

}  // namespace selcall::detail
