/*
 * Opens seven SQLite files in one directory, one connection each, and answers requests to them on
 * a thread of its own. The constructor takes the stores in turn: a damaged file is moved out of
 * the way, the file is opened and its table created, and the thread starts once all seven are
 * ready. The thread sleeps until it is woken for a request mailbox, then passes each waiting
 * request to that store's handler. Handlers and destructor use the same connections, so the
 * destructor joins the thread before it closes them.
 */
#include "database/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <locale>
#include <sstream>

#include "bus/clock.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "database/store_file.h"
#include "statement.h"
#include "store_request.h"

namespace {

// The seven tables. Run on every start: an existing table is used as it is,
// whatever its columns.
constexpr const char* settings_table =
    "CREATE TABLE IF NOT EXISTS SETTINGS (config_name TEXT NOT NULL UNIQUE,config_value TEXT "
    "NOT NULL);";
// No column is unique here, so one address can have many rows.
constexpr const char* lqa_table =
    "CREATE TABLE IF NOT EXISTS LQA (timestamp INTEGER,address TEXT NOT NULL,name TEXT NOT "
    "NULL,frequency INTEGER,ber INTEGER,sinad INTEGER,source_addr TEXT NOT NULL);";
// The pair is unique, not the address alone: an address may stand under two networks, but only
// once under each.
constexpr const char* address_table =
    "CREATE TABLE IF NOT EXISTS ADDRESS (address TEXT NOT NULL,network TEXT NOT "
    "NULL,primary_addr INTEGER, UNIQUE(address, network));";
// UNIQUE(address) lets the INSERT OR REPLACE in newCaps overwrite a station's earlier report
// instead of adding a row. findCaps reads SELECT * by position, so a column moved here would shift
// the values it returns.
constexpr const char* caps_table =
    "CREATE TABLE IF NOT EXISTS CAPS (address TEXT NOT NULL,scan_rate INTEGER,chans_scanned "
    "INTEGER,max_tune_time INTEGER,turnaround_time INTEGER,activity_timeout INTEGER,listen_time "
    "INTEGER,polling INTEGER,lp_levels INTEGER,lp_time INTEGER,ale_protos INTEGER,alqa "
    "INTEGER,orderwire INTEGER,sched INTEGER,timestamp INTEGER, UNIQUE(address));";
// The unique name makes the plain INSERT of newChannel fail on a duplicate, which is why
// modChannel and loadChannels delete the name first. channel_of_row reads by column number, so the
// order here must match it.
constexpr const char* channel_table =
    "CREATE TABLE IF NOT EXISTS CHANNEL (name TEXT NOT NULL UNIQUE,frequency INTEGER,mode TEXT "
    "NOT NULL,scan INTEGER,tx INTEGER,bandRxEnable INTEGER,bandTxEnable INTEGER,traffic "
    "INTEGER);";
constexpr const char* network_table =
    "CREATE TABLE IF NOT EXISTS NETWORK (name TEXT NOT NULL UNIQUE,scan INTEGER,type "
    "INTEGER,sound INTEGER,preamble INTEGER,report_sys TEXT NOT NULL,voice INTEGER,tx "
    "INTEGER,filter_short_addrs INTEGER,channels TEXT NOT NULL);";
// net_of_row reads these columns by number, 0 for name to 5 for members, so a further column can
// only go at the end.
constexpr const char* alenet_table =
    "CREATE TABLE IF NOT EXISTS ALENET (name TEXT NOT NULL UNIQUE,address TEXT NOT NULL,network "
    "TEXT NOT NULL,link INTEGER,response INTEGER,members TEXT NOT NULL);";

constexpr const char* creating_table = "Creating table if not already exists: ";

// The station's settings may hold secrets (the reporting key): its files are
// owner-only. Created here before SQLite opens them (SQLite would create them
// world-readable); an existing file is tightened. SQLite gives its journal the
// database file's mode. A missing directory is left to fail in SQLite.
void make_owner_only(const std::string& path) {
    // The mode given here applies only when the call creates the file; the check below deals with
    // one that already exists.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return;
    struct stat st {};
    // Any group or other bit triggers the change: 0644 & 0077 is 0044, so the file becomes 0600,
    // while 0600 & 0077 is 0 and the file is left alone.
    if (::fstat(fd, &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
}

// Opens `path` into `conn` and creates its table. `caller` is the
// initialiser's signature for the error line.
int open_table(sqlite3*& conn, const std::string& path, const char* create_statement,
               const char* info_text, const char* caller) {
    make_owner_only(path);
    // Read-write, created when missing, serialized threading mode. A failed
    // open still gives a handle; the statement below then fails.
    sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                             SQLITE_OPEN_FULLMUTEX,
                    nullptr);
    ULOG_INFO(info_text << path);
    if (!dbsql::run(conn, create_statement)) {
        bus::post_log_line(bus::log_level::error, bus::log_signature(caller), __LINE__,
                           "Failed to create table!");
        // The handle stays in conn after a failure; the constructor releases it through
        // close_quietly.
        return -1;
    }
    return 0;
}

// How the operator is told about a store set aside.
struct store_words {
    const char* name;  // "the <name> store"
    // Whole sentences, placed in the notice between the reason and the path of the kept file.
    const char* lost;
    // True drops the recovery instructions from the notice, as the station fills such a store
    // again by itself.
    bool rebuilt_by_station;
};

constexpr store_words settings_words{
    "settings", "The station's settings were lost: the defaults apply until they are set again.",
    false};
constexpr store_words lqa_words{
    "LQA history",
    "The link-quality history heard so far was lost; the station measures it again as it "
    "hears other stations.",
    true};
constexpr store_words address_words{"own addresses",
                                    "The station's own ALE addresses were lost.", false};
constexpr store_words caps_words{
    "station capabilities",
    "The capabilities heard from other stations were lost; the station learns them again as it "
    "hears them.",
    true};
constexpr store_words channel_words{"channels", "Every channel was lost.", false};
constexpr store_words network_words{"networks", "Every scan network was lost.", false};
constexpr store_words alenet_words{"ALE nets", "Every ALE net was lost.", false};

// Builds the operator's text from the store's words and the outcome of the move. For the channels
// store it reads "The channels store could not be read (reason). Every channel was lost. The
// damaged file is kept as ...", followed by how to get the data back.
std::string notice_of(const store_words& words, const store_file::set_aside& aside) {
    std::string text = std::string("The ") + words.name + " store could not be read (" +
                       aside.reason + "). " + words.lost + " The damaged file is kept as " +
                       aside.moved_to + "; a fresh store is in its place.";
    if (!words.rebuilt_by_station)
        text += std::string(" To get the ") + words.name +
                " back, load a saved code plug (Settings, Code Plugs, Load From File); or end "
                "the program, repair the kept file with sqlite3 (sqlite3 \"" +
                aside.moved_to + "\" .recover | sqlite3 \"" + aside.path +
                ".recovered\"), check it, move it to " + aside.path +
                " and start the program again.";
    return text;
}

}  // namespace

void dbstore::report_unparsable(const char* pretty_function, const char* store,
                                std::size_t bytes) {
    std::ostringstream text;
    // Keeps digit grouping of the global locale out of the count: 12345 stays 12345 and does not
    // become 12,345.
    text.imbue(std::locale::classic());
    text << store << " control request of " << bytes << " bytes could not be parsed, answered ERR";
    bus::post_log_line(bus::log_level::error, bus::log_signature(pretty_function), __LINE__,
                       text.str());
}

int database::settings_init() {
    // The settings line keeps its own spelling.
    return open_table(settings_db_, settings_path_, settings_table,
                      "Creating table if not already exits: ", __PRETTY_FUNCTION__);
}

int database::lqa_init() {
    if (open_table(lqa_db_, lqa_path_, lqa_table, creating_table, __PRETTY_FUNCTION__) != 0)
        return -1;
    // Comes after open_table because it needs the open connection and its table; it has no
    // influence on the result.
    lqa_prepare_statistics();
    return 0;
}

int database::address_init() {
    return open_table(address_db_, address_path_, address_table, creating_table,
                      __PRETTY_FUNCTION__);
}

int database::caps_init() {
    return open_table(caps_db_, caps_path_, caps_table, creating_table, __PRETTY_FUNCTION__);
}

int database::channel_init() {
    return open_table(channel_db_, channel_path_, channel_table, creating_table,
                      __PRETTY_FUNCTION__);
}

int database::network_init() {
    return open_table(network_db_, network_path_, network_table, creating_table,
                      __PRETTY_FUNCTION__);
}

int database::alenet_init() {
    return open_table(alenet_db_, alenet_path_, alenet_table, creating_table,
                      __PRETTY_FUNCTION__);
}

// Either every store is open and the thread runs, or the constructor throws with the connections
// closed again.
database::database(const std::string& directory)
    : settings_path_(directory + "/settings.db"),
      lqa_path_(directory + "/lqa.db"),
      address_path_(directory + "/address.db"),
      caps_path_(directory + "/caps.db"),
      channel_path_(directory + "/channel.db"),
      network_path_(directory + "/network.db"),
      alenet_path_(directory + "/alenet.db") {
    // One row per store. Pointers to members let a single loop run the same steps on each store's
    // own path and initialiser.
    struct initialiser {
        int (database::*init)();
        const char* failure;
        const std::string database::*path;
        const store_words* words;
    };
    static const initialiser initialisers[] = {
        {&database::settings_init, "SETTINGS Database initialization failed!",
         &database::settings_path_, &settings_words},
        {&database::lqa_init, "LQA Database initialization failed!", &database::lqa_path_,
         &lqa_words},
        {&database::address_init, "ADDRESS Database initialization failed!",
         &database::address_path_, &address_words},
        {&database::caps_init, "CAPS Database initialization failed!", &database::caps_path_,
         &caps_words},
        {&database::channel_init, "CHANNEL Database initialization failed!",
         &database::channel_path_, &channel_words},
        {&database::network_init, "NETWORK Database initialization failed!",
         &database::network_path_, &network_words},
        {&database::alenet_init, "ALENET Database initialization failed!",
         &database::alenet_path_, &alenet_words},
    };
    // The damage check must come before init, since the file has to be moved before SQLite opens
    // it. If the move fails, the || skips init, and the first failure ends the loop with the later
    // stores untouched.
    for (const auto& step : initialisers) {
        const store_words& w = *step.words;
        if (!set_aside_if_damaged(this->*step.path, w.name, w.lost, w.rebuilt_by_station) ||
            (this->*step.init)() != 0) {
            ULOG_ERROR(step.failure);
            // The destructor does not run for a constructor that throws.
            close_quietly();
            // An int and not a std::exception: a handler for std::exception does not catch it.
            throw -1;
        }
    }
    // Started last, so that no handler meets a store that is not open yet, and so that the throw
    // above never destroys a running std::thread, which would terminate the process.
    thread_ = std::thread(&database::run, this);
}

database::~database() {
    // The flag changes before the wake-up, so that the thread finds it false when wait() returns.
    // A request batch already being served is finished first, because join waits for it.
    running = false;
    wake_.notify();
    if (thread_.joinable()) thread_.join();

    struct connection {
        // A reference, so that the reset to null below reaches the member itself.
        sqlite3*& db;
        // Null means that a failed close is not logged.
        const char* failure;
    };
    const connection connections[] = {
        {settings_db_, "failed to close the SETTINGS DB"},
        {lqa_db_, "failed to close the LQA DB"},
        {address_db_, "failed to close the ADDRESS DB"},
        {channel_db_, "failed to close the CHANNEL DB"},
        {network_db_, "failed to close the NETWORK DB"},
        {alenet_db_, "failed to close the ALENET DB"},
        {caps_db_, nullptr},
    };
    for (const auto& c : connections) {
        if (!c.db) continue;
        if (sqlite3_close(c.db) != SQLITE_OK && c.failure) ULOG_ERROR(c.failure);
        c.db = nullptr;
    }
    // sqlite3_shutdown is not called: the library is shared with the user
    // interface's own database in this process, whose connection may still
    // be open.
}

// Returns true when the store may be opened: the file was not set aside, or it was moved and a
// notice recorded. False means that the damaged file is still in place, and the constructor then
// gives up instead of opening it.
bool database::set_aside_if_damaged(const std::string& path, const char* name, const char* lost,
                                    bool rebuilt_by_station) {
    const auto aside = store_file::set_aside_if_damaged(path, bus::now_ms());
    if (!aside) return true;
    // An empty moved_to marks a failed move; the cause is then in error.
    if (aside->moved_to.empty()) {
        ULOG_ERROR("The " << name << " store " << path << " is damaged (" << aside->reason
                          << ") and could not be moved aside: " << aside->error);
        return false;
    }
    damaged_store d{name, path, aside->moved_to, aside->reason, rebuilt_by_station,
                    notice_of({name, lost, rebuilt_by_station}, *aside)};
    // Logged before the move into damaged_, which may leave d.notice empty.
    ULOG_WARNING(d.notice);
    damaged_.push_back(std::move(d));
    return true;
}

// Goes through pointers to the members, so that each one is reset and not a copy. Results of the
// closes are ignored, as the constructor has already logged its failure.
void database::close_quietly() {
    for (sqlite3** db : {&settings_db_, &lqa_db_, &address_db_, &caps_db_, &channel_db_,
                         &network_db_, &alenet_db_}) {
        sqlite3_close(*db);  // a null handle is a no-op
        *db = nullptr;
    }
}

namespace {

// Ties a request mailbox to the handler that answers it. The mailbox is held by reference, so its
// address can be compared with the busy one.
struct store_box {
    mailbox::mailbox& requests;
    void (database::*handler)(const std::string&);
};

}  // namespace

// Empties the boxes in table order, each one completely before the next. Requests in the busy box
// stay queued; a null busy matches no box, so all are served. A request that reaches a box already
// passed waits for the next call.
void database::serve_pending(const mailbox::mailbox* busy) {
    const store_box stores[] = {
        {mailbox::settingsdb_ctrl_req, &database::settings_events},
        {mailbox::lqadb_ctrl_req, &database::lqa_events},
        {mailbox::addressdb_ctrl_req, &database::address_events},
        {mailbox::capsdb_ctrl_req, &database::caps_events},
        {mailbox::channeldb_ctrl_req, &database::channel_events},
        {mailbox::networkdb_ctrl_req, &database::network_events},
        {mailbox::alenetdb_ctrl_req, &database::alenet_events},
    };
    std::string request;
    for (const auto& s : stores) {
        if (&s.requests == busy) continue;
        while (!s.requests.empty()) {
            // The string is reused, so nothing of the previous request may remain in it.
            request.clear();
            s.requests.get(request);
            (this->*s.handler)(request);
        }
    }
}

// The thread's body. Requests for all the stores are handled on this one thread, so a slow handler
// delays the others.
void database::run() {
    for (mailbox::mailbox* box :
         {&mailbox::settingsdb_ctrl_req, &mailbox::lqadb_ctrl_req, &mailbox::addressdb_ctrl_req,
          &mailbox::capsdb_ctrl_req, &mailbox::channeldb_ctrl_req, &mailbox::networkdb_ctrl_req,
          &mailbox::alenetdb_ctrl_req}) {
        // Every box is watched before the first wait, so that a request to any of them can wake
        // the thread.
        wake_.watch(*box);
    }
    while (running) {
        wake_.wait();
        // The destructor also wakes the thread, only to end it; requests still queued at that
        // point are not served.
        if (!running) break;
        // One wake-up may stand for several requests, hence a full pass over the boxes.
        serve_pending();
    }
}
