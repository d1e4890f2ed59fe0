#include "ui/sql_table_model_base.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtGlobal>
#include <algorithm>

#include "bus/clock.h"

namespace {

QStringList& table_failures() {
    static QStringList failures;
    return failures;
}

}  // namespace

QStringList SqlTableModelBase::tableFailures() { return table_failures(); }

SqlTableModelBase::SqlTableModelBase(const QString& table, const QString& create_statement,
                                     QObject* parent)
    : QSqlTableModel(parent, QSqlDatabase::database()) {
    QSqlDatabase db = database();
    if (!db.tables().contains(table)) {
        QSqlQuery query(db);
        if (!query.exec(create_statement)) {
            // The window goes on without this table rather than end with
            // nothing on screen; the operator is told why.
            const QString why = query.lastError().text();
            qWarning("Failed to query database: %s", qPrintable(why));
            table_failures() << table + QStringLiteral(" (") + why + QLatin1Char(')');
        }
    }
    setTable(table);
    setEditStrategy(QSqlTableModel::OnManualSubmit);

    // The names come from the table, not from the current statement: a model
    // whose statement selects other columns keeps the table's role names.
    const QSqlRecord columns = record();
    for (int i = 0; i < columns.count(); ++i)
        roles_.insert(Qt::UserRole + i, columns.fieldName(i).toUtf8());
}

QVariant SqlTableModelBase::data(const QModelIndex& index, int role) const {
    if (role < Qt::UserRole) return QSqlTableModel::data(index, role);
    // By position in the current statement's row, so a statement with other
    // columns answers the same role with another column.
    return QSqlTableModel::data(this->index(index.row(), role - Qt::UserRole), Qt::DisplayRole);
}

QHash<int, QByteArray> SqlTableModelBase::roleNames() const { return roles_; }

void SqlTableModelBase::setSort(int column, Qt::SortOrder order) {
    sort_column_ = column;
    sort_order_ = order;
    QSqlTableModel::setSort(column, order);
}

qint64 SqlTableModelBase::nowSeconds() { return bus::now_ms() / 1000; }

void SqlTableModelBase::fetchAllRows() {
    while (canFetchMore()) fetchMore();
}

void SqlTableModelBase::selectWith(const QString& filter) {
    // setFilter selects by itself while the model holds an active query.
    setFilter(filter);
    if (!query().isActive()) select();
}

void SqlTableModelBase::loadWholeTable() {
    selectWith(QString());
    fetchAllRows();
}

void SqlTableModelBase::loadWholeTableSortedBy(int column, Qt::SortOrder order) {
    setSort(column, order);
    loadWholeTable();
}

void SqlTableModelBase::sortAndSelect(int column, Qt::SortOrder order) {
    setSort(column, order);
    select();
}

void SqlTableModelBase::applyStoredFilter() { selectWith(stored_filter_); }

QSqlRecord SqlTableModelBase::tableRecord(const QVariantList& values) const {
    QSqlRecord r = record();
    for (int i = 0; i < values.size() && i < r.count(); ++i) r.setValue(i, values.at(i));
    return r;
}

void SqlTableModelBase::keepFirstRows(int count) {
    const int keep = std::max(count, 0);
    if (rowCount() > keep) removeRows(keep, rowCount() - keep);
    submitChanges();
}

QVariantList SqlTableModelBase::columnValues(int column, bool as_text) const {
    QVariantList out;
    for (int row = 0; row < rowCount(); ++row)
        out << (as_text ? QVariant(text(row, column)) : QVariant(integer(row, column)));
    return out;
}

bool SqlTableModelBase::submitChanges(const char* failure_text) {
    QSqlDatabase db = database();
    // Outside a transaction every removed or changed row would be committed
    // (and synced) on its own, and a refusal half-way would leave the other
    // half written.
    const bool own_transaction = db.transaction();
    QString why;
    if (submitAll()) {
        if (!own_transaction || db.commit()) {
            store_failure_.clear();
            return true;
        }
        why = db.lastError().text();
    } else {
        why = lastError().text();
    }
    if (own_transaction) db.rollback();
    revertAll();
    select();
    qWarning("%s %s", failure_text, qPrintable(why));
    store_failure_ = why;
    return false;
}

bool SqlTableModelBase::inOneTransaction(const std::function<bool()>& work) {
    QSqlDatabase db = database();
    if (!db.transaction()) {
        qWarning("The database cannot begin a transaction: %s", qPrintable(db.lastError().text()));
        return false;
    }
    if (work() && db.commit()) return true;
    db.rollback();
    revertAll();
    select();
    return false;
}

QVariant SqlTableModelBase::value(int row, int column) const {
    return QSqlTableModel::data(index(row, column), Qt::DisplayRole);
}
