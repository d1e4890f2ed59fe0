// The operator's log file: header once, entries appended, fields that
// would break a line quoted, and failures reported instead of lost.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include "app/backend_stub_qt.h"

namespace {

// Its twelve columns stand in the order in which `save` passes its values after the path.
const char* const header =
    "Event Name,Date,Time,To,To Location,From,From Location,Sent Report,Received Report,"
    "Frequency,Mode,Notes\n";

class OperatorLogTest : public ::testing::Test {
protected:
    // Only the event and the notes vary, so the expected lines can be spelled out in full. Returns
    // the slot's own result: 0 when stored, -1 on failure.
    int save(const QString& path, const QString& event, const QString& notes = "n") {
        return bridge.saveForm001(path, event, "5 Mar 2024", "14:32:00", "K1ABC", "FN42", "W1AW",
                                  "FN31", "59", "57", "7102000", "USB", notes);
    }
    QString url(const QString& name) const { return QUrl::fromLocalFile(dir.filePath(name)).toString(); }
    // The "<missing>" marker keeps a file that cannot be opened distinct from an empty one.
    QByteArray read(const QString& name) const {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Declared before the bridge, so it is destroyed after it and the folder outlives the bridge.
    QTemporaryDir dir;
    backend_stub_qt bridge{nullptr, nullptr, true};
};

// The second entry has an empty event: its line starts with a bare comma, keeping the other fields
// in their columns.
TEST_F(OperatorLogTest, HeaderOnceThenEntries) {
    ASSERT_EQ(save(url("log.csv"), "Net"), 0);
    ASSERT_EQ(save(url("log.csv"), ""), 0);
    EXPECT_EQ(read("log.csv"),
              QByteArray(header) +
                  "Net,5 Mar 2024,14:32:00,K1ABC,FN42,W1AW,FN31,59,57,7102000,USB,n\n"
                  ",5 Mar 2024,14:32:00,K1ABC,FN42,W1AW,FN31,59,57,7102000,USB,n\n");
}

// The header depends on whether the file existed before the save, not on whether it holds
// anything.
TEST_F(OperatorLogTest, AnExistingEmptyFileGetsNoHeader) {
    QFile f(dir.filePath("empty.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_EQ(save(url("empty.csv"), "E"), 0);
    EXPECT_EQ(read("empty.csv"), "E,5 Mar 2024,14:32:00,K1ABC,FN42,W1AW,FN31,59,57,7102000,USB,n\n");
}

// A comma, quote, line feed or carriage return puts the field in quotes, with inner quotes
// doubled: say "hi" is written as "say ""hi""". Accented letters alone do not cause quoting.
TEST_F(OperatorLogTest, FieldsThatWouldBreakTheLineAreQuoted) {
    const std::vector<std::pair<QString, QByteArray>> table{
        {"a,b", "\"a,b\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"cr\rx", "\"cr\rx\""},
        {"Café ÄÖ", "Café ÄÖ"},
        {"plain", "plain"},
    };
    for (const auto& [notes, written] : table) {
        // Without this the next row would be appended, and the comparison expects one header and
        // one entry.
        QFile::remove(dir.filePath("q.csv"));
        ASSERT_EQ(save(url("q.csv"), "E", notes), 0);
        EXPECT_EQ(read("q.csv"), QByteArray(header) +
                                     "E,5 Mar 2024,14:32:00,K1ABC,FN42,W1AW,FN31,59,57,7102000,USB," +
                                     written + "\n")
            << notes.toStdString();
    }
}

// Covers a missing folder, an empty path, a folder in the file's place and a read-only file. The
// spy's count is checked before the read-only case, which may add another failure.
TEST_F(OperatorLogTest, FailuresAreReportedAndLeaveTheFile) {
    QSignalSpy reasons(&bridge, &backend_stub_qt::operatorLogError);
    // Missing parent folders are not created for the operator; the save fails instead.
    EXPECT_EQ(save(url("missing/folder/log.csv"), "E"), -1);
    EXPECT_FALSE(QFile::exists(dir.filePath("missing/folder/log.csv")));
    EXPECT_EQ(save("", "E"), -1);
    // A folder in place of the file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("adir"));
    EXPECT_EQ(save(url("adir"), "E"), -1);
    // Each failure reaches the window with its reason, before the slot
    // returns.
    ASSERT_EQ(reasons.size(), 3);
    EXPECT_FALSE(reasons[0][0].toString().isEmpty());
    EXPECT_EQ(reasons[1][0].toString(), QStringLiteral("no file named"));
    EXPECT_FALSE(reasons[2][0].toString().isEmpty());
    ASSERT_EQ(save(url("fine.csv"), "E"), 0);
    // A successful save reports nothing, so the count stays at three.
    EXPECT_EQ(reasons.size(), 3);

    ASSERT_EQ(save(url("ro.csv"), "E"), 0);
    const QByteArray before = read("ro.csv");
    ASSERT_EQ(::chmod(dir.filePath("ro.csv").toLocal8Bit().constData(), 0444), 0);
    if (::geteuid() != 0) {  // root writes read-only files anyway
        EXPECT_EQ(save(url("ro.csv"), "F"), -1);
        // The refused entry must leave no partial line behind.
        EXPECT_EQ(read("ro.csv"), before);
    }
}

// The other saves mostly pass file URLs; a path without a scheme must reach the same file.
TEST_F(OperatorLogTest, APlainPathIsTakenAsItIs) {
    ASSERT_EQ(save(dir.filePath("plain.csv"), "P"), 0);
    EXPECT_TRUE(read("plain.csv").startsWith(header));
}

}  // namespace
