// User-interface requests: who answers each kind, and how the host carries
// the exchange.

#include <gmock/gmock.h>

#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "bus/clock.h"
#include "channeldbctrlmsg.pb.h"
#include "controlmsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "host_fixture.h"
#include "lqadbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"

namespace hosttest {
namespace {

using ::testing::ElementsAre;
using r = request_route;

// The owners of the user-interface kinds, by name.
const std::map<request_route, std::vector<int>>& owners() {
    // Built once, on the first call, and then shared by reference, so the tests must treat it as
    // read-only. A kind may stand under one route only. LC_TX_ABORT has a route of its own
    // although tx_abort and link_controller use the same mailbox pair.
    static const std::map<request_route, std::vector<int>> table = {
        {r::addressdb,
         {NEW_ADDRESS, MOD_ADDRESS, DELETE_ADDRESS, FIND_ADDRESS, GET_ADDRESSES, LOAD_ADDRESSES}},
        {r::alenetdb, {NEW_NET, MOD_NET, DELETE_NET, FIND_NET, GET_NETS, DELETE_NETS, LOAD_NETS}},
        {r::channeldb,
         {NEW_CHANNEL, MOD_CHANNEL, DELETE_CHANNEL, FIND_CHANNEL, FIND_CHANNELS, GET_CHANNELS,
          FIND_CHANNEL_BY_NAME, DELETE_CHANNELS, GET_CHANNELS_FILTERED, LOAD_CHANNELS}},
        {r::lqadb, {LQA_GET_SORTED, LQA_GET_HISTORICAL}},
        {r::networkdb,
         {NEW_NETWORK, MOD_NETWORK, DELETE_NETWORK, FIND_NETWORK, GET_NETWORKS, DELETE_NETWORKS,
          MOD_NETWORK_SCAN, LOAD_NETWORKS}},
        {r::settingsdb, {NEW_SETTING, MOD_SETTING, DELETE_SETTING, GET_SETTING, LOAD_SETTINGS}},
        {r::audio,
         {SINK_GET_DEVICES, SET_OUTPUT_LEVEL, STREAM_CLOSE_DEVICE, SOURCE_GET_DEVICES,
          STREAM_OPEN_DEVICE, SET_INPUT_LEVEL}},
        {r::encoder, {TX_ABORT, ENC_SET_ID}},
        {r::decoder,
         {DEC_SET_ID, DEC_SET_CALL_DETECT_THRESHOLD, DEC_SET_SC_CALL_DETECT_THRESHOLD,
          DEC_SET_MS110_DV_ENABLE}},
        {r::cat,
         {PTT_ON,          PTT_OFF,          SCAN_STATUS,       SET_FREQUENCY,
          CHANGE_DRIVER,   GET_SERIAL_DEVICES, CHANGE_SERIAL_DEVICE, GET_SUPPORTED_RADIOS,
          GET_PTT_DEVICES, CHANGE_PTT_DEVICE, CHANGE_PTT_TYPE,   GET_CHANNEL,
          OPEN_DRIVER,     CHANNEL_UP,       CHANNEL_DOWN,      CHANGE_MODE,
          CHANGE_AGC,      CHANGE_SQUELCH,   SET_MEM_MODE,      SET_SCAN,
          VOLUME_UP,       VOLUME_DOWN,      SET_MODE_DATA,     SET_MODE_VOICE,
          SET_USE_DATA_MODE, SET_PULL_RTS_HIGH, SET_PULL_DTR_HIGH, GLOBAL_TX_ENABLE,
          VOLUME_SET,      SET_RELEASE,      GET_RADIO_CAPS,    USER_MUTE_DISABLE}},
        {r::link_controller,
         {SET_AUTO_SCAN_TIMEOUT,
          LC_SET_ADDRESS,
          LC_SET_GPS_LOCATION,
          LC_SET_GPS_STATUS,
          LC_SET_GPS_ENABLE,
          LC_SET_RESPONSE_PREAMBLE_LENGTH,
          LC_SET_ALE_CALL_CYCLE_TIME,
          LC_SET_ALE_LINK_TIMEOUT,
          LC_SET_ALE_CALL_RESPONSE_TIMEOUT,
          LC_SET_ALE_CALL_ACK_TIMEOUT,
          LC_SET_ALE_CALL_RETRY_COUNT,
          LC_SET_ALE_MSG_RETRY_COUNT,
          LC_SET_AQC_ARQ_RESPONSE_TIMEOUT,
          LC_SET_AQC_ARQ_RETRY_COUNT,
          LC_SET_AQC_USE_ALLCALL_PREAMBLE,
          LC_SET_TUNE_PREAMBLE,
          LC_SET_VOX_PREAMBLE,
          LC_SET_SILENCE_PREAMBLE,
          LC_SET_USE_HANGUP_SOUND,
          LC_SET_SCAN_ON_HANGUP,
          LC_SET_LBT_TIMEOUT,
          LC_SET_LBT_ENABLE,
          LC_SET_SOUNDING_TIMEOUT,
          LC_SET_SOUNDING_ENABLE,
          LC_SCAN_RESUME,
          LC_SET_ANYCALL_ENABLE,
          LC_SET_ALLCALL_ENABLE,
          LC_SET_RELEASE,
          LC_SET_SELCALL_CALL_TIMEOUT,
          LC_SET_ID,
          LC_SET_CALL_LISTEN_TIMEOUT,
          LC_HOLD_ALE_LINK_TIMEOUT,
          LC_RESUME_ALE_LINK_TIMEOUT,
          LC_GLOBAL_TX_ENABLE,
          LC_SET_ALE_LQA_EXCHANGE_ENABLE,
          LC_SET_REPORTING,
          LC_FILTER_SHORT_ADDRS,
          LC_SET_SHARES_REPORT_KEY,
          LC_SET_SHARES_REPORT_URL,
          LC_SET_GPS_AUTOMATIC,
          LC_SET_TUNE_GAP}},
        {r::tx_abort, {LC_TX_ABORT}},
        {r::selcall_txmsg,
         {LCTX_CCIR_493_4_CODAN, LCTX_CCIR_493_4_ICOM, LCTX_CCIR_493_4_VERTEX,
          LCTX_CCIR_493_4_OPEN, LCTX_MIL_STD_188_141A_AQC, LCTX_MIL_STD_188_141A_ALE, LCTX_CW,
          LCTX_CW_HUP, LCTX_NOCW_HUP}},
        {r::audio_service, {AUDIO_IF_RESCAN}},
    };
    return table;
}

// Joins the kinds of the given routes in the order the routes are named. A route without an entry
// in owners(), such as none, makes at() throw, so the calling test fails instead of quietly
// checking nothing.
std::vector<int> kinds_of(std::initializer_list<request_route> routes) {
    std::vector<int> out;
    for (auto route : routes)
        for (int kind : owners().at(route)) out.push_back(kind);
    return out;
}

// Turns owners() inside out, from route to kinds into kind to route, and holds route_of() against
// it for a whole range of numbers. emplace() reports false when a kind is already present, so a
// kind listed under two owners fails here.
TEST(RouteTable, EveryKindGoesToItsOwnerAndNothingElseIsRouted) {
    std::map<int, request_route> expected;
    for (const auto& [route, kinds] : owners())
        for (int kind : kinds) EXPECT_TRUE(expected.emplace(kind, route).second) << kind;
    // The range takes in negative numbers and the gaps between the listed kinds, where none is
    // expected. A kind added to owners() above 11000 needs a higher bound here, or its route goes
    // unchecked.
    for (int kind = -10; kind <= 11000; ++kind) {
        const auto it = expected.find(kind);
        EXPECT_EQ(route_of(kind), it == expected.end() ? r::none : it->second) << "kind " << kind;
    }
    EXPECT_EQ(route_of(INT32_MIN), r::none);
    EXPECT_EQ(route_of(INT32_MAX), r::none);
}

// Mailboxes are compared by name and locks by address, so two routes pass with the same lock only
// where the table says so. That is the case for link_controller and tx_abort, which share the
// sc_ctrl pair and therefore have to share its lock.
TEST(RouteTable, EachOwnerHasItsMailboxPairAndLock) {
    struct row {
        request_route route;
        const char* request;
        const char* reply;
        std::mutex* lock;
    };
    const row rows[] = {
        {r::addressdb, "addressdb_ctrl_req", "addressdb_ctrl_rep", &mailbox::addressdb_ctrl_lock},
        {r::alenetdb, "alenetdb_ctrl_req", "alenetdb_ctrl_rep", &mailbox::alenetdb_ctrl_lock},
        {r::channeldb, "channeldb_ctrl_req", "channeldb_ctrl_rep",
         &mailbox::channeldb_ctrl_lock},
        {r::lqadb, "lqadb_ctrl_req", "lqadb_ctrl_rep", &mailbox::lqadb_ctrl_lock},
        {r::networkdb, "networkdb_ctrl_req", "networkdb_ctrl_rep",
         &mailbox::networkdb_ctrl_lock},
        {r::settingsdb, "settingsdb_ctrl_req", "settingsdb_ctrl_rep",
         &mailbox::settingsdb_ctrl_lock},
        {r::audio, "audio_ctrl_req", "audio_ctrl_rep", &mailbox::audio_ctrl_lock},
        {r::encoder, "encoder_ctrl_req", "encoder_ctrl_rep", &mailbox::encoder_ctrl_lock},
        {r::decoder, "decoder_ctrl_req", "decoder_ctrl_rep", &mailbox::decoder_ctrl_lock},
        {r::cat, "cat_ctrl_req", "cat_ctrl_rep", &mailbox::cat_ctrl_lock},
        {r::link_controller, "sc_ctrl_req", "sc_ctrl_rep", &mailbox::sc_ctrl_lock},
        {r::tx_abort, "sc_ctrl_req", "sc_ctrl_rep", &mailbox::sc_ctrl_lock},
        {r::audio_service, "audio_service_ctrl_req", "audio_service_ctrl_rep",
         &mailbox::audio_service_ctrl_lock},
    };
    for (const auto& row : rows) {
        const request_pair p = pair_of(row.route);
        // ASSERT rather than EXPECT, because the next lines dereference both pointers.
        ASSERT_TRUE(p.request && p.reply);
        EXPECT_EQ(p.request->name(), row.request);
        EXPECT_EQ(p.reply->name(), row.reply);
        EXPECT_EQ(p.lock, row.lock) << row.request;
    }
    const request_pair tx = pair_of(r::selcall_txmsg);
    EXPECT_EQ(tx.request->name(), "selcallcontroller_txmsg");
    EXPECT_EQ(tx.reply->name(), "selcallcontroller_txmsg_rep");
    // The table above names the exact mutex for each route; for selcall_txmsg the test asks only
    // that there is one.
    EXPECT_NE(tx.lock, nullptr);
    // The route none yields a null request mailbox, so a caller has to test the pointer before
    // using the pair.
    EXPECT_EQ(pair_of(r::none).request, nullptr);
}

// The simulated components answer with the name of their reply mailbox, a bar and the request's
// bytes. A PTT_ON request must therefore come back as "cat_ctrl_rep|request " followed by the
// kind's number, which proves both the mailbox used and the untouched payload.
TEST_F(HostTest, EveryComponentKindReachesItsMailboxAndTheReplyComesBack) {
    start();
    // The database routes, tx_abort and audio_service are left out because their exchanges differ;
    // each has tests of its own below.
    for (int kind : kinds_of({r::audio, r::encoder, r::decoder, r::cat, r::link_controller,
                              r::selcall_txmsg})) {
        const std::string payload = "request " + std::to_string(kind);
        const BackendMsg reply = ask(kind, payload);
        const request_pair pair = pair_of(route_of(kind));
        EXPECT_EQ(reply.type(), kind);
        EXPECT_EQ(reply.payload(), pair.reply->name() + "|" + payload) << kind;

        // The record grows over the whole loop, so the request just made is the last entry.
        const auto seen = world.requests();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().mailbox, pair.request->name()) << kind;
        EXPECT_EQ(seen.back().bytes, payload);
        // The lock is checked for the ctrl pairs only; selcall_txmsg kinds are exempt from this
        // expectation.
        if (route_of(kind) != r::selcall_txmsg) {
            EXPECT_TRUE(seen.back().pair_locked) << "pair lock held for " << kind;
        }
    }
}

// The store's own message of the given kind.
template <class Msg>
std::string store_request(int kind) {
    // Only the type is set and all other fields keep their defaults. Many stores' operations have
    // nothing to work on then, which is why the caller accepts ERR as well as OK.
    Msg msg;
    msg.set_type(static_cast<MessageType>(kind));
    return msg.SerializeAsString();
}

TEST_F(HostTest, EveryStoreKindIsAnsweredByTheDatabase) {
    start();
    // Each store is paired with the serializer for its own message class, since the kind has to be
    // written in the form that store reads.
    const std::pair<request_route, std::string (*)(int)> stores[] = {
        {r::addressdb, store_request<AddressDbCtrlMsg>},
        {r::alenetdb, store_request<AleNetDbCtrlMsg>},
        {r::channeldb, store_request<ChannelDbCtrlMsg>},
        {r::lqadb, store_request<LqaDbCtrlMsg>},
        {r::networkdb, store_request<NetworkDbCtrlMsg>},
        {r::settingsdb, store_request<SettingsDbCtrlMsg>},
    };
    for (const auto& [route, make] : stores) {
        for (int kind : owners().at(route)) {
            const BackendMsg reply = ask(kind, make(kind));
            EXPECT_EQ(reply.type(), kind);
            SettingsDbCtrlMsg result;  // field 1 is the result in every store message
            result.ParseFromString(reply.payload());
            EXPECT_TRUE(result.type() == OK || result.type() == ERR) << kind;
        }
    }
    // Checked before the single GET_SETTING below, but after every store kind has been sent once.
    EXPECT_TRUE(world.requests().empty()) << "no store request reached a component";

    // One request with real content. The loop has already sent the new, modify, delete and load
    // kinds for settings with blank fields, so this also shows that gpsSerialDevice still reads
    // "None" after them.
    SettingsDbCtrlMsg get;
    get.set_type(GET_SETTING);
    get.set_config_name("gpsSerialDevice");
    SettingsDbCtrlMsg value;
    ASSERT_TRUE(value.ParseFromString(ask(GET_SETTING, get.SerializeAsString()).payload()));
    EXPECT_EQ(value.type(), OK);
    EXPECT_EQ(value.config_value(), "None");
}

// An unrouted kind still gets a reply with its own type, so the requester is not left waiting. The
// list mixes named message kinds with bare numbers; 123456 lies beyond the range swept in the
// route table test.
TEST_F(HostTest, UnroutedKindsAreAnsweredEmptyWithAnErrorLine) {
    start();
    for (int kind : std::initializer_list<int>{0, ERR, OK, ADDRESS_UPDATE, LQA_NEW_RECORD, LQA_DELETE_OLDER_THAN,
                     DEVICE_LIST, SHUTDOWN, SINK_TX_ABORT, DEC_RX_ABORT, ENC_TX_ABORT, ENC_AUDIO,
                     SCAN_PAUSE, CHANNEL, LC_GET_IS_LINKED, LC_SET_ALE_NETS,
                     LC_SET_QUENDAR_MSG_RETRY_COUNT, LC_SET_ALE_ADDRESSES, LC_GET_IS_IDLE,
                     LCTX_CCIR_493_4_QUENDAR, LCTX_MIL_STD_188_110, LOG_EVENT, NEW_CAPS,
                     UI_STREAM_OPEN_DEVICE, -7, 123456}) {
        // The payload is not empty, so an echo of the request could not pass for the empty answer.
        const BackendMsg reply = ask(kind, "not for anyone");
        EXPECT_EQ(reply.type(), kind);
        EXPECT_EQ(reply.payload(), "");
        EXPECT_TRUE(await_log("unknown message type!" + std::to_string(kind) + "\n")) << kind;
    }
    EXPECT_TRUE(world.requests().empty());
}

TEST_F(HostTest, AnEnvelopeThatDoesNotParseIsAnsweredAsKindZero) {
    start();
    // Posted straight to the host's request mailbox, as ask() builds its request from a kind and a
    // payload. The explicit length counts five escaped bytes and the eight characters of "
    // garbage"; changing the literal means changing the 13.
    mailbox::ctl_be_req.post(std::string("\x08\x96\x01\x12\x7f garbage", 13));
    const BackendMsg reply = take_reply();
    EXPECT_EQ(reply.type(), 0);
    EXPECT_EQ(reply.payload(), "");
    EXPECT_TRUE(await_log("] void backend::dispatch(const string&, string&):"));
    EXPECT_TRUE(await_log("unknown message type!0\n"));
    EXPECT_TRUE(world.requests().empty());
}

// One request from the user interface becomes three exchanges in a fixed order. The host makes the
// first two messages itself, with only their type set; the payload it was given goes to the link
// controller alone.
TEST_F(HostTest, TransmitAbortStopsSoundCardThenEncoderThenAsksTheLinkController) {
    start();
    const BackendMsg reply = ask(LC_TX_ABORT, "abort payload");

    AudioControlMsg sink_abort;
    sink_abort.set_type(SINK_TX_ABORT);
    EncoderCtrlMsg encoder_abort;
    encoder_abort.set_type(ENC_TX_ABORT);
    std::vector<std::pair<std::string, std::string>> seen;
    // Here r is a recorded request and hides the alias for request_route. The entries are copied
    // into plain pairs so that ElementsAre can check content, order and count together.
    for (const auto& r : world.requests()) seen.emplace_back(r.mailbox, r.bytes);
    EXPECT_THAT(seen, ElementsAre(std::pair{std::string("audio_ctrl_req"),
                                            sink_abort.SerializeAsString()},
                                  std::pair{std::string("encoder_ctrl_req"),
                                            encoder_abort.SerializeAsString()},
                                  std::pair{std::string("sc_ctrl_req"),
                                            std::string("abort payload")}));
    EXPECT_EQ(reply.type(), LC_TX_ABORT);
    EXPECT_EQ(reply.payload(), "sc_ctrl_rep|abort payload") << "only the last reply returns";
}

// If a leftover stayed in the reply mailbox, it would be taken as the answer to the next request,
// and every later answer would lag one request behind.
TEST_F(HostTest, StaleRepliesAreDroppedBeforeARequestIsSent) {
    start();
    struct row {
        int kind;
        mailbox::mailbox* reply;
    };
    for (const row& c : {row{ENC_SET_ID, &mailbox::encoder_ctrl_rep},
                         row{DEC_SET_ID, &mailbox::decoder_ctrl_rep},
                         row{PTT_ON, &mailbox::cat_ctrl_rep},
                         row{LCTX_CW, &mailbox::selcallcontroller_txmsg_rep}}) {
        c.reply->post("left over from an abandoned exchange");
        EXPECT_EQ(ask(c.kind, "fresh").payload(), c.reply->name() + "|fresh");
        // Empty means that the fresh reply was taken as well, not only the stale one.
        EXPECT_TRUE(c.reply->empty());
    }
}

// All four are posted before any reply is read, and they go to different owners. DEVICE_LIST has
// no owner, yet its empty reply must keep third place.
TEST_F(HostTest, RequestsPostedTogetherAreAnsweredInOrder) {
    start();
    post_request(PTT_ON, "first");
    post_request(LC_SET_ID, "second");
    post_request(DEVICE_LIST, "third");
    post_request(ENC_SET_ID, "fourth");
    EXPECT_EQ(take_reply().payload(), "cat_ctrl_rep|first");
    EXPECT_EQ(take_reply().payload(), "sc_ctrl_rep|second");
    EXPECT_EQ(take_reply().payload(), "");
    EXPECT_EQ(take_reply().payload(), "encoder_ctrl_rep|fourth");
}

// ---- the audio service ----

TEST_F(HostTest, AudioServiceSilenceEndsAfterFiveSecondsOfEngineTime) {
    // Installed before start() so that the host's threads take their deadlines from it. Nothing in
    // this test answers the audio service mailbox, so only the clock can end the exchange.
    bus::manual_clock clock;
    bus::scoped_clock installed(clock);
    start();
    post_request(AUDIO_IF_RESCAN, "rescan");
    // Posted: the requester has taken its deadline.
    ASSERT_TRUE(eventually([] { return !mailbox::audio_service_ctrl_req.empty(); }));

    // One millisecond short of the five seconds. The later step of 2 ms brings the total to 5001
    // ms, just past the deadline.
    clock.advance(4999ms);
    std::this_thread::sleep_for(50ms);  // only a chance to answer too early
    EXPECT_TRUE(mailbox::ctl_be_rep.empty()) << "answered before the time-out";

    clock.advance(2ms);
    const BackendMsg reply = take_reply();
    EXPECT_EQ(reply.type(), AUDIO_IF_RESCAN);
    EXPECT_EQ(reply.payload(), "");
    EXPECT_TRUE(await_log("AUDIO_SERVICE control timeout!\n"));
    host.reset();  // its threads read the clock until they end
}

TEST_F(HostTest, AudioServiceReplyIsReturned) {
    start();
    ::testing::internal::CaptureStdout();
    // Posted without waiting for the answer, because this thread has to play the audio service
    // itself.
    post_request(AUDIO_IF_RESCAN, "rescan");
    ASSERT_TRUE(eventually([] { return !mailbox::audio_service_ctrl_req.empty(); }));
    std::string request;
    mailbox::audio_service_ctrl_req.get(request);
    EXPECT_EQ(request, "rescan");
    // Posted only after the request has been taken, since a reply left there beforehand could be
    // dropped as stale.
    mailbox::audio_service_ctrl_rep.post("rescanned");
    const BackendMsg reply = take_reply();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply.payload(), "rescanned");
    // The whole captured output is compared, so another line printed to stdout during the exchange
    // would fail the test.
    EXPECT_EQ(out, "fetching response\ndone\n");
    EXPECT_EQ(count_logs("AUDIO_SERVICE control timeout!"), 0u);
}

}  // namespace
}  // namespace hosttest
