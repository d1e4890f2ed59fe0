#pragma once
// Every signal a bridge raises, in the order raised, with its arguments,
// from whichever thread raises it (the receive path runs on two).
//
// It connects each signal of the bridge's meta-object to itself by index
// and takes the calls in qt_metacall, so one log sees the order across
// signals, which one QSignalSpy per signal cannot.

#include <QMetaMethod>
#include <QObject>
#include <QVariant>
#include <QVariantList>

#include <mutex>
#include <string>
#include <vector>

namespace apptest {

struct raised {
    std::string name;
    QVariantList args;
};

class signal_log : public QObject {
public:
    explicit signal_log(QObject* source) {
        const QMetaObject* meta = source->metaObject();
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            // Default-argument forms share the full form's emission.
            if (method.attributes() & QMetaMethod::Cloned) continue;
            const int slot = static_cast<int>(methods_.size());
            methods_.push_back(method);
            QMetaObject::connect(source, i, this, methodOffset() + slot, Qt::DirectConnection);
        }
    }

    int qt_metacall(QMetaObject::Call call, int id, void** argv) override {
        id = QObject::qt_metacall(call, id, argv);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
        if (id >= static_cast<int>(methods_.size())) return id;
        const QMetaMethod& method = methods_[static_cast<std::size_t>(id)];
        raised r{method.name().toStdString(), {}};
        for (int p = 0; p < method.parameterCount(); ++p) {
            const int type = method.parameterType(p);
            r.args.append(type == QMetaType::QVariant ? *static_cast<QVariant*>(argv[p + 1])
                                                      : QVariant(type, argv[p + 1]));
        }
        std::lock_guard<std::mutex> guard(lock_);
        log_.push_back(std::move(r));
        return -1;
    }

    std::vector<raised> all() const {
        std::lock_guard<std::mutex> guard(lock_);
        return log_;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& r : all()) out.push_back(r.name);
        return out;
    }
    // The only raised signal; empty name when not exactly one.
    raised single() const {
        auto a = all();
        return a.size() == 1 ? a.front() : raised{};
    }
    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        log_.clear();
    }

private:
    int methodOffset() const { return QObject::staticMetaObject.methodCount(); }

    std::vector<QMetaMethod> methods_;
    mutable std::mutex lock_;
    std::vector<raised> log_;
};

}  // namespace apptest
