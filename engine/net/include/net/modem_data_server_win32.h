#pragma once
// ModemDataServerWin32: the modem data server's socket side, over POSIX
// sockets (the name is the one the modem builds it by).
//
// Two worker threads, started by the constructor and joined by the
// destructor: the control worker listens on port + 1, the data worker on
// port. Each serves one client at a time and keeps its listener open while
// it does, so that a connection that comes meanwhile is refused at once:
// closed, on a text control port after the line "ERROR: another client is
// connected". The client served is not disturbed. A client that leaves
// (end of stream, an error, or no answer for about a minute, whether to
// keepalive probes or to data sent to it) frees the port; the buffers are emptied between clients, so no
// client receives data decoded for another or sends another's bytes. While
// it waits for a client, the control worker keeps the status state current
// and, in MS-DMT mode, announces the server by UDP to the destination of
// the setting "modemServerMsDmtAdvertDest" ("address:port"); the data
// worker gathers decoded data for the next client.
//
// No wait lasts longer than one 100 ms poll without looking at the stop
// flag and the listener: a client that stops reading holds only its own
// worker, and only until it leaves, the server stops, or it has taken
// nothing for about a minute.
//
// Text control connections are read as a byte stream: one command per line
// end (text_command_reader.h); replies keep their exact bytes, some without
// a line end. docs/modem_data_server.md describes the protocols.
//
// Text protocols (AF-DM, MS-DMT): commands, replies and status lines on the
// control connection, raw bytes on the data connection. STANAG-5066: on
// both connections frames of a 4-byte big-endian length (1 to 1048576)
// followed by the payload.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <netinet/in.h>

#include "net/modem_data_server.h"

class text_command_reader;

class ModemDataServerWin32 final : public ModemDataServer {
public:
    // `restart_pause`: how long a worker waits after its listener stopped or
    // could not be set up; `advert_period`: the MS-DMT announcement period
    // (engine clock); `vanished_client_bound`: how long a client that no
    // longer answers (keepalive, or data to it unacknowledged) holds its
    // port, counted by the system's TCP stack.
    ModemDataServerWin32(const std::string& listen_address, int port, const std::string& protocol,
                         const std::string& position_id,
                         std::chrono::milliseconds restart_pause = std::chrono::seconds(3),
                         std::chrono::milliseconds advert_period = std::chrono::seconds(2),
                         std::chrono::milliseconds vanished_client_bound = std::chrono::seconds(60));
    ~ModemDataServerWin32() override;

protected:
    void CtrlIO(int client) override;
    void DataIO(int client) override;
    int InitAndListen(int& listener, unsigned long port, bool control) override;
    void DataIOWork(int port) override;
    void CtrlIOWork(int port) override;
    bool sendFramed(int client, const char* data, std::size_t length) override;
    bool sendFramed(int client, const std::string& data) override;
    bool recvFramed(int client, std::string& payload) override;
    void take_client_data_in_flight() override;
    bool data_connection_arriving() const;

    void CtrlIOStanag5066(int client);
    // Runs the commands complete so far, in order, and sends their replies.
    void run_commands(int client, text_command_reader& commands);
    void DataIOStanag5066(int client);

    int initMsDmtAdSocket();
    int sendMsDmtAnnouncement(int data_port, bool helo);

private:
    // A worker's loop: listens on `port` and serves one client after
    // another, until the server stops.
    void serve_clients(int port, bool control);
    // A bound, listening, non-blocking socket on `port`; -1 on failure.
    int make_listener(unsigned long port);
    // The worker's pause; ends early when the server stops.
    void pause();
    // Reads the announcement's destination from the settings store.
    void load_advert_destination();
    // Reads exactly `length` bytes; false on a closed connection, an error
    // or a stop. `got` counts what arrived, `result` is the last read's
    // result.
    bool recv_exactly(int client, char* data, std::size_t length, std::size_t& got,
                      long& result);
    // Sends all of `data` without ever blocking; false on failure or a
    // stop. `sent` counts what went out, `result` is the last send's
    // result.
    bool send_all(int client, const char* data, std::size_t length, std::size_t& sent,
                  long& result);
    bool send_all(int client, const std::string& data);
    // Sends what the data worker gathered; what did not go out stays for
    // the next client. False when the client could not take it.
    bool deliver_decoded(int client, bool framed);
    // Takes every modem status event waiting, in order, and sends the
    // client what each says (client -1: nobody to tell). A command is then
    // decided on the modem's state of now: taken one event per idle poll,
    // the state lagged the modem, and a send that came right after a
    // received message's bytes was answered BUSY for the reception the
    // modem had already ended. False when the client could not take it.
    bool catch_up_status(int client, bool framed);

    std::thread ctrl_thread_;
    std::thread data_thread_;
    int ad_socket_ = -1;

    std::chrono::milliseconds restart_pause_;
    std::chrono::milliseconds advert_period_;
    std::chrono::milliseconds vanished_client_bound_;
    sockaddr_in advert_destination_{};
    bool advert_destination_valid_ = false;
    std::mutex stop_lock_;
    std::condition_variable stop_signal_;
    // The text protocols' data client while the data worker serves it, and
    // the lock the worker holds from a read of its bytes to their append.
    std::atomic<int> data_client_{-1};
    std::mutex intake_lock_;
    // The data listener while it is open, and whether the data worker is
    // taking a connection in, so that a send command can wait for a data
    // connection that has come but is not served yet.
    std::atomic<int> data_listener_{-1};
    std::atomic<bool> data_accepting_{false};
};
