#pragma once
// Data scrambler of MIL-STD-188-110A.
//
// A 12-bit shift register with the generator x^12 + x^6 + x^4 + x + 1,
// loaded with 0xBAD, shifted eight times per value; the value is its low
// three bits. The sequence restarts every 160 values, so its period is 160
// symbols; it begins 0, 2, 4, 3, 3, 6, 4, 5. The transmitter adds it
// (modulo 8) to every data-phase symbol, data and probes alike, from the
// first symbol after the preamble; the receiver resets it at the same point
// and steps it once per received symbol. Not thread-safe.

#include <cstdint>
#include <vector>

class ms110a_scrambler {
public:
    static constexpr int period = 160;

    ms110a_scrambler() = default;

    // Restarts the sequence (the period-start flag keeps its value).
    void reset();

    // The next value, 0 to 7. Returns 0.
    int next(int32_t& value);

    // Appends (symbol + next value) AND 7 for each symbol. Returns 0.
    int scramble(const std::vector<int>& in, std::vector<int>& out);

    // True when the value just produced began a new period (after 160
    // values); true before the first value.
    bool period_start() const { return period_start_; }

private:
    static constexpr uint16_t initial_register = 0xBAD;
    static constexpr int shifts_per_value = 8;

    uint16_t register_ = initial_register;
    int shifts_ = shifts_per_value;
    int count_ = 0;
    bool period_start_ = true;
};
