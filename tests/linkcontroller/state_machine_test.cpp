// The link state machine: every transition against the table of allowed
// targets, the override, and the two ways a call ends.
#include <sstream>

#include "lc_harness.h"

namespace lc_test {
namespace {

using S = linkcontroller::STATE;

// The allowed targets of each state, written as ranges.
const std::map<int, std::string> kAllowed = {
    {0, "1-7,9,11,16,18,24,26-34"}, {1, "0,3"},        {2, "0,2,5,7"},    {3, "0,2-7"},
    {4, "0,3"},                     {5, "0,2,3"},       {6, "0,3"},        {7, "0"},
    {8, "0,9,11,14,27,28"},         {9, "10"},          {10, "0,8,9,12,27"}, {11, "13"},
    {12, "8"},                      {13, "0,8"},        {14, "0,25"},      {15, "0,18,19,21,22"},
    {16, "17"},                     {17, "0,16,19,22,29"}, {18, "20"},     {19, "0,15,16,29"},
    {20, "0,15"},                   {21, "0"},          {22, "15,23"},     {23, "15,22"},
    {24, "0,24,26,33"},             {25, "0"},          {26, "0,24"},      {27, "0,9"},
    {28, "0,9"},                    {29, "0,16"},       {30, "0,1"},       {31, "0,3"},
    {32, "0,2"},                    {33, "0,24,26"},    {34, "0,11"},
};
// States in which a refused target changes nothing and leaves no log line.
const std::set<int> kSilent = {1, 4};
// States that fall back to idle (0) when they refuse a target, with an error that says so. A state
// in neither set keeps its place and logs "bad next state".
const std::set<int> kToIdle = {2, 3, 5, 6, 7, 34};

// Turns a list such as "24,26-28" into {24, 26, 27, 28}. A part without a dash is a range of one:
// find() gives npos, substr() takes the whole part and `to` equals `from`. Numbers must not be
// negative, since a leading minus would be taken for the dash and stoi() of the empty text in
// front of it throws.
std::set<int> expand(const std::string& ranges) {
    std::set<int> out;
    std::stringstream in(ranges);
    std::string part;
    while (std::getline(in, part, ',')) {
        const auto dash = part.find('-');
        const int from = std::stoi(part.substr(0, dash));
        const int to = dash == std::string::npos ? from : std::stoi(part.substr(dash + 1));
        for (int s = from; s <= to; ++s) out.insert(s);
    }
    return out;
}

// The controller is built but no start-up runs, so the tests set the state and flags themselves.
// Clearing the log after build() leaves each test with its own lines.
class StateTest : public LcTest {
protected:
    void SetUp() override {
        LcTest::SetUp();
        build();
        log.clear();
    }
    // The table lists what holds with these three flags off; each of them opens further targets,
    // which FlagsOpenTheirConditionalTargets covers.
    void clear_flags() {
        A::allcall_linked_(lc()) = false;
        A::calling_allcall_(lc()) = false;
        A::calling_inlink_(lc()) = false;
    }
};

// Tries 35 states against 36 targets, 1260 pairs. Target 35 is past the last state and in no row,
// so each state has to refuse it. The three ways of refusing are told apart by the two sets above.
TEST_F(StateTest, EveryTransitionFollowsTheTable) {
    for (int from = 0; from <= 34; ++from) {
        const std::set<int> allowed = expand(kAllowed.at(from));
        for (int to = 0; to <= 35; ++to) {
            SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
            clear_flags();
            // Set afresh for each pair, as the attempt before may have moved the state on or
            // dropped it to idle.
            A::state_(lc()) = from;
            log.clear();
            const bool result = A::next_state(lc(), to);
            const auto lines = log.entries();
            // Asked first, because states in both sets have allowed targets too: 1 -> 0 is a plain
            // success.
            if (allowed.count(to)) {
                EXPECT_TRUE(result);
                EXPECT_EQ(A::state_(lc()), to);
                EXPECT_TRUE(lines.empty());
            } else if (kSilent.count(from)) {
                EXPECT_FALSE(result);
                EXPECT_EQ(A::state_(lc()), from);
                EXPECT_TRUE(lines.empty());
            } else if (kToIdle.count(from)) {
                EXPECT_FALSE(result);
                EXPECT_EQ(A::state_(lc()), 0);
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_EQ(lines[0].level, "ERROR");
                EXPECT_EQ(lines[0].text,
                          "error invalid next state " + std::to_string(to) + " going idle");
            } else {
                EXPECT_FALSE(result);
                EXPECT_EQ(A::state_(lc()), from);
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_EQ(lines[0].level, "ERROR");
                EXPECT_EQ(lines[0].text, "bad next state " + std::to_string(to));
            }
        }
    }
}

TEST_F(StateTest, FlagsOpenTheirConditionalTargets) {
    struct Case {
        int from, to;
        bool linked_by_allcall, allcall, inlink;
        bool opens;
    };
    // None of these targets is in kAllowed. 0 -> 8 and 0 -> 15 open when linked by an allcall, 9
    // -> 8 while calling an allcall or calling inside a link, 16 -> 15 while calling an allcall.
    // The rows that end in false set other flags and show that those do not open the target.
    const std::vector<Case> cases = {
        {0, 8, true, false, false, true},   {0, 15, true, false, false, true},
        {0, 8, false, true, true, false},   {9, 8, false, false, true, true},
        {9, 8, false, true, false, true},   {9, 8, true, false, false, false},
        {16, 15, false, true, false, true}, {16, 15, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        A::state_(lc()) = c.from;
        A::allcall_linked_(lc()) = c.linked_by_allcall;
        A::calling_allcall_(lc()) = c.allcall;
        A::calling_inlink_(lc()) = c.inlink;
        log.clear();
        EXPECT_EQ(A::next_state(lc(), c.to), c.opens);
        EXPECT_EQ(A::state_(lc()), c.opens ? c.to : c.from);
        EXPECT_EQ(log.has("bad next state " + std::to_string(c.to)), !c.opens);
    }
}

// Even idle (0) is refused, and the odd state number stays as it was.
TEST_F(StateTest, AStateOutsideTheTableRefusesSilently) {
    for (int from : {35, 100, -1}) {
        A::state_(lc()) = from;
        EXPECT_FALSE(A::next_state(lc(), 0));
        EXPECT_EQ(A::state_(lc()), from);
    }
    EXPECT_TRUE(log.entries().empty());
}

// By the table only 23 of these may go to 15; from 0, 9 and 34 the override goes where
// next_state() would refuse. It leaves a warning each time, even for the allowed step.
TEST_F(StateTest, ForcingSetsAnyState) {
    for (int from : {0, 9, 23, 34}) {
        A::state_(lc()) = from;
        log.clear();
        EXPECT_TRUE(A::force_next_state(lc(), 15));
        EXPECT_EQ(A::state_(lc()), 15);
        const auto lines = log.entries();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, "WARNING");
        EXPECT_EQ(lines[0].text, "forcing state to 15");
    }
}

// Members are first set to values that idle does not have, then compared after go_idle(), so one
// that the function forgets shows up. A new member that lives as long as a call belongs in both
// halves of the test.
TEST_F(StateTest, GoingIdleClearsTheCallAndKeepsTheRest) {
    auto site = std::make_shared<RecordingSite>(remote);
    site->connect("wss://a");
    site->proxy_link();
    A::set_active_client(lc(), site);
    A::linking_with_remote_(lc()) = true;
    A::state_(lc()) = S::eSTATE_ALE_LINKED;
    for (bool* flag : {&A::ale_linked_(lc()), &A::aqc_linked_(lc()), &A::allcall_linked_(lc()),
                       &A::calling_allcall_(lc()), &A::calling_inlink_(lc()),
                       &A::lqa_poll_active_(lc()), &A::lqa_poll_then_call_(lc()),
                       &A::qsy_traffic_(lc()), &A::anycall_calling_(lc()),
                       &A::caps_looked_up_(lc()), &A::no_link_call_(lc())}) {
        *flag = true;
    }
    // This flag and the next must survive, so they are set apart from the ones above.
    A::lqa_poll_call_queued_(lc()) = true;
    A::tuned_on_frequency_(lc()) = true;
    A::lqa_poll_replies_(lc()) = 3;
    A::last_from_address_type_(lc()) = 3;
    A::group_call_kind_(lc()) = 9;
    A::called_stations_(lc()) = {"A"};
    A::linked_stations_(lc()) = {"B"};
    A::dtm_buffer_(lc()) = "partial";
    A::current_channel_(lc()).name = "CH1";
    A::current_channel_(lc()).frequency = 7102000;
    A::current_network_(lc()).name = "NET";
    A::remote_endpoint_(lc()) = "wss://a";
    // The first four timers must stop with the call; the last three must run on. With all seven
    // started, both outcomes can be seen.
    for (TimerMs* t : {&A::link_activity_timer_(lc()), &A::selcall_call_timer_(lc()),
                       &A::dtm_block_timer_(lc()), &A::tx_timer_(lc()),
                       &A::lbt_timer_(lc()), &A::sounding_timer_(lc()),
                       &A::call_response_timer_(lc())}) {
        t->start(5000);
    }

    A::go_idle(lc());

    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    for (bool flag : {A::ale_linked_(lc()), A::aqc_linked_(lc()), A::allcall_linked_(lc()),
                      A::calling_allcall_(lc()), A::calling_inlink_(lc()),
                      A::lqa_poll_active_(lc()), A::lqa_poll_then_call_(lc()),
                      A::qsy_traffic_(lc()), A::anycall_calling_(lc()),
                      A::caps_looked_up_(lc()), A::no_link_call_(lc()),
                      A::linking_with_remote_(lc()).load()}) {
        EXPECT_FALSE(flag);
    }
    // A queued poll call keeps soundings off until it starts.
    EXPECT_TRUE(A::lqa_poll_call_queued_(lc()));
    EXPECT_TRUE(A::tuned_on_frequency_(lc()).load());
    EXPECT_EQ(A::lqa_poll_replies_(lc()), 0);
    EXPECT_EQ(A::last_from_address_type_(lc()), 5);
    EXPECT_EQ(A::group_call_kind_(lc()), 0);
    EXPECT_TRUE(A::called_stations_(lc()).empty());
    EXPECT_TRUE(A::linked_stations_(lc()).empty());
    EXPECT_TRUE(A::dtm_buffer_(lc()).empty());
    EXPECT_TRUE(A::remote_endpoint_(lc()).empty());
    EXPECT_EQ(A::current_channel_(lc()).name, "NO CHANNEL");
    EXPECT_EQ(A::current_channel_(lc()).frequency, -1.0);
    EXPECT_EQ(A::current_network_(lc()).name, "NO NETWORK");
    for (TimerMs* t : {&A::link_activity_timer_(lc()), &A::selcall_call_timer_(lc()),
                       &A::dtm_block_timer_(lc()), &A::tx_timer_(lc())}) {
        EXPECT_TRUE(t->is_stopped());
    }
    for (TimerMs* t : {&A::lbt_timer_(lc()), &A::sounding_timer_(lc()),
                       &A::call_response_timer_(lc())}) {
        EXPECT_FALSE(t->is_stopped());
    }
    EXPECT_EQ(remote->count("proxy_unlink wss://a"), 1u);
    EXPECT_EQ(A::active_client(lc()), nullptr);
    // No event, no radio request.
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(radio.requests().empty());

    // A second go_idle() must find no active client to unlink: the first one dropped it, so the
    // count stays at 1.
    A::go_idle(lc());
    EXPECT_EQ(remote->count("proxy_unlink wss://a"), 1u) << "forgotten after the first";
}

// The reason text goes out twice, in the failure event and then as a user status, and the radio is
// put in data mode before the scan resumes. Both lists are compared in order.
TEST_F(StateTest, AFailedLinkIsReportedThenScanningResumes) {
    A::scan_mode_(lc()) = true;
    A::state_(lc()) = S::eSTATE_ALE_CALL_RESPONSE_WAIT;
    A::link_failed(lc(), "No replies heard.");
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    const auto ev = events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].type(), LCEVT_LINK_FAILED);
    EXPECT_EQ(ev[0].message(), "No replies heard.");
    EXPECT_EQ(ev[1].type(), LCEVT_USER_STATUS_MESSAGE);
    EXPECT_EQ(ev[1].message(), "No replies heard.");
    EXPECT_EQ(radio.kinds(), (std::vector<int>{SET_MODE_DATA, SCAN_RESUME}));
}

}  // namespace
}  // namespace lc_test
