#pragma once
// ModemDataServer: the server that lets outside programs send and receive
// MIL-STD-188-110A data through the modem over TCP.
//
// The modem owns one server while its 110A modem is enabled and destroys it
// through this base (a listen address, port, protocol or advertisement
// change replaces it). A client program holds two connections, data on the
// configured port and control one port higher, and speaks one of three
// protocols: AF-DM and MS-DMT (text commands and status lines, raw data
// buffered until a send command) or STANAG-5066 (length-framed protobuf
// control messages and data frames, each data frame sent at once).
//
// This class holds what the protocols share: the status state, the two
// byte buffers, the speed name, the engine requests (settings store, link
// controller, modem aborts), the mapping of the modem's status events to
// client status, and the three command interpreters. The socket side (two
// worker threads, listeners, framing, the MS-DMT announcement) is the
// derived class ModemDataServerWin32 (net/modem_data_server_win32.h).
//
// Threads: the modem's threads construct and delete the server and call
// SetMdMode, SetSpeed and SetSpeedFromRx. The derived class's control worker
// runs the status mappings, the interpreters and the send and reset paths;
// its data worker gathers decoded data and queues framed data. The server
// posts its transmit requests on `encodermsg`, reads decoded data on
// `data_modem_server_decodermsg` and status events on `data_modem_events`.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "bus/clock.h"
#include "bus/timer.h"

class ModemDataServer {
public:
    // Both byte buffers hold at most this much, the largest STANAG-5066
    // frame, so a full receive buffer always leaves in one frame.
    static constexpr std::size_t buffer_limit = 1048576;

    virtual ~ModemDataServer();

    // MD mode: the transmit rate follows the rate of the data received last.
    virtual void SetMdMode(bool md);
    // The transmit speed name ("600L", "1200S", ...): stored and marked as
    // changed when it differs from the stored one.
    virtual void SetSpeed(const std::string& speed);
    // The same for a speed learnt from reception; only while MD mode is on.
    virtual void SetSpeedFromRx(const std::string& speed);

    // Speed names and rate codes of the 110A modem (rate code 0 is 4800 bit/s
    // uncoded, "4800U"; 9 is "not known yet").
    // Sets `name` from the code: the short form ("600L") or the long form
    // ("600 BPS LONG"). A code without a name is reported on standard error
    // and leaves `name` as it was.
    static void RateCodeToName(bool long_form, int rate_code, bool long_interleave,
                               std::string& name);
    // "75S" ... "4800U", any case. Anything else gives code 9.
    static void RateNameToCode(const std::string& name, int& rate_code, bool& long_interleave);
    // Bit/s of a rate code; 0 for codes without a rate.
    static int RateCodeToBps(int rate_code);

protected:
    // protocol: "AF-DM", "STANAG-5066", anything else is MS-DMT.
    ModemDataServer(const std::string& listen_address, int port, const std::string& protocol,
                    const std::string& position_id);
    ModemDataServer(const ModemDataServer&) = delete;
    ModemDataServer& operator=(const ModemDataServer&) = delete;

    enum protocol_kind { af_dm = 0, ms_dmt = 1, stanag_5066 = 2 };

    // ---- The socket side (ModemDataServerWin32) ----
    virtual void CtrlIO(int client) = 0;
    virtual void DataIO(int client) = 0;
    // The accepted client, 0 when the server stopped while waiting, -1 when
    // the listener could not be set up. `listener` is made by the first
    // call and serves the later ones.
    virtual int InitAndListen(int& listener, unsigned long port, bool control) = 0;
    virtual void DataIOWork(int port) = 0;
    virtual void CtrlIOWork(int port) = 0;
    virtual bool sendFramed(int client, const char* data, std::size_t length) = 0;
    virtual bool sendFramed(int client, const std::string& data) = 0;
    virtual bool recvFramed(int client, std::string& payload) = 0;
    // Waits until the bytes a text-protocol client wrote on its data
    // connection before it asked for them to be sent are in the transmit
    // buffer (they come on another connection, served by another thread).
    virtual void take_client_data_in_flight() {}

    // ---- Engine requests (synchronous, on the pairs' locks) ----
    // MOD_SETTING; 0 when stored, otherwise an ERROR line and -1.
    int update_setting(const std::string& name, const std::string& value);
    // GET_SETTING; 0 with the stored value, -1 (value untouched) when the
    // store refuses or holds no value.
    int get_setting(const std::string& name, std::string& value);
    int LcCheckIdle(bool& idle);
    int LcCheckLinked(bool& linked);
    // Stops a transmission in progress and resets the receiver: the sound
    // card's, the encoder's and the decoder's aborts, in this order.
    void ResetModem();

    // ---- Transmit path ----
    // The whole of tx_buffer_ as one transmission; -1 when it is empty.
    // A transmission carries the transmit speed stored at that moment.
    int SendBuffer();
    // One transmission of `data` at once (STANAG-5066 data frames).
    int SendBufferImmediate(const std::string& data);
    // Appends `data` to tx_buffer_ unless that would pass buffer_limit;
    // false (nothing appended) when it would.
    bool AppendClientData(const char* data, std::size_t length);
    // Whether a STANAG-5066 data frame of `length` bytes may still be queued
    // for transmission: always when nothing of ours is on the air or
    // waiting, otherwise only while the air time of what waits stays within
    // stanag_queue_limit at the current speed (engine clock). Counts the
    // frame when it is admitted. STOP and the MS-DMT and AF-DM resets, which
    // abort what is queued, start the count afresh; the end of a connection
    // does not, as its frames still go out.
    bool AdmitStanagFrame(std::size_t length);
    static constexpr std::chrono::seconds stanag_queue_limit{300};

    // Takes all of rx_buffer_ for delivery outside the lock; `generation`
    // tells ReturnUndelivered whether a reset came in between.
    std::string TakeDecoded(std::uint64_t& generation);
    // Puts bytes that could not be delivered back in front of rx_buffer_
    // (within buffer_limit), unless a reset emptied it since TakeDecoded.
    void ReturnUndelivered(const std::string& data, std::uint64_t generation);
    // A client's connection ended: its bytes waiting for a send command go,
    // and, for the data connection, the decoded bytes it did not take, so
    // that the next client neither sends nor receives another's data.
    void end_of_client(bool data_connection);

    // ---- Receive and status path ----
    // Drains data_modem_server_decodermsg into rx_buffer_.
    void DecoderMsgWork();
    // At most one status event: the text status line (without line end) or
    // nothing.
    void DataModemEventsWork(std::string& line);
    // At most one status event: a serialized ModemDataServerEventMsg or
    // nothing.
    void DataModemEventsWorkStanag5066(std::string& event);

    // ---- Command interpreters ----
    // One command, as the control connection's reader cut it from the
    // stream; 0 when recognised (reply may be empty), -1 when not.
    int ParseAfDmCommand(const std::string& command, std::string& reply);
    int ParseMsDmtCommand(const std::string& command, std::string& reply);
    // One framed ModemDataServerCtrlMsg; 0 with the serialized answer.
    int DispatchCtrlStanag5066(const std::string& request, std::string& response);

    // Fields. modem_state_ and rate_reported_ belong to the control worker.
    int modem_state_ = 0;  // 0 idle, 1 transmitting, 2 receiving
    bool rate_reported_ = false;
    std::string rx_buffer_;  // decoded bytes waiting for the data client
    std::string tx_buffer_;  // client bytes waiting for a send command
    std::atomic<bool> running_{false};
    std::string listen_address_;
    std::atomic<bool> use_v4_{false};  // both workers set it, to the same value
    int port_ = 0;
    std::atomic<bool> md_mode_{true};
    std::string current_speed_ = "600L";
    bool speed_changed_ = false;
    std::mutex speed_lock_;   // current_speed_, speed_changed_
    // rx_buffer_, tx_buffer_, rx_generation_, stanag_air_until_. Never held across a socket
    // call or an engine request: a client that stops reading, or a slow
    // modem, must not hold up the other worker or a reset.
    std::mutex buffer_lock_;
    std::uint64_t rx_generation_ = 0;  // counts the resets of rx_buffer_
    int protocol_ = ms_dmt;
    bool ms_dmt_ = true;
    std::string position_id_;
    TimerMs ad_timer_;

private:
    // When the STANAG-5066 frames queued so far should be off the air;
    // under buffer_lock_ (the data worker counts, the control worker's STOP
    // clears).
    bus::time_point stanag_air_until_{};

    int lc_query(int type, bool& answer);
    // The send check shared by "send" and "cmd:sendbuffer".
    int send_check(const char* busy_reply, const char* error_reply, std::string& reply);
    void reset_buffers(bool both);
    void refresh_current_speed();
    // The rate code and interleave of current_speed_.
    void current_rate(int& rate_code, bool& long_interleave);
};
