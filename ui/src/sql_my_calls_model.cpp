/*
 * Keeps a log of calls in the MyCalls table and serves it as a filtered, sorted list. Methods that
 * insert, delete or change a single row first load the table without a filter, edit the model,
 * write the edits with submitChanges() and then go back to the stored filter, directly or through
 * signalMissedCount(). The load has to come first because a select discards edits not yet
 * submitted. Loads by time also set the newest-first order, so a ber order ends with them.
 */
#include "ui/sql_my_calls_model.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>
#include <functional>

#include "sql_text.h"

namespace {

// Runs only when the database lacks the table, so a change to this text does not reach a table
// that already exists.
const char* const create_my_calls =
    "CREATE TABLE IF NOT EXISTS 'MyCalls' ('address' TEXT NOT NULL,'name' TEXT NOT "
    "NULL,'selcall_type' INTEGER,'ber' INTEGER,'sinad' INTEGER,'frequency' "
    "INTEGER,'channel_name' TEXT NOT NULL,'network_name' TEXT NOT NULL,'category' "
    "INTEGER,'message_type' INTEGER,'status' INTEGER,'message' TEXT NOT NULL,'timestamp' "
    "INTEGER,'inbound' INTEGER)";

// Positions in the table, in the order of create_my_calls: address_col is 0, status_col is 10.
// Reads, edits and tableRecord() go by these numbers, so the two lists and the values in
// newEvent() must change together.
enum column {
    address_col,
    name_col,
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
    inbound_col,
};

const char* const every_row = "(LOWER(address) LIKE '%') OR (selcall_type LIKE '%')";
const char* const general_search =
    "(LOWER(address) LIKE '%%1%') OR (selcall_type = '%%1%') OR (name LIKE '%%1%')";
const char* const family_search = "(selcall_type LIKE '%%1%')";

}  // namespace

SqlMyCallsModel::SqlMyCallsModel(QObject* parent)
    : SqlTableModelBase(QStringLiteral("MyCalls"), QString::fromLatin1(create_my_calls), parent) {
    setSort(timestamp_col, Qt::DescendingOrder);
    select();
}

QString SqlMyCallsModel::filterFor(const QString& match) {
    // Lower case first, since the range words compare letter for letter: "Relay" gives (name LIKE
    // '98%').
    const QString work = match.toLower();
    const QString range = sql_text::range_filter(work, QStringLiteral("name"));
    if (!range.isEmpty()) return range;
    if (work.isEmpty()) return QString::fromLatin1(every_row);
    return sql_text::fill(QString::fromLatin1(general_search), {sql_text::quoted(work)});
}

QString SqlMyCallsModel::filterFor(const QString& match, int maxage_mins, qint64 now) {
    if (match.isEmpty()) return QString::fromLatin1(every_row);
    // The cast comes before the + 1, so the largest int does not overflow. With now = 1000 and
    // maxage_mins = 5 the threshold is 1000 - 6 * 60 = 640, and a row needs a timestamp above
    // that.
    const qint64 threshold = now - (static_cast<qint64>(maxage_mins) + 1) * 60;
    const QString family = sql_text::family_digit(match);
    if (!family.isEmpty())
        return sql_text::newer_than(
            sql_text::fill(QString::fromLatin1(family_search), {family}), threshold, false);
    const QString range = sql_text::range_filter(match, QStringLiteral("name"));
    // Only "group" expands to several OR'ed terms; the other range words give one term that
    // already has its brackets.
    if (!range.isEmpty())
        return sql_text::newer_than(range, threshold, match == QLatin1String("group"));
    return sql_text::newer_than(
        sql_text::fill(QString::fromLatin1(general_search), {sql_text::quoted(match)}),
        threshold, true);
}

void SqlMyCallsModel::loadWholeTableByTime() {
    loadWholeTableSortedBy(timestamp_col, Qt::DescendingOrder);
}

// Counts the rows of status 0 over the whole table, whatever filter is in force, and leaves the
// view on the stored filter.
int SqlMyCallsModel::getMissedCount() {
    loadWholeTableByTime();
    int missed = 0;
    for (int row = 0; row < rowCount(); ++row)
        if (integer(row, status_col) == 0) ++missed;
    applyStoredFilter();
    return missed;
}

void SqlMyCallsModel::signalMissedCount() { emit newMissedCount(getMissedCount()); }

void SqlMyCallsModel::newEvent(const QString& address, const QString& name, int selcall_type,
                               int ber, int sinad, int frequency, const QString& channel_name,
                               const QString& network_name, int category, int message_type,
                               int status, const QString& message, int timestamp, bool inbound) {
    const QSqlRecord r = tableRecord({address, name, selcall_type, ber, sinad, frequency,
                                      channel_name, network_name, category, message_type, status,
                                      message.isEmpty() ? QStringLiteral("--") : message,
                                      timestamp, inbound ? 1 : 0});
    loadWholeTable();
    if (!insertRecord(-1, r)) {
        qDebug().noquote() << "Failed to add new event:" << lastError().text();
        return;
    }
    submitChanges("Failed to add new event:");
    applyStoredFilter();
}

void SqlMyCallsModel::deleteEventsOlderThan(int maxDays) {
    loadWholeTableByTime();
    keepFirstRows(maxDays);
    signalMissedCount();
}

void SqlMyCallsModel::deleteEvent(int timestamp) {
    loadWholeTableByTime();
    for (int row = 0; row < rowCount(); ++row) {
        // Newest first and one row at most: if two rows share the timestamp, the other stays.
        if (integer(row, timestamp_col) != timestamp) continue;
        removeRow(row);
        submitChanges();
        signalMissedCount();
        return;
    }
    applyStoredFilter();
}

// Gives new_status to the newest row that wanted accepts and to no other; without a match nothing
// is written. The row number passed to wanted is valid only for the load made here.
void SqlMyCallsModel::setStatusOfFirst(const std::function<bool(int)>& wanted, int new_status) {
    loadWholeTableByTime();
    for (int row = 0; row < rowCount(); ++row) {
        if (!wanted(row)) continue;
        QSqlRecord r = record(row);
        r.setValue(status_col, new_status);
        setRecord(row, r);
        submitChanges();
        signalMissedCount();
        return;
    }
    applyStoredFilter();
}

void SqlMyCallsModel::updateStatus(int new_status) {
    setStatusOfFirst([&](int row) { return integer(row, inbound_col) != 0; }, new_status);
}

void SqlMyCallsModel::updateStatus(int new_status, int timestamp) {
    setStatusOfFirst([&](int row) { return integer(row, timestamp_col) == timestamp; },
                     new_status);
}

// Selects without storing the filter, so the next applyStoredFilter() goes back to the one stored
// before.
void SqlMyCallsModel::setFilterMatch(const QString& match) { selectWith(filterFor(match)); }

void SqlMyCallsModel::setFilterMatch(const QString& match, int maxage_mins) {
    // The threshold is worked out once, here: the stored text keeps it until the next call,
    // however much time passes.
    setStoredFilter(filterFor(match, maxage_mins, nowSeconds()));
    applyStoredFilter();
}

// By `ber`, as the name says (column 3).
void SqlMyCallsModel::setSortBerDescending() { sortAndSelect(ber_col, Qt::DescendingOrder); }

void SqlMyCallsModel::resetSort() { sortAndSelect(timestamp_col, Qt::DescendingOrder); }

QVariantList SqlMyCallsModel::wholeColumn(int column, bool as_text) {
    loadWholeTableByTime();
    // The values are copied before the filter returns, since that select replaces the loaded rows.
    const QVariantList out = columnValues(column, as_text);
    applyStoredFilter();
    return out;
}

QVariantList SqlMyCallsModel::getFrequencies() { return wholeColumn(frequency_col, false); }
QVariantList SqlMyCallsModel::getChanNames() { return wholeColumn(channel_name_col, true); }
QVariantList SqlMyCallsModel::getNetNames() { return wholeColumn(network_name_col, true); }
QVariantList SqlMyCallsModel::getBers() { return wholeColumn(ber_col, false); }
QVariantList SqlMyCallsModel::getSinads() { return wholeColumn(sinad_col, false); }

int SqlMyCallsModel::getCount() {
    // rowCount() covers only the rows fetched so far, so the rest of the current selection is
    // fetched before counting.
    fetchAllRows();
    return rowCount();
}

void SqlMyCallsModel::clearAll() {
    loadWholeTableByTime();
    removeAllRows();
}
