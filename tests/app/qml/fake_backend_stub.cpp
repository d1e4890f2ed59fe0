// The QML tests' bridge.

#include "fake_backend_stub.h"

#include <QMetaMethod>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QWindow>

#include <vector>

namespace {

// Writes `value`, converted, into the storage of a return value of `type`.
void write_return(int type, const QVariant& value, void* storage) {
    // Nothing is written when the caller passed no room for a result or the method returns void.
    if (!storage || type == QMetaType::Void) return;
    // An answer that was never set arrives as an invalid variant and becomes the default value of
    // the return type, as does one that cannot be converted: an int slot answered with "5" returns
    // 5, with "abc" 0.
    QVariant converted = value.isValid() ? value : QVariant(type, nullptr);
    if (type != QMetaType::QVariant && !converted.convert(type)) converted = QVariant(type, nullptr);
    // Here the storage is itself a QVariant, so the answer goes in whole, not the data inside it.
    if (type == QMetaType::QVariant) {
        *static_cast<QVariant*>(storage) = value;
        return;
    }
    // The storage must already hold a live object of this type: it is destroyed first, so that a
    // text or list there releases its memory, and the copy is built in the same place.
    QMetaType::destruct(type, storage);
    QMetaType::construct(type, storage, converted.constData());
}

}  // namespace

int fake_backend_stub::qt_metacall(QMetaObject::Call call, int id, void** args) {
    const QMetaObject& meta = backend_stub_qt::staticMetaObject;
    // The id is still the absolute method index, because this runs before the base class subtracts
    // its offsets. Methods inherited from further up lie below methodOffset and go on to the base
    // class.
    if (call == QMetaObject::InvokeMetaMethod && id >= meta.methodOffset() &&
        id < meta.methodCount()) {
        const QMetaMethod method = meta.method(id);
        // An invokable runs as the bridge's own unless the test set its answer.
        if (method.methodType() == QMetaMethod::Slot ||
            (method.methodType() == QMetaMethod::Method &&
             answers.contains(QString::fromLatin1(method.name())))) {
            call_record record{QString::fromLatin1(method.name()), {}};
            // args[0] is the place for the return value, so parameter i is found at args[i + 1].
            for (int i = 0; i < method.parameterCount(); ++i)
                record.args.append(QVariant(method.parameterType(i), args[i + 1]));
            calls.append(record);
            // Answers are looked up by name alone, so overloads of a slot share one. The negative
            // id returned next tells Qt that the call has been dealt with.
            write_return(method.returnType(), answers.value(record.name), args[0]);
            return -1;
        }
    }
    return backend_stub_qt::qt_metacall(call, id, args);
}

// The first signal with this name and number of arguments decides: if a value does not convert to
// its parameter type, the search ends with false and no later overload is tried.
bool fake_backend_stub::raise(const QString& name, const QVariantList& values) {
    const QMetaObject& meta = backend_stub_qt::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() != QMetaMethod::Signal ||
            QString::fromLatin1(method.name()) != name || method.parameterCount() != values.size())
            continue;
        std::vector<QVariant> converted;
        for (int p = 0; p < method.parameterCount(); ++p) {
            QVariant v = values[p];
            const int type = method.parameterType(p);
            if (type != QMetaType::QVariant && !v.convert(type)) return false;
            converted.push_back(v);
        }
        // QMetaMethod::invoke takes ten arguments at most, and those left empty end the list. They
        // hold bare pointers into `converted`, so they are filled once that vector has stopped
        // growing, and it must live until invoke returns.
        QGenericArgument a[10];
        for (int p = 0; p < method.parameterCount(); ++p) {
            const int type = method.parameterType(p);
            a[p] = QGenericArgument(QMetaType::typeName(type),
                                    type == QMetaType::QVariant ? static_cast<const void*>(&converted[p])
                                                                : converted[p].constData());
        }
        // With a direct connection the signal is emitted before raise returns, so a test can check
        // the effects of directly connected handlers on the next line.
        return method.invoke(this, Qt::DirectConnection, a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                             a[7], a[8], a[9]);
    }
    return false;
}

QVariantList bridge_spy::calls() const {
    QVariantList out;
    for (const auto& c : stub_->calls) out.append(QVariantMap{{"name", c.name}, {"args", c.args}});
    return out;
}

QStringList bridge_spy::names() const {
    QStringList out;
    for (const auto& c : stub_->calls) out.append(c.name);
    return out;
}

QVariantList bridge_spy::callsOf(const QString& name) const {
    QVariantList out;
    // Each argument list is wrapped in a QVariant to stay one entry; appended bare, QList would
    // join its elements to the result and count would add up arguments instead of calls.
    for (const auto& c : stub_->calls)
        if (c.name == name) out.append(QVariant(c.args));
    return out;
}

int bridge_spy::count(const QString& name) const { return callsOf(name).size(); }

// The answers stay set; just the record of calls is emptied.
void bridge_spy::clear() { stub_->calls.clear(); }

// For an invokable, having an entry here is what switches it from running to being noted, even if
// the value is invalid.
void bridge_spy::answer(const QString& name, const QVariant& value) { stub_->answers[name] = value; }

bool bridge_spy::raise(const QString& name, const QVariantList& args) { return stub_->raise(name, args); }

void bridge_spy::keyClick(QObject* window, int key, int modifiers) {
    if (auto* w = qobject_cast<QWindow*>(window))
        QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
}

namespace {

QMutex message_lock;
QStringList recorded_messages;
QtMessageHandler previous_handler = nullptr;

void recording_handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    {
        // Messages can come from any thread. The lock is released before the message is passed on,
        // since the mutex is not recursive and a previous handler that logs would otherwise block
        // on it.
        QMutexLocker hold(&message_lock);
        recorded_messages.append(text);
    }
    if (previous_handler) previous_handler(type, context, text);
}

}  // namespace

void bridge_spy::record_messages() {
    // The test library installs its own handler when the tests start: ours
    // goes in front of whichever is current, once.
    const QtMessageHandler current = qInstallMessageHandler(recording_handler);
    // On a repeated call the current handler is already ours; storing it as the previous one would
    // make it call itself without end.
    if (current != recording_handler) previous_handler = current;
}

QStringList bridge_spy::messages() const {
    QMutexLocker hold(&message_lock);
    return recorded_messages;
}

bool bridge_spy::logged(const QString& text) const {
    QMutexLocker hold(&message_lock);
    for (const QString& m : recorded_messages)
        if (m.contains(text)) return true;
    return false;
}

void bridge_spy::clearMessages() {
    // Installing comes first, so a message that arrives between the two steps is wiped with the
    // older ones and none after the clear is missed.
    record_messages();
    QMutexLocker hold(&message_lock);
    recorded_messages.clear();
}
