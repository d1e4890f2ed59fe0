// The radio controller's client (requests against the fake radio) and the
// radio events the controller follows.
#include <cmath>
#include <limits>

#include "lc_harness.h"
#include "net/hf_system_server.h"

namespace lc_test {
namespace {

using S = linkcontroller::STATE;

// Uses build() and not start(), so the tests call single methods on a controller whose loop is not
// at work. Clearing the log drops what construction wrote, and the one test that needs start-up
// runs it itself.
class RadioTest : public LcTest {
protected:
    void SetUp() override {
        LcTest::SetUp();
        build();
        log.clear();
    }
};

// The requests are read back by position, so the order of the calls above must match the indexes
// below.
TEST_F(RadioTest, RequestsCarryTheirFields) {
    EXPECT_EQ(A::catctrl_set_frequency(lc(), 7102000.0, 0u), 0);
    EXPECT_EQ(A::catctrl_set_scan(lc(), false, 0u), 0);
    EXPECT_EQ(A::catctrl_set_vfo_split(lc(), true), 0);
    EXPECT_EQ(A::catctrl_change_squelch(lc(), std::string("O")), 0);
    EXPECT_EQ(A::catctrl_ptt_off(lc()), 0);
    EXPECT_EQ(A::catctrl_scan_pause(lc(), 0u), 0);
    const auto reqs = radio.requests();
    ASSERT_EQ(kinds(reqs), (std::vector<int>{SET_FREQUENCY, SET_SCAN, SET_VFO_SPLIT,
                                              CHANGE_SQUELCH, PTT_OFF, SCAN_PAUSE}));
    EXPECT_EQ(reqs[0].frequency(), 7102000.0);
    EXPECT_EQ(reqs[0].logical_channel(), 0);
    EXPECT_TRUE(reqs[1].enable());
    EXPECT_TRUE(reqs[2].enable());
    EXPECT_EQ(reqs[3].squelch(), "O");
    // An accepted tune is remembered as the controller's own frequency; the refusal test further
    // down checks the other half of that rule.
    EXPECT_EQ(A::radio_frequency_(lc()), 7102000.0);
}

// Without scan mode nothing is sent at all. With it, the mode request goes out first even when the
// state then forbids the resume and the result is -1. Behaviour 1 selects voice; 0 and 2 select
// data. Idle and the sounding wait are the two states here that let SCAN_RESUME through.
TEST_F(RadioTest, ScanningResumesOnlyOnARadioInScanModeWhileIdle) {
    struct Case {
        bool scan_mode;
        int state;
        int behaviour;
        std::vector<int> sent;
        int result;
    };
    const std::vector<Case> cases = {
        {false, S::eSTATE_IDLE, 0, {}, -1},
        {true, S::eSTATE_ALE_LINKED, 0, {SET_MODE_DATA}, -1},
        {true, S::eSTATE_ALE_LINKED, 1, {SET_MODE_VOICE}, -1},
        {true, S::eSTATE_ALE_LINKED, 2, {SET_MODE_DATA}, -1},
        {true, S::eSTATE_IDLE, 0, {SET_MODE_DATA, SCAN_RESUME}, 0},
        {true, S::eSTATE_ALE_SOUND_SCAN_WAIT, 1, {SET_MODE_VOICE, SCAN_RESUME}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + "/" + std::to_string(c.behaviour));
        // Requests add up in the fake radio, and each row compares the whole list.
        radio.clear();
        A::scan_mode_(lc()) = c.scan_mode;
        A::state_(lc()) = c.state;
        A::data_mode_behavior_(lc()) = c.behaviour;
        EXPECT_EQ(A::catctrl_scan_resume(lc(), 0u), c.result);
        EXPECT_EQ(radio.kinds(), c.sent);
    }
}

TEST_F(RadioTest, AScanCycleStartsOnlyInTheSoundingWait) {
    A::scan_mode_(lc()) = true;
    EXPECT_EQ(A::catctrl_scan_cycle_start(lc()), -1);
    A::state_(lc()) = S::eSTATE_ALE_SOUND_SCAN_WAIT;
    EXPECT_EQ(A::catctrl_scan_cycle_start(lc()), 0);
    // The radio is not cleared between the two calls, so this list covers both. It holds a single
    // START_SCAN_CYCLE, which belongs to the call that succeeded.
    EXPECT_EQ(radio.kinds(), (std::vector<int>{SET_MODE_DATA, SET_MODE_DATA, START_SCAN_CYCLE}));
}

TEST_F(RadioTest, KeyingNeedsDataModeFirst) {
    EXPECT_EQ(A::catctrl_ptt_on(lc()), 0);
    EXPECT_EQ(radio.kinds(), (std::vector<int>{SET_MODE_DATA, PTT_ON}));
    radio.clear();
    // With the mode refused, PTT_ON must not follow, or the radio would transmit in whatever mode
    // it happens to be in.
    radio.refuse(SET_MODE_DATA);
    EXPECT_EQ(A::catctrl_ptt_on(lc()), -1);
    EXPECT_EQ(radio.kinds(), std::vector<int>{SET_MODE_DATA});
    const LogEntry* e = log.find("unexpected response: 1");
    ASSERT_NE(e, nullptr);
    // find() accepts a partial match, so the whole text is compared as well. The squelch request
    // logs the same words with a leading space, and both forms are pinned.
    EXPECT_EQ(e->text, "unexpected response: 1");
    EXPECT_EQ(e->signature, "int linkcontroller::catctrl_ptt_on()");
}

TEST_F(RadioTest, RefusalsAreLoggedAndReported) {
    radio.refuse(CHANGE_SQUELCH);
    radio.refuse(SET_FREQUENCY);
    EXPECT_EQ(A::catctrl_change_squelch(lc(), std::string("O")), -1);
    EXPECT_TRUE(log.has(" unexpected response: 1"));
    EXPECT_EQ(log.find("unexpected response")->text, " unexpected response: 1");
    // Differs from the requested 7102000, so an early write of the new frequency would show up.
    A::radio_frequency_(lc()) = 3600000;
    EXPECT_EQ(A::catctrl_set_frequency(lc(), 7102000.0, 0u), -1);
    EXPECT_EQ(A::radio_frequency_(lc()), 3600000) << "a refused tune records nothing";
}

// The result reads the other way round from what a bool suggests: false is success, true is
// failure. The scanning state comes back through the reference argument.
TEST_F(RadioTest, ScanStatusAnswersFalseWhenTheRadioAnswered) {
    bool scanning = false;
    radio.scanning = true;
    EXPECT_FALSE(A::catctrl_scan_status(lc(), scanning));
    EXPECT_TRUE(scanning);
    radio.refuse(SCAN_STATUS);
    // The fake radio is still scanning, so a false here after the refusal shows that the argument
    // was not written.
    scanning = false;
    EXPECT_TRUE(A::catctrl_scan_status(lc(), scanning));
    EXPECT_FALSE(scanning);
}

// The adapter given to the remote site server passes its calls to the controller's own request
// methods, so it follows the same rules, and it reports success as 0 and failure as -1.
TEST_F(RadioTest, TheRemoteSiteServersRequestsAreTheControllersOwn) {
    const auto server_radio = A::make_server_radio(lc());
    // Scan mode and the idle state are what scan_resume needs; without them it would return -1.
    A::scan_mode_(lc()) = true;
    A::state_(lc()) = S::eSTATE_IDLE;
    radio.scanning = true;
    bool scanning = false;
    EXPECT_EQ(server_radio->scan_status(scanning), 0);
    EXPECT_TRUE(scanning);
    EXPECT_EQ(server_radio->scan_pause(0), 0);
    EXPECT_EQ(server_radio->set_frequency(7102000.0, 0), 0);
    EXPECT_EQ(server_radio->set_mode_data(), 0);
    EXPECT_EQ(server_radio->ptt_off(), 0);
    EXPECT_EQ(server_radio->scan_resume(0), 0);
    // Seven requests for six calls, because scan_resume sends SET_MODE_DATA ahead of SCAN_RESUME.
    EXPECT_EQ(radio.kinds(), (std::vector<int>{SCAN_STATUS, SCAN_PAUSE, SET_FREQUENCY,
                                               SET_MODE_DATA, PTT_OFF, SET_MODE_DATA,
                                               SCAN_RESUME}));
    EXPECT_EQ(radio.requests()[2].frequency(), 7102000.0);

    radio.refuse(SCAN_STATUS);
    radio.refuse(SCAN_PAUSE);
    // The controller's method answers true on failure; the adapter has to turn that into -1, not
    // pass on 1.
    EXPECT_EQ(server_radio->scan_status(scanning), -1);
    EXPECT_EQ(server_radio->scan_pause(0), -1);
}

// The check comes before the request is built: the call fails and the fake radio sees nothing.
TEST_F(RadioTest, AFrequencyThatIsNotANumberNeverReachesTheRadio) {
    for (double hz : {std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(A::catctrl_set_frequency(lc(), hz, 0u), -1);
    }
    EXPECT_TRUE(radio.requests().empty());
}

// ---- radio events ----

TEST_F(RadioTest, ChannelEventsRecordTheRadiosChannel) {
    A::cat_events(lc(), json(radio::make_channel_event("CH1", "NET", "USB", 7102000, false)));
    EXPECT_EQ(A::radio_frequency_(lc()), 7102000);
    EXPECT_EQ(A::radio_channel_name_(lc()), "CH1");
    // No auto scan timeout has been given yet, so a channel event leaves the timer stopped.
    EXPECT_TRUE(A::auto_scan_timer_(lc()).is_stopped());

    A::auto_scan_timeout_ms_(lc()) = 30000;
    // Started with 5 so that a duration of 30000 can only come from a restart by the event.
    A::auto_scan_timer_(lc()).start(5);
    A::cat_events(lc(), json(radio::make_channel_event("CH2", "NET", "USB", 3600000, false)));
    EXPECT_EQ(A::auto_scan_timer_(lc()).duration(), 30000);
    // A voice mode change and a squelch change restart the timer just as a channel change does.
    for (const std::string& e : {json(radio::make_voice_mode_event(true)),
                                 json(radio::make_squelch_changed_event("O"))}) {
        A::auto_scan_timer_(lc()).start(5);
        A::cat_events(lc(), e);
        EXPECT_EQ(A::auto_scan_timer_(lc()).duration(), 30000);
    }
}

// Keying stops the auto scan timer even without a link, while the link activity timer is touched
// only in a link. Releasing the key leaves that timer at 10; pressing it restarts the timer with
// the full 120000.
TEST_F(RadioTest, KeyingInALinkKeepsTheLinkUp) {
    A::auto_scan_timer_(lc()).start(1000);
    A::link_timeout_ms_(lc()) = 120000;
    A::cat_events(lc(), json(radio::make_ptt_event(true)));
    EXPECT_TRUE(A::auto_scan_timer_(lc()).is_stopped());
    EXPECT_TRUE(A::link_activity_timer_(lc()).is_stopped());
    A::ale_linked_(lc()) = true;
    A::link_activity_timer_(lc()).start(10);
    A::cat_events(lc(), json(radio::make_ptt_event(false)));
    EXPECT_EQ(A::link_activity_timer_(lc()).duration(), 10);
    A::cat_events(lc(), json(radio::make_ptt_event(true)));
    EXPECT_EQ(A::link_activity_timer_(lc()).duration(), 120000);
}

TEST_F(RadioTest, TheUsersScanModeFollowsItsEvent) {
    A::auto_scan_timer_(lc()).start(1000);
    A::cat_events(lc(), json(radio::make_user_scan_mode_event(true)));
    EXPECT_TRUE(A::scan_mode_(lc()));
    EXPECT_TRUE(A::auto_scan_timer_(lc()).is_stopped());
    A::cat_events(lc(), json(radio::make_scanning_event(false)));
    // Scanning also stops for passing reasons such as a pause. Clearing the flag here would make
    // later scan resumes fail.
    EXPECT_TRUE(A::scan_mode_(lc())) << "only the user's scan mode sets the flag";
    A::cat_events(lc(), json(radio::make_user_scan_mode_event(false)));
    EXPECT_FALSE(A::scan_mode_(lc()));
}

// Outside the sounding wait both events are dropped: no request, no event, no state change to
// undo.
TEST_F(RadioTest, CycleEventsMatterOnlyInTheSoundingWait) {
    A::scan_mode_(lc()) = true;
    A::cat_events(lc(), json(radio::make_cycle_complete_event()));
    A::cat_events(lc(), json(radio::make_cycle_abort_event()));
    EXPECT_TRUE(radio.requests().empty());
    EXPECT_TRUE(events().empty());

    A::state_(lc()) = S::eSTATE_ALE_SOUND_SCAN_WAIT;
    // Even when the pause is refused the controller must leave the wait, or it would stay there
    // with no further cycle event to free it.
    radio.refuse(SCAN_PAUSE);
    A::cat_events(lc(), json(radio::make_cycle_complete_event()));
    EXPECT_EQ(radio.kinds(), std::vector<int>{SCAN_PAUSE});
    EXPECT_TRUE(log.has("failed to pause scanning!!"));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);

    A::state_(lc()) = S::eSTATE_ALE_SOUND_SCAN_WAIT;
    A::scan_resume_timer_(lc()).start(1000);
    // An aborted cycle puts the sounding off: the flag is set, the sounding timer runs for another
    // try, and the pending scan resume is cancelled.
    A::cat_events(lc(), json(radio::make_cycle_abort_event()));
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Scan cycle aborted, deferred sounding."));
    EXPECT_TRUE(A::sounding_deferred_(lc()));
    EXPECT_FALSE(A::sounding_timer_(lc()).is_stopped());
    EXPECT_TRUE(A::scan_resume_timer_(lc()).is_stopped());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    // The events were last taken before the failed pause, so this one entry also shows that the
    // failed pause reported nothing. A deferred sounding is still announced as complete.
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_SOUND_COMPLETE_EVENT});
}

// The event carries no text; its type alone is enough to start the two-second hold.
TEST_F(RadioTest, ACallDetectedByTheRadioHoldsTheScan) {
    A::cat_events(lc(), json(radio::make_text_event(HW_CALL_DETECT, "")));
    EXPECT_EQ(A::scan_resume_timer_(lc()).duration(), 2000);
}

TEST_F(RadioTest, RadioErrorsEndTheCall) {
    A::state_(lc()) = S::eSTATE_ALE_LINKED;
    A::ale_linked_(lc()) = true;
    A::auto_scan_timer_(lc()).start(1000);
    // Goes into the "[FRQ 7102000]" prefix of the second log line.
    A::radio_frequency_(lc()) = 7102000;
    A::cat_events(lc(), json(radio::make_ptt_error_event("X\r\n")));
    const LogEntry* e = log.find("PTT CONTROL ERROR: ");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->level, "ERROR");
    // The log shows control characters in escaped form, so the radio's text cannot break a line.
    // The events checked below carry the raw text, with carriage return and line feed intact.
    EXPECT_EQ(e->text, "PTT CONTROL ERROR: X\\x0D\\x0A");
    EXPECT_TRUE(log.has("[FRQ 7102000] X\\x0D\\x0A"));
    const auto ev = events();
    ASSERT_EQ(kinds(ev), (std::vector<int>{LCEVT_USER_STATUS_MESSAGE, LCEVT_LINK_FAILED,
                                           LCEVT_USER_EVENT_MESSAGE}));
    for (const auto& m : ev) EXPECT_EQ(m.message(), "X\r\n");
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_TRUE(A::auto_scan_timer_(lc()).is_stopped());

    // The state and the timer are set up afresh because the first error has already reset them. An
    // interface error must end the call in the same way as a keying error.
    A::state_(lc()) = S::eSTATE_ALE_LINKED;
    A::auto_scan_timer_(lc()).start(1000);
    A::cat_events(lc(), json(radio::make_text_event(RADIO_IF_ERROR, "gone")));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_TRUE(A::auto_scan_timer_(lc()).is_stopped());
}

TEST_F(RadioTest, UnknownAndBrokenEventsChangeNothing) {
    A::cat_events(lc(), json(radio::make_text_event(SET_AUTO_SCAN_TIMEOUT, "")));
    // A type the program knows, but one this handler has no branch for, so it is logged by number
    // and otherwise ignored.
    EXPECT_TRUE(log.has("unhandled cat event 759"));
    A::radio_frequency_(lc()) = 7102000;
    // Text that is not JSON, JSON that is not an object, an object without a type, and a type
    // given as a string. All count as unreadable, and each leaves two debug lines.
    for (const char* text : {"not json", "[1,2]", "{\"frequency\":1}", "{\"type\":\"744\"}"}) {
        SCOPED_TRACE(text);
        log.clear();
        A::cat_events(lc(), text);
        EXPECT_EQ(log.count("failed to deserialize_json"), 2u);
        EXPECT_EQ(log.find("failed to deserialize_json")->level, "DEBUG");
    }
    // A member of the wrong type is no frequency.
    A::cat_events(lc(), R"({"type":744,"frequency":"fast","name":7})");
    // The type was valid here, so the event was accepted, but the text "fast" must not be stored
    // or turned into 0.
    EXPECT_EQ(A::radio_frequency_(lc()), 7102000);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(radio.requests().empty());
}

// ---- the loop's deferral of a sounding ----

TEST_F(RadioTest, ACallRequestDefersASounding) {
    // The only test here that goes through the loop, so it needs the start-up; settle() then lets
    // the checks below count from a quiet state.
    ASSERT_TRUE(A::run_startup(lc()));
    settle();
    A::state_(lc()) = S::eSTATE_ALE_SOUND_LBT;
    LinkControllerTxMsg req;
    req.set_type(LCTX_MIL_STD_188_141A_ALE);
    // Posted before the pass, so the loop finds the call request while the sounding is still
    // listening for a free channel.
    mailbox::selcallcontroller_txmsg.post(req.SerializeAsString());
    A::run_pass(lc());
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Call requested, deferred sounding."));
    EXPECT_TRUE(A::sounding_deferred_(lc()));
    EXPECT_FALSE(A::sounding_timer_(lc()).is_stopped());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_SOUND_COMPLETE_EVENT});
    // The call is not lost when it displaces the sounding: the same pass defers the sounding,
    // returns to idle and then hands the request on.
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_TRUE(handled[0].second);
}

}  // namespace
}  // namespace lc_test
