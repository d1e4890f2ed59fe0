#pragma once
// One whole engine on the simulated air (air_engine.cpp): the host, the
// station store, the real modem and link controller, a sound card whose
// "air" is a socket to the other station and a transceiver that answers
// every request. The mailboxes are process-wide, so a process holds one
// station; air_station drives its engine directly, bridge_station through the
// user interface's bridge.
//
// Options after the database folder and the air socket's descriptor:
//   --own ADDR         the own ALE address (ABC)
//   --selcall ADDR     the own selective-call address (4-digit)
//   --snr DB           white noise added to what this station hears, at DB
//                      in 3 kHz against the peer's signal power
//   --delay N          samples of delay on what this station hears
//   --seed N           noise generator seed
//   --data-port N      the modem data server on 127.0.0.1:N (control N+1),
//                      STANAG-5066 framing; without it the server has no sockets
//   --speed S          the 110A transmit speed ("600L", "2400S", ...)
//   --set NAME=VALUE   one more setting in the store
//   --pace R           the air runs at most R times faster than real time
//                      (default 2)
//   --lose N           this station's Nth transmission (from 1) goes out as
//                      silence; the station prints "LOST N" when it starts
//   --soak 1           the long-run layout: three channels, an ALE network on
//                      all three and an AQC-ALE network on two, both sounding
//                      every 30 minutes, listen-before-transmit on
//   --longest-key S    PTT held longer than S seconds of engine time is a
//                      violation (default 120)
//   --voice NET        the network (ALE, AQC or SEL) that permits voice; the
//                      others are data only (default: none permits it)
//   --microphone HZ    (bridge_station) the operator's microphone hears a
//                      steady tone of HZ, in real time
// The store holds the channel CH1 and the networks ALE, AQC and SEL on it.
//
// What breaks a rule every transmission must keep (audio taken from the
// card's queue while PTT is not keyed, PTT held longer than the longest
// burst) is printed as "VIOLATION <what>", each answer of the radio to PTT
// as "PTT <1|0> <engine s>". With AIR_TRACE set in the environment the card
// also prints where it ends a transmission:
// "UNDERRUN <eom|dry> <engine s> queued <0|1>", and where the air stopped
// waiting for the station after the hold limit (5 s of real time):
// "GAVE UP <sending|between> <engine s>". At the end of each
// transmission that carried sound the card prints "AIRED <s> <Hz>": the
// seconds of sound (silence left out) and their frequency, from the zero
// crossings.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "messagetype.pb.h"

class engine_factory;

namespace air {

struct station_options {
    std::string own = "ABC";
    std::string selcall = "4321";
    bool noisy = false;
    double snr_db = 0.0;
    unsigned delay = 0;
    unsigned seed = 1;
    int data_port = 0;
    std::string speed = "600L";
    std::vector<std::pair<std::string, std::string>> settings;
    double pace = 2.0;
    uint64_t lose = 0;  // the transmission sent as silence; 0: none
    double longest_key_s = 120.0;
    bool soak = false;
    std::string voice_network;
    int microphone_hz = 0;
};

// argv[1] the folder, argv[2] the descriptor, then the options; false on
// anything else.
bool parse_options(int argc, char** argv, station_options& options);
// The usage line of a program taking these arguments.
std::string usage(const std::string& program);

// One line on standard output, whole even when threads print at once.
void say(const std::string& line);
// Text on one line.
std::string flat(std::string text);

// What a station adds to an engine host, for a program that builds the host
// itself (the whole program with its window, window_station.cpp): fills the
// store in `dir` and puts the engine on the clock that follows the air;
// factory() builds the air's sound card and transceiver, the modem and the
// link controller for the host. Outlives the host.
class station_parts {
public:
    station_parts(const std::string& dir, int air_fd, const station_options& options);
    ~station_parts();
    station_parts(const station_parts&) = delete;
    station_parts& operator=(const station_parts&) = delete;

    engine_factory& factory();
    // The air starts carrying samples.
    void go();

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

// The engine of this process, on the engine clock that follows the air.
class engine {
public:
    // Fills the store in `dir` and starts the host; returns once the link
    // controller answers.
    engine(const std::string& dir, int air_fd, const station_options& options);
    ~engine();
    engine(const engine&) = delete;
    engine& operator=(const engine&) = delete;

    // The air starts carrying samples.
    void go();

private:
    struct parts;
    std::unique_ptr<parts> parts_;
};

// Asked of the link controller directly (the host does not route these).
bool ask_controller(MessageType question);
bool is_linked();
// Until the link controller is idle: it has no event for that, so it is
// asked every few milliseconds.
void wait_until_idle();

// The commands a station program reads from its standard input, for the
// thread that carries them out (a program's main thread), under a lock of
// their own: handed over through Qt's event queue they would be
// synchronised by locking that ThreadSanitizer does not see.
class command_queue {
public:
    // The next command into `command`; false when there is none now.
    bool next(std::string& command);
    // No command comes any more ("quit", or the end of the input).
    bool ended();
    void push(std::string command);
    void end();

private:
    std::mutex lock_;
    std::deque<std::string> commands_;
    bool ended_ = false;
};

// Reads standard input up to "quit" or its end. "linked" and "idle" are
// answered at once, on this thread (the link controller is asked
// directly), and so is every line `answered_here` takes (returns true
// for); every other line goes to `queue`.
void read_commands(command_queue& queue,
                   const std::function<bool(const std::string&)>& answered_here = {});

// Engine seconds since the air started.
double engine_seconds();
// Until `seconds` more of engine time have passed.
void wait_engine_seconds(double seconds);
// Until the link controller is idle, at most `seconds` of engine time;
// false when it was not.
bool idle_within(double seconds);

// One fault, used up by the first request or transmission it fits:
// "radio_late" (a radio request answered 3 s late), "radio_refused" (one
// refused), "cat_lost" (the radio controller gives up after its 1 s CAT
// time-out and answers ERR), "ptt_error" (PTT on refused, with the radio's
// PTT error event), "stall" (the sound card moves no samples for 2 s),
// "burst" (1 s of noise 20 dB above the signal on what this station hears).
// False for an unknown kind.
bool inject_fault(const std::string& kind);
// White noise at `db` on what this station hears from now on.
void set_snr(double db);
// Keyings of the transmitter so far, and the longest in engine seconds.
uint64_t keyings();
double longest_keying();
// Whether the radio holds the transmitter keyed now.
bool keyed();

// The threads of this process.
size_t thread_count();
// The same once the threads a stop has ended are gone: Qt's QThread::wait()
// returns as the thread's run ends, before the thread itself has left, and
// on a loaded machine a count taken at once still holds it. Waits at most
// 2 s for no thread but the main one to be left.
size_t thread_count_after_stop();
// Its open files and resident memory (kB).
size_t open_files();
long resident_kb();
// The rows of `peer` with a name in the link-quality store of `dir`, over
// the last day on CH1.
size_t named_lqa_rows(const std::string& dir, const std::string& peer);

}  // namespace air
