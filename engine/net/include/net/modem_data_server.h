#pragma once
// ModemDataServer: the server that lets outside programs send and receive
// MIL-STD-188-110A data through the modem over TCP.
//
// The modem owns one server while its 110A modem is enabled and destroys it
// through this base (a listen address, port, protocol or advertisement
// change replaces it). The server posts its transmit requests on
// `encodermsg`, reads received data on `data_modem_server_decodermsg` and
// the modem's status events on `data_modem_events`. The modem calls the
// three operations below from its control loop only.

#include <string>

class ModemDataServer {
public:
    virtual ~ModemDataServer() = default;

    // MD mode: the transmit rate follows the rate of the data received last.
    virtual void SetMdMode(bool md) = 0;
    // The transmit speed name ("600L", "1200S", ...): stored and marked as
    // changed when it differs from the stored one.
    virtual void SetSpeed(const std::string& speed) = 0;
    // The same for a speed learnt from reception; only while MD mode is on.
    virtual void SetSpeedFromRx(const std::string& speed) = 0;

protected:
    ModemDataServer() = default;
    ModemDataServer(const ModemDataServer&) = delete;
    ModemDataServer& operator=(const ModemDataServer&) = delete;
};
