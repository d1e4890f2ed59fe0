// Bytes from outside (the remote-site link, the modem data server's control
// connection) are hostile: parsing anything must never crash, never hang and
// never leave a message that serializes differently on a second pass.
#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>

#include "addressdbctrlmsg.pb.h"
#include "addressdbeventmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "alenetdbeventmsg.pb.h"
#include "backendmsg.pb.h"
#include "caps.pb.h"
#include "capsdbctrlmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "channeldbeventmsg.pb.h"
#include "controlmsg.pb.h"
#include "decoderctrlmsg.pb.h"
#include "decodermsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "encodermsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "lqadbctrlmsg.pb.h"
#include "modemdataservercapsmsg.pb.h"
#include "modemdataserverctrlmsg.pb.h"
#include "modemdataservereventmsg.pb.h"
#include "modemstatmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "networkdbeventmsg.pb.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "radioeventmsg.pb.h"
#include "rawdatamsg.pb.h"
#include "settingsdbctrlmsg.pb.h"
#include "wire_bytes.h"

namespace {

// Every message of the schema: the 24 mailbox messages, the three of the
// modem data server and the 17 records.
using AllMessages = std::tuple<
    AddressDbCtrlMsg, AddressDbEventMsg, AleNetDbCtrlMsg, AleNetDbEventMsg, AudioControlMsg,
    BackendMsg, CapsDbCtrlMsg, ChannelDbCtrlMsg, ChannelDbEventMsg, DecoderCtrlMsg, DecoderMsg,
    EncoderCtrlMsg, EncoderMsg, LinkControllerCtrlMsg, LinkControllerRxMsg, LinkControllerTxMsg,
    LqaDbCtrlMsg, ModemStatMsg, NetworkDbCtrlMsg, NetworkDbEventMsg, RadioControllerCtrlMsg,
    RadioEventMsg, RawDataMsg, SettingsDbCtrlMsg, ModemDataServerCapsMsg, ModemDataServerCtrlMsg,
    ModemDataServerEventMsg, AleAddress, AleNet, CallChannel, Caps, Channel, DbAddress, DbAleNet,
    DbChannel, DbNet, HistoricalLqa, Lqa, Network, ScChannel, ScNetwork, SerialDevice,
    SupportedRadio, TrafficChannel>;

template <typename F>
void for_each_message(F&& f) {
    std::apply([&](auto... m) { (f(m), ...); }, AllMessages{});
}

// Random input shaped like protobuf: plausible tags (mostly our field
// numbers), every wire type, over-long and negative varints, lengths that
// run past the end, nested messages, valid and invalid UTF-8.
class WireFuzzer {
public:
    explicit WireFuzzer(uint32_t seed) : rng_(seed) {}

    std::string message(int depth = 0) {
        std::string out;
        const int fields = pick(0, 8);
        for (int i = 0; i < fields; ++i) field(out, depth);
        if (pick(0, 9) == 0) mutate(out);
        return out;
    }

    std::string noise() {
        std::string out(pick(0, 64), '\0');
        for (char& c : out) c = static_cast<char>(pick(0, 255));
        return out;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    void varint(std::string& out, uint64_t v) {
        while (v >= 0x80) {
            out += static_cast<char>(v | 0x80);
            v >>= 7;
        }
        out += static_cast<char>(v);
    }

    uint64_t number() {
        switch (pick(0, 4)) {
        case 0: return 0;
        case 1: return static_cast<uint64_t>(-static_cast<int64_t>(pick(1, 1000)));
        case 2: return std::uniform_int_distribution<uint64_t>()(rng_);
        default: return static_cast<uint64_t>(pick(0, 20000));
        }
    }

    void field(std::string& out, int depth) {
        const int number_choice = pick(0, 9);
        const uint32_t field_number = number_choice < 7 ? pick(1, 60)
                                      : number_choice < 9 ? 100
                                                          : pick(1, 536870911);
        const int wire_type = pick(0, 9) == 0 ? pick(3, 7) : std::array{0, 1, 2, 5}[pick(0, 3)];
        varint(out, uint64_t{field_number} << 3 | wire_type);
        switch (wire_type) {
        case 0: varint(out, number()); break;
        case 1: out.append(8, static_cast<char>(pick(0, 255))); break;
        case 5: out.append(4, static_cast<char>(pick(0, 255))); break;
        case 2: {
            std::string body;
            switch (pick(0, 3)) {
            case 0: body = depth < 3 ? message(depth + 1) : ""; break;
            case 1: body = "K1ABC,W2XYZ"; break;
            case 2: body = "\xc3\x28"; break;  // invalid UTF-8
            default: body = noise(); break;
            }
            // Sometimes claim more bytes than follow.
            varint(out, body.size() + (pick(0, 9) == 0 ? pick(1, 1 << 30) : 0));
            out += body;
            break;
        }
        default: break;  // groups and invalid wire types: the tag alone
        }
    }

    void mutate(std::string& s) {
        if (s.empty()) return;
        switch (pick(0, 2)) {
        case 0: s[pick(0, static_cast<int>(s.size()) - 1)] ^= static_cast<char>(1 << pick(0, 7)); break;
        case 1: s.resize(pick(0, static_cast<int>(s.size()) - 1)); break;
        default: s.insert(pick(0, static_cast<int>(s.size())), 1, static_cast<char>(pick(0, 255))); break;
        }
    }

    std::mt19937 rng_;
};

template <typename Msg>
void check_stable(const std::string& input) {
    Msg m;
    if (!m.ParseFromString(input)) return;  // refusing is fine; crashing is not
    const std::string first = m.SerializeAsString();
    Msg again;
    ASSERT_TRUE(again.ParseFromString(first)) << m.GetTypeName() << " input " << wire::hex(input);
    ASSERT_EQ(again.SerializeAsString(), first) << m.GetTypeName() << " input " << wire::hex(input);
}

TEST(HostileInput, EveryMessageHasAnEmptyDefaultAndNoPackage) {
    int count = 0;
    for_each_message([&](auto m) {
        ++count;
        EXPECT_EQ(m.GetTypeName().find('.'), std::string::npos) << m.GetTypeName();
        EXPECT_TRUE(m.SerializeAsString().empty()) << m.GetTypeName();
        EXPECT_TRUE(m.ParseFromString("")) << m.GetTypeName();
    });
    EXPECT_EQ(count, 44);
}

TEST(HostileInput, RandomBytesNeverCrashAnyMessage) {
    google::protobuf::LogSilencer quiet;  // the runtime reports every bad UTF-8 string
    WireFuzzer fuzz(20240611);
    for (int i = 0; i < 1500; ++i) {
        const std::string shaped = fuzz.message();
        const std::string noise = fuzz.noise();
        for_each_message([&](auto m) {
            using Msg = decltype(m);
            check_stable<Msg>(shaped);
            check_stable<Msg>(noise);
        });
    }
}

TEST(HostileInput, CraftedInputsAreRefusedCleanly) {
    google::protobuf::LogSilencer quiet;
    const std::string deep_groups(100000, '\x5b');  // field 11, start group, nested
    const std::string cases[] = {
        wire::bytes("12 ff ff ff ff 07"),           // string of 2 GiB that is not there
        wire::bytes("12 ff ff ff ff ff ff ff ff ff 01"),  // length beyond 64 bits
        wire::bytes("08 ff ff ff ff ff ff ff ff ff ff 01"),  // varint of eleven bytes
        wire::bytes("00"),                          // field number 0
        wire::bytes("0f"),                          // wire type 7
        wire::bytes("0c"),                          // end group without a start
        deep_groups,
    };
    for (const std::string& input : cases) {
        for_each_message([&](auto m) {
            using Msg = decltype(m);
            EXPECT_FALSE(m.ParseFromString(input)) << m.GetTypeName() << " " << wire::hex(input.substr(0, 12));
            check_stable<Msg>(input);
        });
    }
}

}  // namespace
