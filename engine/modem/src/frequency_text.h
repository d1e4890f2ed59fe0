#pragma once
// The "[FRQ f]" prefix of the modem's activity lines: the frequency in
// fixed notation with six decimals, whatever the process locale.

#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

namespace ulmar {

inline std::string frequency_prefix(double hz) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << "[FRQ " << std::fixed << std::setprecision(6) << hz << "]";
    return s.str();
}

}  // namespace ulmar
