#pragma once
// The arithmetic of the waterfall and constellation displays, one step per
// function, so that the pixels each input gives can be checked alone. The
// integer and single-precision rules here decide which column reads which
// bin and which pixel gets which colour: keep them as they are.

#include <QPoint>
#include <complex>
#include <cstddef>

namespace signal_display {

// Size of the transform, of the spectra it gives and of the palette.
constexpr int fft_size = 4096;
constexpr int spectrum_bins = 2048;
constexpr int hop = 1024;
constexpr int palette_size = 500;
// The waterfall shows 0 to 4000 Hz.
constexpr double max_frequency = 4000.0;

// Palette entry of a bin's power at `sensitivity`: the integer part of
// sensitivity × 0.2 × log10(power) × 500 in single precision, held to
// 0..499. A NaN or negative index (a zero bin gives −inf) is 0.
int colour_index(float bin_power, double sensitivity);

// The spectrum bin column `column` of an item `width` pixels wide reads:
// the product column × bin_scale as an unsigned 32-bit number, the rest in
// double precision. `width` must be above 0.
int column_bin(int column, int width, int bin_scale = fft_size);

// Receive level in dB of an analysis buffer holding 10 × the samples:
// 20·log10(rms / 0.1) − 107, each square in single precision, the sum in
// double. An all-zero buffer gives −inf.
float buffer_level(const std::complex<float>* buffer, std::size_t count);

// Pixel of an I/Q point on a width × height constellation, ±2.0 reaching
// the edges. A coordinate that is not finite, below 0 or beyond the edge is
// 0 (the left or top edge).
QPoint constellation_pixel(float in_phase, float quadrature, int width, int height);

// Opacity of the float at `index` of a block of `count` floats: later
// points are more opaque.
int constellation_alpha(int index, int count);

// What a waterfall column at `hz` shows while the event marks run.
enum class column_mark { none, selcall, ale };
column_mark mark_of_column(double hz, int selcall_marks, int ale_marks);

// The five annotation counters of the waterfall; each drawn row counts
// every one down by one, not below 0.
struct annotation_counters {
    int selcall_marks = 0;
    int ale_marks = 0;
    int selcall_text = 0;
    int ale_text = 0;
    int call_detect = 0;
};
void step_counters(annotation_counters& counters);

}  // namespace signal_display
