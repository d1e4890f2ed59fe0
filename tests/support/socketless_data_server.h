#pragma once
// A modem data server without sockets, for tests of its core and of the
// modem that owns it: the socket side does nothing.

#include <cstddef>
#include <string>

#include "net/modem_data_server.h"

namespace test_support {

class socketless_data_server : public ModemDataServer {
public:
    using ModemDataServer::ModemDataServer;

protected:
    void CtrlIO(int) override {}
    void DataIO(int) override {}
    int InitAndListen(int&, unsigned long, bool) override { return 0; }
    void DataIOWork(int) override {}
    void CtrlIOWork(int) override {}
    bool sendFramed(int, const char*, std::size_t) override { return false; }
    bool sendFramed(int, const std::string&) override { return false; }
    bool recvFramed(int, std::string&) override { return false; }
};

}  // namespace test_support
