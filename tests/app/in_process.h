#pragma once
// The whole program run in the test's process: the loaded window, a quiet
// run, and a test script played step by step from the program's own event
// loop.

#include <QAction>
#include <QQmlApplicationEngine>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/shell.h"
#include "capture.h"

namespace apptest {

// The root item, the application window and the tray's Quit action of a
// loaded user interface; null where one is missing.
struct loaded_ui {
    QObject* root = nullptr;
    QObject* window = nullptr;
    QAction* quit = nullptr;
};
inline loaded_ui find_ui(QQmlApplicationEngine& engine) {
    loaded_ui ui;
    ui.root = engine.rootObjects().value(0);
    if (!ui.root) return ui;
    ui.window = ui.root->findChild<QObject*>(QStringLiteral("appWindow"));
    for (QAction* a : ui.root->findChildren<QAction*>())
        if (a->text() == QStringLiteral("&Quit")) ui.quit = a;
    return ui;
}

// The whole program without arguments, its console output held back.
inline int run_quietly(const shell::shell_hooks& hooks) {
    console c;
    char name[] = "ulmar";
    char* argv[] = {name, nullptr};
    const int result = shell::run_program(1, argv, hooks);
    c.take();
    return result;
}

// Stores a channel in the engine as the channel page would: scanned,
// transmit allowed, its band open both ways, no traffic channel.
inline void store_channel(QObject* bridge, const QString& name, double hz) {
    QMetaObject::invokeMethod(bridge, "newChannel", Q_ARG(QString, name), Q_ARG(double, hz),
                              Q_ARG(QString, QStringLiteral("USB")), Q_ARG(bool, true),
                              Q_ARG(bool, true), Q_ARG(bool, true), Q_ARG(bool, true),
                              Q_ARG(bool, false));
}

// One step of a script: called every 10 ms until it answers true.
using script_step = std::function<bool()>;

// Plays `steps` in order from the event loop, then quits the program.
// `finished` tells whether the last step was reached; the two-minute bound
// only keeps a broken build from hanging the suite.
inline void play_script(QObject* root, QAction* quit, std::vector<script_step> steps,
                        bool& finished) {
    auto* poll = new QTimer(root);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    auto next = std::make_shared<std::size_t>(0);
    auto all = std::make_shared<std::vector<script_step>>(std::move(steps));
    QObject::connect(poll, &QTimer::timeout, [=, &finished] {
        while (*next < all->size() && (*all)[*next]()) ++*next;
        if (*next == all->size()) finished = true;
        if (finished || std::chrono::steady_clock::now() > deadline) {
            poll->stop();
            quit->trigger();
        }
    });
    poll->start(10);
}

}  // namespace apptest
