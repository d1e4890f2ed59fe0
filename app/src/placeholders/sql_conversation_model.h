/*
 * Holds the chosen recipient and network as two properties that QML can bind to, over an empty
 * list. Each setter stores its value and then signals the change; the filter, message and deletion
 * calls have no effect on either.
 */
#pragma once
// Stand-in of the conversation store: keeps the selection, stores nothing.

#include <QString>

#include "placeholders/empty_list_model.h"

class SqlConversationModel : public empty_list_model {
    Q_OBJECT
    Q_PROPERTY(QString recipient READ recipient WRITE setRecipient NOTIFY recipientChanged)
    Q_PROPERTY(QString network READ network WRITE setNetwork NOTIFY networkChanged)
public:
    using empty_list_model::empty_list_model;
    QString recipient() const { return recipient_; }
    QString network() const { return network_; }
    Q_INVOKABLE void setRecipient(QString recipient) {
        // Stored before the signal, so a binding that reads the property in response sees the new
        // value. The signal goes out even when the value is the same.
        recipient_ = recipient;
        emit recipientChanged();
    }
    Q_INVOKABLE void setNetwork(QString network) {
        network_ = network;
        emit networkChanged();
    }
    Q_INVOKABLE void setRecipientGroup(QString) {}
    Q_INVOKABLE void setDistinct(bool) {}
    Q_INVOKABLE void setFilterMatch(QString) {}
    Q_INVOKABLE void newMessage(QString, QString, QString, int, QString, QString) {}
    Q_INVOKABLE void updateStatus(int, QString) {}
    Q_INVOKABLE void deleteEventsOlderThan(int) {}
    Q_INVOKABLE void deleteConversation(QString, QString) {}
signals:
    void recipientChanged();
    void networkChanged();

private:
    QString recipient_;
    QString network_;
};
