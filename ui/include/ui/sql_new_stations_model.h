#pragma once
// Stations that called while not in the contacts: table NewStations of the
// user-interface database, one row per address, newest first. The pages add
// a row for every call from an unknown address, prune to the call-history
// count, search, delete a station once it is made a contact, and show the
// number of rows (newCount) as a badge.
//
// A search word "codan" ... "quendar" selects a call family; "group",
// "relay", "cq", "qst" and "emcomm" select address ranges.
//
// GUI thread only.

#include <QString>
#include <functional>

#include "ui/sql_table_model_base.h"

class SqlNewStationsModel : public SqlTableModelBase {
    Q_OBJECT

public:
    explicit SqlNewStationsModel(QObject* parent = nullptr);

    // The WHERE text of a search.
    static QString filterFor(const QString& match);

    // Adds the station unless its address is among the rows listed now.
    Q_INVOKABLE void newEvent(const QString& address, int selcall_type, int ber, int sinad,
                              int frequency, const QString& channel_name,
                              const QString& network_name, int category, int message_type,
                              int status, const QString& message, int timestamp);
    // The first row, newest first, with that time or that address.
    Q_INVOKABLE void deleteEvent(int timestamp);
    Q_INVOKABLE void deleteEvent(const QString& address);
    // Keeps the `maxDays` newest rows (a row count, despite the name).
    Q_INVOKABLE void deleteEventsOlderThan(int maxDays);
    Q_INVOKABLE void resetSort();
    // Rows under the stored search, every one counted.
    Q_INVOKABLE int getCount();
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE void setFilterMatch(const QString& match);

signals:
    void newCount(int count);

private:
    void loadWholeTableByTime();
    void deleteFirst(const std::function<bool(int)>& wanted);
    void signalCount();
};
