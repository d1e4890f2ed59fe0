/*
 * Reports zero missed calls at all times: new events, status updates and deletions are accepted
 * and dropped, and the inherited list stays empty.
 */
#pragma once
// Stand-in of the my-calls log: never holds a call.

#include <QString>

#include "placeholders/empty_list_model.h"

class SqlMyCallsModel : public empty_list_model {
    Q_OBJECT
public:
    using empty_list_model::empty_list_model;
    Q_INVOKABLE int getMissedCount() { return 0; }
    Q_INVOKABLE void newEvent(QString, QString, int, int, int, int, QString, QString, int, int,
                              int, QString, int, bool) {}
    Q_INVOKABLE void updateStatus(int) {}
    Q_INVOKABLE void deleteEventsOlderThan(int) {}
signals:
    void newMissedCount(int count);
};
