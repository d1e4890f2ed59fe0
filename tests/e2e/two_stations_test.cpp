// Two whole engines on a simulated air path: ABC calls XYZ with a message,
// both link, ABC sends a second message inside the link and hangs up; both
// store the link quality of the other; then a CCIR 493-4 selective call.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "air_pair.h"
#include "messagetype.pb.h"

namespace {

const std::string sent_ok = "SENT " + std::to_string(OK);

std::string event(int type) { return "EVENT " + std::to_string(type) + " "; }

// ABC (selective-call address 4321) and XYZ (5678) on one air path; a
// failing case prints every line both stations printed.
class TwoStations : public testing::Test {
protected:
    void start(std::vector<std::string> abc_options = {},
               std::vector<std::string> xyz_options = {}) {
        abc_options.insert(abc_options.end(), {"--own", "ABC", "--selcall", "4321"});
        xyz_options.insert(xyz_options.end(), {"--own", "XYZ", "--selcall", "5678"});
        air_ = std::make_unique<air::pair>(AIR_STATION, abc_options, xyz_options);
        ASSERT_TRUE(air_->start());
    }
    void TearDown() override {
        if (HasFailure() && air_) {
            std::cout << "ABC:\n" << air_->a().dump() << "XYZ:\n" << air_->b().dump();
        }
    }
    air::station& abc() { return air_->a(); }
    air::station& xyz() { return air_->b(); }

private:
    std::unique_ptr<air::pair> air_;
};

TEST_F(TwoStations, CallLinkMessageAndHangUp) {
    ASSERT_NO_FATAL_FAILURE(start());
    air::station& abc = this->abc();
    air::station& xyz = this->xyz();

    // The call with its text; both link.
    ASSERT_EQ(abc.run("ale XYZ HELLO XYZ", "SENT"), sent_ok);
    ASSERT_FALSE(xyz.run("wait 1033", "SEEN").empty());
    ASSERT_FALSE(abc.run("wait 1033", "SEEN").empty());
    EXPECT_EQ(abc.run("linked", "LINKED"), "LINKED 1");
    EXPECT_EQ(xyz.run("linked", "LINKED"), "LINKED 1");
    {
        // XYZ: call detected, the call with its text (fields 5 and 17), the
        // acknowledgement (field 2), linked; in this order.
        const int detected = xyz.index_of(event(LCEVT_CALL_DETECT_EVENT));
        const int called = xyz.index_of(event(LCRX_MIL_STD_188_141A_ALE) + "ABC XYZ 0 1 1 HELLO XYZ");
        const int acked = xyz.index_of(event(LCRX_MIL_STD_188_141A_ALE) + "ABC XYZ 1 1 ");
        const int linked = xyz.index_of(event(LCEVT_CALL_LINKED));
        EXPECT_GE(detected, 0);
        EXPECT_GT(called, detected);
        EXPECT_GT(acked, called);
        EXPECT_GT(linked, called);
        // ABC: its text acknowledged, XYZ's response, handshake complete, linked.
        const int response = abc.index_of(event(LCRX_MIL_STD_188_141A_ALE) + "XYZ ABC ");
        const int handshake = abc.index_of(event(LCEVT_ALE_HANDSHAKE_COMPLETE));
        EXPECT_GE(abc.index_of(event(LCEVT_MSG_ACK)), 0);
        EXPECT_GE(response, 0);
        EXPECT_GT(handshake, response);
        EXPECT_GT(abc.index_of(event(LCEVT_CALL_LINKED)), handshake);
    }

    // A second message inside the link; both come back to the link.
    ASSERT_EQ(abc.run("ale XYZ SECOND MESSAGE", "SENT"), sent_ok);
    ASSERT_FALSE(xyz.run("wait_message 915 SECOND MESSAGE", "SEEN").empty());
    ASSERT_FALSE(abc.run("wait 1026 2", "SEEN").empty());
    ASSERT_FALSE(abc.run("wait 1049 2", "SEEN").empty());
    ASSERT_FALSE(xyz.run("wait 1049 2", "SEEN").empty());
    EXPECT_EQ(abc.run("linked", "LINKED"), "LINKED 1");
    EXPECT_EQ(xyz.run("linked", "LINKED"), "LINKED 1");
    EXPECT_GE(xyz.index_of(event(LCRX_MIL_STD_188_141A_ALE) + "ABC XYZ 0 1 1 SECOND MESSAGE"), 0);

    // ABC hangs up; XYZ sees it leave; both end idle.
    ASSERT_EQ(abc.run("hangup XYZ", "SENT"), sent_ok);
    ASSERT_FALSE(abc.run("wait 1034", "SEEN").empty());
    ASSERT_FALSE(xyz.run("wait 1034", "SEEN").empty());
    EXPECT_EQ(abc.run("linked", "LINKED"), "LINKED 0");
    EXPECT_EQ(xyz.run("linked", "LINKED"), "LINKED 0");
    const int left = xyz.index_of("LOG ");
    ASSERT_GE(left, 0);
    EXPECT_NE(xyz.lines()[left].find("[INFO]  other tcvr ABC left link, quietly unlinking"),
              std::string::npos);
    const int unlinked = xyz.index_of("LOG ", left + 1);
    ASSERT_GE(unlinked, 0);
    EXPECT_NE(xyz.lines()[unlinked].find("]  Other transceiver unlinked."), std::string::npos);

    // The engines stop cleanly (no thread left but the main one) and each
    // has stored the link quality of the other.
    abc.run("peer XYZ", "PEER");
    xyz.run("peer ABC", "PEER");
    EXPECT_EQ(abc.finish(), 0);
    EXPECT_EQ(xyz.finish(), 0);
    for (air::station* s : {&abc, &xyz}) {
        EXPECT_GE(s->index_of("DONE"), 0);
        EXPECT_GE(s->index_of("THREADS 1"), 0);
    }
    EXPECT_GE(abc.index_of("LQA XYZ 1"), 0);
    EXPECT_GE(xyz.index_of("LQA ABC 1"), 0);
}

// A CCIR 493-4 selective call 4321 -> 5678: XYZ decodes it with both
// addresses and answers with the revertive; ABC ends the call.
TEST_F(TwoStations, SelectiveCall) {
    ASSERT_NO_FATAL_FAILURE(start());
    air::station& abc = this->abc();
    air::station& xyz = this->xyz();

    ASSERT_EQ(abc.run("selcall 5678", "SENT"), sent_ok);
    ASSERT_FALSE(abc.run("wait 1024", "SEEN").empty());
    ASSERT_FALSE(xyz.run("wait 1030", "SEEN").empty());
    const int heard = xyz.index_of(event(LCRX_CCIR_493_4_SELECTIVE) + "4321 5678 1 ");
    EXPECT_GE(heard, 0);
    EXPECT_GT(xyz.index_of(event(LCEVT_REVERTIVE_SENT)), heard);
    EXPECT_GE(abc.index_of(event(LCEVT_CALL_LINKED) + "4321 5678 "), 0);

    ASSERT_EQ(abc.run("selcall_hangup", "SENT"), sent_ok);
    ASSERT_FALSE(abc.run("wait 1034", "SEEN").empty());
    EXPECT_EQ(abc.finish(), 0);
    EXPECT_EQ(xyz.finish(), 0);
    for (air::station* s : {&abc, &xyz}) EXPECT_GE(s->index_of("THREADS 1"), 0);
}

}  // namespace
