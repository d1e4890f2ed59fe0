// The code-plug loader as the pages see it: its slots, its start values, the
// reading helpers and the list getters and setters.

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaObject>
#include <boost/property_tree/ptree.hpp>
#include <climits>

#include "ui/qd_code_plug_loader.h"
#include "ui_fixture.h"

namespace {

// Drives a loader directly, without any file, and checks what its callers can rely on. Part of the
// tests walk the Qt meta-object, so they cover slots by kind and not by a written list; the others
// feed the parsing helpers tables of text, or pass rows to the list setters and compare the flat
// lists the getters return. In those lists each record takes a fixed number of consecutive values,
// often in another order than the setter took them. Every test gets its own loader, so values and
// error text do not carry over between tests.
class CodePlugLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { ui_test::application(); }
    QdCodePlugLoader loader;
};

QStringList slotNames(const QMetaObject& meta) {
    QStringList out;
    // Starting at methodOffset() leaves out the methods inherited from the base classes. The
    // signatures come in Qt's normalised form, without spaces and with a const reference written
    // as the plain type, so expected strings must be spelled that way.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Slot)
            out << QString::fromLatin1(meta.method(i).methodSignature());
    return out;
}

TEST_F(CodePlugLoaderTest, OffersItsSlotsAndNothingElse) {
    const QMetaObject& meta = QdCodePlugLoader::staticMetaObject;
    const QStringList names = slotNames(meta);
    // Adding or removing a slot changes this number. A slot with default arguments counts once for
    // each way it can be called, since moc lists the shorter forms as methods of their own.
    EXPECT_EQ(names.size(), 180);
    // Equal count and offset mean that the class adds no property to those it inherits.
    EXPECT_EQ(meta.propertyCount(), meta.propertyOffset());
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        EXPECT_NE(meta.method(i).methodType(), QMetaMethod::Signal);
    for (const char* s :
         {"loadCodePlug(boost::property_tree::ptree&)", "loadCodePlugWeb(QString)",
          "loadCodePlugFile(QString)", "saveCodePlugStation(QString)",
          "loadValue(boost::property_tree::ptree&,std::string,std::string&)",
          "getIntValue1(QString,int&)", "getFloatValue2(QString,qreal&,qreal&)",
          "setChannelList(QVariantList,QVariantList,QVariantList,QVariantList,QVariantList,"
          "QVariantList,QVariantList,QVariantList)",
          "setSelfAddressList(QVariantList,QVariantList,QVariantList)",
          "addReportingKey(QString,QString)", "set_cfg_in_call_timeout(int)",
          "get_cfg_selcall_in_call_preamble()", "set_operator_audio_enable(bool)",
          "set_location_lat(double)", "get_operator_grid()", "loaded_ale_net_members()"})
        EXPECT_TRUE(names.contains(QLatin1String(s))) << s;
}

TEST_F(CodePlugLoaderTest, StartsEmptyWithItsDefaults) {
    EXPECT_EQ(loader.get_hflink_call(), QStringLiteral("NOCALL"));
    EXPECT_EQ(loader.get_operator_grid(), QStringLiteral("--"));
    EXPECT_EQ(loader.get_operator_audio_input_device(), QStringLiteral("None."));
    EXPECT_EQ(loader.get_operator_audio_output_device(), QStringLiteral("None."));
    EXPECT_EQ(loader.get_operator_audio_output_level(), QStringLiteral("0"));
    EXPECT_FALSE(loader.get_operator_audio_enable());
    EXPECT_EQ(loader.get_location_lat(), 0.0);
    EXPECT_TRUE(loader.get_errorString().isEmpty());
    EXPECT_TRUE(loader.get_radio_type().isEmpty());
    // Every int getter answers 0 and every loaded_ flag false.
    const QMetaObject& meta = QdCodePlugLoader::staticMetaObject;
    int ints = 0, flags = 0;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        if (m.parameterCount() != 0) continue;
        if (m.returnType() == QMetaType::Int && m.name().startsWith("get_")) {
            int value = -1;
            // The call must be direct, because a queued one cannot hand back a return value. The
            // start value of -1, and true for the flags below, makes a getter that delivers
            // nothing fail the check.
            ASSERT_TRUE(m.invoke(&loader, Qt::DirectConnection, Q_RETURN_ARG(int, value)));
            EXPECT_EQ(value, 0) << m.name().constData();
            ++ints;
        } else if (m.returnType() == QMetaType::Bool && m.name().startsWith("loaded_")) {
            bool value = true;
            ASSERT_TRUE(m.invoke(&loader, Qt::DirectConnection, Q_RETURN_ARG(bool, value)));
            EXPECT_FALSE(value) << m.name().constData();
            ++flags;
        }
    }
    // The totals keep the loop from passing on nothing, for example after a change of prefix, and
    // must follow when a getter is added.
    EXPECT_EQ(ints, 44);
    EXPECT_EQ(flags, 14);
}

TEST_F(CodePlugLoaderTest, IntValueHelper) {
    // Only the second comma field counts: "a,5,7" gives 5. With no second field, as in "3", the
    // caller's variable is not written and stays -7. A field that is there but does not parse
    // writes 0, and so does 99999999999, which is beyond the range of a 32-bit int; INT_MIN itself
    // is still accepted.
    const struct {
        const char* text;
        int result;
        int value;  // -7: left as it was
        const char* error;
    } cases[] = {
        {"ALE Retries,3", 0, 3, ""},
        {"a,5,7", 0, 5, ""},
        {"3", -1, -7, "failed to parse 3"},
        {"a,b", -1, 0, "failed to parse a,b"},
        {"a,99999999999", -1, 0, "failed to parse a,99999999999"},
        {"a,-2147483648", 0, INT_MIN, ""},
    };
    for (const auto& c : cases) {
        // A fresh loader for each row, since a success does not clear an earlier error text and
        // the rows that expect "" would otherwise depend on their order.
        QdCodePlugLoader l;
        int value = -7;
        testing::internal::CaptureStderr();
        EXPECT_EQ(l.getIntValue1(QLatin1String(c.text), value), c.result) << c.text;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(l.get_errorString(), QLatin1String(c.error)) << c.text;
        EXPECT_EQ(err, *c.error ? std::string(c.error) + "\n" : std::string()) << c.text;
    }
    // A later success keeps the text of the failure.
    int value = 0;
    loader.getIntValue1(QStringLiteral("3"), value);
    loader.getIntValue1(QStringLiteral("x,4"), value);
    EXPECT_EQ(loader.get_errorString(), QStringLiteral("failed to parse 3"));
}

TEST_F(CodePlugLoaderTest, CoordinateHelper) {
    // Both variables start at 9, so a 9 afterwards means not written. The fields are read in order
    // and the first bad one ends the work: "x,1" leaves 0 and 9, "1,x" leaves 1 and 0. A single
    // field, as in "12.5", writes neither. nan and inf are refused although they are valid
    // spellings of a double.
    const struct {
        const char* text;
        int result;
        double first, second;
    } cases[] = {
        {"33.5,-117.25", 0, 33.5, -117.25}, {"x,1", -1, 0.0, 9.0},
        {"1,x", -1, 1.0, 0.0},              {"12.5", -1, 9.0, 9.0},
        {"nan,1", -1, 0.0, 9.0},            {"1,inf", -1, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        qreal a = 9.0, b = 9.0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(loader.getFloatValue2(QLatin1String(c.text), a, b), c.result) << c.text;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(a, c.first) << c.text;
        EXPECT_EQ(b, c.second) << c.text;
        // Checked for failures only: the loader is shared by the rows, and a success would still
        // show the text of an earlier failure.
        if (c.result) EXPECT_EQ(loader.get_errorString(), QStringLiteral("failed to parse ") + QLatin1String(c.text));
    }
}

TEST_F(CodePlugLoaderTest, LoadValueOfAMissingPath) {
    boost::property_tree::ptree pt;
    // The dot separates levels, so this makes a node General with a child Version, the shape an
    // INI section takes in the tree.
    pt.put("General.Version", "1.0");
    std::string value = "kept";
    EXPECT_EQ(loader.loadValue(pt, "General.Version", value), 0);
    EXPECT_EQ(value, "1.0");
    value = "kept";
    testing::internal::CaptureStderr();
    EXPECT_EQ(loader.loadValue(pt, "General.Date", value), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(err.rfind("Codeplug loader: reading value failed: ", 0), 0u) << err;
    EXPECT_TRUE(loader.get_errorString().contains(QStringLiteral("General.Date")));
}

TEST_F(CodePlugLoaderTest, NetworksFromThePages) {
    loader.addNetwork({"N1", 60, 2, -5, 0, "SHARES", 1, 0, true, "A,B"});
    loader.addNetwork({"N2", 0, 3, 30, 1, "", 0, 1, 0, ""});
    loader.addNetwork({"N3", 10, 1, 0, 0, "", 0, 0, 0, "A,"});
    loader.addNetwork({"short", 10, 1});  // fewer than 4 values: ignored
    loader.addNetwork({"N4", 10, 1, 5});  // the rest reads as empty
    // Eleven values per network. For N1 the input 60, 2, -5 comes out as 2, 60, 0: the second and
    // third inputs change places and the negative one is raised to 0. The flag after the name is
    // true where the second input is not zero, so it is false for N2 alone. The member text is
    // kept as given, even with the trailing comma of "A,".
    EXPECT_EQ(loader.getNetworkList(),
              (QVariantList{"N1", true, 2, 60, 0, 0, "SHARES", true, false, true, "A,B",
                            "N2", false, 3, 0, 30, 1, "", false, true, false, "",
                            "N3", true, 1, 10, 0, 0, "", false, false, false, "A,",
                            "N4", true, 1, 10, 5, 0, "", false, false, false, ""}));
    loader.clearNetworks();
    EXPECT_TRUE(loader.getNetworkList().isEmpty());
}

TEST_F(CodePlugLoaderTest, AleNetsChannelsBandsAndAddressesFromThePages) {
    loader.addAleNet({"NET", "GRP", "N1", 1, 1, "A,,B"});
    loader.addAleNet({"X", "Y", "Z"});  // ignored
    EXPECT_EQ(loader.getAleNetList(), (QVariantList{"NET", "GRP", "N1", 1, true, "A,,B"}));

    // The arguments are columns, and the list of names sets the number of rows. Columns that are
    // too short are filled up with empty values: CH3 has no frequency and no mode, yet still gets
    // its row.
    loader.setChannelList({"CH1", "CH2", "CH3"}, {7102500, 3500000}, {"LSB"}, {true, 0, 1},
                          {1}, {1}, {0}, {false});
    const QVariantList channels = loader.getChannelList();
    // Three channels of 12 values each. Channel n, counted from 0, starts at 12 * n, and its scan
    // flag is at 12 * n + 4, which gives 16 and 28 below.
    ASSERT_EQ(channels.size(), 36);
    EXPECT_EQ(channels.mid(0, 12), (QVariantList{7102500, "CH1", "LSB", "NONE", true, 6, true, 10,
                                                 false, false, true, false}));
    EXPECT_EQ(channels.at(16).toBool(), false);  // scan of CH2 from 0
    EXPECT_EQ(channels.at(28).toBool(), true);   // scan of CH3 from 1
    EXPECT_EQ(channels.at(24), QVariant(0));     // CH3 has no frequency: 0
    EXPECT_EQ(channels.at(26), QVariant(QString()));

    // A band takes five values. The two left over for "20m" do not make a row and are dropped.
    loader.setBandList({"40m", 7000000, 7300000, 1, 0, "20m", 14000000});
    EXPECT_EQ(loader.getBandList(), (QVariantList{"40m", 7000000, 7300000, true, false}));

    QVariantList rows;
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 15; ++i)
            rows << (i == 14 ? QVariant(r) : QVariant(QStringLiteral("r%1v%2").arg(r).arg(i)));
    // Two full rows of 15 make 30 values; this 31st starts a row that is never completed and must
    // not show up. Of each full row the getter returns columns 1, 2, 0, 13 and 14, the last one as
    // a bool.
    rows << "incomplete";
    loader.setAddressList(rows);
    EXPECT_EQ(loader.getAddressList(), (QVariantList{"r0v1", "r0v2", "r0v0", "r0v13", false,
                                                     "r1v1", "r1v2", "r1v0", "r1v13", true}));

    // The second address has neither a network nor a flag and gets an empty text and false.
    loader.setSelfAddressList({"K6X", "W1AW"}, {"N1"}, {true});
    EXPECT_EQ(loader.getSelfAddressList(), (QVariantList{"K6X", "N1", true, "W1AW", "", false}));

    loader.addReportingKey(QStringLiteral("SHARES Reporting"), QStringLiteral("a"));
    loader.addReportingKey(QStringLiteral("SHARES Reporting"), QStringLiteral("b"));
    // Entries with the same name do not replace each other: both stay, in the order they were
    // added.
    EXPECT_EQ(loader.getKeyList(), (QVariantList{"SHARES Reporting", "a", "SHARES Reporting", "b"}));
    loader.addReportingUrl(QStringLiteral("S"), QStringLiteral("https://example.invalid"));
    EXPECT_EQ(loader.getReportingUrlList(), (QVariantList{"S", "https://example.invalid"}));
}

TEST_F(CodePlugLoaderTest, ClearListsLeavesValuesTextsAndLocation) {
    loader.addAleNet({"NET", "GRP", "N1", 1, 1, "A"});
    loader.addReportingKey(QStringLiteral("k"), QStringLiteral("v"));
    loader.set_operator_audio_enable(true);
    loader.set_ale_lqa_decay(7);
    loader.set_radio_type(QStringLiteral("Icom"));
    loader.set_location_lat(47.5);
    loader.set_operator_grid(QStringLiteral("CN87"));
    loader.clearLists();
    EXPECT_TRUE(loader.getAleNetList().isEmpty());
    EXPECT_TRUE(loader.getKeyList().isEmpty());
    // The one scalar here that clearLists resets. The number, the texts and the coordinate set
    // above survive it.
    EXPECT_FALSE(loader.get_operator_audio_enable());
    EXPECT_EQ(loader.get_ale_lqa_decay(), 7);
    EXPECT_EQ(loader.get_radio_type(), QStringLiteral("Icom"));
    EXPECT_EQ(loader.get_location_lat(), 47.5);
    EXPECT_EQ(loader.get_operator_grid(), QStringLiteral("CN87"));
}

TEST_F(CodePlugLoaderTest, EachSetterChangesOnlyItsValue) {
    loader.set_ale_hangup_voice_call(1);
    loader.set_cfg_respond_ota(3);
    // Capturing starts only now, so the output of the two setters above is not part of the
    // comparison.
    testing::internal::CaptureStdout();
    loader.set_ale_retries(4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ": 4\n");
    const QMetaObject& meta = QdCodePlugLoader::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        // There is no filter on the name here: every slot without parameters that returns int is
        // really called, so a new one with side effects would run too.
        if (m.parameterCount() != 0 || m.returnType() != QMetaType::Int) continue;
        int value = -1;
        m.invoke(&loader, Qt::DirectConnection, Q_RETURN_ARG(int, value));
        const QByteArray name = m.name();
        // The three values differ from each other and from the default 0, so a setter that writes
        // to a neighbour's variable shows up at both getters.
        const int expected = name == "get_ale_hangup_voice_call" ? 1
                             : name == "get_cfg_respond_ota"     ? 3
                             : name == "get_ale_retries"         ? 4
                                                                 : 0;
        EXPECT_EQ(value, expected) << name.constData();
    }
}

}  // namespace
