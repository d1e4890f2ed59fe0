#pragma once
// sdr_audioif: the sound-card interface for a radio that carries its own
// sample streams (a software-defined receiver).
//
// There is no sound card: the radio driver receives this object as the
// channel's dataif (RadioDriver::addChannel), feeds received samples in with
// put_source_samples and takes the transmit samples with get_sink_sample,
// calling set_underrun when it takes the sample that ends a message. The
// "device" is open from construction.

#include "audio/audioif.h"

class sdr_audioif : public audioif {
public:
    // passive: no service threads (no control requests, no TX_ACTIVE or
    // TX_COMPLETE events).
    explicit sdr_audioif(bool passive);
    ~sdr_audioif() override;

    void close_device() override;
    int open_device() override;
    // "SDR RX CHANNEL"
    std::list<std::string> get_input_devices() override;
    // "SDR TX CHANNEL"
    std::list<std::string> get_output_devices() override;
};
