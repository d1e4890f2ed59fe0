#pragma once
// The check every gain a request or a setting hands the audio side passes.

#include <cmath>

namespace audio_internal {

// A gain every sample is multiplied by: a NaN or an infinity would reach the
// transmitter (or the decoders) in every sample, a negative one inverts them.
inline bool usable_gain(float level) { return std::isfinite(level) && level >= 0.0f; }

}  // namespace audio_internal
