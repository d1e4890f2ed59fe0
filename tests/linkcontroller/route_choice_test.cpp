// The route of an answer (the own radio or a remote site, by the copies of
// the call each heard) and the route of a call placed on a channel.
#include "backendmsg.pb.h"
#include "decodermsg.pb.h"
#include "lc_harness.h"

namespace lc_test {
namespace {

using S = linkcontroller::STATE;

// Builds one heard copy of a call from CALLER. An empty source stands for the own radio, a URI for
// the remote site that heard it.
DecoderMsg copy(int ber, int sinad, const std::string& source = "", double hz = 7102000) {
    DecoderMsg m;
    m.set_type(DEC_MIL_STD_188_141A_ALE);
    m.set_from_address("CALLER");
    m.set_ber(ber);
    m.set_sinad(sinad);
    m.set_frequency(hz);
    m.set_source_addr(source);
    return m;
}

class RouteTest : public LcTest {
protected:
    void SetUp() override {
        LcTest::SetUp();
        db.set({{"hfSystemServers", "wss://a;wss://b"}});
        start();
        A::transaction_address_(lc()) = "OWN";
        A::state_(lc()) = S::eSTATE_IDLE;
        A::next_state(lc(), S::HF_SYS_ROUTE_EVAL_STATE);
    }
    // Plays the end of the collecting time: both lists are filled, the 500 ms timer is started and
    // the clock moved 501 ms, just past it. timer_work then finds it expired and chooses the route
    // in the same call.
    void evaluate(std::vector<DecoderMsg> local, std::vector<DecoderMsg> remote_copies) {
        A::route_local_(lc()) = std::move(local);
        A::route_remote_(lc()) = std::move(remote_copies);
        A::route_eval_timer_(lc()).start(500);
        advance(501ms);
        A::timer_work(lc());
    }
    // The encoder request sent through the remote site, or none.
    std::vector<EncoderMsg> sent_remotely() {
        std::vector<EncoderMsg> out;
        std::lock_guard<std::mutex> g(remote->lock);
        // A frame to a site is a BackendMsg whose payload is itself a serialized EncoderMsg, so
        // two parses are needed to get at the request.
        for (const auto& f : remote->frames) {
            BackendMsg frame;
            frame.ParseFromString(f);
            EncoderMsg m;
            m.ParseFromString(frame.payload());
            out.push_back(m);
        }
        return out;
    }
};

TEST_F(RouteTest, TheBetterScoreWinsTheRoute) {
    // The expected scores in these tests fit ber * 50 / 30 + 2 * sinad. The own copy gives 50 + 40
    // = 90, this one 20 + 80 = 100, so the site wins although its ber figure is the lower one.
    DecoderMsg remote_copy = copy(12, 40, "wss://b", 14109000);
    remote_copy.set_lqa_report(true);
    // The copy carries two pairs of figures: 12 and 40 measured on the call, and 7 and 8 reported
    // by the caller. They must end up apart, in the measured and the reported fields checked at
    // the end.
    remote_copy.set_lqa_ber(7);
    remote_copy.set_lqa_sinad(8);
    evaluate({copy(30, 20)}, {remote_copy});
    EXPECT_TRUE(log.in_order({"HF CALL ROUTE SCORES: LOCAL = 90 REMOTE = 100",
                              "SELECTING REMOTE ROUTE"}));
    EXPECT_EQ(A::active_client(lc()), A::remote_clients_(lc())[1]);
    EXPECT_TRUE(A::linking_with_remote_(lc()).load());
    EXPECT_EQ(A::remote_endpoint_(lc()), "wss://b");
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_RESPONSE_TX);
    EXPECT_EQ(A::called_stations_(lc()), std::vector<std::string>{"CALLER"});
    EXPECT_FALSE(A::call_response_timer_(lc()).is_stopped());
    EXPECT_TRUE(encoded().empty());
    const auto sent = sent_remotely();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(remote->count("send wss://b"), 1u);
    EXPECT_EQ(sent[0].type(), ENC_MIL_STD_188_141A_ALE);
    EXPECT_EQ(sent[0].subtype(), EncoderMsg::MIL_STD_188_141A_RESPONSE);
    EXPECT_EQ(sent[0].to_address(0), "CALLER");
    EXPECT_EQ(sent[0].from_address(), "OWN");
    EXPECT_EQ(sent[0].preamble_len(), 0);
    EXPECT_EQ(sent[0].from_word_type(), 5);
    // The answer tells the caller how well the call was heard, so it carries the measured 12 and
    // 40 of the winning copy and not the caller's own 7 and 8.
    EXPECT_EQ(sent[0].lqa_ber(), 12);
    EXPECT_EQ(sent[0].lqa_sinad(), 40);
    EXPECT_TRUE(sent[0].lqa_report());
    // The site must answer where it heard the call, at 14109000, not at the 7102000 of the losing
    // local copy.
    EXPECT_EQ(sent[0].remote_frequency(), 14109000);
    const auto ev = events();
    ASSERT_EQ(kinds(ev), (std::vector<int>{LCEVT_CALL_STATUS, LCEVT_USER_STATUS_MESSAGE}));
    EXPECT_EQ(ev[1].message(), "Sending ALE Response...");
    EXPECT_EQ(A::measured_ber_(lc()), 12);
    EXPECT_EQ(A::measured_sinad_(lc()), 40);
    EXPECT_EQ(A::reported_ber_(lc()), 7);
    EXPECT_EQ(A::reported_sinad_(lc()), 8);
}

TEST_F(RouteTest, ATieGoesToTheOwnRadio) {
    // A scan resumed during the answer would take the radio off the caller's channel, so choosing
    // the own radio has to stop this timer.
    A::scan_resume_timer_(lc()).start(10000);
    // Both copies score 90. The remote one must score higher to win, not just as high.
    evaluate({copy(30, 20)}, {copy(30, 20, "wss://a")});
    EXPECT_TRUE(log.has("SELECTING LOCAL ROUTE"));
    EXPECT_FALSE(A::linking_with_remote_(lc()).load());
    EXPECT_TRUE(A::scan_resume_timer_(lc()).is_stopped());
    const auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].subtype(), EncoderMsg::MIL_STD_188_141A_RESPONSE);
    EXPECT_TRUE(sent_remotely().empty());
    EXPECT_EQ(A::reported_ber_(lc()), 31) << "no LQA report in the copy";
}

TEST_F(RouteTest, ScoresChooseWhateverTheOrderOfArrival) {
    struct Case {
        std::vector<DecoderMsg> local, remote;
        std::string scores;
        std::string chosen_site;  // empty: local
    };
    // With no local copy a remote one is taken even at a score of 0, so the tie rule needs a copy
    // on both sides. In the last case 73.3333 is 20 * 50 / 30 + 40, the score of the first local
    // copy.
    const std::vector<Case> cases = {
        {{}, {copy(0, 0, "wss://a")}, "LOCAL = 0 REMOTE = 0", "wss://a"},
        // 50, 120 and 80 in any order: the 120 copy.
        {{}, {copy(30, 0, "wss://a"), copy(30, 35, "wss://b"), copy(0, 40, "wss://a")},
         "LOCAL = 0 REMOTE = 120", "wss://b"},
        {{}, {copy(0, 40, "wss://a"), copy(30, 0, "wss://a"), copy(30, 35, "wss://b")},
         "LOCAL = 0 REMOTE = 120", "wss://b"},
        {{copy(30, 20)}, {}, "LOCAL = 90 REMOTE = 0", ""},
        {{copy(20, 20), copy(30, 30)}, {}, "LOCAL = 73.3333 REMOTE = 0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scores);
        // SetUp runs again for each case, giving a fresh controller with the evaluation state
        // pending.
        SetUp();
        evaluate(c.local, c.remote);
        EXPECT_TRUE(log.has("HF CALL ROUTE SCORES: " + c.scores)) << log.dump();
        if (c.chosen_site.empty()) {
            EXPECT_EQ(encoded().size(), 1u);
        } else {
            EXPECT_EQ(remote->count("send " + c.chosen_site), 1u);
        }
        // The controller goes before its remote log is replaced. The new log starts empty, so the
        // "send" count of the next case is not mixed with this one.
        controller.reset();
        remote = std::make_shared<RemoteLog>();
    }
}

TEST_F(RouteTest, NoCopyAtAllAbortsThePass) {
    // One millisecond is long over after the 501 ms step in evaluate. If the pass went on after
    // the abort, it would come to this timer too; finding it still expired shows that it did not.
    A::auto_scan_timer_(lc()).start(1);
    evaluate({}, {});
    EXPECT_TRUE(log.has("nothing in either route list, aborting"));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_TRUE(A::auto_scan_timer_(lc()).is_expired()) << "the pass ended before it";
    EXPECT_TRUE(encoded().empty());
}

TEST_F(RouteTest, ASiteWithoutALinkCannotAnswer) {
    // The lone copy wins for the remote route, but no client belongs to its source. Nothing is
    // sent by either way: the answer does not fall back to the own radio, unlike a call on a
    // channel, tested below.
    evaluate({}, {copy(30, 30, "wss://nobody")});
    EXPECT_EQ(A::active_client(lc()), nullptr);
    EXPECT_TRUE(log.has("linking_with_remote_ but active client is NULL!"));
    EXPECT_TRUE(encoded().empty());
    EXPECT_TRUE(sent_remotely().empty());
}

// ---- the route of a call on a channel ----

TEST_F(RouteTest, AChannelNamesItsRoute) {
    ulmar::Channel ch;
    ch.frequency = 14109000;
    ch.source = "wss://a";
    A::state_(lc()) = S::eSTATE_IDLE;
    EXPECT_TRUE(A::select_local_or_remote(lc(), ch));
    EXPECT_EQ(A::active_client(lc()), A::remote_clients_(lc())[0]);
    EXPECT_EQ(A::remote_frequency_(lc()).load(), 14109000);
    EXPECT_EQ(A::remote_endpoint_(lc()), "wss://a");
    EXPECT_TRUE(A::linking_with_remote_(lc()).load()) << "connected or not";

    // Back to the own radio: the site is released once.
    for (const char* local : {"", "local"}) {
        // Both an empty source and "local" mean the own radio. The second round finds no active
        // client any more, so the count of proxy_unlink must still be 1 after the loop.
        ch.source = local;
        EXPECT_FALSE(A::select_local_or_remote(lc(), ch));
        EXPECT_EQ(A::active_client(lc()), nullptr);
        EXPECT_FALSE(A::linking_with_remote_(lc()).load());
        EXPECT_EQ(A::remote_frequency_(lc()).load(), 0.0);
    }
    EXPECT_EQ(remote->count("proxy_unlink wss://a"), 1u);

    // A channel whose site has no client falls back to the own radio with a warning. The newline
    // in the name must come out as \x0A, so that the text stays within one log line.
    ch.source = "wss://x\n[ERROR] forged";
    EXPECT_FALSE(A::select_local_or_remote(lc(), ch));
    const LogEntry* e = log.find("cannot find active client for remote site ");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->level, "WARNING");
    EXPECT_EQ(e->text,
              "cannot find active client for remote site wss://x\\x0A[ERROR] forged falling back "
              "to local radio");
    // The endpoint must not keep the unknown name once the call has fallen back.
    EXPECT_EQ(A::remote_endpoint_(lc()), "local");
}

}  // namespace
}  // namespace lc_test
