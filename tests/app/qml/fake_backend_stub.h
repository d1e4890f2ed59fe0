#pragma once
// The QML tests' "backend_stub": the real bridge's meta-object, so QML
// sees exactly the bridge's signals and slots, but every slot that QML
// calls is only noted (name and arguments) and answers a default value (0,
// false, an empty text or list) or the one the test set; an invokable runs
// as the bridge's own unless the test set its answer. Nothing reaches the
// engine's mailboxes.
//
// The test drives it through a second context property, "bridgeSpy"
// (bridge_spy): the calls so far, the answers, and raising any signal of
// the bridge with arguments given from QML.

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "app/backend_stub_qt.h"

class fake_backend_stub : public backend_stub_qt {
public:
    fake_backend_stub() : backend_stub_qt(nullptr, nullptr, true) {}

    // QML reaches slots through here: slots are noted, not run.
    int qt_metacall(QMetaObject::Call call, int id, void** args) override;

    struct call_record {
        QString name;
        QVariantList args;
    };
    QList<call_record> calls;
    // The answer of a slot, by name; slots not listed answer the default
    // value of their type.
    QHash<QString, QVariant> answers;
    // Raises the signal `name` (the overload taking as many arguments as
    // given); false when the bridge has no such signal or an argument does
    // not convert.
    bool raise(const QString& name, const QVariantList& args);
};

class bridge_spy : public QObject {
    Q_OBJECT
public:
    explicit bridge_spy(fake_backend_stub* stub) : stub_(stub) {}

    // Every call so far, oldest first: {name, args}.
    Q_INVOKABLE QVariantList calls() const;
    // The names only, oldest first.
    Q_INVOKABLE QStringList names() const;
    // The arguments of each call of `name`, oldest first.
    Q_INVOKABLE QVariantList callsOf(const QString& name) const;
    Q_INVOKABLE int count(const QString& name) const;
    Q_INVOKABLE void clear();
    Q_INVOKABLE void answer(const QString& name, const QVariant& value);
    Q_INVOKABLE bool raise(const QString& name, const QVariantList& args = {});
    // A key press and release on `window` (a window of the page under test,
    // which the test case's own key functions do not reach), as the system
    // delivers it: the window's shortcuts first, then its focus item.
    Q_INVOKABLE void keyClick(QObject* window, int key, int modifiers);
    // How often the QML called Qt.quit().
    Q_INVOKABLE int quitCount() const { return quit_count_; }
    // Qt's messages (console.log and the others) since the last clear; the
    // recording starts with the first clear.
    Q_INVOKABLE QStringList messages() const;
    Q_INVOKABLE bool logged(const QString& text) const;
    Q_INVOKABLE void clearMessages();

    // Records every Qt message from now on (and passes it on).
    static void record_messages();

public slots:
    void noteQuit() { ++quit_count_; }

private:
    fake_backend_stub* stub_;
    int quit_count_ = 0;
};
