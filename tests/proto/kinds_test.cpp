// The kind numbering: every number that is a kind, every gap, and the names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backendmsg.pb.h"
#include "encodermsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "messagetype.pb.h"
#include "modemdataserverenums.pb.h"

namespace {

// Checks the numbering of the message kinds against a table written out by hand, so that a kind
// added, dropped or renumbered in the schema fails here until the table agrees. expected_kind()
// answers from the table, and the first test compares it with the generated validity check for
// each number across the whole span. The next two tests tie numbers to names, first by a round
// trip and then by fixed pairs. The last two pin the separate numberings of the subtypes and of
// the modem data server's enumerations.
struct KindRange {
    int first;
    int last;
    std::vector<int> gaps;  // numbers inside the range that are not kinds
};

// The ranges of the numbering, with the numbers inside them that are left out.
const std::vector<KindRange> kRanges = {
    {0, 2, {}},
    {10, 16, {}},
    {20, 27, {}},
    {30, 39, {}},
    {40, 44, {}},
    {50, 58, {}},
    {60, 64, {}},
    {70, 85, {71, 80}},
    {500, 520, {}},
    {600, 616, {}},
    {700, 761, {707, 708, 709, 714, 715, 718, 719, 720, 722, 735}},
    {800, 852, {807, 808, 809, 843, 844}},
    {901, 920, {}},
    {1020, 1053, {}},
    {2001, 2011, {}},
    {3000, 3000, {}},
    {4000, 4005, {}},
    {4010, 4012, {}},
    {4020, 4021, {}},
    {5000, 5019, {5001, 5002, 5003, 5004, 5005, 5006, 5007, 5008, 5009, 5010}},
    {6000, 6000, {}},
    {7000, 7000, {}},
    {10082, 10087, {}},
};

// The ranges don't overlap, so the first one that holds n decides. 71 lies in 70 to 85 but is
// listed as a gap, giving false; 72 gives true; 45 falls between two ranges and reaches the final
// false.
bool expected_kind(int n) {
    for (const auto& r : kRanges) {
        if (n < r.first || n > r.last) continue;
        for (int g : r.gaps)
            if (g == n) return false;
        return true;
    }
    return false;
}

TEST(MessageType, HasExactly294KindsWithTheRangesAndGaps) {
    EXPECT_EQ(MessageType_MIN, 0);
    EXPECT_EQ(MessageType_MAX, 10087);
    int kinds = 0;
    // Starts below zero and runs 100 past the maximum, so a stray kind just outside the table
    // would also show up.
    for (int n = -5; n <= MessageType_MAX + 100; ++n) {
        const bool valid = MessageType_IsValid(n);
        EXPECT_EQ(valid, expected_kind(n)) << "number " << n;
        if (valid) ++kinds;
    }
    // The sizes of the ranges less their gaps add up to this; 70 to 85, for example, gives 16 - 2
    // = 14. A new kind needs both the table and this total changed.
    EXPECT_EQ(kinds, 294);
}

TEST(MessageType, NamesRoundTripAndNonKindsHaveNoName) {
    for (int n = 0; n <= MessageType_MAX; ++n) {
        // The generated lookup returns an empty string for a number without an enumerator, which
        // is what the gap branch relies on.
        const std::string& name = MessageType_Name(n);
        if (!MessageType_IsValid(n)) {
            EXPECT_TRUE(name.empty()) << n;
            continue;
        }
        ASSERT_FALSE(name.empty()) << n;
        MessageType back{};
        ASSERT_TRUE(MessageType_Parse(name, &back)) << name;
        EXPECT_EQ(back, n) << name;
    }
    MessageType ignored{};
    EXPECT_FALSE(MessageType_Parse("NOT_A_KIND", &ignored));
}

// The round trip above would still pass if two kinds swapped names, since each name would still
// lead back to its number. These fixed pairs catch such a swap.
TEST(MessageType, RangeEndsCarryTheirNames) {
    const std::vector<std::pair<int, std::string>> names = {
        {0, "EMPTY"},
        {1, "ERR"},
        {2, "OK"},
        {10, "NEW_ADDRESS"},
        {15, "ADDRESS_UPDATE"},
        {16, "LOAD_ADDRESSES"},
        {20, "NEW_NET"},
        {27, "LOAD_NETS"},
        {30, "NEW_CHANNEL"},
        {39, "GET_CHANNELS_FILTERED"},
        {40, "LQA_NEW_RECORD"},
        {43, "LQA_GET_HISTORICAL"},
        {44, "LOAD_CHANNELS"},
        {50, "NEW_NETWORK"},
        {58, "LOAD_NETWORKS"},
        {60, "NEW_SETTING"},
        {64, "LOAD_SETTINGS"},
        {70, "SINK_GET_DEVICES"},
        {85, "SINK_TX_ABORT"},
        {500, "DEC_SET_ID"},
        {520, "DEC_RX_ABORT"},
        {600, "ENC_TX_ABORT"},
        {616, "ENC_SET_MS110_DATA_ENABLE"},
        {700, "PTT_ON"},
        {759, "SET_AUTO_SCAN_TIMEOUT"},
        {761, "RADIO_IF_WARN"},
        {800, "LC_SET_ADDRESS"},
        {852, "LC_GET_IS_IDLE"},
        {901, "LCRX_CCIR_493_4_SELECTIVE"},
        {920, "LCRX_MIL_STD_188_110"},
        {1020, "LCEVT_CCIR_DECODER_ABORT_EVENT"},
        {1053, "LCEVT_SENDING_POSITION"},
        {2001, "LCTX_CCIR_493_4_CODAN"},
        {2011, "LCTX_MIL_STD_188_110"},
        {3000, "LOG_EVENT"},
        {4000, "NEW_CONTACT"},
        {4005, "CONTACT_UPDATE"},
        {4010, "NEW_CAPS"},
        {4012, "FIND_CAPS"},
        {4020, "BACKEND_HEARTBEAT"},
        {4021, "STORE_DAMAGED"},
        {5000, "DEC_MIL_STD_188_110"},
        {5015, "MS110_STAT_QUALITY"},
        {5017, "MODEM_STAT_PTT_OFF"},
        {6000, "ENC_MIL_STD_188_110"},
        {7000, "CONSTELLATION_DATA"},
        {10082, "AUDIO_IF_ERROR"},
        {10087, "UI_STREAM_OPEN_DEVICE"},
    };
    for (const auto& [n, name] : names) EXPECT_EQ(MessageType_Name(n), name) << n;
}

// The same name has different numbers in the two enumerations: TUNE is 15 in one and 22 in the
// other, MIL_STD_188_141A_CALL 11 and 13. A subtype must therefore be translated by name, not cast
// across.
TEST(SubTypes, TransmitRequestAndEncoderNumberTheirSubtypesApart) {
    for (int n = 0; n <= 15; ++n) EXPECT_TRUE(LinkControllerTxMsg_SubType_IsValid(n)) << n;
    EXPECT_FALSE(LinkControllerTxMsg_SubType_IsValid(16));
    EXPECT_EQ(LinkControllerTxMsg::TUNE, 15);
    EXPECT_EQ(LinkControllerTxMsg::MIL_STD_188_141A_CALL, 11);

    int encoder_subtypes = 0;
    for (int n = 0; n <= 30; ++n)
        if (EncoderMsg_SubType_IsValid(n)) ++encoder_subtypes;
    // Agrees with the numbers 0 to 23 with 4 left out: 24 - 1 = 23.
    EXPECT_EQ(encoder_subtypes, 23);
    EXPECT_FALSE(EncoderMsg_SubType_IsValid(4));
    EXPECT_EQ(EncoderMsg::CCIR_493_4_PAGE_ACK, 5);
    EXPECT_EQ(EncoderMsg::MIL_STD_188_141A_CALL, 13);
    EXPECT_EQ(EncoderMsg::TUNE, 22);
    EXPECT_EQ(EncoderMsg::MIL_STD_188_110A, 23);
}

TEST(SubTypes, ModemDataServerEnumerations) {
    // Comparing the generated maximum with a named enumerator makes the test fail when a higher
    // value is added.
    EXPECT_EQ(ModemDataServerCtrlType_MAX, SET_WAVEFORM);
    EXPECT_EQ(SET_WAVEFORM, 8);
    EXPECT_EQ(GET_CAPS, 6);
    EXPECT_EQ(ModemDataServerModemState_MAX, MODEM_RECEIVE);
    EXPECT_EQ(MODEM_RECEIVE, 3);
    EXPECT_EQ(ModemDataServerWaveform_MAX, WAVEFORM_4539);
    EXPECT_EQ(WAVEFORM_4285, 4);
}

}  // namespace
