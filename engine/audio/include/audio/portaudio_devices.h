#pragma once
// Pieces shared by the PortAudio streams (the sound card's and the
// operator's): finding a configured device in a device list, and opening a
// stream.
//
// Device lists have one entry per PortAudio device index, so the position
// of a name is its device index.

#include <portaudio.h>

#include <list>
#include <string>

namespace audio {

// Position of the first entry that is `name`, or `name` plus one trailing
// character (a device reported with a trailing blank matches a name stored
// without it); -1 when there is none. `exact` tells which of the two
// matched.
int find_device(const std::list<std::string>& names, const std::string& name, bool& exact);

// Opens a stream without clipping and starts it: duplex, or one way when
// `input` or `output` is null. On failure `stream` is null (a stream that
// opened but did not start is closed again, so the device is free for the
// next attempt) and the PortAudio error is returned.
PaError start_stream(PaStream*& stream, const PaStreamParameters* input,
                     const PaStreamParameters* output, double rate,
                     unsigned long frames_per_buffer, PaStreamCallback* callback,
                     void* user_data);

}  // namespace audio
