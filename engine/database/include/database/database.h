#pragma once
// database: the engine's persistent store.
//
// Seven SQLite files in one directory, one table each: settings, LQA records,
// own ALE addresses, station capabilities, channels, scan networks and ALE
// nets. The engine host constructs it once, before any other component, and
// destroys it last. From then on one service thread owns the stores: every
// millisecond it drains the seven request mailboxes in the order settings,
// LQA, address, capabilities, channel, network, ALE net, answers each request
// exactly once on the store's reply mailbox (field 1 OK or ERR) and, for the
// stores that have subscribers, posts the change event before the reply.
//
//   settingsdb_ctrl_req -> settingsdb_ctrl_rep   SettingsDbCtrlMsg
//   lqadb_ctrl_req      -> lqadb_ctrl_rep        LqaDbCtrlMsg
//   addressdb_ctrl_req  -> addressdb_ctrl_rep    AddressDbCtrlMsg
//   capsdb_ctrl_req     -> capsdb_ctrl_rep       CapsDbCtrlMsg
//   channeldb_ctrl_req  -> channeldb_ctrl_rep    ChannelDbCtrlMsg
//   networkdb_ctrl_req  -> networkdb_ctrl_rep    NetworkDbCtrlMsg
//   alenetdb_ctrl_req   -> alenetdb_ctrl_rep     AleNetDbCtrlMsg
//
// The only direct calls besides construction and destruction are the engine
// host's start-up calls newSetting (the defaults, see default_settings.h)
// and getSetting (the two debug-log flags); they publish nothing.
//
// Files are created owner-only (0600); the directory must exist already
// (the program's start-up makes it). A file that SQLite reads as damaged (no
// database, malformed: see store_file.h) is moved aside, kept under a name
// that says so and when, and the store starts with a fresh file; each such
// store is listed in damaged_stores() with what the operator is told. A file
// that cannot be opened or whose table cannot be created (a damaged one that
// could not be moved among them) makes the constructor log "<TABLE> Database
// initialization failed!" and throw the int -1; no thread is started then.
//
// Store operations return 0 for success and -1 for failure. Every value goes
// into SQL as a bound parameter (see src/statement.h).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ale/capabilities.h"
#include "bus/mailbox.h"
#include "bus/records.h"
#include "bus/wakeup.h"

struct sqlite3;
class AddressDbCtrlMsg;
class AleNetDbCtrlMsg;
class ChannelDbCtrlMsg;
class NetworkDbCtrlMsg;
class SettingsDbCtrlMsg;

class database {
public:
    // A store whose file was damaged at construction and set aside.
    struct damaged_store {
        std::string store;        // as the operator reads it: "channels", "LQA history" ...
        std::string file;         // the store's file, fresh now
        std::string moved_to;     // where the damaged file is kept
        std::string reason;       // SQLite's finding
        bool rebuilt_by_station;  // data the station gathers again by itself
        std::string notice;       // what the operator is told: which store, what was
                                  // lost, where the file lies and how to get it back
    };

    // Opens and initialises the seven files under `directory` and starts the
    // service thread. Throws the int -1 when a file cannot be initialised.
    explicit database(const std::string& directory);
    // Stops the service thread and closes the files.
    virtual ~database();

    database(const database&) = delete;
    database& operator=(const database&) = delete;

    // True from construction. The engine host's stop operation clears it
    // (then notifies the request mailboxes, which wakes the service thread);
    // the service thread ends after its pass.
    std::atomic<bool> running{true};

    // The stores found damaged at construction, in opening order.
    const std::vector<damaged_store>& damaged_stores() const { return damaged_; }

    // ---- settings store (settings_store.cpp) ----
    // Inserts the pair unless the name is stored; 0 also when it was.
    int newSetting(const std::string& name, const std::string& value);
    // Inserts the pair or replaces the stored value.
    int modSetting(const std::string& name, const std::string& value);
    // Removes the name; -1 when it is not stored.
    int deleteSetting(const std::string& name);
    // Stores the value of the name into `value` when it is stored, leaves
    // `value` alone otherwise. Always 0.
    int getSetting(const std::string& name, std::string& value);
    // Posts the message on the four settings subscribers' mailboxes.
    void publishSettingChange(const SettingsDbCtrlMsg& msg);

    // ---- loading a code plug ----
    // Each stores the whole list of a LOAD_ request in one transaction: on
    // any failure nothing of it is kept, so a program killed at any moment
    // leaves the store's old content or the new, never a part. A loaded row
    // replaces a stored one of its name (key); with `replace_all` the old
    // rows go first (addresses: those whose upper-case text is not loaded).
    // Announced, when stored, as the store's other changes are: settings one
    // MOD_SETTING event per pair, the others one update event with nothing
    // but its type (subscribers reload the whole store).
    int loadSettings(const SettingsDbCtrlMsg& msg);
    int loadAddresses(const AddressDbCtrlMsg& msg);
    int loadChannels(const ChannelDbCtrlMsg& msg);
    int loadNetworks(const NetworkDbCtrlMsg& msg);
    int loadNets(const AleNetDbCtrlMsg& msg);

    // ---- LQA store (lqa_store.cpp) ----
    // The link-quality history of the stations heard: one row per BER/SINAD
    // measurement (time of insertion in ms since 1970 from the engine clock,
    // station, channel name, frequency in whole Hz, values 0-30 with 31 for
    // none, and "local" or the remote site that measured it), and the
    // per-frequency estimates computed from it for one station. The link
    // controller records, purges and ranks its call channels with it; the
    // user interface asks for rankings and the 24-hour history. Nothing is
    // announced. Called on the service thread only.
    //
    // Estimates look at `days` daily windows of `window_hours`, the most
    // recent ending `offset_hours` before now; bounds are excluded. A row on
    // day J (whole days before that end) weighs 1/(J^4+1); a day without a
    // row still adds 1/(i^4+1) to the total weight.
    struct LqaSummary {
        std::string name;         // channel name of the first matching row that has one
        double frequency = 0;     // as requested, in Hz
        double ber = 0;           // weighted average BER score (30 - BER); 0 or at least 1
        double sinad = 0;         // weighted average SINAD; 0 or at least 1
        std::string source_addr;  // "local", or the remote site whose measurements won
    };
    // Inserts one measurement stamped now. A frequency that is not a finite,
    // non-negative whole number of Hz after dropping its fraction is refused.
    int newRecord(const std::string& address, const std::string& name, double frequency,
                  int ber, int sinad, const std::string& source_addr);
    // Deletes the rows stamped more than `days` days before now, 1,000 rows
    // per transaction; `between_batches` runs after each batch but the last.
    int deleteOlderThan(int days, const std::function<void()>& between_batches = {});
    // Appends one estimate per requested frequency, in request order. The
    // frequencies match the stored rows by their integral part.
    void queryLqa(const std::vector<double>& frequencies, const std::string& address, int days,
                  int window_hours, int offset_hours, std::vector<LqaSummary>& results);
    // Fills five parallel lists with one estimate per frequency: best first
    // when `sorted` (frequencies without a BER score last, highest frequency
    // first), BER score and SINAD truncated, 31 for no value. Days or window
    // below 1 or a negative offset: an error line and nothing.
    void computeSortedLqa(const std::vector<double>& frequencies, const std::string& address,
                          int days, int window_hours, bool sorted, int offset_hours,
                          std::vector<std::string>& names, std::vector<double>& frequencies_out,
                          std::vector<double>& bers, std::vector<double>& sinads,
                          std::vector<std::string>& sources);
    // For each frequency in request order, 24 values for the UTC hours 0-23:
    // 30 x (BER score / 60 + SINAD / 50) of the hour-long windows ending in
    // that hour on each of the last `days` days, rounded (0 to 34; 31 also
    // for no data), with the source of each. Days below 1: an error line and
    // nothing.
    void computeHistoricalLqa(const std::vector<double>& frequencies, const std::string& address,
                              int days, std::vector<int>& lqas, std::vector<std::string>& sources);

    // ---- address store (address_store.cpp) ----
    // The station's own ALE addresses, one row per pair of address and scan
    // network; at most one primary address per network. Changes are
    // announced with ADDRESS_UPDATE on addressdb_events_lc.
    //
    // Inserts the pair (-1 when it is stored already). With primary non-zero
    // the network's other addresses lose their primary flag in the same
    // transaction: either both happen or neither.
    int newAddress(const std::string& address, const std::string& network, int primary);
    // Removes the pair; -1 when it is not stored.
    int deleteAddress(const std::string& address, const std::string& network);
    // Replaces the old pair by the new one in one transaction. A missing old
    // pair is only warned about (the change then adds the new pair); a new
    // pair that cannot be inserted leaves the store as it was.
    int modAddress(const std::string& old_address, const std::string& old_network,
                   const std::string& address, const std::string& network, int primary);
    // Fills `record` from the stored pair, leaves it alone when the pair is
    // not stored. Always 0.
    int findAddress(const std::string& address, const std::string& network,
                    ulmar::AleAddress& record);
    // Appends one record per stored row, in the query's order. Always 0.
    int getAllAddresses(std::vector<ulmar::AleAddress>& list);

    // ---- capabilities store (caps_store.cpp) ----
    // The last capabilities report heard from each station, one row per
    // address; only the link controller uses it, and it announces nothing.
    // Time stamps are whole seconds since 1970, kept in 64 bits.
    //
    // Stores the report, replacing the address's earlier one. The thirteen
    // values in the order of the CAPS columns (and of `Caps` fields 1-13).
    int newCaps(const std::string& address, int scan_rate, int chans_scanned, int max_tune_time,
                int turnaround_time, int activity_timeout, int listen_time, int polling,
                int lp_levels, int lp_time, int ale_protos, int alqa, int orderwire, int sched,
                int64_t timestamp);
    // Removes the address's report; 0 also when there was none.
    int deleteCaps(const std::string& address);
    // Fills `record` from the address's report; -1 (silently) when there is none.
    int findCaps(const std::string& address, capabilities& record);

    // ---- channel store (channel_store.cpp) ----
    // Radio channels by name, the frequency a whole number of Hz (the
    // fraction of a request's value is dropped, not rounded). Every new,
    // modify, delete and delete-all request is announced with CHANNEL_UPDATE
    // on channeldb_events_lc and channeldb_events_rc, also when it failed.
    // A frequency that is negative, not a number, infinite or beyond a 64-bit
    // integer is refused: it is never stored and matches no channel.
    //
    // Inserts the channel; -1 when the name is stored already. `scan` is
    // stored as given (readers report any non-zero value as scanned).
    int newChannel(const std::string& name, double frequency, const std::string& mode, int scan,
                   bool tx, bool bandRxEnable, bool bandTxEnable, bool traffic);
    // Replaces the channel of that name in one transaction (an unknown name
    // is added after a warning); a channel that cannot be written leaves the
    // store as it was. The name is the key: it cannot be changed this way.
    int modChannel(const std::string& name, double frequency, const std::string& mode, int scan,
                   bool tx, bool bandRxEnable, bool bandTxEnable, bool traffic);
    // Removes the channel; -1 (without a log line) when the name is not stored.
    int deleteChannel(const std::string& name);
    // Removes every channel.
    int deleteChannels();
    // Fills `record` from the channel of that name, or from the first channel
    // on that frequency in table order; -1 (record untouched) when none.
    int findChannel(const std::string& name, ulmar::Channel& record);
    int findChannel(double frequency, ulmar::Channel& record);
    // Appends the channels on each frequency of the list, in list order (a
    // frequency given twice adds its channels twice). Always 0.
    int findChannels(const std::vector<double>& frequencies, std::vector<ulmar::Channel>& list);
    // Appends every channel, in table order. Always 0.
    int getChannels(std::vector<ulmar::Channel>& list);
    // Appends the channels whose name, frequency (decimal Hz) or mode holds
    // the text, ignoring the case of ASCII letters; "%" and "_" in the text
    // are wildcards. Always 0.
    int getChannelsFiltered(const std::string& text, std::vector<ulmar::Channel>& list);

    // ---- network store (network_store.cpp) ----
    // Scan networks by name. `scan` is the dwell in milliseconds per channel
    // (negative: scanning switched off), stored as given; the channel list is
    // one text, kept byte for byte, and a record read back holds it as the
    // single element of `channel_names`. Only successful changes are
    // announced, with NETWORK_UPDATE on networkdb_events_lc and
    // networkdb_events_rc.
    //
    // Inserts the network; -1 when the name is stored already.
    int newNetwork(const std::string& name, int scan, int type, int sound, int preamble,
                   const std::string& report_sys, bool voice, bool tx, bool filter_short_addrs,
                   const std::string& channels);
    // Replaces the network of that name in one transaction (an unknown name
    // is added after a warning); a network that cannot be written leaves the
    // store as it was. The name is the key: it cannot be changed this way.
    int modNetwork(const std::string& name, int scan, int type, int sound, int preamble,
                   const std::string& report_sys, bool voice, bool tx, bool filter_short_addrs,
                   const std::string& channels);
    // Sets the dwell alone; 0 also when no network has the name.
    int modNetworkScan(const std::string& name, int scan);
    // Removes the network; -1 (without a log line) when the name is not stored.
    int deleteNetwork(const std::string& name);
    // Removes every network.
    int deleteNetworks();
    // Fills `record` from the network of that name and leaves it alone when
    // there is none. Always 0.
    int findNetwork(const std::string& name, ulmar::Network& record);
    // Appends one record per stored network, in table order. Always 0.
    int getNetworks(std::vector<ulmar::Network>& list);

    // ---- ALE-net store (alenet_store.cpp) ----
    // ALE nets by name. The member list is one text, kept byte for byte; a
    // record read back holds it as the single element of `members`. A new or
    // modified net is announced with ALENET_UPDATE on alenetdb_events_lc and
    // alenetdb_events_rc.
    //
    // Inserts the net; -1 when the name is stored already.
    int newNet(const std::string& name, const std::string& address, const std::string& network,
               int link, int response, const std::string& members);
    // Replaces the net of that name in one transaction (an unknown name is
    // added after a warning); a net that cannot be written leaves the store
    // as it was. The name is the key: it cannot be changed this way.
    int modNet(const std::string& name, const std::string& address, const std::string& network,
               int link, int response, const std::string& members);
    // Removes the net; -1 (without a log line) when the name is not stored.
    int deleteNet(const std::string& name);
    // Removes every net.
    int deleteNets();
    // Fills `record` from the net of that name; -1 when there is none.
    int findNet(const std::string& name, ulmar::AleNet& record);
    // Appends one record per stored net, in the query's order. Always 0.
    int getNets(std::vector<ulmar::AleNet>& list);

private:
    // One initialiser per file (database.cpp): open the file and create its
    // table. 0 on success, -1 on failure. Called only by the constructor.
    int settings_init();
    int lqa_init();
    int address_init();
    int caps_init();
    int channel_init();
    int network_init();
    int alenet_init();

    // The service thread's loop (database.cpp).
    void run();
    // Serves the requests waiting for every store but the one of `busy`;
    // a long LQA purge calls it between its batches.
    void serve_pending(const mailbox::mailbox* busy = nullptr);

    // Request handlers, one per store, each given one entry of its request
    // mailbox; called only by the service thread. Each answers exactly once.
    void settings_events(const std::string& request);  // settings_store.cpp
    void lqa_events(const std::string& request);       // lqa_store.cpp
    void address_events(const std::string& request);   // address_store.cpp
    void caps_events(const std::string& request);      // caps_store.cpp
    void channel_events(const std::string& request);   // channel_store.cpp
    void network_events(const std::string& request);   // network_store.cpp
    void alenet_events(const std::string& request);    // alenet_store.cpp

    void close_quietly();
    // Sets the file of one store aside when it is damaged (before the store
    // opens it) and records it. False when a damaged file could not be
    // moved: the store cannot start.
    bool set_aside_if_damaged(const std::string& path, const char* name, const char* lost,
                              bool rebuilt_by_station);

    std::vector<damaged_store> damaged_;

    // ---- private members of the LQA store ----
    // Adds the index the estimates read rows from (by station, frequency and
    // time) and sizes the connection's cache; called by lqa_init. A table
    // it cannot index is used without.
    void lqa_prepare_statistics();
    // Scratch results of the statistics, refilled by each computation: one
    // list per hour-long window of the history (index: hours between now and
    // the window's end) and one for the sorted estimate.
    std::array<std::vector<LqaSummary>, 24> hourly_lqa_;
    std::vector<LqaSummary> sorted_lqa_;

    // ---- private members of the address store ----

    // ---- private members of the capabilities store ----

    // ---- private members of the channel store ----

    // ---- private members of the network store ----

    // ---- private members of the ALE-net store ----

    std::string settings_path_;
    std::string lqa_path_;
    std::string address_path_;
    std::string caps_path_;
    std::string channel_path_;
    std::string network_path_;
    std::string alenet_path_;

    // One connection per file. SQLite runs in its serialized mode, so the
    // host's start-up calls may share the settings connection with the
    // service thread.
    sqlite3* settings_db_ = nullptr;
    sqlite3* lqa_db_ = nullptr;
    sqlite3* address_db_ = nullptr;
    sqlite3* caps_db_ = nullptr;
    sqlite3* channel_db_ = nullptr;
    sqlite3* network_db_ = nullptr;
    sqlite3* alenet_db_ = nullptr;

    // Raised by the request mailboxes of the seven stores.
    bus::wakeup wake_;
    std::thread thread_;
};
