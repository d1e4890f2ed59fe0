// The LQA store: link-quality records in LQA (lqa.db) and the estimates
// computed from them.
//
// Columns: timestamp (ms since 1970), address, name, frequency (whole Hz),
// ber, sinad, source_addr.
//
// The estimate of one frequency for one station. With E = now - offset, day
// i's window (i = 0 .. days-1) is the open interval
//     (E - i d - window, E - i d)
// and every row of the station on that frequency inside one of the windows
// counts: weight w = 1/(J^4+1), J = (E - timestamp) in whole days, at most
// days-1. S(i) is the weight of day i's rows, or 1/(i^4+1) for a day without
// any; T is the sum of S. The BER score (30 - ber, 0 for a missing BER) and
// the SINAD are averaged per source as sum(w x value) / T. The local
// measurements win unless a remote site's score ber/60 + sinad/50 is
// strictly higher; among remote sites with equal scores the address that
// sorts first. A positive average below 1 is raised to 1.
//
// The rows are read in table order (rowid), so the first name and the order
// of the sums are those of a plain scan of the table.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>

#include "bus/clock.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "database/database.h"
#include "lqadbctrlmsg.pb.h"
#include "statement.h"
#include "store_request.h"

namespace {

constexpr int64_t ms_per_hour = 3'600'000;
constexpr int64_t ms_per_day = 86'400'000;
constexpr int hours_per_day = 24;

// The estimates read of each row only the columns below: 0 timestamp,
// 1 name, 2 ber, 3 sinad, 4 whether the source is "local" (so that the text
// is read only for remote sites), 5 source_addr, 6 rowid. The statements
// end without ";" (see take_rows).
//
// The rows of every daily window in one statement: the span from the oldest
// window's start to the newest one's end, less what lies between the
// windows. ?3 is the newest end E, ?4 the oldest start, ?5 the width in ms.
// Windows wider than a day overlap and leave no gaps; narrower ones keep the
// rows whose distance from E past a whole number of days lies strictly inside
// (0, width), which also drops the rows on a bound.
constexpr std::string_view window_query =
    "SELECT timestamp,name,ber,sinad,source_addr == 'local' COLLATE BINARY,source_addr,rowid "
    "FROM LQA WHERE (address == ?1) AND (frequency == ?2) AND (timestamp < ?3) AND "
    "(timestamp > ?4) AND (?5 > 86400000 OR ((?3 - timestamp) % 86400000 > 0 AND "
    "(?3 - timestamp) % 86400000 < ?5))";

// The rows of the 24 hour-long windows of every day of the history at once:
// the span of `days` days before now, less the rows on a whole hour before
// now (the bounds of the windows). ?3 is now, ?4 now - days.
constexpr std::string_view history_query =
    "SELECT timestamp,name,ber,sinad,source_addr == 'local' COLLATE BINARY,source_addr,rowid "
    "FROM LQA WHERE (address == ?1) AND (frequency == ?2) AND (timestamp < ?3) AND "
    "(timestamp > ?4) AND ((?3 - timestamp) % 3600000 != 0)";

// Runs one of the queries with the values bound and hands its rows to
// `take` in table order (rowid), as a plain scan of the table yields them;
// the sums and the name depend on that order. The index gives the rows in
// time order, which is table order as long as the clock only went forward
// and no two rows share a millisecond; when a row comes out of order,
// `restart` drops what was taken and the query runs again with the rows
// sorted (sorting every time would cost more than the query itself).
template <class Take, class Restart, class... Values>
void take_rows(sqlite3* db, std::string_view query, Take&& take, Restart&& restart,
               const Values&... values) {
    {
        dbsql::statement q(db, std::string(query) + ";");
        q.bind_all(values...);
        int64_t last = std::numeric_limits<int64_t>::min();
        bool in_order = true;
        while (in_order && q.step() == SQLITE_ROW) {
            const int64_t rowid = q.integer64(6);
            in_order = rowid > last;
            last = rowid;
            if (in_order) take(q);
        }
        if (in_order) return;
    }
    restart();
    dbsql::statement q(db, std::string(query) + " ORDER BY rowid;");
    q.bind_all(values...);
    while (q.step() == SQLITE_ROW) take(q);
}

// A requested frequency as the whole Hz the rows carry; false when it has
// none (not finite, or beyond a 64-bit integer).
bool whole_hz(double frequency, int64_t& hz) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(frequency) || frequency >= limit || frequency < -limit) return false;
    hz = static_cast<int64_t>(frequency);
    return true;
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// The day weight 1/(J^4+1).
double day_weight(int64_t day) {
    const double j = static_cast<double>(day);
    return 1.0 / (j * j * j * j + 1.0);
}

int32_t to_int32(double value) {
    return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// The weighted sums of one frequency's rows, turned into its estimate.
class estimate_builder {
public:
    // Adds the current row of a query (columns above), `day` days old.
    void add(const dbsql::statement& row, int64_t day) {
        if (name_.empty()) name_ = row.text(1);
        const double w = day_weight(day);
        day_weights_[day] += w;
        sums& s = row.integer(4) ? local_ : remote_[row.text(5)];
        const int ber = row.integer(2);
        s.ber += w * (ber <= 30 ? 30 - ber : 0);
        s.sinad += w * row.integer(3);
    }

    database::LqaSummary result(double frequency, int days) const {
        const double total = total_weight(days);
        database::LqaSummary out;
        out.name = name_;
        out.frequency = frequency;
        out.ber = local_.ber / total;
        out.sinad = local_.sinad / total;
        out.source_addr = "local";
        // std::map walks the sites in byte order of their addresses.
        double best = 0;
        const std::string* best_site = nullptr;
        double best_ber = 0, best_sinad = 0;
        for (const auto& [site, s] : remote_) {
            const double ber = s.ber / total, sinad = s.sinad / total;
            const double score = ber / 60 + sinad / 50;
            if (score > best) {
                best = score;
                best_site = &site;
                best_ber = ber;
                best_sinad = sinad;
            }
        }
        if (best_site && out.ber / 60 + out.sinad / 50 < best) {
            out.ber = best_ber;
            out.sinad = best_sinad;
            out.source_addr = *best_site;
        }
        if (out.ber > 0 && out.ber < 1) out.ber = 1;
        if (out.sinad > 0 && out.sinad < 1) out.sinad = 1;
        return out;
    }

private:
    struct sums {
        double ber = 0;
        double sinad = 0;
    };

    // S(0) + S(1) + ... + S(days-1), added in that order. Once a day without
    // rows no longer changes the total, no later one can (their weights
    // shrink, the total only grows), so a long retention costs only the few
    // thousand days before that point plus the days that have rows.
    double total_weight(int days) const {
        double total = 0;
        auto with_rows = day_weights_.begin();
        for (int64_t day = 0; day < days; ++day) {
            if (with_rows != day_weights_.end() && with_rows->first == day) {
                total += with_rows->second;
                ++with_rows;
                continue;
            }
            const double next = total + day_weight(day);
            if (next == total) break;
            total = next;
        }
        for (; with_rows != day_weights_.end(); ++with_rows) total += with_rows->second;
        return total;
    }

    std::map<int64_t, double> day_weights_;  // S of the days that have rows
    sums local_;
    std::map<std::string, sums> remote_;
    std::string name_;
};

database::LqaSummary no_data(double frequency) { return estimate_builder().result(frequency, 1); }

}  // namespace

void database::lqa_prepare_statistics() {
    // The index holds every column the estimates read, so they never visit
    // the table itself; the cache keeps a busy station's rows of a week in
    // memory between requests (SQLite's default is 2 MiB).
    dbsql::run(lqa_db_,
               "CREATE INDEX IF NOT EXISTS LQA_STATION ON LQA "
               "(address,frequency,timestamp,ber,sinad,source_addr,name);");
    dbsql::run(lqa_db_, "PRAGMA cache_size = -32768;");  // KiB
}

int database::newRecord(const std::string& address, const std::string& name, double frequency,
                        int ber, int sinad, const std::string& source_addr) {
    int64_t hz = 0;
    if (frequency < 0 || !whole_hz(frequency, hz)) {
        ULOG_ERROR("Failed to insert item! invalid frequency " << frequency);
        return -1;
    }
    if (!dbsql::run(lqa_db_,
                    "INSERT INTO LQA (timestamp,address,name,frequency,ber,sinad,source_addr) "
                    "VALUES (?1,?2,?3,?4,?5,?6,?7);",
                    bus::now_ms(), address, name, hz, ber, sinad, source_addr)) {
        ULOG_ERROR("Failed to insert item!");
        return -1;
    }
    return 0;
}

int database::deleteOlderThan(int days, const std::function<void()>& between_batches) {
    // A purge of a long history in one statement held the service thread,
    // and with it every other store, for seconds.
    constexpr int batch_rows = 1000;
    const int64_t cutoff = bus::now_ms() - int64_t{days} * ms_per_day;
    for (;;) {
        if (!dbsql::run(lqa_db_,
                        "DELETE FROM LQA WHERE rowid IN "
                        "(SELECT rowid FROM LQA WHERE timestamp < ?1 LIMIT ?2);",
                        cutoff, batch_rows)) {
            ULOG_ERROR("ERROR");
            return -1;
        }
        if (sqlite3_changes(lqa_db_) < batch_rows) return 0;
        if (between_batches) between_batches();
    }
}

void database::queryLqa(const std::vector<double>& frequencies, const std::string& address,
                        int days, int window_hours, int offset_hours,
                        std::vector<LqaSummary>& results) {
    const int64_t end = bus::now_ms() - int64_t{offset_hours} * ms_per_hour;
    const int64_t width = int64_t{window_hours} * ms_per_hour;
    const int64_t oldest_start = end - int64_t{days - 1} * ms_per_day - width;
    for (double frequency : frequencies) {
        int64_t hz = 0;
        if (!whole_hz(frequency, hz)) {
            results.push_back(no_data(frequency));
            continue;
        }
        estimate_builder estimate;
        take_rows(
            lqa_db_, window_query,
            [&](const dbsql::statement& row) {
                estimate.add(row,
                             std::min<int64_t>((end - row.integer64(0)) / ms_per_day, days - 1));
            },
            [&] { estimate = {}; }, address, hz, end, oldest_start, width);
        results.push_back(estimate.result(frequency, days));
    }
}

void database::computeSortedLqa(const std::vector<double>& frequencies, const std::string& address,
                                int days, int window_hours, bool sorted, int offset_hours,
                                std::vector<std::string>& names,
                                std::vector<double>& frequencies_out, std::vector<double>& bers,
                                std::vector<double>& sinads, std::vector<std::string>& sources) {
    if (days < 1) {
        ULOG_ERROR("days must be greater than 0");
        return;
    }
    if (window_hours < 1) {
        ULOG_ERROR("window_hours must be greater than 0");
        return;
    }
    if (offset_hours < 0) {
        ULOG_ERROR("offset_hours must be greater than or equal to 0");
        return;
    }
    sorted_lqa_.clear();
    queryLqa(frequencies, address, days, window_hours, offset_hours, sorted_lqa_);
    if (sorted) {
        const auto score = [](const LqaSummary& e) { return (e.sinad / 50 + e.ber / 60) * 100; };
        std::stable_sort(
            sorted_lqa_.begin(), sorted_lqa_.end(),
            [&](const LqaSummary& a, const LqaSummary& b) { return score(a) > score(b); });
        // Whatever has no BER score, and everything ranked below the first
        // such estimate, goes by frequency, highest first.
        const auto tail = std::find_if(sorted_lqa_.begin(), sorted_lqa_.end(),
                                       [](const LqaSummary& e) { return e.ber == 0; });
        std::stable_sort(tail, sorted_lqa_.end(), [](const LqaSummary& a, const LqaSummary& b) {
            return a.frequency > b.frequency;
        });
    }
    for (const LqaSummary& e : sorted_lqa_) {
        names.push_back(e.name);
        frequencies_out.push_back(e.frequency);
        bers.push_back(e.ber > 0 ? std::trunc(e.ber) : 31);
        sinads.push_back(e.sinad > 0 ? std::trunc(e.sinad) : 31);
        sources.push_back(e.source_addr);
    }
}

void database::computeHistoricalLqa(const std::vector<double>& frequencies,
                                    const std::string& address, int days, std::vector<int>& lqas,
                                    std::vector<std::string>& sources) {
    if (days < 1) {
        ULOG_ERROR("days must be greater than 0");
        return;
    }
    // One reading of the clock places every window and the UTC hour.
    const int64_t now = bus::now_ms();
    const int hour = static_cast<int>(floor_mod(floor_div(now, ms_per_hour), hours_per_day));

    // hourly_lqa_[o] holds the estimates of the windows ending o hours
    // before now, on each of the days. A row lies in exactly one of them
    // (or on a bound): k whole hours before now puts it in window k mod 24
    // of day k / 24, which is also its day index.
    for (auto& list : hourly_lqa_) list.clear();
    const int64_t oldest = now - int64_t{days} * ms_per_day;
    for (double frequency : frequencies) {
        int64_t hz = 0;
        std::array<estimate_builder, hours_per_day> windows;
        if (whole_hz(frequency, hz)) {
            take_rows(
                lqa_db_, history_query,
                [&](const dbsql::statement& row) {
                    const int64_t hours_before = (now - row.integer64(0)) / ms_per_hour;
                    windows[static_cast<size_t>(hours_before % hours_per_day)].add(
                        row, hours_before / hours_per_day);
                },
                [&] { windows = {}; }, address, hz, now, oldest);
        }
        for (size_t o = 0; o < windows.size(); ++o)
            hourly_lqa_[o].push_back(windows[o].result(frequency, days));
    }

    for (size_t f = 0; f < frequencies.size(); ++f) {
        for (int utc_hour = 0; utc_hour < hours_per_day; ++utc_hour) {
            const auto o = static_cast<size_t>(floor_mod(hour - utc_hour, hours_per_day));
            const LqaSummary& e = hourly_lqa_[o][f];
            const double x = e.ber / 60 + e.sinad / 50;
            // std::lround takes halves away from zero.
            lqas.push_back(x > 0 ? static_cast<int>(std::lround(30 * x)) : 31);
            sources.push_back(e.source_addr);
        }
    }
}

void database::lqa_events(const std::string& request) {
    auto parsed = dbstore::parse_request<LqaDbCtrlMsg>(
        request, "LQA DB", mailbox::lqadb_ctrl_rep, __PRETTY_FUNCTION__);
    if (!parsed) return;
    LqaDbCtrlMsg& msg = *parsed;
    int rc = 0;
    switch (msg.type()) {
    case LQA_NEW_RECORD:
        rc = newRecord(msg.address(), msg.name(), msg.frequency(), msg.ber(), msg.sinad(),
                       msg.source_addr());
        break;
    case LQA_DELETE_OLDER_THAN:
        rc = deleteOlderThan(msg.older_than_days(),
                             [this] { serve_pending(&mailbox::lqadb_ctrl_req); });
        break;
    case LQA_GET_SORTED:
    case LQA_GET_HISTORICAL: {
        const std::vector<double> frequencies(msg.freqs().begin(), msg.freqs().end());
        int64_t hz = 0;
        const auto bad = std::find_if(frequencies.begin(), frequencies.end(),
                                      [&](double f) { return !whole_hz(f, hz); });
        if (bad != frequencies.end()) {
            ULOG_ERROR("invalid frequency " << *bad);
            rc = -1;
            break;
        }
        std::vector<std::string> sources;
        if (msg.type() == LQA_GET_SORTED) {
            std::vector<std::string> names;
            std::vector<double> freqs, bers, sinads;
            computeSortedLqa(frequencies, msg.address(), msg.days(), msg.window_hours(),
                             msg.sorted(), msg.offset_hours(), names, freqs, bers, sinads, sources);
            for (size_t i = 0; i < names.size() && i < freqs.size() && i < sources.size(); ++i) {
                Lqa* record = msg.add_sorted_lqas();
                record->set_name(names[i]);
                record->set_frequency(freqs[i]);
                record->set_ber(to_int32(bers[i]));
                record->set_sinad(to_int32(sinads[i]));
                record->set_source_addr(sources[i]);
            }
            break;  // always OK, also when the arguments were refused
        }
        std::vector<int> lqas;
        computeHistoricalLqa(frequencies, msg.address(), msg.days(), lqas, sources);
        if (sources.size() != lqas.size()) {
            ULOG_ERROR("sources length " << sources.size() << " != lqas length " << lqas.size());
            rc = -1;
            break;
        }
        for (size_t i = 0; i < lqas.size(); ++i) {
            HistoricalLqa* record = msg.add_historical_lqas();
            record->set_lqa(lqas[i]);
            record->set_source_addr(sources[i]);
        }
        break;
    }
    default:
        ULOG_INFO("unhandled LQA DB control message type " << msg.type());
        rc = -1;
        break;
    }
    msg.set_type(dbstore::result_code(rc));
    dbstore::post_reply(mailbox::lqadb_ctrl_rep, msg);
}
