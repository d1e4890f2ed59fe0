#pragma once
// Base of the stand-in models (see the README of this folder): an empty
// list, so a view placed on one shows nothing.

#include <QAbstractListModel>

class empty_list_model : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex&) const override { return 0; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
};
