#pragma once
// What every table model of the user-interface database shares.
//
// Each model is a QSqlTableModel bound to one table of Qt's default database
// connection (the application opens it before the QML loads). The base
// creates the table when the connection does not list it, binds the model
// with manual submit, names role 256 + i after column i and answers those
// roles with the column's value. It also holds the search filter a model
// remembers, and the whole-table scan that puts that filter back on every
// way out.
//
// Qt's SQLite driver cannot tell the size of a result, so a select hands out
// only its first 256 rows; every walk over "all rows" goes through
// fetchAllRows() first.
//
// Used from the GUI thread only.

#include <functional>

#include <QHash>
#include <QSqlRecord>
#include <QVariantList>
#include <QSqlTableModel>
#include <QString>
#include <QStringList>

class SqlTableModelBase : public QSqlTableModel {
    Q_OBJECT

public:
    // Role 256 + i gives the value of field i of the row; lower roles are the
    // base class's.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Also remembered here: QSqlTableModel does not tell its sort.
    void setSort(int column, Qt::SortOrder order) override;

    // The database's own words for the last change it refused ("attempt to
    // write a readonly database"); empty once a change was written. For the
    // page that made the change.
    Q_INVOKABLE QString storeFailure() const { return store_failure_; }

    // The tables the window's store could not make (a store file that cannot
    // be written: a read-only or full disk), each as "<table> (<the store's
    // words>)", oldest first. Such a model holds no rows and keeps no change;
    // the program carries on and tells the operator. GUI thread.
    static QStringList tableFailures();

protected:
    // Creates `table` with `create_statement` when the default connection does
    // not list it; when that fails, warns "Failed to query database: %s" and
    // adds the table to tableFailures(). Binds the model to the table with
    // manual submit. Does not select: the derived constructor sets its sort
    // first.
    SqlTableModelBase(const QString& table, const QString& create_statement, QObject* parent);

    // Fetches until the driver has nothing more: afterwards rowCount() is the
    // number of rows the current statement selects.
    void fetchAllRows();

    // Sets `filter` and selects once.
    void selectWith(const QString& filter);

    // Empty filter, select, every row fetched.
    void loadWholeTable();
    // The same, first sorted by `column`.
    void loadWholeTableSortedBy(int column, Qt::SortOrder order);
    void sortAndSelect(int column, Qt::SortOrder order);

    int sortColumn() const { return sort_column_; }
    Qt::SortOrder sortOrder() const { return sort_order_; }

    static qint64 nowSeconds();  // the engine clock, seconds since 1970 (UTC)

    const QString& storedFilter() const { return stored_filter_; }
    void setStoredFilter(const QString& filter) { stored_filter_ = filter; }
    // Sets the stored filter as the model's filter and selects.
    void applyStoredFilter();

    // Loads the whole table, runs `visit` and applies the stored filter again
    // on every way out, also when `visit` returns early.
    template <typename Visit>
    decltype(auto) fullScan(Visit&& visit) {
        struct restore {
            SqlTableModelBase* model;
            ~restore() { model->applyStoredFilter(); }
        } guard{this};
        loadWholeTable();
        return visit();
    }

    // Writes every pending change in one transaction. When the database
    // refuses any of it, nothing is written, the pending changes are dropped,
    // `failure_text` and the database's text go out as a warning and the
    // result is false.
    bool submitChanges(const char* failure_text = "The database refused the change:");
    // A refusal met before submitting (storeFailure tells it).
    void noteStoreFailure(const QString& why) { store_failure_ = why; }

    // Runs `work` as one transaction of the database: its changes are all
    // kept when it returns true, none otherwise (the model then shows the
    // table as stored again). False also when no transaction can be begun.
    bool inOneTransaction(const std::function<bool()>& work);

    // A new record of the table holding `values` in column order.
    QSqlRecord tableRecord(const QVariantList& values) const;
    // Removes every row the model holds past the first `count` (all of them
    // for 0 or less) and submits.
    void keepFirstRows(int count);
    void removeAllRows() { keepFirstRows(0); }

    // One column of every row the model holds, as texts or as integers.
    QVariantList columnValues(int column, bool as_text) const;
    QVariant value(int row, int column) const;
    QString text(int row, int column) const { return value(row, column).toString(); }
    int integer(int row, int column) const { return value(row, column).toInt(); }

private:
    QHash<int, QByteArray> roles_;
    QString stored_filter_;
    QString store_failure_;
    int sort_column_ = -1;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
};
