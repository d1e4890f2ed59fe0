// Reading code plugs: one small .qdp fixture per case, with the result, the
// flags, the lists and the error text it leaves.

#include <gtest/gtest.h>

#include <QUrl>
#include <functional>
#include <memory>

#include "ui/qd_code_plug_loader.h"
#include "ui_fixture.h"

namespace {

// Loads prepared .qdp files through the loader's file entry point and compares everything a load
// leaves behind: the return code, the loaded_ flags, the lists, single values, the error text and
// the console output. The complete plug is checked value by value, and a table then runs one small
// file per case, each on a new loader that was given known values first. load() must come before
// flags(), out and err are looked at, as it fills them. The last test loads twice into one loader
// to see that a file that cannot be read changes nothing.
QString fixture(const char* name) {
    return QStringLiteral(UI_TEST_CODEPLUGS "/") + QLatin1String(name);
}

// Holds the loader behind a pointer so that one test can go through many loaders. The captured
// output belongs to the latest load() only.
class CodePlugReadingTest : public ::testing::Test {
protected:
    void SetUp() override { ui_test::application(); }

    // Loads a fixture, keeping what the load writes on both outputs.
    int load(const char* name) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The loader takes the text of a file URL and not a plain path, so the fixture's path is
        // converted first.
        const int result = loader().loadCodePlugFile(QUrl::fromLocalFile(fixture(name)).toString());
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return result;
    }

    QStringList flags() {
        // The result follows the order of this table, so expected lists must name their flags in
        // the same order. A new loaded_ flag has to be added here, or no test in this fixture will
        // notice it.
        const std::pair<const char*, bool (QdCodePlugLoader::*)()> all[] = {
            {"directory", &QdCodePlugLoader::loaded_directory},
            {"radio", &QdCodePlugLoader::loaded_radio},
            {"audio", &QdCodePlugLoader::loaded_audio},
            {"keys", &QdCodePlugLoader::loaded_keys},
            {"urls", &QdCodePlugLoader::loaded_urls},
            {"controls", &QdCodePlugLoader::loaded_controls},
            {"modes", &QdCodePlugLoader::loaded_modes},
            {"channels", &QdCodePlugLoader::loaded_channels},
            {"bands", &QdCodePlugLoader::loaded_bands},
            {"networks", &QdCodePlugLoader::loaded_networks},
            {"ale_nets", &QdCodePlugLoader::loaded_ale_nets},
            {"ale_net_members", &QdCodePlugLoader::loaded_ale_net_members},
            {"ale_self_addrs", &QdCodePlugLoader::loaded_ale_self_addrs},
            {"location", &QdCodePlugLoader::loaded_location},
        };
        QStringList set;
        for (const auto& [name, get] : all)
            if ((loader().*get)()) set << QLatin1String(name);
        return set;
    }

    // Look the loader up again after loader_ is replaced: a reference taken earlier would point to
    // a destroyed object.
    QdCodePlugLoader& loader() { return *loader_; }

    std::unique_ptr<QdCodePlugLoader> loader_ = std::make_unique<QdCodePlugLoader>();
    std::string out, err;
};

TEST_F(CodePlugReadingTest, CompleteFileFillsEverything) {
    ASSERT_EQ(load("complete.qdp"), 0) << err;
    // All fourteen flags in table order: a complete plug leaves none unset.
    EXPECT_EQ(flags(), (QStringList{"directory", "radio", "audio", "keys", "urls", "controls",
                                    "modes", "channels", "bands", "networks", "ale_nets",
                                    "ale_net_members", "ale_self_addrs", "location"}));
    EXPECT_TRUE(loader().get_errorString().isEmpty()) << err;
    EXPECT_EQ(loader().get_ale_lqa_decay(), 7);
    EXPECT_EQ(loader().get_ale_call_scan(), 2);
    EXPECT_EQ(loader().get_ale_call_scan_cycles(), 3);
    EXPECT_EQ(loader().get_auto_resume_time(), 10);
    EXPECT_EQ(loader().get_cfg_selcall_in_call_preamble(), 2);
    EXPECT_EQ(loader().get_cfg_in_call_timeout(), 360);
    EXPECT_EQ(loader().get_cfg_call_detect_threshold(), 50);
    EXPECT_EQ(loader().get_cfg_selcall_emergency_call_address(), QStringLiteral("0911"));
    EXPECT_EQ(loader().get_hflink_call(), QStringLiteral("K6X"));
    EXPECT_EQ(loader().get_cat_serial_device(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(loader().get_cat_serial_device_rtscts(), QStringLiteral("1"));
    EXPECT_EQ(loader().get_audio_input_device(), QStringLiteral("USB Audio: 1"));
    EXPECT_TRUE(loader().get_operator_audio_enable());
    EXPECT_TRUE(loader().get_operator_channel_audio());
    EXPECT_EQ(loader().get_operator_audio_output_level(), QStringLiteral("50"));
    EXPECT_EQ(loader().getChannelList().mid(0, 3), (QVariantList{7102500, "CH1", "USB"}));
    EXPECT_EQ(loader().getBandList(), (QVariantList{"40m", 7000000, 7300000, true, false}));
    EXPECT_EQ(loader().getNetworkList(), (QVariantList{"NET A", true, 2, 3, 60, 0, "SHARES", true,
                                                     true, false, "CH1,CH2"}));
    EXPECT_EQ(loader().getAleNetList(), (QVariantList{"GRP", "GRP1", "NET A", 1, true, "K6X,W1AW"}));
    EXPECT_EQ(loader().getSelfAddressList(), (QVariantList{"K6X", "NET A", true}));
    // A contact's addresses and networks each come back as one text joined by commas, not as
    // separate values.
    EXPECT_EQ(loader().getAddressList(), (QVariantList{"Al", "Dr", "A1,B1", "NET A,NET B", true}));
    EXPECT_EQ(loader().getKeyList(), (QVariantList{"SHARES Reporting", "secret-key-123"}));
    EXPECT_EQ(loader().getReportingUrlList(),
              (QVariantList{"SHARES", "https://example.invalid/report"}));
    // Compared with a tolerance of a few units in the last place, since these decimals have no
    // exact binary form.
    EXPECT_DOUBLE_EQ(loader().get_location_lat(), 47.123456);
    EXPECT_DOUBLE_EQ(loader().get_location_lon(), -122.654321);
    EXPECT_EQ(loader().get_operator_grid(), QStringLiteral("CN87"));
    // The reporting key never reaches the console.
    EXPECT_EQ(out.find("secret-key-123"), std::string::npos);
    EXPECT_EQ(err.find("secret-key-123"), std::string::npos);
    EXPECT_NE(out.find("DONE WITH LOCATION..."), std::string::npos);
}

TEST_F(CodePlugReadingTest, EachFixtureGivesItsResult) {
    struct Case {
        const char* file;
        int result;
        QStringList flags;
        const char* error;  // the whole error text, or "" when none is set
        std::function<void(QdCodePlugLoader&, const std::string& out, const std::string& err)>
            check;
    };
    // A result of 0 can come with an error text: a missing section does not fail the load, but its
    // "No such node" message stays behind, and the last such message is what the row expects. A
    // result of -1 is for content that was found and refused. The flags name the steps that were
    // completed, also in a failed load.
    const Case cases[] = {
        {"general_only.qdp", 0, {}, "No such node (Location)",
         [](QdCodePlugLoader& l, const std::string&, const std::string&) {
             // Both are the values set before the load, kept because this file does not carry
             // them.
             EXPECT_EQ(l.get_ale_lqa_decay(), 9);
             EXPECT_EQ(l.get_radio_type(), QStringLiteral("kept"));
         }},
        {"no_controls.qdp", 0,
         {"directory", "radio", "audio", "keys", "urls", "modes", "channels", "bands", "networks",
          "ale_nets", "ale_net_members", "ale_self_addrs", "location"},
         "No such node (Controls)",
         [](QdCodePlugLoader&, const std::string&, const std::string& err) {
             EXPECT_NE(err.find("Codeplug loader: No such node (Controls)"), std::string::npos);
         }},
        {"controls_any_order.qdp", 0, {"controls"}, "No such node (Location)",
         [](QdCodePlugLoader& l, const std::string&, const std::string&) {
             EXPECT_EQ(l.get_ale_call_scan(), 2);
             EXPECT_EQ(l.get_ale_call_scan_cycles(), 3);
             EXPECT_EQ(l.get_scan_allow(), 1);
             EXPECT_EQ(l.get_auto_resume_mode(), 2);
             EXPECT_EQ(l.get_ale_soundings(), 1);
             EXPECT_EQ(l.get_ale_hangup_voice_call(), 1);
             EXPECT_EQ(l.get_auto_resume_listen(), 2);
             EXPECT_EQ(l.get_hflink_call(), QStringLiteral("W1AW"));
             // Without a comma the text stays as it was.
             EXPECT_EQ(l.get_cfg_selcall_emergency_call_address(), QStringLiteral("kept"));
             EXPECT_EQ(l.get_ale_lqa_decay(), 12);
         }},
        {"controls_bad.qdp", -1, {}, "failed to parse ALE LQA Decay,x",
         [](QdCodePlugLoader& l, const std::string&, const std::string&) {
             // The window was read before the bad line, so a failed load keeps what came earlier.
             // The decay is 0 and not the 9 set beforehand: a number that does not parse is stored
             // as 0, just as getIntValue1 does it.
             EXPECT_EQ(l.get_ale_lqa_window(), 2);
             EXPECT_EQ(l.get_ale_lqa_decay(), 0);
             EXPECT_TRUE(l.getChannelList().isEmpty());
             EXPECT_TRUE(l.getNetworkList().isEmpty());
         }},
        {"keys_bad.qdp", -1,
         {"channels", "bands", "networks", "ale_nets", "ale_self_addrs"},
         "Keys: expected 2 fields, found 1",
         [](QdCodePlugLoader& l, const std::string&, const std::string&) {
             // The failure in the keys ends the load before the URLs. The five sections named in
             // the flags were complete by then and are not rolled back.
             EXPECT_TRUE(l.getReportingUrlList().isEmpty());
         }},
        {"channels_short.qdp", 0, {"channels"}, "No such node (Location)",
         [](QdCodePlugLoader& l, const std::string& out, const std::string&) {
             const QVariantList c = l.getChannelList();
             // Two channels of 12 values each, so the second starts at 12: index 16 is its scan
             // flag and index 22 its eleventh value.
             ASSERT_EQ(c.size(), 24);
             EXPECT_EQ(c.mid(0, 5), (QVariantList{7102500, "FIVE", "USB", "NONE", true}));
             EXPECT_EQ(c.at(11), QVariant(false));  // traffic of a five-field value
             EXPECT_EQ(c.mid(12, 5), (QVariantList{3500000, "AB", "USB", "NONE", false}));
             EXPECT_EQ(c.at(22), QVariant(true));
             EXPECT_NE(out.find("scan disabled"), std::string::npos);
         }},
        {"network_type8.qdp", -1, {}, "failed to parse N1,1,8,3,60,0,SHARES,1,1,0", nullptr},
        {"network_dwell_x.qdp", -1, {}, "failed to parse N1,1,2,x,60,0,SHARES,1,1,0", nullptr},
        {"network_preamble_x.qdp", 0, {"networks"}, "No such node (Location)",
         [](QdCodePlugLoader& l, const std::string& out, const std::string&) {
             // A preamble that does not parse is replaced by 0 and the load goes on, unlike the
             // dwell in the row above, which refuses the plug. The notes about it go to stdout and
             // leave the error text alone.
             EXPECT_EQ(l.getNetworkList().mid(0, 8),
                       (QVariantList{"N1", true, 2, 3, 60, 0, "SHARES", false}));
             EXPECT_NE(out.find("preamble set to zero"), std::string::npos);
             EXPECT_NE(out.find("not voice"), std::string::npos);
         }},
        // An entry with too few fields was cut or damaged: the whole plug is
        // refused, as a value that does not parse is.
        {"alenet_six.qdp", -1, {}, "ALE Nets: expected 7 fields, found 6 (Net1)", nullptr},
        {"channels_four_fields.qdp", -1, {"channels"},
         "Channels: expected 5 fields, found 4 (Channel2)", nullptr},
        {"contacts_no_pair.qdp", -1, {}, "Contacts: expected 4 fields, found 3 (Contact1)",
         nullptr},
        {"modes_one_field.qdp", -1, {}, "Modes: expected 2 fields, found 1 (Mode1)", nullptr},
        {"bands.qdp", -1, {}, "Bands: expected 5 fields, found 3 (Band1)", nullptr},
        {"contacts.qdp", 0, {"directory"}, "No such node (Location)",
         [](QdCodePlugLoader& l, const std::string&, const std::string& err) {
             // Five values per contact: name, a text, addresses, networks and a flag. Only the
             // third contact ends in true, and the addresses of the first keep their semicolon,
             // "A;C,B".
             EXPECT_EQ(l.getAddressList(),
                       (QVariantList{"Pairs", "T", "A;C,B", "N1,N2", false,  //
                                     "Four", "T", "A", "N1", false,          //
                                     "Five", "T", "A", "N1", true,           //
                                     "NoFlag", "T", "A", "N1", false}));
         }},
        {"contacts_bad.qdp", -1, {}, "Addresses: expected 3 fields, found 2", nullptr},
        {"coordinates_bad.qdp", -1, {}, "failed to parse 12.5", nullptr},
        {"gridsquare_dashes.qdp", 0, {"location"}, "No such node (Contacts)",
         [](QdCodePlugLoader& l, const std::string&, const std::string&) {
             // "--" is also what a new loader holds, so here it is the location flag that shows
             // the section was read.
             EXPECT_EQ(l.get_operator_grid(), QStringLiteral("--"));
         }},
        {"audio_enable_bad.qdp", 0, {"audio"}, "No such node (Location)",
         [](QdCodePlugLoader& l, const std::string&, const std::string& err) {
             // A bad enable value is only reported on stderr: the result stays 0 and the audio
             // flag is still set. The operator's input device keeps its start value.
             EXPECT_EQ(l.get_audio_output_level(), QStringLiteral("2"));
             EXPECT_EQ(l.get_operator_audio_input_device(), QStringLiteral("None."));
             EXPECT_NE(err.find("Codeplug loader: Audio.OperatorAudioEnable: not a number (x1)"),
                       std::string::npos);
         }},
        {"audio_channel_range.qdp", 0, {}, "No such node (Location)",
         [](QdCodePlugLoader& l, const std::string&, const std::string& err) {
             // " 1x" reads as 1; the channel-audio flag out of range ends the step.
             EXPECT_TRUE(l.get_operator_audio_enable());
             EXPECT_EQ(l.get_operator_audio_output_level(), QStringLiteral("4"));
             // The value is too large for an int, so this stays false and, unlike in the case
             // above, the audio flag is not set. What was read before it, such as the output
             // level, is kept, and the load itself still returns 0.
             EXPECT_FALSE(l.get_operator_channel_audio());
             EXPECT_NE(err.find("OperatorChannelAudio: not a number (99999999999)"),
                       std::string::npos);
         }},
        {"bands_bad.qdp", -1, {}, "failed to parse x,1,y,1,1", nullptr},
        // Members are found by the net's name: the second NET1 is left out.
        {"alenets_same_name.qdp", 0, {"ale_nets", "ale_net_members"}, "No such node (Location)",
         [](QdCodePlugLoader& l, const std::string&, const std::string& err) {
             // Six values per net, the last being its members in the order of the file, "Z,Y" and
             // not sorted. NET2 has no members and gives an empty text, which does not keep the
             // members flag from being set.
             EXPECT_EQ(l.getAleNetList(), (QVariantList{"NET1", "GRP1", "N1", 1, true, "Z,Y",  //
                                                        "NET2", "GRP3", "N1", 1, false, ""}));
             EXPECT_NE(err.find("ALE Nets: a second net named NET1 is ignored"), std::string::npos);
         }},
        // Written before values were escaped: a "%" is a "%".
        {"older_percent.qdp", 0, {"directory", "keys", "urls", "channels", "networks", "location"},
         "No such node (ALE Self Addresses)",
         [](QdCodePlugLoader& l, const std::string&, const std::string&) {
             // Decoding would turn %41 into "A" and give "ABA" here, and "N.1" for the network
             // below. The text must come through unchanged in each kind of section that this file
             // has.
             EXPECT_EQ(l.getChannelList().at(1), QVariant("AB%41"));
             EXPECT_EQ(l.getNetworkList().at(0), QVariant("N%2E1"));
             EXPECT_EQ(l.getNetworkList().at(10), QVariant("AB%41"));
             EXPECT_EQ(l.getKeyList(), (QVariantList{"SHARES Reporting", "ab%2Ccd"}));
             EXPECT_EQ(l.getReportingUrlList(),
                       (QVariantList{"Q", "https://example.invalid/a%20b"}));
             EXPECT_EQ(l.getAddressList(), (QVariantList{"Net%3B control", "T%", "A%41", "N1", true}));
             EXPECT_EQ(l.get_operator_grid(), QStringLiteral("CN87%"));
         }},
        // Escapes in either case; a "%" without two hex digits stays as it is.
        {"escaped.qdp", 0, {"keys", "location"}, "No such node (Contacts)",
         [](QdCodePlugLoader& l, const std::string&, const std::string&) {
             // The comma and the semicolon of the first name are part of its text and do not split
             // the entry. "100%", "%4" and "%zz" lack two hex digits after the percent sign and so
             // stay whole. The C++ literal "A\\x2F" is a backslash followed by x2F, which is not
             // an escape either.
             EXPECT_EQ(l.getKeyList(), (QVariantList{QStringLiteral("€,;"), "100%", "%4", "%zz",
                                                     "A\\x2F", "B"}));
             // The blanks on both sides belong to the value and must not be trimmed away.
             EXPECT_EQ(l.get_operator_grid(), QStringLiteral(" CN87 "));
         }},
    };
    for (const Case& c : cases) {
        // Adds the file's name to each failure below, including those raised inside the row's
        // check.
        SCOPED_TRACE(c.file);
        // Lists, flags and error text outlive a load, so with a shared loader a row would see the
        // results of the one before it.
        loader_ = std::make_unique<QdCodePlugLoader>();
        // Values a file does not carry keep what they held.
        loader().set_ale_lqa_decay(9);
        // These must be set before load(): a row can then tell a value that was left alone from
        // one that was reset or overwritten.
        loader().set_radio_type(QStringLiteral("kept"));
        loader().set_cfg_selcall_emergency_call_address(QStringLiteral("kept"));
        EXPECT_EQ(load(c.file), c.result) << err;
        EXPECT_EQ(flags(), c.flags);
        // Compares the whole text, so a row with "" also demands that no message was left.
        EXPECT_EQ(loader().get_errorString(), QLatin1String(c.error));
        // Rows with nullptr hold an empty std::function, and calling that would throw.
        if (c.check) c.check(loader(), out, err);
    }
}

TEST_F(CodePlugReadingTest, AnUnreadableFileLeavesTheLoaderAsItWas) {
    ASSERT_EQ(load("complete.qdp"), 0);
    const QVariantList channels = loader().getChannelList();
    // Both files fail in the parser, before the loader's own data is touched, so the channels and
    // the flag of the first load must still be there after each of them.
    for (const char* name : {"duplicate_section.qdp", "missing.qdp"}) {
        EXPECT_EQ(load(name), -1) << name;
        EXPECT_NE(err.find(": parsing failed: "), std::string::npos) << err;
        EXPECT_EQ(loader().getChannelList(), channels);
        EXPECT_TRUE(loader().loaded_channels());
    }
    // This is the text of the last name in the loop, the missing file. With the names in another
    // order it would be a different message.
    EXPECT_TRUE(loader().get_errorString().contains(QStringLiteral("cannot open file")));
    // Text that is not a file URL is an ordinary failure with -1. The call bypasses load(), so
    // whatever it prints goes to the real console.
    EXPECT_EQ(loader().loadCodePlugFile(QStringLiteral("not a file url")), -1);
}

}  // namespace
