// One station on the simulated air (air_engine.h) as its operator sees it:
// the whole program (window, bridge, engine and stores, started as the
// program starts them) with the air's sound card and transceiver in place
// of the hardware, worked through the window's pages the way an operator's
// hands would, and the call pages' state printed as it changes.
//
//   window_station <folder> <air socket fd> [options of air_engine.h]
//                  [--radio-network NET]
//
// --radio-network NET: the transceiver names NET as the network of its
// channel CH1, as a radio controller names the first of the channel's
// networks.
//
// Commands, one per line; each answers with one line:
//   go                              start the air                 -> "AIR"
//   keypad NET KIND ADDRESS [TEXT]  the keypad's call (KIND as the keypad
//                                   names it: call, page, test...)
//                                   -> "KEYPAD ASKED" | "KEYPAD REFUSED <why>"
//   press outgoing|inbound LETTER   a button of a call page         -> "ASKED"
//   history                         the operator's messages, one
//                                   "HISTORY author|recipient|message|status"
//                                   line each, then               -> "END"
//   linked                          the link controller's state  -> "LINKED 0|1"
//   idle                            until the link controller is idle -> "IDLE"
//   quit                            the window's Quit; then "THREADS <n>", "DONE"
// Lines printed whenever what they show changes:
//   "PAGE outgoing <phase>|<status>|<engine's word>|<push-to-talk>|<shown 0|1>"
//   "PAGE inbound <phase>|<status>|<engine's word>|<shown 0|1>"
//   "RADIO <the radio page's channel line>"
//   "NOTICE <shown 0|1>|<title>|<text>"  the notice of a received message
//   "LINK <0|1>"                         whether the window shows a link
// "READY" once the window has loaded the station's configuration.
#include <QAction>
#include <QCoreApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>
#include <QVariant>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "air_engine.h"
#include "app/backend_stub_qt.h"
#include "app/shell.h"
#include "portaudio_fixture.h"
#include "radio/radio_events.h"

namespace {

using air::say;

QString text_of(QObject* o, const char* property) {
    return o ? o->property(property).toString() : QString();
}

// What the window shows of the call pages and the radio page, printed when
// it changes.
class page_watch : public QObject {
    Q_OBJECT
public:
    page_watch(QObject* root, QObject* parent) : QObject(parent), root_(root) {
        outgoing_ = child(root, "selectiveCallPage");
        inbound_ = child(root, "inboundCallPage");
        call_window_ = child(root, "callWindow");
        radio_ = child(root, "channelDetails");
        notice_ = child(root, "msg_dialog");
        watched_ = {{outgoing_, "phase"},
                    {child(outgoing_, "statusText"), "text"},
                    {child(outgoing_, "engineStatusText"), "text"},
                    {child(child(outgoing_, "pttButton"), "pttText"), "text"},
                    {inbound_, "phase"},
                    {child(inbound_, "inboundStatusText"), "text"},
                    {child(inbound_, "inboundEngineStatusText"), "text"},
                    {call_window_, "visible"},
                    {root, "showInboundCallView"},
                    {radio_, "text"},
                    {notice_, "visible"},
                    {notice_, "title"},
                    {notice_, "text"},
                    {root, "isLinked"}};
        // The window going away changes what is watched: nothing is read
        // from then on.
        connect(root, &QObject::destroyed, this, [this] { stopped_ = true; });
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { stopped_ = true; });
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("changed()"));
        for (const auto& [object, name] : watched_) {
            if (!object) {
                say(std::string("MISSING ") + name);
                continue;
            }
            const QMetaProperty p =
                object->metaObject()->property(object->metaObject()->indexOfProperty(name));
            connect(object, p.notifySignal(), this, slot);
        }
        changed();
    }

    QObject* page(const std::string& name) const {
        return name == "outgoing" ? outgoing_.data() : name == "inbound" ? inbound_.data() : nullptr;
    }

public slots:
    void changed() {
        if (stopped_) return;
        const bool inbound_view = root_->property("showInboundCallView").toBool();
        const bool shown = call_window_ && call_window_->property("visible").toBool();
        const QString outgoing =
            "PAGE outgoing " + text_of(outgoing_, "phase") + "|" +
            text_of(child(outgoing_, "statusText"), "text") + "|" +
            text_of(child(outgoing_, "engineStatusText"), "text") + "|" +
            text_of(child(child(outgoing_, "pttButton"), "pttText"), "text") + "|" +
            (shown && !inbound_view ? "1" : "0");
        const QString inbound = "PAGE inbound " + text_of(inbound_, "phase") + "|" +
                                text_of(child(inbound_, "inboundStatusText"), "text") + "|" +
                                text_of(child(inbound_, "inboundEngineStatusText"), "text") +
                                "|" + (shown && inbound_view ? "1" : "0");
        const QString radio = "RADIO " + text_of(radio_, "text");
        const QString notice = "NOTICE " +
                               QString(notice_ && notice_->property("visible").toBool() ? "1" : "0") +
                               "|" + text_of(notice_, "title") + "|" + text_of(notice_, "text");
        const QString link = "LINK " + QString(root_->property("isLinked").toBool() ? "1" : "0");
        for (auto [line, last] : {std::pair{&outgoing, &last_outgoing_},
                                  {&inbound, &last_inbound_}, {&radio, &last_radio_},
                                  {&notice, &last_notice_}, {&link, &last_link_}}) {
            if (*line == *last) continue;
            *last = *line;
            say(air::flat(line->toStdString()));
        }
    }

private:
    static QObject* child(QObject* parent, const char* name) {
        return parent ? parent->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
    }

    QPointer<QObject> root_;
    QPointer<QObject> outgoing_;
    QPointer<QObject> inbound_;
    QPointer<QObject> call_window_;
    QPointer<QObject> radio_;
    QPointer<QObject> notice_;
    std::vector<std::pair<QPointer<QObject>, const char*>> watched_;
    QString last_outgoing_;
    QString last_inbound_;
    QString last_radio_;
    QString last_notice_;
    QString last_link_;
    bool stopped_ = false;
};

// JavaScript text of a string.
QString js_text(const std::string& s) {
    QString out = "\"";
    for (const QChar c : QString::fromStdString(s)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The keypad as an operator works it: network, kind, address, message,
// then CALL. "" when the call went out, else the keypad's reason.
std::string keypad_call(QObject* root, const std::string& network, const std::string& kind,
                        const std::string& address, const std::string& text) {
    QObject* keypad = root->findChild<QObject*>(QStringLiteral("keyPadPage"));
    // The page's own names (its controls) are known in the context of what
    // it holds.
    QObject* inside = keypad ? keypad->findChild<QObject*>(QStringLiteral("networkChoice")) : nullptr;
    if (!inside) return "no keypad";
    const QString script =
        "(function() {"
        "  networkChoice.currentIndex = networkNames.indexOf(" + js_text(network) + ");"
        "  for (var i = 0; i < kinds.length; i++)"
        "    if (kinds[i].kind === " + js_text(kind) + ") kindChoice.currentIndex = i;"
        "  setAddress(" + js_text(address) + ");"
        "  message = " + js_text(text) + ";"
        "  return call() ? '' : (errorText === '' ? 'refused' : errorText);"
        "})()";
    QQmlExpression call(qmlContext(inside), keypad, script);
    const QVariant result = call.evaluate();
    if (call.hasError()) return call.error().toString().toStdString();
    return result.toString().toStdString();
}

void print_history() {
    QSqlQuery rows(QStringLiteral("SELECT author, recipient, message, status FROM Conversations"));
    while (rows.next()) {
        QStringList fields;
        for (int i = 0; i < 4; ++i) fields << rows.value(i).toString();
        say(air::flat(("HISTORY " + fields.join('|')).toStdString()));
    }
    say("END");
}

void run(QObject* root, page_watch& watch, air::station_parts& station, const std::string& line) {
    std::stringstream in(line);
    std::string command;
    in >> command;
    if (command == "go") {
        station.go();
        say("AIR");
    } else if (command == "keypad") {
        std::string network, kind, address, text;
        in >> network >> kind >> address;
        std::getline(in >> std::ws, text);
        const std::string refused = keypad_call(root, network, kind, address, text);
        say(refused.empty() ? "KEYPAD ASKED" : "KEYPAD REFUSED " + air::flat(refused));
    } else if (command == "press") {
        std::string which, letter;
        in >> which >> letter;
        QObject* page = watch.page(which);
        if (!page || !QMetaObject::invokeMethod(page, "operatorPressed",
                                                Q_ARG(QVariant, QString::fromStdString(letter)))) {
            say("UNKNOWN " + which);
            return;
        }
        say("ASKED");
    } else if (command == "history") {
        print_history();
    } else {
        say("UNKNOWN " + command);
    }
}

// The window has the station's configuration: its networks and its own
// addresses, which the keypad needs.
bool configured(QObject* root) {
    return root->property("initialized").toBool() &&
           !root->property("networkNames").toList().isEmpty() &&
           !root->property("aleSelfAddrs").toList().isEmpty();
}

// The per-user folders of the program go below the station's folder.
void private_environment(const std::filesystem::path& folder) {
    const auto dir = [&](const char* name) {
        const auto p = folder / name;
        std::filesystem::create_directories(p);
        return p.string();
    };
    ::setenv("XDG_DATA_HOME", dir("data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir("config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", dir("cache").c_str(), 1);
    const std::string runtime = dir("runtime");
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The operator's audio on ALSA null devices: no sound card is needed.
    const auto asound = folder / "asound.conf";
    std::ofstream(asound) << audio_test::null_pcm_config;
    ::setenv("ALSA_CONFIG_PATH", asound.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    // What the program writes for its operator's console goes to a file
    // beside the store, kept with it (AIR_KEEP); AIR_DEBUG shows it and the
    // window's debug lines as they come.
    if (std::getenv("AIR_DEBUG") == nullptr) {
        ::setenv("QT_LOGGING_RULES", "*.debug=false", 1);
        if (std::freopen((folder / "console.log").c_str(), "w", stderr) == nullptr) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --radio-network is this program's; the rest are the station's.
    std::vector<char*> station_args;
    std::string radio_network;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--radio-network" && i + 1 < argc) {
            radio_network = argv[++i];
            continue;
        }
        station_args.push_back(argv[i]);
    }
    air::station_options options;
    if (!air::parse_options(static_cast<int>(station_args.size()), station_args.data(), options)) {
        std::cerr << air::usage("window_station") << " [--radio-network NET]" << std::endl;
        return 2;
    }
    private_environment(std::filesystem::absolute(argv[1]));

    // The store goes where the program looks for it.
    const QString data_root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString problem = shell::make_private_directory(data_root, shell::engine_db_relative(QString()));
    if (!problem.isEmpty()) {
        std::cerr << "window_station: " << problem.toStdString() << std::endl;
        return 2;
    }
    air::station_parts station(shell::engine_db_directory(data_root, QString()).toStdString(),
                               std::atoi(argv[2]), options);

    air::command_queue commands;
    std::thread input;
    shell::shell_hooks hooks;
    hooks.factory = &station.factory();
    hooks.loaded = [&](QQmlApplicationEngine& qml, backend_stub_qt&) {
        QObject* root = qml.rootObjects().value(0);
        if (!root) {
            say("NO WINDOW");
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return;
        }
        QAction* quit = nullptr;
        for (QAction* a : root->findChildren<QAction*>())
            if (a->text() == QStringLiteral("&Quit")) quit = a;
        auto* watch = new page_watch(root, root);
        auto* poll = new QTimer(root);
        auto ready = std::make_shared<bool>(false);
        QObject::connect(poll, &QTimer::timeout, root, [=, &commands, &station] {
            if (!*ready) {
                if (!configured(root)) return;
                *ready = true;
                if (!radio_network.empty()) {
                    RadioEventMsgB channel = radio::make_channel_event(
                        "CH1", radio_network, "USB", 7102000.0, radio_network == options.voice_network);
                    radio::deliver_cat_event(channel);
                }
                say("READY");
            }
            std::string command;
            while (commands.next(command)) run(root, *watch, station, command);
            if (commands.ended()) {
                poll->stop();
                if (quit) quit->trigger();
                else QCoreApplication::quit();
            }
        });
        poll->start(5);
        // Standard input on a thread of its own; the window's work is done
        // on its thread.
        input = std::thread([&commands] { air::read_commands(commands); });
    };

    char name[] = "window_station";
    char* program_argv[] = {name, nullptr};
    const int status = shell::run_program(1, program_argv, hooks);
    if (input.joinable()) input.join();
    say("THREADS " + std::to_string(air::thread_count_after_stop()));
    say("DONE");
    return status;
}

#include "window_station.moc"
