// Every command set of the serial CAT driver's list: the order in which the
// driver searches them, hostile bytes fed to each parser, and builders
// racing the parser as the driver's two threads do.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "command_set_helpers.h"
#include "commands/codan_cics.h"
#include "commands/command_sets.h"

using namespace radio_test;

namespace {

std::vector<std::string> names_of(const std::vector<std::unique_ptr<RadioCommand>>& sets) {
    std::vector<std::string> names;
    for (const auto& s : sets) names.push_back(s->getName());
    return names;
}

// Every set of the driver's list, and the Codan set, which is built but
// not listed.
std::vector<std::unique_ptr<RadioCommand>> every_set() {
    auto sets = radio::make_command_sets();
    sets.push_back(std::make_unique<CodanCics>());
    return sets;
}

TEST(CommandSets, TheDriverSearchesTheSetsInTheListOrder) {
    // The whole list; the sets this build has must stand in this order.
    const std::vector<std::string> order = {
        "None",            "Fixed / External Control", "Icom F8101",    "Icom IC706MKII",
        "Icom IC7000",     "Icom IC7100",              "Icom IC7200",   "Icom IC7300",
        "Icom IC7610",     "Icom IC7600",              "Icom IC705",    "Icom Generic",
        "Kenwood Generic", "Kenwood TS-590",           "Kenwood TK-90", "Flex 6000",
        "Yaesu Generic",   "Yaesu FT891",              "Yaesu FT991A",  "Yaesu FT897",
        "Yaesu FT857",     "Yaesu FTdx10",             "Yaesu FT710",   "Yaesu FT-100D",
        "Yaesu FTdx3000d", "Lab599 TX-500",            "Yaesu FT2000"};
    const auto names = names_of(radio::make_command_sets());
    std::vector<std::string> expected;
    for (const auto& n : order)
        if (std::find(names.begin(), names.end(), n) != names.end()) expected.push_back(n);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(names.front(), "None");
}

// Random bytes, with the characters the parsers look for made common, fed
// between random builder calls: no parser may crash or read outside its
// buffers (run under AddressSanitizer).
TEST(CommandSets, HostileBytesNeverCrashAParser) {
    const std::string alphabet = "FAMDTXIG0123456789;.?\r\n\xFE\xFD\xFB\xFA\xE0\x94$";
    const auto builders = every_builder();
    bus::set_debug_enabled(true);
    for (auto& set : every_set()) {
        std::mt19937 rng(1234);
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
        std::uniform_int_distribution<std::size_t> which(0, builders.size() - 1);
        std::uniform_int_distribution<int> length(0, 40);
        for (int round = 0; round < 400; ++round) {
            cmd_t out;
            builders[which(rng)](*set, out);
            std::vector<unsigned char> data(static_cast<std::size_t>(length(rng)));
            for (auto& b : data)
                b = (rng() & 1) ? static_cast<unsigned char>(byte(rng))
                                : static_cast<unsigned char>(alphabet[pick(rng)]);
            if (round % 2 == 0) {
                set->onRxData(data);
            } else {
                for (unsigned char b : data) set->onRxData({b});
            }
            set->onRxData({});
            bus::drain(mailbox::log);
        }
        std::string text;
        set->getChannelName(text);
        set->getFrequency();
        bus::drain(mailbox::log);
    }
    bus::set_debug_enabled(false);
}

// A builder on one thread and the parser on another, as the radio
// controller and the driver's reader call them (run under ThreadSanitizer).
TEST(CommandSets, BuildersRacingTheParserShareNoUnguardedState) {
    const auto builders = every_builder();
    for (auto& set : every_set()) {
        std::atomic<bool> done{false};
        std::thread reader([&] {
            const std::string replies =
                "FA14074000;TX1;AI0;IF;\xFE\xFE\xE0\x94\xFB\xFD" "CHAN: 5\r\nOK\r\n";
            while (!done) {
                for (char c : replies) {
                    // As the driver's reader does on a channel report.
                    if (set->onRxData({static_cast<unsigned char>(c)}) == RADIO_EVENT_CHANNEL_CHANGED) {
                        cmd_t query;
                        set->cmdFrequencyQuery(query);
                    }
                }
            }
        });
        for (int round = 0; round < 300; ++round) {
            cmd_t out;
            builders[static_cast<std::size_t>(round) % builders.size()](*set, out);
            if (round % 7 == 0) set->setDataModeOff();
            if (round % 11 == 0) set->setCivAddress(0x94 + round % 3);
            std::string channel;
            set->getChannelName(channel);
            set->getFrequency();
        }
        done = true;
        reader.join();
        bus::drain(mailbox::log);
    }
}

}  // namespace
