#pragma once
// Helpers shared by the call builders of ccir493_4_encoder.

#include <string>
#include <string_view>
#include <vector>

namespace selcall::detail {

// Posts a builder's rejection as an ERROR line under the builder's own
// signature (pass __PRETTY_FUNCTION__).
void reject(const char* builder, int line, std::string_view text);

// Checks both numeric addresses against `limit`, called address first;
// posts " To Address <n>" or " From Address <n>" for the first one above it.
bool addresses_fit(const char* builder, unsigned int to, unsigned int from, unsigned int limit);

// A numeric address as two-digit groups, most significant first: two
// symbols up to 9999, three above.
void append_address(std::vector<int>& call, unsigned int address);

// format, called address, category "routine", calling address.
std::vector<int> call_head(int format, unsigned int to, unsigned int from);

// "TO [0042] De [4321]": each number zero-padded to `width` digits.
std::string addresses_text(unsigned int to, unsigned int from, int width);

}  // namespace selcall::detail
