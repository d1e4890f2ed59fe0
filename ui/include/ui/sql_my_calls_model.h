#pragma once
// This station's own calls: table MyCalls of the user-interface database,
// one row per link established with another station, inbound or outbound,
// newest first, with the count of missed calls (rows whose status is 0; the
// pages set 0 only on inbound calls left unanswered).
//
// The pages add a row for every link, prune to the call-history count, mark
// calls missed and answered, search and delete. Only the age-limited search
// is remembered: the operations that work on the whole table put it back
// when they finish.
//
// GUI thread only; newMissedCount is emitted inside the call that changed
// the count.

#include <QString>
#include <QVariantList>
#include <functional>

#include "ui/sql_table_model_base.h"

class SqlMyCallsModel : public SqlTableModelBase {
    Q_OBJECT

public:
    explicit SqlMyCallsModel(QObject* parent = nullptr);

    // The WHERE texts of the search field and of the age-limited search
    // (`now` in seconds since 1970, UTC).
    static QString filterFor(const QString& match);
    static QString filterFor(const QString& match, int maxage_mins, qint64 now);

    Q_INVOKABLE void newEvent(const QString& address, const QString& name, int selcall_type,
                              int ber, int sinad, int frequency, const QString& channel_name,
                              const QString& network_name, int category, int message_type,
                              int status, const QString& message, int timestamp, bool inbound);
    // Keeps the `maxDays` newest rows (a row count, despite the name).
    Q_INVOKABLE void deleteEventsOlderThan(int maxDays);
    Q_INVOKABLE void deleteEvent(int timestamp);
    // The newest inbound call, whatever its status.
    Q_INVOKABLE void updateStatus(int new_status);
    Q_INVOKABLE void updateStatus(int new_status, int timestamp);
    // Not remembered: the next operation on the whole table drops it.
    Q_INVOKABLE void setFilterMatch(const QString& match);
    Q_INVOKABLE void setFilterMatch(const QString& match, int maxage_mins);
    Q_INVOKABLE void setSortBerDescending();
    Q_INVOKABLE QVariantList getFrequencies();
    Q_INVOKABLE QVariantList getChanNames();
    Q_INVOKABLE QVariantList getNetNames();
    Q_INVOKABLE QVariantList getBers();
    Q_INVOKABLE QVariantList getSinads();
    Q_INVOKABLE void resetSort();
    // Rows under the search in force, every one counted.
    Q_INVOKABLE int getCount();
    Q_INVOKABLE int getMissedCount();
    Q_INVOKABLE void clearAll();

signals:
    void newMissedCount(int count);

private:
    void loadWholeTableByTime();
    void signalMissedCount();
    // Sets the status of the first row, newest first, that `wanted` accepts.
    void setStatusOfFirst(const std::function<bool(int)>& wanted, int new_status);
    QVariantList wholeColumn(int column, bool as_text);
};
