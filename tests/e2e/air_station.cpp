// One station on the simulated air (air_engine.h), driven through standard
// input by a test or benchmark that starts two.
//
//   air_station <database folder> <air socket fd> [options of air_engine.h]
//
// Commands, one per line; each answers with one line:
//   go                   start the air                         -> "AIR"
//   ale TO [TEXT]        ALE call, TEXT optional               -> "SENT <reply type>"
//   hangup TO            leave the ALE link                    -> "SENT <reply type>"
//   version TO           an ALE call asking for TO's version, handed
//                        straight to the modem                 -> "SENT"
//   audio BYTES [EOM]    raw audio as the window's microphone sends it:
//                        BYTES bytes of a tone (4 a sample), EOM 1 marks
//                        its end, handed straight to the modem -> "SENT"
//   keyed                whether the radio's transmitter is keyed while
//                        the link controller idles             -> "KEYED 0|1"
//   dtm TO TEXT          AQC-ALE data message with ARQ (a call first when
//                        not linked)                           -> "SENT <reply type>"
//   dtm_noarq TO TEXT    the same without ARQ                  -> "SENT <reply type>"
//   selcall TO           CCIR 493-4 selective call             -> "SENT <reply type>"
//   selcall_hangup       end the selective-call link           -> "SENT <reply type>"
//   wait T1[,T2..] N     until N events of these types in all  -> "SEEN <T1[,T2..]> <N>"
//   wait_message T TEXT  until an event of type T carries TEXT -> "SEEN <T> <TEXT>"
//   until T U TEXT       until an event of type T carries TEXT, or one of
//                        type U comes                          -> "GOT <T or U>"
//   waitany T1[,T2..]    until one of these types came         -> "GOT <first of them seen>"
//   idle                 until the link controller is idle     -> "IDLE"
//   linked               the link controller's link state      -> "LINKED 0|1"
//   clear                forget the events seen so far         -> "CLEARED"
//   peer P               the station whose LQA rows quit counts (also set by ale)
//                                                              -> "PEER <P>"
//   aqc TO               AQC-ALE call                          -> "SENT <reply type>"
//   aqc_hangup TO        leave the AQC-ALE link                -> "SENT <reply type>"
//   abort                the operator's Abort                  -> "ABORTED"
//   clock                engine seconds since the air started  -> "CLOCK <s>"
//   pause S              until S more seconds of engine time   -> "PAUSED"
//   waitfor S T1[,T2..]  as waitany, giving up after S seconds of engine
//                        time                                  -> "GOT <type or 0>"
//   idlefor S            as idle, giving up after S seconds    -> "IDLE" or "IDLE TIMED OUT"
//   fault KIND           one fault (air_engine.h's inject_fault) -> "FAULT <KIND>"
//   snr DB               white noise at DB on what this station hears from
//                        now on                                -> "SNR <DB>"
//   stats                "STATS <threads> <open files> <RSS kB> <keyings>
//                        <longest keying ms> <sounding rounds>"
//   quit                 stop the engine; then "THREADS <n>", "LQA <peer> <rows>"
//                        (with a peer), "DONE"
// Every link event is printed as it arrives:
//   "EVENT <type> <from> <to> <inbound> <handshake> <has_message> <message>"
// the log lines of a peer leaving, of an abort, of the transmit watchdog, of
// a 110A transmission starting or refused and of the data server's clients
// coming, going and refused as "LOG <line>", and the start of a sounding
// round as "SOUNDING <network> <engine s>", a round put off for traffic as
// "DEFERRED <engine s>".
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "air_engine.h"
#include "backendmsg.pb.h"
#include "bus/registry.h"
#include "encodermsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "messagetype.pb.h"

namespace {

using air::flat;
using air::say;

// The host's answer to one request, as the user interface gets it.
std::string ask(int type, const std::string& payload) {
    BackendMsg envelope;
    envelope.set_type(static_cast<MessageType>(type));
    envelope.set_payload(payload);
    mailbox::ctl_be_req.post(envelope.SerializeAsString());
    std::string reply;
    mailbox::ctl_be_rep.wait();
    mailbox::ctl_be_rep.get(reply);
    BackendMsg answer;
    answer.ParseFromString(reply);
    return answer.payload();
}

int transmit(LinkControllerTxMsg& m, const char* network) {
    m.set_network(network);
    m.set_remote_addr("local");
    m.add_channels()->set_name("CH1");
    LinkControllerTxMsg a;
    a.ParseFromString(ask(m.type(), m.SerializeAsString()));
    return a.type();
}

int aqc(int subtype, const std::string& to) {
    LinkControllerTxMsg m;
    m.set_type(LCTX_MIL_STD_188_141A_AQC);
    m.set_subtype(static_cast<LinkControllerTxMsg::SubType>(subtype));
    m.set_to_address(to);
    return transmit(m, "AQC");
}

int ale(int subtype, const std::string& to, const std::string& text) {
    LinkControllerTxMsg m;
    m.set_type(LCTX_MIL_STD_188_141A_ALE);
    m.set_subtype(static_cast<LinkControllerTxMsg::SubType>(subtype));
    m.set_to_address(to);
    m.set_message(text);
    return transmit(m, "ALE");
}

// A call that asks for the called station's program version (components 2,
// formats 1), as a client of the modem sends it.
void ask_version(const std::string& to, const std::string& from) {
    EncoderMsg call;
    call.set_type(ENC_MIL_STD_188_141A_ALE);
    call.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
    call.add_to_address(to);
    call.set_from_address(from);
    call.set_from_word_type(5);
    call.set_version_request(true);
    call.set_version_comps(2);
    call.set_version_formats(1);
    mailbox::encodermsg.post(call.SerializeAsString());
}

// Raw audio as the microphone path hands it to the modem: `bytes` bytes of
// 8 kHz float samples of a tone (a count that is no multiple of four ends
// in part of a sample).
void raw_audio(size_t bytes, bool eom) {
    std::vector<float> tone(bytes / sizeof(float) + 1);
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.3f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 1000.0 * i / 8000.0));
    }
    EncoderMsg audio;
    audio.set_type(ENC_AUDIO);
    audio.set_data(std::string(reinterpret_cast<const char*>(tone.data()), bytes));
    audio.set_eom(eom);
    mailbox::encodermsg.post(audio.SerializeAsString());
}

// An AQC-ALE data message on the AQC network.
int aqc_message(const std::string& to, const std::string& text, bool arq) {
    LinkControllerTxMsg m;
    m.set_type(LCTX_MIL_STD_188_141A_AQC);
    m.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_DTM);
    m.set_to_address(to);
    m.set_message(text);
    m.set_no_arq(!arq);
    return transmit(m, "AQC");
}

int place_selcall(const std::string& to, const std::string& from) {
    LinkControllerTxMsg m;
    m.set_type(LCTX_CCIR_493_4_OPEN);
    m.set_subtype(LinkControllerTxMsg::CCIR_493_4_SELECTIVE);
    m.set_to_address(to);
    m.set_from_address(from);
    return transmit(m, "SEL");
}

int selcall_hangup() {
    LinkControllerTxMsg m;
    m.set_type(LCTX_NOCW_HUP);
    LinkControllerTxMsg a;
    a.ParseFromString(ask(m.type(), m.SerializeAsString()));
    return a.type();
}

// Reads the host's events on its own thread, prints them and counts them.
class event_watch {
public:
    event_watch() : thread_([this] { run(); }) {}
    ~event_watch() { stop(); }

    void stop() {
        running_ = false;
        mailbox::evt_be_pub.notify();
        if (thread_.joinable()) thread_.join();
    }
    void wait(const std::set<int>& types, size_t n) {
        std::unique_lock<std::mutex> lock(lock_);
        seen_.wait(lock, [&] {
            size_t count = 0;
            for (int t : types) count += counts_[t];
            return count >= n;
        });
    }
    int wait_any(const std::set<int>& types) {
        std::unique_lock<std::mutex> lock(lock_);
        int found = 0;
        seen_.wait(lock, [&] {
            for (int t : order_) {
                if (types.count(t) != 0) {
                    found = t;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    void wait_message(int type, const std::string& text) {
        std::unique_lock<std::mutex> lock(lock_);
        seen_.wait(lock, [&] { return messages_.count({type, text}) != 0; });
    }
    // `type` with `text`, or else `other`: the one that came.
    int wait_message_or(int type, const std::string& text, int other) {
        std::unique_lock<std::mutex> lock(lock_);
        int found = 0;
        seen_.wait(lock, [&] {
            if (messages_.count({type, text}) != 0) found = type;
            else if (counts_[other] != 0) found = other;
            return found != 0;
        });
        return found;
    }
    // The first of `types` seen, or 0 once `seconds` of engine time passed.
    int wait_any_for(const std::set<int>& types, double seconds) {
        const double until = air::engine_seconds() + seconds;
        std::unique_lock<std::mutex> lock(lock_);
        int found = 0;
        while (found == 0 && air::engine_seconds() < until) {
            for (int t : order_) {
                if (types.count(t) != 0) {
                    found = t;
                    break;
                }
            }
            if (found == 0) seen_.wait_for(lock, std::chrono::milliseconds(2));
        }
        return found;
    }
    uint64_t soundings() const { return soundings_; }
    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        counts_.clear();
        messages_.clear();
        order_.clear();
    }

private:
    void run() {
        std::string entry;
        while (running_) {
            mailbox::evt_be_pub.wait();
            while (running_ && !mailbox::evt_be_pub.empty()) {
                entry.clear();
                mailbox::evt_be_pub.get(entry);
                take(entry);
            }
        }
    }
    void take(const std::string& entry) {
        BackendMsg e;
        if (!e.ParseFromString(entry)) return;
        if (e.type() == LOG_EVENT) {
            const std::string& line = e.payload();
            const std::string round = "Time to Sound on ";
            if (const size_t at = line.find(round); at != std::string::npos) {
                ++soundings_;
                say("SOUNDING " + flat(line.substr(at + round.size())) + " " +
                    std::to_string(air::engine_seconds()));
            }
            if (line.find("deferred sounding") != std::string::npos) {
                say("DEFERRED " + std::to_string(air::engine_seconds()));
            }
            for (const char* wanted :
                 {"left link", "Other transceiver unlinked", "TX TIMEOUT", "Aborted call",
                  "MIL-STD-188-110: sending", "MS110", "while scanning", "refused a connection",
                  "client gone", "connection closed", "recvFramed failed", "S5066-DATA: a frame",
                  "INVALID MODEM SPEED"}) {
                if (line.find(wanted) != std::string::npos) say("LOG " + flat(line));
            }
            return;
        }
        // Only the link controller's events; the host's others are other messages.
        if (e.type() < LCRX_CCIR_493_4_SELECTIVE || e.type() > LCEVT_SENDING_POSITION) return;
        LinkControllerRxMsg ev;
        if (!ev.ParseFromString(e.payload())) return;
        const int type = ev.type();
        if (type != LCEVT_USER_STATUS_MESSAGE && type != LCEVT_CALL_STATUS &&
            type != LCEVT_LQA && type != LCEVT_CHAN_DETECT_EVENT) {
            say("EVENT " + std::to_string(type) + " " + flat(ev.from_address()) + " " +
                flat(ev.to_address()) + " " + std::to_string(int(ev.inbound())) + " " +
                std::to_string(int(ev.handshake())) + " " + std::to_string(int(ev.has_message())) +
                " " + flat(ev.message()));
        }
        std::lock_guard<std::mutex> guard(lock_);
        ++counts_[type];
        order_.push_back(type);
        messages_.insert({type, ev.message()});
        seen_.notify_all();
    }

    std::atomic<bool> running_{true};
    std::atomic<uint64_t> soundings_{0};
    std::mutex lock_;
    std::condition_variable seen_;
    std::map<int, size_t> counts_;
    std::set<std::pair<int, std::string>> messages_;
    std::vector<int> order_;
    std::thread thread_;
};

std::set<int> type_list(const std::string& text) {
    std::set<int> types;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) types.insert(std::atoi(item.c_str()));
    return types;
}
}  // namespace


int main(int argc, char** argv) {
    air::station_options options;
    if (!air::parse_options(argc, argv, options)) {
        std::cerr << air::usage("air_station") << std::endl;
        return 2;
    }
    const std::string dir = argv[1];
    auto engine = std::make_unique<air::engine>(dir, std::atoi(argv[2]), options);
    auto watch = std::make_unique<event_watch>();
    say("READY");
    std::string peer;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::stringstream in(line);
        std::string command;
        in >> command;
        std::string arg;
        in >> arg;
        std::string rest;
        std::getline(in >> std::ws, rest);
        if (command == "go") {
            engine->go();
            say("AIR");
        } else if (command == "aqc") {
            peer = arg;
            say("SENT " + std::to_string(aqc(LinkControllerTxMsg::MIL_STD_188_141A_CALL, arg)));
        } else if (command == "aqc_hangup") {
            say("SENT " + std::to_string(aqc(LinkControllerTxMsg::MIL_STD_188_141A_HUP, arg)));
        } else if (command == "abort") {
            // As the operator's Abort: through the host, which stops the
            // queued audio before the link controller.
            LinkControllerCtrlMsg m;
            m.set_type(LC_TX_ABORT);
            ask(LC_TX_ABORT, m.SerializeAsString());
            say("ABORTED");
        } else if (command == "clock") {
            say("CLOCK " + std::to_string(air::engine_seconds()));
        } else if (command == "pause") {
            air::wait_engine_seconds(std::atof(arg.c_str()));
            say("PAUSED");
        } else if (command == "waitfor") {
            say("GOT " + std::to_string(watch->wait_any_for(type_list(rest), std::atof(arg.c_str()))));
        } else if (command == "idlefor") {
            say(air::idle_within(std::atof(arg.c_str())) ? "IDLE" : "IDLE TIMED OUT");
        } else if (command == "fault") {
            say(air::inject_fault(arg) ? "FAULT " + arg : "UNKNOWN fault " + arg);
        } else if (command == "snr") {
            air::set_snr(std::atof(arg.c_str()));
            say("SNR " + arg);
        } else if (command == "stats") {
            say("STATS " + std::to_string(air::thread_count()) + " " +
                std::to_string(air::open_files()) + " " + std::to_string(air::resident_kb()) +
                " " + std::to_string(air::keyings()) + " " +
                std::to_string(static_cast<long>(air::longest_keying() * 1000)) + " " +
                std::to_string(watch->soundings()));
        } else if (command == "ale") {
            peer = arg;
            say("SENT " + std::to_string(ale(LinkControllerTxMsg::MIL_STD_188_141A_CALL, arg, rest)));
        } else if (command == "audio") {
            raw_audio(std::strtoul(arg.c_str(), nullptr, 10), rest == "1");
            say("SENT");
        } else if (command == "keyed") {
            say("KEYED " + std::to_string(int(air::keyed() && air::ask_controller(LC_GET_IS_IDLE))));
        } else if (command == "version") {
            ask_version(arg, options.own);
            say("SENT");
        } else if (command == "dtm" || command == "dtm_noarq") {
            say("SENT " + std::to_string(aqc_message(arg, rest, command == "dtm")));
        } else if (command == "hangup") {
            say("SENT " + std::to_string(ale(LinkControllerTxMsg::MIL_STD_188_141A_HUP, arg, "")));
        } else if (command == "selcall") {
            say("SENT " + std::to_string(place_selcall(arg, options.selcall)));
        } else if (command == "selcall_hangup") {
            say("SENT " + std::to_string(selcall_hangup()));
        } else if (command == "wait") {
            const size_t n = rest.empty() ? 1 : std::strtoul(rest.c_str(), nullptr, 10);
            watch->wait(type_list(arg), n);
            say("SEEN " + arg + " " + std::to_string(n));
        } else if (command == "wait_message") {
            watch->wait_message(std::atoi(arg.c_str()), rest);
            say("SEEN " + arg + " " + rest);
        } else if (command == "until") {
            std::string other;
            std::string text;
            std::stringstream more(rest);
            more >> other;
            std::getline(more >> std::ws, text);
            say("GOT " + std::to_string(watch->wait_message_or(std::atoi(arg.c_str()), text,
                                                                std::atoi(other.c_str()))));
        } else if (command == "waitany") {
            say("GOT " + std::to_string(watch->wait_any(type_list(arg))));
        } else if (command == "idle") {
            air::wait_until_idle();
            say("IDLE");
        } else if (command == "linked") {
            say("LINKED " + std::to_string(int(air::is_linked())));
        } else if (command == "clear") {
            watch->clear();
            say("CLEARED");
        } else if (command == "peer") {
            peer = arg;
            say("PEER " + peer);
        } else if (command == "quit") {
            break;
        } else {
            say("UNKNOWN " + command);
        }
    }

    engine.reset();
    watch.reset();
    say("THREADS " + std::to_string(air::thread_count()));
    if (!peer.empty()) say("LQA " + peer + " " + std::to_string(air::named_lqa_rows(dir, peer)));
    say("DONE");
    return 0;
}
