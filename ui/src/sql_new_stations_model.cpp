/*
 * Stores station events in the NewStations table, skipping an address that the current selection
 * already holds, and announces the row count once an insert or a single delete has been written.
 * Single deletes look through the table without a filter, newest first. A search becomes the
 * stored filter, which applyStoredFilter() brings back after such loads. Edits wait in the model
 * until submitChanges(), and a select before that would discard them.
 */
#include "ui/sql_new_stations_model.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>

#include "sql_text.h"

namespace {

// The two blanks before INTEGER are part of the stored table text.
const char* const create_new_stations =
    "CREATE TABLE IF NOT EXISTS 'NewStations' ('address' TEXT NOT NULL,'selcall_type'  "
    "INTEGER,'ber' INTEGER,'sinad' INTEGER,'frequency' INTEGER,'channel_name' TEXT NOT "
    "NULL,'network_name' TEXT NOT NULL,'category' INTEGER,'message_type' INTEGER,'status' "
    "INTEGER,'message' TEXT NOT NULL,'timestamp' INTEGER)";

// Same order as the columns of create_new_stations, from 0 for address_col to 11 for
// timestamp_col. tableRecord() fills a row by position, so a new column has to go into both lists
// and into newEvent().
enum column {
    address_col,
    selcall_type_col,
    ber_col,
    sinad_col,
    frequency_col,
    channel_name_col,
    network_name_col,
    category_col,
    message_type_col,
    status_col,
    message_col,
    timestamp_col,
};

// The table keeps no call sign and no selective-call column: the searches
// look at the address.
const char* const general_search =
    "(LOWER(address) LIKE '%%1%') OR (selcall_type = '%%1%') OR (address LIKE '%%1%') OR "
    "(network_name LIKE '%%1%')";
const char* const family_search = "(selcall_type LIKE '%%1%')";

}  // namespace

SqlNewStationsModel::SqlNewStationsModel(QObject* parent)
    : SqlTableModelBase(QStringLiteral("NewStations"), QString::fromLatin1(create_new_stations),
                        parent) {
    setSort(timestamp_col, Qt::DescendingOrder);
    select();
}

// The special words are tried before the general search and must match exactly: "icom" becomes
// (selcall_type LIKE '%2%') and "relay" becomes (address LIKE '98%'), while "Icom" is searched as
// plain text.
QString SqlNewStationsModel::filterFor(const QString& match) {
    const QString family = sql_text::family_digit(match);
    if (!family.isEmpty()) return sql_text::fill(QString::fromLatin1(family_search), {family});
    const QString range = sql_text::range_filter(match, QStringLiteral("address"));
    if (!range.isEmpty()) return range;
    // An empty filter selects the whole table.
    if (match.isEmpty()) return QString();
    return sql_text::fill(QString::fromLatin1(general_search), {sql_text::quoted(match)});
}

void SqlNewStationsModel::loadWholeTableByTime() {
    loadWholeTableSortedBy(timestamp_col, Qt::DescendingOrder);
}

void SqlNewStationsModel::signalCount() {
    // The badge counts every row of the selection, not only the first batch.
    fetchAllRows();
    emit newCount(rowCount());
}

void SqlNewStationsModel::newEvent(const QString& address, int selcall_type, int ber, int sinad,
                                   int frequency, const QString& channel_name,
                                   const QString& network_name, int category, int message_type,
                                   int status, const QString& message, int timestamp) {
    // Without this the duplicate check would see only the rows fetched so far.
    fetchAllRows();
    for (int row = 0; row < rowCount(); ++row)
        if (text(row, address_col) == address) return;
    const QSqlRecord r = tableRecord({address, selcall_type, ber, sinad, frequency, channel_name,
                                      network_name, category, message_type, status,
                                      message.isEmpty() ? QStringLiteral("--") : message,
                                      timestamp});
    if (!insertRecord(-1, r)) {
        qDebug().noquote() << "Failed to add new event:" << lastError().text();
        return;
    }
    // A successful submit selects again, so signalCount() has to fetch the rows anew before it
    // counts.
    if (submitChanges("Failed to add new event:")) signalCount();
    applyStoredFilter();
}

// Removes the newest row that wanted accepts, and only that one. Returning after the submit also
// keeps the loop off row numbers that the submit's own select has replaced.
void SqlNewStationsModel::deleteFirst(const std::function<bool(int)>& wanted) {
    loadWholeTableByTime();
    for (int row = 0; row < rowCount(); ++row) {
        if (!wanted(row)) continue;
        removeRow(row);
        if (submitChanges()) signalCount();
        return;
    }
    applyStoredFilter();
}

void SqlNewStationsModel::deleteEvent(int timestamp) {
    deleteFirst([&](int row) { return integer(row, timestamp_col) == timestamp; });
}

void SqlNewStationsModel::deleteEvent(const QString& address) {
    deleteFirst([&](int row) { return text(row, address_col) == address; });
}

void SqlNewStationsModel::deleteEventsOlderThan(int maxDays) {
    loadWholeTableByTime();
    keepFirstRows(maxDays);
    applyStoredFilter();
}

void SqlNewStationsModel::resetSort() { sortAndSelect(timestamp_col, Qt::DescendingOrder); }

// Counts the rows that pass the stored filter, not the whole table; the load before it serves to
// set the newest-first order. The filter's select brings in only a first batch, hence the fetch.
int SqlNewStationsModel::getCount() {
    loadWholeTableByTime();
    applyStoredFilter();
    fetchAllRows();
    return rowCount();
}

void SqlNewStationsModel::clearAll() {
    loadWholeTableByTime();
    removeAllRows();
}

void SqlNewStationsModel::setFilterMatch(const QString& match) {
    // Stored rather than just selected, so the search comes back after later loads of the whole
    // table.
    setStoredFilter(filterFor(match));
    applyStoredFilter();
}
