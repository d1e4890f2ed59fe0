// The loop over the input queues: the order of the queues, which states
// take transmit requests, and the backlog of requests answered while busy.
#include "lc_harness.h"
#include "linkcontrollerctrlmsg.pb.h"

namespace lc_test {
namespace {

using S = linkcontroller::STATE;

std::string tx_request(const std::string& to) {
    LinkControllerTxMsg m;
    m.set_type(LCTX_MIL_STD_188_141A_ALE);
    m.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
    m.set_to_address(to);
    return m.SerializeAsString();
}

class LoopTest : public LcTest {
protected:
    void SetUp() override {
        LcTest::SetUp();
        start();
    }
    void pass() { A::run_pass(lc()); }
    std::vector<std::string> handled_to() {
        std::vector<std::string> out;
        for (const auto& [req, reply] : handled) {
            // The flag tells whether the handler still owes the sender an answer. Requests from
            // the backlog were answered when they were put there, so they come through without
            // "+reply".
            out.push_back(req.to_address() + (reply ? "+reply" : ""));
        }
        return out;
    }
    std::vector<LinkControllerTxMsg> replies() {
        return take<LinkControllerTxMsg>(mailbox::selcallcontroller_txmsg_rep);
    }
};

TEST_F(LoopTest, AControlCommandGoesBeforeATransmitRequestQueuedEarlier) {
    bool answered_first = false;
    auto h = hooks();
    h.encoder_msg_handler = [&](const std::string&, bool) {
        // Runs while the transmit request is being handled. A reply already waiting in the control
        // queue proves that the command was dealt with earlier in the same pass.
        answered_first = !mailbox::sc_ctrl_rep->empty();
    };
    // The old controller must be gone first: assigning the new one directly would build it while
    // the old one still exists, both on the same global mailboxes.
    controller.reset();
    linkcontroller::option_map options;
    controller = std::make_unique<linkcontroller>(options, h);
    ASSERT_TRUE(A::run_startup(lc()));
    // The transmit request is posted before the command, so the order seen comes from the loop and
    // not from the order of posting.
    mailbox::selcallcontroller_txmsg.post(tx_request("ABC"));
    LinkControllerCtrlMsg idle;
    idle.set_type(LC_GET_IS_IDLE);
    mailbox::sc_ctrl_req.post(idle.SerializeAsString());
    pass();
    EXPECT_TRUE(answered_first);
}

TEST_F(LoopTest, ARequestWhileBusyIsAnsweredAtOnceAndHandledWhenAccepted) {
    // These are the state numbers in which a waiting request is handed on; 8 is the linked state.
    // The request is the same in each round, first held back by a busy state and then released.
    for (int accepting : {0, 2, 3, 8, 15}) {
        SCOPED_TRACE(accepting);
        handled.clear();
        A::state_(lc()) = S::eSTATE_ALE_CALL_RESPONSE_WAIT;
        mailbox::selcallcontroller_txmsg.post(tx_request("ABC"));
        pass();
        const auto first = replies();
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].type(), OK);
        EXPECT_EQ(first[0].to_address(), "ABC");
        EXPECT_TRUE(handled.empty());
        EXPECT_EQ(A::tx_backlog_(lc()).size(), 1u);

        pass();  // still busy: it waits
        EXPECT_TRUE(handled.empty());

        A::state_(lc()) = accepting;
        pass();
        EXPECT_EQ(handled_to(), std::vector<std::string>{"ABC"});
        EXPECT_TRUE(A::tx_backlog_(lc()).empty());
        // The sender had its OK when the request entered the backlog. Another reply now would be
        // taken for the answer to some other request.
        EXPECT_TRUE(replies().empty());
    }
}

TEST_F(LoopTest, RequestsEnterAndLeaveTheBacklogOnePerPass) {
    A::state_(lc()) = S::eSTATE_ALE_CALL_TX;
    for (const char* to : {"A", "B", "C"}) mailbox::selcallcontroller_txmsg.post(tx_request(to));
    // A pass moves one request from the mailbox to the backlog and answers that one. Once idle, a
    // pass also releases just one, oldest first.
    for (size_t n = 1; n <= 3; ++n) {
        pass();
        EXPECT_EQ(A::tx_backlog_(lc()).size(), n);
        EXPECT_EQ(replies().size(), 1u);
    }
    A::state_(lc()) = S::eSTATE_IDLE;
    for (size_t n = 1; n <= 3; ++n) {
        pass();
        EXPECT_EQ(handled.size(), n);
    }
    EXPECT_EQ(handled_to(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(LoopTest, TheControllersOwnRequestsWaitInTheirQueue) {
    A::state_(lc()) = S::eSTATE_ALE_CALL_RESPONSE_WAIT;
    // Requests of the controller itself have no sender waiting for an answer. They are neither
    // answered nor moved to the backlog, but stay in their own queue until a state accepts them.
    mailbox::selcallcontroller_txmsg_intern.post(tx_request("OWN"));
    pass();
    pass();
    EXPECT_TRUE(handled.empty());
    EXPECT_FALSE(mailbox::selcallcontroller_txmsg_intern.empty());
    EXPECT_TRUE(replies().empty());
    A::state_(lc()) = S::eSTATE_ALE_LINKED;
    pass();
    EXPECT_EQ(handled_to(), std::vector<std::string>{"OWN"});
    EXPECT_TRUE(replies().empty());
}

TEST_F(LoopTest, ASoundingListenGivesWayToANewRequestOnly) {
    A::state_(lc()) = S::eSTATE_ALE_CALL_TX;
    mailbox::selcallcontroller_txmsg.post(tx_request("OLD"));
    pass();
    // Takes out the OK given to OLD, leaving the reply queue empty for what follows.
    replies();
    // A sounding that is still listening can be dropped for a request just posted. One already
    // answered and waiting in the backlog has to let it finish.
    A::state_(lc()) = S::eSTATE_ALE_SOUND_LBT;
    pass();  // the backlog does not cut a sounding short
    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_LBT);

    mailbox::selcallcontroller_txmsg.post(tx_request("NEW"));
    pass();
    // The new request first, then the backlog in the same pass: the
    // sounding was abandoned and the controller is idle.
    EXPECT_EQ(handled_to(), (std::vector<std::string>{"NEW+reply", "OLD"}));
}

TEST_F(LoopTest, IdleWithBothTheNewRequestGoesFirst) {
    A::state_(lc()) = S::eSTATE_ALE_CALL_TX;
    mailbox::selcallcontroller_txmsg.post(tx_request("OLD"));
    pass();
    replies();
    A::state_(lc()) = S::eSTATE_IDLE;
    // OLD waits in the backlog and NEW in the mailbox, and the idle controller takes both in one
    // pass, the mailbox first. OLD was answered before, so only NEW is handled with a reply due.
    mailbox::selcallcontroller_txmsg.post(tx_request("NEW"));
    pass();
    EXPECT_EQ(handled_to(), (std::vector<std::string>{"NEW+reply", "OLD"}));
}

TEST_F(LoopTest, EveryInputQueueReachesItsHandler) {
    mailbox::decodermsg.post("decode");
    mailbox::sink_event_sc.post("sink");
    pass();
    EXPECT_EQ(decodes, std::vector<std::string>{"decode"});
    EXPECT_EQ(sink_events, std::vector<std::string>{"sink"});
}

}  // namespace
}  // namespace lc_test
