#pragma once
// The rig of the protocol handlers' tests: the controller with its own
// three handlers on the fakes of lc_harness.h (station database, radio
// controller, remote sites, activity reports, manual clock, log capture),
// a small station, request and decode builders, and the checks every
// handler test makes on what went out.
//
// The station (HandlerTest::SetUp, before start-up):
//   channels  A 7102000, B 10145500, C 14109000, T 6900000 (traffic),
//             N 3600000 (transmit off), S 4000000, Q 18100000
//   networks  NET1 type 6 "A,T,B,C,N" (own address OWN),
//             AQC1 type 5 "A,Q" (own address AQ),
//             SEL type 4 "S,A"
//   settings  the program's defaults (EnableLbt 1, LbtTimeout 3,
//             CallRetryCount 2, LQADecay 7, LQAWindow 2); a test changes
//             them with db.set before calling restart().
//
//   class MyHandlerTest : public HandlerTest {};
//   TEST_F(MyHandlerTest, ...) {
//       in_state(linkcontroller::eSTATE_ALE_LINKED);
//       handle(request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {"A"}));
//       auto sent = encoded();          // checks the fields never set
//       auto answers = replies();       // "selcallcontroller_txmsg_rep"
//   }

#include <string>
#include <vector>

#include "controlmsg.pb.h"
#include "lc_harness.h"

namespace lc_test {

using S = linkcontroller::STATE;
using TxSub = LinkControllerTxMsg;  // TxSub::MIL_STD_188_141A_CALL ...

inline constexpr auto ale_call = LinkControllerTxMsg::MIL_STD_188_141A_CALL;
inline constexpr auto ale_dtm = LinkControllerTxMsg::MIL_STD_188_141A_DTM;
inline constexpr auto ale_hangup = LinkControllerTxMsg::MIL_STD_188_141A_HUP;
inline constexpr auto ale_sound = LinkControllerTxMsg::MIL_STD_188_141A_SOUND;

// A transmit request of `kind` and `subtype` to `to` on the named channels
// (none: the current channel; {"AUTO"}: the LQA store's choice) of `network`.
inline LinkControllerTxMsg request(int kind, int subtype, const std::string& to,
                                   const std::vector<std::string>& channels,
                                   const std::string& network = "NET1") {
    LinkControllerTxMsg m;
    m.set_type(static_cast<MessageType>(kind));
    m.set_subtype(static_cast<LinkControllerTxMsg::SubType>(subtype));
    m.set_to_address(to);
    m.set_network(network);
    m.set_remote_addr("local");
    for (const auto& name : channels) m.add_channels()->set_name(name);
    return m;
}

// A record of the LQA store's ranking.
inline Lqa lqa_record(const std::string& name, double hz, int ber, int sinad,
                      const std::string& source = "local") {
    Lqa r;
    r.set_name(name);
    r.set_frequency(hz);
    r.set_ber(ber);
    r.set_sinad(sinad);
    r.set_source_addr(source);
    return r;
}

// An ALE decode of `from` to `to` with conclusion `conclusion` ("TIS",
// "TWAS", "INLINK"), heard at `hz` with link quality 20/25.
inline DecoderMsg ale_decode(const std::string& from, const std::string& to,
                             const std::string& conclusion = "TIS", double hz = 7102000) {
    DecoderMsg d;
    d.set_type(DEC_MIL_STD_188_141A_ALE);
    d.add_to_address(to);
    d.set_from_address(from);
    d.set_from_address_type(conclusion);
    d.set_call_kind(120);
    d.set_ber(20);
    d.set_sinad(25);
    d.set_frequency(hz);
    d.set_net_type(6);
    return d;
}

// Fields the link controller never sets in an encoder request.
inline void expect_unset_encoder_fields(const EncoderMsg& m) {
    SCOPED_TRACE("encoder request " + std::to_string(m.type()) + "/" +
                 std::to_string(m.subtype()));
    EXPECT_FALSE(m.flag_a()) << "field 4";
    EXPECT_FALSE(m.version_request()) << "field 21";
    EXPECT_EQ(m.version_comps(), 0) << "field 22";
    EXPECT_EQ(m.version_formats(), 0) << "field 23";
    EXPECT_FALSE(m.version_response()) << "field 24";
    EXPECT_FALSE(m.respond_and_wait()) << "field 31";
    EXPECT_EQ(m.respond_and_wait_tc(), 0) << "field 37";
    EXPECT_FALSE(m.eom()) << "field 38";
    EXPECT_TRUE(m.data().empty()) << "field 39";
    EXPECT_FALSE(m.som()) << "field 42";
}

class HandlerTest : public LcTest {
protected:
    void SetUp() override {
        LcTest::SetUp();
        real_handlers = true;
        db.channels({db_channel("A", 7102000), db_channel("B", 10145500),
                     db_channel("C", 14109000), db_channel("T", 6900000, true, true),
                     db_channel("N", 3600000, false), db_channel("S", 4000000),
                     db_channel("Q", 18100000)});
        db.addresses({db_address("OWN", "NET1", true), db_address("AQ", "AQC1", true)});
        db.networks({db_net("NET1", 6, "A,T,B,C,N"), db_net("AQC1", 5, "A,Q"),
                     db_net("SEL", 4, "S,A")});
        configure();
        start();
    }

    void TearDown() override {
        // Whatever a test left on "encodermsg" is checked too.
        for (const auto& m : take<EncoderMsg>(mailbox::encodermsg)) expect_unset_encoder_fields(m);
        LcTest::TearDown();
    }

    // A test fixture's own settings and tables, before start-up.
    virtual void configure() {}

    // Builds the controller again on the database as it stands now.
    void restart() {
        controller.reset();
        start();
    }

    // ---- driving the handlers ----

    void handle(const LinkControllerTxMsg& m, bool reply = true) {
        A::encoder_msg_handler(lc(), m.SerializeAsString(), reply);
    }
    void handle_bytes(const std::string& bytes, bool reply = true) {
        A::encoder_msg_handler(lc(), bytes, reply);
    }
    void receive(const DecoderMsg& d) { A::decoder_work(lc(), d.SerializeAsString()); }
    // The sound card's report that a burst has left.
    void tx_complete(int kind = TX_COMPLETE) {
        AudioControlMsg m;
        m.set_type(static_cast<MessageType>(kind));
        A::sink_events_work(lc(), m.SerializeAsString());
    }
    // One pass of the worker loop, queues and timer work.
    void pass() { A::run_pass(lc()); }
    void work() { A::timer_work(lc()); }

    // ---- starting points ----

    void in_state(int32_t state) { A::state_(lc()) = state; }
    // `channel` of `network` (both as configured) made current.
    void on_channel(const std::string& channel, const std::string& network = "NET1") {
        for (const auto& c : A::channels_(lc())) {
            if (c.name == channel) A::set_current_channel(lc(), c);
        }
        A::set_current_network(lc(), net(network));
    }
    // An ALE link with `station` on channel A of NET1.
    void linked_with(const std::string& station) {
        on_channel("A");
        A::ale_linked_(lc()) = true;
        A::add_linked_station(lc(), station);
        in_state(S::eSTATE_ALE_LINKED);
    }
    ulmar::Network& net(const std::string& name) {
        for (auto& n : A::networks_(lc())) {
            if (n.name == name) return n;
        }
        throw std::runtime_error("no network " + name);
    }

    // ---- what came out ----

    // Encoder requests posted so far, each checked for the fields the
    // controller never sets.
    std::vector<EncoderMsg> encoded() {
        auto out = take<EncoderMsg>(mailbox::encodermsg);
        for (const auto& m : out) expect_unset_encoder_fields(m);
        return out;
    }
    // Answers on "selcallcontroller_txmsg_rep".
    std::vector<LinkControllerTxMsg> replies() {
        return take<LinkControllerTxMsg>(mailbox::selcallcontroller_txmsg_rep);
    }
    // Link-up and hang-up events for the modem ("lc_events_modem").
    std::vector<LinkControllerRxMsg> modem_events() {
        return take<LinkControllerRxMsg>(mailbox::lc_events_modem);
    }
    // Requests queued for the controller itself.
    std::vector<LinkControllerTxMsg> queued_requests() {
        return take<LinkControllerTxMsg>(mailbox::selcallcontroller_txmsg_intern);
    }
    // The names on the working list, front first.
    std::vector<std::string> working() {
        std::vector<std::string> out;
        for (const auto& p : A::working_channels_(lc())) out.push_back(p.channel.name);
        return out;
    }
    // Exactly one answer, `result`, carrying the request's other fields.
    void expect_answer(const LinkControllerTxMsg& sent, MessageType result) {
        const auto answers = replies();
        ASSERT_EQ(answers.size(), 1u) << log.dump();
        LinkControllerTxMsg expected = sent;
        expected.set_type(result);
        // A refusal tells the operator why; an acceptance says nothing.
        LinkControllerTxMsg answer = answers[0];
        EXPECT_EQ(answer.refusal().empty(), result != ERR) << answer.refusal();
        answer.clear_refusal();
        EXPECT_EQ(answer.SerializeAsString(), expected.SerializeAsString());
    }
};

}  // namespace lc_test
