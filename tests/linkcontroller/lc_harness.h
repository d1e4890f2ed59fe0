#pragma once
// What the link controller's tests share: a fake station database that
// answers the seven request pairs from tables, a fake radio controller on
// cat_ctrl_req that records every request, recording remote-site links and
// activity reports, the sound card's and the modem's answers to the
// transmit aborts, captures of the controller's output mailboxes and of
// its log lines, the manual engine clock, and a fixture that builds the
// controller without its thread so that a test drives start-up and passes
// itself (linkcontroller_access).
//
// The fakes answer on threads of their own: the controller's requests
// have no time-out, so a fake is running before the controller asks.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <cerrno>
#include <set>
#include <stdexcept>
#include <system_error>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "bus/clock.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "capsdbctrlmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "controlmsg.pb.h"
#include "database/default_settings.h"
#include "encoderctrlmsg.pb.h"
#include "encodermsg.pb.h"
#include "lc_access.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "lqadbctrlmsg.pb.h"
#include "messagetype.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "radio/radio_events.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace lc_test {

using namespace std::chrono_literals;
using A = linkcontroller_access;

// Polls `done` in real time, at most `limit`.
inline bool wait_real(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = 5000ms) {
    // Real time is used because the engine's manual clock stands still until a test advances it.
    // The condition is tested before the limit on each round, so one that comes true during the
    // last sleep still counts.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Every entry of `box` so far, parsed as `Msg`.
template <typename Msg>
std::vector<Msg> take(mailbox::mailbox& box) {
    // Reading removes the entries, so a second call returns just what was posted since. empty()
    // and get() are separate steps, which is why a box may have one reader only while this runs.
    std::vector<Msg> out;
    std::string text;
    while (!box.empty()) {
        box.get(text);
        Msg m;
        // A malformed entry fails the test but is still appended, so the size of the result
        // remains the number of entries posted.
        EXPECT_TRUE(m.ParseFromString(text)) << "on " << box.name();
        out.push_back(std::move(m));
    }
    return out;
}

// Answers every request waiting on `req`: `answer` turns each, parsed as
// `Msg`, into its reply on `rep`.
template <typename Msg, typename Answer>
void answer_requests(mailbox::mailbox& req, mailbox::mailbox& rep, Answer&& answer) {
    std::string text;
    while (!req.empty()) {
        req.get(text);
        Msg m;
        m.ParseFromString(text);
        // The callback edits the request itself and the same object goes back as the reply. Fields
        // it leaves alone, such as the name asked for, are therefore echoed to the controller.
        answer(m);
        rep.post(m.SerializeAsString());
    }
}

// The kinds (field 1) of messages.
template <typename Msg>
std::vector<int> kinds(const std::vector<Msg>& msgs) {
    std::vector<int> out;
    for (const auto& m : msgs) out.push_back(m.type());
    return out;
}

// The events of `kind` among `events`.
inline std::vector<LinkControllerRxMsg> of(const std::vector<LinkControllerRxMsg>& events,
                                           MessageType kind) {
    std::vector<LinkControllerRxMsg> out;
    for (const auto& e : events) {
        if (e.type() == kind) out.push_back(e);
    }
    return out;
}

// The duration of a running timer, -1 when it is stopped.
inline int64_t running_for(TimerMs& timer) { return timer.is_stopped() ? -1 : timer.duration(); }

// The texts of the user status messages among `events`.
inline std::vector<std::string> statuses(const std::vector<LinkControllerRxMsg>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (e.type() == LCEVT_USER_STATUS_MESSAGE) out.push_back(e.message());
    }
    return out;
}

// A radio event as the radio controller writes it.
inline std::string json(RadioEventMsgB event) {
    std::string text;
    event.serialize(text);
    return text;
}

// ---- log lines ----

struct LogEntry {
    std::string level;      // "INFO", "ERROR", "EXTRA DEBUG" ...
    std::string signature;  // empty for INFO
    // The number behind the signature's colon; it stays 0 together with an empty signature when
    // the line has no such prefix.
    int line = 0;
    std::string text;
};

// The controller's log lines, taken from the log mailbox as they come.
class LogCapture {
public:
    std::vector<LogEntry> entries() {
        collect();
        return entries_;
    }
    // The texts, in order.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const auto& e : entries()) out.push_back(e.text);
        return out;
    }
    // The first entry whose text holds `piece`, or null.
    const LogEntry* find(const std::string& piece) {
        // The pointer leads into entries_. A later call may append entries and move them, and
        // clear() destroys them, so use the result before calling the capture again.
        collect();
        for (const auto& e : entries_) {
            if (e.text.find(piece) != std::string::npos) return &e;
        }
        return nullptr;
    }
    bool has(const std::string& piece) { return find(piece) != nullptr; }
    size_t count(const std::string& piece) {
        collect();
        return std::count_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) {
            return e.text.find(piece) != std::string::npos;
        });
    }
    // Whether the texts holding the pieces come in this order.
    bool in_order(const std::vector<std::string>& pieces) {
        collect();
        // The search only moves forward, and each piece takes the first entry left that holds it.
        // With the texts "a b", "c", "b" the pieces a, b, c fail: a takes the first entry, b the
        // third, and nothing is left for c.
        size_t at = 0;
        for (const auto& piece : pieces) {
            while (at < entries_.size() && entries_[at].text.find(piece) == std::string::npos) ++at;
            if (at == entries_.size()) return false;
            // Steps past the match, so that one entry cannot serve two pieces.
            ++at;
        }
        return true;
    }
    std::string dump() {
        std::string all;
        for (const auto& e : entries()) all += "[" + e.level + "] " + e.text + "\n";
        return all;
    }
    void clear() {
        // Collects first so that lines still waiting in the mailbox are dropped too; otherwise
        // they would turn up as new ones at the next read.
        collect();
        entries_.clear();
    }

private:
    void collect() {
        // Splits "[12:00:00.000] [INFO] up" plus its newline into the level INFO and the text
        // "up". The text is matched with [\s\S] because a dot does not match a line break, so a
        // message of several lines stays one entry.
        static const std::regex line_re(
            R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] \[([A-Z ]+)\] ([\s\S]*)\n$)");
        static const std::regex signed_re(R"(^(.*?\)):(\d+) ([\s\S]*)$)");
        std::string raw;
        while (!mailbox::log.empty()) {
            mailbox::log.get(raw);
            std::smatch m;
            if (!std::regex_match(raw, m, line_re)) {
                // The line is reported and left out of the entries, so whichever test reads the
                // log checks its format as well.
                ADD_FAILURE() << "malformed log line: " << raw;
                continue;
            }
            LogEntry e{m[1], "", 0, m[2]};
            std::smatch s;
            // A named copy, because the match results in s are iterators into the string searched;
            // a temporary would be gone before they are read.
            const std::string rest = m[2];
            // An INFO text is kept whole even if it looks like a signature. Other levels are split
            // when the prefix is there and otherwise keep their full text.
            if (e.level != "INFO" && std::regex_match(rest, s, signed_re)) {
                e.signature = s[1];
                e.line = std::stoi(s[2]);
                e.text = s[3];
            }
            entries_.push_back(std::move(e));
        }
    }

    std::vector<LogEntry> entries_;
};

// ---- the station database ----

// Answers the seven pairs: settings from a map that starts with the
// program's defaults (a name without a row answers OK without a value),
// the list tables the tests set, LQA and capability requests as scripted.
class FakeStationDb {
public:
    FakeStationDb() {
        reset();
        // Started last, when the settings are filled in and the members constructed, because
        // serve() uses them from its first round on.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeStationDb() {
        // serve() looks at the flag once a round, so the join waits for the round in progress, at
        // most, and the members are destroyed only after the thread has ended.
        running_ = false;
        thread_.join();
    }

    // While false, settings requests stay unanswered.
    std::atomic<bool> answer_settings{true};
    // These are the types given to the replies of the list requests. Anything but OK yields a
    // reply without rows, whatever the tables hold. They are atomic so that a test can change them
    // while the thread is serving.
    std::atomic<MessageType> channel_answer{OK};
    std::atomic<MessageType> network_answer{OK};
    std::atomic<MessageType> alenet_answer{OK};
    std::atomic<MessageType> address_answer{OK};
    // Given to every LQA request whatever its kind; rows are added for LQA_GET_SORTED alone.
    std::atomic<MessageType> lqa_answer{OK};
    // While true, LQA requests stay unanswered (a slow store).
    std::atomic<bool> lqa_hold{false};

    // Back to the program's default settings, every name readable.
    void reset() {
        // Restores settings and lifts refusals only. The list tables, the scripted answers and the
        // recorded requests stay as they are.
        std::lock_guard<std::mutex> g(lock_);
        settings_.clear();
        for (const auto& s : default_settings()) settings_[s.name] = s.value;
        refused_.clear();
    }
    void set(const std::map<std::string, std::string>& values) {
        std::lock_guard<std::mutex> g(lock_);
        // Merges into the map, so names not mentioned keep their values. A controller that has
        // already read a setting is not told of the change.
        for (const auto& [k, v] : values) settings_[k] = v;
    }
    void erase(const std::string& name) {
        std::lock_guard<std::mutex> g(lock_);
        // The name can still be asked for: it is then answered OK with no value, where a refused
        // name gets ERR.
        settings_.erase(name);
    }
    // GET_SETTING of this name is answered ERR.
    void refuse(const std::string& name) {
        std::lock_guard<std::mutex> g(lock_);
        // Holds until reset(). Refusals are looked up before values, so calling set() for the same
        // name does not lift one.
        refused_.insert(name);
    }
    void channels(std::vector<DbChannel> rows) {
        std::lock_guard<std::mutex> g(lock_);
        // Replaces the whole table rather than adding to it, and replies list the rows in the
        // order given here. The other table setters do the same.
        channels_ = std::move(rows);
    }
    void networks(std::vector<DbNet> rows) {
        std::lock_guard<std::mutex> g(lock_);
        networks_ = std::move(rows);
    }
    void alenets(std::vector<DbAleNet> rows) {
        std::lock_guard<std::mutex> g(lock_);
        alenets_ = std::move(rows);
    }
    void addresses(std::vector<DbAddress> rows) {
        std::lock_guard<std::mutex> g(lock_);
        addresses_ = std::move(rows);
    }
    // FIND_CAPS of this station answers OK with the record.
    void caps(const std::string& address, const Caps& record) {
        std::lock_guard<std::mutex> g(lock_);
        // Replaces an earlier record of the same address. A station that never got one is answered
        // ERR.
        caps_[address] = record;
    }
    // The records an OK answer to LQA_GET_SORTED carries, in this order.
    void lqa_records(std::vector<Lqa> rows) {
        std::lock_guard<std::mutex> g(lock_);
        lqa_records_ = std::move(rows);
    }
    std::vector<LqaDbCtrlMsg> lqa_requests() {
        // A copy is made under the lock because the serving thread may be appending. Requests are
        // recorded before their reply is posted, so one whose answer the controller has received
        // is sure to be in the list.
        std::lock_guard<std::mutex> g(lock_);
        return lqa_requests_;
    }
    std::vector<CapsDbCtrlMsg> caps_requests() {
        std::lock_guard<std::mutex> g(lock_);
        return caps_requests_;
    }
    // The settings names asked for, in order.
    std::vector<std::string> settings_asked() {
        std::lock_guard<std::mutex> g(lock_);
        return asked_;
    }

private:
    template <typename Msg, typename Answer>
    void serve_pair(mailbox::mailbox& req, mailbox::mailbox& rep, Answer&& answer) {
        answer_requests<Msg>(req, rep, [&](Msg& m) {
            // Taken for each request and released when the callback returns, which is before
            // answer_requests() posts the reply. A test can thus read the records while a long
            // queue is being served.
            std::lock_guard<std::mutex> g(lock_);
            answer(m);
        });
    }

    // One thread visits the pairs in turn. Requests on one pair are answered in the order they
    // were posted, but there is no such promise between different pairs.
    void serve() {
        while (running_) {
            // Held requests simply wait in their mailbox while the other pairs are served; they
            // are answered in the first round after the flag is true again.
            if (answer_settings) {
                serve_pair<SettingsDbCtrlMsg>(
                    mailbox::settingsdb_ctrl_req, mailbox::settingsdb_ctrl_rep,
                    [this](SettingsDbCtrlMsg& m) {
                        // Noted before the refusal check, so refused names appear in
                        // settings_asked() too.
                        asked_.push_back(m.config_name());
                        if (refused_.count(m.config_name())) {
                            m.set_type(ERR);
                            return;
                        }
                        const auto it = settings_.find(m.config_name());
                        m.set_config_value(it == settings_.end() ? "" : it->second);
                        m.set_type(OK);
                    });
            }
            serve_pair<ChannelDbCtrlMsg>(mailbox::channeldb_ctrl_req, mailbox::channeldb_ctrl_rep,
                                         [this](ChannelDbCtrlMsg& m) {
                                             // The atomic is read once and the test below looks at
                                             // the message, so a change made meanwhile cannot put
                                             // rows into an ERR reply. The other list pairs follow
                                             // the same pattern.
                                             m.set_type(channel_answer.load());
                                             if (m.type() != OK) return;
                                             for (const auto& c : channels_) *m.add_channels() = c;
                                         });
            serve_pair<NetworkDbCtrlMsg>(mailbox::networkdb_ctrl_req, mailbox::networkdb_ctrl_rep,
                                         [this](NetworkDbCtrlMsg& m) {
                                             m.set_type(network_answer.load());
                                             if (m.type() != OK) return;
                                             for (const auto& n : networks_) *m.add_networks() = n;
                                         });
            serve_pair<AleNetDbCtrlMsg>(mailbox::alenetdb_ctrl_req, mailbox::alenetdb_ctrl_rep,
                                        [this](AleNetDbCtrlMsg& m) {
                                            m.set_type(alenet_answer.load());
                                            if (m.type() != OK) return;
                                            for (const auto& n : alenets_) *m.add_nets() = n;
                                        });
            serve_pair<AddressDbCtrlMsg>(mailbox::addressdb_ctrl_req, mailbox::addressdb_ctrl_rep,
                                         [this](AddressDbCtrlMsg& m) {
                                             m.set_type(address_answer.load());
                                             if (m.type() != OK) return;
                                             for (const auto& a : addresses_) *m.add_addresses() = a;
                                         });
            if (!lqa_hold) {
                serve_pair<LqaDbCtrlMsg>(
                    mailbox::lqadb_ctrl_req, mailbox::lqadb_ctrl_rep, [this](LqaDbCtrlMsg& m) {
                        // Saved while the message still has the type the controller sent; further
                        // down it becomes the answer's type.
                        lqa_requests_.push_back(m);
                        // Must be worked out before set_type() overwrites the kind of request.
                        const bool sorted = m.type() == LQA_GET_SORTED;
                        m.set_type(lqa_answer.load());
                        if (sorted && m.type() == OK) {
                            for (const auto& r : lqa_records_) *m.add_sorted_lqas() = r;
                        }
                    });
            }
            serve_pair<CapsDbCtrlMsg>(mailbox::capsdb_ctrl_req, mailbox::capsdb_ctrl_rep,
                                      [this](CapsDbCtrlMsg& m) {
                                          // Recorded ahead of the lookup, so requests for unknown
                                          // stations are listed as well. Their ERR reply still
                                          // names the address, since only the type is changed.
                                          caps_requests_.push_back(m);
                                          const auto it = caps_.find(m.address());
                                          if (it == caps_.end()) {
                                              m.set_type(ERR);
                                          } else {
                                              *m.mutable_caps() = it->second;
                                              m.set_type(OK);
                                          }
                                      });
            // Keeps the thread from spinning, at the cost of a short real-time delay before a
            // request is noticed.
            std::this_thread::sleep_for(200us);
        }
    }

    std::atomic<bool> running_{true};
    std::mutex lock_;
    std::map<std::string, std::string> settings_;
    std::set<std::string> refused_;
    std::vector<std::string> asked_;
    std::vector<DbChannel> channels_;
    std::vector<DbNet> networks_;
    std::vector<DbAleNet> alenets_;
    std::vector<DbAddress> addresses_;
    std::map<std::string, Caps> caps_;
    std::vector<LqaDbCtrlMsg> lqa_requests_;
    std::vector<Lqa> lqa_records_;
    std::vector<CapsDbCtrlMsg> caps_requests_;
    std::thread thread_;
};

inline DbChannel db_channel(const std::string& name, double hz, bool tx = true,
                            bool traffic = false) {
    // The defaults describe an ordinary scanned channel. With tx false only the channel's own flag
    // is off; the band's transmit flag stays true.
    DbChannel c;
    c.set_name(name);
    c.set_frequency(hz);
    c.set_mode("USB");
    c.set_scan(1);
    c.set_tx(tx);
    c.set_band_rx_enable(true);
    c.set_band_tx_enable(true);
    c.set_traffic(traffic);
    return c;
}

// A scanned network (dwell 500 ms) of `type` sounding every `sound_min`
// minutes with a preamble of `preamble_s` seconds.
inline DbNet db_net(const std::string& name, int type, const std::string& channels,
                    int sound_min = 0, int preamble_s = 2) {
    // channels is one comma-separated string of channel names, such as "A,T,B,C,N", in the order
    // wanted. The names have to match db_channel rows for the network to have channels to work
    // with.
    DbNet n;
    n.set_name(name);
    n.set_scan(1);
    n.set_dwell(500);
    n.set_net_type(type);
    n.set_sound(sound_min);
    n.set_preamble(preamble_s);
    n.set_tx(true);
    n.set_channels(channels);
    return n;
}

inline DbAddress db_address(const std::string& address, const std::string& network,
                            bool primary) {
    // network names the db_net row the address belongs to. The station's own addresses are rows
    // with primary set, such as OWN in NET1.
    DbAddress a;
    a.set_address(address);
    a.set_network(network);
    a.set_primary(primary);
    return a;
}

// ---- the radio controller ----

// Answers cat_ctrl_req OK unless a kind is refused; SCAN_STATUS answers
// `scanning`. Records every request in order.
class FakeRadio {
public:
    FakeRadio() : thread_([this] { serve(); }) {}
    ~FakeRadio() {
        // Lowered before the join, as serve() runs until it sees the flag; joining first would
        // wait for ever.
        running_ = false;
        thread_.join();
    }

    // Changed by the test alone. Requests that start or stop a scan are recorded and answered, but
    // do not alter what SCAN_STATUS reports.
    std::atomic<bool> scanning{false};
    // While false, requests stay unanswered.
    std::atomic<bool> answering{true};

    void refuse(MessageType kind) {
        std::lock_guard<std::mutex> g(lock_);
        refused_.insert(kind);
    }
    void allow(MessageType kind) {
        std::lock_guard<std::mutex> g(lock_);
        // Lifts a refusal for later requests; for a kind that was not refused it does nothing.
        refused_.erase(kind);
    }
    std::vector<RadioControllerCtrlMsg> requests() {
        std::lock_guard<std::mutex> g(lock_);
        return requests_;
    }
    std::vector<int> kinds() {
        std::vector<int> out;
        for (const auto& r : requests()) out.push_back(r.type());
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock_);
        // Drops the record only. Refusals and the two flags stay in force, also when settle()
        // calls this between start-up and the test proper.
        requests_.clear();
    }

private:
    void serve() {
        std::string text;
        while (running_) {
            // answering is tested before each request, so once it is false the remaining ones stay
            // in the mailbox, neither answered nor recorded.
            while (answering && !mailbox::cat_ctrl_req.empty()) {
                mailbox::cat_ctrl_req.get(text);
                RadioControllerCtrlMsg m;
                m.ParseFromString(text);
                {
                    std::lock_guard<std::mutex> g(lock_);
                    // The copy keeps the request's own kind, which set_type() replaces below. It
                    // is stored before the reply goes out, so a test that sees the controller
                    // carry on finds the request here.
                    requests_.push_back(m);
                    // Looked up while type() is still the kind asked for. A refused SCAN_STATUS
                    // carries the scanning flag as well, next to its ERR.
                    const bool refused = refused_.count(m.type()) > 0;
                    if (m.type() == SCAN_STATUS) m.set_scanning(scanning.load());
                    m.set_type(refused ? ERR : OK);
                }
                mailbox::cat_ctrl_rep.post(m.SerializeAsString());
            }
            std::this_thread::sleep_for(200us);
        }
    }

    std::atomic<bool> running_{true};
    std::mutex lock_;
    std::set<int> refused_;
    std::vector<RadioControllerCtrlMsg> requests_;
    // Has to remain the last member. The constructor starts the thread from its initialiser list,
    // members are initialised in the order they are declared, and serve() needs those above
    // straight away.
    std::thread thread_;
};

// ---- the sound card and the modem ----

// Answers the sound card's (audio_ctrl_req) and the modem's
// (encoder_ctrl_req) control requests OK, and records their types in the
// order they came, both pairs in one list.
class FakeTransmitControl {
public:
    FakeTransmitControl() : thread_([this] { serve(); }) {}
    ~FakeTransmitControl() {
        // As with the other fakes, the thread must be told to stop before it is joined.
        running_ = false;
        thread_.join();
    }

    std::vector<int> kinds() {
        std::lock_guard<std::mutex> g(lock_);
        return kinds_;
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock_);
        kinds_.clear();
    }

private:
    void serve() {
        // Generic because the two pairs use different message types. The type is noted before OK
        // takes its place, and the lock ends with the lambda, ahead of the reply.
        const auto record = [this](auto& m) {
            std::lock_guard<std::mutex> g(lock_);
            kinds_.push_back(m.type());
            m.set_type(OK);
        };
        while (running_) {
            // The sound card's queue is emptied before the modem's in each round. The common list
            // shows the true order as long as the controller waits for one reply before it sends
            // the next request.
            answer_requests<AudioControlMsg>(mailbox::audio_ctrl_req, mailbox::audio_ctrl_rep,
                                             record);
            answer_requests<EncoderCtrlMsg>(mailbox::encoder_ctrl_req,
                                            mailbox::encoder_ctrl_rep, record);
            std::this_thread::sleep_for(200us);
        }
    }

    std::atomic<bool> running_{true};
    std::mutex lock_;
    std::vector<int> kinds_;
    // Last for the same reason as in FakeRadio: the thread starts during construction and uses the
    // members above.
    std::thread thread_;
};

// ---- remote sites and reports ----

// What the recording links were asked, in order: "create", "connect <a>",
// "proxy_link <a>", "proxy_unlink <a>", "send <a>", "destroy <a>".
struct RemoteLog {
    // Guards calls, frames and connected. The two throw settings are read without it, so set them
    // while the controller is not creating or connecting links.
    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<std::string> frames;  // every send, as sent
    std::set<std::string> connected;  // addresses whose link reports open
    bool throw_on_create = false;
    std::string throw_on_connect;  // an address whose connect throws

    void note(const std::string& call) {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(call);
    }
    std::vector<std::string> taken() {
        // Returns a copy and empties nothing, so a later call shows the earlier entries again.
        std::lock_guard<std::mutex> g(lock);
        return calls;
    }
    size_t count(const std::string& call) {
        std::lock_guard<std::mutex> g(lock);
        // Compares whole entries: after "connect K1ABC" a count of "connect" is 0, and the address
        // has to be given too.
        return std::count(calls.begin(), calls.end(), call);
    }
};

// A link that opens no connection and writes what it is asked into the shared RemoteLog. The test
// holds the log too, so the "destroy" entry can be read after the controller has dropped the link.
class RecordingSite : public remote_site_client {
public:
    explicit RecordingSite(std::shared_ptr<RemoteLog> log) : log_(std::move(log)) {
        log_->note("create");
    }
    ~RecordingSite() override { log_->note("destroy " + address_); }
    void connect(const std::string& address) override {
        // Stored and noted before the throw below, so a failed connect is on record and the later
        // "destroy" entry carries its address.
        address_ = address;
        log_->note("connect " + address);
        // The error std::thread raises when the system cannot start another thread, so the
        // controller meets a failure that a real link could give.
        if (address == log_->throw_on_connect) throw std::system_error(EAGAIN, std::generic_category(), "no thread");
    }
    bool has_address(const std::string& address) const override { return address == address_; }
    bool is_connected() const override {
        std::lock_guard<std::mutex> g(log_->lock);
        // Depends only on what the test put into connected. connect() adds nothing there, so a new
        // link counts as down until its address is inserted.
        return log_->connected.count(address_) > 0;
    }
    bool is_proxy_linked() const override { return proxy_linked_; }
    void proxy_link() override {
        proxy_linked_ = true;
        log_->note("proxy_link " + address_);
    }
    void proxy_unlink() override {
        proxy_linked_ = false;
        log_->note("proxy_unlink " + address_);
    }
    int send(const std::string& data) override {
        // note() locks the same mutex, which is not recursive, so it must have returned before the
        // guard below is made; the other order would deadlock.
        log_->note("send " + address_);
        std::lock_guard<std::mutex> g(log_->lock);
        // Frames carry no address. While sends come from one thread, the nth frame belongs to the
        // nth "send" entry in calls.
        log_->frames.push_back(data);
        return 0;
    }

private:
    std::shared_ptr<RemoteLog> log_;
    std::string address_;
    // Follows proxy_link() and proxy_unlink() alone; whether the link is connected plays no part.
    std::atomic<bool> proxy_linked_{false};
};

// One flat record serves all kinds of report. Fields that a kind does not use keep their defaults,
// so a 0 or an empty text may mean "not given" and kind has to be looked at first.
struct ReportCall {
    // "online", "offline", "heartbeat", "hflink_call", "hflink_sounding",
    // "hflink_location", "hflink_linked", "hflink_unlinked", "shares_call",
    // "shares_sounding", "shares_linked", "shares_unlinked"
    std::string kind;
    std::string user_agent, url, key, reason;
    double number = 0;  // the interval (online), the next heartbeat or the decode time
    double latitude = 0, longitude = 0;
    bool position_response = false;  // online and heartbeat; the airborne flag of a location
    // The reports of what was heard: the HFLink call sign and network name,
    // the frequency, the addresses, the link-quality values and the text.
    std::string call, network;
    double hz = 0;
    std::string to, from, from_type;
    int ber = 0, sinad = 0;
    std::string text;
};

// Each override sorts its arguments into a ReportCall and stores it; nothing leaves the process.
// The private helpers differ in the fields they fill, and all of them end in add().
class RecordingReports : public activity_reports {
public:
    void shares_report_online(const char* ua, const std::string& url, const std::string& key,
                              int interval_s, double lat, double lon, bool response) override {
        add(service("online", ua, url, key, "", double(interval_s), lat, lon, response));
    }
    void shares_report_offline(const char* ua, const std::string& url, const std::string& key,
                               const std::string& reason) override {
        add(service("offline", ua, url, key, reason));
    }
    void shares_report_heartbeat(const char* ua, const std::string& url, const std::string& key,
                                 double next, double lat, double lon, bool response) override {
        add(service("heartbeat", ua, url, key, "", next, lat, lon, response));
    }
    void hflink_report_call(const char* ua, const std::string& call, const std::string& network,
                            double hz, const std::string& to, const std::string& from,
                            const std::string& from_type, int ber, int sinad, double time,
                            const std::string& text) override {
        heard("hflink_call", ua, call, network, hz, to, from, from_type, ber, sinad, time, text);
    }
    void hflink_report_sounding(const char* ua, const std::string& call,
                                const std::string& network, double hz, const std::string& from,
                                const std::string& from_type, int ber, int sinad,
                                double time) override {
        // A sounding is addressed to no one and has no text, so both are recorded empty.
        heard("hflink_sounding", ua, call, network, hz, "", from, from_type, ber, sinad, time, "");
    }
    void hflink_report_location(const char* ua, const std::string& call,
                                const std::string& network, double hz, const std::string& to,
                                const std::string& from, const std::string& from_type, int ber,
                                int sinad, uint64_t time_s, double lat, double lon, bool airborne,
                                const std::string& text) override {
        // Uses make() instead of heard(), which would store the record at once, because the
        // position still has to be filled in. A time in whole seconds keeps its exact value as a
        // double.
        ReportCall c = make("hflink_location", ua, call, network, hz, to, from, from_type, ber,
                            sinad, double(time_s), text);
        c.latitude = lat;
        c.longitude = lon;
        c.position_response = airborne;
        add(std::move(c));
    }
    void hflink_report_linked(const char* ua, const std::string& call, const std::string& network,
                              double hz, double time) override {
        // The HFLink link reports are given neither addresses nor link quality, so these are
        // recorded as empty and 0.
        heard("hflink_linked", ua, call, network, hz, "", "", "", 0, 0, time, "");
    }
    void hflink_report_unlinked(const char* ua, const std::string& call,
                                const std::string& network, double hz, double time) override {
        heard("hflink_unlinked", ua, call, network, hz, "", "", "", 0, 0, time, "");
    }
    void shares_report_call(const char* ua, const std::string& url, const std::string& key,
                            const std::string& to, const std::string& from, double hz, int ber,
                            int sinad, double time) override {
        shares("shares_call", ua, url, key, to, from, hz, ber, sinad, time);
    }
    void shares_report_sounding(const char* ua, const std::string& url, const std::string& key,
                                const std::string& from, double hz, int ber, int sinad,
                                double time) override {
        shares("shares_sounding", ua, url, key, "", from, hz, ber, sinad, time);
    }
    void shares_report_linked(const char* ua, const std::string& url, const std::string& key,
                              const std::string& to, const std::string& from, double hz,
                              double time) override {
        // Unlike the HFLink form this one names both stations; only the link-quality values are
        // filled with 0.
        shares("shares_linked", ua, url, key, to, from, hz, 0, 0, time);
    }
    void shares_report_unlinked(const char* ua, const std::string& url, const std::string& key,
                                const std::string& to, const std::string& from, double hz,
                                double time) override {
        shares("shares_unlinked", ua, url, key, to, from, hz, 0, 0, time);
    }

    std::vector<ReportCall> calls() {
        // Copied under the lock, so a test can walk through the result while the controller goes
        // on reporting.
        std::lock_guard<std::mutex> g(lock_);
        return calls_;
    }
    // The calls of one kind.
    std::vector<ReportCall> calls(const std::string& kind) {
        std::vector<ReportCall> out;
        for (auto& c : calls()) {
            if (c.kind == kind) out.push_back(c);
        }
        return out;
    }

private:
    // The station's own reports to the SHARES service.
    static ReportCall service(const char* kind, const char* ua, const std::string& url,
                              const std::string& key, const std::string& reason,
                              double number = 0, double lat = 0, double lon = 0,
                              bool response = false) {
        ReportCall c;
        c.kind = kind;
        c.user_agent = ua;
        c.url = url;
        c.key = key;
        c.reason = reason;
        c.number = number;
        c.latitude = lat;
        c.longitude = lon;
        c.position_response = response;
        return c;
    }
    static ReportCall make(const char* kind, const char* ua, const std::string& call,
                           const std::string& network, double hz, const std::string& to,
                           const std::string& from, const std::string& from_type, int ber,
                           int sinad, double time, const std::string& text) {
        ReportCall c;
        c.kind = kind;
        c.user_agent = ua;
        c.call = call;
        c.network = network;
        c.hz = hz;
        c.to = to;
        c.from = from;
        c.from_type = from_type;
        c.ber = ber;
        c.sinad = sinad;
        c.number = time;
        c.text = text;
        return c;
    }
    void heard(const char* kind, const char* ua, const std::string& call,
               const std::string& network, double hz, const std::string& to,
               const std::string& from, const std::string& from_type, int ber, int sinad,
               double time, const std::string& text) {
        add(make(kind, ua, call, network, hz, to, from, from_type, ber, sinad, time, text));
    }
    void shares(const char* kind, const char* ua, const std::string& url, const std::string& key,
                const std::string& to, const std::string& from, double hz, int ber, int sinad,
                double time) {
        // call and network belong to the HFLink reports and stay empty here. make() does not take
        // the service's url and key, so they are added before the record is stored.
        ReportCall c = make(kind, ua, "", "", hz, to, from, "", ber, sinad, time, "");
        c.url = url;
        c.key = key;
        add(std::move(c));
    }
    void add(ReportCall c) {
        // The one place that writes calls_. The record arrives complete, so the lock covers no
        // more than the append.
        std::lock_guard<std::mutex> g(lock_);
        calls_.push_back(std::move(c));
    }
    std::mutex lock_;
    std::vector<ReportCall> calls_;
};

// ---- the fixture ----

// The controller without its thread, on the fake database and radio, with
// recording links, reports and protocol handlers, debug lines on and the
// manual clock installed.
class LcTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mailboxes outlive a single test, and what an earlier one left there would be taken
        // for this controller's output.
        for (auto* box : mailbox::registry()) bus::drain(*box);
        // Both switches are global. They are on so that tests can look for debug lines, and
        // TearDown() turns them off for whatever runs next.
        bus::set_debug_enabled(true);
        bus::set_extra_debug_enabled(true);
    }

    void TearDown() override {
        // Goes first, while the fakes, which live until the fixture itself is destroyed, still
        // answer: a request made during shutdown has no time-out and would hang without them. The
        // mailboxes are drained last to catch what the shutdown posts.
        controller.reset();
        bus::set_debug_enabled(false);
        bus::set_extra_debug_enabled(false);
        for (auto* box : mailbox::registry()) bus::drain(*box);
    }

    // The lambdas hold a pointer to this fixture, so a controller built with them must not outlive
    // it.
    linkcontroller_hooks hooks() {
        linkcontroller_hooks h;
        h.make_remote_site_client = [this]() -> std::unique_ptr<remote_site_client> {
            // Looked at for each new link, so a test can let some be created and then make the
            // next one fail. Nothing is noted for a failed creation, as the throw comes before the
            // RecordingSite exists.
            if (remote->throw_on_create) throw std::runtime_error("no websocket endpoint");
            return std::make_unique<RecordingSite>(remote);
        };
        // Shared, so the reports can still be read after the controller has been destroyed.
        h.reports = reports;
        // Read while the controller is being built, so real_handlers must be set before build() or
        // start(). When it is true these hooks stay unset.
        if (!real_handlers) {
            h.encoder_msg_handler = [this](const std::string& m, bool reply) {
                LinkControllerTxMsg req;
                req.ParseFromString(m);
                // Keeps the request with its reply flag. The stub posts no answer, so a test with
                // stubs should not wait for one from here.
                handled.push_back({req, reply});
            };
            h.decoder_work = [this](const std::string& m) { decodes.push_back(m); };
            h.sink_events_work = [this](const std::string& m) { sink_events.push_back(m); };
        }
        // The test runs start-up and passes on its own thread through linkcontroller_access. That
        // is also why handled, decodes and sink_events need no lock.
        h.start_thread = false;
        return h;
    }

    // Builds the controller (no thread) with `options`.
    linkcontroller& build(linkcontroller::option_map options = {}) {
        // The new controller is complete before the assignment destroys an old one, so for a
        // moment both would exist on the same mailboxes. Reset the pointer first when building
        // again, as HandlerTest::restart() does.
        controller = std::make_unique<linkcontroller>(options, hooks());
        return *controller;
    }
    // Builds and runs the start-up on the fake database; drops its output.
    linkcontroller& start(linkcontroller::option_map options = {}) {
        build(std::move(options));
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. After a failed start-up the test is marked failed but goes on with the
        // controller.
        EXPECT_TRUE(A::run_startup(*controller));
        // A test interested in what start-up says or asks has to call build() and run the start-up
        // itself, because that output is gone after this.
        settle();
        return *controller;
    }
    // Forgets what the controller has said and asked so far.
    void settle() {
        // Covers the log, the radio and transmit records and the output mailboxes. Requests
        // recorded by db, the remote log, the reports and the stubs' lists are kept, so they may
        // still hold entries from start-up.
        log.clear();
        radio.clear();
        transmit_control.clear();
        for (auto* box : {&mailbox::selcallcontroller_rxmsg, &mailbox::lc_events_modem,
                          &mailbox::encodermsg, &mailbox::selcallcontroller_txmsg_rep,
                          &mailbox::selcallcontroller_txmsg_intern}) {
            bus::drain(*box);
        }
    }

    // Moves engine time only. With no controller thread, a timer that has run out takes effect
    // when the test next runs a pass or the timer work.
    void advance(std::chrono::milliseconds ms) { clock.advance(ms); }

    std::vector<LinkControllerRxMsg> events() {
        // Empties the mailbox, so keep the result in a variable when it is to be filtered more
        // than once, for example with of() and then statuses().
        return take<LinkControllerRxMsg>(mailbox::selcallcontroller_rxmsg);
    }
    // Not virtual: in a HandlerTest the method of the same name hides this one and checks the
    // unused fields as well.
    std::vector<EncoderMsg> encoded() { return take<EncoderMsg>(mailbox::encodermsg); }

    // Valid only after build() or start(); before that, and after controller.reset(), there is no
    // object to refer to.
    linkcontroller& lc() { return *controller; }

    bus::manual_clock clock;
    // Declared after the clock it refers to and before the fakes and the controller. Members are
    // destroyed in reverse order, so the manual clock stays installed for as long as any of those
    // exist.
    bus::scoped_clock clock_guard{clock};
    LogCapture log;
    FakeStationDb db;
    FakeRadio radio;
    FakeTransmitControl transmit_control;
    std::shared_ptr<RemoteLog> remote = std::make_shared<RemoteLog>();
    std::shared_ptr<RecordingReports> reports = std::make_shared<RecordingReports>();
    // false: the three protocol handlers are recording stubs (handled,
    // decodes, sink_events); true: the controller's own (handler_rig.h).
    bool real_handlers = false;
    std::vector<std::pair<LinkControllerTxMsg, bool>> handled;
    std::vector<std::string> decodes;
    std::vector<std::string> sink_events;
    // Declared last so that, if it still exists when the fixture is destroyed, it goes before the
    // fakes and lists that its hooks use.
    std::unique_ptr<linkcontroller> controller;
};

}  // namespace lc_test
