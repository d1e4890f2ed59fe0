#pragma once
// The decode that the receive handler is working on, shared by its files.

#include <string>
#include <vector>

#include "bus/records.h"
#include "decodermsg.pb.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"

// Lives for one call of decoder_work.
struct linkcontroller::rx_frame {
    DecoderMsg decode;
    // The received-call event, filled as the decode goes through.
    LinkControllerRxMsg event;
    // The TO addresses in order; one empty string when the decode had none.
    std::vector<std::string> to;
    // Copies of the channel and network the decode was heard on.
    ulmar::Channel channel;
    ulmar::Network network;

    const std::string& first_to() const { return to.front(); }
    bool from_remote_site() const { return !decode.source_addr().empty(); }
};
