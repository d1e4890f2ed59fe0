#pragma once
// A seeded long run of two whole stations (air_pair.h) in the long-run
// layout: random traffic from both sides (ALE and AQC-ALE calls with and
// without messages, messages inside links, AQC-ALE data messages with and
// without ARQ, CCIR 493-4 selective calls, hang-ups, aborts, raw audio as
// the window's microphone sends it, some of less than one sample) with
// injected faults and changing noise, for a span of engine time. What every
// station must keep is checked along the way and at the end:
// - a message arrives whole exactly once at the called station, or its
//   sender's events say it failed (a message without ARQ may be lost, never
//   doubled);
// - no sample goes on the air without PTT keyed, and PTT is never held
//   longer than the longest burst (the stations check both); raw audio
//   leaves the transmitter unkeyed once it has played out;
// - both stations are back at idle after each call or link;
// - each network starts a sounding round at most kLongestSoundingGap after
//   its last one or after traffic last put a round off;
// - threads, open files and memory stay flat after the first sample
//   (every simulated hour, or `sample_s`).
// With the modem on (`enable_modem`), each station also runs its 110A
// modem and data server with one local client: an MS-DMT client at one,
// a STANAG-5066 client at the other (which one by seed). Now and then a
// client sends a message of 10 bytes to 4 kB at a random speed and short
// or long interleave, mostly inside an ALE link, and the other station's
// client reads what arrives:
// - the sending client hears that its message went on the air or was
//   refused (outside a link, while the stations scan, the modem refuses);
// - a message sent on a clean channel, no fault injected, arrives whole
//   unless the receiver keyed meanwhile (a link it had already given up:
//   the radio is half duplex);
//   one the air damaged (noise, a stalled card, a noise burst) is counted,
//   the 110A modem has no ARQ;
// - a message arrives at most once and only at the other station's client,
//   never mixed with another, never once its client was told it was refused;
// - the message's own key (a burst beside it keys afresh after it) stays
//   no longer than the message's air time and its tail, and no longer than
//   the message;
// - a 110A message and an ALE or selective-call transmission of the same
//   station never overlap: the first sound of the message's keying is the
//   message's own (an ALE message beside it follows its end);
// - beside the message the sender's operator may send an ALE message in
//   the link (it goes out after the data, both arrive), or the client may
//   stop its transmission (the key goes within kLongestStopS) or vanish and
//   connect again; a client that vanishes while handing a message over
//   (half a frame, bytes without the send command) gets none of it on the
//   air; another program that knocks at a station's ports while its client
//   is connected is turned away and puts nothing on the air.
// Each breach is one line in `figures::violations`.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>
#include <utility>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "air_pair.h"
#include "modemdataserverctrlmsg.pb.h"
#include "modemdataservereventmsg.pb.h"
#include "loopback_ports.h"
#include "socket_client.h"

namespace soak {

// Soundings every 30 minutes: a round cut short by traffic is taken up
// again within 10 minutes, a round itself and a link that holds it back
// take a few more.
constexpr double kLongestSoundingGap = 45 * 60.0;
// The longest a call, link or message may keep a station from idle.
constexpr double kLongestExchange = 600.0;
// Memory may grow this much after the first hour (the stores' caches fill).
constexpr long kRssGrowthKb = 8 * 1024;
// A channel this clean (dB in 3 kHz) carries every 110A message whole.
constexpr double kCleanSnrDb = 30.0;
// The longest PTT may stay keyed after a client stopped its transmission
// or vanished (engine seconds).
constexpr double kLongestStopS = 5.0;
// The longest a data client waits, after its send, to hear that its
// message was refused or is on the air (engine seconds).
constexpr double kLongestTellS = 20.0;

struct figures {
    int calls = 0;
    int messages = 0;
    long bytes = 0;
    int links = 0;
    int soundings = 0;
    int faults = 0;
    int messages_failed = 0;      // the sender was told
    int messages_lost_no_arq = 0;  // without ARQ: sent, not (whole) arrived
    double longest_key_s = 0.0;
    // The modem's messages, from the MS-DMT client to the STANAG-5066 one
    // ([0]) and back ([1]).
    int data_sent[2] = {0, 0};
    long data_bytes[2] = {0, 0};
    int data_whole[2] = {0, 0};
    int data_damaged[2] = {0, 0};  // some bytes arrived, not all of them right
    int data_missing[2] = {0, 0};  // nothing arrived
    int data_refused[2] = {0, 0};  // the client was told (BUSY, ERROR)
    int data_late = 0;             // arrived after the next message had started
    int data_abandoned = 0;        // the client vanished while handing it over
    double data_key_s = 0.0;       // PTT time of the modem's messages
    double engine_hours = 0.0;
    double wall_seconds = 0.0;
    std::vector<std::string> violations;
};

// One EVENT line: "EVENT <type> <from> <to> <inbound> <handshake> <has_message> <message>".
struct event_line {
    int type = 0;
    std::string from;
    std::string to;
    bool has_message = false;  // shown as a message, not only as a call heard
    std::string message;
};

inline bool parse_event(const std::string& line, event_line& e) {
    if (line.rfind("EVENT ", 0) != 0) return false;
    size_t at = 6;
    std::vector<std::string> fields;
    for (int i = 0; i < 6 && at != std::string::npos; ++i) {
        const size_t end = line.find(' ', at);
        fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? end : end + 1;
    }
    if (fields.size() < 6) return false;
    e.type = std::atoi(fields[0].c_str());
    e.from = fields[1];
    e.to = fields[2];
    e.has_message = fields[5] == "1";
    e.message = at == std::string::npos ? "" : line.substr(at);
    return true;
}

class runner {
public:
    // `progress` hears one line per simulated hour.
    runner(const std::string& program, unsigned seed, double hours,
           std::function<void(const std::string&)> progress = {}, double sample_s = 3600.0)
        : program_(program), seed_(seed), end_s_(hours * 3600.0), sample_s_(sample_s),
          random_(seed), progress_(std::move(progress)) {}

    figures run() {
        const auto wall_start = std::chrono::steady_clock::now();
        snr_ = std::uniform_real_distribution<double>(0.0, 10.0)(random_);
        air::pair air(program_, options("ABC", "4321", snr_, seed_ * 2 + 1),
                      options("XYZ", "5678", snr_, seed_ * 2 + 2));
        if (!air.start()) {
            result_.violations.push_back("the stations did not start");
            return result_;
        }
        side_[0] = {&air.a(), "ABC", "4321"};
        side_[1] = {&air.b(), "XYZ", "5678"};
        if (modem_ && !connect_clients()) {
            result_.violations.push_back("the data clients could not connect");
            finish();
            return result_;
        }
        double next_sample = sample_s_;
        int sample = 0;
        while (clock() < end_s_ && result_.violations.size() < 20 &&
               std::chrono::steady_clock::now() - wall_start < wall_limit_) {
            step();
            if (clock() >= next_sample) {
                check_resources(++sample);
                next_sample += sample_s_;
            }
        }
        result_.engine_hours = clock() / 3600.0;
        finish();
        result_.wall_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        return result_;
    }

    // Each station runs its 110A modem and data server with a local client
    // (call before `run`).
    void enable_modem() { modem_ = true; }

    // Ends the run early, with every check of its end, once this much wall
    // time has passed.
    void limit_wall_time(std::chrono::seconds limit) { wall_limit_ = limit; }

    // Every line both stations printed, for a failing test to show.
    std::string transcript() const { return transcript_; }

private:
    struct station_side {
        air::station* s = nullptr;
        std::string ale;
        std::string selcall;
    };
    // A station's data server client.
    struct data_client {
        bool stanag = false;  // else MS-DMT
        int port = 0;
        std::string speed;  // the STANAG-5066 client's, fixed at the start
        test_support::socket_client data;
        test_support::socket_client control;
        std::string pending;          // the start of a data frame not yet whole
        std::string control_pending;  // the same on the control connection
    };
    struct baseline {
        long threads = -1;
        long files = -1;
        long rss_kb = -1;
    };

    std::vector<std::string> options(const std::string& own, const std::string& selcall,
                                     double snr, unsigned seed) {
        std::vector<std::string> o = {
            "--own",   own,    "--selcall", selcall,  "--soak",        "1",
            "--snr",   std::to_string(snr), "--seed", std::to_string(seed),
            "--pace",  "100000", "--delay",   "9600",   "--longest-key", std::to_string(kLongestBurst),
            "--set",   "LinkTimeout=120"};
        if (!modem_) {
            o.insert(o.end(), {"--set", "ms110aEnable=0"});
            return o;
        }
        data_client& c = client_[own == "ABC" ? 0 : 1];
        c.stanag = (own == "ABC") == (seed_ % 2 == 0);
        const int other = client_[own == "ABC" ? 1 : 0].port;
        do {
            c.port = test_support::free_tcp_port_pair();
        } while (other != 0 && std::abs(c.port - other) < 2);
        c.speed = kSpeeds[uniform(0, kSpeedCount - 1)].name;
        o.insert(o.end(), {"--set", "ms110aEnable=1", "--data-port", std::to_string(c.port),
                           "--speed", c.speed, "--set",
                           std::string("modemDataServerProtocol=") +
                               (c.stanag ? "STANAG-5066" : "MS-DMT")});
        return o;
    }

    double clock() {
        const std::string line = side_[0].s->run("clock", "CLOCK");
        return line.size() > 6 ? std::atof(line.c_str() + 6) : end_s_;
    }
    void violation(const std::string& what) {
        char at[32];
        std::snprintf(at, sizeof at, "[%.0f s] ", last_clock_);
        result_.violations.push_back(at + what);
    }
    static int got(const std::string& line) {
        return line.size() > 4 ? std::atoi(line.c_str() + 4) : -1;
    }
    int wait_any(station_side& side, const std::string& types, double seconds = kLongestExchange) {
        return got(side.s->run("waitfor " + std::to_string(seconds) + " " + types, "GOT"));
    }
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

    // A text of `n` characters that no other message of the run holds.
    std::string text(int n) {
        static const char symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
        std::string t = "M" + std::to_string(++serial_) + "Q";
        while (static_cast<int>(t.size()) < n) t.push_back(symbols[uniform(0, 36)]);
        t.resize(static_cast<size_t>(n));
        if (t.back() == ' ') t.back() = 'Z';
        return t;
    }

    // One piece of traffic from a random side, perhaps with a fault, then
    // a quiet spell.
    void step() {
        last_clock_ = clock();
        const int from = uniform(0, 1);
        station_side& caller = side_[from];
        station_side& called = side_[1 - from];
        for (auto& side : side_) side.s->run("clear", "CLEARED");
        fault_in_step_ = false;
        if (chance(0.3)) inject_fault();
        if (chance(0.1)) set_snr(uniform(0, 10));
        const size_t caller_mark = caller.s->line_count();
        const size_t called_mark = called.s->line_count();
        switch (modem_ && chance(0.3) ? -1 : uniform(0, 9)) {
            case -1: data_message(from); break;
            case 0:
            case 1: ale_call(caller, called, chance(0.5)); break;
            case 2:
                plain_call(caller, "aqc " + called.ale, caller.ale + ": an AQC-ALE call",
                           "aqc_hangup " + called.ale);
                break;
            case 3:
            case 4: dtm(caller, called, true); break;
            case 5: dtm(caller, called, false); break;
            case 6:
                plain_call(caller, "selcall " + called.selcall,
                           caller.selcall + ": a selective call", "selcall_hangup");
                break;
            case 7: aborted_call(caller); break;
            case 8: raw_audio(caller); break;
            default: break;  // a quiet spell only
        }
        both_idle();
        check_messages(caller, called, caller_mark, called_mark);
        caller.s->run("pause " + std::to_string(uniform(10, 300)), "PAUSED");
    }

    struct speed {
        const char* name;
        int bps;
        bool long_interleave;
    };
    static constexpr speed kSpeeds[] = {
        {"75S", 75, false},     {"150S", 150, false},   {"300L", 300, true},
        {"600S", 600, false},   {"600L", 600, true},    {"1200S", 1200, false},
        {"1200L", 1200, true},  {"2400S", 2400, false}, {"2400L", 2400, true}};
    static constexpr int kSpeedCount = sizeof kSpeeds / sizeof kSpeeds[0];

    bool connect_clients() {
        for (data_client& c : client_) {
            c.data = test_support::socket_client::connect_to("127.0.0.1", c.port);
            c.control = test_support::socket_client::connect_to("127.0.0.1", c.port + 1);
            if (!c.data.valid() || !c.control.valid()) return false;
        }
        return true;
    }

    // What has arrived on `conn`, waiting at most `wall_ms` for the first
    // bytes; with `frames`, the whole STANAG-5066 frames, one string each.
    static std::vector<std::string> take_frames(test_support::socket_client& conn, bool frames,
                                                int wall_ms, std::string& pending) {
        char buffer[65536];
        pollfd p{conn.fd(), POLLIN, 0};
        while (::poll(&p, 1, wall_ms) > 0) {
            const ssize_t n = ::recv(conn.fd(), buffer, sizeof buffer, 0);
            if (n <= 0) break;
            pending.append(buffer, static_cast<size_t>(n));
            wall_ms = 0;
        }
        if (!frames) {
            if (pending.empty()) return {};
            return {std::exchange(pending, std::string())};
        }
        std::vector<std::string> out;
        while (pending.size() >= 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(pending.data());
            const size_t length =
                (size_t{b[0]} << 24) | (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | size_t{b[3]};
            if (pending.size() < 4 + length) break;
            out.push_back(pending.substr(4, length));
            pending.erase(0, 4 + length);
        }
        return out;
    }
    static std::string take(test_support::socket_client& conn, bool frames, int wall_ms,
                            std::string& pending) {
        std::string out;
        for (const std::string& f : take_frames(conn, frames, wall_ms, pending)) out += f;
        return out;
    }

    // Random bytes behind a head no other message of the run has, so that
    // a stray or doubled one is told by its head.
    std::string data_payload(int n) {
        std::string t = "<D" + std::to_string(++serial_) + ">";
        while (static_cast<int>(t.size()) < n) t.push_back(static_cast<char>(uniform(0, 255)));
        t.resize(static_cast<size_t>(n));
        return t;
    }

    // The first keying in `lines` that holds a 110A start (the modem logs
    // it as the message's first block goes to the card): when it was keyed
    // and released, in engine seconds ({-1, -1} when there is none; a
    // release not yet seen is 1e18).
    static std::pair<double, double> keying_of_110a(const std::vector<std::string>& lines) {
        double on = -1.0;
        double off = -1.0;
        bool keyed = false;
        bool found = false;
        for (const std::string& line : lines) {
            if (line.rfind("LOG ", 0) == 0 && line.find("MIL-STD-188-110: sending") != std::string::npos) {
                // The line may come after the release of a short message.
                if (!keyed && on >= 0) return {on, off};
                found = true;
            }
            if (line.rfind("PTT ", 0) != 0 || line.size() < 7) continue;
            const double at = std::atof(line.c_str() + 6);
            if (line[4] == '1' && !keyed) {
                on = at;
                keyed = true;
            } else if (line[4] == '0' && keyed) {
                off = at;
                keyed = false;
                if (found) return {on, off};
            }
        }
        return found && keyed ? std::make_pair(on, 1e18) : std::make_pair(-1.0, -1.0);
    }

    // Whether the transmitter whose PTT lines are `lines` was keyed at any
    // time from `from` to `to` (engine s).
    static bool keyed_during(const std::vector<std::string>& lines, double from, double to) {
        bool keyed = false;
        for (const std::string& line : lines) {
            if (line.rfind("PTT ", 0) != 0 || line.size() < 7) continue;
            const double at = std::atof(line.c_str() + 6);
            if (at > to) break;
            if (at >= from && line[4] == '1') return true;
            keyed = line[4] == '1';
        }
        return keyed;
    }

    // The mean crossing rate of the first sound in the keying that holds a
    // 110A start, -1 when there is none. The air prints each transmission's
    // sound as "AIRED <seconds> <Hz>" when it ends: a 110A one reads about
    // 1950 Hz (its 1800 Hz carrier), ALE tones about 1600 Hz, selective
    // calls lower. Below kLowest110aHz, an ALE or selective call went out
    // first or was played into the 110A message: they overlapped. One that
    // follows in the same keying, after the message's end, is its own sound.
    static double first_sound_of_110a(const std::vector<std::string>& lines) {
        bool keyed = false;
        bool data = false;
        double first = -1.0;
        double last_keying_first = -1.0;
        for (const std::string& line : lines) {
            if (line.rfind("LOG ", 0) == 0 && line.find("MIL-STD-188-110: sending") != std::string::npos) {
                // The line may come after the sound of a short message, or
                // after its release.
                if (!keyed) return last_keying_first;
                if (first >= 0) return first;
                data = true;
            } else if (line.rfind("AIRED ", 0) == 0 && keyed && first < 0) {
                double seconds = 0.0;
                if (std::sscanf(line.c_str() + 6, "%lf %lf", &seconds, &first) != 2) first = -1.0;
                if (data) return first;
            } else if (line.rfind("PTT ", 0) == 0 && line.size() >= 7) {
                if (line[4] == '1' && !keyed) {
                    keyed = true;
                    first = -1.0;
                } else if (line[4] == '0' && keyed) {
                    keyed = false;
                    data = false;
                    last_keying_first = first;
                }
            }
        }
        return -1.0;
    }
    static constexpr double kLowest110aHz = 1850.0;

    // How a client's connection stands, for a breach's line: "" while it
    // is open, else how it ended.
    static std::string connection_state(test_support::socket_client& conn) {
        if (!conn.valid()) return "closed by the client";
        pollfd p{conn.fd(), static_cast<short>(POLLRDHUP), 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            return "closed by the server";
        }
        return "";
    }

    // The numbers of the message heads ("<D" number ">") in `bytes`.
    static std::vector<int> heads_in(const std::string& bytes) {
        std::vector<int> out;
        for (size_t at = bytes.find("<D"); at != std::string::npos; at = bytes.find("<D", at + 1)) {
            size_t end = at + 2;
            while (end < bytes.size() && end < at + 11 &&
                   std::isdigit(static_cast<unsigned char>(bytes[end]))) {
                ++end;
            }
            if (end > at + 2 && end < bytes.size() && bytes[end] == '>') {
                out.push_back(std::atoi(bytes.c_str() + at + 2));
            }
        }
        return out;
    }

    // Bytes that reached client `at` outside the message it waits for. A
    // message the air lost may come late, at the other station's client;
    // one back at its sender's, one its client was told was refused, or
    // one already delivered, breaks the rules.
    void stray(const std::string& bytes, int at) {
        for (int serial : heads_in(bytes)) {
            const auto m = data_sent_.find(serial);
            if (m == data_sent_.end()) continue;  // noise that looks like a head
            const std::string head = "<D" + std::to_string(serial) + ">";
            if (m->second.from == at) {
                violation(side_[at].ale + ": its own client got message " + head + " back");
            } else if (m->second.state == data_state::abandoned) {
                violation(side_[at].ale + ": message " + head +
                          " arrived, its client vanished before handing it over whole");
            } else if (m->second.state == data_state::refused) {
                violation(side_[at].ale + ": message " + head +
                          " arrived after its client was told it was refused");
            } else if (m->second.state == data_state::arrived) {
                violation(side_[at].ale + ": message " + head + " arrived again");
            } else {
                m->second.state = data_state::arrived;
                ++result_.data_late;
            }
        }
    }

    // How `got` differs from `sent`: its length, where the first wrong
    // byte is and how many of the bytes both hold differ.
    static std::string difference(const std::string& sent, const std::string& got) {
        const size_t both = std::min(sent.size(), got.size());
        size_t first = both;
        int wrong = 0;
        for (size_t i = 0; i < both; ++i) {
            if (sent[i] == got[i]) continue;
            first = std::min(first, i);
            ++wrong;
        }
        return std::to_string(got.size()) + " bytes, " + std::to_string(wrong) +
               " wrong, the first at " + std::to_string(first);
    }

    // When the key that was down at `at` (engine s) went up: `at` when it
    // was up, never (1e18) when it stayed down.
    static double released_after(const std::vector<std::string>& lines, double at) {
        bool keyed = false;
        for (const std::string& line : lines) {
            if (line.rfind("PTT ", 0) != 0 || line.size() < 7) continue;
            const double when = std::atof(line.c_str() + 6);
            if (when > at && !keyed) return at;
            if (when > at && line[4] == '0') return when;
            keyed = line[4] == '1';
        }
        return keyed ? 1e18 : at;
    }

    // Connects the client again and waits (at most 5 s of wall time) until
    // the server serves its control connection: the MS-DMT greeting, or
    // the answer to a STANAG-5066 state request. A connection the server
    // took for a second client would be closed and the client would hear
    // nothing of its next message.
    bool reconnect(data_client& c) {
        c.pending.clear();
        c.control_pending.clear();
        c.data = test_support::socket_client::connect_to("127.0.0.1", c.port);
        c.control = test_support::socket_client::connect_to("127.0.0.1", c.port + 1);
        if (!c.data.valid() || !c.control.valid()) return false;
        if (c.stanag) {
            ModemDataServerCtrlMsg request;
            request.set_type(GET_MODEM_STATE);
            c.control.send_frame(request.SerializeAsString());
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string heard;
        while (std::chrono::steady_clock::now() < until) {
            for (const std::string& f : take_frames(c.control, c.stanag, 50, c.control_pending)) {
                ModemDataServerEventMsg event;
                if (c.stanag && event.ParseFromString(f) && event.type() == GET_MODEM_STATE) {
                    return true;
                }
                heard += f;
            }
            if (!c.stanag && heard.find("MODEM READY") != std::string::npos) return true;
            if (!connection_state(c.control).empty()) return false;
        }
        return false;
    }

    // Another program knocks at both of the station's ports while its client
    // is connected, with bytes of no protocol: the server turns it away,
    // and nothing it wrote goes on the air.
    void knock(int at) {
        data_client& c = client_[at];
        const size_t mark = side_[at].s->line_count();
        for (int port : {c.port, c.port + 1}) {
            test_support::socket_client junk = test_support::socket_client::connect_to("127.0.0.1", port);
            if (!junk.valid()) continue;
            std::string bytes;
            for (int i = uniform(1, 300); i > 0; --i) bytes.push_back(static_cast<char>(uniform(0, 255)));
            junk.send_text(bytes);
            // Turned away: the server closes the connection.
            char buffer[256];
            pollfd p{junk.fd(), POLLIN, 0};
            bool closed = false;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!closed && std::chrono::steady_clock::now() < until) {
                if (::poll(&p, 1, 100) <= 0) continue;
                closed = ::recv(junk.fd(), buffer, sizeof buffer, 0) <= 0;
            }
            if (!closed) {
                violation(side_[at].ale + ": a second client on port " + std::to_string(port) +
                          " was served beside the station's own");
            }
        }
        side_[at].s->run("pause 10", "PAUSED");
        if (sent_110a(side_[at], mark)) {
            violation(side_[at].ale + ": 110A went on the air after another program knocked at "
                      "its ports");
        }
    }

    // Whether the station put 110A on the air since line `mark` (the
    // modem logs each transmission as it starts).
    static bool sent_110a(station_side& side, size_t mark) {
        for (const std::string& line : side.s->lines_from(mark)) {
            if (line.rfind("LOG ", 0) == 0 && line.find("MIL-STD-188-110: sending") != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // The client vanishes while it hands its message over (half a frame,
    // or its bytes without the send command) and connects again: none of
    // it may go on the air or arrive.
    void abandon(int from) {
        data_client& tx = client_[from];
        const std::string payload = data_payload(uniform(20, 400));
        const std::string head = payload.substr(0, payload.find('>') + 1);
        data_sent_[serial_] = {from, data_state::abandoned};
        ++result_.data_abandoned;
        const size_t mark = side_[from].s->line_count();
        if (tx.stanag) {
            const std::string frame =
                test_support::socket_client::header(static_cast<uint32_t>(payload.size())) + payload;
            tx.data.send_text(frame.substr(0, static_cast<size_t>(uniform(1, static_cast<int>(frame.size()) - 1))));
        } else {
            tx.data.send_text(payload);
        }
        tx.data.close();
        tx.control.close();
        if (!reconnect(tx)) violation(side_[from].ale + ": its data client could not connect again");
        side_[from].s->run("pause 10", "PAUSED");
        if (sent_110a(side_[from], mark)) {
            violation(side_[from].ale + ": 110A went on the air after its client vanished handing "
                      "over " + head);
        }
    }

    enum class told { nothing, refused, idle, on_air };

    // What the sending client heard after its send, from its control
    // connection: the transmitter keyed for it ("STATUS:TX:SENDING",
    // "STATUS:TX:TRANSMIT"; a STANAG-5066 report of a transmitting modem),
    // or a refusal. MS-DMT's answer to the send command ("BUSY", "ERROR")
    // refuses for certain; a report of a failed or idle modem
    // ("STATUS:ERROR", a STANAG-5066 idle state) may be one the server sent
    // before the message came, so it counts (`idle`) only when nothing says
    // the message is on the air by the end of the wait.
    told outcome(data_client& c) {
        const double until = clock() + kLongestTellS;
        const auto wall_until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool idle = false;
        std::string heard;
        while (clock() < until || std::chrono::steady_clock::now() < wall_until) {
            for (const std::string& f : take_frames(c.control, c.stanag, 50, c.control_pending)) {
                if (c.stanag) {
                    ModemDataServerEventMsg event;
                    if (!event.ParseFromString(f) || event.type() != GET_MODEM_STATE) continue;
                    if (event.modem_state() == MODEM_TRANSMIT) return told::on_air;
                    idle |= event.modem_state() == MODEM_IDLE;
                    continue;
                }
                heard += f;
                for (size_t end = heard.find('\n'); end != std::string::npos; end = heard.find('\n')) {
                    // The speed the server reports comes without a line end.
                    const std::string line = heard.substr(0, end);
                    heard.erase(0, end + 1);
                    const auto ends_with = [&](const char* word) {
                        const size_t n = std::strlen(word);
                        return line.size() >= n && line.compare(line.size() - n, n, word) == 0;
                    };
                    if (line.find("STATUS:TX:SENDING") != std::string::npos ||
                        line.find("STATUS:TX:TRANSMIT") != std::string::npos) {
                        return told::on_air;
                    }
                    if (ends_with("STATUS:ERROR")) {
                        idle = true;
                    } else if (ends_with("BUSY") || ends_with("ERROR")) {
                        return told::refused;
                    }
                }
            }
        }
        return idle ? told::idle : told::nothing;
    }

    // One message from `from`'s data client to the other station's. Most
    // go inside an ALE link, as an operator sends them; some while both
    // stations scan, where the modem refuses them and the client must hear
    // so. In a link the channel is clean (the message must arrive whole),
    // noisy, or the sender's card stalls or the receiver hears a noise
    // burst during the message (it may be lost: the modem has no ARQ).
    void data_message(int from) {
        data_client& tx = client_[from];
        data_client& rx = client_[1 - from];
        station_side& sender = side_[from];
        station_side& receiver = side_[1 - from];
        const int way = tx.stanag ? 1 : 0;
        for (int i = 0; i < 2; ++i) {
            take(client_[i].control, client_[i].stanag, 0, client_[i].control_pending);
            stray(take(client_[i].data, client_[i].stanag, 0, client_[i].pending), i);
        }
        if (chance(0.1)) knock(from);
        const bool in_link = !chance(0.2);
        if (in_link) {
            ++result_.calls;
            if (sender.s->run("ale " + receiver.ale, "SENT") != "SENT 2") return;
            const int linked = wait_any(sender, "1033,1032,1031");
            if (linked == 0) violation(sender.ale + ": an ALE call without an outcome");
            if (linked != 1033) return;
            ++result_.links;
            if (chance(0.07)) {
                abandon(from);
                sender.s->run("hangup " + receiver.ale, "SENT");
                both_idle();
                return;
            }
        }
        enum { clean, noisy, stall, burst };
        const int channel = !in_link ? clean : chance(0.6) ? clean : uniform(noisy, burst);
        const double snr_before = snr_;
        if (channel == clean) set_snr(kCleanSnrDb);
        if (channel == noisy) set_snr(uniform(0, 10));
        const speed* rate = nullptr;
        if (tx.stanag) {
            for (const speed& k : kSpeeds) {
                if (tx.speed == k.name) rate = &k;
            }
        } else {
            rate = &kSpeeds[uniform(0, kSpeedCount - 1)];
        }
        // At most a minute of data, well inside the link's time-out.
        const int most = std::min(4096, rate->bps * 60 / 8);
        const std::string payload = data_payload(chance(0.5) ? uniform(10, 200)
                                                            : uniform(10, std::max(10, most)));
        const std::string head = payload.substr(0, payload.find('>') + 1);
        data_sent_[serial_] = {from, data_state::on_air};
        ++result_.data_sent[way];
        result_.data_bytes[way] += static_cast<long>(payload.size());
        take(tx.control, tx.stanag, 0, tx.control_pending);
        const size_t mark = sender.s->line_count();
        const size_t receiver_mark = receiver.s->line_count();
        const double start = clock();
        if (tx.stanag) {
            tx.data.send_frame(payload);
        } else {
            tx.control.send_text(std::string("cmd:data rate:") + rate->name + "\n");
            tx.data.send_text(payload);
            tx.control.send_text("cmd:sendbuffer\n");
        }
        const told answer = outcome(tx);
        if (answer == told::nothing) {
            std::string how;
            for (auto [name, conn] : {std::pair<const char*, test_support::socket_client*>{
                                          "data", &tx.data},
                                      {"control", &tx.control}}) {
                const std::string state = connection_state(*conn);
                if (!state.empty()) how += std::string(", its ") + name + " connection " + state;
            }
            violation(sender.ale + ": its client heard neither a refusal nor the transmitter for " +
                      head + " of " + std::to_string(payload.size()) + " bytes at " + rate->name +
                      (sent_110a(sender, mark) ? ", which went on the air" : ", nothing on the air") +
                      how);
        }
        const bool refused = answer == told::refused || answer == told::idle;
        if (refused) ++result_.data_refused[way];
        if (answer == told::refused) {
            data_sent_[serial_].state = data_state::refused;
            // A client that gives up empties the buffer, or the bytes go
            // out ahead of its next message.
            if (!tx.stanag) tx.control.send_text("cmd:kill tx\n");
        }
        // Air time: the data at its speed, the preamble and the
        // interleaver's flush (4.8 s each with long interleave).
        const double air = payload.size() * 8.0 / rate->bps + (rate->long_interleave ? 12.0 : 3.0);
        if (!refused && (channel == stall || channel == burst)) {
            sender.s->run("pause " + std::to_string(uniform(0, static_cast<int>(air))), "PAUSED");
            (channel == stall ? sender : receiver).s->run(
                channel == stall ? "fault stall" : "fault burst", "FAULT");
            ++result_.faults;
        }
        // While the message is on the air the sender's operator sends an
        // ALE message in the link (it goes out after the data), or the
        // client stops its transmission, or vanishes and comes back once
        // the message has played out.
        enum { alone, ale_beside, stop, vanish };
        const int client_act = answer != told::on_air || !in_link ? alone
                               : chance(0.7)                      ? alone
                                                                  : uniform(ale_beside, vanish);
        double stopped_at = -1.0;
        if (client_act == ale_beside) {
            const std::string inside = text(uniform(1, 60));
            if (sender.s->run("ale " + receiver.ale + " " + inside, "SENT") == "SENT 2") {
                const int acked = wait_any(sender, "1026,1027,1032,1034,1031");
                expect_message(inside, true, acked != 1026, false);
                if (acked == 0) violation(sender.ale + ": a message beside 110A without an outcome");
            }
        } else if (client_act == stop || client_act == vanish) {
            sender.s->run("pause " + std::to_string(uniform(0, static_cast<int>(air))), "PAUSED");
            stopped_at = clock();
            if (client_act == vanish) {
                tx.data.close();
                tx.control.close();
            } else if (tx.stanag) {
                ModemDataServerCtrlMsg request;
                request.set_type(STOP);
                tx.control.send_frame(request.SerializeAsString());
            } else {
                tx.control.send_text("cmd:kill tx\n");
            }
        }
        std::string got;
        while (!refused && got.size() < payload.size() &&
               clock() < start + air + 30.0) {
            got += take(rx.data, rx.stanag, 50, rx.pending);
        }
        got += take(rx.data, rx.stanag, 100, rx.pending);
        if (tx.data.valid()) stray(take(tx.data, tx.stanag, 0, tx.pending), from);
        // The radio is half duplex: a receiver that keyed while the message
        // was on the air (it answered a call it took for new, after the
        // link's last word reached it too late) heard none of that part.
        const auto [data_on, data_off] = keying_of_110a(sender.s->lines_from(mark));
        const bool receiver_sent =
            data_on >= 0 && keyed_during(receiver.s->lines_from(receiver_mark), data_on, data_off);
        const bool must_arrive = in_link && channel == clean && !fault_in_step_ && !receiver_sent &&
                                 (client_act == alone || client_act == ale_beside);
        if (got.rfind(head, 0) != 0) {
            stray(got, 1 - from);
        } else if (got.find(head, 1) != std::string::npos) {
            violation(receiver.ale + ": message " + head + " of " +
                      std::to_string(payload.size()) + " bytes arrived as " +
                      std::to_string(got.size()) + " bytes");
        }
        if (refused) {
            if (!got.empty()) stray(got, 1 - from);
        } else if (got == payload) {
            ++result_.data_whole[way];
            data_sent_[serial_].state = data_state::arrived;
        } else {
            (got.empty() ? result_.data_missing : result_.data_damaged)[way]++;
            if (got.rfind(head, 0) == 0) data_sent_[serial_].state = data_state::arrived;
            if (must_arrive) {
                violation(sender.ale + " -> " + receiver.ale + ": message " + head + " of " +
                          std::to_string(payload.size()) + " bytes at " + rate->name +
                          " on a clean channel, its client told it went out, " +
                          (got.empty() ? "never arrived" : "arrived as " + difference(payload, got)));
            }
        }
        // The key goes once the data has played out.
        const double left = start + air + 10.0 - clock();
        if (left > 0) sender.s->run("pause " + std::to_string(static_cast<int>(left) + 1), "PAUSED");
        const std::vector<std::string> keyed_lines = sender.s->lines_from(mark);
        // The message is charged with its own key only: a burst beside it
        // (an ALE message in the link) keys afresh after the message's
        // release, under the link controller's own watchdog. A burst that
        // joined the message's key is charged to the message, and breaks
        // the bound below.
        const auto [own_on, own_off] = keying_of_110a(keyed_lines);
        const double own_key =
            own_on < 0 ? 0.0 : (own_off > 1e17 ? clock() : own_off) - own_on;
        result_.data_key_s += own_key;
        if (const double hz = first_sound_of_110a(keyed_lines); hz >= 0 && hz < kLowest110aHz) {
            violation(sender.ale + ": 110A " + head + " sounded at " + std::to_string(hz) +
                      " Hz: an ALE or selective-call transmission overlapped it");
        }
        if (client_act == stop) {
            const double released = released_after(keyed_lines, stopped_at);
            if (released > stopped_at + kLongestStopS) {
                violation(sender.ale + ": PTT released " + std::to_string(released - stopped_at) +
                          " s after its client stopped " + head);
            }
        }
        if (client_act == vanish && !reconnect(tx)) {
            violation(sender.ale + ": its data client could not connect again");
        }
        if (own_key > air * 1.1 + 10.0) {
            violation(sender.ale + ": PTT keyed " + std::to_string(own_key) + " s for " + head +
                      " of " + std::to_string(payload.size()) + " bytes at " + rate->name);
        }
        if (in_link) sender.s->run("hangup " + receiver.ale, "SENT");
        if (snr_ != snr_before) set_snr(snr_before);
        both_idle();
        if (sender.s->run("keyed", "KEYED") == "KEYED 1") {
            sender.s->run("pause 5", "PAUSED");
            if (sender.s->run("keyed", "KEYED") == "KEYED 1") {
                violation(sender.ale + ": PTT still keyed after " + head + " went out");
            }
        }
    }

    void set_snr(double db) {
        for (auto& side : side_) side.s->run("snr " + std::to_string(db), "SNR");
        snr_ = db;
    }

    void inject_fault() {
        static const char* kinds[] = {"radio_late", "radio_refused", "cat_lost",
                                      "ptt_error",  "stall",         "burst"};
        const std::string kind = kinds[uniform(0, 5)];
        side_[uniform(0, 1)].s->run("fault " + kind, "FAULT");
        ++result_.faults;
        fault_in_step_ = true;
    }

    // A message handed to the caller's station, to be found at the other.
    struct sent_message {
        std::string text;
        bool arq = true;
        bool failed = false;  // the sender's events said so
        bool data = false;    // an AQC-ALE data message, else an ALE call's text
    };

    void expect_message(const std::string& t, bool arq, bool failed, bool data) {
        pending_.push_back({t, arq, failed, data});
        ++result_.messages;
        result_.bytes += static_cast<long>(t.size());
    }

    void ale_call(station_side& caller, station_side& called, bool with_text) {
        ++result_.calls;
        const std::string t = with_text ? text(uniform(1, 90)) : "";
        if (caller.s->run("ale " + called.ale + " " + t, "SENT") != "SENT 2") return;
        const int outcome = wait_any(caller, "1033,1032,1031");
        if (!t.empty()) expect_message(t, true, outcome != 1033, false);
        if (outcome == 0) violation(caller.ale + ": an ALE call without an outcome");
        if (outcome != 1033) return;
        ++result_.links;
        if (chance(0.5)) {
            // A message inside the link.
            const std::string inside = text(uniform(1, 90));
            caller.s->run("clear", "CLEARED");
            if (caller.s->run("ale " + called.ale + " " + inside, "SENT") == "SENT 2") {
                const int acked = wait_any(caller, "1026,1027,1032,1034,1031");
                expect_message(inside, true, acked != 1026, false);
                if (acked == 0) violation(caller.ale + ": a message in a link without an outcome");
            }
        }
        caller.s->run("hangup " + called.ale, "SENT");
    }

    // A call without a message and, once linked, its hang-up. An AQC-ALE
    // call carries no text: a message on an AQC-ALE network is a data
    // message (dtm), as the user interface sends it.
    void plain_call(station_side& caller, const std::string& command, const std::string& what,
                    const std::string& hangup) {
        ++result_.calls;
        if (caller.s->run(command, "SENT") != "SENT 2") return;
        const int outcome = wait_any(caller, "1033,1032,1031");
        if (outcome == 0) violation(what + " without an outcome");
        if (outcome != 1033) return;
        ++result_.links;
        caller.s->run(hangup, "SENT");
    }

    void dtm(station_side& caller, station_side& called, bool arq) {
        ++result_.calls;
        const std::string t = text(uniform(1, 400));
        const std::string command = arq ? "dtm " : "dtm_noarq ";
        if (caller.s->run(command + called.ale + " " + t, "SENT") != "SENT 2") return;
        const int outcome = wait_any(caller, "1046,1047,1032,1031");
        expect_message(t, arq, outcome != 1046, true);
        if (outcome == 0) violation(caller.ale + ": a data message without an outcome");
        if (caller.s->run("linked", "LINKED") == "LINKED 1") {
            ++result_.links;
            caller.s->run("aqc_hangup " + called.ale, "SENT");
        }
    }

    void aborted_call(station_side& caller) {
        ++result_.calls;
        const std::string to = caller.ale == "ABC" ? "XYZ" : "ABC";
        if (caller.s->run("ale " + to, "SENT") != "SENT 2") return;
        caller.s->run("pause " + std::to_string(uniform(0, 4)), "PAUSED");
        caller.s->run("abort", "ABORTED");
        if (caller.s->run("linked", "LINKED") == "LINKED 1") caller.s->run("hangup " + to, "SENT");
    }

    // Up to two seconds of raw audio, or less than one sample (nothing to
    // key for), with or without its end mark. Once it has played out, a
    // transmitter keyed while the link controller idles, at two looks two
    // seconds apart, is a key the audio left behind.
    void raw_audio(station_side& side) {
        const bool partial = chance(0.5);
        const int samples = partial ? 0 : uniform(1, 16000);
        const int bytes = partial ? uniform(1, 3) : 4 * samples;
        side.s->run("audio " + std::to_string(bytes) + (chance(0.5) ? " 1" : " 0"), "SENT");
        side.s->run("pause " + std::to_string(samples / 8000 + 3), "PAUSED");
        int keyed = 0;
        for (int look = 0; look < 2; ++look) {
            if (look > 0) side.s->run("pause 2", "PAUSED");
            keyed += side.s->run("keyed", "KEYED") == "KEYED 1";
        }
        if (keyed == 2) {
            violation(side.ale + ": PTT still keyed after raw audio of " + std::to_string(bytes) +
                      " bytes");
        }
    }

    void both_idle() {
        // The called station leaves a link it heard no hang-up for after
        // its link time-out.
        for (auto& side : side_) {
            if (side.s->run("idlefor " + std::to_string(kLongestExchange), "IDLE") != "IDLE") {
                violation(side.ale + ": not back at idle " + std::to_string(kLongestExchange) +
                          " s after the exchange");
            }
        }
    }

    // Each message: whole exactly once at the called station, or its
    // failure told to the sender (then at most once).
    void check_messages(station_side& caller, station_side& called, size_t, size_t called_mark) {
        if (pending_.empty()) return;
        // What the operator's window shows: the frames that carry a text
        // (a data message whole once its ARQ blocks are in). Blocks sent
        // without ARQ arrive one by one, so their texts are joined too, fill
        // characters dropped.
        std::string blocks;
        std::vector<std::string> ale_texts;
        std::vector<std::string> aqc_texts;
        for (const std::string& line : called.s->lines_from(called_mark)) {
            event_line e;
            if (!parse_event(line, e)) continue;
            // The fill characters of a text's last word are not part of it.
            while (!e.message.empty() && e.message.back() == 0x1A) e.message.pop_back();
            if (e.type == 1048) {
                for (char c : e.message) {
                    if (c != 0x1A) blocks.push_back(c);
                }
            } else if (e.type == 915 && e.has_message) {
                // A call tried again shows its text in the list of calls heard.
                ale_texts.push_back(e.message);
            } else if (e.type == 916) {
                aqc_texts.push_back(e.message);
            }
        }
        for (const sent_message& m : pending_) {
            const auto& texts = m.data ? aqc_texts : ale_texts;
            size_t copies = static_cast<size_t>(std::count(texts.begin(), texts.end(), m.text));
            if (copies == 0 && m.data && !m.arq) {
                for (size_t at = blocks.find(m.text); at != std::string::npos;
                     at = blocks.find(m.text, at + 1)) {
                    ++copies;
                }
            }
            if (m.failed) ++result_.messages_failed;
            if (copies > 1) {
                violation(caller.ale + " -> " + called.ale + ": message " + m.text.substr(0, 8) +
                          " arrived " + std::to_string(copies) + " times");
            } else if (copies == 0 && !m.failed) {
                if (m.arq) {
                    violation(caller.ale + " -> " + called.ale + ": message " +
                              m.text.substr(0, 8) + " (" + std::to_string(m.text.size()) +
                              " characters) reported sent, never arrived whole");
                } else {
                    ++result_.messages_lost_no_arq;
                }
            }
        }
        pending_.clear();
    }

    static long field(const std::string& line, int n) {
        std::istringstream in(line);
        std::string word;
        long value = -1;
        for (int i = 0; i <= n && in >> word; ++i) value = std::atol(word.c_str());
        return value;
    }

    void check_resources(int sample) {
        for (int i = 0; i < 2; ++i) {
            const std::string stats = side_[i].s->run("stats", "STATS");
            const long threads = field(stats, 1);
            const long files = field(stats, 2);
            const long rss = field(stats, 3);
            if (progress_) {
                progress_("at " + std::to_string(static_cast<long>(last_clock_)) + " s " +
                          side_[i].ale + " threads " + std::to_string(threads) + " files " +
                          std::to_string(files) + " RSS " + std::to_string(rss) + " kB; calls " +
                          std::to_string(result_.calls) + " links " +
                          std::to_string(result_.links) + " messages " +
                          std::to_string(result_.messages) + " faults " +
                          std::to_string(result_.faults) + " violations " +
                          std::to_string(result_.violations.size()));
            }
            baseline& base = base_[i];
            if (sample == 1) {
                base = {threads, files, rss};
                continue;
            }
            if (threads != base.threads) {
                violation(side_[i].ale + ": " + std::to_string(threads) + " threads, " +
                          std::to_string(base.threads) + " at the first sample");
            }
            if (files != base.files) {
                violation(side_[i].ale + ": " + std::to_string(files) + " open files, " +
                          std::to_string(base.files) + " at the first sample");
            }
            if (rss > base.rss_kb + kRssGrowthKb) {
                violation(side_[i].ale + ": RSS " + std::to_string(rss) + " kB, " +
                          std::to_string(base.rss_kb) + " kB at the first sample");
            }
        }
    }

    void finish() {
        double longest_key_ms = 0;
        for (auto& side : side_) {
            const std::string stats = side.s->run("stats", "STATS");
            longest_key_ms = std::max<double>(longest_key_ms, field(stats, 5));
        }
        result_.longest_key_s = longest_key_ms / 1000.0;
        const double end = clock();
        for (auto& side : side_) {
            // Sounding rounds per network, and what each station flagged.
            // Traffic puts a round off (for a random 1 to 10 minutes, again
            // at each call that comes meanwhile): the gap runs from the
            // last round or the last putting off.
            std::map<std::string, double> last;
            double deferred = 0.0;
            for (const std::string& line : side.s->lines()) {
                if (line.rfind("VIOLATION ", 0) == 0) violation(side.ale + ": " + line.substr(10));
                if (line.rfind("DEFERRED ", 0) == 0) deferred = std::atof(line.c_str() + 9);
                if (line.rfind("SOUNDING ", 0) != 0) continue;
                ++result_.soundings;
                std::istringstream in(line.substr(9));
                std::string network;
                double at = 0;
                in >> network >> at;
                const double since = std::max(last.count(network) ? last[network] : 0.0, deferred);
                if (at - since > kLongestSoundingGap) {
                    violation(side.ale + ": no sounding on " + network + " from " +
                              std::to_string(since) + " s to " + std::to_string(at) + " s");
                }
                last[network] = at;
            }
            for (const char* network : {"ALE", "AQC"}) {
                const double since = std::max(last.count(network) ? last[network] : 0.0, deferred);
                if (end - since > kLongestSoundingGap) {
                    violation(side.ale + ": no sounding on " + network + " since " +
                              std::to_string(since) + " s");
                }
            }
        }
        for (auto& side : side_) {
            if (side.s->finish() != 0) violation(side.ale + ": the engine did not stop cleanly");
            if (side.s->index_of(air::only_main_thread()) < 0) {
                violation(side.ale + ": threads left after the engine stopped");
            }
            transcript_ += side.ale + ":\n" + side.s->dump();
        }
    }

    static constexpr double kLongestBurst = 120.0;

    std::string program_;
    unsigned seed_;
    double end_s_;
    double sample_s_;
    std::chrono::steady_clock::duration wall_limit_ = std::chrono::hours(24 * 365);
    std::mt19937 random_;
    std::function<void(const std::string&)> progress_;
    station_side side_[2];
    bool modem_ = false;
    data_client client_[2];
    enum class data_state { refused, abandoned, on_air, arrived };
    struct data_sent {
        int from = 0;
        data_state state = data_state::on_air;
    };
    std::map<int, data_sent> data_sent_;  // by the number in the message's head
    double snr_ = 0.0;
    bool fault_in_step_ = false;  // a fault was injected in this step
    baseline base_[2];
    std::vector<sent_message> pending_;
    figures result_;
    std::string transcript_;
    int serial_ = 0;
    double last_clock_ = 0.0;
};

}  // namespace soak
