/*
 * Reports a station count of zero at all times, because new events and deletions are accepted and
 * dropped over an inherited empty list.
 */
#pragma once
// Stand-in of the new-stations log: never holds a station.

#include <QString>

#include "placeholders/empty_list_model.h"

class SqlNewStationsModel : public empty_list_model {
    Q_OBJECT
public:
    using empty_list_model::empty_list_model;
    Q_INVOKABLE int getCount() { return 0; }
    Q_INVOKABLE void newEvent(QString, int, int, int, int, QString, QString, int, int, int,
                              QString, int) {}
    Q_INVOKABLE void deleteEventsOlderThan(int) {}
signals:
    void newCount(int count);
};
