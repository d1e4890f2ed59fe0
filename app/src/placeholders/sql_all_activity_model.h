/*
 * Takes new events and requests to delete old ones without effect, so the list inherited from its
 * base keeps reporting no rows.
 */
#pragma once
// Stand-in of the all-activity log: stores nothing.

#include <QString>

#include "placeholders/empty_list_model.h"

class SqlAllActivityModel : public empty_list_model {
    Q_OBJECT
public:
    using empty_list_model::empty_list_model;
    Q_INVOKABLE void newEvent(QString, QString, QString, QString, int, int, int, int, QString,
                              QString, int, int, int, QString, int, bool, QString) {}
    Q_INVOKABLE void deleteEventsOlderThan(int) {}
};
