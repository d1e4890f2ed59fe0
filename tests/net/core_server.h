/*
 * Turns ModemDataServer into something a test can step by hand: using-declarations make its
 * workers, parsers, send helpers and state fields public. A test builds one with a protocol name,
 * calls a single step on its own thread, then reads or presets the fields.
 */
#pragma once
// The modem data server's core without sockets: a subclass that opens the
// protected operations and fields to the tests.

#include <string>

#include "socketless_data_server.h"

namespace net_test {

class core_server final : public test_support::socketless_data_server {
public:
    explicit core_server(const std::string& protocol = "MS-DMT")
        : socketless_data_server("127.0.0.1", 63023, protocol, "ULM") {
        // Raised once the base constructor is done, so a test starts with a server that counts as
        // running; clear the public field to get the stopped state.
        running_ = true;
    }

    using ModemDataServer::DataModemEventsWork;
    using ModemDataServer::DataModemEventsWorkStanag5066;
    using ModemDataServer::DecoderMsgWork;
    using ModemDataServer::DispatchCtrlStanag5066;
    using ModemDataServer::get_setting;
    using ModemDataServer::LcCheckIdle;
    using ModemDataServer::LcCheckLinked;
    using ModemDataServer::ParseAfDmCommand;
    using ModemDataServer::ParseMsDmtCommand;
    using ModemDataServer::ResetModem;
    using ModemDataServer::SendBuffer;
    using ModemDataServer::SendBufferImmediate;
    using ModemDataServer::update_setting;

    using ModemDataServer::current_speed_;
    using ModemDataServer::md_mode_;
    using ModemDataServer::modem_state_;
    using ModemDataServer::ms_dmt_;
    using ModemDataServer::protocol_;
    using ModemDataServer::rate_reported_;
    using ModemDataServer::running_;
    using ModemDataServer::rx_buffer_;
    using ModemDataServer::speed_changed_;
    using ModemDataServer::tx_buffer_;
};

}  // namespace net_test
