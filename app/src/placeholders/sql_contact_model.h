/*
 * Answers contact and name lookups with empty lists whatever is asked, while the avatar lookup
 * gives one fixed resource path, so its callers still receive an image location.
 */
#pragma once
// Stand-in of the contacts directory: knows nobody.

#include <QString>
#include <QVariantList>

#include "placeholders/empty_list_model.h"

class SqlContactModel : public empty_list_model {
    Q_OBJECT
public:
    using empty_list_model::empty_list_model;
    Q_INVOKABLE QVariantList findContact(QString) { return {}; }
    Q_INVOKABLE QVariantList findContactByName(QString) { return {}; }
    Q_INVOKABLE QString findAvatarLoc(QString) { return QStringLiteral("qrc:/contacts_grey.svg"); }
    Q_INVOKABLE QVariantList getNames() { return {}; }
};
