// The modem's control loop: control requests, link, sound-card and radio
// events, and its requests to the radio controller.

#include <random>

#include "controlmsg.pb.h"
#include "decoderctrlmsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "modem_fixture.h"
#include "modemstatmsg.pb.h"
#include "radio/radio_events.h"

using namespace modem_test;
using ulmar::modem_test_access;

namespace {

// Drives the modem's control loop through its mailboxes and checks what comes out: replies,
// requests at the fake radio, status events, log lines and the private state read through m(). A
// typical test builds a modem, posts an entry with exchange or event, and checks once control_pass
// has shown that the loop is past that entry. Modem, mailboxes, log_ and radio_ keep their state
// between the steps of a test, so the order of the steps matters and counts of requests add up.
class ModemControl : public modem_fixture {
protected:
    // Posts a request and returns every reply that has come back once a
    // later request on the other pair has been answered too.
    template <class Msg>
    std::vector<Msg> exchange(const std::string& request, mailbox::mailbox& req,
                              mailbox::mailbox& rep) {
        req.post(request);
        std::vector<Msg> replies;
        // EXPECT and not ASSERT, because gtest's fatal macros cannot be used in a function that
        // returns a value. A missing reply costs the full 20 s wait and then shows as an empty
        // result.
        EXPECT_TRUE(wait_entry(rep));
        // control_pass empties the reply box of the pair it uses, so it must go through the other
        // pair: a request answered on decoder_ctrl_rep is followed by an encoder sync, and the
        // reverse. Without this pass a second reply to the same request could arrive after
        // take_all and go unnoticed.
        EXPECT_TRUE(control_pass(&rep == &mailbox::decoder_ctrl_rep));
        for (const std::string& r : take_all(rep)) {
            Msg msg;
            EXPECT_TRUE(msg.ParseFromString(r));
            replies.push_back(msg);
        }
        return replies;
    }
    // Sends on the encoder pair and demands exactly one reply. If none came, the default message
    // returned keeps the caller from indexing an empty vector.
    EncoderCtrlMsg encoder_request(const EncoderCtrlMsg& msg) {
        auto replies = exchange<EncoderCtrlMsg>(msg.SerializeAsString(), mailbox::encoder_ctrl_req,
                                                mailbox::encoder_ctrl_rep);
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? EncoderCtrlMsg() : replies[0];
    }
    DecoderCtrlMsg decoder_request(const DecoderCtrlMsg& msg) {
        auto replies = exchange<DecoderCtrlMsg>(msg.SerializeAsString(), mailbox::decoder_ctrl_req,
                                                mailbox::decoder_ctrl_rep);
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? DecoderCtrlMsg() : replies[0];
    }
    // Posts an event, which gets no reply of its own, and returns once the loop has handled it, so
    // the caller may check the state at once. A failed ASSERT in here leaves this helper, not the
    // calling test.
    void event(mailbox::mailbox& box, const std::string& entry) {
        box.post(entry);
        ASSERT_TRUE(control_pass());
    }
    // Serializes a message that carries nothing but its type. The int parameter lets a test pass a
    // computed value such as LCEVT_CALL_LINKED + 5.
    template <class Msg>
    static std::string typed(int type) {
        Msg msg;
        msg.set_type(static_cast<MessageType>(type));
        return msg.SerializeAsString();
    }

    // TearDown stops the modem before this member is destroyed, so requests made while stopping
    // still find a radio that answers.
    cat_responder radio_;
};

TEST_F(ModemControl, EncoderRequests) {
    build();
    // Gives the transmit monitor something to lose: the abort below has to empty it.
    const std::vector<float> queued(500, 0.5f);
    m().tx_monitor_push(queued.data(), queued.size());

    EncoderCtrlMsg abort;
    abort.set_type(ENC_TX_ABORT);
    abort.set_reply_to("ui");
    // The transmit thread takes the abort as soon as it is woken, possibly
    // before the reply is read: its line shows that it was raised.
    ::testing::internal::CaptureStdout();
    EncoderCtrlMsg reply = encoder_request(abort);
    EXPECT_EQ(reply.type(), OK);
    EXPECT_EQ(reply.reply_to(), "ui");
    // The flag drops once the transmit thread has taken the abort. Reading the captured output
    // before that could miss the thread's line.
    EXPECT_TRUE(wait_until([&] { return !m().tx_abort(); }));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                  "[MODEM-ENC] ABORT: discarded 0 queued encoder messages\n"),
              std::string::npos);
    std::vector<float> out(10);
    // tx_monitor_pop takes the wanted count in n and leaves the delivered count there: 10 asked, 0
    // delivered, so the 500 queued samples are gone.
    std::size_t n = out.size();
    m().tx_monitor_pop(out.data(), n);
    EXPECT_EQ(n, 0u);

    EncoderCtrlMsg set_id;
    set_id.set_type(ENC_SET_ID);
    set_id.set_id("K1ABC");
    EXPECT_EQ(encoder_request(set_id).type(), OK);
    EXPECT_EQ(m().my_call(), "K1ABC");

    // A decoder type on the encoder pair is refused. The reply still carries the request's
    // reply_to and id, and the identifier set before stays.
    EncoderCtrlMsg other;
    other.set_type(DEC_SET_ID);
    other.set_id("W1AW");
    other.set_reply_to("server");
    reply = encoder_request(other);
    EXPECT_EQ(reply.type(), ERR);
    EXPECT_EQ(reply.reply_to(), "server");
    EXPECT_EQ(reply.id(), "W1AW");
    EXPECT_EQ(m().my_call(), "K1ABC");
    // The text repeats the line's signature and number.
    const int line = log_.find_all("encoder_control(const string&):* unknown control message type!");
    // find_all gives -1 when nothing matches, so this must hold before the result is used as an
    // index.
    ASSERT_GE(line, 0);
    // A reference into the log reader's vector: another log_ call may append lines and move them,
    // so none may come before the last use of text.
    const std::string& text = log_.lines()[line];
    const std::string prefix = "void ulmar::modem::encoder_control(const string&):";
    const std::size_t first = text.find(prefix);
    ASSERT_NE(first, std::string::npos);
    const std::size_t second = text.find(prefix, first + 1);
    ASSERT_NE(second, std::string::npos);
    // Both copies of signature and number must match. With P for the prefix, a text "P12 P12" has
    // its second P two characters after the first P ends; dropping the one character before it
    // leaves "P12", which is compared with as many characters from the second copy.
    EXPECT_EQ(text.substr(first, second - first - 1), text.substr(second, second - first - 1));
}

TEST_F(ModemControl, DecoderRequests) {
    build();
    DecoderCtrlMsg msg;
    msg.set_type(DEC_SET_ID);
    msg.set_id("N0CALL");
    msg.set_reply_to("r1");
    DecoderCtrlMsg reply = decoder_request(msg);
    EXPECT_EQ(reply.type(), OK);
    EXPECT_EQ(reply.reply_to(), "r1");
    EXPECT_EQ(m().my_call(), "N0CALL");

    // One request and the two thresholds expected after it. The rows run on the same modem, so
    // each expects what earlier rows left: 50 is the selcall value before any request, and 0.3
    // stays from the first row. In the second row 1.5 is accepted with OK but held as 2, while 7.5
    // in the third is kept as sent.
    struct threshold_case {
        int type;
        float value;
        float ale;
        float selcall;
    };
    for (const threshold_case& c : {threshold_case{DEC_SET_CALL_DETECT_THRESHOLD, 0.3f, 0.3f, 50},
                                    threshold_case{DEC_SET_SC_CALL_DETECT_THRESHOLD, 1.5f, 0.3f, 2},
                                    threshold_case{DEC_SET_SC_CALL_DETECT_THRESHOLD, 7.5f, 0.3f, 7.5f}}) {
        DecoderCtrlMsg t;
        t.set_type(static_cast<MessageType>(c.type));
        // Both fields get the value, so the type alone decides which threshold moves. A handler
        // that applied both would change selcall in the first row.
        t.set_ale_threshold(c.value);
        t.set_selcall_threshold(c.value);
        EXPECT_EQ(decoder_request(t).type(), OK);
        EXPECT_FLOAT_EQ(m().ale_threshold(), c.ale);
        EXPECT_FLOAT_EQ(m().selcall_threshold(), c.selcall);
    }

    // build() leaves the 110A modem off, so there is no receiver to abort: the reply is ERR,
    // although the console line is printed all the same.
    DecoderCtrlMsg abort;
    abort.set_type(DEC_RX_ABORT);
    // The line is printed while the request is handled, so capturing has to start before it is
    // posted.
    testing::internal::CaptureStdout();
    EXPECT_EQ(decoder_request(abort).type(), ERR);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("*** ABORTING ANY ACTIVE RX DECODING\n"),
              std::string::npos);
    EXPECT_GE(log_.find_all("[ERROR]*ms110 decoder is not enabled!"), 0);

    DecoderCtrlMsg other;
    other.set_type(ENC_SET_ID);
    other.set_reply_to("r2");
    reply = decoder_request(other);
    EXPECT_EQ(reply.type(), ERR);
    EXPECT_EQ(reply.reply_to(), "r2");
    EXPECT_GE(log_.find_all("[DEBUG]*decoder_control(const string&):*: unknown control message type!"),
              0);
}

// Both pairs set one shared identifier. Each helper returns after a full pass, which fixes the
// order of the requests; the third one, again from the encoder side, rules out that the decoder
// side simply takes precedence.
TEST_F(ModemControl, TheLaterOfTheTwoIdentifierRequestsWins) {
    build();
    EncoderCtrlMsg enc;
    enc.set_type(ENC_SET_ID);
    enc.set_id("FIRST");
    DecoderCtrlMsg dec;
    dec.set_type(DEC_SET_ID);
    dec.set_id("SECOND");
    encoder_request(enc);
    decoder_request(dec);
    EXPECT_EQ(m().my_call(), "SECOND");
    enc.set_id("THIRD");
    encoder_request(enc);
    EXPECT_EQ(m().my_call(), "THIRD");
}

TEST_F(ModemControl, ReceiveAbortEndsTheReceiversMessage) {
    // The receiver has to exist here, unlike in DecoderRequests, so that the same abort is
    // answered with OK.
    build({{"ms110aEnable", "1"}});
    ASSERT_TRUE(m().has_ms110a());
    DecoderCtrlMsg abort;
    abort.set_type(DEC_RX_ABORT);
    abort.set_reply_to("server");
    testing::internal::CaptureStdout();
    const DecoderCtrlMsg reply = decoder_request(abort);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply.type(), OK);
    EXPECT_EQ(reply.reply_to(), "server");
    EXPECT_NE(out.find("*** ABORTING ANY ACTIVE RX DECODING\n"), std::string::npos);
    // No samples reach the receive thread here, so the test may run the
    // receiver itself.
    std::vector<float> silence(1440, 0.0f);
    std::vector<uint8_t> bytes;
    std::vector<ms110a_rx_status> status;
    std::vector<std::complex<float>> symbols;
    // The abort is looked for in the status that the receiver's next work call hands back. The
    // input is silence, so no signal can account for the status.
    EXPECT_EQ(m().receiver().work(3, silence.data(), silence.size(), bytes, status, symbols), 1);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back().state, "RESET");
}

// Each entry goes to both pairs on the same modem, so later rounds also show that the loop goes on
// after a refusal. exchange is used directly because the number of replies is the point: silence
// and a double answer both fail.
TEST_F(ModemControl, UnreadableRequestsGetOneRefusal) {
    build();
    for (const std::string& garbage : {std::string("\xff\xff\xff", 3), std::string("\x08", 1),
                                      std::string()}) {
        auto enc = exchange<EncoderCtrlMsg>(garbage, mailbox::encoder_ctrl_req,
                                            mailbox::encoder_ctrl_rep);
        ASSERT_EQ(enc.size(), 1u);
        EXPECT_EQ(enc[0].type(), ERR);
        auto dec = exchange<DecoderCtrlMsg>(garbage, mailbox::decoder_ctrl_req,
                                            mailbox::decoder_ctrl_rep);
        ASSERT_EQ(dec.size(), 1u);
        EXPECT_EQ(dec[0].type(), ERR);
    }
}

TEST_F(ModemControl, LinkEvents) {
    build();
    event(mailbox::lc_events_modem, typed<LinkControllerRxMsg>(LCEVT_CALL_LINKED));
    EXPECT_TRUE(m().linked());
    EXPECT_GE(log_.find_all("[DEBUG]*got call linked event"), 0);
    // A link event of another kind must leave the link as it is.
    event(mailbox::lc_events_modem, typed<LinkControllerRxMsg>(LCEVT_USER_EVENT_MESSAGE));
    EXPECT_TRUE(m().linked());
    event(mailbox::lc_events_modem, typed<LinkControllerRxMsg>(LCEVT_CALL_HUNGUP));
    EXPECT_FALSE(m().linked());
    EXPECT_GE(log_.find_all("[DEBUG]*got call unlinked event"), 0);
    // Sent after the hang-up, so a handler that took this type for a link would show as linked
    // again.
    event(mailbox::lc_events_modem, typed<LinkControllerRxMsg>(LCEVT_CALL_LINKED + 5));
    EXPECT_FALSE(m().linked());
}

TEST_F(ModemControl, TransmissionCompleteUnkeys) {
    build();
    // Sets the flag without keying through the radio, so the list of requests starts empty and
    // PTT_OFF is the sole entry expected.
    m().set_ptt_active(true);
    event(mailbox::sink_event_modem, typed<AudioControlMsg>(TX_COMPLETE));
    EXPECT_EQ(radio_.types(), std::vector<int>{PTT_OFF});
    EXPECT_FALSE(m().ptt_active());
    const int asked = log_.find("[MODEM-ENC] TX_COMPLETE: calling PTT off");
    // The search starts at the line found before, which checks the order: the request is announced
    // first and confirmed after the answer.
    EXPECT_GE(log_.find("[MODEM-ENC] PTT off done", asked), 0);
    // status_types takes the entries out, so a later check on the same box sees just what was
    // posted since.
    EXPECT_EQ(status_types(mailbox::data_modem_events_lc), std::vector<int>{MODEM_STAT_PTT_OFF});

    // Not keyed: PTT off is asked all the same.
    event(mailbox::sink_event_modem, typed<AudioControlMsg>(TX_COMPLETE));
    // The responder's list adds up over the test: one request from the first event and one from
    // this.
    EXPECT_EQ(radio_.types().size(), 2u);
}

TEST_F(ModemControl, RefusedUnkeyingIsReportedAndLeavesTheTransmitterKeyed) {
    build();
    // The radio answers ERR to PTT_OFF from here on; that answer is the 1 in the log text below.
    radio_.refuse(PTT_OFF);
    m().set_ptt_active(true);
    event(mailbox::sink_event_modem, typed<AudioControlMsg>(TX_COMPLETE));
    const int refused = log_.find_all("[ERROR]*PTT OFF FAILED: unexpected response: 1");
    ASSERT_GE(refused, 0);
    EXPECT_GE(log_.find_all("[ERROR]*FATAL: PTT OFF FAILED!", refused), 0);
    EXPECT_FALSE(log_.has("PTT off done"));
    // The key may not count as released while the radio has not confirmed it. The link controller
    // therefore gets an error and no PTT_OFF status.
    EXPECT_TRUE(m().ptt_active());
    EXPECT_EQ(status_types(mailbox::data_modem_events_lc), std::vector<int>{MODEM_STAT_ERROR});
}

// The radio controller goes on with the release this modem's PTT off could
// not make: once its PTT event says the transmitter is off, the key counts
// as released and the link controller hears of it. Nothing is sent again
// from here.
TEST_F(ModemControl, AReleaseTheRadioControllerMadeLaterEndsTheKey) {
    build();
    radio_.refuse(PTT_OFF);
    m().set_ptt_active(true);
    event(mailbox::sink_event_modem, typed<AudioControlMsg>(TX_COMPLETE));
    ASSERT_TRUE(m().ptt_active());
    // Also takes the error off the queue, so that the check after the PTT event finds the release
    // alone.
    ASSERT_EQ(status_types(mailbox::data_modem_events_lc), std::vector<int>{MODEM_STAT_ERROR});

    std::string text;
    radio::make_ptt_event(true).serialize(text);
    // An event saying the transmitter is on does not settle the release that is owed.
    event(mailbox::cat_events_modem, text);
    EXPECT_TRUE(m().ptt_active());
    radio::make_ptt_event(false).serialize(text);
    event(mailbox::cat_events_modem, text);
    EXPECT_FALSE(m().ptt_active());
    EXPECT_EQ(status_types(mailbox::data_modem_events_lc), std::vector<int>{MODEM_STAT_PTT_OFF});
    // Still the one refused request: the key ended through the event, without a second PTT_OFF.
    EXPECT_EQ(radio_.types(), std::vector<int>{PTT_OFF});

    // A PTT-off event with no release owed reports nothing more.
    event(mailbox::cat_events_modem, text);
    EXPECT_TRUE(status_types(mailbox::data_modem_events_lc).empty());
}

TEST_F(ModemControl, SoundCardFailureUnkeysAndReportsAnError) {
    build({{"ms110aEnable", "1"}});
    m().set_ptt_active(true);
    event(mailbox::sink_event_modem, typed<AudioControlMsg>(AUDIO_IF_ERROR));
    EXPECT_EQ(radio_.types(), std::vector<int>{PTT_OFF});
    EXPECT_FALSE(m().ptt_active());
    // Data clients and the link controller both get the error. The successful unkeying adds no
    // PTT_OFF status to it.
    EXPECT_EQ(status_types(mailbox::data_modem_events), std::vector<int>{MODEM_STAT_ERROR});
    EXPECT_EQ(status_types(mailbox::data_modem_events_lc), std::vector<int>{MODEM_STAT_ERROR});

    radio_.refuse(PTT_OFF);
    m().set_ptt_active(true);
    event(mailbox::sink_event_modem, typed<AudioControlMsg>(AUDIO_IF_ERROR));
    EXPECT_TRUE(m().ptt_active());
    EXPECT_GE(log_.find_all("[ERROR]*FATAL: PTT OFF FAILED!"), 0);
    // One error although two things failed, the sound card and the unkeying.
    EXPECT_EQ(status_types(mailbox::data_modem_events_lc), std::vector<int>{MODEM_STAT_ERROR});

    // Other sound-card events are not the modem's business.
    event(mailbox::sink_event_modem, typed<AudioControlMsg>(AUDIO_IF_GOOD));
    // The two requests are those of the two failures. The key is still active from the refused
    // one, so an unkeying by this event would show as a third.
    EXPECT_EQ(radio_.types().size(), 2u);
}

// Settings "0" and "2" ask for data mode and "1" for voice, in each case before PTT_ON; the tune
// flag travels with the PTT_ON request.
TEST_F(ModemControl, KeyingAsksForTheRadioModeFirst) {
    struct keying_case {
        const char* behavior;
        int mode;
    };
    for (const keying_case& c : {keying_case{"0", SET_MODE_DATA}, keying_case{"1", SET_MODE_VOICE},
                                 keying_case{"2", SET_MODE_DATA}}) {
        SCOPED_TRACE(c.behavior);
        build({{"dataModeBehavior", c.behavior}});
        // radio_ outlives the modems of this loop and keeps their requests, so each round looks
        // from its own starting index.
        const std::size_t before = radio_.requests().size();
        EXPECT_EQ(m().catctrl_ptt_on(true), 0);
        const std::vector<RadioControllerCtrlMsg> asked = radio_.requests();
        ASSERT_EQ(asked.size(), before + 2);
        EXPECT_EQ(asked[before].type(), c.mode);
        EXPECT_EQ(asked[before + 1].type(), PTT_ON);
        EXPECT_TRUE(asked[before + 1].tune());
        // Without this the next build would start its store and modem while the old ones still run
        // on the same mailboxes.
        discard();
    }
}

TEST_F(ModemControl, RefusedModeStillKeysAndRefusedKeyingFails) {
    build();
    // A refused mode is logged but does not stop the keying: PTT_ON follows and the result is 0. A
    // refused PTT_ON does fail, with -1.
    radio_.refuse(SET_MODE_DATA);
    EXPECT_EQ(m().catctrl_ptt_on(false), 0);
    EXPECT_GE(log_.find_all("[ERROR]*unexpected response: 1"), 0);
    EXPECT_EQ(radio_.types(), (std::vector<int>{SET_MODE_DATA, PTT_ON}));
    EXPECT_FALSE(radio_.requests()[1].tune());

    // refuse adds to the list, so SET_MODE_DATA stays refused for this second try as well.
    radio_.refuse(PTT_ON);
    EXPECT_EQ(m().catctrl_ptt_on(false), -1);
    EXPECT_GE(log_.find_all("[ERROR]*PTT ON FAILED: unexpected response: 1"), 0);
}

TEST_F(ModemControl, UnkeyingAfterStopReportsItsOwnRequest) {
    build();
    // Stopped but not destroyed, so m() remains usable. TearDown calls stop once more, which has
    // to be harmless.
    modem_->stop();
    EXPECT_EQ(m().catctrl_ptt_off(), -1);
    EXPECT_GE(log_.find_all("[ERROR]*PTT OFF FAILED: unexpected response: 701"), 0);
}

TEST_F(ModemControl, RadioEvents) {
    build();
    struct radio_case {
        std::string json;
        double frequency;
        bool scanning;
        bool user_scan;
        const char* line;  // expected log text, or nullptr
    };
    // Each row gives the state after its event, on top of the rows before it, so a row added in
    // the middle can change what later ones must expect. Type 744 sets the frequency, 746
    // scanning, and 747, 748, 1, 2, 3, 760 and 761 the user scan mode. The rows from 745 on send
    // values that differ from the current state, such as frequency 1 or scanning false, so that an
    // event wrongly applied would show. Missing fields and fields of the wrong JSON type leave the
    // state alone.
    const std::vector<radio_case> cases = {
        {R"({"type":744,"frequency":7102000})", 7102000, false, false, nullptr},
        {R"({"type":746,"scanning":true})", 7102000, true, false, nullptr},
        {R"({"type":746,"scanning":false})", 7102000, false, false, nullptr},
        {R"({"type":747,"scanning":true})", 7102000, false, true, nullptr},
        {R"({"type":1,"scanning":false})", 7102000, false, false, nullptr},
        {R"({"type":2,"scanning":true})", 7102000, false, true, nullptr},
        {R"({"type":3,"scanning":false})", 7102000, false, false, nullptr},
        {R"({"type":748,"scanning":true})", 7102000, false, true, nullptr},
        {R"({"type":760,"scanning":false})", 7102000, false, false, nullptr},
        {R"({"type":761,"scanning":true})", 7102000, false, true, nullptr},
        {R"({"type":745,"scanning":false,"ptt":true,"frequency":1})", 7102000, false, true, nullptr},
        {R"({"type":749,"scanning":false,"frequency":1})", 7102000, false, true, nullptr},
        {R"({"type":750,"scanning":false})", 7102000, false, true, nullptr},
        {R"({"type":751,"scanning":false})", 7102000, false, true, nullptr},
        {R"({"type":756,"scanning":false})", 7102000, false, true, nullptr},
        {R"({"type":999,"scanning":false})", 7102000, false, true,
         "[DEBUG]*modem: unhandled cat event 999"},
        {"{", 7102000, false, true, "[ERROR]*failed to deserialize_json"},
        {"[]", 7102000, false, true, "[ERROR]*failed to deserialize_json"},
        {R"({"type":"744","frequency":1})", 7102000, false, true,
         "[ERROR]*failed to deserialize_json"},
        {R"({"type":744})", 7102000, false, true, nullptr},
        {R"({"type":744,"frequency":"14000000"})", 7102000, false, true, nullptr},
        {R"({"type":746,"scanning":1})", 7102000, false, true, nullptr},
        {R"({"type":747})", 7102000, false, true, nullptr},
        {R"({"type":744,"frequency":14074000.5})", 14074000.5, false, true, nullptr},
    };
    for (const radio_case& c : cases) {
        SCOPED_TRACE(c.json);
        // Several rows expect the same text; clearing makes sure that the match comes from this
        // row's event.
        log_.clear();
        event(mailbox::cat_events_modem, c.json);
        EXPECT_EQ(m().frequency(), c.frequency);
        EXPECT_EQ(m().scanning(), c.scanning);
        EXPECT_EQ(m().user_scan_mode(), c.user_scan);
        // A null line means that the log is not checked for this row, not that it must be silent.
        if (c.line) {
            EXPECT_GE(log_.find_all(c.line), 0);
        }
    }
}

// RadioEvents uses hand-written JSON. Here the text comes from the builders in
// radio/radio_events.h, so a change of type number or field name on one side alone would fail.
TEST_F(ModemControl, RadioEventsFromTheRadioControllersOwnBuilders) {
    build();
    std::string text;
    radio::make_channel_event("CH1", "NONE", "USB", 3596000.0, false).serialize(text);
    event(mailbox::cat_events_modem, text);
    radio::make_scanning_event(true).serialize(text);
    event(mailbox::cat_events_modem, text);
    radio::make_user_scan_mode_event(true).serialize(text);
    event(mailbox::cat_events_modem, text);
    EXPECT_EQ(m().frequency(), 3596000.0);
    EXPECT_TRUE(m().scanning());
    EXPECT_TRUE(m().user_scan_mode());
}

TEST_F(ModemControl, SettingsEventsComeBeforeEncoderRequestsOfTheSamePass) {
    build();
    // Hold the control loop inside the sound-card handler (third in its
    // order) while an encoder request and then a settings event arrive:
    // the next pass takes the settings event first, so the request's
    // identifier is the one that stays.
    radio_.hold();
    mailbox::sink_event_modem.post(typed<AudioControlMsg>(TX_COMPLETE));
    // A recorded request shows that the loop is in the handler: the responder notes it first and
    // then withholds the answer.
    ASSERT_TRUE(wait_until([&] { return !radio_.requests().empty(); }));
    EncoderCtrlMsg request;
    request.set_type(ENC_SET_ID);
    request.set_id("REQUEST");
    // Posted before the setting, so by order of arrival SETTING would be the last one applied and
    // would win.
    mailbox::encoder_ctrl_req.post(request.SerializeAsString());
    post_setting("myCall", "SETTING");
    // Both entries must be queued by now, or the next pass might find just one of them.
    radio_.release();
    ASSERT_TRUE(wait_entry(mailbox::encoder_ctrl_rep));
    EXPECT_EQ(m().my_call(), "REQUEST");
}

// The radio notes the request but never answers. stop must therefore end the wait itself; if it
// did not, this test would hang in the call.
TEST_F(ModemControl, StopWhileTheControlLoopWaitsForTheRadio) {
    build();
    radio_.set_silent(true);
    mailbox::sink_event_modem.post(typed<AudioControlMsg>(TX_COMPLETE));
    ASSERT_TRUE(wait_until([&] { return !radio_.requests().empty(); }));
    modem_->stop();
    EXPECT_GE(log_.find_all("[ERROR]*PTT OFF FAILED: unexpected response: 701"), 0);
}

TEST_F(ModemControl, RandomInputNeverStopsTheControlLoop) {
    build();
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(20240611);
    auto random_bytes = [&] {
        // Lengths run from 0 to 39, so empty entries occur too.
        std::string s(rng() % 40, '\0');
        for (char& c : s) c = static_cast<char>(rng());
        return s;
    };
    // Fragments of real events, strung together by random_json in runs of 0 to 11. They get
    // further into the JSON handling than random bytes would.
    const std::vector<std::string> json_parts = {"{", "}", "\"type\"", ":", "744", "746",
                                                 "\"frequency\"", "\"scanning\"", "true", ",",
                                                 "1e308", "-1", "[", "]", "null", "\"x\""};
    auto random_json = [&] {
        std::string s;
        for (unsigned i = rng() % 12; i > 0; --i) s += json_parts[rng() % json_parts.size()];
        return s;
    };
    // Replies are owed for requests on the two control pairs alone, so just these are counted.
    int encoder_requests = 0;
    int decoder_requests = 0;
    for (int round = 0; round < 300; ++round) {
        // The six boxes are the ones control_pass watches, the loop's whole input.
        switch (rng() % 6) {
        case 0: mailbox::settingsdb_events_modem.post(random_bytes()); break;
        case 1:
            mailbox::encoder_ctrl_req.post(random_bytes());
            ++encoder_requests;
            break;
        case 2: mailbox::sink_event_modem.post(random_bytes()); break;
        case 3: mailbox::cat_events_modem.post(rng() % 2 ? random_bytes() : random_json()); break;
        case 4: mailbox::lc_events_modem.post(random_bytes()); break;
        default:
            mailbox::decoder_ctrl_req.post(random_bytes());
            ++decoder_requests;
        }
    }
    int encoder_replies = 0;
    int decoder_replies = 0;
    // Each poll takes what has arrived and adds it up, so replies may trickle in over many polls.
    ASSERT_TRUE(wait_until([&] {
        encoder_replies += static_cast<int>(take_all(mailbox::encoder_ctrl_rep).size());
        decoder_replies += static_cast<int>(take_all(mailbox::decoder_ctrl_rep).size());
        return encoder_replies >= encoder_requests && decoder_replies >= decoder_requests;
    }));
    // A fresh request still gets its answer, so the loop's thread survived the input.
    EXPECT_TRUE(control_pass());
    decoder_replies += static_cast<int>(take_all(mailbox::decoder_ctrl_rep).size());
    // The wait above ends at "at least as many"; equality also catches surplus replies among those
    // counted.
    EXPECT_EQ(encoder_replies, encoder_requests);
    EXPECT_EQ(decoder_replies, decoder_requests);
}

}  // namespace
