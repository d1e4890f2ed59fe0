// AQC-ALE data text messages: the sending end moving through its block
// queue on INLINK ACKs and NAKs, the receiving end answering and putting
// blocks together, the handshake's inlink acknowledgement, the AQC steps
// after a burst, and random inlink decodes.
#include <random>

#include "aqc_rig.h"

namespace lc_test {
namespace {

// Blocks hold 91 characters, so these 200 split into 91 + 91 + 18, and an empty closing block
// makes four. The letters repeat every 26 and 91 is not a multiple of 26, so the second block
// starts at 'n' where the first starts at 'a'. Two full blocks with swapped or repeated text
// therefore show up in a comparison.
const std::string kText200 = [] {
    std::string text;
    for (int i = 0; i < 200; ++i) text.push_back(static_cast<char>('a' + i % 26));
    return text;
}();

// Sets one controller up in the middle of a transfer by writing its state directly through A::,
// then feeds it decodes with hear() and ends its bursts with tx_complete(). The helpers below
// build both halves: sending() prepares the transmitting side, while block(), closing() and the
// inlink answers stand for what arrives from the other station.
class AqcDtmTest : public AqcRxTest {
protected:
    // Linked with XYZ, our DTM of `text` with its first block sent with ARQ
    // and waiting for its answer.
    void sending(const std::string& text, bool arq = true) {
        linked_with("XYZ");
        A::call_to_address_(lc()) = "XYZ";
        A::call_preamble_ms_(lc()) = 2000;
        A::dtm_arq_(lc()) = arq;
        // The queueing call fills dtm_tx_queue_ and returns the number of blocks, closing block
        // included. That total must be stored before the front is popped, because the "of 4" in
        // the progress texts is taken from it and not from the shrinking queue.
        A::dtm_block_count_(lc()) = A::dtm_queue_text(lc(), text);
        // The block on the air lives in call_message_ and no longer in the queue. With kText200
        // this leaves three queued entries, and a repeat has to come from the current message, not
        // from the queue front.
        A::call_message_(lc()) = A::dtm_tx_queue_(lc()).front().text;
        A::dtm_tx_queue_(lc()).pop_front();
        A::arq_retries_left_(lc()) = A::arq_retry_count_(lc());
        // With ARQ the first block counts as already sent and the test continues with an answer.
        // Without ARQ it is still on the air, so the test continues with tx_complete().
        A::state_(lc()) = arq ? S::eSTATE_AQC_DTM_ARQ_WAIT : S::eSTATE_AQC_DTM_TX;
    }
    static DecoderMsg inlink_ack() {
        DecoderMsg d = inlink();
        d.set_got_ack(true);
        return d;
    }
    static DecoderMsg inlink_nak() {
        DecoderMsg d = inlink();
        d.set_got_nak(true);
        return d;
    }
    // A DTM block of a message `left` blocks from its end, as the air
    // delivers it to the receiving end.
    static DecoderMsg block(const std::string& text, int left, bool arq = true) {
        DecoderMsg d = inlink();
        d.set_message(text);
        d.set_inlink(true);
        d.set_ack_wanted(arq);
        // The air carries one sequence bit and not the block number. It is the parity of the
        // blocks left: 4, 3, 2, 1 give 0, 1, 0, 1, so neighbouring blocks always differ and a
        // repeated block has the same bit as the one before it.
        d.set_dtm_sequence(left % 2 == 1);
        return d;
    }
    // The transaction code is what marks the end of a longer message. An empty text alone does
    // not: an empty block without this flag is a different case, tested further down.
    static DecoderMsg closing(int left = 1) {
        DecoderMsg d = block("", left);
        d.set_transaction_code(true);
        return d;
    }
    std::vector<std::string> transfer_texts(const std::vector<LinkControllerRxMsg>& events) {
        std::vector<std::string> out;
        for (const auto& e : of(events, LCEVT_DTM_TRANSFER_STATUS)) out.push_back(e.message());
        return out;
    }
    // Our INLINK ACK or NAK went out: back in the link.
    void answered() {
        // An ASSERT in a helper leaves only the helper, so the calling test runs on after a
        // failure here. Call this after each block that asked for an answer: until the answer's
        // burst completes the controller is in eSTATE_AQC_ACK_TX and not back in the link.
        ASSERT_EQ(A::state_(lc()), S::eSTATE_AQC_ACK_TX) << log.dump();
        tx_complete();
        ASSERT_EQ(A::state_(lc()), S::eSTATE_AQC_LINKED);
    }
};

// ---- the sending end ----

TEST_F(AqcDtmTest, InlinkAcksWalkThroughTheQueue) {
    start_aqc({{"ArqRetryCount", "2"}});
    sending(kText200);
    // Four blocks were queued and sending() has taken the first one out.
    ASSERT_EQ(A::dtm_tx_queue_(lc()).size(), 3u);

    // What one ACK must cause. The block number on the burst counts down to 1 while the progress
    // text counts up, so block n of 4 carries the number 5 - n: block 2 has 3, block 4 has 1.
    struct Step {
        int dtm_block;
        std::string text;
        bool end;
        const char* progress;
    };
    const std::vector<Step> steps{{3, kText200.substr(91, 91), false, "Sending block 2 of 4..."},
                                  {2, kText200.substr(182), false, "Sending block 3 of 4..."},
                                  {1, "", true, "Sending block 4 of 4..."}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.progress);
        // Emptied by hand so that the value 2 expected below can only come from the ACK path
        // refilling it. Each new block starts with the full number of retries, whatever the block
        // before it used up.
        A::arq_retries_left_(lc()) = 0;
        hear(inlink_ack());
        EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_DTM_TX);
        const EncoderMsg b = only_sent();
        EXPECT_EQ(b.subtype(), EncoderMsg::MIL_STD_188_141A_DTM);
        EXPECT_EQ(b.to_address(0), "XYZ");
        EXPECT_EQ(b.from_address(), "ABC");
        EXPECT_EQ(b.dtm_block(), step.dtm_block);
        EXPECT_EQ(b.message(), step.text);
        // Only the closing block carries the zero-length flag, which the receiving end needs to
        // tell the end of a message from a block that has no text.
        EXPECT_EQ(b.dtm_zero_length(), step.end);
        EXPECT_TRUE(b.dtm_arq());
        EXPECT_TRUE(b.dtm_tis());
        // The 2000 ms set as call_preamble_ms_ in sending() goes with every following block, not
        // just with the first.
        EXPECT_EQ(b.preamble_len(), 2000);
        EXPECT_EQ(b.from_word_type(), 5);
        EXPECT_EQ(A::arq_retries_left_(lc()), 2);
        const auto ev = events();
        const auto progress = only(ev, LCEVT_DTM_TRANSFER_STATUS);
        EXPECT_EQ(progress.message(), step.progress);
        EXPECT_FALSE(progress.inbound());
        // An ACK that moves the queue on is also reported as a received AQC burst. A NAK that
        // causes a repeat is not, as the NAK test below checks.
        EXPECT_EQ(of(ev, LCRX_MIL_STD_188_141A_AQC).size(), 1u);
        EXPECT_TRUE(log.has("sending AQC DTM next block"));
        // The block is out: the answer is awaited.
        tx_complete();
        EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_DTM_ARQ_WAIT);
        // The wait starts when the burst is complete and not when it is queued, so the length of a
        // block does not eat into the time for its answer.
        EXPECT_EQ(running_for(A::arq_timer_(lc())), 2000);
        settle();
    }

    advance(100ms);
    // This ACK answers the closing block. Nothing is queued any more, so instead of a burst the
    // controller reports the message as sent, clears the block count and returns to the plain
    // linked state.
    hear(inlink_ack());
    EXPECT_TRUE(encoded().empty());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_LINKED);
    EXPECT_EQ(A::dtm_block_count_(lc()), 0u);
    EXPECT_EQ(running_for(A::link_activity_timer_(lc())), 360000);
    const auto ev = events();
    // The order matters to whoever reads the events: the acknowledgement first, then the final
    // progress text, then the sent report, and the decode itself last.
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_MSG_ACK, LCEVT_DTM_TRANSFER_STATUS,
                                           LCEVT_DTM_MESSAGE_SENT, LCRX_MIL_STD_188_141A_AQC}));
    EXPECT_EQ(ev[1].message(), "All 4 blocks sent.");
}

// Five characters fit in one block and need no closing block, so a single ACK finishes the
// transfer. Progress texts are meant for several blocks and must stay away here, while the sent
// report still comes.
TEST_F(AqcDtmTest, AOneBlockTransferShowsNoProgress) {
    start_aqc();
    sending("SHORT");
    ASSERT_EQ(A::dtm_block_count_(lc()), 1u);
    hear(inlink_ack());
    const auto ev = events();
    EXPECT_TRUE(of(ev, LCEVT_DTM_TRANSFER_STATUS).empty());
    EXPECT_EQ(of(ev, LCEVT_DTM_MESSAGE_SENT).size(), 1u);
    // The count stays at 1 on this path, unlike the four-block transfer, where the last ACK sets
    // it back to 0. Code that reads the count to see whether a transfer is running has to allow
    // for this.
    EXPECT_EQ(A::dtm_block_count_(lc()), 1u);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_LINKED);
}

// With ArqRetryCount 2 a block goes out three times at most: once as new and twice as a repeat.
// The third NAK in a row ends the transfer but not the link.
TEST_F(AqcDtmTest, InlinkNaksSendTheBlockAgainUntilTheRetriesAreUsedUp) {
    start_aqc({{"ArqRetryCount", "2"}});
    sending(kText200);
    hear(inlink_ack());  // block 2 goes out
    const EncoderMsg first = only_sent();
    tx_complete();
    settle();

    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        hear(inlink_nak());
        EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_DTM_TX);
        const EncoderMsg b = only_sent();
        EXPECT_EQ(b.message(), first.message());
        // The repeat must keep the block number, since its parity becomes the sequence bit. With a
        // changed bit the receiving end would take the copy for the next block and add its text
        // twice.
        EXPECT_EQ(b.dtm_block(), first.dtm_block()) << "the same sequence bit";
        EXPECT_FALSE(b.dtm_zero_length());
        EXPECT_TRUE(b.dtm_arq());
        const auto ev = events();
        EXPECT_EQ(of(ev, LCEVT_MSG_RESEND).size(), 1u);
        EXPECT_TRUE(of(ev, LCRX_MIL_STD_188_141A_AQC).empty());
        EXPECT_EQ(transfer_texts(ev), std::vector<std::string>{"Re-Sending block 2 of 4..."});
        // The count of 1 holds in both rounds only if the log starts empty in each, so keep the
        // settle() at the end of the loop.
        EXPECT_EQ(log.count("re-sending AQC DTM"), 1u);
        tx_complete();
        settle();
    }

    // Sets the link timer to a short value first, so the 360000 expected below proves that giving
    // up the message starts it afresh. The link itself outlives the failed transfer.
    A::start_timer(lc(), A::link_activity_timer_(lc()), 10);
    hear(inlink_nak());
    EXPECT_TRUE(encoded().empty());
    EXPECT_TRUE(log.has("aqc_arq_retries exceeded, going back idle"));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_LINKED);
    EXPECT_EQ(A::dtm_block_count_(lc()), 0u);
    // Block 2 was on the air, so the two entries left are the 18-character block and the closing
    // block.
    EXPECT_EQ(A::dtm_tx_queue_(lc()).size(), 2u) << "the queued blocks are kept";
    EXPECT_EQ(running_for(A::link_activity_timer_(lc())), 360000);
    const auto ev = events();
    EXPECT_EQ(transfer_texts(ev), std::vector<std::string>{"Failed sending block 2 of 4, aborted."});
    EXPECT_EQ(of(ev, LCEVT_DTM_MESSAGE_ABORT).size(), 1u);
    // The NAK that ends the transfer is passed on as a received burst, whereas the two NAKs that
    // caused repeats were not.
    EXPECT_EQ(of(ev, LCRX_MIL_STD_188_141A_AQC).size(), 1u);
}

// No real answer sets all six flags together. Doing so fixes the log order in one decode, and also
// shows what happens when ACK and NAK meet: a resend is reported, with arq at -1.
TEST_F(AqcDtmTest, TheFlagsAreLoggedInTheirOrder) {
    start_aqc();
    sending(kText200);
    DecoderMsg all = inlink();
    all.set_got_ack(true);
    all.set_got_nak(true);
    all.set_inlink(true);
    all.set_link_terminate(true);
    all.set_ack_wanted(true);
    all.set_nak_wanted(true);
    hear(all);
    EXPECT_TRUE(log.in_order({"SC: got AQC INLINK ACK", "SC: got AQC INLINK NAK",
                              "SC: got AQC INLINK im_inlink",
                              "SC: got AQC INLINK directed TERMINATE",
                              "SC: got AQC INLINK should ack", "SC: got AQC INLINK should nak"}))
        << log.dump();
    EXPECT_EQ(only(events(), LCEVT_MSG_RESEND).arq(), -1);
}

// ---- the receiving end ----

TEST_F(AqcDtmTest, BlocksInsideTheLinkAreAnsweredOrDelivered) {
    start_aqc();
    linked_with("XYZ");

    // Sixty characters are fewer than 91, so this block is a whole message by itself and needs no
    // closing block. It is delivered at once, although its ACK still has to go out.
    hear(block(std::string(60, 'q'), 1));
    EncoderMsg answer = only_sent();
    EXPECT_EQ(answer.subtype(), EncoderMsg::MIL_STD_188_141A_INLINK_ACK);
    EXPECT_EQ(answer.to_address(0), "XYZ");
    EXPECT_EQ(answer.from_address(), "ABC");
    EXPECT_EQ(answer.preamble_len(), 0);
    EXPECT_EQ(answer.from_word_type(), 5);
    // Three log texts look alike and differ by path: "DTM MESSAGE" for a single block inside the
    // link, "DTM message" for one that comes with the handshake, and "full DTM message" for one
    // put together from blocks. The tests match them with their case.
    EXPECT_TRUE(log.in_order({"sending AQC DTM ACK", "===> DTM MESSAGE: " + std::string(60, 'q')}));
    auto e = only(events(), LCRX_MIL_STD_188_141A_AQC);
    EXPECT_EQ(e.message(), std::string(60, 'q'));
    EXPECT_TRUE(e.handshake());
    answered();

    // A decode that failed its check asks for a NAK and not for an ACK; fly() in the two-station
    // fixture builds the same combination. The text is still in the decode, which is why the next
    // checks matter.
    DecoderMsg bad = block(std::string(91, 'r'), 3, false);
    bad.set_nak_wanted(true);
    hear(bad);
    EXPECT_EQ(only_sent().subtype(), EncoderMsg::MIL_STD_188_141A_INLINK_NAK);
    EXPECT_TRUE(log.has("sending AQC DTM NAK"));
    e = only(events(), LCRX_MIL_STD_188_141A_AQC);
    EXPECT_EQ(e.arq(), -1);
    // The text of a failed block must reach neither the operator nor the buffer. If its 91
    // characters were stored, the good copy that follows the NAK would be added behind them.
    EXPECT_TRUE(e.message().empty());
    EXPECT_EQ(A::dtm_buffer_size(lc()), 0u);
    answered();

    // Without ARQ no answer is sent, so the station stays in the linked state and answered() must
    // not be called. The text goes out as a message-received event of its own, next to the usual
    // burst event.
    hear(block("NO ARQ", 1, false));
    EXPECT_TRUE(log.has("received noarq DTM while in link, delivering"));
    auto ev = events();
    EXPECT_EQ(only(ev, LCEVT_DTM_MESSAGE_RECVD).message(), "NO ARQ");
    EXPECT_EQ(of(ev, LCRX_MIL_STD_188_141A_AQC).size(), 1u);

    // An empty block without ARQ has nothing to deliver: the burst is reported, but no
    // message-received event with an empty text may appear.
    hear(block("", 1, false));
    EXPECT_EQ(kinds(events()), std::vector<int>{LCRX_MIL_STD_188_141A_AQC});

    // A burst from a station that is not part of the link has to vanish completely, without an
    // event, an answer or a change of state. Otherwise a third station could disturb a transfer.
    hear(inlink("C"));
    EXPECT_TRUE(log.has("ignoring response from unknown station C expecting "));
    EXPECT_TRUE(events().empty());

    DecoderMsg bye = block("", 1, false);
    // The terminate flag takes precedence over the block that carries it. The link ends without an
    // answer from us, and the burst is not reported as received.
    bye.set_link_terminate(true);
    hear(bye);
    EXPECT_TRUE(log.has("other transceiver left link, quietly hanging up."));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    ev = events();
    EXPECT_EQ(of(ev, LCEVT_CALL_HUNGUP).size(), 1u);
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Other transceiver unlinked."});
    EXPECT_TRUE(of(ev, LCRX_MIL_STD_188_141A_AQC).empty());
    EXPECT_TRUE(encoded().empty());
}

TEST_F(AqcDtmTest, TheInlinkAcknowledgementOfTheHandshake) {
    start_aqc();
    on_ch1(S::eSTATE_AQC_ACK_WAIT);
    A::add_called_station(lc(), "XYZ");
    // TWAS in the acknowledgement means that the caller does not want a link. Its text is still
    // worth showing, so the message-received event comes before the hang-up, and no link is
    // reported.
    DecoderMsg declined = inlink("XYZ", "TWAS");
    declined.set_message("BYE");
    hear(declined);
    EXPECT_TRUE(log.has("AQC ACK is TWAS (no link), going idle"));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    auto ev = events();
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_DTM_MESSAGE_RECVD, LCEVT_CALL_HUNGUP}));
    EXPECT_EQ(ev[0].message(), "BYE");

    on_ch1(S::eSTATE_AQC_ACK_WAIT);
    A::add_called_station(lc(), "XYZ");
    // This station has answered a call and waits for the third leg. The leg arrives here as a text
    // block that wants an ACK, so one decode has to finish the handshake, deliver the text and
    // start our answer.
    DecoderMsg ack = block("FIRST WORDS", 1);
    hear(ack);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_ACK_TX);
    // The link counts as made when the acknowledgement is heard, while our INLINK ACK is still on
    // the air. The completion of that ACK must therefore not announce the link a second time.
    EXPECT_TRUE(A::aqc_linked_(lc()));
    EXPECT_EQ(only_sent().subtype(), EncoderMsg::MIL_STD_188_141A_INLINK_ACK);
    EXPECT_TRUE(log.has("===> DTM message: FIRST WORDS"));
    ev = events();
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Sending INLINK Message..."});
    const auto linked = only(ev, LCEVT_CALL_LINKED);
    EXPECT_EQ(linked.to_address(), "?@?");
    EXPECT_EQ(linked.frequency(), kCh1);
    auto e = only(ev, LCRX_MIL_STD_188_141A_AQC);
    EXPECT_EQ(e.message(), "FIRST WORDS");
    EXPECT_TRUE(e.handshake());
    EXPECT_TRUE(e.inbound());

    // A link made for HF e-mail does not alert the operator.
    A::go_idle(lc());
    settle();
    on_ch1(S::eSTATE_AQC_ACK_WAIT);
    A::add_called_station(lc(), "XYZ");
    // Resource type 11 is the value that leads to the HF e-mail branch. The link is made as usual,
    // but the event has handshake and inbound unset, in contrast to the one checked above.
    A::aqc_resource_type_(lc()) = 11;
    hear(inlink());
    EXPECT_TRUE(log.has("linking for HF Email, not alerting station operator"));
    e = only(events(), LCRX_MIL_STD_188_141A_AQC);
    EXPECT_FALSE(e.handshake());
    EXPECT_FALSE(e.inbound());
    // This acknowledgement asks for no answer, so the controller goes straight to the linked state
    // without passing through eSTATE_AQC_ACK_TX.
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_LINKED);
}

TEST_F(AqcDtmTest, AFirstBlockOnTheHandshakeStartsTheMessage) {
    start_aqc();
    on_ch1(S::eSTATE_AQC_ACK_WAIT);
    A::add_called_station(lc(), "XYZ");
    // The first block comes while the controller still waits for the handshake's acknowledgement,
    // the rest inside the link. Both paths must fill the same buffer. The numbers run 4, 3, 2, 1,
    // so the sequence bit changes with each block.
    hear(block(kText200.substr(0, 91), 4));
    EXPECT_TRUE(log.has("===> DTM aggregation starting...")) << log.dump();
    EXPECT_EQ(A::dtm_buffer_get(lc()), kText200.substr(0, 91));
    answered();
    hear(block(kText200.substr(91, 91), 3));
    answered();
    hear(block(kText200.substr(182), 2));
    answered();
    hear(closing(1));
    // The events are collected once at the end, so there is one for each of the four bursts. The
    // complete text is expected on the last of them.
    const auto heard = of(events(), LCRX_MIL_STD_188_141A_AQC);
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard.back().message(), kText200);
}

// ---- aggregation ----

TEST_F(AqcDtmTest, BlocksAreAggregatedIntoTheMessage) {
    // One row is a whole reception: the blocks in the order they are heard, followed by everything
    // that must be visible afterwards. The blocks all want an ACK, because the loop calls
    // answered() after each of them.
    struct Case {
        const char* name;
        std::vector<DecoderMsg> blocks;
        std::string message;                // field 5 of the last event
        std::vector<std::string> received;  // "Received block N" texts
        std::vector<std::string> lines;     // log lines in order
    };
    const std::string a91(91, 'a');
    const std::string b59(59, 'b');
    // 45 + 1 + 45 makes exactly 91 characters, a full block. That sends it through the buffer,
    // where 0x1A is left out; the three-character row below stays a single block and keeps it.
    std::string with_sub = std::string(45, 'c') + '\x1A' + std::string(45, 'd');
    // A full block never ends a message, so exactly 91 characters still need a closing block. The
    // repeated first block has the same bit and the same text as its predecessor: it is reported
    // again as block 1 and answered, but not added. In the literal with 0x1A the escape ends
    // because 'y' is no hex digit; a letter from a to f in its place would become part of the
    // escape.
    const std::vector<Case> cases{
        {"91 + 59 + closing",
         {block(a91, 3), block(b59, 2), closing(1)},
         a91 + b59,
         {"Received block 1", "Received block 2"},
         {"===> DTM aggregation starting...", "===> aggregating: " + b59,
          "===> full DTM message: " + a91 + b59}},
        {"first block twice",
         {block(a91, 3), block(a91, 3), block(b59, 2), closing(1)},
         a91 + b59,
         {"Received block 1", "Received block 1", "Received block 2"},
         {"===> DTM aggregation starting...", "not aggregating: this is a repetition",
          "===> aggregating: "}},
        {"exactly 91", {block(a91, 2), closing(1)}, a91, {"Received block 1"},
         {"===> full DTM message: " + a91}},
        {"0x1A left out of a longer message",
         {block(with_sub, 2), closing(1)},
         std::string(45, 'c') + std::string(45, 'd'),
         {"Received block 1"},
         {}},
        {"0x1A kept in a single block", {block("x\x1Ay", 1)}, "x\x1Ay", {}, {"===> DTM MESSAGE: "}},
        {"closing block alone", {closing(1)}, "", {}, {"===> full DTM message: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each row a new rig. The first TearDown() matches the SetUp() that the test
        // framework ran, and the SetUp() of the last row is matched by the framework's TearDown(),
        // so the pair has to stay in this order.
        TearDown();
        SetUp();
        start_aqc();
        linked_with("XYZ");
        std::vector<LinkControllerRxMsg> ev;
        for (const DecoderMsg& d : c.blocks) {
            hear(d);
            // Collected per block and joined, so the checks after the loop see the whole reception
            // in order. answered() comes last, as the next block has to find the station back in
            // the link.
            for (auto& e : events()) ev.push_back(e);
            answered();
        }
        std::vector<std::string> received;
        for (const auto& e : of(ev, LCEVT_DTM_TRANSFER_STATUS)) {
            received.push_back(e.message());
            EXPECT_TRUE(e.inbound());
        }
        EXPECT_EQ(received, c.received);
        const auto heard = of(ev, LCRX_MIL_STD_188_141A_AQC);
        // Every block yields one burst event, the repetition and the closing block included, so
        // the counts must agree even where a block added no text.
        ASSERT_EQ(heard.size(), c.blocks.size());
        EXPECT_EQ(heard.back().message(), c.message);
        EXPECT_TRUE(log.in_order(c.lines)) << log.dump();
        // A finished message leaves nothing behind. A leftover buffer, count or running timer
        // would spill into the next message of the same link.
        EXPECT_EQ(A::dtm_buffer_size(lc()), 0u);
        EXPECT_EQ(A::dtm_block_count_(lc()), 0u);
        EXPECT_TRUE(A::dtm_block_timer_(lc()).is_stopped());
    }
}

TEST_F(AqcDtmTest, AnIncompleteMessageKeepsItsTimerRunning) {
    start_aqc();
    linked_with("XYZ");
    hear(block(std::string(91, 'a'), 3));
    // 15 s + 2 s is 17 s for one try, and nine tries make 153 s. The timer has to outlast every
    // repeat the sender may still make, or the receiver would drop its part of a message that is
    // still being sent.
    EXPECT_EQ(running_for(A::dtm_block_timer_(lc())), 153000) << "9 tries of a block (15 s) and its wait (2 s)";
    EXPECT_EQ(A::dtm_block_count_(lc()), 1u);
    EXPECT_EQ(A::last_dtm_block_(lc()), 1u);
    // The burst is reported at once but without its text, so a half-received message is not
    // mistaken for a complete one.
    EXPECT_TRUE(only(events(), LCRX_MIL_STD_188_141A_AQC).message().empty());
}

TEST_F(AqcDtmTest, EachCharacterIsShownWithDebugLoggingOn) {
    start_aqc();
    linked_with("XYZ");
    // 90 letters and one byte above 0x7F fill a block of 91, so the dump is made when the closing
    // block completes the message. Clearing the log before that block leaves only its lines to
    // count.
    std::string text(90, 'a');
    text += "\x80";
    hear(block(text, 2));
    answered();
    log.clear();
    hear(closing(1));
    EXPECT_EQ(log.count("B=0x61, (a)"), 90u);
    // The byte 0x80 is negative where plain char is signed, and widening it to int extends the
    // sign, hence 0xffffff80. The raw byte itself must not get into the log.
    EXPECT_TRUE(log.has("B=0xffffff80, (")) << log.dump();
    EXPECT_FALSE(log.has("\x80")) << "received bytes are escaped";

    bus::set_debug_enabled(false);
    // The same text again is a new message here and not a repetition, because the block heard just
    // before it was the closing block, with the other sequence bit and an empty text.
    hear(block(text, 2));
    answered();
    log.clear();
    hear(closing(1));
    EXPECT_EQ(log.count("B=0x"), 0u);
}

// ---- after our AQC bursts ----

TEST_F(AqcDtmTest, AfterOurCallTheResponseIsAwaited) {
    start_aqc();
    on_ch1(S::eSTATE_AQC_CALL_TX);
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_CALL_RESPONSE_WAIT);
    EXPECT_EQ(running_for(A::call_response_timer_(lc())), 7000);

    on_ch1(S::eSTATE_AQC_RESPONSE_TX);
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_ACK_WAIT);
    EXPECT_EQ(running_for(A::ack_timer_(lc())), 5000);
}

// Nobody answers an allcall, so the link is made as soon as our own call is out, and the text
// queued with the call follows immediately without ARQ.
TEST_F(AqcDtmTest, AnAllcallIsLinkedOnceItIsOut) {
    start_aqc({{"reporting", "1"}}, "SHARES");
    on_ch1(S::eSTATE_AQC_CALL_TX);
    A::calling_allcall_(lc()) = true;
    A::group_call_kind_(lc()) = 8;
    A::group_call_name_(lc()) = "ALLCALL";
    A::call_to_address_(lc()) = "@?@";
    A::call_protocol_(lc()) = 5;
    A::aqc_dtm_call_(lc()) = true;
    A::dtm_arq_(lc()) = false;
    // Unlike in sending(), the front stays in the queue: the burst now on the air is the call, and
    // the text block is still to come.
    A::dtm_block_count_(lc()) = A::dtm_queue_text(lc(), "TO ALL");
    tx_complete();

    EXPECT_TRUE(A::is_linked_station(lc(), "@?@"));
    EXPECT_TRUE(A::aqc_linked_(lc()));
    EXPECT_TRUE(log.has("[MIL-STD-188-141B AQC]: ALLCALL linked."));
    const auto linked = only(events(), LCEVT_CALL_LINKED);
    EXPECT_EQ(linked.group_size(), 8);
    EXPECT_EQ(linked.group_name(), "ALLCALL");
    EXPECT_TRUE(linked.aqc_link());
    // Reporting is switched on, yet an allcall link is not reported. The individual link in the
    // next test is, with the same settings.
    EXPECT_TRUE(reports->calls("shares_linked").empty());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_DTM_TX);
    const EncoderMsg b = only_sent();
    EXPECT_EQ(b.message(), "TO ALL");
    EXPECT_EQ(b.preamble_len(), 0);
    EXPECT_FALSE(b.dtm_arq());
    EXPECT_TRUE(b.dtm_tis());
    EXPECT_EQ(b.to_address(0), "@?@");
    // The flag has to be down by now. While it is up, the end of a text burst announces a new
    // link, as the third-leg test shows, and this link has already been announced.
    EXPECT_FALSE(A::aqc_dtm_call_(lc()));
}

TEST_F(AqcDtmTest, AfterOurAcknowledgementTheLinkIsUp) {
    start_aqc({{"reporting", "1"}}, "SHARES");
    on_ch1(S::eSTATE_AQC_ACK_TX);
    A::call_to_address_(lc()) = "XYZ";
    A::call_protocol_(lc()) = 5;
    A::measured_ber_(lc()) = 4;
    // Deliberately different from the expected values: the outbound fields of the LQA event must
    // read 31 and not the 9 set here, while the inbound BER is the 4 measured by us.
    A::reported_ber_(lc()) = 9;
    A::reported_sinad_(lc()) = 9;
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_LINKED);
    auto ev = events();
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_LQA, LCEVT_CALL_LINKED}));
    EXPECT_EQ(ev[0].ber_outbound(), 31);
    EXPECT_EQ(ev[0].sinad_outbound(), 31);
    EXPECT_EQ(ev[0].ber_inbound(), 4);
    EXPECT_EQ(ev[1].selcall_type(), 5);
    EXPECT_TRUE(ev[1].aqc_link());
    EXPECT_EQ(reports->calls("shares_linked").size(), 1u);
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Call linked."));
    EXPECT_EQ(running_for(A::link_activity_timer_(lc())), 360000);

    // A second acknowledgement inside the link only keeps it alive.
    A::state_(lc()) = S::eSTATE_AQC_ACK_TX;
    // The timer has the same 360000 ms length before and after, so only a later due time proves
    // that it was started again. The clock must move in between, or both due times would be equal.
    const auto due = A::link_activity_timer_(lc()).due_time();
    advance(1000ms);
    tx_complete();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(running_for(A::link_activity_timer_(lc())), 360000);
    EXPECT_GT(A::link_activity_timer_(lc()).due_time(), due);
}

// A call made without wanting a link ends in a completed handshake and then the hang-up. No link
// event may appear between them.
TEST_F(AqcDtmTest, ANoLinkCallEndsAfterOurAcknowledgement) {
    start_aqc();
    on_ch1(S::eSTATE_AQC_ACK_TX);
    A::no_link_call_(lc()) = true;
    tx_complete();
    EXPECT_TRUE(log.has("Nolink AQC Call completed, going idle"));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_EQ(kinds(events()),
              (std::vector<int>{LCEVT_ALE_HANDSHAKE_COMPLETE, LCEVT_CALL_HUNGUP}));
}

TEST_F(AqcDtmTest, AnLqaTestMovesToTheNextChannel) {
    start_aqc();
    on_ch1(S::eSTATE_AQC_ACK_TX);
    A::lqa_poll_active_(lc()) = true;
    A::call_to_address_(lc()) = "XYZ";
    A::aqc_resource_type_(lc()) = 11;
    A::last_from_address_type_(lc()) = 3;
    A::radio_frequency_(lc()) = kCh1;
    // One further channel is left to test. The end of our acknowledgement uses this entry up, so
    // the second completion below finds the list empty and ends the poll.
    linkcontroller::channel_pair next;
    next.channel = A::channels_(lc()).front();
    next.network = A::networks_(lc()).front();
    A::working_channels_(lc()).push_back(next);
    tx_complete();
    EXPECT_TRUE(log.has("AQC LQA Handshake complete"));
    auto ev = events();
    const auto tested = only(ev, LCEVT_ALE_TEST_SENT);
    EXPECT_TRUE(tested.handshake());
    // The report is about the channel just tested, so it must take its frequency before the poll
    // moves on to the next one.
    EXPECT_EQ(tested.frequency(), kCh1);
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Testing next channel..."});
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_CALL_TX);
    const EncoderMsg call = only_sent();
    EXPECT_EQ(call.subtype(), EncoderMsg::MIL_STD_188_141A_CALL);
    // The next call is built from values kept since the last one: address, resource type 11 and
    // word type 3 are the ones set above.
    EXPECT_EQ(call.to_address(0), "XYZ");
    EXPECT_EQ(call.resource_type(), 11);
    EXPECT_EQ(call.from_word_type(), 3);

    // No channel left: the poll ends.
    A::state_(lc()) = S::eSTATE_AQC_ACK_TX;
    tx_complete();
    EXPECT_TRUE(log.has("LQA Poll complete"));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
}

TEST_F(AqcDtmTest, WithoutArqTheBlocksFollowOneAnother) {
    // Inside a link every block carries the in-link mark, or the other
    // station would take it for our leaving; a message without a link
    // never carries it.
    start_aqc();
    for (const bool no_link : {false, true}) {
        SCOPED_TRACE(no_link ? "no link" : "in the link");
        sending(kText200, false);
        A::no_link_call_(lc()) = no_link;
        const std::vector<std::string> texts{kText200.substr(91, 91), kText200.substr(182), ""};
        // n is the block that goes out when the burst before it ends; block 1 is already on the
        // air after sending(). For n = 3 that gives texts[1], the 18 characters, with block number
        // 2.
        for (int n = 2; n <= 4; ++n) {
            tx_complete();
            EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_DTM_TX);
            const EncoderMsg b = only_sent();
            EXPECT_EQ(b.message(), texts[n - 2]);
            EXPECT_EQ(b.dtm_block(), 5 - n);
            EXPECT_EQ(b.dtm_zero_length(), n == 4);
            EXPECT_EQ(b.preamble_len(), 2000);
            EXPECT_FALSE(b.dtm_arq());
            EXPECT_EQ(b.dtm_tis(), !no_link);
            EXPECT_EQ(transfer_texts(events()),
                      std::vector<std::string>{"Sending block " + std::to_string(n) + " of 4..."});
        }
        tx_complete();
        EXPECT_TRUE(encoded().empty());
        const auto ev = events();
        EXPECT_EQ(transfer_texts(ev), std::vector<std::string>{"All 4 blocks sent."});
        EXPECT_EQ(of(ev, LCEVT_DTM_MESSAGE_SENT).size(), 1u);
        // The end of the last block replaces the ACK that finishes a transfer with ARQ. Where it
        // leads depends on the kind of call: back into the link, or idle when there never was one.
        EXPECT_EQ(A::state_(lc()), no_link ? S::eSTATE_IDLE : S::eSTATE_AQC_LINKED);
        A::go_idle(lc());
        settle();
    }
}

TEST_F(AqcDtmTest, ANoLinkMessageEndsIdleWithoutALink) {
    start_aqc();
    on_ch1(S::eSTATE_AQC_DTM_TX);
    // Both flags are up: the text belongs to a call, and the call wants no link. The second one
    // must win, so the expected events contain the sent report and the hang-up but no link event.
    A::aqc_dtm_call_(lc()) = true;
    A::no_link_call_(lc()) = true;
    A::dtm_arq_(lc()) = false;
    A::dtm_block_count_(lc()) = 1;
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_EQ(kinds(events()), (std::vector<int>{LCEVT_DTM_MESSAGE_SENT, LCEVT_CALL_HUNGUP}));
}

TEST_F(AqcDtmTest, TheThirdLegAnnouncesTheLinkAndWaitsForTheAnswer) {
    start_aqc();
    on_ch1(S::eSTATE_AQC_DTM_TX);
    // The text block itself serves as the caller's acknowledgement in the handshake. When it is
    // out the caller counts the link as made, but because of ARQ it waits for the INLINK ACK
    // before it sends more.
    A::aqc_dtm_call_(lc()) = true;
    A::dtm_arq_(lc()) = true;
    A::call_to_address_(lc()) = "XYZ";
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_DTM_ARQ_WAIT);
    EXPECT_EQ(running_for(A::arq_timer_(lc())), 2000);
    EXPECT_TRUE(A::aqc_linked_(lc()));
    EXPECT_EQ(running_for(A::link_activity_timer_(lc())), 360000);
    EXPECT_TRUE(only(events(), LCEVT_CALL_LINKED).aqc_link());
}

}  // namespace
}  // namespace lc_test

namespace lc_test {
namespace {

// Two stations, ABC and XYZ, on one AQC-ALE network, joined by an air path
// that turns each burst into the decode the other station's modem makes of
// it. The sender's TX_COMPLETE comes before the other station's decode, as
// on the air.
class AqcTwoStationTest : public AqcRxTest {
protected:
    void SetUp() override {
        // The order is essential. ABC starts with the address table of the rig, and only then is
        // the table replaced by one with XYZ as the second station's address. Both controllers
        // share the rig's mailboxes, clock and log, so events of the two stations arrive in one
        // list.
        AqcRxTest::SetUp();
        start_aqc({{"ArqRetryCount", "2"}});
        abc_ = &lc();
        db.addresses({db_address("XYZ", "AQC", true)});
        linkcontroller::option_map options;
        xyz_ = std::make_unique<linkcontroller>(options, hooks());
        ASSERT_TRUE(A::run_startup(*xyz_));
        settle();
    }
    void TearDown() override {
        // The second controller uses the rig's hooks, so it has to be destroyed before the base
        // class takes the rig down.
        xyz_.reset();
        AqcRxTest::TearDown();
    }

    // What the other station's modem decodes of `burst`.
    static DecoderMsg air(const EncoderMsg& burst) {
        DecoderMsg d;
        d.set_type(DEC_MIL_STD_188_141A_AQC);
        d.set_frequency(kCh1);
        d.set_net_type(5);
        d.set_call_kind(120);
        d.set_ber(3);
        d.set_sinad(27);
        d.set_from_address(burst.from_address());
        // A burst closed with word type 3 decodes as TWAS, which refuses or ends a link; other
        // types decode as TIS. For bursts inside the link this is overwritten below.
        d.set_from_address_type(burst.from_word_type() == 3 ? "TWAS" : "TIS");
        const auto sub = burst.subtype();
        const bool inside = sub == EncoderMsg::MIL_STD_188_141A_DTM ||
                            sub == EncoderMsg::MIL_STD_188_141A_INLINK_ACK ||
                            sub == EncoderMsg::MIL_STD_188_141A_INLINK_NAK;
        if (inside) {
            // Text blocks and their answers name no called station. The decode has only the sender
            // and the INLINK mark, so the receiver must know from its own state that the burst
            // belongs to its link.
            d.set_from_address_type("INLINK");
        } else {
            for (const auto& to : burst.to_address()) d.add_to_address(to);
        }
        if (sub == EncoderMsg::MIL_STD_188_141A_DTM) {
            d.set_message(burst.message());
            d.set_inlink(burst.dtm_tis());
            d.set_ack_wanted(burst.dtm_arq());
            d.set_transaction_code(burst.dtm_zero_length());
            // Only the parity of the block number crosses the air, as in block() of the first
            // fixture. The receiver cannot see how many blocks are left.
            d.set_dtm_sequence(burst.dtm_block() % 2 == 1);
        }
        d.set_got_ack(sub == EncoderMsg::MIL_STD_188_141A_INLINK_ACK);
        d.set_got_nak(sub == EncoderMsg::MIL_STD_188_141A_INLINK_NAK);
        return d;
    }

    // Carries every burst sent so far, and the bursts they cause, to the
    // other station; `lost` drops a burst on the way, `garbled` makes it
    // fail its check.
    void fly(const std::function<bool(const EncoderMsg&)>& lost = nullptr,
             const std::function<bool(const EncoderMsg&)>& garbled = nullptr) {
        // Each round delivers the bursts caused by the round before. It ends when nobody sends any
        // more, and time does not pass here: a sender waiting for a lost answer stays waiting
        // until the test calls arq_timeout(). The limit of 100 turns an endless exchange into a
        // failure.
        for (int round = 0; round < 100; ++round) {
            const auto sent = take<EncoderMsg>(mailbox::encodermsg);
            if (sent.empty()) return;
            for (const EncoderMsg& burst : sent) {
                const bool from_abc = burst.from_address() == "ABC";
                linkcontroller& tx = from_abc ? *abc_ : *xyz_;
                linkcontroller& rx = from_abc ? *xyz_ : *abc_;
                AudioControlMsg done;
                done.set_type(TX_COMPLETE);
                // Done before the loss check, since a transmitter finishes its burst whether or
                // not it is heard. Without this the sender of a lost block would never begin to
                // wait for the answer.
                A::sink_events_work(tx, done.SerializeAsString());
                // The predicate is called exactly once per burst, in sending order, so tests may
                // count or remember inside it. A lost burst is never offered to `garbled`.
                if (lost && lost(burst)) continue;
                DecoderMsg heard = air(burst);
                // Only a block that asks for an ACK can be turned into one that asks for a NAK.
                // Other bursts pass unchanged even if the predicate picks them.
                if (garbled && garbled(burst) && heard.ack_wanted()) {
                    heard.set_ack_wanted(false);
                    heard.set_nak_wanted(true);
                }
                A::decoder_work(rx, heard.SerializeAsString());
            }
        }
        ADD_FAILURE() << "the stations never fall silent";
    }

    void link() {
        LinkControllerTxMsg call;
        call.set_type(LCTX_MIL_STD_188_141A_AQC);
        call.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
        call.set_to_address("XYZ");
        call.set_network("AQC");
        call.set_remote_addr("local");
        call.set_ignore_lbt(true);
        call.add_channels()->set_name("CH1");
        A::encoder_msg_handler(*abc_, call.SerializeAsString(), false);
        fly();
        ASSERT_EQ(A::state_(*abc_), S::eSTATE_AQC_LINKED) << log.dump();
        ASSERT_EQ(A::state_(*xyz_), S::eSTATE_AQC_LINKED) << log.dump();
        // Throws away the events of the handshake, so that a test counts only what its own
        // messages cause.
        bus::drain(mailbox::selcallcontroller_rxmsg);
    }
    // Inside the link, or from idle with the AQC-ALE call that carries the
    // message's first block.
    void send_message(const std::string& text, bool arq = true, bool with_call = false) {
        LinkControllerTxMsg dtm;
        if (with_call) {
            dtm.set_ignore_lbt(true);
            dtm.add_channels()->set_name("CH1");
        }
        dtm.set_no_arq(!arq);
        dtm.set_type(LCTX_MIL_STD_188_141A_AQC);
        dtm.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_DTM);
        dtm.set_to_address("XYZ");
        dtm.set_network("AQC");
        dtm.set_remote_addr("local");
        dtm.set_message(text);
        A::encoder_msg_handler(*abc_, dtm.SerializeAsString(), false);
    }
    // The ARQ time-out of ABC's block passes.
    void arq_timeout() {
        // One millisecond past the limit makes sure that the timer is due. Only ABC's timers are
        // worked, so a test that wants XYZ to notice the elapsed time has to call timer_work() for
        // it.
        advance(std::chrono::milliseconds(A::arq_response_timeout_ms_(*abc_) + 1));
        A::timer_work(*abc_);
    }
    // The complete messages XYZ delivered.
    static std::vector<std::string> delivered(const std::vector<LinkControllerRxMsg>& events) {
        std::vector<std::string> out;
        for (const auto& e : events) {
            // Blocks in the middle of a message and plain ACKs give the same event type with an
            // empty text, so the text is what tells a finished message from them.
            if (e.type() == LCRX_MIL_STD_188_141A_AQC && !e.message().empty()) {
                out.push_back(e.message());
            }
        }
        return out;
    }

    // Where in `events` XYZ delivered `text` as a complete message and ABC
    // reported its message sent; -1 for what never came.
    struct arrival {
        int delivered = -1;
        int sent = -1;
    };
    // Keeps the first position of each kind. Both stations report into the same list, so comparing
    // the two positions tells which came first: sent > delivered means that ABC reported success
    // after XYZ had the text.
    static arrival arrival_of(const std::vector<LinkControllerRxMsg>& events,
                              const std::string& text) {
        arrival a;
        for (size_t i = 0; i < events.size(); ++i) {
            const auto& e = events[i];
            if (a.delivered < 0 && e.type() == LCRX_MIL_STD_188_141A_AQC && e.message() == text) {
                a.delivered = static_cast<int>(i);
            }
            if (a.sent < 0 && e.type() == LCEVT_DTM_MESSAGE_SENT) a.sent = static_cast<int>(i);
        }
        return a;
    }
    // Number 1 is the last block of any message. For a text shorter than 91 characters it would
    // match the only block, so use this with longer texts.
    static bool is_closing_block(const EncoderMsg& b) {
        return b.subtype() == EncoderMsg::MIL_STD_188_141A_DTM && b.dtm_block() == 1;
    }

    linkcontroller* abc_ = nullptr;
    std::unique_ptr<linkcontroller> xyz_;
};

TEST_F(AqcTwoStationTest, AMessageWithArqArrivesWhole) {
    link();
    send_message(kText200);
    fly();
    const auto ev = events();
    EXPECT_EQ(delivered(ev), std::vector<std::string>{kText200});
    EXPECT_TRUE(log.has("===> full DTM message: " + kText200));
    EXPECT_EQ(of(ev, LCEVT_DTM_MESSAGE_SENT).size(), 1u);
    bool all_sent = false;
    for (const auto& e : of(ev, LCEVT_DTM_TRANSFER_STATUS)) {
        if (e.message() == "All 4 blocks sent.") all_sent = true;
    }
    EXPECT_TRUE(all_sent);
    EXPECT_EQ(A::state_(*abc_), S::eSTATE_AQC_LINKED);
    EXPECT_EQ(A::state_(*xyz_), S::eSTATE_AQC_LINKED);
}

TEST_F(AqcTwoStationTest, LostBurstsAreSentAgainAndTheMessageArrivesOnce) {
    link();
    send_message(kText200);
    bool block_lost = false;
    bool ack_lost = false;
    // The INLINK ACK of the first block is lost once: ABC sends the block
    // again after its ARQ time-out and XYZ sees the repetition.
    fly([&](const EncoderMsg& b) {
        if (!ack_lost && b.subtype() == EncoderMsg::MIL_STD_188_141A_INLINK_ACK) {
            ack_lost = true;
            return true;
        }
        return false;
    });
    ASSERT_EQ(A::state_(*abc_), S::eSTATE_AQC_DTM_ARQ_WAIT);
    arq_timeout();
    // The second block's burst is lost once.
    fly([&](const EncoderMsg& b) {
        // Number 3 is the second of four blocks. Here XYZ never had the block, so the copy after
        // the time-out is new to it and must be added.
        if (!block_lost && b.subtype() == EncoderMsg::MIL_STD_188_141A_DTM && b.dtm_block() == 3) {
            block_lost = true;
            return true;
        }
        return false;
    });
    ASSERT_TRUE(block_lost) << log.dump();
    ASSERT_EQ(A::state_(*abc_), S::eSTATE_AQC_DTM_ARQ_WAIT);
    arq_timeout();
    fly();

    EXPECT_TRUE(log.has("not aggregating: this is a repetition")) << log.dump();
    const auto ev = events();
    EXPECT_EQ(delivered(ev), std::vector<std::string>{kText200});
    EXPECT_EQ(of(ev, LCEVT_DTM_MESSAGE_SENT).size(), 1u);
    // One completed message despite two repeats. A copy taken for a new block would show up here
    // or in the delivered text.
    EXPECT_EQ(log.count("===> full DTM message: "), 1u);
}

// The closing block lost on the way, or failing its check at XYZ: ABC
// sends it again with its end flag, XYZ completes the message, and ABC
// reports it sent only after that.
TEST_F(AqcTwoStationTest, AClosingBlockSentAgainStillClosesTheMessage) {
    for (const bool lost : {true, false}) {
        SCOPED_TRACE(lost ? "lost after an ARQ time-out" : "refused with an INLINK NAK");
        link();
        send_message(kText200);
        bool hit = false;
        // Hits the closing block the first time only, so the copy gets through. The same predicate
        // serves as `lost` in one pass and as `garbled` in the other.
        const auto once = [&](const EncoderMsg& b) {
            if (hit || !is_closing_block(b)) return false;
            hit = true;
            return true;
        };
        if (lost) {
            fly(once);
            ASSERT_TRUE(hit) << log.dump();
            ASSERT_EQ(A::state_(*abc_), S::eSTATE_AQC_DTM_ARQ_WAIT);
            // Also empties the event list, so the count of sent reports below covers only what
            // happens after the repeat.
            const auto before = events();
            EXPECT_EQ(arrival_of(before, kText200).sent, -1);
            EXPECT_EQ(arrival_of(before, kText200).delivered, -1);
            arq_timeout();
            fly();
        } else {
            // Needs no time-out: the NAK reaches ABC within the same fly(), and the repeat goes
            // out at once.
            fly(nullptr, once);
            ASSERT_TRUE(hit) << log.dump();
        }
        const auto ev = events();
        const arrival a = arrival_of(ev, kText200);
        EXPECT_GE(a.delivered, 0) << log.dump();
        EXPECT_GT(a.sent, a.delivered);
        EXPECT_EQ(of(ev, LCEVT_DTM_MESSAGE_SENT).size(), 1u);
        EXPECT_TRUE(of(ev, LCEVT_DTM_MESSAGE_ABORT).empty());
        EXPECT_EQ(A::state_(*abc_), S::eSTATE_AQC_LINKED);
        EXPECT_EQ(A::state_(*xyz_), S::eSTATE_AQC_LINKED);
        // Both stations must leave the link, because link() starts the next pass with a new call.
        A::go_idle(*abc_);
        A::go_idle(*xyz_);
        settle();
    }
}

// XYZ's INLINK ACK of a block is lost: ABC sends the block again after
// its ARQ time-out. XYZ knows the copy by its sequence bit and text even
// when the block was the message's only or closing one, so the message is
// shown once; an equal message sent after it is still shown again.
TEST_F(AqcTwoStationTest, ABlockSentAgainForALostAcknowledgementIsShownOnce) {
    struct Case {
        const char* name;
        std::string text;
        bool with_call;
        int lost_ack;  // XYZ's INLINK ACKs counted from 1
        int lost_copies = 0;  // of the block sent again (met the ACK on the air)
    };
    // The ACK to lose is counted over the whole message. 91 characters need two ACKs, so the
    // second belongs to the closing block; 200 characters need four, so the fourth does.
    const std::vector<Case> cases{
        {"one block with the call", "HELLO THERE", true, 1},
        {"one block in the link", "HELLO THERE", false, 1},
        {"one block with the call, its first copy lost too", "HELLO THERE", true, 1, 1},
        {"91 characters with the call, its closing block", kText200.substr(0, 91), true, 2},
        {"three blocks in the link, the first", kText200, false, 1},
        {"three blocks in the link, the closing block", kText200, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.with_call) link();
        send_message(c.text, true, c.with_call);
        int acks = 0;
        bool lost = false;
        fly([&](const EncoderMsg& b) {
            if (b.subtype() != EncoderMsg::MIL_STD_188_141A_INLINK_ACK || b.from_address() != "XYZ") {
                return false;
            }
            // Holds the result for the latest ACK only. That is enough, since losing one stops the
            // exchange; if more ACKs followed, the flag would drop again and the ASSERT below
            // would fail.
            lost = ++acks == c.lost_ack;
            return lost;
        });
        ASSERT_TRUE(lost) << log.dump();
        // ABC has ArqRetryCount 2, which leaves room for one lost copy before the one that gets
        // through. The waits add up to more than 30 s in that case, and XYZ must still know the
        // block.
        for (int copy = 0; copy < c.lost_copies; ++copy) {
            ASSERT_EQ(A::state_(*abc_), S::eSTATE_AQC_DTM_ARQ_WAIT);
            advance(std::chrono::seconds(14));  // a long block on the air
            arq_timeout();
            fly([](const EncoderMsg& b) { return b.subtype() == EncoderMsg::MIL_STD_188_141A_DTM; });
        }
        ASSERT_EQ(A::state_(*abc_), S::eSTATE_AQC_DTM_ARQ_WAIT);
        advance(std::chrono::seconds(14));
        arq_timeout();
        fly();
        ASSERT_EQ(A::state_(*abc_), S::eSTATE_AQC_LINKED) << log.dump();
        ASSERT_EQ(A::state_(*xyz_), S::eSTATE_AQC_LINKED) << log.dump();
        // The same text once more, its acknowledgements all heard.
        send_message(c.text);
        fly();

        const auto ev = events();
        EXPECT_EQ(delivered(ev), (std::vector<std::string>{c.text, c.text})) << log.dump();
        EXPECT_EQ(of(ev, LCEVT_DTM_MESSAGE_SENT).size(), 2u);
        EXPECT_TRUE(of(ev, LCEVT_DTM_MESSAGE_ABORT).empty());
        EXPECT_TRUE(log.has("not aggregating: this is a repetition"));
        // A closing block sent again completes no second (empty) message.
        EXPECT_EQ(log.count("===> full DTM message: "), c.text.size() >= 91 ? 2u : 0u);
        EXPECT_EQ(A::state_(*abc_), S::eSTATE_AQC_LINKED);
        A::go_idle(*abc_);
        A::go_idle(*xyz_);
        settle();
    }
}

// The closing block is lost and comes again after ABC's ARQ time-out, a
// long wait after the block before it: XYZ still completes the message
// instead of dropping what it holds while ABC reports it sent.
TEST_F(AqcTwoStationTest, ABlockSentAgainLateStillCompletesTheMessage) {
    link();
    send_message(kText200);
    bool hit = false;
    fly([&](const EncoderMsg& b) {
        if (hit || !is_closing_block(b)) return false;
        hit = true;
        return true;
    });
    ASSERT_TRUE(hit);
    advance(std::chrono::seconds(14));
    // Gives XYZ the chance to act on the 14 s that have passed. Its block timer has to survive
    // them, or the three text blocks would be gone when the closing block arrives.
    A::timer_work(*xyz_);
    arq_timeout();
    fly();
    const auto ev = events();
    EXPECT_EQ(delivered(ev), std::vector<std::string>{kText200}) << log.dump();
    EXPECT_EQ(of(ev, LCEVT_DTM_MESSAGE_SENT).size(), 1u);
    EXPECT_TRUE(of(ev, LCEVT_DTM_MESSAGE_ABORT).empty());
}

// Without ARQ the blocks follow one another inside the link: XYZ gets the
// whole text block by block and both stay linked.
TEST_F(AqcTwoStationTest, AMessageWithoutArqKeepsTheLink) {
    link();
    send_message(kText200, false);
    fly();
    const auto ev = events();
    std::string received;
    // Without ARQ there is no buffering into one message: each text block is delivered by itself,
    // and only joined in order do they give the 200 characters. The empty closing block adds
    // nothing.
    for (const auto& e : of(ev, LCEVT_DTM_MESSAGE_RECVD)) received += e.message();
    EXPECT_EQ(received, kText200) << log.dump();
    EXPECT_EQ(of(ev, LCEVT_DTM_MESSAGE_SENT).size(), 1u);
    EXPECT_TRUE(of(ev, LCEVT_CALL_HUNGUP).empty());
    // Guards the in-link mark on the blocks. A block without it reads as the other station
    // leaving, and XYZ would hang up in the middle of the text.
    EXPECT_FALSE(log.has("other transceiver left link")) << log.dump();
    EXPECT_EQ(A::state_(*abc_), S::eSTATE_AQC_LINKED);
    EXPECT_EQ(A::state_(*xyz_), S::eSTATE_AQC_LINKED);
}

}  // namespace
}  // namespace lc_test
