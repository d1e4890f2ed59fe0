/*
 * Finds a device's position in a list of names, and opens and starts one PortAudio stream so that
 * the caller ends up with a running stream or a null pointer.
 */
#include "audio/portaudio_devices.h"

namespace audio {

int find_device(const std::list<std::string>& names, const std::string& name, bool& exact) {
    int index = 0;
    for (const std::string& entry : names) {
        if (entry == name) {
            exact = true;
            return index;
        }
        // An entry one character longer also matches: "USB" (3) accepts "USB2" (4). The first
        // match in list order wins, even before a later exact one.
        if (entry.size() == name.size() + 1 && entry.compare(0, name.size(), name) == 0) {
            exact = false;
            return index;
        }
        ++index;
    }
    return -1;
}

PaError start_stream(PaStream*& stream, const PaStreamParameters* input,
                     const PaStreamParameters* output, double rate,
                     unsigned long frames_per_buffer, PaStreamCallback* callback,
                     void* user_data) {
    PaError error = Pa_OpenStream(&stream, input, output, rate, frames_per_buffer, paClipOff,
                                  callback, user_data);
    if (error != paNoError) {
        stream = nullptr;
        return error;
    }
    error = Pa_StartStream(stream);
    if (error != paNoError) {
        Pa_CloseStream(stream);
        stream = nullptr;
    }
    return error;
}

}  // namespace audio
