// The split transport against a peer that stands in for the engine program:
// a REP socket for requests, a PUB socket for events and a SUB socket for
// the microphone, each bound on loopback to a free port.

#include <gmock/gmock.h>
#include <zmq.h>

#include <optional>

#include "bridge_fixture.h"
#include "host_fixture.h"
#include "settingsdbctrlmsg.pb.h"
#include "signal_log.h"
#include "voice_fixture.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The engine's side of the three socket pairs. Used by the test's thread
// only.
class zmq_peer {
public:
    // The sockets are made in the body, after the initialiser list has set the context they are
    // created from. Each call also stores the address that was really bound.
    zmq_peer() : context_(zmq_ctx_new()) {
        replies = bind(ZMQ_REP, ctl_url);
        events = bind(ZMQ_PUB, evt_url);
        microphone = bind(ZMQ_SUB, mic_url);
        // A subscription of length 0 matches every message. Without one a SUB socket receives
        // nothing, and take() on the microphone would always run out its limit.
        zmq_setsockopt(microphone, ZMQ_SUBSCRIBE, "", 0);
    }
    ~zmq_peer() {
        // Sockets go first: zmq_ctx_term blocks until every socket of the context is closed. The
        // zero linger set in bind() keeps unsent messages from holding it up.
        for (void* socket : {replies, events, microphone}) zmq_close(socket);
        zmq_ctx_term(context_);
    }
    zmq_peer(const zmq_peer&) = delete;
    zmq_peer& operator=(const zmq_peer&) = delete;

    // One message from `socket` within `limit`.
    std::optional<std::string> take(void* socket, std::chrono::milliseconds limit) {
        zmq_pollitem_t item{socket, 0, ZMQ_POLLIN, 0};
        // Zero means the limit passed and a negative value means the poll failed; both come back
        // as no message, so a caller cannot tell them apart.
        if (zmq_poll(&item, 1, static_cast<long>(limit.count())) <= 0) return std::nullopt;
        zmq_msg_t msg;
        zmq_msg_init(&msg);
        if (zmq_msg_recv(&msg, socket, 0) < 0) {
            zmq_msg_close(&msg);
            return std::nullopt;
        }
        // The bytes are copied with their explicit length, since serialised messages may hold zero
        // bytes, and before the close, which releases the memory they are read from.
        std::string out(static_cast<const char*>(zmq_msg_data(&msg)), zmq_msg_size(&msg));
        zmq_msg_close(&msg);
        return out;
    }
    // On the REP socket this works only after a request has been taken, one reply for each
    // request; out of turn zmq_send returns -1 and the expectation fails. On the PUB socket a
    // message without a subscriber is dropped, yet still counts as sent.
    void send(void* socket, const std::string& bytes) {
        EXPECT_EQ(zmq_send(socket, bytes.data(), bytes.size(), 0), static_cast<int>(bytes.size()));
    }

    // Filled by bind() with the port the system chose, so they can be handed to the bridge as they
    // are.
    std::string ctl_url, evt_url, mic_url;
    void* replies = nullptr;
    void* events = nullptr;
    void* microphone = nullptr;

private:
    void* bind(int type, std::string& url) {
        void* socket = zmq_socket(context_, type);
        const int linger = 0;
        zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
        EXPECT_EQ(zmq_bind(socket, "tcp://127.0.0.1:*"), 0);
        char endpoint[256] = {};
        std::size_t size = sizeof endpoint;
        // The option gives back the resolved, null-terminated address, with the real port where
        // the bind had an asterisk.
        zmq_getsockopt(socket, ZMQ_LAST_ENDPOINT, endpoint, &size);
        url = endpoint;
        return socket;
    }

    void* context_;
};

// Compares whole messages, so one that arrived cut short or changed does not count.
bool has_entry(recording_bridge& bridge, const std::string& bytes) {
    for (const auto& e : bridge.entries())
        if (e.bytes == bytes) return true;
    return false;
}

bool has_entry_of_type(recording_bridge& bridge, int type) {
    for (const auto& e : bridge.entries()) {
        BackendMsg msg;
        // Entries that do not parse as an envelope are passed over and do not end the search.
        if (msg.ParseFromString(e.bytes) && msg.type() == type) return true;
    }
    return false;
}

// Only the inner message: the tests expect it on the wire inside an envelope that carries
// GET_SETTING once more.
std::string setting_request(const std::string& name) {
    SettingsDbCtrlMsg get;
    get.set_type(GET_SETTING);
    get.set_config_name(name);
    return get.SerializeAsString();
}

// A reply or event well beyond the sizes a fixed receive buffer would take.
std::string large_raw_block(char fill) {
    return envelope(RAW_SINK_DATA, raw_block(RAW_SOURCE_DATA, std::string(20000, fill)));
}

class SplitTest : public ::testing::Test {
protected:
    void SetUp() override { drain_link_mailboxes(); }
    void TearDown() override { stop_voice_bridge(audio, bridge); }

    void open() {
        bridge.setUrl(QString::fromStdString(peer.ctl_url), QString::fromStdString(peer.evt_url),
                      QString::fromStdString(peer.mic_url));
        bridge.openCtrlConnection();
    }
    // Publishes heartbeats until the bridge has taken one, then runs the
    // supervision once: the link is connected.
    void connect() {
        // One heartbeat would not do: a PUB socket drops what it sends before the subscriber's
        // subscription has arrived. So another goes out on each try until one is pending.
        const std::string heartbeat = envelope(BACKEND_HEARTBEAT, "ok");
        ASSERT_TRUE(eventually([&] {
            peer.send(peer.events, heartbeat);
            return bridge.heartbeat_pending();
        }));
        // Called directly, so the test need not wait for a timer. The assertions here leave only
        // this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        bridge.onHeartbeatTimeout();
        ASSERT_TRUE(bridge.is_connected());
    }

    // Members are destroyed in reverse order: the bridge first, then the audio it points to, and
    // the peer's sockets last.
    zmq_peer peer;
    voice_operator_audio audio;
    // Replies are awaited 30 polls of 10 ms.
    recording_bridge bridge{&audio, 10, 30};
};

TEST(SplitLocalTest, TheLocalBridgeMakesNoContextWhateverTheAddresses) {
    drain_link_mailboxes();
    zmq_peer peer;
    recording_bridge local;
    local.setUrl(QString::fromStdString(peer.ctl_url), QString::fromStdString(peer.evt_url),
                 QString::fromStdString(peer.mic_url));
    local.openCtrlConnection();
    local.send_backend_msg(GET_SETTING, setting_request("x"));
    EXPECT_FALSE(local.split_context_created());
    EXPECT_EQ(wire::requests().size(), 1u) << "the request takes the in-process queue";
    // Nothing signals that a message was not sent, so the peer listens for a while and must come
    // away empty.
    EXPECT_FALSE(peer.take(peer.replies, 300ms)) << "the request thread sent something";
    local.closeCtrlConnection();
}

TEST_F(SplitTest, OpeningStartsTheEventLoopAndRequestsWaitForTheFirstHeartbeat) {
    EXPECT_EQ(bridge.getCtlUrl(), QString());
    signal_log raised_signals(&bridge);
    {
        console c;
        open();
        bridge.send_backend_msg(GET_SETTING, setting_request("dropped"));
        // The captured text is empty until take() is called, so this has to come before out() is
        // read.
        c.take();
        EXPECT_EQ(c.out(), "starting the remote events loop\nnot sending, disconnected\n");
    }
    EXPECT_EQ(bridge.getCtlUrl(), QString::fromStdString(peer.ctl_url));
    EXPECT_EQ(bridge.getEvtUrl(), QString::fromStdString(peer.evt_url));
    EXPECT_EQ(bridge.getMicPubUrl(), QString::fromStdString(peer.mic_url));
    EXPECT_TRUE(bridge.split_context_created());
    EXPECT_FALSE(bridge.is_connected());
    EXPECT_TRUE(raised_signals.all().empty());

    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_EQ(raised_signals.names(), std::vector<std::string>{"ctrlConnected"});
    // The request made while connecting never went anywhere.
    bridge.send_backend_msg(GET_SETTING, setting_request("kept"));
    // Messages on one connection keep their order. Had the request named "dropped" been queued, it
    // would be taken here in place of "kept".
    const auto request = peer.take(peer.replies, 10s);
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, envelope(GET_SETTING, setting_request("kept")));
}

TEST_F(SplitTest, ARequestReachesThePeerUnchangedAndItsReplyTheDispatcher) {
    open();
    ASSERT_NO_FATAL_FAILURE(connect());
    // Made after connect(), so that ctrlConnected is not recorded and the setting's signal is the
    // single one.
    signal_log raised_signals(&bridge);
    bridge.send_backend_msg(GET_SETTING, setting_request("ms110aSpeedTx"));
    const auto request = peer.take(peer.replies, 10s);
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, envelope(GET_SETTING, setting_request("ms110aSpeedTx")));

    SettingsDbCtrlMsg answer;
    answer.set_type(OK);
    answer.set_config_name("ms110aSpeedTx");
    answer.set_config_value("600L");
    // The reply repeats the request's envelope type, and the dispatcher turns its payload into a
    // signal with name and value.
    peer.send(peer.replies, envelope(GET_SETTING, answer.SerializeAsString()));
    ASSERT_TRUE(eventually([&] { return !raised_signals.all().empty(); }));
    const raised setting = raised_signals.single();
    EXPECT_EQ(setting.name, "settingsDbGetSetting");
    ASSERT_EQ(setting.args.size(), 2);
    EXPECT_EQ(setting.args[0].toString(), "ms110aSpeedTx");
    EXPECT_EQ(setting.args[1].toString(), "600L");
}

TEST_F(SplitTest, LargeRepliesAndEventsArriveWhole) {
    open();
    ASSERT_NO_FATAL_FAILURE(connect());
    bridge.send_backend_msg(GET_SETTING, setting_request("large"));
    // The request must be taken before the REP socket may send the reply.
    ASSERT_TRUE(peer.take(peer.replies, 10s));
    const std::string reply = large_raw_block('r');
    peer.send(peer.replies, reply);
    ASSERT_TRUE(eventually([&] { return has_entry(bridge, reply); }));

    // Another fill character than the reply's, so the reply already recorded cannot pass for the
    // event.
    const std::string event = large_raw_block('e');
    peer.send(peer.events, event);
    ASSERT_TRUE(eventually([&] { return has_entry(bridge, event); }));
}

TEST_F(SplitTest, AReplyThatNeverComesEndsTheWaitAndReachesNothing) {
    open();
    ASSERT_NO_FATAL_FAILURE(connect());
    qt_log log;
    bridge.send_backend_msg(GET_SETTING, setting_request("silence"));
    // The wait for the reply is 30 polls of 10 ms, about 300 ms, so the time-out line is due soon
    // after the request.
    ASSERT_TRUE(peer.take(peer.replies, 10s));
    ASSERT_TRUE(eventually([&] {
        return log.contains(
            "*** TIMEOUT while waiting for reply from backend! Will attempt recovery...");
    }));
    // Too late: the request socket is gone.
    SettingsDbCtrlMsg answer;
    answer.set_type(OK);
    peer.send(peer.replies, envelope(GET_SETTING, answer.SerializeAsString()));
    // Leaves time for a late reply to show up if it were still delivered; checking at once would
    // prove nothing.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(has_entry_of_type(bridge, GET_SETTING));
}

TEST_F(SplitTest, AMicrophoneBlockReachesThePeerUnchanged) {
    open();
    // No heartbeat has been taken here: microphone blocks do not wait for the link to count as
    // connected, as requests do.
    bridge.operatorPtt(true);
    std::optional<std::string> block;
    // The first blocks may go before the peer's subscription has arrived.
    for (int n = 0; n < 400 && !block; ++n) {
        audio.feed(voice_operator_audio::numbered_block(n));
        block = peer.take(peer.microphone, 25ms);
    }
    ASSERT_TRUE(block);
    // Which block got through first is not known. Its first sample is its number, so if block 3
    // arrives, block 3 is built again and compared byte for byte, unmarked because push-to-talk is
    // still held.
    const mic_block sent = decode_mic_block(*block);
    EXPECT_EQ(*block, mic_envelope_bytes(voice_operator_audio::numbered_block(
                                             static_cast<int>(sent.samples.at(0))),
                                         false));
}

TEST_F(SplitTest, AMicrophoneBlockWithoutASocketIsAnErrorOnTheLog) {
    // Clears earlier log lines so that the count of one below belongs to this call. The bridge was
    // never opened and has no socket to send on.
    bus::drain(mailbox::log);
    bridge.micAudioPubRemote(mic_envelope_bytes({0.5f}, false));
    const auto lines = hosttest::take_all(mailbox::log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0],
                HasSubstr("] [ERROR] void backend_stub_qt::micAudioPubRemote(const string&):"));
    EXPECT_THAT(lines[0], HasSubstr(" failed to send on mic pub socket\n"));
}

TEST_F(SplitTest, ClosingJoinsTheEventLoop) {
    open();
    // Created after open(), so the line about starting the loop stays out of the capture.
    console c;
    bridge.closeCtrlConnection();
    // The capture ends as soon as the close returns, with no wait between. The loop's last line is
    // sure to be in it only if closing waits for the thread.
    c.take();
    EXPECT_THAT(c.err(), HasSubstr("events loop exiting!!\n"));
    EXPECT_FALSE(bridge.is_connected());
    // Opening again after a close works the same way.
    open();
    ASSERT_NO_FATAL_FAILURE(connect());
}

}  // namespace
}  // namespace apptest
