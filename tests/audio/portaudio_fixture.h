#pragma once
// PortAudio without a sound card: ALSA PCMs of type null, defined in an
// ALSA configuration that the fixture writes and points ALSA_CONFIG_PATH
// at. A null PCM consumes and produces samples (silence) as fast as the
// stream thread runs.
//
// Devices, in configuration order: "ulmar_testx" and "ulmar_test" (duplex),
// "ulmar_capture" (capture only), "default" (duplex; also keeps PortAudio's
// ALSA enumeration from asserting when few PCMs exist).

#include <gtest/gtest.h>
#include <portaudio.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <list>
#include <string>

#include "audio_fixture.h"

namespace audio_test {

inline constexpr const char* null_pcm_config = R"(pcm.ulmar_testx {
    type null
}
pcm.ulmar_test {
    type null
}
pcm.ulmar_capture {
    type asym
    capture.pcm "ulmar_test"
}
pcm.default {
    type null
}
)";

// Initialises PortAudio on the null PCMs for one test and terminates it
// afterwards.
class PortAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        const std::string path = dir_.path() + "/asound.conf";
        std::ofstream(path) << null_pcm_config;
        setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        ASSERT_EQ(Pa_Initialize(), paNoError);
        // Events a test left unread would otherwise open the next one when
        // cases repeat in one process (--gtest_repeat).
        for (mailbox::mailbox* box :
             {&mailbox::sink_event_modem, &mailbox::sink_event_stub, &mailbox::sink_event_sc,
              &mailbox::log})
            bus::drain(*box);
    }
    void TearDown() override { Pa_Terminate(); }

    temp_dir dir_;
};

// Index of `name` in a device list, -1 when absent.
inline int position_of(const std::list<std::string>& names, const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(std::distance(names.begin(), it));
}

}  // namespace audio_test
