// Fuzz target of the ICS-213 form reader (libFuzzer): the form, in an
// offscreen window, is filled with "ICS213;" and the input as UTF-8, as a
// received form is, then drawn and its text built again. Besides the
// sanitizers' findings, a form whose text does not come back as sixteen
// ";"-separated ASCII tokens with every field within its limit is a finding.
//
//   ASAN_OPTIONS=fast_unwind_on_malloc=0 \
//   LSAN_OPTIONS=suppressions=scripts/lsan-qt.supp:fast_unwind_on_malloc=0 \
//   build-asan-clang/tests/app/ics213_form_fuzz -max_len=20000 -max_total_time=600 CORPUS_DIR
//
// The full unwinder lets the suppressions see the Qt frames under an
// allocation the script engine holds.

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QVariant>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QQmlEngine* engine = nullptr;
QQuickWindow* window = nullptr;
QObject* form = nullptr;

// The fields' limits in the form's order.
constexpr std::array<int, 15> kLimits = {40, 100, 100, 100, 15, 15, 1000, 25, 25, 25, 1000, 25, 25, 25, 25};

[[noreturn]] void finding(const char* what, const QString& text) {
    std::fprintf(stderr, "ics213_form_fuzz: %s\n%s\n", what, text.toUtf8().constData());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    static int qt_argc = 1;
    static char* qt_argv[] = {(*argv)[0], nullptr};
    (void)argc;
    new QGuiApplication(qt_argc, qt_argv);
    engine = new QQmlEngine;
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qml/ICS213Form.qml")));
    auto* item = qobject_cast<QQuickItem*>(component.create());
    if (!item) {
        std::fprintf(stderr, "%s\n", component.errorString().toUtf8().constData());
        std::abort();
    }
    window = new QQuickWindow;
    window->resize(640, 900);
    item->setParentItem(window->contentItem());
    item->setWidth(640);
    window->show();
    form = item;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString received =
        QStringLiteral("ICS213;") + QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    QMetaObject::invokeMethod(form, "fill", Q_ARG(QVariant, received));
    QCoreApplication::processEvents();
    QVariant built;
    QMetaObject::invokeMethod(form, "formText", Q_RETURN_ARG(QVariant, built));
    const QString text = built.toString();
    const QStringList tokens = text.split(QLatin1Char(';'));
    if (tokens.size() != 16 || tokens[0] != QLatin1String("ICS213"))
        finding("the form's text does not hold sixteen tokens", text);
    for (int i = 0; i < 15; ++i) {
        if (tokens[i + 1].size() > kLimits[size_t(i)])
            finding("a field is longer than its limit", text);
    }
    for (QChar c : text) {
        if (c.unicode() > 127)
            finding("the form's text is not ASCII", text);
    }
    // The script engine's heap is not scanned for leaks: strings it still
    // held of this input would show as leaked.
    engine->collectGarbage();
    return 0;
}
