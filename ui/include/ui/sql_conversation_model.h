#pragma once
// The operator's message history: table Conversations of the user-interface
// database, one row per message sent or received. The local station is the
// party "Me"; the other party is a station address or a group.
//
// The main window creates two instances. The conversation view shows one
// conversation (setNetwork, then setRecipient or setRecipientGroup), stores
// new messages and sets the delivery status of the last one sent. The
// conversation index runs in distinct mode: one row per partner and network,
// newest first, with a search, whose roles then read other columns by
// position ("author" the partner, "recipient" the time, "timestamp" the
// name, "message" the network, "status" the text).
//
// Status: 1 delivered (never changed again); negative a failed send, which
// the next received message of that author may supersede.
//
// GUI thread only.

#include <QString>

#include "ui/sql_table_model_base.h"

class SqlConversationModel : public SqlTableModelBase {
    Q_OBJECT
    Q_PROPERTY(QString recipient READ recipient WRITE setRecipient NOTIFY recipientChanged)
    Q_PROPERTY(QString network READ network WRITE setNetwork NOTIFY networkChanged)

public:
    explicit SqlConversationModel(QObject* parent = nullptr);

    QString recipient() const { return recipient_; }
    QString network() const { return network_; }

    QString selectStatement() const override;

    // Both directions of the conversation with `recipient` on the current
    // network; "!Me" selects every row not between "Me" and itself and keeps
    // the property as it was.
    Q_INVOKABLE void setRecipient(const QString& recipient);
    // Every message to the group on the current network, whoever sent it.
    Q_INVOKABLE void setRecipientGroup(const QString& recipient);
    // Takes effect with the next setRecipient or setRecipientGroup.
    Q_INVOKABLE void setNetwork(const QString& network);
    Q_INVOKABLE void setDistinct(bool val);
    Q_INVOKABLE void newMessage(const QString& author, const QString& recipient,
                                const QString& message, int status, const QString& name,
                                const QString& network);
    // The newest message of `author`, unless it is already delivered.
    Q_INVOKABLE void updateStatus(int new_status, const QString& author);
    // Keeps the newest `maxCount` messages of the whole table.
    Q_INVOKABLE void deleteEventsOlderThan(int maxCount);
    // Both directions between "Me" and `author` on `network`.
    Q_INVOKABLE void deleteConversation(const QString& author, const QString& network);
    // The distinct-mode search over partners other than "Me".
    Q_INVOKABLE void setFilterMatch(const QString& match);

signals:
    void recipientChanged();
    void networkChanged();

private:
    void selectConversation(const QString& filter);
    void leaveDistinct();

    QString network_;
    QString recipient_;
    QString match_clause_;
    bool distinct_ = false;
};
