// The program: start-up, the event loop and the ordered shut-down.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QScreen>
#include <QSplashScreen>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>

#include <portaudio.h>

#include <clocale>
#include <iostream>
#include <memory>

#include "app/backend_stub_qt.h"
#include "receive.h"
#include "app/shell.h"
#include "shutdown_signals.h"
#include "start_wait.h"
#include "audio/portaudio_operator_audioif.h"
#include "audio/portaudio_service.h"
#include "backend/backend.h"
#include "bus/log.h"
#include "ui_types.h"
#include "ui/sql_table_model_base.h"

namespace shell {

namespace {

// The user-interface database on Qt's default connection, a damaged file
// set aside first (its notice in `notice`). Empty when it is open;
// otherwise the message to end the start with.
QString open_ui_database(const QString& profile, const std::function<void(const std::string&)>& step,
                         QString& notice) {
    QSqlDatabase db = QSqlDatabase::database();
    if (!db.isValid()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        if (!db.isValid()) return QStringLiteral("Cannot add database: ") + db.lastError().text();
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString problem = QDir(folder).mkpath(QStringLiteral("."))
                                ? writable_directory_problem(folder)
                                : QStringLiteral("cannot create it");
    if (!problem.isEmpty())
        return QStringLiteral("Failed to create writable directory at ") + folder +
               QStringLiteral(": ") + problem;
    const QString file = ui_database_file(folder, profile);
    bus::post_log_line(bus::log_level::info, "", 0,
                       "SQLDatabase is at " + file.toUtf8().toStdString());
    const store_check checked = set_aside_window_store(file);
    if (!checked.problem.isEmpty()) return checked.problem;
    notice = checked.notice;
    db.setDatabaseName(file);
    if (!db.open()) return QStringLiteral("Cannot open database: ") + db.lastError().text();
    step("user-interface database");
    return {};
}

// Whether a window can be shown to the operator: a desktop session, not
// the offscreen platform of tests and services.
bool display_available() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal")) return false;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

// A start that cannot go on: the message on standard error and, for an
// operator who started the program from a menu and sees no console, in a
// dialog. The caller returns -1 from the program.
void report_start_failure(const QString& message, const shell_hooks& hooks, int& argc,
                          char** argv, bool to_console = true) {
    if (to_console) std::cerr << message.toLocal8Bit().constData() << std::endl;
    if (hooks.start_failure) {
        hooks.start_failure(message);
        return;
    }
    if (!display_available()) return;
    std::unique_ptr<QApplication> own;
    if (!QApplication::instance()) own = std::make_unique<QApplication>(argc, argv);
    QMessageBox::critical(nullptr, QString::fromLatin1(application_name), message);
}

// Connects the bridge's four marks to the waterfall item, when the QML
// has one.
void connect_waterfall(QObject* root, backend_stub_qt* bridge) {
    QObject* plot = root ? root->findChild<QObject*>(QStringLiteral("waterfallPlot")) : nullptr;
    if (!plot) {
        std::cerr << "contentView is null" << std::endl;
        return;
    }
    QObject::connect(bridge, SIGNAL(txAbort()), plot, SLOT(txAbort()));
    QObject::connect(bridge, SIGNAL(scMessageReceived(QString)), plot,
                     SLOT(scMessageReceived(QString)));
    QObject::connect(bridge, SIGNAL(aleMessageReceived(QString, bool)), plot,
                     SLOT(aleMessageReceived(QString, bool)));
    QObject::connect(bridge, SIGNAL(callDetect()), plot, SLOT(callDetect()));
}

// The eight tray actions, children of the QML root object; the menu and
// the icon when the desktop has a tray. Returns the menu (owned by the
// caller), or null.
std::unique_ptr<QMenu> build_tray(QObject* root, backend_stub_qt* bridge, bool has_tray) {
    auto action = [root](const char* text) { return new QAction(QObject::tr(text), root); };
    QAction* directory = action("&Directory");
    QAction* message = action("&Message");
    QAction* radio = action("&Radio");
    QAction* waterfall = action("&Waterfall");
    QAction* recents = action("R&ecents");
    QAction* log = action("&Log");
    QAction* settings = action("Se&ttings");
    QAction* quit = action("&Quit");
    QObject::connect(directory, &QAction::triggered, bridge, &backend_stub_qt::directoryWindow);
    QObject::connect(message, &QAction::triggered, bridge, &backend_stub_qt::messageWindow);
    QObject::connect(radio, &QAction::triggered, bridge, &backend_stub_qt::radioWindow);
    QObject::connect(waterfall, &QAction::triggered, bridge, &backend_stub_qt::spectrumWindow);
    QObject::connect(recents, &QAction::triggered, bridge, &backend_stub_qt::recentsWindow);
    QObject::connect(log, &QAction::triggered, bridge, &backend_stub_qt::logWindow);
    QObject::connect(settings, &QAction::triggered, bridge, &backend_stub_qt::settingsWindow);
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    if (!has_tray) return nullptr;

    auto menu = std::make_unique<QMenu>();
    for (QAction* a : {directory, message, radio, recents, log, waterfall, settings})
        menu->addAction(a);
    menu->addSeparator();
    menu->addAction(quit);
    auto* tray = new QSystemTrayIcon(root);
    tray->setContextMenu(menu.get());
    tray->setIcon(QIcon(QStringLiteral(":/ulmar_logov2_white_64.png")));
    tray->setVisible(true);
    bridge->setTrayIcon(tray);
    return menu;
}

}  // namespace

int run_program(int argc, char** argv, const shell_hooks& hooks) {
    const auto step = [&hooks](const std::string& name) {
        if (hooks.step) hooks.step(name);
    };

    // Standard output and error are inherited from whoever started us.
    const command_line cl = parse_command_line(argc, argv, std::cerr);
    if (cl.help) {
        std::cerr << usage_text(argc > 0 ? argv[0] : "ulmar");
        return 0;
    }
    step("command line");

    // Read before the application has names, so no names are appended.
    const QString data_root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString db_directory = engine_db_directory(data_root, cl.profile);
    std::cout << "DB path is " << db_directory.toStdString() << std::endl;
    if (const QString problem = make_private_directory(data_root, engine_db_relative(cl.profile));
        !problem.isEmpty()) {
        int qt_argc = argc;
        report_start_failure(QStringLiteral("Failed to create writable directory at ") +
                                 db_directory + QStringLiteral(": ") + problem,
                             hooks, qt_argc, argv);
        return -1;
    }
    step("engine database directory");

    bus::post_log_line(bus::log_level::info, "", 0,
                       std::string(backend_stub_qt::version_text) + " starting up...");

    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    int qt_argc = argc;
    auto app = std::make_unique<QApplication>(qt_argc, argv);
    // The application object applied the user's locale: numbers in C.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(application_name);
    QApplication::setOrganizationName(organisation_name(cl.profile));
    // From here a logout, a system shut-down or Ctrl+C ends the program
    // through the shut-down below.
    auto quit_on_signal = std::make_unique<shutdown_signals>();
    step("application");

    const qreal ratio = app->primaryScreen() ? app->primaryScreen()->devicePixelRatio() : 1.0;
    auto splash_pixmap =
        std::make_unique<QPixmap>(scaled_splash(QPixmap(QStringLiteral(":/splash.png")), ratio));
    auto splash = std::make_unique<QSplashScreen>(*splash_pixmap);
    splash->show();
    step("splash screen");

    const bool has_tray = QSystemTrayIcon::isSystemTrayAvailable();
    QApplication::setQuitOnLastWindowClosed(false);

    register_qml_types(step);
    QStringList store_notices;
    QString window_store_notice;
    if (const QString problem = open_ui_database(cl.profile, step, window_store_notice);
        !problem.isEmpty()) {
        report_start_failure(problem, hooks, qt_argc, argv);
        return -1;
    }
    if (!window_store_notice.isEmpty()) store_notices << window_store_notice;
    // The window's configuration store, where its LocalStorage keeps it.
    const store_check config = set_aside_config_store(
        QQmlEngine().offlineStorageDatabaseFilePath(
            config_store_name(QCoreApplication::arguments())) +
        QStringLiteral(".sqlite"));
    if (!config.problem.isEmpty()) {
        report_start_failure(config.problem, hooks, qt_argc, argv);
        return -1;
    }
    if (!config.notice.isEmpty()) store_notices << config.notice;

    // PortAudio's scan of the sound devices waits, without a time-out, on a
    // sound server that takes the connection but does not answer: the
    // splash says so after a few seconds, and the start gives up after a
    // minute rather than hang with nothing on screen.
    const QString sound_system = QStringLiteral("the sound system (PortAudio)");
    const start_wait_result sound = wait_for_start_step(
        sound_system,
        [init = hooks.sound_system] {
            if (init)
                init();
            else
                Pa_Initialize();
        },
        [&splash](const QString& text) {
            splash->showMessage(text, Qt::AlignBottom | Qt::AlignHCenter, Qt::white);
        });
    if (sound == start_wait_result::quit) {
        std::cerr << "start-up ended while waiting for " << sound_system.toStdString() << std::endl;
        return 0;
    }
    if (sound == start_wait_result::gave_up) {
        report_start_failure(
            QStringLiteral("The sound system did not answer within a minute: PortAudio's scan of "
                           "the sound devices did not end. A sound server (such as PulseAudio) "
                           "that takes connections but does not answer holds it. Start the "
                           "program again once the sound server answers."),
            hooks, qt_argc, argv);
        return -1;
    }
    splash->clearMessage();
    step("PortAudio initialised");
    portaudio_service audio_service;
    audio_service.start();
    step("audio service started");
    operator_audioif* op_audio = new portaudio_operator_audioif();
    step("operator audio");

    std::map<std::string, std::string> options = engine_options(cl, db_directory);
    // An engine that cannot start ends the process from its constructor:
    // the operator is told in a window first.
    backend::set_start_failure_handler([&hooks, &qt_argc, argv](const std::string& lines) {
        report_start_failure(QStringLiteral("The engine cannot start:\n") +
                                 QString::fromUtf8(lines.data(), static_cast<int>(lines.size()))
                                     .trimmed(),
                             hooks, qt_argc, argv, false);
    });
    auto engine = hooks.factory ? std::make_unique<backend>(options, *hooks.factory)
                                : std::make_unique<backend>(options);
    backend::set_start_failure_handler({});
    step("engine");

    auto* bridge = new backend_stub_qt(nullptr, op_audio, true);
    step("bridge");
    receive::console_line(std::string("setting fullscreen flag") + (cl.fullscreen ? "1" : "0"));
    bridge->set_full_screen_flag(cl.fullscreen);

    auto* loader = new QdCodePlugLoader();
    step("code-plug loader");

    auto* qml = new QQmlApplicationEngine();
    qml->rootContext()->setContextProperty(QStringLiteral("backend_stub"), bridge);
    qml->rootContext()->setContextProperty(QStringLiteral("qdplug"), loader);
    for (const QString& notice : store_notices) bridge->add_store_notice(notice);
    qml->load(QUrl(hooks.main_qml));
    if (const QString tables = table_failures_notice(QSqlDatabase::database().databaseName(),
                                                     SqlTableModelBase::tableFailures());
        !tables.isEmpty())
        bridge->add_store_notice(tables);
    step("user interface loaded");

    QObject* root = qml->rootObjects().value(0);
    connect_waterfall(root, bridge);
    std::unique_ptr<QMenu> tray_menu;
    if (root) {
        root->setProperty("hasSystemTray", has_tray);
        tray_menu = build_tray(root, bridge, has_tray);
        step(tray_menu ? "tray actions and icon" : "tray actions");
    }

    QTimer::singleShot(2000, Qt::CoarseTimer, splash.get(), &QWidget::hide);
    if (hooks.loaded) hooks.loaded(*qml, *bridge);

    const int result = app->exec();

    op_audio->stop();
    step("operator audio stopped");
    std::cerr << "stop called" << std::endl;
    step("stop called");
    bridge->clear_running();
    step("bridge threads stopped");
    bridge->closeCtrlConnection();
    step("control connection closed");
    engine->stop();
    step("engine stopped");
    bridge->detach_operator_audio();
    delete op_audio;
    step("operator audio deleted");
    Pa_Terminate();
    step("PortAudio terminated");
    delete qml;
    step("QML engine destroyed");
    delete loader;
    step("code-plug loader destroyed");
    delete bridge;
    step("bridge destroyed");
    engine.reset();
    step("engine destroyed");
    options.clear();
    step("options freed");
    audio_service.stop();
    step("audio service stopped");
    splash.reset();
    splash_pixmap.reset();
    tray_menu.reset();
    quit_on_signal.reset();
    app.reset();
    step("application destroyed");
    return result;
}

}  // namespace shell
