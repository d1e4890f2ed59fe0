// The program's shell: command line, data locations, option map, splash,
// and the program run in this process and as a child process.

#include <QAction>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>

#include <sys/socket.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <sstream>

#include "app/backend_stub_qt.h"
#include "database/database.h"
#include "capture.h"
#include "in_process.h"
#include "program_fixture.h"

namespace apptest {
namespace {

// Path of the built program that the tests of group Program start as a child process; the usage
// text is expected to repeat it as given.
const std::string program = ULMAR_PROGRAM;

// One command line and what the parser must make of it. `args` leaves out the program's name,
// which parse() puts in front. Port and enable flag are text because they go on as text into the
// engine's option map. `echoes` is the whole error output, compared exactly.
struct parse_row {
    std::vector<std::string> args;
    std::string profile;
    bool fullscreen;
    std::string enable;
    std::string port;
    bool ipv6;
    bool help;
    std::string echoes;
};

// Runs the parser on `args` and hands back what it wrote through `echoes`, replacing the earlier
// content. The pointers in `argv` refer to the strings in `args`, which must live until the call
// returns. No null pointer closes the array, unlike the one main() gets, so the parser has the
// count alone to tell it where to stop.
shell::command_line parse(const std::vector<std::string>& args, std::string& echoes) {
    std::vector<const char*> argv{"ulmar"};
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream err;
    auto cl = shell::parse_command_line(static_cast<int>(argv.size()), argv.data(), err);
    echoes = err.str();
    return cl;
}

// The rows fix the less obvious rules. A later -p replaces an earlier one, and a final -p without
// a value empties the profile again. "-px" is taken as -p. A final -s changes nothing, while a
// final -6 still switches IPv6 on and echoes an empty value. -help ends the reading, so the
// -fullscreen after it has no effect. Words that are no option are passed over silently.
TEST(CommandLine, OptionsAsTheProgramReadsThem) {
    const std::vector<parse_row> rows{
        {{}, "", false, "0", "11102", false, false, ""},
        {{"-p", "a", "-p", "b"}, "b", false, "0", "11102", false, false,
         "profile arg: a\nprofile arg: b\n"},
        {{"-px", "a"}, "a", false, "0", "11102", false, false, "profile arg: a\n"},
        {{"-p"}, "", false, "0", "11102", false, false, ""},
        {{"-p", "a", "-p"}, "", false, "0", "11102", false, false, "profile arg: a\n"},
        {{"-s", "5000", "-6"}, "", false, "1", "5000", true, false,
         "pelorix server port arg: 5000\npelorix server ipv6 arg: \n"},
        {{"-6", "x"}, "", false, "0", "11102", true, false, "pelorix server ipv6 arg: x\n"},
        {{"-s"}, "", false, "0", "11102", false, false, ""},
        {{"-fullscreen"}, "", true, "0", "11102", false, false, "fullscreen arg\n"},
        {{"-p", "x", "-help", "-fullscreen"}, "x", false, "0", "11102", false, true,
         "profile arg: x\n"},
        {{"unknown", "42"}, "", false, "0", "11102", false, false, ""},
        {{"-p", "\xc3\xa9t\xc3\xa9"}, "\xc3\xa9t\xc3\xa9", false, "0", "11102", false, false,
         "profile arg: \xc3\xa9t\xc3\xa9\n"},
    };
    for (const auto& row : rows) {
        std::string echoes;
        const auto cl = parse(row.args, echoes);
        // The label joins the arguments of the row, so that a failed expectation in this loop
        // shows which command line it belongs to.
        std::string label;
        for (const auto& a : row.args) label += a + " ";
        SCOPED_TRACE(label);
        // toStdString() gives UTF-8, so the row with accented letters checks that the bytes c3 a9
        // come through the conversion to QString and back unchanged.
        EXPECT_EQ(cl.profile.toStdString(), row.profile);
        EXPECT_EQ(cl.fullscreen, row.fullscreen);
        EXPECT_EQ(cl.server_enable, row.enable);
        EXPECT_EQ(cl.server_port, row.port);
        EXPECT_EQ(cl.server_ipv6, row.ipv6);
        EXPECT_EQ(cl.help, row.help);
        EXPECT_EQ(echoes, row.echoes);
    }
}

// Compares whole maps, so an additional entry fails as surely as a missing one. This matters for
// IPv6: without -6 its key is absent, not "0".
TEST(CommandLine, OptionMapOfTheEngine) {
    std::string echoes;
    using map = std::map<std::string, std::string>;
    EXPECT_EQ(shell::engine_options(parse({}, echoes), "/d/db_1_7"),
              (map{{"db_path", "/d/db_1_7"},
                   {"pelorix_server_enable", "0"},
                   {"pelorix_server_port", "11102"}}));
    // With -s the enable flag turns to "1" and the port replaces the default of 11102; only now
    // does the IPv6 key appear.
    EXPECT_EQ(shell::engine_options(parse({"-s", "5000", "-6"}, echoes), "/d"),
              (map{{"db_path", "/d"},
                   {"pelorix_server_enable", "1"},
                   {"pelorix_server_port", "5000"},
                   {"pelorix_server_ipv6", "1"}}));
}

// The name is repeated in each line just as the caller passed it, path included. The help test
// further down relies on this when it expects the full path of the built program.
TEST(CommandLine, UsageText) {
    EXPECT_EQ(shell::usage_text("./ulmar"),
              "usage: ./ulmar -h                                (help)\n"
              "       ./ulmar -p <profile string>               (load profile)\n"
              "       ./ulmar -s <pelorix server port>       (enable pelorix server on port)\n");
}

// The profile is appended without a separator, so "test" turns db_1_7 into db_1_7test. The
// engine's folders of different profiles lie side by side below one organisation folder, whereas
// the user interface gets an organisation folder for each profile, with the profile repeated
// inside the file name.
TEST(Locations, EngineDirectoryAndUserInterfaceFileByProfile) {
    EXPECT_EQ(shell::engine_db_directory("/x/share", ""), "/x/share/tevok.com/db_1_7");
    EXPECT_EQ(shell::engine_db_directory("/x/share", "test"), "/x/share/tevok.com/db_1_7test");
    EXPECT_EQ(shell::organisation_name("test"), "tevok.comtest");
    EXPECT_EQ(shell::ui_database_file("/x/share/tevok.comtest/ULMAR", "test"),
              "/x/share/tevok.comtest/ULMAR/_1_7testulmar_1_1.sqlite3");
}

// The expected sizes follow from a box of 512 by 341. A picture of 1024 by 682 is halved on both
// sides; a square one of 700 is limited by the height and becomes 341 by 341. At a pixel ratio of
// 2 the first picture keeps its 1024 by 682 pixels, which the ratio set on it shows as 512 by 341
// again.
TEST(Splash, FitsTheBoxKeepingItsShape) {
    int argc = 1;
    char name[] = "shell_test";
    char* argv[] = {name, nullptr};
    // The platform has to be chosen before the application object exists, as Qt reads this
    // variable while constructing it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A QPixmap may only be made while a QGuiApplication exists. The object ends with this test,
    // which leaves room for the one that the in-process tests create later: Qt allows one at a
    // time. It also keeps references to `argc` and `argv`, so both are declared before it.
    QGuiApplication app(argc, argv);
    const QPixmap wide = shell::scaled_splash(QPixmap(1024, 682), 1.0);
    EXPECT_EQ(wide.size(), QSize(512, 341));
    const QPixmap square = shell::scaled_splash(QPixmap(700, 700), 1.0);
    EXPECT_EQ(square.size(), QSize(341, 341));
    const QPixmap hidpi = shell::scaled_splash(QPixmap(1024, 682), 2.0);
    EXPECT_EQ(hidpi.size(), QSize(1024, 682));
    EXPECT_EQ(hidpi.devicePixelRatio(), 2.0);
}

// ---- the built program, as a child process ----

// The program has built its engine and bridge (standard error is not
// buffered: wait for the whole line).
bool started(const std::string&, const std::string& err) {
    // Either value of the flag counts as started, so a test that cares about the flag has to check
    // its line itself.
    return contains(err, "setting fullscreen flag0\n") || contains(err, "setting fullscreen flag1\n");
}

// The options before -help are read and echoed, the -s after it is not. The error output is
// compared as a whole, so an echo of -s or a stray message would fail the test.
TEST(Program, HelpAnywhereEchoesWhatCameBeforeAndCreatesNothing) {
    program_env env;
    const run_result r = env.run(program, {"-p", "x", "-fullscreen", "-help", "-s", "1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "profile arg: x\nfullscreen arg\n" + shell::usage_text(program));
    EXPECT_TRUE(fs::is_empty(env.data));
}

TEST(Program, ProfileNamesItsOwnDirectoriesAndFiles) {
    program_env env;
    // The profile named here and the one on the command line below must agree, because each
    // profile has an engine store of its own.
    env.store_loopback_settings("test");
    const run_result r = env.run(program, {"-p", "test"}, started);
    const fs::path db_dir = env.data / "tevok.com" / "db_1_7test";
    EXPECT_TRUE(contains(r.out, "DB path is " + db_dir.string() + "\n")) << r.out;
    EXPECT_TRUE(contains(r.err, "profile arg: test\n"));
    EXPECT_TRUE(contains(r.err, "setting fullscreen flag0\n"));
    ASSERT_TRUE(fs::is_directory(db_dir));
    // The mask leaves the nine permission bits, so the comparison demands exactly 0700: full
    // access for the owner and none for group or others.
    EXPECT_EQ(fs::status(db_dir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(env.data / "tevok.comtest" / "ULMAR" / "_1_7testulmar_1_1.sqlite3"));
}

// An empty profile adds nothing to any name, so the engine's folder and the user interface's
// folder both lie below plain tevok.com.
TEST(Program, NoArgumentsUsesTheEmptyProfile) {
    program_env env;
    env.store_loopback_settings();
    const run_result r = env.run(program, {}, started);
    EXPECT_TRUE(contains(r.out, "DB path is " + (env.data / "tevok.com" / "db_1_7").string() + "\n"))
        << r.out;
    EXPECT_TRUE(fs::exists(env.data / "tevok.com" / "ULMAR" / "_1_7ulmar_1_1.sqlite3"));
}

// Nothing follows -6, so its echo ends after the colon and the space.
TEST(Program, ServerOptionsAreEchoed) {
    program_env env;
    env.store_loopback_settings();
    const run_result r = env.run(program, {"-s", "5000", "-6"}, started);
    EXPECT_TRUE(contains(r.err, "pelorix server port arg: 5000\npelorix server ipv6 arg: \n"))
        << r.err;
}

// The start condition accepts both values of the flag, so the line with flag1 is checked
// separately.
TEST(Program, FullScreenFlag) {
    program_env env;
    env.store_loopback_settings();
    const run_result r = env.run(program, {"-fullscreen"}, started);
    EXPECT_TRUE(contains(r.err, "fullscreen arg\n"));
    EXPECT_TRUE(contains(r.err, "setting fullscreen flag1\n")) << r.err;
}

// A final -s has no port to read: the program must start as if the option were not there, and
// without echoing it.
TEST(Program, ServerOptionWithoutAValueIsIgnored) {
    program_env env;
    env.store_loopback_settings();
    const run_result r = env.run(program, {"-s"}, started);
    EXPECT_TRUE(contains(r.err, "setting fullscreen flag0\n")) << r.err;
    EXPECT_FALSE(contains(r.err, "pelorix server port arg"));
}

// The start script's helper stores settings only when asked to: help and
// arguments it does not know write nothing into the user's folders.
TEST(LoopbackSettingsTool, StoresOnlyWhenItUnderstoodItsArguments) {
    const std::string tool = ULMAR_LOOPBACK_SETTINGS;
    // One call of the tool with its exit code and a piece of text that its standard output and its
    // error output must contain. Help ends with 0, a command line that is not understood with 2.
    struct row {
        std::vector<std::string> args;
        int exit_code;
        const char* out;
        const char* err;
    };
    const std::vector<row> rows = {
        {{"--help"}, 0, "usage: ulmar_loopback_settings [-p <profile>]\n", ""},
        {{"-h"}, 0, "usage: ulmar_loopback_settings", ""},
        {{"--bogus"}, 2, "", "unknown argument: --bogus\nusage: "},
        {{"-p", "x", "extra"}, 2, "", "unknown argument: extra\n"},
        {{"-p"}, 2, "", "-p needs a profile name\n"},
    };
    // Each row gets an environment of its own, so that the check for an empty data folder speaks
    // of this one call.
    for (const row& r : rows) {
        program_env env;
        const run_result result = env.run(tool, r.args);
        EXPECT_EQ(result.exit_code, r.exit_code) << r.args[0];
        EXPECT_TRUE(contains(result.out, r.out)) << result.out;
        EXPECT_TRUE(contains(result.err, r.err)) << result.err;
        EXPECT_TRUE(fs::is_empty(env.data)) << r.args[0];
    }
    // The counterpart to the rows above: with arguments it understands, the tool does create the
    // store. Without this, a tool that writes nothing at all would pass.
    program_env env;
    const run_result stored = env.run(tool, {"-p", "test"});
    EXPECT_EQ(stored.exit_code, 0) << stored.err;
    EXPECT_TRUE(fs::is_directory(env.data / "tevok.com" / "db_1_7test"));
}

// ---- the ports the start script's helper chooses ----

// What the helper left in `profile`'s engine store below `data`.
std::string stored(const fs::path& data, const std::string& name, const QString& profile = {}) {
    // The store is opened straight from its directory, whose path comes from the same function
    // that the Locations test checks, so these tests look where the program itself would.
    database db(shell::engine_db_directory(QString::fromStdString(data.string()), profile)
                    .toStdString());
    std::string value;
    db.getSetting(name, value);
    return value;
}

// The data server port that the helper stored. A setting that holds no number makes stoi throw,
// which fails the calling test.
int stored_port(const fs::path& data, const QString& profile = {}) {
    return std::stoi(stored(data, "nossModemServerPort", profile));
}

int stored_advert_port(const fs::path& data, const QString& profile = {}) {
    const std::string advert = stored(data, "modemServerMsDmtAdvertDest", profile);
    EXPECT_EQ(advert.rfind("127.0.0.1:", 0), 0u) << advert;
    return std::stoi(advert.substr(std::strlen("127.0.0.1:")));
}

// Tries the port by binding it and lets go of it at once. The answer therefore describes this
// moment only and reserves nothing.
bool tcp_free(int port) {
    const int fd = net::bind_loopback(SOCK_STREAM, port);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

// The range that applies on this machine, or the library's default when it cannot be read, so that
// callers have a range in either case.
net::port_range kernel_range() {
    const auto range = net::read_ephemeral_range();
    return range ? *range : net::default_ephemeral_range;
}

// The kernel hands ports of its ephemeral range to outgoing connections:
// a data server port stored there was taken, after a restart, by another
// program's connection and stayed unbound for a minute and more.
TEST(LoopbackSettingsTool, ChoosesFreePortsOutsideTheEphemeralRange) {
    // The range is read at run time because it is a setting of the kernel that can differ between
    // machines.
    const net::port_range ephemeral = kernel_range();
    program_env env;
    ASSERT_EQ(env.run(ULMAR_LOOPBACK_SETTINGS, {}).exit_code, 0);
    const int port = stored_port(env.data);
    EXPECT_FALSE(ephemeral.contains(port)) << port;
    // The helper hands out ports in pairs, the stored one and the next above it. Both must lie
    // outside the range, or the upper one could still be lost to a connection.
    EXPECT_FALSE(ephemeral.contains(port + 1)) << port;
    EXPECT_GE(port, 63023);
    // The helper has ended by now, so both ports must be free to bind again.
    EXPECT_TRUE(tcp_free(port) && tcp_free(port + 1)) << port;
    EXPECT_FALSE(ephemeral.contains(stored_advert_port(env.data)));

    // A profile beside it in the same folders gets another pair.
    ASSERT_EQ(env.run(ULMAR_LOOPBACK_SETTINGS, {"-p", "C"}).exit_code, 0);
    const int beside = stored_port(env.data, "C");
    // Two pairs are apart when one begins after the other has ended. If `port` were 63100, taking
    // 63100 and 63101, then `beside` would have to be at least 63102 or at most 63098; 63099 would
    // share 63100.
    EXPECT_TRUE(beside > port + 1 || beside + 1 < port) << port << " " << beside;

    // So does a second station set up before the first one listens, with
    // data folders of its own.
    const fs::path other_data = env.root / "data_b";
    // The variable moves the data location for this one call. It is set back right after, since
    // the last run of the test must find the first profile's store again.
    env.vars["XDG_DATA_HOME"] = other_data.string();
    ASSERT_EQ(env.run(ULMAR_LOOPBACK_SETTINGS, {"-p", "B"}).exit_code, 0);
    env.vars["XDG_DATA_HOME"] = env.data.string();
    // Nothing listens on the ports chosen so far, so trying to bind them would not show that they
    // are taken. The pair stored here must stay clear of both earlier ones all the same.
    const int second = stored_port(other_data, "B");
    EXPECT_FALSE(ephemeral.contains(second) || ephemeral.contains(second + 1)) << second;
    for (int taken : {port, beside})
        EXPECT_TRUE(second > taken + 1 || second + 1 < taken) << taken << " " << second;

    // Run again, the helper keeps what the profile holds.
    ASSERT_EQ(env.run(ULMAR_LOOPBACK_SETTINGS, {}).exit_code, 0);
    // Keeping the port matters because anything set up to reach the station at that number would
    // otherwise lose it whenever the helper runs.
    EXPECT_EQ(stored_port(env.data), port);
}

// Ports an earlier helper chose inside the range are moved; a port the
// operator set there is kept, with a warning.
TEST(LoopbackSettingsTool, MovesOnlyTheEphemeralPortsItChoseItself) {
    const net::port_range ephemeral = kernel_range();
    // The rows use ports 10 and 15 above the lower end, and both must still lie inside the range.
    // With the common Linux range of 32768 to 60999 these are 32778 and 32783.
    if (ephemeral.high - ephemeral.low < 20) GTEST_SKIP() << "ephemeral range too small";
    const int inside = ephemeral.low + 10;
    const std::string inside_text = std::to_string(inside);
    // The stored server port is the same in each row, inside the range. What differs is the
    // announcement address, by which the helper tells its own choice from the operator's: only a
    // loopback address with a port inside the range too leads to a move.
    struct row {
        const char* name;
        std::string advert;
        bool moved;
    };
    for (const row& r : std::vector<row>{
             {"chosen by the helper", "127.0.0.1:" + std::to_string(inside + 5), true},
             {"set by the operator", "255.255.255.255:5000", false},
             {"announced on a stable port", "127.0.0.1:5001", false},
         }) {
        program_env env;
        // The settings must be in place before the helper runs; on an empty store it would choose
        // new ports and the rows would show nothing.
        ASSERT_TRUE(shell::store_engine_settings(
            QString::fromStdString(env.data.string()), {},
            {{"nossModemServerPort", inside_text}, {"modemServerMsDmtAdvertDest", r.advert}},
            true));
        const run_result result = env.run(ULMAR_LOOPBACK_SETTINGS, {});
        ASSERT_EQ(result.exit_code, 0) << r.name << result.err;
        // A move is reported on standard output and must take both settings out of the range. A
        // port that stays is named on the error output instead, and both settings must be exactly
        // as they were stored.
        if (r.moved) {
            const int port = stored_port(env.data);
            EXPECT_FALSE(ephemeral.contains(port) || ephemeral.contains(port + 1)) << port;
            EXPECT_FALSE(ephemeral.contains(stored_advert_port(env.data)));
            EXPECT_TRUE(contains(result.out, "modem data server ports moved from " + inside_text))
                << result.out;
        } else {
            EXPECT_EQ(stored(env.data, "nossModemServerPort"), inside_text) << r.name;
            EXPECT_EQ(stored(env.data, "modemServerMsDmtAdvertDest"), r.advert) << r.name;
            EXPECT_TRUE(contains(result.err, "nossModemServerPort " + inside_text +
                                                 " is kept as set"))
                << r.name << result.err;
        }
    }
}

// Puts the per-user data location below a regular file, so that no folder
// can be made there (root ignores permissions); returns the file.
fs::path block_data_location(program_env& env) {
    // The path leads through a regular file, so creating a folder below it fails for any user,
    // with an error that does not depend on permissions. The temporary stream is closed at the end
    // of its statement, so the file is complete before a program is started.
    const fs::path blocker = env.root / "blocker";
    std::ofstream(blocker) << "a file";
    env.vars["XDG_DATA_HOME"] = (blocker / "share").string();
    return blocker;
}

// A settings folder that cannot be made or written ends the start with a
// line that names it, and exit code -1 (255), not an abort.
TEST(Program, UncreatableDataLocationEndsTheStartNamingTheFolder) {
    program_env env;
    const fs::path blocker = block_data_location(env);
    const run_result r = env.run(program, {});
    // A signal of 0 means that the program ended by itself; an abort would show up here as the
    // signal that killed it.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 255);
    // The message names two paths: the folder that was wanted, and the part of it that stands in
    // the way, here the regular file and not one of the folders missing below it.
    EXPECT_TRUE(contains(r.err, "Failed to create writable directory at " +
                                    (blocker / "share" / "tevok.com" / "db_1_7").string() +
                                    ": cannot create it: " + blocker.string() +
                                    " is not a directory\n"))
        << r.err;
}

// The program with its engine settings folder on a read-only mount, in a
// mount namespace of its own (skipped where none can be made).
run_result run_with_read_only_folder(const program_env& env, const fs::path& folder) {
    // Binding the folder onto itself first makes it a mount point; only then can it be remounted
    // read-only without touching the file system around it. exec puts the program in the place of
    // the shell, so the exit code and signal seen by the test are the program's own.
    const std::string script = "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" "
                               "&& exec \"$2\"";
    // -r maps the user to root inside a new user namespace, which permits the mounts, and -m gives
    // a private mount namespace, so the folder stays writable for the test outside. The word "sh"
    // after the script fills $0; the folder becomes $1 and the program $2.
    return env.run("/usr/bin/unshare", {"-rm", "/bin/sh", "-c", script, "sh", folder.string(), program});
}

TEST(Program, AReadOnlySettingsFolderEndsTheStartNamingTheFolder) {
    {
        // The inner block ends the trial environment before the real cases begin.
        program_env probe;
        // Some systems forbid such namespaces to ordinary users. Trying one with a harmless
        // command tells that apart from a program that fails.
        if (probe.run("/usr/bin/unshare", {"-rm", "/bin/true"}).exit_code != 0)
            GTEST_SKIP() << "no mount namespace here";
    }
    // Two ways to reach the same read-only folder. The second mode is 0750, open to the group, so
    // the program tries to tighten it, and the attempt itself already fails on the read-only
    // mount.
    const struct {
        fs::perms mode;
        std::string why;
    } cases[] = {
        // Already private: no chmod is tried, the write test says why.
        {fs::perms::owner_all, "Read-only file system"},
        {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
         "cannot make it private to its owner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        program_env env;
        // Storing the settings first creates the folder, which must exist before its mode can be
        // set and before it can be mounted.
        env.store_loopback_settings();
        const fs::path folder = env.data / "tevok.com" / "db_1_7";
        // `replace` sets exactly this mode; adding bits to whatever was there could leave the
        // folder in a state that neither case describes.
        fs::permissions(folder, c.mode, fs::perm_options::replace);
        const run_result r = run_with_read_only_folder(env, folder);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_code, 255) << r.err;
        EXPECT_TRUE(contains(r.err, "Failed to create writable directory at " + folder.string() +
                                        ": " + c.why + "\n"))
            << r.err;
        // The line is printed once engine and bridge are built, so its absence shows that the
        // start ended before them.
        EXPECT_FALSE(contains(r.err, "setting fullscreen flag"));
    }
}

// On a desktop the operator, who sees no console, is told in a dialog.
TEST(ProgramOnX, ASettingsFolderThatCannotBeMadeIsShownInADialog) {
    program_env env;
    block_data_location(env);
    const auto r = run_until_a_window_shows(env, ULMAR_PROGRAM);
    EXPECT_TRUE(contains(r.out, "DIALOG")) << r.out << r.err;
    // The dialog comes in addition to the line on the error output, which must still be written
    // for those who start the program from a console.
    EXPECT_TRUE(contains(r.err, "Failed to create writable directory at ")) << r.err;
}

// A logout, a system shut-down or Ctrl+C: the program's own shut-down runs
// and it ends with 0.
TEST(Program, ShutdownSignalsRunTheShutdown) {
    // The default action of all three signals is to kill the process, so an exit code of 0 with no
    // signal recorded shows that the program caught the signal and left in the regular way.
    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"},
                                        std::pair{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        program_env env;
        env.store_loopback_settings();
        // The signal belongs to a program that is up: `started` must have seen its line first,
        // since a signal during the early start would test something else.
        const run_result r = env.run(program, {}, started, std::chrono::seconds(60), signal);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(contains(r.err, std::string(name) + " received, shutting down\n")) << r.err;
        EXPECT_TRUE(contains(r.err, "stop called\n")) << r.err;
    }
}

// ---- the whole program in this process ----

TEST(ProgramInProcess, StartsRunsAndShutsDownInOrder) {
    program_env env;
    env.store_loopback_settings();
    env.enter();
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    // Adopts the locale named in LC_ALL. German writes a comma in decimal numbers, so the "."
    // expected further down shows that the program uses the plain format for numbers by the time
    // its window is loaded.
    std::setlocale(LC_ALL, "");
    // A user interface without a waterfall.
    const fs::path qml = env.root / "bare.qml";
    std::ofstream(qml) << "import QtQuick 2.12\nItem { objectName: \"bare\" }\n";

    std::vector<std::string> steps;
    std::string decimal_point;
    // The starting values are chosen to fail: `others_set` begins as true and the rest as false or
    // -1, so a `loaded` hook that is not called cannot pass for a success.
    bool backend_stub_set = false, qdplug_set = false, others_set = true;
    int radio_raised = -1;
    bool quit_found = false;

    // The hooks let the test follow the program from inside: `step` collects the names of the
    // stages as they pass, and `loaded` gets the engine and the bridge once the user interface
    // exists. They write to the variables above, which therefore have to outlive run_program().
    shell::shell_hooks hooks;
    hooks.main_qml = QUrl::fromLocalFile(QString::fromStdString(qml.string())).toString();
    hooks.step = [&](const std::string& s) { steps.push_back(s); };
    hooks.loaded = [&](QQmlApplicationEngine& engine, backend_stub_qt& bridge) {
        decimal_point = std::localeconv()->decimal_point;
        QQmlContext* context = engine.rootContext();
        // The context property must be this very bridge, so the pointers are compared and not just
        // the presence of a value.
        backend_stub_set = context->contextProperty("backend_stub").value<QObject*>() == &bridge;
        qdplug_set = context->contextProperty("qdplug").value<QObject*>() != nullptr;
        others_set = context->contextProperty("signalint").isValid() ||
                     context->contextProperty("constellation").isValid();

        QObject* root = engine.rootObjects().value(0);
        ASSERT_NE(root, nullptr);
        // Actions are found by their visible text, and the & that marks the keyboard shortcut is
        // part of it: "Se&ttings" is found, "Settings" is not.
        std::map<QString, QAction*> actions;
        for (QAction* a : root->findChildren<QAction*>()) actions[a->text()] = a;
        for (const char* text : {"&Directory", "&Message", "&Radio", "&Waterfall", "R&ecents",
                                 "&Log", "Se&ttings", "&Quit"})
            EXPECT_EQ(actions.count(text), 1u) << text;
        // The spy has to exist before the action is triggered, because it counts only signals
        // raised after its construction.
        QSignalSpy radio(&bridge, &backend_stub_qt::showRadioWindow);
        actions["&Radio"]->trigger();
        radio_raised = radio.count();
        quit_found = actions.count("&Quit") == 1;
        // Quit once the engine has written the two start-up lines.
        auto* poll = new QTimer(root);
        // The timer is a child of `root` and goes away with it. The quit action is captured by
        // value, since the map it is taken from ends with this hook while the timer goes on
        // firing.
        QObject::connect(poll, &QTimer::timeout, [poll, &env, quit = actions["&Quit"]] {
            const std::string log = read_text(env.work / "debug.log");
            if (contains(log, "SQLDatabase is at ")) {
                // The timer is stopped before quitting, so that a further tick during the shutdown
                // cannot trigger the action again.
                poll->stop();
                quit->trigger();
            }
        });
        poll->start(10);
    };

    console c;
    char name[] = "ulmar";
    char* argv[] = {name, nullptr};
    const int result = shell::run_program(1, argv, hooks);
    // Ends the capture before the error output is examined.
    c.take();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(decimal_point, ".");
    EXPECT_TRUE(backend_stub_set);
    EXPECT_TRUE(qdplug_set);
    EXPECT_FALSE(others_set);
    EXPECT_EQ(radio_raised, 1);
    EXPECT_TRUE(quit_found);
    EXPECT_TRUE(contains(c.err(), "contentView is null\n"));
    EXPECT_TRUE(contains(c.err(), "stop called\n"));

    const std::vector<std::string> registrations{
        "register com.tevok.signalint SignalInt",
        "register com.tevok.constellation Constellation",
        "register com.tevok.chat SqlContactModel",
        "register com.tevok.chat SqlBandModel",
        "register com.tevok.chat SqlAllActivityModel",
        "register com.tevok.chat SqlNewStationsModel",
        "register com.tevok.chat SqlMyCallsModel",
        "register com.tevok.chat SqlConversationModel"};
    // The eight types must be registered in this order and directly one after the other: the
    // comparison starts at the first registration and allows no other step in between.
    const auto first = std::find(steps.begin(), steps.end(), registrations.front());
    ASSERT_NE(first, steps.end());
    EXPECT_TRUE(std::equal(registrations.begin(), registrations.end(), first));

    // The stages of start and shutdown in the order they must take. The second half shows what the
    // shutdown depends on: the operator audio is deleted before PortAudio is terminated, the
    // bridge is destroyed before the engine, the options are freed only after the engine, and the
    // application goes last.
    const std::vector<std::string> order{
        "command line", "engine database directory", "application", "splash screen",
        "register com.tevok.signalint SignalInt", "user-interface database",
        "PortAudio initialised", "audio service started", "operator audio", "engine", "bridge",
        "code-plug loader", "user interface loaded", "tray actions",
        "operator audio stopped", "stop called", "bridge threads stopped",
        "control connection closed", "engine stopped", "operator audio deleted",
        "PortAudio terminated", "QML engine destroyed", "code-plug loader destroyed",
        "bridge destroyed", "engine destroyed", "options freed", "audio service stopped",
        "application destroyed"};
    // Steps that are not in the list are dropped, so new ones may be added without changing this
    // test. A listed step that occurs twice stays in twice and makes the comparison fail.
    std::vector<std::string> seen;
    for (const auto& s : steps)
        if (std::find(order.begin(), order.end(), s) != order.end()) seen.push_back(s);
    EXPECT_EQ(seen, order);

    const std::string log = read_text(env.work / "debug.log");
    // The leading bracket closes the part of the log line in front of the level, which is left out
    // because it differs from run to run.
    EXPECT_TRUE(contains(log, "] [INFO] ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64) starting up...\n"))
        << log;
    const std::string ui_file = (env.data / "tevok.com" / "ULMAR" / "_1_7ulmar_1_1.sqlite3").string();
    EXPECT_TRUE(contains(log, "] [INFO] SQLDatabase is at " + ui_file + "\n")) << log;
}

// The real window, bridge and engine: once the engine link opens, the
// window asks for the engine's settings and applies the replies.
TEST(ProgramInProcess, WindowLoadsTheEngineSettingsOnceTheLinkOpens) {
    program_env env;
    env.store_loopback_settings();
    // Stored before the program starts, so that the values can reach the window only through the
    // engine. The window does not show the second one as it is stored: "2" must arrive as 2000.
    ASSERT_TRUE(shell::store_engine_settings(QString::fromStdString(env.data.string()), {},
                                             {{"myCall", "W1AW"}, {"PreambleShort", "2"}}, true));
    env.enter();

    // The poll copies the values out on each tick, because the QML objects they come from no
    // longer exist once the run has returned.
    QString my_call, title;
    int preamble = 0;
    bool initialized = false;
    shell::shell_hooks hooks;
    hooks.loaded = [&](QQmlApplicationEngine& engine, backend_stub_qt&) {
        const loaded_ui ui = find_ui(engine);
        ASSERT_TRUE(ui.root && ui.window && ui.quit);
        QObject* root = ui.root;
        QObject* window = ui.window;
        QAction* quit = ui.quit;
        // Quits once both replies are applied; the bound only keeps a broken
        // build from hanging the suite.
        auto* poll = new QTimer(root);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // The hook's own variables are captured by value, as the timer outlives the hook. The
        // results are captured by reference, as they belong to the test and outlast the run.
        QObject::connect(poll, &QTimer::timeout, [=, &my_call, &title, &preamble, &initialized] {
            my_call = root->property("myCall").toString();
            preamble = root->property("preamble_short").toInt();
            initialized = root->property("initialized").toBool();
            title = window->property("title").toString();
            // When time runs out the program is ended in the same way, and the expectations after
            // the run then fail with the last values seen.
            if ((my_call == QStringLiteral("W1AW") && preamble == 2000) ||
                std::chrono::steady_clock::now() > deadline) {
                poll->stop();
                quit->trigger();
            }
        });
        poll->start(10);
    };

    EXPECT_EQ(run_quietly(hooks), 0);
    EXPECT_EQ(my_call.toStdString(), "W1AW");
    EXPECT_EQ(preamble, 2000);
    EXPECT_TRUE(initialized);
    EXPECT_EQ(title.toStdString(), "ULMAR ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)");
}

// The grid square field of the page on top of `stack` takes input: the
// page has its stored values.
bool grid_field_open(QObject* stack) {
    // An empty stack gives a null page and a page of another kind has no such field; both count as
    // not open, so this can be polled while pages are changing.
    auto* page = stack->property("currentItem").value<QObject*>();
    QObject* field = page ? page->findChild<QObject*>(QStringLiteral("gridField")) : nullptr;
    return field && field->property("enabled").toBool();
}

// The station page with the real bridge and engine: a grid square entered
// on it reaches the engine's settings as the square's corner.
TEST(ProgramInProcess, StationPageStoresTheGridSquaresPosition) {
    program_env env;
    env.store_loopback_settings();
    env.enter();

    // Stays empty unless the expected answer arrives, so a run that ends at its time limit fails
    // the last expectation.
    QString stored;
    shell::shell_hooks hooks;
    hooks.loaded = [&](QQmlApplicationEngine& engine, backend_stub_qt& bridge) {
        const loaded_ui ui = find_ui(engine);
        ASSERT_TRUE(ui.root && ui.window && ui.quit);
        QObject* root = ui.root;
        QObject* window = ui.window;
        QAction* quit = ui.quit;
        // Answers to other requests, and a latitude other than the one entered, come through the
        // same signal and are passed over. Only the expected value is recorded and ends the
        // program. In FN20 the N is the fourteenth letter, so the southern edge lies at 13 * 10 -
        // 90 = 40 degrees, and the final 0 adds nothing.
        QObject::connect(&bridge, &backend_stub_qt::settingsDbGetSetting, &bridge,
                         [&stored, quit](const QVariant& name, const QVariant& value) {
                             if (name.toString() == QStringLiteral("GpsLocationLat") &&
                                 value.toString() == QStringLiteral("40.000000000000")) {
                                 stored = value.toString();
                                 quit->trigger();
                             }
                         });
        auto* poll = new QTimer(root);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Progress is kept behind a shared pointer: the timer's function holds copies of what it
        // captures and cannot change them, but it can change the number they point to.
        auto step = std::make_shared<int>(0);
        // Each tick does at most one step, and only when its condition holds. Step 0 waits for the
        // window's settings and opens the page, 1 waits for the field and enters the square, 2
        // waits until the page is closed and asks for the latitude. In 3 nothing is left to do
        // here; the connection above ends the run.
        QObject::connect(poll, &QTimer::timeout, [=, &bridge] {
            if (std::chrono::steady_clock::now() > deadline) {
                poll->stop();
                quit->trigger();
                return;
            }
            QObject* stack = window->findChild<QObject*>(QStringLiteral("settingsStack"));
            ASSERT_NE(stack, nullptr);
            // Runs a line of script as if it stood in the stack's own QML file, which is what
            // makes `settingsStack` and `StackView` known to it. A failed script is reported with
            // EXPECT, because ASSERT cannot be used in a function that returns a value.
            const auto run = [stack](const QString& script) {
                QQmlExpression e(qmlContext(stack), stack, script);
                const QVariant result = e.evaluate();
                EXPECT_FALSE(e.hasError()) << e.error().toString().toStdString();
                return result;
            };
            if (*step == 0 && root->property("initialized").toBool()) {
                run(QStringLiteral("settingsStack.push('qrc:/qml/OperatorSettingsPage.qml', {}, StackView.Immediate)"));
                *step = 1;
            } else if (*step == 1 && grid_field_open(stack)) {
                // Once the page has its stored values it takes the square
                // and closes at once, as the operator would leave it.
                run(QStringLiteral("settingsStack.currentItem.gridEntered('FN20');"
                                   " settingsStack.pop(StackView.Immediate)"));
                *step = 2;
            } else if (*step == 2 && !root->property("inStationView").toBool()) {
                // Requests are served in order: this answer follows the store.
                QMetaObject::invokeMethod(&bridge, "getSetting",
                                          Q_ARG(QString, QStringLiteral("GpsLocationLat")));
                *step = 3;
            }
        });
        poll->start(10);
    };

    EXPECT_EQ(run_quietly(hooks), 0);
    EXPECT_EQ(stored.toStdString(), "40.000000000000");
}

// The built program on a virtual X display, without test hooks: its window
// comes up with the product's title and something drawn in it.
TEST(ProgramOnX, MainWindowAppearsAndIsDrawn) {
    program_env env;
    env.store_loopback_settings();
    // With the variable gone, Qt chooses its platform by the display that xvfb-run provides.
    env.vars.erase("QT_QPA_PLATFORM");
    const std::string shot = std::string(ULMAR_ARTIFACT_DIR) + "/ulmar_window.png";
    std::filesystem::create_directories(ULMAR_ARTIFACT_DIR);
    // A picture left by an earlier run would satisfy the check for its existence below.
    std::filesystem::remove(shot);
    // Waits (bounded) for a mapped window whose title begins "ULMAR", then
    // photographs it and counts its colours; the program is ended after.
    const std::string script =
        "\"$1\" & pid=$!\n"
        "win=''\n"
        "for i in $(seq 1 240); do\n"
        "  win=$(xwininfo -root -tree 2>/dev/null | grep '\"ULMAR' | head -1 | awk '{print $1}')\n"
        "  if [ -n \"$win\" ] && xwininfo -id \"$win\" | grep -q 'IsViewable'; then break; fi\n"
        "  win=''; sleep 0.25\n"
        "done\n"
        "if [ -z \"$win\" ]; then echo 'NO WINDOW'; kill $pid; wait $pid; exit 1; fi\n"
        "sleep 1\n"
        "xwininfo -id \"$win\" | grep 'xwininfo: Window id'\n"
        "import -window \"$win\" \"$2\"\n"
        "echo \"COLOURS $(convert \"$2\" -format %k info:)\"\n"
        "kill $pid; wait $pid\n";
    // The word "sh" fills $0, so the program is $1 and the picture $2 in the script. The limit of
    // 180 s leaves room for the script's own wait, which sleeps for up to 240 * 0.25 = 60 s before
    // it gives up on the window.
    const auto r = env.run("/usr/bin/xvfb-run",
                           {"-a", "-s", "-screen 0 1024x768x24", "/bin/sh", "-c", script, "sh",
                            ULMAR_PROGRAM, shot},
                           {}, std::chrono::seconds(180));
    ASSERT_FALSE(contains(r.out, "NO WINDOW")) << r.err;
    // The script prints the line of xwininfo that carries the window's title in quotes, so this
    // confirms whose window was photographed.
    EXPECT_TRUE(contains(r.out, "\"ULMAR")) << r.out;
    ASSERT_TRUE(std::filesystem::exists(shot)) << r.out << r.err;
    const auto at = r.out.find("COLOURS ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // The number begins 8 characters on, behind "COLOURS ". A window that came up but was not
    // drawn would have a single colour.
    EXPECT_GT(std::stoi(r.out.substr(at + 8)), 1) << "the window is one flat colour";
}

// The distinct colours of the rows [top, bottom) of a picture, counted up
// to `enough`.
int colours_in_rows(const QImage& picture, int top, int bottom, int enough) {
    QSet<QRgb> seen;
    // The rows are clipped to the picture, so a range that lies outside it gives 0. Stopping at
    // `enough` saves going through the rest of a colourful picture, and it means that a result
    // equal to `enough` stands for that many or more.
    for (int y = std::max(top, 0); y < std::min(bottom, picture.height()); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            seen.insert(picture.pixel(x, y));
            if (seen.size() >= enough) return enough;
        }
    return seen.size();
}

// Run by ProgramOnX.EveryTabShowsItsPage under xvfb-run, skipped otherwise:
// the whole program in this process on the virtual display. Once a channel
// is stored the radio page names it and its frequency, at most 5 s after
// the window was loaded; then every tab is photographed and must show more
// than its background.
TEST(OnVirtualX, EveryTabShowsItsPage) {
    if (!std::getenv("ULMAR_TEST_ON_VIRTUAL_X")) GTEST_SKIP() << "runs under xvfb-run only";
    program_env env;
    env.store_loopback_settings();
    env.vars.erase("QT_QPA_PLATFORM");
    env.enter();
    const std::string dir = std::string(ULMAR_ARTIFACT_DIR) + "/tabs";
    std::filesystem::create_directories(dir);

    bool finished = false;
    // Keeps its -1 if the radio page does not name the channel, which the check for at least 0
    // then reports.
    qint64 shown_after_ms = -1;
    std::map<std::string, int> colours;
    shell::shell_hooks hooks;
    hooks.loaded = [&](QQmlApplicationEngine& engine, backend_stub_qt& bridge) {
        const loaded_ui ui = find_ui(engine);
        ASSERT_TRUE(ui.root && ui.window && ui.quit);
        // Clock, tab and counter are shared pointers because the steps below hold copies of their
        // captures and run after this hook has returned.
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        backend_stub_qt* b = &bridge;
        QObject* root = ui.root;
        QObject* window = ui.window;
        auto* quick = qobject_cast<QQuickWindow*>(window);
        ASSERT_NE(quick, nullptr);
        QObject* radio = window->findChild<QObject*>(QStringLiteral("radioPage"));
        ASSERT_NE(radio, nullptr);
        // Gives an empty text for an item that does not exist, so a comparison with it is simply
        // false and the step waits on.
        auto text_of = [radio](const char* name) {
            QObject* o = radio->findChild<QObject*>(QString::fromLatin1(name));
            return o ? o->property("text").toString() : QString();
        };
        const std::vector<std::string> tabs = {"RADIO", "RECENTS", "DIRECTORY", "KEYPAD", "SETTINGS"};
        // Goes with `tabs` position by position: the number that selects the tab of the same
        // place.
        const std::vector<int> stacks = {0, 1, 2, 3, 4};
        auto tab = std::make_shared<std::size_t>(0);
        auto settle = std::make_shared<int>(0);
        // The script's steps run one after the other; a step that returns false is called again,
        // and one that returns true hands over to the next. First the channel is stored, then the
        // radio page has to show it, then the tabs are photographed.
        play_script(root, ui.quit, {
            [=] {
                if (!root->property("initialized").toBool()) return false;
                // Stored only once the window is initialized. The frequency given as 7102000.0
                // must appear on the page as 7102.00, that is, divided by a thousand and with two
                // decimals.
                store_channel(b, QStringLiteral("CH7"), 7102000.0);
                return true;
            },
            [=, &shown_after_ms] {
                if (text_of("channelName") != QStringLiteral("CH7") ||
                    text_of("frequencyDisplay") != QStringLiteral("7102.00"))
                    return false;
                shown_after_ms = clock->elapsed();
                return true;
            },
            [=, &colours] {
                // Each tab gets a few polls to be drawn before its picture.
                if (*settle == 0) {
                    // Selects the tab only on the first call for it, while the counter is 0; the
                    // calls after that just wait.
                    QQmlExpression select(qmlContext(window), window,
                                          QStringLiteral("selectStack(%1)").arg(stacks[*tab]));
                    select.evaluate();
                    EXPECT_FALSE(select.hasError()) << select.error().toString().toStdString();
                }
                // The first call raises the counter to 1 and the thirtieth to 30, which lets the
                // picture be taken. The counter then returns to 0, so that the next call selects
                // the next tab.
                if (++*settle < 30) return false;
                *settle = 0;
                const QImage picture = quick->grabWindow();
                picture.save(QString::fromStdString(dir + "/" + tabs[*tab] + ".png"));
                // The page lies between the status bar and the tab bar.
                colours[tabs[*tab]] = colours_in_rows(picture, 45, picture.height() - 70, 16);
                // Moves on to the next tab and ends the step after the fifth, when the index
                // equals the number of tabs.
                return ++*tab == tabs.size();
            },
        }, finished);
    };

    EXPECT_EQ(run_quietly(hooks), 0);
    // Checked before the colours are: if the script broke off early, the map would lack tabs, and
    // the loop over it would say nothing about those.
    ASSERT_TRUE(finished);
    EXPECT_GE(shown_after_ms, 0);
    EXPECT_LE(shown_after_ms, 5000) << "the radio page named its channel after " << shown_after_ms << " ms";
    for (const auto& [name, count] : colours) EXPECT_GE(count, 16) << name << " shows an empty page";
}

// The test above, run again on a virtual X display of its own.
TEST(ProgramOnX, EveryTabShowsItsPage) {
    program_env env;
    // Replaces the variables of the environment as a whole; the one set here is what the test
    // above looks for before it agrees to run.
    env.vars = {{"ULMAR_TEST_ON_VIRTUAL_X", "1"}};
    // The link leads to the running test binary, which starts itself again with a filter for the
    // one test.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Two xvfb-run -a started together both take the first free display
    // number; this one starts its search elsewhere.
    const std::string first_display = std::to_string(200 + ::getpid() % 500);
    // The search for a free display begins between 200 and 699, depending on the process number.
    const auto r = env.run("/usr/bin/xvfb-run",
                           {"-a", "-n", first_display, "-s", "-screen 0 1024x768x24", self,
                            "--gtest_filter=OnVirtualX.EveryTabShowsItsPage"},
                           {}, std::chrono::seconds(180));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // A skipped test also ends with exit code 0, so the code alone would not show that anything
    // ran. The summary counts passed tests only and would then not say 1.
    EXPECT_TRUE(contains(r.out, "[  PASSED  ] 1 test")) << r.out;
}

}  // namespace
}  // namespace apptest
