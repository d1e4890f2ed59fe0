// Wire format of the schema: golden bytes, checked against protoc's own
// reading of them, and the proto3 rules every message follows.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "backendmsg.pb.h"
#include "capsdbctrlmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "decodermsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "lqadbctrlmsg.pb.h"
#include "modemdataservercapsmsg.pb.h"
#include "modemdataservereventmsg.pb.h"
#include "modemstatmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "radioeventmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"
#include "wire_bytes.h"

namespace {

// Pins the exact bytes that the messages serialize to, so that a changed field number or type in
// the schema is noticed. Each row of golden_table() builds one message and states its bytes in hex
// and the text protoc prints for them without knowing the schema; GoldenBytes compares both, then
// parses the bytes and serializes them again. The remaining tests cover the reading side with
// input that a current writer would not always produce: an empty entry, unpacked lists, unknown
// kinds and unknown fields.
std::string decode_raw(const std::string& bytes) { return wire::decode_raw(bytes, ULMAR_PROTOC); }

struct Golden {
    const char* what;
    std::function<std::string()> serialize;
    // Parses the bytes into a fresh message of the same kind and, when that
    // succeeds, serializes it again.
    std::function<bool(const std::string&, std::string&)> reparse;
    const char* hex;
    const char* raw;     // protoc --decode_raw output
    bool parses = true;  // whether the bytes parse back
};

// Hides Msg behind two std::function objects so that rows of different message types fit in one
// vector. Msg has to be named at the call, because it can't be deduced from a generic lambda. The
// text arguments are kept as pointers, so they must outlive the row, as string literals do.
template <typename Msg>
Golden golden(const char* what, std::function<void(Msg&)> fill, const char* hex, const char* raw,
              bool parses = true) {
    return Golden{
        what,
        [fill] {
            Msg m;
            fill(m);
            return m.SerializeAsString();
        },
        [](const std::string& bytes, std::string& again) {
            Msg m;
            if (!m.ParseFromString(bytes)) return false;
            again = m.SerializeAsString();
            return true;
        },
        hex,
        raw,
        parses,
    };
}

std::vector<Golden> golden_table() {
    return {
        golden<LinkControllerRxMsg>(
            "an event that carries only its kind is three bytes",
            [](auto& m) { m.set_type(LCEVT_CCIR_DECODER_ABORT_EVENT); }, "08 fc 07", "1: 1020\n"),
        golden<SettingsDbCtrlMsg>(
            "a message with every field at its default is empty", [](auto&) {}, "", ""),
        golden<LinkControllerRxMsg>(
            "a no-fix GPS event before any fix is empty (its kind rides on the envelope)",
            [](auto& m) {
                // Plain proto3 scalars have no presence: setting one to zero is the same as not
                // setting it, and a reader can't tell a real 0.0 from a missing value.
                m.set_status(0);
                m.set_lat(0.0);
                m.set_lon(0.0);
            },
            "", ""),
        golden<SettingsDbCtrlMsg>(
            "kind EMPTY is not written; strings are length-delimited",
            [](auto& m) { m.set_config_name("x"); }, "12 01 78", "2: \"x\"\n"),
        golden<SettingsDbCtrlMsg>(
            "an OK reply to GET_SETTING of an unknown key has no value field",
            [](auto& m) {
                m.set_type(OK);
                m.set_config_name("noSuchKey");
            },
            "08 02 12 09 6e 6f 53 75 63 68 4b 65 79", "1: 2\n2: \"noSuchKey\"\n"),
        golden<NetworkDbCtrlMsg>(
            "a negative int32 is a ten-byte varint",
            [](auto& m) {
                m.set_type(MOD_NETWORK_SCAN);
                m.set_name("Net A");
                // The value is sign-extended to 64 bits before encoding, so protoc, which doesn't
                // know the field is signed, prints 2^64 - 500 = 18446744073709551116.
                m.set_dwell(-500);
            },
            "08 39 12 05 4e 65 74 20 41 20 8c fc ff ff ff ff ff ff ff 01",
            "1: 57\n2: \"Net A\"\n4: 18446744073709551116\n"),
        golden<ChannelDbCtrlMsg>(
            "repeated doubles are written packed, as one length-delimited field",
            [](auto& m) {
                m.set_type(FIND_CHANNELS);
                // Two doubles of eight bytes each make the length 0x10, after the tag 0x22 (field
                // 4, wire type 2).
                m.add_frequencies(1.0);
                m.add_frequencies(2.0);
            },
            "08 22 22 10 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 40",
            "1: 34\n4: \"\\000\\000\\000\\000\\000\\000\\360?\\000\\000\\000\\000\\000\\000\\000@\"\n"),
        golden<CapsDbCtrlMsg>(
            "a present but empty sub-message is written",
            [](auto& m) {
                m.set_type(OK);
                m.set_address("K1ABC");
                // Calling the mutable accessor is enough to mark the sub-message as present, hence
                // the tag 1a with length 00.
                m.mutable_caps();
            },
            "08 02 12 05 4b 31 41 42 43 1a 00", "1: 2\n2: \"K1ABC\"\n3: \"\"\n"),
        golden<DecoderMsg>(
            "an absent sub-message is not written",
            [](auto& m) {
                m.set_type(DEC_MIL_STD_188_141A_ALE);
                m.set_lqa_report(true);
            },
            "08 f8 03 b0 01 01", "1: 504\n22: 1\n"),
        golden<SettingsDbCtrlMsg>(
            "invalid UTF-8 in a string field is written but does not parse",
            [](auto& m) {
                m.set_type(NEW_SETTING);
                // The runtime still writes the string, but a proto3 parse rejects it, so this row
                // passes false for parses.
                m.set_config_name("\xff");
            },
            "08 3c 12 01 ff", "1: 60\n2: \"\\377\"\n", false),
        golden<RadioControllerCtrlMsg>(
            "fields from 16 on have two-byte tags; floats are fixed32",
            [](auto& m) {
                m.set_type(VOLUME_SET);
                // The tag is 16 << 3 | 5 = 133, which no longer fits in seven bits and becomes 85
                // 01. The float follows in little-endian order.
                m.set_volume(0.5f);
            },
            "08 f1 05 85 01 00 00 00 3f", "1: 753\n16: 0x3f000000\n"),
        golden<RadioEventMsg>(
            "a driver fault report carries its kind and text only",
            [](auto& m) {
                m.set_type(RADIO_IF_WARN);
                m.set_status("gone");
            },
            "08 f9 05 42 04 67 6f 6e 65", "1: 761\n8: \"gone\"\n"),
        golden<BackendMsg>(
            "the heartbeat envelope carries plain text",
            [](auto& m) {
                m.set_type(BACKEND_HEARTBEAT);
                m.set_payload("ok");
            },
            "08 b4 1f 12 02 6f 6b", "1: 4020\n2: \"ok\"\n"),
        golden<BackendMsg>(
            "bytes fields take any bytes",
            [](auto& m) {
                m.set_type(LOG_EVENT);
                // The explicit length keeps the trailing zero byte, which would otherwise end the
                // literal.
                m.set_payload(std::string("\xff\x00", 2));
            },
            "08 b8 17 12 02 ff 00", "1: 3000\n2: \"\\377\\000\"\n"),
        golden<LinkControllerTxMsg>(
            "the nested subtype is a varint beside the kind; a sub-message per channel",
            [](auto& m) {
                m.set_type(LCTX_MIL_STD_188_141A_ALE);
                m.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
                // Tag 0x72 is field 14, length-delimited. Its length of 6 covers the inner tag,
                // the inner length and the four letters.
                m.add_channels()->set_name("AUTO");
            },
            "08 d6 0f 10 0b 72 06 0a 04 41 55 54 4f",
            "1: 2006\n2: 11\n14 {\n  1: \"AUTO\"\n}\n"),
        golden<LinkControllerCtrlMsg>(
            "an idle answer of false carries field 1 only; reply_to is never written",
            [](auto& m) {
                m.set_type(OK);
                // False is the default and is not written, so the receiver has to read a missing
                // value field as false.
                m.set_value(false);
                m.set_reply_to("");
            },
            "08 02", "1: 2\n"),
        golden<ModemStatMsg>(
            "the idle report after a delivered message",
            [](auto& m) {
                m.set_type(MODEM_STAT_IDLE);
                m.set_no_dcd(true);
            },
            "08 96 27 58 01", "1: 5014\n11: 1\n"),
        golden<ModemDataServerEventMsg>(
            "an idle modem-data-server event is fields 1 and 2",
            [](auto& m) {
                m.set_type(GET_MODEM_STATE);
                m.set_modem_state(MODEM_IDLE);
            },
            "08 07 10 01", "1: 7\n2: 1\n"),
        golden<ModemDataServerCapsMsg>(
            "the data-rate list is packed varints",
            [](auto& m) {
                m.set_flag_a(true);
                m.set_flag_b(true);
                // 75 fits in one varint byte and the other six rates take two each: 1 + 6 * 2 =
                // 13, the length 0x0d.
                for (int rate : {75, 150, 300, 600, 1200, 2400, 4800}) m.add_data_rates(rate);
            },
            "08 01 10 01 22 0d 4b 96 01 ac 02 d8 04 b0 09 e0 12 c0 25",
            "1: 1\n2: 1\n4: \"K\\226\\001\\254\\002\\330\\004\\260\\t\\340\\022\\300%\"\n"),
    };
}

TEST(Wire, GoldenBytes) {
    for (const Golden& g : golden_table()) {
        SCOPED_TRACE(g.what);
        const std::string bytes = g.serialize();
        EXPECT_EQ(wire::hex(bytes), g.hex);
        EXPECT_EQ(decode_raw(bytes), g.raw);
        std::string again;
        const bool parsed = g.reparse(bytes, again);
        EXPECT_EQ(parsed, g.parses);
        // For a row that is meant to be refused, again stays empty and there is nothing to
        // compare.
        if (parsed) {
            EXPECT_EQ(wire::hex(again), g.hex);
        }
    }
}

TEST(Wire, EmptyEntryParsesAsKindEmpty) {
    LinkControllerTxMsg m;
    // Set beforehand to show that ParseFromString clears the message first; the old kind does not
    // survive an empty input.
    m.set_type(LCTX_CW);
    ASSERT_TRUE(m.ParseFromString(""));
    EXPECT_EQ(m.type(), EMPTY);
    EXPECT_EQ(m.subtype(), LinkControllerTxMsg::SUBTYPE_EMPTY);
}

// Repeated numbers are written packed, but a reader takes the unpacked form
// (one tag per element) as well.
TEST(Wire, UnpackedRepeatedNumbersStillParse) {
    const std::string one = "00 00 00 00 00 00 f0 3f";  // 1.0
    const std::string two = "00 00 00 00 00 00 00 40";  // 2.0

    ChannelDbCtrlMsg channels;
    // Tag 0x21 is field 4 with wire type 1, repeated before each element. Serializing again below
    // yields the packed form with the single tag 0x22.
    ASSERT_TRUE(channels.ParseFromString(wire::bytes("08 22 21 " + one + " 21 " + two)));
    ASSERT_EQ(channels.frequencies_size(), 2);
    EXPECT_EQ(channels.frequencies(0), 1.0);
    EXPECT_EQ(channels.frequencies(1), 2.0);
    EXPECT_EQ(wire::hex(channels.SerializeAsString()), "08 22 22 10 " + one + " " + two);

    LqaDbCtrlMsg lqa;
    // Mixes both forms for field 9: one element under tag 0x49, then a packed run of eight bytes
    // under 0x4a. They are appended in the order they arrive.
    ASSERT_TRUE(lqa.ParseFromString(wire::bytes("49 " + one + " 4a 08 " + two)));
    ASSERT_EQ(lqa.freqs_size(), 2);
    EXPECT_EQ(lqa.freqs(0), 1.0);
    EXPECT_EQ(lqa.freqs(1), 2.0);

    ModemDataServerCapsMsg caps;
    ASSERT_TRUE(caps.ParseFromString(wire::bytes("20 4b 20 96 01 20 ac 02")));
    ASSERT_EQ(caps.data_rates_size(), 3);
    EXPECT_EQ(caps.data_rates(2), 300);
    EXPECT_EQ(wire::hex(caps.SerializeAsString()), "22 05 4b 96 01 ac 02");
}

TEST(Wire, NegativeValuesComeBackNegative) {
    NetworkDbCtrlMsg m;
    m.set_dwell(-500);
    NetworkDbCtrlMsg back;
    ASSERT_TRUE(back.ParseFromString(m.SerializeAsString()));
    // The reader keeps the low 32 bits of the ten-byte varint, which gives -500 again.
    EXPECT_EQ(back.dwell(), -500);
}

// Enumerations are open and unknown fields are kept, so a message passed on
// by a component that is older than its sender loses nothing.
TEST(Wire, UnknownKindsAndUnknownFieldsSurviveARoundTrip) {
    // The low seven bits come first: 0x39 + (0x60 << 7) = 57 + 12288 = 12345.
    const std::string with_unknown_kind = wire::bytes("08 b9 60");  // 12345
    BackendMsg envelope;
    ASSERT_TRUE(envelope.ParseFromString(with_unknown_kind));
    EXPECT_EQ(static_cast<int>(envelope.type()), 12345);
    EXPECT_FALSE(MessageType_IsValid(envelope.type()));
    EXPECT_EQ(envelope.SerializeAsString(), with_unknown_kind);

    // Field 99 (varint) and field 5 (string) are not part of the settings message.
    const std::string with_unknown_fields = wire::bytes("08 3d 12 01 61 98 06 07 2a 02 68 69");
    SettingsDbCtrlMsg setting;
    ASSERT_TRUE(setting.ParseFromString(with_unknown_fields));
    EXPECT_EQ(setting.type(), MOD_SETTING);
    EXPECT_EQ(setting.config_name(), "a");
    setting.set_type(OK);
    // The known fields are written first, with the new kind, and the unknown ones follow in the
    // order they arrived, so field 99 still stands before field 5.
    EXPECT_EQ(wire::hex(setting.SerializeAsString()), "08 02 12 01 61 98 06 07 2a 02 68 69");
}

}  // namespace
