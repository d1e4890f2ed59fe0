/*
 * Arithmetic behind the constellation and spectrum displays: colours, pixel positions, signal
 * level and the marks on a spectrum row. The functions keep no state, and only step_counters
 * changes its argument. Colour indexes and pixel positions are range-checked as floats, because
 * converting an out-of-range float to int is undefined.
 */
#include "ui/signal_display_math.h"

#include <cmath>
#include <cstdint>

namespace signal_display {

// At sensitivity 1 a power of 100 gives 0.2 * 2 = 0.4 of the palette, and 100000 reaches its end.
// Powers below 1 have a negative logarithm and land on entry 0.
int colour_index(float bin_power, double sensitivity) {
    const float v = std::log10(bin_power);
    const float index = static_cast<float>(sensitivity) * (0.2f * v) * static_cast<float>(palette_size);
    // Decided in floating point: −inf, NaN and huge values have no int.
    if (std::isnan(index) || index < 0.0f) return 0;
    if (index >= static_cast<float>(palette_size)) return palette_size - 1;
    return static_cast<int>(index);
}

// The width must not be 0. Column 100 of 800 with a bin_scale of 4096 gives 409600 * 0.5 / 800 =
// bin 256.
int column_bin(int column, int width, int bin_scale) {
    const std::uint32_t product = static_cast<std::uint32_t>(column) * static_cast<std::uint32_t>(bin_scale);
    return static_cast<int>(static_cast<double>(product) * 0.5 / static_cast<double>(width));
}

// Uses the real parts only and divides by fft_size, so count has to equal fft_size for a true
// mean. A constant 0.1 gives about -107; an all-zero buffer gives minus infinity.
float buffer_level(const std::complex<float>* buffer, std::size_t count) {
    double sum = 0.0;
    for (std::size_t n = 0; n < count; ++n) {
        const float re = buffer[n].real();
        sum += static_cast<double>(re * re);
    }
    const double mean = sum / static_cast<double>(fft_size);
    return static_cast<float>(20.0 * std::log10(std::sqrt(mean) / static_cast<double>(0.1f)) - 107.0);
}

namespace {

// One axis of a constellation point; `value` is formed in single precision.
int constellation_axis(float value, int extent) {
    // Values off the picture go to pixel 0, not to the nearest edge.
    if (!std::isfinite(value) || value < 0.0f || value > static_cast<float>(extent)) return 0;
    return static_cast<int>(value);
}

}  // namespace

// The centre is the origin, and inputs of ±2 reach the edges. With a 400 by 400 picture, (1, 1)
// gives x = 200 + 100 = 300 and y = 200 - 100 = 100; quadrature is subtracted because rows count
// downwards.
QPoint constellation_pixel(float in_phase, float quadrature, int width, int height) {
    const float x = static_cast<float>(width / 2) + in_phase * 0.25f * static_cast<float>(width);
    const float y = static_cast<float>(height / 2) - quadrature * 0.25f * static_cast<float>(height);
    return {constellation_axis(x, width), constellation_axis(y, height)};
}

int constellation_alpha(int index, int count) {
    if (count <= 0) return 0;
    return static_cast<int>(static_cast<float>(index) / static_cast<float>(count) * 255.0f);
}

// Selcall wins where both marks apply. A count of 3 also fills the gaps: 1785 Hz lies between the
// two selcall bands and 850 Hz between the first two ALE tones, so they are marked on that one
// row, which joins the bands with a bar.
column_mark mark_of_column(double hz, int selcall_marks, int ale_marks) {
    if (selcall_marks > 0) {
        const bool on_tone = (hz >= 1660.0 && hz <= 1760.0) || (hz >= 1810.0 && hz <= 1910.0);
        if (on_tone || (selcall_marks == 3 && hz >= 1660.0 && hz <= 1910.0)) return column_mark::selcall;
    }
    if (ale_marks > 0) {
        for (int tone = 750; tone <= 2500; tone += 250)
            if (hz >= tone - 90.0 && hz <= tone + 90.0) return column_mark::ale;
        if (ale_marks == 3 && hz >= 660.0 && hz <= 2590.0) return column_mark::ale;
    }
    return column_mark::none;
}

void step_counters(annotation_counters& c) {
    for (int* counter : {&c.selcall_marks, &c.ale_marks, &c.selcall_text, &c.ale_text, &c.call_detect})
        if (*counter > 0) --*counter;
}

}  // namespace signal_display
