// Writing code plugs: golden files of the four savers (clock fixed, C
// locale), the numbering rules, failures that keep the previous file, the
// round trip, and an independent INI reader over the golden files.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QMetaMethod>
#include <QUrl>
#include <cmath>
#include <functional>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <sys/stat.h>

#include "ui/qd_code_plug_loader.h"
#include "ui_fixture.h"

namespace {

// UI_TEST_CODEPLUGS must be a macro that expands to a string literal, because it is joined to "/"
// at compile time.
QString codeplugs(const QString& name) { return QStringLiteral(UI_TEST_CODEPLUGS "/") + name; }

QString read_text(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<none>");
}

// Each test gets its own temporary folder and runs under a manual clock. save() leaves the saver's
// return value and its stderr output in result_ and err_, where they stay only until the next
// save(), so a test has to check them before it saves again.
class CodePlugWritingTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a usable
    // folder.
    void SetUp() override {
        ui_test::application();
        ASSERT_TRUE(dir_.isValid());
    }

    // The loader's save and load calls take a file URL as text, not a plain path, so names in the
    // temporary folder pass through here first.
    QString url(const QString& name) const {
        return QUrl::fromLocalFile(dir_.filePath(name)).toString();
    }

    // Saves with `saver` to a file of the temporary folder and gives its text.
    QString save(QdCodePlugLoader& l, int (QdCodePlugLoader::*saver)(QString),
                 const QString& name = QStringLiteral("out.qdp")) {
        // GoogleTest allows one stderr capture at a time, so this must be closed by
        // GetCapturedStderr before another save() or load() starts one.
        testing::internal::CaptureStderr();
        result_ = (l.*saver)(url(name));
        err_ = testing::internal::GetCapturedStderr();
        // The file is read back even when the saver failed. After a failure the caller therefore
        // gets whatever was there before, which is how AFailedSaveKeepsThePreviousFile shows that
        // nothing was overwritten.
        return read_text(dir_.filePath(name));
    }

    // The return type has to be void, since ASSERT_EQ leaves the function with a plain return.
    void load(QdCodePlugLoader& l, const QString& path) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_EQ(l.loadCodePlugFile(QUrl::fromLocalFile(path).toString()), 0);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
    }

    // Every list but the channels, whose mode is not stored.
    static void expect_same_lists(QdCodePlugLoader& back, QdCodePlugLoader& l) {
        // EXPECT_EQ rather than ASSERT_EQ lets one run report every list that differs, not just
        // the first.
        EXPECT_EQ(back.getBandList(), l.getBandList());
        EXPECT_EQ(back.getNetworkList(), l.getNetworkList());
        EXPECT_EQ(back.getAleNetList(), l.getAleNetList());
        EXPECT_EQ(back.getAddressList(), l.getAddressList());
        EXPECT_EQ(back.getSelfAddressList(), l.getSelfAddressList());
        EXPECT_EQ(back.getKeyList(), l.getKeyList());
        EXPECT_EQ(back.getReportingUrlList(), l.getReportingUrlList());
    }

    // A text that ends in a line break splits into one empty string too many: "a\nb\n" gives "a",
    // "b", "". Only that last one is dropped; empty lines further up stay, so positions in the
    // list still match lines in the file.
    static QStringList lines_of(const QString& text) {
        QStringList lines = text.split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

    QTemporaryDir dir_;
    // The savers stamp the time into the Created line. With a fixed time, the golden texts and the
    // comparison of two saves in a row can be exact.
    bus::manual_clock clock_{bus::time_point{std::chrono::seconds{ui_test::fixed_now}}};
    // This holds on to clock_, so it must be declared after it: members are built in this order
    // and destroyed in reverse.
    bus::scoped_clock scoped_clock_{clock_};
    int result_ = 0;
    std::string err_;
};

// Python's configparser, strict, "=" the only delimiter, no interpolation,
// keys as written: the sections, keys and values in file order as JSON.
QJsonArray configparser_view(const QString& path) {
    // Strict mode makes a repeated section or key an error, which ends python with a non-zero exit
    // code. The default parser would also split keys at ":", treat "%" in values as interpolation
    // and turn keys to lower case. json.dumps writes plain ASCII, so the encoding of python's
    // output does not matter.
    const char* script =
        "import configparser, json, sys\n"
        "p = configparser.ConfigParser(strict=True, delimiters=('=',), interpolation=None)\n"
        "p.optionxform = str\n"
        "p.read(sys.argv[1], encoding='utf-8')\n"
        "print(json.dumps([[s, [[k, v] for k, v in p.items(s)]] for s in p.sections()]))\n";
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(script), path});
    // waitForFinished also returns false when python3 could not be started, and the exit code
    // means something only after it has returned true. The limit is 60 seconds.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        // ADD_FAILURE is not fatal and so is allowed in a function that returns a value. The empty
        // array that follows then goes into the caller's comparison.
        ADD_FAILURE() << "python3: " << python.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// The part that comes first in each saved file when no text needs an escape. Created is the
// fixture's fixed time. A file with escapes carries FormatVersion=1.1 instead, as
// EveryTextComesBackWhateverItHolds checks.
const QString general = QStringLiteral(
    "[General]\nVersion=1.0\nDate=6 August 2019\nFormatVersion=1.0\n"
    "Created=14:32:00 Tuesday 05 Mar 2024\nComment=-- ADD COMMENT HERE --\n");

// One loaded state goes through all four savers, each writing over the same out.qdp, and the text
// must match the golden file character for character.
TEST_F(CodePlugWritingTest, SaversWriteTheirGoldenFiles) {
    QdCodePlugLoader l;
    load(l, codeplugs(QStringLiteral("complete.qdp")));
    const struct {
        const char* golden;
        int (QdCodePlugLoader::*saver)(QString);
    } cases[] = {
        {"complete.qdp", &QdCodePlugLoader::saveCodePlug},
        {"system.qdp", &QdCodePlugLoader::saveCodePlugSystem},
        {"station.qdp", &QdCodePlugLoader::saveCodePlugStation},
        {"directory.qdp", &QdCodePlugLoader::saveCodePlugDirectory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        const QString written = save(l, c.saver);
        EXPECT_EQ(result_, 0) << err_;
        EXPECT_EQ(written, read_text(codeplugs(QStringLiteral("golden/")) + QLatin1String(c.golden)));
        EXPECT_EQ(save(l, c.saver), written);  // twice from one state: the same file
        // The word struct is needed because the function stat hides the type of the same name.
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(dir_.filePath(QStringLiteral("out.qdp"))).constData(), &st), 0);
        // The mask drops the file type bits. What remains must be exactly read and write for the
        // owner, with nothing for group and others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(CodePlugWritingTest, GeneralAndTheNumberingOfTheControls) {
    QdCodePlugLoader l;
    // The decay is the first control and the threshold the last, so setting just these two to
    // values of their own marks both ends of the numbered list.
    l.set_ale_lqa_decay(7);
    l.set_cfg_call_detect_threshold(50);
    const QString written = save(l, &QdCodePlugLoader::saveCodePlugSystem);
    EXPECT_TRUE(written.startsWith(general + QStringLiteral("[Controls]\nControl1=ALE LQA Decay,7\n")))
        << written.toStdString();
    // The callsign control is left out for an empty call and for NOCALL, and the numbers close up:
    // the threshold is then Control40. With K6X the callsign takes number 40 and the threshold
    // moves to 41.
    const struct {
        const char* call;
        QStringList last_lines;
    } cases[] = {
        {"", {"Control39=Cfg Reporting,0", "Control40=Cfg Call Detect Threshold,50"}},
        {"NOCALL", {"Control39=Cfg Reporting,0", "Control40=Cfg Call Detect Threshold,50"}},
        {"K6X", {"Control40=Cfg HFLink Reporting Callsign,K6X",
                 "Control41=Cfg Call Detect Threshold,50"}},
    };
    for (const auto& c : cases) {
        l.set_hflink_call(QLatin1String(c.call));
        const QStringList lines = lines_of(save(l, &QdCodePlugLoader::saveCodePlugSystem));
        const int threshold = lines.indexOf(c.last_lines.last());
        // The threshold line must be present and have a line before it, since the next check
        // starts at threshold - 1.
        ASSERT_GE(threshold, 1) << c.call;
        EXPECT_EQ(lines.mid(threshold - 1, 2), c.last_lines) << c.call;
        // value() gives an empty string past the end of the list, so this also holds when the
        // threshold is the very last line of the file.
        EXPECT_FALSE(lines.value(threshold + 1).startsWith(QLatin1String("Control"))) << c.call;
    }
}

// Two ways of counting: channel numbers run on from one network to the next, so N3 starts at Chan3
// after the two of N1, while member numbers start again at Memb1 for each ALE net.
TEST_F(CodePlugWritingTest, ChannelAndMemberNumbering) {
    QdCodePlugLoader l;
    load(l, codeplugs(QStringLiteral("numbering.qdp")));
    const QStringList lines = lines_of(save(l, &QdCodePlugLoader::saveCodePlugSystem));
    const QStringList expected{"[N1 Channels]", "Chan1=A,USB", "Chan2=B,USB", "[N3 Channels]",
                               "Chan3=C,USB",   "Chan4=D,USB", "Chan5=E,USB", "[ALE Nets]",
                               "Net1=G1,A1,N1,1,1,0,", "Net2=G2,A2,N1,1,0,0,", "[G1 Members]",
                               "Memb1=K1",      "Memb2=K2",    "[G2 Members]", "Memb1=K3"};
    const int first = lines.indexOf(QStringLiteral("[N1 Channels]"));
    ASSERT_GE(first, 0);
    // Comparing one unbroken run of lines checks the order of the sections as well, and that
    // nothing stands between them.
    EXPECT_EQ(lines.mid(first, expected.size()), expected);
    EXPECT_FALSE(lines.contains(QStringLiteral("[N2 Channels]")));
}

// In the list a contact holds its addresses and networks as two joined texts; in the file they
// become pairs of network and address after name, title and the AQC flag.
TEST_F(CodePlugWritingTest, ContactsArePairsOfNetworkAndAddress) {
    QdCodePlugLoader l;
    QVariantList rows;
    const auto contact = [&](const char* addresses, const char* name, const char* networks,
                             int aqc) {
        // setAddressList takes a flat list with 15 values for each contact. Only positions 0, 1,
        // 2, 13 and 14 matter to this test; the rest are filled with "--".
        for (int i = 0; i < 15; ++i)
            rows << (i == 0    ? QVariant(QLatin1String(addresses))
                     : i == 1  ? QVariant(QLatin1String(name))
                     : i == 2  ? QVariant(QStringLiteral("Dr"))
                     : i == 13 ? QVariant(QLatin1String(networks))
                     : i == 14 ? QVariant(aqc)
                               : QVariant(QStringLiteral("--")));
    };
    // A comma ends the address group of one network, and a semicolon separates addresses within a
    // group. "A;C,B" with "N1,N2" therefore puts A and C under N1 and B under N2, written as
    // N1;A;N1;C;N2;B.
    contact("A;C,B", "Al", "N1,N2", 1);
    contact("X", "Bo", "N1,N2,N3", 0);  // more networks than address groups
    contact("X,Y,Z", "Cy", "N1", 0);    // more address groups than networks
    l.setAddressList(rows);
    const QString written = save(l, &QdCodePlugLoader::saveCodePlugDirectory);
    EXPECT_EQ(result_, 0);
    // Groups and networks are matched by position, and what has no partner is dropped: Bo loses N2
    // and N3, Cy loses Y and Z.
    EXPECT_EQ(written, general + QStringLiteral("[Contacts]\nContact1=Al;Dr;1;N1;A;N1;C;N2;B\n"
                                                "Contact2=Bo;Dr;0;N1;X\nContact3=Cy;Dr;0;N1;X\n"));
    QdCodePlugLoader back;
    load(back, dir_.filePath(QStringLiteral("out.qdp")));
    // getAddressList gives five values for each contact, not the 15 that setAddressList takes, and
    // in another order: name, title, addresses, networks, flag. The two N1 pairs of Al are
    // gathered into one group again.
    EXPECT_EQ(back.getAddressList(), (QVariantList{"Al", "Dr", "A;C,B", "N1,N2", true,  //
                                                   "Bo", "Dr", "X", "N1", false,         //
                                                   "Cy", "Dr", "X", "N1", false}));
}

// Coordinates are written with six decimals, and only if neither latitude nor longitude is 0: the
// cases 0.0, 5.0 and 1.5, 0.0 both go without. A grid that is empty or "--" is left out too, and
// with neither part there is no section at all.
TEST_F(CodePlugWritingTest, LocationOnlyWhenSet) {
    const struct {
        double lat, lon;
        const char* grid;
        const char* section;  // "" when there is none
    } cases[] = {
        {47.123456, -122.654321, "CN87",
         "[Location]\nCoordinates=47.123456,-122.654321\nGridsquare=CN87\n"},
        {0.0, 5.0, "CN87", "[Location]\nGridsquare=CN87\n"},
        {1.5, 0.0, "--", ""},
        {-33.25, 151.5, "", "[Location]\nCoordinates=-33.250000,151.500000\n"},
    };
    for (const auto& c : cases) {
        QdCodePlugLoader l;
        l.set_location_lat(c.lat);
        l.set_location_lon(c.lon);
        l.set_operator_grid(QLatin1String(c.grid));
        const QString written = save(l, &QdCodePlugLoader::saveCodePlugStation);
        const int at = written.indexOf(QStringLiteral("[Location]"));
        // Taking everything from [Location] to the end of the text also checks that no other
        // section follows it.
        EXPECT_EQ(at < 0 ? QString() : written.mid(at), QLatin1String(c.section)) << c.grid;
    }
    // A loader without contacts writes the general part alone, with no empty [Contacts] section.
    QdCodePlugLoader empty;
    EXPECT_EQ(save(empty, &QdCodePlugLoader::saveCodePlugDirectory), general);
}

// A dot separates levels in a Boost property tree path, so a section name used as such a path
// would fall apart: "a.b Channels" would become "b Channels" inside "a". The names must reach the
// file and come back whole.
TEST_F(CodePlugWritingTest, ANetworkOrNetNamedWithADotKeepsItsSection) {
    QdCodePlugLoader l;
    // The last field lists the network's channels. CH is in no channel list here, yet it gets its
    // line, with USB as the mode.
    l.addNetwork({"a.b", 1, 1, 0, 0, "", 0, 0, 0, "CH"});
    l.addAleNet({"g.1", "X", "a.b", 1, 1, "K1"});
    const QString written = save(l, &QdCodePlugLoader::saveCodePlugSystem);
    ASSERT_EQ(result_, 0) << err_;
    // Nothing needed an escape: the file is as an older writer would give it.
    EXPECT_TRUE(written.startsWith(general)) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("[a.b Channels]\nChan1=CH,USB\n")));
    EXPECT_TRUE(written.contains(QStringLiteral("[g.1 Members]\nMemb1=K1\n")));
    QdCodePlugLoader back;
    load(back, dir_.filePath(QStringLiteral("out.qdp")));
    EXPECT_EQ(back.getNetworkList(), l.getNetworkList());
    EXPECT_EQ(back.getAleNetList(), l.getAleNetList());
}

TEST_F(CodePlugWritingTest, AFailedSaveKeepsThePreviousFile) {
    QdCodePlugLoader earlier;
    const QString previous = save(earlier, &QdCodePlugLoader::saveCodePlugStation);
    ASSERT_EQ(result_, 0);
    // A location that is no number would give a file that does not load.
    QdCodePlugLoader l;
    // NaN compares unequal to 0, so a test for "not zero" alone would take it for a location that
    // has been set.
    l.set_location_lat(std::nan(""));
    l.set_location_lon(12.0);
    // save() returns what is in out.qdp after the failed attempt, which must still be the text
    // that the earlier loader wrote.
    EXPECT_EQ(save(l, &QdCodePlugLoader::saveCodePlugStation), previous);
    EXPECT_EQ(result_, -1);
    // The error text is the plain path, not the URL that was passed in, followed by the reason.
    const QString expected =
        dir_.filePath(QStringLiteral("out.qdp")) + ": the location is not a number";
    EXPECT_EQ(l.get_errorString(), expected);
    // After the Qt debug line naming the file.
    EXPECT_TRUE(QString::fromStdString(err_).endsWith("\n: writing failed: " + expected + "\n"))
        << err_;
    // Two ALE nets of one name would share one member section.
    QdCodePlugLoader nets;
    // Both would need a section [NET1 Members], one with X and Y and one with Z, and a strict INI
    // reader rejects a section that appears twice.
    nets.addAleNet({"NET1", "A1", "N1", 1, 1, "X,Y"});
    nets.addAleNet({"NET1", "A2", "N1", 1, 1, "Z"});
    EXPECT_EQ(save(nets, &QdCodePlugLoader::saveCodePlugSystem), previous);
    EXPECT_EQ(result_, -1);
    EXPECT_EQ(nets.get_errorString(),
              dir_.filePath(QStringLiteral("out.qdp")) + ": two ALE nets are named NET1");
    // A folder that does not exist.
    save(earlier, &QdCodePlugLoader::saveCodePlug, QStringLiteral("missing/out.qdp"));
    EXPECT_EQ(result_, -1);
    EXPECT_TRUE(earlier.get_errorString().endsWith(QLatin1String("missing/out.qdp: cannot open file")))
        << earlier.get_errorString().toStdString();
    // This calls the saver directly because save() would turn the name into a proper file URL
    // first.
    EXPECT_EQ(earlier.saveCodePlug(QStringLiteral("not a file url")), -1);
}

TEST_F(CodePlugWritingTest, EveryTextComesBackWhateverItHolds) {
    // The separators of the format, a line break that would start a new key
    // or section, "%" before hex digits, blanks at both ends, non-ASCII.
    const QString hard = QStringLiteral(" a,b;c]d=e%41 f.g\nX=5\r\n[S]\tñ€ ");
    // The prefix makes each text different, so a value that comes back in the wrong field is
    // noticed.
    const auto t = [&](const char* what) { return QLatin1String(what) + hard; };
    // Lists the loader keeps joined by "," (channel names of a network,
    // members) or by ";" (a contact's addresses) cannot hold those.
    QString item = hard;
    item.remove(QLatin1Char(','));
    QString address = item;
    address.remove(QLatin1Char(';'));
    QdCodePlugLoader l;
    // The columns are parallel lists: entry i of each belongs to channel i. Both modes are USB
    // because the mode is not stored, which lets the whole list be compared after loading.
    l.setChannelList({t("ch1"), item}, {14074000, 7102500}, {"USB", "USB"}, {1, 0}, {0, 1},
                     {1, 1}, {1, 1}, {1, 0});
    l.setBandList({t("band"), 7000000, 7300000, 1, 0});
    // The same channel is named twice on purpose of the comparison: the repeated entry has to
    // survive as well.
    l.addNetwork({t("net"), 5, 2, 60, 1, t("report"), 1, 0, 1, item + "," + item});
    l.addAleNet({t("ale net"), t("addr"), t("net"), 2, 1, item + ",K2"});
    QVariantList contact;
    for (int i = 0; i < 15; ++i) contact << t("--");
    // Two groups for two networks: the hard address and B belong to the first, the hard address
    // again to the second. That network's name, "N;2", holds the character that separates fields
    // in a contact line.
    contact[0] = address + ";B," + address;
    contact[1] = t("name");
    contact[2] = t("title");
    contact[13] = item + "," + QStringLiteral("N;2");
    contact[14] = true;
    l.setAddressList(contact);
    l.setSelfAddressList({t("self")}, {t("net")}, {true});
    l.addReportingKey(t("key"), t("value"));
    l.addReportingUrl(t("url"), QStringLiteral("https://example.invalid/a%20b?c=d,e"));
    l.set_hflink_call(t("K1"));
    l.set_cfg_selcall_emergency_call_address(t("0911"));
    // Each setter stands next to its getter, so the same table fills the loader and later checks
    // the one that was loaded back. A new text setting needs just one more line here.
    const std::pair<void (QdCodePlugLoader::*)(QString), QString (QdCodePlugLoader::*)()> texts[] = {
        {&QdCodePlugLoader::set_radio_type, &QdCodePlugLoader::get_radio_type},
        {&QdCodePlugLoader::set_ale_ptt_method, &QdCodePlugLoader::get_ale_ptt_method},
        {&QdCodePlugLoader::set_ptt_serial_device, &QdCodePlugLoader::get_ptt_serial_device},
        {&QdCodePlugLoader::set_cat_serial_device, &QdCodePlugLoader::get_cat_serial_device},
        {&QdCodePlugLoader::set_cat_serial_device_baud, &QdCodePlugLoader::get_cat_serial_device_baud},
        {&QdCodePlugLoader::set_cat_serial_device_bits, &QdCodePlugLoader::get_cat_serial_device_bits},
        {&QdCodePlugLoader::set_cat_serial_device_parity, &QdCodePlugLoader::get_cat_serial_device_parity},
        {&QdCodePlugLoader::set_cat_serial_device_stopbits, &QdCodePlugLoader::get_cat_serial_device_stopbits},
        {&QdCodePlugLoader::set_cat_serial_device_rtscts, &QdCodePlugLoader::get_cat_serial_device_rtscts},
        {&QdCodePlugLoader::set_audio_input_device, &QdCodePlugLoader::get_audio_input_device},
        {&QdCodePlugLoader::set_audio_output_device, &QdCodePlugLoader::get_audio_output_device},
        {&QdCodePlugLoader::set_audio_input_level, &QdCodePlugLoader::get_audio_input_level},
        {&QdCodePlugLoader::set_audio_output_level, &QdCodePlugLoader::get_audio_output_level},
        {&QdCodePlugLoader::set_operator_audio_input_device, &QdCodePlugLoader::get_operator_audio_input_device},
        {&QdCodePlugLoader::set_operator_audio_output_device, &QdCodePlugLoader::get_operator_audio_output_device},
        {&QdCodePlugLoader::set_operator_audio_input_level, &QdCodePlugLoader::get_operator_audio_input_level},
        {&QdCodePlugLoader::set_operator_audio_output_level, &QdCodePlugLoader::get_operator_audio_output_level},
        {&QdCodePlugLoader::set_operator_grid, &QdCodePlugLoader::get_operator_grid},
        {&QdCodePlugLoader::set_hflink_call, &QdCodePlugLoader::get_hflink_call},
        {&QdCodePlugLoader::set_cfg_selcall_emergency_call_address,
         &QdCodePlugLoader::get_cfg_selcall_emergency_call_address},
    };
    int n = 0;
    // The running number makes the 20 values differ, from radio type with 1 to the emergency call
    // address with 20, so two settings that were swapped cannot pass.
    for (const auto& [set, get] : texts) (l.*set)(hard + QString::number(++n));
    // Both numbers are exact in binary and fit in six decimals, so they can be compared for
    // equality after the trip through text.
    l.set_location_lat(47.5);
    l.set_location_lon(-122.25);

    const QString written = save(l, &QdCodePlugLoader::saveCodePlug);
    ASSERT_EQ(result_, 0) << err_;
    // The version rises to 1.1 once a text needs an escape; the other tests see 1.0 for plain
    // files.
    EXPECT_TRUE(written.contains(QStringLiteral("\nFormatVersion=1.1\n")));
    QdCodePlugLoader back;
    load(back, dir_.filePath(QStringLiteral("out.qdp")));
    EXPECT_EQ(back.getChannelList(), l.getChannelList());
    expect_same_lists(back, l);
    for (const auto& [set, get] : texts) EXPECT_EQ((back.*get)(), (l.*get)());
    EXPECT_EQ(back.get_location_lat(), 47.5);
    EXPECT_EQ(back.get_location_lon(), -122.25);
    // An independent INI reader sees the same sections with nothing split.
    const QJsonArray view = configparser_view(dir_.filePath(QStringLiteral("out.qdp")));
    QStringList sections;
    for (const QJsonValue& s : view) sections << s.toArray().at(0).toString();
    // Escaped in a section name are "," as %2C, ";" as %3B, "]" as %5D, "%" as %25 and the control
    // characters, so %41 appears as %2541. "=", "[", the dot, blanks and non-ASCII letters stay as
    // they are. The two blanks before Channels are the one that ends the text and the one before
    // the suffix.
    EXPECT_EQ(sections, (QStringList{"General", "Controls", "Radio", "Audio", "Channels", "Bands",
                                     "Networks", "net a%2Cb%3Bc%5Dd=e%2541 f.g%0AX=5%0D%0A[S%5D%09ñ€  Channels",
                                     "ALE Self Addresses", "ALE Nets",
                                     "ale net a%2Cb%3Bc%5Dd=e%2541 f.g%0AX=5%0D%0A[S%5D%09ñ€  Members",
                                     "Contacts", "Keys", "Reporting URLs", "Location"}));
}

TEST_F(CodePlugWritingTest, RoundTripKeepsEveryValue) {
    QdCodePlugLoader l;
    load(l, codeplugs(QStringLiteral("complete.qdp")));
    // This control is not saved. With 1 here, the check below can tell a value that was left out
    // from one that was stored.
    l.set_scan_allow(1);
    l.setChannelList({"CH1", "CH2"}, {7102500, 3500000}, {"LSB", "AM"}, {1, 0}, {0, 1}, {0, 0},
                     {0, 1}, {1, 0});
    // The empty member between K1 and K3 has to keep its place when the net is read back.
    l.addAleNet({"G3", "A3", "NET A", 2, 0, "K1,,K3"});
    // Only the first "=" of a line ends the key.
    l.addReportingUrl(QStringLiteral("Q"), QStringLiteral("https://example.invalid/r?a=b"));
    save(l, &QdCodePlugLoader::saveCodePlug);
    ASSERT_EQ(result_, 0);
    QdCodePlugLoader back;
    load(back, dir_.filePath(QStringLiteral("out.qdp")));
    // The channel mode is not stored: every channel reads back as USB.
    QVariantList channels = l.getChannelList();
    // The channel list is flat with 12 values for each channel and the mode third, so the modes of
    // the two channels are at 2 and 14.
    channels[2] = channels[14] = QStringLiteral("USB");
    EXPECT_EQ(back.getChannelList(), channels);
    expect_same_lists(back, l);
    // Every control the savers write comes back; the five they never write
    // ("Scan Allow" ...) read back as a fresh loader holds them.
    const QByteArrayList never_written{"get_scan_allow", "get_auto_resume_mode",
                                       "get_ale_soundings", "get_ale_hangup_voice_call",
                                       "get_auto_resume_listen"};
    const QMetaObject& meta = QdCodePlugLoader::staticMetaObject;
    // methodOffset skips what is inherited from the base class. Going through the meta object
    // means a new invokable int getter is checked without being listed here; if its value is not
    // saved, its name has to be added to never_written.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        if (m.parameterCount() != 0 || m.returnType() != QMetaType::Int) continue;
        int before = -1, after = -1;
        // A direct connection runs the getter at once in this thread; a queued call could not hand
        // back a return value.
        m.invoke(&l, Qt::DirectConnection, Q_RETURN_ARG(int, before));
        m.invoke(&back, Qt::DirectConnection, Q_RETURN_ARG(int, after));
        EXPECT_EQ(after, never_written.contains(m.name()) ? 0 : before) << m.name().constData();
    }
    const auto texts = {&QdCodePlugLoader::get_hflink_call,
                        &QdCodePlugLoader::get_cfg_selcall_emergency_call_address,
                        &QdCodePlugLoader::get_radio_type,
                        &QdCodePlugLoader::get_cat_serial_device_stopbits,
                        &QdCodePlugLoader::get_audio_output_level,
                        &QdCodePlugLoader::get_operator_audio_input_device,
                        &QdCodePlugLoader::get_operator_grid};
    for (auto get : texts) EXPECT_EQ((back.*get)(), (l.*get)());
    EXPECT_EQ(back.get_operator_audio_enable(), l.get_operator_audio_enable());
    EXPECT_EQ(back.get_location_lat(), l.get_location_lat());
    EXPECT_EQ(back.get_location_lon(), l.get_location_lon());
}

TEST_F(CodePlugWritingTest, AnIndependentReaderSeesTheSameFile) {
    const QDir golden(codeplugs(QStringLiteral("golden")));
    const QStringList files = golden.entryList({QStringLiteral("*.qdp")});
    // The fixed count keeps the test from passing on an empty or wrong folder. It must be raised
    // when a golden file is added.
    ASSERT_EQ(files.size(), 4);
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        boost::property_tree::ptree pt;
        boost::property_tree::read_ini(QFile::encodeName(golden.filePath(name)).toStdString(), pt);
        QJsonArray ours;
        // Walking the children, and not looking them up by path, keeps names with a dot whole and
        // gives sections and keys in file order.
        for (const auto& [section, keys] : pt) {
            QJsonArray pairs;
            for (const auto& [key, value] : keys)
                pairs.append(QJsonArray{QString::fromStdString(key),
                                        QString::fromStdString(value.data())});
            ours.append(QJsonArray{QString::fromStdString(section), pairs});
        }
        // JSON arrays are compared element by element, so the two readers must agree on the order
        // of sections and keys and not just on their contents.
        EXPECT_EQ(configparser_view(golden.filePath(name)), ours);
    }
}

}  // namespace
