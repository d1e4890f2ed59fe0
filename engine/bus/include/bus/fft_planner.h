#pragma once
// The one lock for FFT plans.
//
// liquid-dsp plans its transforms through FFTW here, and FFTW's planner is not
// thread-safe: decoders built or destroyed on several threads at once would
// corrupt its planning state. Every call that creates or destroys an FFT plan
// (fft_create_plan, fft_destroy_plan, and the liquid objects that plan inside,
// such as qdetector, fftfilt, spgram or ofdmframe) holds this lock:
//
//   std::lock_guard<std::mutex> planning(bus::fft_planner_lock());
//   plan_ = fft_create_plan(...);
//
// Executing a plan needs no lock.

#include <mutex>

namespace bus {

std::mutex& fft_planner_lock();

}  // namespace bus
