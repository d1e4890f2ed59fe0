#include "ui/sql_conversation_model.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlRecord>

#include "bus/clock.h"
#include "sql_text.h"

namespace {

const char* const create_conversations =
    "CREATE TABLE IF NOT EXISTS 'Conversations' ('author' TEXT NOT NULL,'recipient' TEXT NOT "
    "NULL,'timestamp' TEXT NOT NULL,'message' TEXT NOT NULL,'status' INTEGER,'name' "
    "TEXT,'network' TEXT)";

enum column { author_col, recipient_col, timestamp_col, message_col, status_col, name_col,
              network_col };

const QString me = QStringLiteral("Me");

}  // namespace

SqlConversationModel::SqlConversationModel(QObject* parent)
    : SqlTableModelBase(QStringLiteral("Conversations"), QString::fromLatin1(create_conversations),
                        parent) {
    setSort(timestamp_col, Qt::DescendingOrder);
    select();
}

void SqlConversationModel::leaveDistinct() {
    distinct_ = false;
    // A distinct select leaves its five columns as the model's record, which
    // plain statements, edits and removals would then use: bind the table
    // again (which also forgets the sort).
    setTable(QStringLiteral("Conversations"));
    setSort(timestamp_col, Qt::DescendingOrder);
}

QString SqlConversationModel::selectStatement() const {
    if (!distinct_) return QSqlTableModel::selectStatement();
    // Every message under both of its parties, one row per partner and
    // network: its newest message, since with max() SQLite takes the other
    // columns from the row that holds the maximum (ISO times sort as text).
    // The double-quoted "Me" of the match clause is a string to SQLite,
    // since no column has that name.
    return QStringLiteral(
               "select \"author\",max(\"timestamp\") as \"timestamp\",\"name\",\"network\","
               "\"message\" from (select \"author\",\"timestamp\",\"name\",\"network\",\"message\" "
               "from conversations union select "
               "\"recipient\",\"timestamp\",\"name\",\"network\",\"message\" from conversations "
               "order by \"timestamp\" desc) ") +
           match_clause_ +
           QStringLiteral(" group by \"author\",\"network\" order by \"timestamp\" desc");
}

void SqlConversationModel::selectConversation(const QString& filter) {
    setStoredFilter(filter);
    applyStoredFilter();
    emit recipientChanged();
}

void SqlConversationModel::setRecipient(const QString& recipient) {
    qDebug().noquote() << QStringLiteral("set recipient = ") + recipient;
    const QString network = sql_text::quoted(network_);
    if (recipient == QLatin1String("!Me")) {
        selectConversation(sql_text::fill(
            QStringLiteral("(recipient != 'Me' OR author != 'Me') AND network='%1'"), {network}));
        return;
    }
    recipient_ = recipient;
    selectConversation(sql_text::fill(
        QStringLiteral("((recipient = '%1' AND author = 'Me') OR (recipient = 'Me' AND "
                       "author='%1')) AND network='%2'"),
        {sql_text::quoted(recipient), network}));
}

void SqlConversationModel::setRecipientGroup(const QString& recipient) {
    qDebug().noquote() << QStringLiteral("set recipient group = ") + recipient +
                              QStringLiteral(" and network = ") + network_;
    recipient_ = recipient;
    selectConversation(sql_text::fill(QStringLiteral("recipient = '%1' AND network='%2'"),
                                       {sql_text::quoted(recipient), sql_text::quoted(network_)}));
}

void SqlConversationModel::setNetwork(const QString& network) {
    if (network == network_) return;
    qDebug().noquote() << QStringLiteral("set network = ") + network;
    network_ = network;
}

void SqlConversationModel::setDistinct(bool val) {
    if (!val && distinct_) leaveDistinct();
    distinct_ = val;
    select();
}

void SqlConversationModel::newMessage(const QString& author, const QString& recipient,
                                      const QString& message, int status, const QString& name,
                                      const QString& network) {
    const QString timestamp =
        QDateTime::fromMSecsSinceEpoch(bus::now_ms(), Qt::UTC).toString(Qt::ISODate);
    // The view goes back to the conversation it showed: the whole table is
    // loaded below.
    fullScan([&] {
        for (int row = 0; row < rowCount(); ++row) {
            if (text(row, author_col) != author) continue;
            // A failed send of this author is replaced by what it now sent.
            if (integer(row, status_col) < 0 && author != me &&
                text(row, recipient_col) == recipient) {
                QSqlRecord r = record(row);
                r.setValue(timestamp_col, timestamp);
                r.setValue(message_col, message);
                r.setValue(status_col, status);
                setRecord(row, r);
                submitChanges();
                return;
            }
            break;
        }
        const QSqlRecord r =
            tableRecord({author, recipient, timestamp, message, status, name, network});
        if (!insertRecord(-1, r)) {
            qWarning().noquote() << "Failed to send message:" << lastError().text();
            return;
        }
        submitChanges("Failed to send message:");
    });
}

void SqlConversationModel::updateStatus(int new_status, const QString& author) {
    // The author's newest message in the store, whichever conversation the
    // view shows: a message sent from another page than the messaging page
    // is marked too.
    fullScan([&] {
        for (int row = 0; row < rowCount(); ++row) {
            if (text(row, author_col) != author) continue;
            if (integer(row, status_col) != 1) {
                QSqlRecord r = record(row);
                r.setValue(status_col, new_status);
                setRecord(row, r);
            }
            break;
        }
        submitChanges();
    });
}

void SqlConversationModel::deleteEventsOlderThan(int maxCount) {
    // Newest first: the rows past maxCount are the oldest of the table.
    fullScan([&] { keepFirstRows(maxCount); });
}

void SqlConversationModel::deleteConversation(const QString& author, const QString& network) {
    const bool was_distinct = distinct_;
    leaveDistinct();
    loadWholeTable();
    for (int row = rowCount() - 1; row >= 0; --row) {
        if (text(row, network_col) != network) continue;
        const QString from = text(row, author_col);
        const QString to = text(row, recipient_col);
        if ((from == author && to == me) || (from == me && to == author)) removeRow(row);
    }
    submitChanges();
    distinct_ = was_distinct;
}

void SqlConversationModel::setFilterMatch(const QString& match) {
    match_clause_ = sql_text::fill(
        QStringLiteral("where author != \"Me\" and lower(author) like '%%1%'"),
        {sql_text::quoted(match.toLower())});
    select();
}
