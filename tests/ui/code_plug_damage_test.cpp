// Code plugs cut short, with lines lost, sections missing or names emptied:
// checked whole before anything of them is applied. A plug that is cut or
// has lost lines is refused with the reason; one that simply lacks sections
// reads, and says what it lacks; applying one is refused where it would
// leave a name pointing at nothing.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ui/qd_code_plug_loader.h"
#include "ui_fixture.h"

namespace {

// A complete plug as the writer lays it out: `channels` channels, every
// third one in one of three networks (their channel keys running on), an
// own address and an ALE net on the first network, a contact.
std::string complete_plug(int channels) {
    std::string t =
        "[General]\nVersion=1.0\nDate=6 August 2019\nFormatVersion=1.0\n"
        "Created=10:00:00 Monday 01 Jan 2024\nComment=-- ADD COMMENT HERE --\n"
        "[Controls]\nControl1=ALE LQA Decay,7\nControl2=ALE LQA Window,2\n"
        "[Radio]\nRadioType=Icom IC-7300\nAlePttMethod=CAT\nPttSerialDevice=None\n"
        "CatSerialDevice=/dev/ttyUSB0\nCatSerialDeviceBaud=19200\nCatSerialDeviceBits=8\n"
        "CatSerialDeviceParity=0\nCatSerialDeviceStopbits=1\nCatSerialDeviceRtscts=1\n"
        "[Channels]\n";
    for (int i = 1; i <= channels; ++i)
        t += "Channel" + std::to_string(i) + "=CH" + std::to_string(i) + "," +
             std::to_string(7000000 + i * 1000) + "," + std::to_string(7000000 + i * 1000) + ",1,1,0\n";
    t += "[Bands]\nBand1=40m,7000000,7300000,1,1\n[Networks]\n";
    for (int n = 1; n <= 3; ++n)
        t += "Network" + std::to_string(n) + "=NET" + std::to_string(n) + ",1,6,3,60,0,SHARES,1,1,0\n";
    int chan = 0;
    for (int n = 1; n <= 3; ++n) {
        t += "[NET" + std::to_string(n) + " Channels]\n";
        for (int i = n; i <= channels; i += 3)
            t += "Chan" + std::to_string(++chan) + "=CH" + std::to_string(i) + ",USB\n";
    }
    t += "[ALE Self Addresses]\nSelfAddr1=K6X,NET1,1\n[ALE Nets]\nNet1=GRP,GRP1,NET1,1,1,0,\n"
         "[GRP Members]\nMemb1=K6X\nMemb2=W1AW\n[Contacts]\nContact1=Al;Dr;1;NET1;A1\n"
         "[Keys]\nKey1=SHARES Reporting,secret,\n[Reporting URLs]\nURL1=SHARES,https://example.invalid/r,\n"
         "[Location]\nCoordinates=47.123456,-122.654321\nGridsquare=CN87\n";
    return t;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        out.push_back(text.substr(from, at - from + 1));
    if (from < text.size()) out.push_back(text.substr(from));
    return out;
}

std::string without_lines(const std::string& text, const std::function<bool(const std::string&)>& drop) {
    std::string out;
    for (const std::string& line : lines_of(text))
        if (!drop(line)) out += line;
    return out;
}

class CodePlugDamage : public ::testing::Test {
protected:
    void SetUp() override { ui_test::application(); }

    int load(const std::string& text) {
        const QString path = dir_.filePath(QStringLiteral("plug.qdp"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.close();
        loader_ = std::make_unique<QdCodePlugLoader>();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = loader_->loadCodePlugFile(QUrl::fromLocalFile(path).toString());
        testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return result;
    }
    std::string error() const { return loader_->get_errorString().toStdString(); }

    QTemporaryDir dir_;
    std::unique_ptr<QdCodePlugLoader> loader_;
    std::string err_;
};

// Cut at every byte of the channel list: a cut inside a line is refused
// with the reason; a cut between lines reads as the shorter plug it is and
// names everything after the cut as not in the plug.
TEST_F(CodePlugDamage, ACodePlugCutAnywhereInItsChannelsIsRefusedOrNamesWhatIsMissing) {
    const std::string plug = complete_plug(40);
    const std::size_t begin = plug.find("[Channels]");
    const std::size_t end = plug.find("[Bands]");
    for (std::size_t cut = begin + 1; cut < end; ++cut) {
        SCOPED_TRACE(cut);
        const std::string text = plug.substr(0, cut);
        const int result = load(text);
        if (text.back() != '\n') {
            ASSERT_EQ(result, -1);
            EXPECT_EQ(error().rfind("The code plug is cut short: its last line (line ", 0), 0u) << error();
            EXPECT_NE(error().find("Nothing was loaded."), std::string::npos);
        } else {
            ASSERT_EQ(result, 0) << error();
            QStringList lacked{"audio"};
            if (!loader_->loaded_channels()) lacked << "channels";
            lacked << "bands" << "networks" << "ALE nets" << "own addresses" << "directory"
                   << "reporting keys" << "reporting URLs" << "location";
            EXPECT_EQ(loader_->lackedParts(), lacked);
        }
    }
    // The reporting key of a plug cut inside it is never shown.
    const std::string at_key = plug.substr(0, plug.find("secret,") + 3);
    ASSERT_EQ(load(at_key), -1);
    EXPECT_EQ(error().find("sec"), std::string::npos) << error();
    EXPECT_NE(error().find("Key1=****"), std::string::npos) << error();
}

struct lost_case {
    const char* what;
    std::function<bool(const std::string& line)> drop;
    const char* error;  // the whole error text
};

// Lines lost from a plug: entries whose numbering breaks, a section line
// whose entries then join the section before, a network's or net's list
// left without its network or net, entries left short of fields.
TEST_F(CodePlugDamage, ACodePlugDamagedByLostLinesIsRefusedWithTheReason) {
    const auto line = [](const char* text) {
        return [text](const std::string& l) { return l == std::string(text) + "\n"; };
    };
    const lost_case cases[] = {
        {"a channel in the middle", line("Channel5=CH5,7005000,7005000,1,1,0"),
         "Channels: Channel5 is missing: lines of the plug are lost. Nothing was loaded."},
        {"the first channel", line("Channel1=CH1,7001000,7001000,1,1,0"),
         "Channels: Channel1 is missing: lines of the plug are lost. Nothing was loaded."},
        {"the last channel of a network's list", line("Chan4=CH10,USB"),
         "NET2 Channels: Chan4 is missing: lines of the plug are lost. Nothing was loaded."},
        {"the first channel of a network's list", line("Chan5=CH2,USB"),
         "NET2 Channels: Chan5 is missing: lines of the plug are lost. Nothing was loaded."},
        {"the [Bands] line", line("[Bands]"),
         "Channels: entries Channel and Band in one section: a section line of the plug is lost. "
         "Nothing was loaded."},
        {"the [Networks] line", line("[Networks]"),
         "Bands: entries Band and Network in one section: a section line of the plug is lost. "
         "Nothing was loaded."},
        {"a network", line("Network2=NET2,1,6,3,60,0,SHARES,1,1,0"),
         "Networks: Network2 is missing: lines of the plug are lost. Nothing was loaded."},
        {"the last network, its channels left behind", line("Network3=NET3,1,6,3,60,0,SHARES,1,1,0"),
         "NET3 Channels: no network of that name in [Networks]: lines of the plug are lost. "
         "Nothing was loaded."},
        {"the [GRP Members] line", line("[GRP Members]"),
         "ALE Nets: expected 7 fields, found 1 (Memb1)"},
        {"the [Contacts] line", line("[Contacts]"),
         "GRP Members: entries Memb and Contact in one section: a section line of the plug is lost. "
         "Nothing was loaded."},
        {"the [Location] line", line("[Location]"), "Reporting URLs: expected 2 fields, found 1"},
    };
    const std::string plug = complete_plug(12);
    ASSERT_EQ(load(plug), 0) << error();
    for (const lost_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = without_lines(plug, c.drop);
        ASSERT_NE(text, plug);
        EXPECT_EQ(load(text), -1);
        EXPECT_EQ(error(), c.error);
    }
}

// A name emptied is a name that points at nothing: refused.
TEST_F(CodePlugDamage, ACodePlugWithANameEmptiedIsRefusedAsDamaged) {
    const struct {
        const char* from;
        const char* to;
        const char* error;
    } cases[] = {
        {"Channel3=CH3,", "Channel3=,", "Channels: Channel3 has no name"},
        {"Network2=NET2,", "Network2=,", "Networks: Network2 has no name"},
        {"Chan2=CH4,", "Chan2=,", "NET1 Channels: Chan2 has no channel name"},
        {"SelfAddr1=K6X,NET1,", "SelfAddr1=K6X,,", "ALE Self Addresses: SelfAddr1 has no network"},
        {"SelfAddr1=K6X,", "SelfAddr1=,", "ALE Self Addresses: SelfAddr1 has no address"},
        {"Net1=GRP,GRP1,NET1,", "Net1=GRP,GRP1,,", "ALE Nets: Net1 has no network"},
        {"Net1=GRP,", "Net1=,", "ALE Nets: Net1 has no name"},
        {"Band1=40m,", "Band1=,", "Bands: Band1 has no name"},
        {"Contact1=Al;", "Contact1=;", "Contacts: Contact1 has no name"},
    };
    const std::string plug = complete_plug(9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        std::string text = plug;
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::strlen(c.from), c.to);
        EXPECT_EQ(load(text), -1);
        EXPECT_EQ(error(), c.error);
    }
}

// ---- what applying a plug leaves ----

struct station {
    QStringList channels, networks, network_channels, addresses, address_networks, nets,
        net_networks;
    QVariantMap map() const {
        return {{"channels", channels},        {"networks", networks},
                {"networkChannels", network_channels}, {"addresses", addresses},
                {"addressNetworks", address_networks}, {"nets", nets},
                {"netNetworks", net_networks}};
    }
};

// A station of its own: OLD NET scans OLD CH and CH1; its own address and
// ALE net are on OLD NET.
station old_station() {
    return {{"OLD CH", "CH1"}, {"OLD NET"}, {"OLD CH,CH1"}, {"OLD"}, {"OLD NET"}, {"OLD GRP"},
            {"OLD NET"}};
}

struct apply_case {
    const char* what;
    std::function<std::string(std::string)> edit;
    bool overwrite;
    const char* broken;  // "" when the plug may be applied
};

TEST_F(CodePlugDamage, ACodePlugThatWouldLeaveANameBrokenIsRefusedWithTheNames) {
    const auto remove_section = [](const char* header) {
        return [header](std::string t) {
            const std::size_t from = t.find(std::string(header) + "\n");
            const std::size_t to = t.find("\n[", from + 1);
            return t.erase(from, to + 1 - from);
        };
    };
    const auto same = [](std::string t) { return t; };
    const apply_case cases[] = {
        {"a whole plug, merged", same, false, ""},
        {"a whole plug, overwriting", same, true, ""},
        // The old network keeps naming the old channel the plug replaces.
        {"channels alone, overwriting",
         [&](std::string t) {
             for (const char* s : {"[Networks]", "[NET1 Channels]", "[NET2 Channels]",
                                   "[NET3 Channels]", "[ALE Self Addresses]", "[ALE Nets]",
                                   "[GRP Members]"})
                 t = remove_section(s)(t);
             return t;
         },
         true, "network OLD NET names channel OLD CH"},
        {"channels alone, merged",
         [&](std::string t) {
             for (const char* s : {"[Networks]", "[NET1 Channels]", "[NET2 Channels]",
                                   "[NET3 Channels]"})
                 t = remove_section(s)(t);
             return t;
         },
         false, "ALE net GRP names network NET1; own address K6X names network NET1"},
        {"[Channels] missing", remove_section("[Channels]"), false,
         "network NET1 names channel CH4; network NET1 names channel CH7; network NET2 names "
         "channel CH2; network NET2 names channel CH5; network NET2 names channel CH8; network "
         "NET3 names channel CH3; network NET3 names channel CH6; network NET3 names channel CH9"},
        {"[Networks] missing, overwriting",
         [&](std::string t) {
             for (const char* s : {"[Networks]", "[NET1 Channels]", "[NET2 Channels]", "[NET3 Channels]"})
                 t = remove_section(s)(t);
             return t;
         },
         true, "ALE net GRP names network NET1; network OLD NET names channel OLD CH; own address K6X names network NET1"},
        {"a network naming a channel the plug lacks, overwriting",
         [](std::string t) { return t.replace(t.find("Chan1=CH1,"), 10, "Chan1=CH99,"); }, true,
         "network NET1 names channel CH99"},
    };
    const station before = old_station();
    for (const apply_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(load(c.edit(complete_plug(9))), 0) << error();
        const QString broken = loader_->brokenNames(before.map(), c.overwrite);
        if (std::string(c.broken).empty()) {
            EXPECT_TRUE(broken.isEmpty()) << broken.toStdString();
        } else {
            EXPECT_EQ(broken.toStdString(), "Not loaded: after this load these names would point at "
                                            "nothing: " + std::string(c.broken) +
                                                ". Nothing was stored.");
        }
    }
}

// A name that already points at nothing is not the load's doing.
TEST_F(CodePlugDamage, ANameAlreadyBrokenInTheStationDoesNotRefuseACodePlug) {
    station s = old_station();
    s.addresses << "LOST";
    s.address_networks << "GONE NET";
    ASSERT_EQ(load(complete_plug(9)), 0);
    EXPECT_TRUE(loader_->brokenNames(s.map(), false).isEmpty());
    EXPECT_TRUE(loader_->brokenNames(s.map(), true).isEmpty()) << "LOST is not loaded again";
}

TEST_F(CodePlugDamage, ACodePlugMissingSectionsNamesWhatItHoldsAndLacks) {
    ASSERT_EQ(load(complete_plug(3)), 0);
    EXPECT_EQ(loader_->heldParts(),
              (QStringList{"controls", "radio", "channels", "bands", "networks", "ALE nets",
                           "own addresses", "directory", "reporting keys", "reporting URLs",
                           "location"}));
    EXPECT_EQ(loader_->lackedParts(), QStringList{"audio"});
    // ALE nets without their member lists are not loaded.
    std::string t = complete_plug(3);
    t.erase(t.find("[GRP Members]"), t.find("[Contacts]") - t.find("[GRP Members]"));
    ASSERT_EQ(load(t), 0) << error();
    EXPECT_EQ(loader_->lackedParts(),
              (QStringList{"audio", "ALE nets (the plug lists no members)"}));
    EXPECT_FALSE(loader_->heldParts().contains(QStringLiteral("ALE nets")));

    // What a lost line may leave and the format allows: half of [Audio], the
    // last network's channel list, a net's member list. Named, not refused.
    t = complete_plug(3);
    t.insert(t.find("[Channels]"), "[Audio]\nAudioInputDevice=A\nAudioOutputDevice=B\n"
                                   "AudioInputLevel=1\nAudioOutputLevel=2\n");
    t.erase(t.find("[NET3 Channels]"), t.find("[ALE Self Addresses]") - t.find("[NET3 Channels]"));
    t.insert(t.find("[Contacts]"), "[GRP2 Members]\nMemb1=K1\n");
    t.insert(t.find("[GRP Members]"), "Net2=GRP2,G2,NET1,1,1,0,\nNet3=GRP3,G3,NET2,1,1,0,\n");
    ASSERT_EQ(load(t), 0) << error();
    EXPECT_EQ(loader_->lackedParts(),
              (QStringList{"audio (operator)", "channels of network NET3", "members of ALE net GRP3"}));
}

}  // namespace
