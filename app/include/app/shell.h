#pragma once
// The program's shell: the command line, the per-user data locations, the
// engine's option map and the whole start-up and shut-down sequence.
//
// main() is run_program(argc, argv). The pieces it is built from are
// functions of their inputs so that tests can call them one by one; the
// shell_hooks let a test run the whole program in its own process, record
// each step and act once the user interface is loaded.
//
// Start-up order: command line, engine database directory (0700), banner
// line, QApplication (numeric locale "C" right after; SIGTERM, SIGINT and
// SIGHUP quit the event loop from then on), splash screen, QML types,
// user-interface database, PortAudio, audio service, operator audio,
// engine, bridge, code-plug loader, QML engine, waterfall connections, tray
// actions, splash timer, event loop. Shut-down runs the reverse in the order
// of shutdown_steps. A data folder that cannot be made or written, or a
// user-interface database that cannot be opened, ends the start with a
// message naming it (standard error, and a dialog on a desktop) and -1. So
// does a sound system that has not answered PortAudio's device scan within
// a minute; from a few seconds on the splash says what the start waits for.

#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

class QQmlApplicationEngine;
class backend_stub_qt;
class engine_factory;

namespace shell {

// Domain-style name of the maker: the engine database lives below it and
// the organisation name starts with it.
inline constexpr const char* vendor_id = "tevok.com";
inline constexpr const char* application_name = "ULMAR";

// What the command line asks for.
struct command_line {
    QString profile;
    bool fullscreen = false;
    std::string server_enable = "0";
    std::string server_port = "11102";
    bool server_ipv6 = false;
    // "-h": the caller prints usage_text and ends with 0.
    bool help = false;
};

// Examines argv[1..argc-1] left to right; an argument matches the first
// option it begins with (-h, -p, -fullscreen, -s, -6). Writes the option
// echoes on `err`. Stops at "-h". "-p" or "-s" without a value is ignored.
command_line parse_command_line(int argc, const char* const* argv, std::ostream& err);

// The three usage lines naming the program as invoked.
std::string usage_text(const std::string& program);

// "<root>/<vendor>/db_1_7<profile>", root being the application-data
// location read before the QApplication exists.
QString engine_db_directory(const QString& data_root, const QString& profile);
// The relative part, "/<vendor>/db_1_7<profile>".
QString engine_db_relative(const QString& profile);
// "<app data folder>/_1_7<profile>ulmar_1_1.sqlite3".
QString ui_database_file(const QString& app_data_folder, const QString& profile);
// "<vendor><profile>".
QString organisation_name(const QString& profile);

// Creates `relative` below `root` with its missing parents; the last
// directory becomes owner-only (0700) unless it already is, and must take
// new files. Empty when all is well; otherwise why not ("Read-only file
// system", "cannot create it in /x: Permission denied" ...).
QString make_private_directory(const QString& root, const QString& relative);
// Empty when `directory` exists and new files can be made in it;
// otherwise why not.
QString writable_directory_problem(const QString& directory);

// The engine's start-up options.
std::map<std::string, std::string> engine_options(const command_line& cl,
                                                  const QString& db_directory);

// ---- the window's own stores (store_notices.cpp) ----
// Before each opens, a file SQLite reads as damaged is moved aside and kept
// (database/store_file.h) and a fresh store is made; the operator is told
// at start which store it was, what was lost, where the damaged file lies
// and how to get it back (the bridge's storeNotices). A damaged file that
// cannot be moved ends the start with a message naming it.
struct store_check {
    QString notice;   // what the operator is told; empty when the file was sound
    QString problem;  // set when the start cannot go on
};
// The table database ("…ulmar_1_1.sqlite3": contacts, conversations,
// activity, new stations, own calls, bands).
store_check set_aside_window_store(const QString& file);
// The window's configuration store (its LocalStorage database).
store_check set_aside_config_store(const QString& file);
// The name the window gives its configuration store: the second argument
// after the program, when there is one, then "SorvaneMessengerDB".
QString config_store_name(const QStringList& arguments);
// The notice of tables the window's store could not make (the table
// models' tableFailures), empty when there were none.
QString table_failures_notice(const QString& file, const QStringList& failures);

// The splash picture fitted into 512 x 341 (times the device-pixel ratio),
// keeping its aspect ratio, tagged with the ratio.
QPixmap scaled_splash(const QPixmap& picture, qreal ratio);

struct shell_hooks {
    // Builds the engine; null: the program's own parts.
    engine_factory* factory = nullptr;
    // The root QML document.
    QString main_qml = QStringLiteral("qrc:/main.qml");
    // Called with the name of each start-up and shut-down step as it runs.
    std::function<void(const std::string& step)> step;
    // Shows why the start failed (the program then returns -1); null: a
    // dialog when a display exists. The message also goes to standard
    // error either way.
    std::function<void(const QString& message)> start_failure;
    // Initialises the sound system in place of PortAudio (a test's sound
    // server that does not answer); null: Pa_Initialize.
    std::function<void()> sound_system;
    // Called once the QML is loaded and the tray actions exist, before the
    // event loop runs.
    std::function<void(QQmlApplicationEngine& qml, backend_stub_qt& bridge)> loaded;
};

// The whole program; returns the process's exit code.
int run_program(int argc, char** argv, const shell_hooks& hooks = {});

// Registers the eight user-interface types with QML, in the program's
// order, then the windows' shortcut type (WindowShortcut, whose keys no
// focused text field takes), naming each through `step` when given.
void register_qml_types(const std::function<void(const std::string&)>& step = {});

// Stores engine settings for `profile` before its engine first runs (the
// engine's defaults never replace a stored value). `replace`: a stored
// value gives way; otherwise it stays. `data_root` as for
// engine_db_directory; the directory is made when missing.
bool store_engine_settings(const QString& data_root, const QString& profile,
                           const std::vector<std::pair<std::string, std::string>>& settings,
                           bool replace);

}  // namespace shell
