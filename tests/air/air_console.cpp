// The console program as shipped (shell::run_program with the program's own
// engine and QML), plus a control socket through which the air test works
// the window the way an operator's hands would: it finds QML objects by
// their names, reads and sets their properties, calls their functions
// (a button's clicked(), a page's operatorPressed()), pushes a settings
// page and photographs the window. It never touches the bridge or the
// engine: objects of the bridge's class are refused.
//
// The socket is a Unix-domain socket (owner only) named by
// ULMAR_AIR_CONTROL; one request per line, one JSON answer per line:
//   {"op":"get","name":"a/b","prop":"text"}       -> {"ok":true,"value":...}
//   {"op":"set","name":"a/b","prop":"checked","value":true}
//   {"op":"call","name":"a/b","method":"operatorPressed","args":["A"]}
//   {"op":"choose","name":"@page/radioCombo","text":"None"}
//   {"op":"push","url":"qrc:/qml/ChannelSettingsPage.qml"}
//   {"op":"rows","name":"convModel","roles":["author","message"]}
//   {"op":"grab","file":"/path/shot"}              (shot.png, shot-2.png ...)
//   {"op":"quit"}
// A name is a path of object names, each looked up below the one before;
// "@page" is the settings page pushed last, "@root" the root object, and
// "name:property" the object held by that property of the named object.

#include <QAbstractItemModel>
#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickWindow>

#include <cstdio>

#include "app/backend_stub_qt.h"
#include "app/shell.h"

namespace {

class control_channel : public QObject {
public:
    control_channel(QQmlApplicationEngine& qml, const QString& path) : QObject(&qml), qml_(qml) {
        QLocalServer::removeServer(path);
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        if (!server_.listen(path)) {
            std::fprintf(stderr, "air control: cannot listen on %s\n", qPrintable(path));
            return;
        }
        connect(&server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* s = server_.nextPendingConnection()) {
                connect(s, &QLocalSocket::readyRead, this, [this, s] { serve(s); });
                connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

private:
    void serve(QLocalSocket* s) {
        while (s->canReadLine()) {
            const QJsonObject request = QJsonDocument::fromJson(s->readLine()).object();
            const QJsonObject answer = handle(request);
            s->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + "\n");
        }
    }

    static QJsonObject fail(const QString& why) {
        return QJsonObject{{"ok", false}, {"error", why}};
    }
    static QJsonObject done(const QVariant& value = {}) {
        QVariant v = value;
        if (v.canConvert<QJSValue>()) v = v.value<QJSValue>().toVariant();
        if (v.canConvert<QObject*>() && v.value<QObject*>())
            v = v.value<QObject*>()->objectName();
        return QJsonObject{{"ok", true}, {"value", QJsonValue::fromVariant(v)}};
    }

    QObject* root() const { return qml_.rootObjects().value(0); }

    QObject* find(const QString& path) const {
        QObject* at = root();
        for (const QString& name : path.split('/', Qt::SkipEmptyParts)) {
            if (!at) return nullptr;
            if (name == QLatin1String("@root")) at = root();
            else if (name == QLatin1String("@page")) at = page_;
            else {
                // "name:property" steps on to the object a property holds
                // (a stack view's currentItem).
                const QStringList parts = name.split(':');
                at = at->findChild<QObject*>(parts[0]);
                if (at && parts.size() == 2) at = at->property(parts[1].toUtf8().constData()).value<QObject*>();
            }
        }
        if (qobject_cast<backend_stub_qt*>(at)) return nullptr;
        return at;
    }

    QJsonObject handle(const QJsonObject& r) {
        const QString op = r.value("op").toString();
        if (op == QLatin1String("quit")) {
            for (QAction* a : root()->findChildren<QAction*>())
                if (a->text() == QStringLiteral("&Quit")) a->trigger();
            return done();
        }
        if (op == QLatin1String("push")) return push(r.value("url").toString());
        if (op == QLatin1String("grab")) return grab(r.value("file").toString());
        const QString name = r.value("name").toString();
        QObject* o = find(name);
        if (!o) return fail(QStringLiteral("no object ") + name);
        if (op == QLatin1String("get")) {
            const QByteArray prop = r.value("prop").toString().toUtf8();
            return done(o->property(prop.constData()));
        }
        if (op == QLatin1String("set")) {
            const QByteArray prop = r.value("prop").toString().toUtf8();
            if (!o->setProperty(prop.constData(), r.value("value").toVariant()))
                return fail(QStringLiteral("cannot set ") + prop);
            return done();
        }
        if (op == QLatin1String("call")) return call(o, r);
        if (op == QLatin1String("choose")) return choose(o, r.value("text").toString());
        if (op == QLatin1String("rows")) return rows(o, r.value("roles").toArray());
        return fail(QStringLiteral("unknown op ") + op);
    }

    // QML functions take and return QVariant; signals (clicked) take none.
    static QJsonObject call(QObject* o, const QJsonObject& r) {
        const QByteArray method = r.value("method").toString().toUtf8();
        const QVariantList args = r.value("args").toArray().toVariantList();
        if (args.size() > 8) return fail(QStringLiteral("too many arguments"));
        QVariant a[8];
        for (int i = 0; i < args.size(); ++i) a[i] = args[i];
        QGenericArgument g[8];
        for (int i = 0; i < args.size(); ++i) g[i] = Q_ARG(QVariant, a[i]);
        QVariant result;
        if (QMetaObject::invokeMethod(o, method.constData(), Q_RETURN_ARG(QVariant, result), g[0], g[1], g[2],
                                      g[3], g[4], g[5], g[6], g[7]))
            return done(result);
        if (args.isEmpty() && QMetaObject::invokeMethod(o, method.constData())) return done();
        return fail(QStringLiteral("cannot call ") + method);
    }

    // A combo box's entry chosen as the operator does: shown, then activated.
    static QJsonObject choose(QObject* combo, const QString& text) {
        int index = -1;
        if (!QMetaObject::invokeMethod(combo, "find", Q_RETURN_ARG(int, index), Q_ARG(QString, text)) || index < 0)
            return fail(QStringLiteral("no entry ") + text);
        combo->setProperty("currentIndex", index);
        QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, index));
        return done();
    }

    static QJsonObject rows(QObject* o, const QJsonArray& roles) {
        auto* model = qobject_cast<QAbstractItemModel*>(o);
        if (!model) return fail(QStringLiteral("not a model"));
        if (model->canFetchMore({})) model->fetchMore({});
        const auto names = model->roleNames();
        QJsonArray out;
        for (int row = 0; row < model->rowCount(); ++row) {
            QJsonObject line;
            for (const auto& role : roles) {
                const int id = names.key(role.toString().toUtf8(), -1);
                line[role.toString()] = QJsonValue::fromVariant(model->data(model->index(row, 0), id));
            }
            out.append(line);
        }
        return QJsonObject{{"ok", true}, {"value", out}};
    }

    QJsonObject push(const QString& url) {
        QObject* stack = find(QStringLiteral("settingsStack"));
        if (!stack) return fail(QStringLiteral("no settings stack"));
        QQmlExpression e(qmlContext(stack), stack, QStringLiteral("settingsStack.push(%1, {}, StackView.Immediate)")
                                                        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{url})
                                                                                   .toJson(QJsonDocument::Compact)
                                                                                   .mid(1)
                                                                                   .chopped(1))));
        page_ = e.evaluate().value<QObject*>();
        if (e.hasError() || !page_) return fail(e.error().toString());
        return done();
    }

    // Every shown window: the main one as <file>.png, the call and message
    // windows beside it by their titles.
    QJsonObject grab(const QString& file) {
        QJsonArray saved;
        int n = 0;
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(w);
            if (!quick || !quick->isVisible()) continue;
            const QString name = file + (n++ ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".png");
            if (quick->grabWindow().save(name)) saved.append(name);
        }
        return QJsonObject{{"ok", true}, {"value", saved}};
    }

    QQmlApplicationEngine& qml_;
    QLocalServer server_;
    QPointer<QObject> page_;
};

}  // namespace

int main(int argc, char** argv) {
    shell::shell_hooks hooks;
    const QString path = qEnvironmentVariable("ULMAR_AIR_CONTROL");
    hooks.loaded = [path](QQmlApplicationEngine& qml, backend_stub_qt&) {
        if (!path.isEmpty()) new control_channel(qml, path);
    };
    return shell::run_program(argc, argv, hooks);
}
