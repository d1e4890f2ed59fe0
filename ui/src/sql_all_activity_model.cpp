/*
 * Keeps a log of radio events in the AllActivity table and presents it as a sortable, searchable
 * Qt table model. New events are appended, submitted, and then shown through the search held as
 * the stored filter. Search text becomes an SQL condition in filterFor, and applySearch stores
 * that condition and applies it. Methods that must reach events outside the search first call
 * loadWholeTableByTime, which also replaces the sort order in force. The rows on show can be
 * exported as a text log, one line per event.
 */
#include "ui/sql_all_activity_model.h"

#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cmath>

#include "sql_text.h"

namespace {

// The column order here must agree with the enum below and with the value list in newEvent,
// because rows are read and written by position. IF NOT EXISTS leaves a table that is already
// there untouched, so editing this text does not change an existing database.
const char* const create_all_activity =
    "CREATE TABLE IF NOT EXISTS 'AllActivity' ('callsign' TEXT NOT NULL,'selcall' TEXT NOT "
    "NULL,'dest_callsign' TEXT NOT NULL,'dest_selcall' TEXT NOT NULL,'selcall_type' "
    "INTEGER,'ber' INTEGER,'sinad' INTEGER,'lqa' INTEGER,'frequency' INTEGER,'channel_name' "
    "TEXT NOT NULL,'network_name' TEXT NOT NULL,'category' INTEGER,'message_type' "
    "INTEGER,'status' INTEGER,'message' TEXT NOT NULL,'timestamp' INTEGER,'outbound' "
    "INTEGER,'source_addr' TEXT NOT NULL)";

// Zero-based column positions: callsign_col is 0, timestamp_col is 15 and source_addr_col is 17.
// Inserting a name in the middle shifts all later ones, so the table definition and newEvent must
// change with it.
enum column {
    callsign_col,
    selcall_col,
    dest_callsign_col,
    dest_selcall_col,
    selcall_type_col,
    ber_col,
    sinad_col,
    lqa_col,
    frequency_col,
    channel_name_col,
    network_name_col,
    category_col,
    message_type_col,
    status_col,
    message_col,
    timestamp_col,
    outbound_col,
    source_addr_col,
};

// Marks a text that has no value. newEvent writes it for an empty message, and updateStatus reads
// it in dest_callsign as "no callsign given".
const QString not_set = QStringLiteral("--");

// Both an empty text and the "--" marker count as missing, which is how udxfLine decides between a
// callsign and a selcall.
bool is_set(const QString& s) { return !s.isEmpty() && s != not_set; }

// The search over the four text columns, with `text` already quoted.
const char* const general_search =
    "(LOWER(callsign) LIKE '%%1%') OR (selcall_type = '%%1%') OR (selcall LIKE '%%1%') OR "
    "(network_name LIKE '%%1%')";
// Used when family_digit recognises the search text. It looks at selcall_type alone, so callsigns
// and networks play no part in such a search.
const char* const family_search = "(selcall_type LIKE '%%1%')";

}  // namespace

// The base class receives the table name and the statement that creates it. setSort only records
// the order; it takes effect with the select that follows, so the list starts with the newest
// event on top.
SqlAllActivityModel::SqlAllActivityModel(QObject* parent)
    : SqlTableModelBase(QStringLiteral("AllActivity"), QString::fromLatin1(create_all_activity),
                        parent) {
    setSort(timestamp_col, Qt::DescendingOrder);
    select();
}

// Builds the condition for a search by trying the narrowest reading first: a range on selcall,
// then a family, then the general text search. A text that neither family_digit nor range_filter
// recognises ends up in general_search, quoted first because it comes straight from the caller.
QString SqlAllActivityModel::filterFor(const QString& match) {
    // When a family is recognised, its digit replaces the typed text for all later steps,
    // including the range test.
    const QString family = sql_text::family_digit(match);
    const QString work = family.isEmpty() ? match : family;
    const QString range = sql_text::range_filter(work, QStringLiteral("selcall"));
    if (!range.isEmpty()) return range;
    // An empty condition means no restriction, so clearing the search box shows the whole log
    // again.
    if (work.isEmpty()) return QString();
    if (!family.isEmpty()) return sql_text::fill(QString::fromLatin1(family_search), {family});
    return sql_text::fill(QString::fromLatin1(general_search), {sql_text::quoted(work)});
}

// Adds an age limit to the plain search. The current time is a parameter, so the result depends
// only on the arguments and the caller can log the same cutoff.
QString SqlAllActivityModel::filterFor(const QString& match, int maxage_mins, qint64 now) {
    // One extra minute widens the window: with now = 1000000 and maxage_mins = 10 the cutoff is
    // 1000000 - 11 * 60 = 999340. The cast comes before the addition so that the largest int does
    // not overflow.
    const qint64 threshold = now - (static_cast<qint64>(maxage_mins) + 1) * 60;
    const QString family = sql_text::family_digit(match);
    const QString work = family.isEmpty() ? match : family;
    // Tells newer_than that the condition may be a list of ORed terms, as general_search is. In
    // SQL, AND binds tighter than OR, so an age test joined to an ungrouped list would restrict
    // only one of its terms. Family, range and empty searches are not flagged, except that the
    // word "group" is flagged whatever range_filter makes of it.
    const bool several_terms =
        work == QLatin1String("group") || (family.isEmpty() && !work.isEmpty() &&
                                           sql_text::range_filter(work, QStringLiteral("selcall"))
                                               .isEmpty());
    return sql_text::newer_than(filterFor(match), threshold, several_terms);
}

// Combines both figures into one score, higher being better: ber 10 and sinad 25 give (0.5 +
// 20/60) * 100 = 83.3, rounded to 83. The score is not limited to 100, since ber 0 with sinad 50
// gives 150.
int SqlAllActivityModel::lqaFor(int ber, int sinad) {
    // A ber of 30 or more adds nothing. The subtraction is done in 64 bits because 30 minus a very
    // negative int would overflow.
    const float below_30 = static_cast<float>(std::max<qint64>(0, 30 - static_cast<qint64>(ber)));
    const float lqa = (static_cast<float>(sinad) / 50.0f + below_30 / 60.0f) * 100.0f;
    // Figures far outside their ranges must not overflow the conversion.
    return static_cast<int>(std::lround(std::clamp(lqa, -2.0e9f, 2.0e9f)));
}

// Stores one event and then puts the list back under the current search. A failed insert is logged
// and ends the call before anything is submitted, so the caller gets no sign of it.
void SqlAllActivityModel::newEvent(const QString& callsign, const QString& selcall,
                                   const QString& dest_callsign, const QString& dest_selcall,
                                   int selcall_type, int ber, int sinad, int frequency,
                                   const QString& channel_name, const QString& network_name,
                                   int category, int message_type, int status,
                                   const QString& message, int timestamp, bool outbound,
                                   const QString& source_addr) {
    // The values follow the column enum position by position. The lqa is worked out here from ber
    // and sinad rather than passed in, and outbound becomes 1 or 0 for its INTEGER column.
    const QSqlRecord r = tableRecord(
        {callsign, selcall, dest_callsign, dest_selcall, selcall_type, ber, sinad,
         lqaFor(ber, sinad), frequency, channel_name, network_name, category, message_type, status,
         message.isEmpty() ? not_set : message, timestamp, outbound ? 1 : 0, source_addr});
    // A negative row number appends the record at the end of the model.
    if (!insertRecord(-1, r)) {
        qDebug().noquote() << "Failed to add new event:" << lastError().text();
        return;
    }
    submitChanges("Failed to add new event:");
    applyStoredFilter();
}

// Newest first matters to the callers: their loops stop at the first hit, which is therefore the
// most recent event. The time order stays in force afterwards unless the caller sets another.
void SqlAllActivityModel::loadWholeTableByTime() {
    loadWholeTableSortedBy(timestamp_col, Qt::DescendingOrder);
}

// maxDays goes straight to keepFirstRows and so acts as a number of rows, not of days; no
// timestamp is compared here.
void SqlAllActivityModel::deleteEventsOlderThan(int maxDays) {
    // The newest rows stay whatever order the page shows: the list goes back
    // to that order and its search afterwards.
    const int column = sortColumn();
    // Column and order have to be read before loadWholeTableByTime, which overwrites both.
    const Qt::SortOrder order = sortOrder();
    loadWholeTableByTime();
    keepFirstRows(maxDays);
    setSort(column, order);
    applyStoredFilter();
}

// Removes one event even when several share the timestamp, and stops there because row numbers may
// no longer hold after a removal. Without a match nothing is submitted.
void SqlAllActivityModel::deleteEvent(int timestamp) {
    loadWholeTableByTime();
    for (int row = 0; row < rowCount(); ++row) {
        if (integer(row, timestamp_col) != timestamp) continue;
        removeRow(row);
        submitChanges();
        return;
    }
}

// Sets the status of the newest event addressed to this station and leaves older ones alone. If
// dest_callsign is anything but "--", it alone decides, by an exact match in myselfaddrs; only
// otherwise is dest_selcall compared with myselcall.
void SqlAllActivityModel::updateStatus(int new_status, const QString& myselcall,
                                       const QVariantList& myselfaddrs) {
    loadWholeTableByTime();
    QStringList own;
    for (const QVariant& a : myselfaddrs) own << a.toString();
    for (int row = 0; row < rowCount(); ++row) {
        const QString dest_callsign = text(row, dest_callsign_col);
        const bool to_me = dest_callsign != not_set ? own.contains(dest_callsign)
                                                    : text(row, dest_selcall_col) == myselcall;
        if (!to_me) continue;
        QSqlRecord r = record(row);
        r.setValue(status_col, new_status);
        setRecord(row, r);
        submitChanges();
        return;
    }
}

// Picks the event by its timestamp instead of its destination. Only the first row with that time
// changes, and the submit runs even when no row matched.
void SqlAllActivityModel::updateStatus(int new_status, int timestamp) {
    loadWholeTableByTime();
    for (int row = 0; row < rowCount(); ++row) {
        if (integer(row, timestamp_col) != timestamp) continue;
        QSqlRecord r = record(row);
        r.setValue(status_col, new_status);
        setRecord(row, r);
        break;
    }
    submitChanges();
}

// The condition is stored before it is applied because newEvent and deleteEventsOlderThan apply
// the stored one again later; a filter set any other way would be lost at the next event.
void SqlAllActivityModel::applySearch(const QString& filter) {
    setStoredFilter(filter);
    applyStoredFilter();
}

void SqlAllActivityModel::setFilterMatch(const QString& match) { applySearch(filterFor(match)); }

// The cutoff is fixed at the moment of this call. Events that grow too old afterwards stay listed
// until the search is set again.
void SqlAllActivityModel::setFilterMatch(const QString& match, int maxage_mins) {
    // Read once, so that the logged cutoff and the one in the filter are the same.
    const qint64 now = nowSeconds();
    qDebug().noquote() << QStringLiteral("setFilterMatch called with match: ") + match +
                              QStringLiteral(" maxage_mins: ") + QString::number(maxage_mins);
    qDebug().noquote() << QStringLiteral("current_timestamp: ") + QString::number(now);
    // The figure logged is the cutoff as a point in time, not a length in seconds.
    qDebug().noquote() << QStringLiteral("maxage_secs: ") +
                              QString::number(now - (static_cast<qint64>(maxage_mins) + 1) * 60);
    applySearch(filterFor(match, maxage_mins, now));
}

// Formats one event as a log line ending in CR LF. The frequency is divided by 1000 and
// zero-padded to seven characters with one decimal, so 7100000 becomes "07100.0" and 14109000
// becomes "14109.0". The time is given in UTC: timestamp 0 reads "01Jan70 0000" with English month
// names.
QString SqlAllActivityModel::udxfLine(const QString& initial, qint64 frequency,
                                      const QString& callsign, const QString& selcall,
                                      const QString& dest_callsign, const QString& dest_selcall,
                                      const QString& network_name, int selcall_type,
                                      qint64 timestamp) {
    // QString::asprintf formats numbers the same in every locale.
    QString line = QString::asprintf("%07.1f", static_cast<double>(frequency) / 1000.0);
    line += QStringLiteral("    ");
    // A destination callsign is preferred to a destination selcall; with neither, the "FROM" part
    // is left out altogether.
    if (is_set(dest_callsign))
        line += dest_callsign + QStringLiteral(" FROM ");
    else if (is_set(dest_selcall))
        line += dest_selcall + QStringLiteral(" FROM ");
    // The selcall is the last resort for the sender and is written as it stands, even if it is
    // "--".
    line += (is_set(callsign) ? callsign : selcall) + QStringLiteral(" :    ");
    line += network_name + QStringLiteral("    ");
    line += selcall_type <= 4   ? QStringLiteral("CCIR-493-4 ")
            : selcall_type == 5 ? QStringLiteral("MIL-STD-188-141B AQC ")
                                : QStringLiteral("MIL-STD-188-141B ALE ");
    // Month names in the operator's language.
    line += QLatin1Char('(') +
            QLocale::system().toString(QDateTime::fromSecsSinceEpoch(timestamp, Qt::UTC),
                                       QStringLiteral("ddMMMyy hhmm")) +
            QStringLiteral(") ");
    line += QLatin1Char('(') + initial + QStringLiteral(")\r\n");
    return line;
}

// Writes the listed events through QSaveFile, which replaces the target only on commit, so an
// earlier file survives a failed export. Failures reach the user interface through udxfSaveFailed.
void SqlAllActivityModel::saveUdxf(const QString& initial, const QString& fileName) {
    // fileName is expected to be a file URL. Any other kind yields an empty path, which is
    // reported below as "not a file name".
    const QString path = QUrl(fileName).toLocalFile();
    qDebug().noquote() << QStringLiteral("File to save is: ") + path;
    // Every row of the search and order in force, not only the first rows
    // the driver handed out; no re-select, so the order is what the page shows.
    fetchAllRows();
    QSaveFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly)) {
        const QString reason = path.isEmpty() ? QStringLiteral("not a file name")
                                              : file.errorString();
        qWarning().noquote() << "The activity log cannot be written to" << fileName << ":"
                             << reason;
        emit udxfSaveFailed(fileName, reason);
        return;
    }
    // Runs from the last row to the first, so a list shown newest first is written oldest first.
    for (int row = rowCount() - 1; row >= 0; --row)
        file.write(udxfLine(initial, value(row, frequency_col).toLongLong(),
                            text(row, callsign_col), text(row, selcall_col),
                            text(row, dest_callsign_col), text(row, dest_selcall_col),
                            text(row, network_name_col), integer(row, selcall_type_col),
                            value(row, timestamp_col).toLongLong())
                       .toUtf8());
    // Results of the single writes need no check in the loop: QSaveFile remembers a write error
    // and commit then returns false.
    if (!file.commit()) {
        qWarning().noquote() << "The activity log cannot be written to" << path << ":"
                             << file.errorString();
        emit udxfSaveFailed(fileName, file.errorString());
    }
}

// Sorts on the lqa column, which newEvent derives from both ber and sinad, and not on ber itself.
void SqlAllActivityModel::setSortBerDescending() { sortAndSelect(lqa_col, Qt::DescendingOrder); }

void SqlAllActivityModel::setSortTimeDescending() {
    sortAndSelect(timestamp_col, Qt::DescendingOrder);
}

// Returns to the order set in the constructor.
void SqlAllActivityModel::resetSort() { setSortTimeDescending(); }

// Covers the whole log rather than the current search, newest event first. As a side effect the
// model is left in time order. as_text chooses whether values are handed out as texts or in their
// stored form.
QVariantList SqlAllActivityModel::wholeColumn(int column, bool as_text) {
    loadWholeTableByTime();
    return columnValues(column, as_text);
}

QVariantList SqlAllActivityModel::getFrequencies() { return wholeColumn(frequency_col, false); }
QVariantList SqlAllActivityModel::getChanNames() { return wholeColumn(channel_name_col, true); }
QVariantList SqlAllActivityModel::getNetNames() { return wholeColumn(network_name_col, true); }
QVariantList SqlAllActivityModel::getBers() { return wholeColumn(ber_col, false); }
QVariantList SqlAllActivityModel::getSinads() { return wholeColumn(sinad_col, false); }

// Counts the whole log, not just the rows that match the search.
int SqlAllActivityModel::getCount() {
    loadWholeTableByTime();
    return rowCount();
}

// The whole table is loaded first so that events hidden by the search are removed too.
void SqlAllActivityModel::clearAll() {
    loadWholeTableByTime();
    removeAllRows();
}
