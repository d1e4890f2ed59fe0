#pragma once
// The station's activity log: table AllActivity of the user-interface
// database, one row per call, message or sounding the user interface learns
// of (heard, received or sent), newest first. The pages add events, prune to
// the call-history count, search, sort, delete and mark rows, and export the
// log as a UDXF text file.
//
// A row is found by its `timestamp` (seconds since 1970, UTC). The search
// words "codan", "icom", "vertex", "open", "aqc", "ale" and "quendar" stand
// for the call families 1 to 7; "group", "relay", "cq", "qst" and "emcomm"
// for the selective-call address ranges.
//
// GUI thread only.

#include <QString>
#include <QVariantList>

#include "ui/sql_table_model_base.h"

class SqlAllActivityModel : public SqlTableModelBase {
    Q_OBJECT

public:
    explicit SqlAllActivityModel(QObject* parent = nullptr);

    // The WHERE text of a search, and of a search limited to rows newer than
    // `maxage_mins` minutes before `now` (seconds since 1970, UTC).
    static QString filterFor(const QString& match);
    static QString filterFor(const QString& match, int maxage_mins, qint64 now);
    // The link-quality figure stored with an event, 0 to 100 for figures in
    // their usual ranges.
    static int lqaFor(int ber, int sinad);
    // One line of the export file, carriage return and line feed included.
    static QString udxfLine(const QString& initial, qint64 frequency, const QString& callsign,
                            const QString& selcall, const QString& dest_callsign,
                            const QString& dest_selcall, const QString& network_name,
                            int selcall_type, qint64 timestamp);

    Q_INVOKABLE void newEvent(const QString& callsign, const QString& selcall,
                              const QString& dest_callsign, const QString& dest_selcall,
                              int selcall_type, int ber, int sinad, int frequency,
                              const QString& channel_name, const QString& network_name,
                              int category, int message_type, int status,
                              const QString& message, int timestamp, bool outbound,
                              const QString& source_addr);
    // Keeps the `maxDays` newest rows (a row count, despite the name).
    Q_INVOKABLE void deleteEventsOlderThan(int maxDays);
    Q_INVOKABLE void deleteEvent(int timestamp);
    // The newest row addressed to one of this station's own addresses.
    Q_INVOKABLE void updateStatus(int new_status, const QString& myselcall,
                                  const QVariantList& myselfaddrs);
    Q_INVOKABLE void updateStatus(int new_status, int timestamp);
    Q_INVOKABLE void setFilterMatch(const QString& match);
    Q_INVOKABLE void setFilterMatch(const QString& match, int maxage_mins);
    // Writes every row under the search and sort in force, last row first.
    // A file that cannot be written is left as it was and `udxfSaveFailed`
    // says why.
    Q_INVOKABLE void saveUdxf(const QString& initial, const QString& fileName);
    // Orders by the link-quality figure, highest first.
    Q_INVOKABLE void setSortBerDescending();
    Q_INVOKABLE void setSortTimeDescending();
    Q_INVOKABLE QVariantList getFrequencies();
    Q_INVOKABLE QVariantList getChanNames();
    Q_INVOKABLE QVariantList getNetNames();
    Q_INVOKABLE QVariantList getBers();
    Q_INVOKABLE QVariantList getSinads();
    Q_INVOKABLE void resetSort();
    // Rows of the whole table, whatever the search.
    Q_INVOKABLE int getCount();
    Q_INVOKABLE void clearAll();

signals:
    void newCount(int count);
    // The export to `fileName` (as given) wrote nothing; `reason` in the
    // operator's words.
    void udxfSaveFailed(const QString& fileName, const QString& reason);

private:
    void loadWholeTableByTime();
    QVariantList wholeColumn(int column, bool as_text);
    void applySearch(const QString& filter);
};
