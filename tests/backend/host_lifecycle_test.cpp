// The engine host's construction, stop and destruction.

#include <gmock/gmock.h>

#include "database/database.h"
#include "encoderctrlmsg.pb.h"
#include "lqadbctrlmsg.pb.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"
#include "storenoticemsg.pb.h"
#include "host_fixture.h"
#include "loopback_ports.h"

namespace hosttest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST_F(HostTest, BuildsTheEngineInOrderAndThenStartsItsThreads) {
    // SetUp fills in only db_path, so this second entry makes the comparison at the end cover more
    // than the path every test sets.
    options["pelorix_server_enable"] = "0";
    start();
    // The journal is read as soon as the constructor returns, without waiting, so all these steps
    // must happen inside it. The thread entries have a fixed order because start_thread notes the
    // name before it starts the thread. ElementsAre fails on an extra entry as well as on a
    // missing one.
    EXPECT_THAT(world.journal(),
                ElementsAre("GPS built", "sound card built",
                            // the database and its defaults exist before the sound card
                            "sound card load_config audioOutputDevice=--",
                            "sound card open_device", "modem built on the sound card channel 0",
                            "link controller built", "radio controller built", "thread control",
                            "thread heartbeat", "thread raw data", "thread constellation",
                            "thread microphone", "thread GPS"));
    EXPECT_EQ(world.options_seen, options) << "the link controller gets the whole map";
}

// Components are not destroyed in the exact reverse of their building: the link controller is
// built before the radio controller and also goes before it. The GPS, built first, goes last.
TEST_F(HostTest, StopsComponentsJoinsThenDestroysInOrder) {
    start();
    // Marks where the start-up entries end, so that only what stop and destruction add is compared
    // below.
    const size_t built = world.journal().size();
    host->stop();
    ::testing::internal::CaptureStdout();
    // The capture begins after stop() has returned, so the text compared below comes from
    // destruction alone. As each stop entry may appear only once in the list, destroying a stopped
    // host must not stop its components again.
    host.reset();
    const std::string out = ::testing::internal::GetCapturedStdout();

    const auto j = world.journal();
    EXPECT_THAT(std::vector<std::string>(j.begin() + static_cast<long>(built), j.end()),
                ElementsAre("radio controller stop", "link controller stop", "sound card stop",
                            "modem stop", "link controller destroyed",
                            "radio controller destroyed", "modem destroyed",
                            "sound card destroyed", "GPS destroyed"));
    EXPECT_EQ(out, "backend exiting\n");
}

TEST_F(HostTest, DestroyingWithoutStopStopsFirst) {
    start();
    host.reset();
    const auto j = world.journal();
    EXPECT_NE(std::find(j.begin(), j.end(), "modem stop"), j.end());
}

TEST_F(HostTest, DebugLogGoesToTheWorkingDirectoryWithEveryLineAlsoPublished) {
    start();
    ULOG_INFO("hello from a test");
    ASSERT_TRUE(await_log("hello from a test"));
    // Destroying the host first means nothing more is written to debug.log while it is read. The
    // published events outlive the host, because they wait in a mailbox that does not belong to
    // it.
    host.reset();

    EXPECT_FALSE(fs::exists(db_dir / "debug.log"));
    const std::string file = read_file(work_dir / "debug.log");
    // Every line of the file was published with the same bytes, in order.
    std::string published_lines;
    // events() keeps what earlier calls took from the mailbox, so the lines await_log has already
    // read are included here.
    for (const auto& e : events())
        if (e.type() == LOG_EVENT) published_lines += e.payload();
    EXPECT_EQ(file, published_lines);
    EXPECT_THAT(file, HasSubstr("] [INFO] hello from a test\n"));
}

TEST_F(HostTest, DebugLogAppendsToTheFileOfTheLastRun) {
    {
        // The stream is a temporary, closed at the end of this statement, so the text is in the
        // file before the host opens it.
        std::ofstream(work_dir / "debug.log", std::ios::binary) << "earlier run\n";
    }
    start();
    ULOG_INFO("this run");
    ASSERT_TRUE(await_log("this run"));
    host.reset();
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test. A file that had been truncated would give npos instead of 0.
    EXPECT_EQ(read_file(work_dir / "debug.log").rfind("earlier run\n", 0), 0u);
}

TEST_F(HostTest, FailedRenamesOfATurnoverAreReportedWhenDebugIsOn) {
    {
        // The inner scope closes this database before the host opens the same files. The stored
        // value stays in force, since the defaults do not replace existing settings.
        database db(db_dir.string());
        db.newSetting("enableDebug", "1");
        std::ofstream(work_dir / "debug.log", std::ios::binary)
            << std::string(debug_log::turnover_size, 'x');
    }
    start();
    // debug.log.0 .. .2 do not exist yet: three renames fail.
    ULOG_INFO("past the limit");
    ASSERT_TRUE(await_log("past the limit"));
    // The three failures may be published one after another, so the count is polled; events()
    // accumulates, and lines seen in one round still count in the next.
    ASSERT_TRUE(eventually([&] { return count_logs("Rename Error: ") == 3; }));
    EXPECT_TRUE(fs::exists(work_dir / "debug.log.0"));
}

// The two strings are the values as stored; the two booleans are the flags expected from them.
struct flag_case {
    const char* debug;
    const char* extra;
    bool debug_on;
    bool extra_on;
};

// Google Test finds this by argument-dependent lookup and prints the settings in a failure message
// instead of the raw bytes of the struct.
void PrintTo(const flag_case& c, std::ostream* os) {
    *os << "enableDebug=" << c.debug << " enableExtraDebug=" << c.extra;
}

class LogLevelFlags : public HostTest, public ::testing::WithParamInterface<flag_case> {};

TEST_P(LogLevelFlags, FollowTheStoredSettingsAtStart) {
    {
        database db(db_dir.string());
        db.newSetting("enableDebug", GetParam().debug);
        db.newSetting("enableExtraDebug", GetParam().extra);
    }
    start();
    // Checked without waiting: the flags must already be set when the constructor returns.
    EXPECT_EQ(bus::debug_enabled(), GetParam().debug_on);
    EXPECT_EQ(bus::extra_debug_enabled(), GetParam().extra_on);
}

// Only the exact strings "1" and "true" switch a flag on. The third case stores "yes" and "TRUE"
// and expects both flags off, so the comparison heeds upper and lower case.
INSTANTIATE_TEST_SUITE_P(Values, LogLevelFlags,
                         ::testing::Values(flag_case{"1", "0", true, false},
                                           flag_case{"0", "true", false, true},
                                           flag_case{"yes", "TRUE", false, false},
                                           flag_case{"true", "1", true, true}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(HostTest, SettingChangesSwitchTheFlagsWhileRunning) {
    start();
    ASSERT_FALSE(bus::debug_enabled());
    SettingsDbCtrlMsg change;
    change.set_type(MOD_SETTING);
    change.set_config_name("enableDebug");
    change.set_config_value("true");
    // Only the change event is posted and the store itself is not written, so the flag has to
    // follow the event's own value.
    mailbox::settingsdb_events_be.post(change.SerializeAsString());
    EXPECT_TRUE(eventually([] { return bus::debug_enabled(); }));

    // An empty value changes nothing.
    change.set_config_value("");
    // There is no effect to wait for after an empty value. The enableExtraDebug change posted next
    // serves as a marker: entries are taken oldest first, so once that flag is on, the empty value
    // has been dealt with and enableDebug can be checked.
    mailbox::settingsdb_events_be.post(change.SerializeAsString());
    change.set_config_name("enableExtraDebug");
    change.set_config_value("1");
    mailbox::settingsdb_events_be.post(change.SerializeAsString());
    EXPECT_TRUE(eventually([] { return bus::extra_debug_enabled(); }));
    EXPECT_TRUE(bus::debug_enabled());
}

TEST_F(HostTest, TheProgramsOwnEngineStartsAnswersAndStops) {
    // The modem's data server listens on free loopback ports and announces
    // itself to loopback only.
    const int server_port = test_support::free_tcp_port_pair();
    const int advert_port = test_support::free_udp_port();
    ASSERT_NE(server_port, 0);
    ASSERT_NE(advert_port, 0);
    store_settings({{"nossModemServerPort", std::to_string(server_port)},
                    {"modemServerMsDmtAdvertDest", "127.0.0.1:" + std::to_string(advert_port)}});
    // Without a factory argument the host builds its own components, which is why the journal of
    // the fakes must still be empty at the end.
    host = std::make_unique<backend>(options);
    // The real components answer: the modem, the radio controller and the
    // settings store.
    EncoderCtrlMsg set_id;
    set_id.set_type(ENC_SET_ID);
    set_id.set_id("K1ABC");
    EncoderCtrlMsg id_set;
    // There are two layers: ask() returns the envelope, and its payload is the component's own
    // message, whose type carries the result.
    ASSERT_TRUE(id_set.ParseFromString(ask(ENC_SET_ID, set_id.SerializeAsString()).payload()));
    EXPECT_EQ(id_set.type(), OK);
    RadioControllerCtrlMsg radios;
    radios.set_type(GET_SUPPORTED_RADIOS);
    RadioControllerCtrlMsg answered;
    ASSERT_TRUE(
        answered.ParseFromString(ask(GET_SUPPORTED_RADIOS, radios.SerializeAsString()).payload()));
    EXPECT_EQ(answered.type(), OK);
    SettingsDbCtrlMsg get;
    get.set_type(GET_SETTING);
    get.set_config_name("enableDebug");
    SettingsDbCtrlMsg value;
    ASSERT_TRUE(value.ParseFromString(ask(GET_SETTING, get.SerializeAsString()).payload()));
    EXPECT_EQ(value.type(), OK);
    host->stop();
    host.reset();
    EXPECT_TRUE(world.journal().empty()) << "no fake was built";
}

// A store file damaged while the program was down does not stop the engine:
// it is set aside, the store starts afresh, and the window is told first of
// all, with the database's notice; the notice is in debug.log too.
TEST_F(HostTest, DamagedStoresAreToldToTheWindowAndStartedAfresh) {
    store_settings({{"myCall", "W1AW"}});
    { std::ofstream(db_dir / "lqa.db", std::ios::binary) << std::string(4096, '\x5a'); }
    { std::ofstream(db_dir / "channel.db", std::ios::binary) << std::string(8192, '\x00') + "junk"; }
    start();

    // The notices are collected without waiting, so they must be published before the constructor
    // returns.
    std::vector<StoreNoticeMsg> notices;
    for (const auto& e : events()) {
        if (e.type() != STORE_DAMAGED) continue;
        StoreNoticeMsg n;
        ASSERT_TRUE(n.ParseFromString(e.payload()));
        notices.push_back(n);
    }
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(events().front().type(), STORE_DAMAGED) << "the first thing the window hears";
    EXPECT_EQ(notices[0].type(), STORE_DAMAGED);
    EXPECT_EQ(notices[0].store(), "LQA history");
    EXPECT_TRUE(notices[0].rebuilt_by_station());
    EXPECT_EQ(notices[1].store(), "channels");
    EXPECT_FALSE(notices[1].rebuilt_by_station());
    for (const auto& n : notices) {
        EXPECT_EQ(fs::path(n.file()).parent_path(), db_dir);
        // The damaged file is kept under its new name, and the notice has to give that name and
        // the reason.
        EXPECT_TRUE(fs::exists(n.moved_to())) << n.moved_to();
        EXPECT_THAT(n.notice(), HasSubstr(n.moved_to()));
        EXPECT_THAT(n.notice(), HasSubstr(n.reason()));
        ASSERT_TRUE(await_log(n.notice()));
    }
    // The LQA store is rebuilt: measurements are kept again; the settings
    // store, which was sound, keeps its rows.
    LqaDbCtrlMsg get;
    get.set_type(LQA_GET_SORTED);
    get.set_address("W1AW");
    get.add_freqs(7e6);
    get.set_days(1);
    get.set_window_hours(1);
    LqaDbCtrlMsg sorted;
    ASSERT_TRUE(sorted.ParseFromString(ask(LQA_GET_SORTED, get.SerializeAsString()).payload()));
    EXPECT_EQ(sorted.type(), OK);
    SettingsDbCtrlMsg setting;
    setting.set_type(GET_SETTING);
    setting.set_config_name("myCall");
    SettingsDbCtrlMsg answer;
    ASSERT_TRUE(answer.ParseFromString(ask(GET_SETTING, setting.SerializeAsString()).payload()));
    EXPECT_EQ(answer.config_value(), "W1AW");
    // The host goes first, so that the database opened next reads the files as the host left them.
    host.reset();
    database again(db_dir.string());
    EXPECT_TRUE(again.damaged_stores().empty()) << "told once";
    EXPECT_EQ(again.newRecord("W1AW", "CH1", 7e6, 10, 20, "local"), 0);
}

// ---- start-up failures end the process ----

using HostDeathTest = HostTest;

TEST_F(HostDeathTest, EmptyOrAbsentDatabasePathEndsTheProcess) {
    // In this style the child process runs the program afresh and repeats the test up to the
    // statement that should exit, instead of going on from a fork of a process that may have
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    options["db_path"] = "";
    // start() runs only in the child, so host stays null here and the second case can use the same
    // fixture.
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(255), "Empty DB path given");
    options.erase("db_path");
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(255), "Empty DB path given");
    EXPECT_FALSE(fs::exists(work_dir / "debug.log"));
}

TEST_F(HostDeathTest, DatabaseThatCannotBeInitialisedEndsTheProcessWithItsLines) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The root directory exists but this subdirectory is never created, so the store files cannot
    // be created in it.
    options["db_path"] = (root / "no such directory").string();
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(255),
                "SETTINGS Database initialization failed!");
}

// The program shows the lines in a window before the process ends: the
// handler gets them all.
TEST_F(HostDeathTest, AnEngineThatCannotStartHandsItsLinesToTheProgramFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    options["db_path"] = (root / "no such directory").string();
    EXPECT_EXIT(
        {
            backend::set_start_failure_handler([](const std::string& lines) {
                // The brackets enclose the lines of one call. In the expected pattern [^>]* cannot
                // pass the closing bracket, so it matches only when both messages arrive in the
                // same call and in that order.
                std::fprintf(stderr, "WINDOW<%s>\n", lines.c_str());
            });
            start();
        },
        ::testing::ExitedWithCode(255),
        "WINDOW<[^>]*Failed to create table![^>]*SETTINGS Database initialization failed!");
}

// ---- stop never hangs ----

struct stuck_case {
    // This becomes the end of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    int type;
    const char* silent;  // the request mailbox that never answers
};

void PrintTo(const stuck_case& c, std::ostream* os) { *os << c.name; }

class StopWhileWaiting : public HostTest, public ::testing::WithParamInterface<stuck_case> {};

TEST_P(StopWhileWaiting, ReturnsAndAnswersTheRequestEmpty) {
    world.silence(GetParam().silent);
    start();
    // ask() would wait for the reply and fail after 5 s, so the request is only posted here and
    // the reply is taken after stop().
    post_request(GetParam().type, "stuck");
    // The fake records a request before it decides to stay silent, so once the entry appears the
    // request has been taken and no answer will follow.
    ASSERT_TRUE(eventually([&] {
        for (const auto& r : world.requests())
            if (r.mailbox == GetParam().silent) return true;
        return false;
    }));
    host->stop();
    // The requester still gets its one reply: the type it asked with and an empty payload.
    const BackendMsg reply = take_reply();
    EXPECT_EQ(reply.type(), GetParam().type);
    EXPECT_EQ(reply.payload(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Components, StopWhileWaiting,
    ::testing::Values(stuck_case{"radio", PTT_ON, "cat_ctrl_req"},
                      stuck_case{"link_controller", LC_SET_ADDRESS, "sc_ctrl_req"},
                      stuck_case{"transmit", LCTX_MIL_STD_188_141A_ALE, "selcallcontroller_txmsg"},
                      stuck_case{"encoder", ENC_SET_ID, "encoder_ctrl_req"},
                      stuck_case{"decoder", DEC_SET_ID, "decoder_ctrl_req"},
                      stuck_case{"sound_card", SINK_GET_DEVICES, "audio_ctrl_req"},
                      stuck_case{"tx_abort_at_the_sound_card", LC_TX_ABORT, "audio_ctrl_req"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, StopReturnsWhileTheAudioServiceIsSilent) {
    start();
    post_request(AUDIO_IF_RESCAN, "");
    // No fake serves this mailbox, so the request stays in it; finding it there shows that the
    // rescan has got as far as asking the audio service.
    ASSERT_TRUE(eventually([] { return !mailbox::audio_service_ctrl_req.empty(); }));
    const auto before = std::chrono::steady_clock::now();
    host->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s) << "not the 5 s time-out";
    EXPECT_EQ(take_reply().payload(), "");
}

TEST_F(HostTest, StopReturnsWhenAComponentWaitsForALockTheControlThreadHolds) {
    // The control thread waits for a radio that never answers, holding the
    // CAT pair's lock; the link controller's thread then wants that lock too.
    // Stopping the link controller joins that thread, which can only go on
    // once the control thread has let go.
    world.silence("cat_ctrl_req");
    start();
    post_request(PTT_ON, "stuck");
    ASSERT_TRUE(eventually([&] { return !world.requests().empty(); }));
    // Posted straight to the link controller's mailbox, because the control thread is stuck and
    // could not pass a request on.
    mailbox::sc_ctrl_req.post("ask the radio");
    // The fake writes this entry just before it asks for the CAT lock, so its thread is now
    // waiting for that lock or about to.
    ASSERT_TRUE(eventually([&] {
        const auto j = world.journal();
        return std::find(j.begin(), j.end(), "link controller asks the radio") != j.end();
    }));
    host->stop();
    EXPECT_EQ(take_reply().payload(), "");
}

}  // namespace
}  // namespace hosttest
