// The bridge's core: the link to the engine, the send path, the reply
// poller and event waiter, heartbeat supervision and the small slots.

#include <QSignalSpy>

#include <dirent.h>

#include <set>

#include "bridge_fixture.h"
#include "host_fixture.h"
#include "settingsdbctrlmsg.pb.h"

namespace apptest {
namespace {

// Threads of this process now.
int thread_count() {
    // Linux lists one directory per live thread here. If it can't be opened the count stays 0.
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        // readdir also returns "." and "..", which the first-character test leaves out of the
        // count.
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') ++n;
        closedir(dir);
    }
    return n;
}

// The mailboxes are shared by the whole process, so they are drained before and after each test,
// to keep one test's messages out of the next.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override { drain_link_mailboxes(); }
    void TearDown() override {
        // Closing comes first: it ends the poller and the waiter, so neither is at work on the
        // mailboxes during the drain. A test that already closed its link may close it again.
        bridge.closeCtrlConnection();
        drain_link_mailboxes();
    }

    // Declared before the bridge, which keeps a pointer to it from construction; members are
    // destroyed in reverse order, so the audio object outlives the bridge.
    fake_operator_audio audio;
    recording_bridge bridge{&audio};
};

TEST_F(BridgeTest, RequestWhileClosedIsDroppedWithItsLine) {
    console c;
    // The link was never opened here, so the request must end as a console line and not wait in
    // the mailbox for a later connection.
    bridge.send_backend_msg(GET_SETTING, "x");
    c.take();
    EXPECT_EQ(c.out(), "not sending, disconnected\n");
    EXPECT_TRUE(mailbox::ctl_be_req.empty());
}

TEST_F(BridgeTest, OpeningStartsTheEventsLoopAndRaisesConnectedOnce) {
    QSignalSpy connected(&bridge, &backend_stub_qt::ctrlConnected);
    qt_log log;
    // Taken with the bridge already built, so the threads it runs while closed are part of the
    // baseline.
    const int before = thread_count();
    {
        console c;
        bridge.openCtrlConnection();
        c.take();
        EXPECT_EQ(c.out(), "starting the local events loop\n");
    }
    EXPECT_EQ(connected.count(), 1);
    // The two new threads are the reply poller and the event waiter.
    EXPECT_EQ(thread_count(), before + 2);
    EXPECT_TRUE(bridge.is_connected());

    // A second open on an open link must only log: no second signal and no second pair of threads.
    bridge.openCtrlConnection();
    EXPECT_TRUE(log.contains("Already connected/connecting!"));
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(thread_count(), before + 2);
}

TEST_F(BridgeTest, SendPathPostsOneEnvelopeWhileOpen) {
    bridge.openCtrlConnection();
    // The explicit length keeps the NUL and the "b"; built from the bare literal, the string would
    // end after "a".
    bridge.send_backend_msg(GET_SETTING, std::string("a\0b", 3));
    // No fake_engine is created in this test, so the posted request is left for the test to take.
    const wire_message sent = wire::single_request();
    EXPECT_EQ(sent.type, GET_SETTING);
    EXPECT_EQ(sent.payload, std::string("a\0b", 3));
}

TEST_F(BridgeTest, CloseThenOpenLeavesOneWaiterAndOnePoller) {
    fake_engine engine;
    // Counted after the engine is built, so that any thread of its own falls into the baseline.
    const int before = thread_count();
    bridge.openCtrlConnection();
    bridge.closeCtrlConnection();
    // The count is back at once, without waiting, so close must return only after both threads
    // have ended.
    EXPECT_EQ(thread_count(), before);
    bridge.closeCtrlConnection();  // closing a closed link only writes its line
    bridge.openCtrlConnection();
    EXPECT_EQ(thread_count(), before + 2);

    bridge.send_backend_msg(GET_SETTING, "reply");
    fake_engine::publish(LOG_EVENT, "event");
    ASSERT_TRUE(bridge.await_entries(2));
    // Two entries are already in; three more poll periods give a surplus delivery time to show
    // before the size is checked.
    std::this_thread::sleep_for(3 * std::chrono::milliseconds(backend_stub_qt::reply_poll_ms));
    EXPECT_EQ(bridge.entries().size(), 2u);
}

TEST_F(BridgeTest, RepliesComeThroughThePollerAndEventsThroughTheWaiterEachOnceInOrder) {
    fake_engine engine;
    bridge.openCtrlConnection();
    for (const char* text : {"r1", "r2", "r3"}) bridge.send_backend_msg(GET_SETTING, text);
    for (const char* text : {"e1", "e2", "e3"}) fake_engine::publish(LOG_EVENT, text);
    ASSERT_TRUE(bridge.await_entries(6));
    std::this_thread::sleep_for(3 * std::chrono::milliseconds(backend_stub_qt::reply_poll_ms));

    std::vector<std::string> replies, events;
    // Thread ids go into sets, so a size of 1 later proves that one thread delivered that whole
    // kind.
    std::set<std::thread::id> reply_threads, event_threads;
    for (const auto& entry : bridge.entries()) {
        BackendMsg msg;
        ASSERT_TRUE(msg.ParseFromString(entry.bytes));
        // The engine answers a request with its own type, so GET_SETTING marks a reply, and the
        // published LOG_EVENT falls to the other branch.
        if (msg.type() == GET_SETTING) {
            replies.push_back(msg.payload());
            reply_threads.insert(entry.thread);
        } else {
            events.push_back(msg.payload());
            event_threads.insert(entry.thread);
        }
    }
    // Order is checked within each kind only; how replies and events interleave is left open,
    // since two threads deliver them.
    EXPECT_EQ(replies, (std::vector<std::string>{"r1", "r2", "r3"}));
    EXPECT_EQ(events, (std::vector<std::string>{"e1", "e2", "e3"}));
    ASSERT_EQ(reply_threads.size(), 1u);
    ASSERT_EQ(event_threads.size(), 1u);
    EXPECT_NE(*reply_threads.begin(), *event_threads.begin());
    // Neither kind arrives on the caller's thread, so code handling entries has to be ready for
    // two foreign threads.
    EXPECT_NE(*reply_threads.begin(), std::this_thread::get_id());
    EXPECT_NE(*event_threads.begin(), std::this_thread::get_id());
}

TEST_F(BridgeTest, ThePollerHoldsThePairLockWhileItTakesAReply) {
    // A reply is taken out only under ctl_be_lock: while the test holds the
    // lock, a waiting reply stays where it is.
    bridge.openCtrlConnection();
    {
        // The inner block releases the lock before await_entries below; if it were still held
        // there, the poller could never take the reply.
        std::lock_guard<std::mutex> hold(mailbox::ctl_be_lock);
        mailbox::ctl_be_rep.post(envelope(GET_SETTING, "held"));
        // Three poll periods, so the poller has had its turn while the lock was held.
        std::this_thread::sleep_for(3 * std::chrono::milliseconds(backend_stub_qt::reply_poll_ms));
        EXPECT_FALSE(mailbox::ctl_be_rep.empty());
        EXPECT_TRUE(bridge.entries().empty());
    }
    EXPECT_TRUE(bridge.await_entries(1));
}

TEST_F(BridgeTest, HeartbeatTimeoutWhileConnectedReconnects) {
    // Opened before the spies exist, so this first ctrlConnected is not counted among the signals
    // of the reconnect.
    bridge.openCtrlConnection();
    QSignalSpy connected(&bridge, &backend_stub_qt::ctrlConnected);
    QSignalSpy disconnected(&bridge, &backend_stub_qt::ctrlDisconnected);
    std::vector<std::string> order;
    QObject::connect(&bridge, &backend_stub_qt::ctrlDisconnected, [&] { order.push_back("down"); });
    QObject::connect(&bridge, &backend_stub_qt::ctrlConnected, [&] { order.push_back("up"); });
    qt_log log;
    // This count includes the open link's poller and waiter; the same number afterwards shows that
    // the reconnect leaves no extra pair behind.
    const int threads = thread_count();

    bridge.onHeartbeatTimeout();

    EXPECT_TRUE(log.contains("Heartbeat timeout!"));
    // The spies count each signal by itself; only this list shows that the drop is announced
    // before the new connection.
    EXPECT_EQ(order, (std::vector<std::string>{"down", "up"}));
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_EQ(connected.count(), 1);
    EXPECT_TRUE(bridge.is_connected());
    EXPECT_EQ(thread_count(), threads);
}

TEST_F(BridgeTest, HeartbeatTimeoutWhileClosedIsIgnored) {
    QSignalSpy disconnected(&bridge, &backend_stub_qt::ctrlDisconnected);
    qt_log log;
    bridge.onHeartbeatTimeout();
    EXPECT_TRUE(log.contains("HB timeout, not connected or connecting, ignored"));
    EXPECT_EQ(disconnected.count(), 0);
    EXPECT_FALSE(bridge.is_connected());
}

TEST_F(BridgeTest, FullScreenWithoutTheOptionSaysZero) {
    console c;
    EXPECT_FALSE(bridge.fullScreen());
    c.take();
    // The microphone thread may announce itself on stderr meanwhile.
    EXPECT_NE(c.err().find("returning fullscreen = 0\n"), std::string::npos) << c.err();
}

TEST_F(BridgeTest, OperatorDeviceListsLeaveOutDevicesWithoutThatDirection) {
    // "NO" is dropped from the outputs and both "NI" entries from the inputs. The remaining names
    // keep their order, so the four inputs become "Mic", "Default".
    audio.outputs = {"A", "NO", "B", "Default"};
    audio.inputs = {"NI", "Mic", "NI", "Default"};
    EXPECT_EQ(bridge.get_operator_devices(), (QVariantList{"A", "B", "Default"}));
    EXPECT_EQ(bridge.get_operator_input_devices(), (QVariantList{"Mic", "Default"}));
}

TEST_F(BridgeTest, WindowSlotsRaiseTheirSignals) {
    // Each row pairs a slot with the one signal it must raise, both as member pointers of the same
    // type.
    const std::vector<std::pair<void (backend_stub_qt::*)(), void (backend_stub_qt::*)()>> rows{
        {&backend_stub_qt::directoryWindow, &backend_stub_qt::showDirectoryWindow},
        {&backend_stub_qt::messageWindow, &backend_stub_qt::showMessageWindow},
        {&backend_stub_qt::radioWindow, &backend_stub_qt::showRadioWindow},
        {&backend_stub_qt::recentsWindow, &backend_stub_qt::showRecentsWindow},
        {&backend_stub_qt::logWindow, &backend_stub_qt::showLogWindow},
        {&backend_stub_qt::spectrumWindow, &backend_stub_qt::showSpectrumWindow},
        {&backend_stub_qt::settingsWindow, &backend_stub_qt::showSettingsWindow},
    };
    // A QSignalSpy can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const auto& row : rows) spies.push_back(std::make_unique<QSignalSpy>(&bridge, row.second));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        (bridge.*rows[i].first)();
        // Every spy is checked after each slot: after i = 2, spies 0 to 2 stand at 1 and 3 to 6 at
        // 0. A slot raising a wrong or second signal fails at its own step.
        for (std::size_t j = 0; j < rows.size(); ++j)
            EXPECT_EQ(spies[j]->count(), j <= i ? 1 : 0) << "after slot " << i << ", signal " << j;
    }
}

TEST_F(BridgeTest, SmallSlots) {
    QSignalSpy dark(&bridge, &backend_stub_qt::uiDarkMode);
    bridge.setUiModeDark(true);
    // Fatal on failure, because the next line reads the first recorded call.
    ASSERT_EQ(dark.count(), 1);
    EXPECT_EQ(dark.at(0).at(0).toBool(), true);

    bridge.showMessage("title", "no tray icon: nothing happens");
    EXPECT_TRUE(bridge.reporting_feature());
    EXPECT_TRUE(bridge.gps_if_feature());
    EXPECT_EQ(bridge.set_gps_device_enable(true), 0);
}

TEST_F(BridgeTest, ConstellationDataPassesOnlyWhileTheWaterfallWantsData) {
    // The using-declaration makes the inherited method public, so the test can call it directly.
    struct publisher : recording_bridge {
        using backend_stub_qt::post_constellation_data;
    };
    publisher p;
    p.post_constellation_data("dropped");
    EXPECT_TRUE(mailbox::constelldatamsg_ui.empty());
    p.setWaterfallData(true);
    p.post_constellation_data("kept");
    std::string bytes;
    // Getting "kept" first also confirms that the earlier message was not queued.
    mailbox::constelldatamsg_ui.get(bytes);
    EXPECT_EQ(bytes, "kept");
}

TEST_F(BridgeTest, ClearRunningEndsTheIdleThreadsAtOnce) {
    // The link stays closed here, so the two threads that end below are ones the bridge runs from
    // construction.
    const int before = thread_count();
    bridge.clear_running();
    EXPECT_EQ(thread_count(), before - 2);
    EXPECT_FALSE(bridge.is_running());
}

// ---- through the real engine host and station database ----

class BridgeWithHostTest : public hosttest::HostTest {
protected:
    // The link goes down before the host does, so the poller and waiter are gone when the base
    // class tears down.
    void TearDown() override {
        bridge.closeCtrlConnection();
        hosttest::HostTest::TearDown();
    }
    recording_bridge bridge;
};

TEST_F(BridgeWithHostTest, SettingRequestComesBackThroughThePoller) {
    start();
    bridge.openCtrlConnection();
    SettingsDbCtrlMsg get;
    // The request is wrapped twice: this message is serialised as the payload, and
    // send_backend_msg puts it in an envelope with its own type. The answer is unwrapped in the
    // same two steps.
    get.set_type(GET_SETTING);
    get.set_config_name("ms110aSpeedTx");
    bridge.send_backend_msg(GET_SETTING, get.SerializeAsString());

    SettingsDbCtrlMsg answer;
    // Retried until a GET_SETTING entry appears; entries of other types are passed over.
    ASSERT_TRUE(eventually([&] {
        for (const auto& entry : bridge.entries()) {
            BackendMsg msg;
            if (msg.ParseFromString(entry.bytes) && msg.type() == GET_SETTING)
                return answer.ParseFromString(msg.payload());
        }
        return false;
    }));
    EXPECT_EQ(answer.type(), OK);
    // The value is compared as text, with its suffix.
    EXPECT_EQ(answer.config_value(), "600L");
}

}  // namespace
}  // namespace apptest
