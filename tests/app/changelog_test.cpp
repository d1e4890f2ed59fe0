// The new-version check against a change-log server on loopback (HTTP and
// HTTPS with a certificate made at test time).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

#include "app/changelog_check.h"
#include "download_test_server.h"

namespace {

// Runs the check against a local server process started anew for each test. The fixture writes the
// change logs, starts the server and builds the addresses; check() then makes one call and keeps
// its answer, results and output for the test to compare.
class ChangelogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The client library reads proxy settings from the environment, and a proxy could take the
        // requests away from loopback.
        test_support::clear_proxy_environment();
        ASSERT_TRUE(work_.isValid() && fixtures_.isValid());
        fixture("newer.txt", "* 1.2.3\nFixed the scanner.\n  Indented note.\n* 1.2.2\nOlder.\n");
        fixture("spaced.txt", "* 1. 2 .3\nnotes\n");
        fixture("short.txt", "* 1.2\nnotes\n");
        fixture("no_entry.txt", "Release notes\n* 1.2.3\n");
        fixture("single.txt", "* 2.0\nfirst\nlast line");
        QList<QByteArray> fields;
        // The server's start fills the fields: the HTTP port at 1, the HTTPS port at 2 and the
        // certificate file at 3. If the start fails, the macro leaves SetUp before they are
        // indexed.
        ASSERT_NO_FATAL_FAILURE(test_support::start_download_server(
            server_, {QStringLiteral(ULMAR_APP_TEST_TOOLS "/changelog_server.py"), work_.path(), fixtures_.path()},
            fields));
        http_ = "http://127.0.0.1:" + fields[1].toStdString();
        https_ = "https://127.0.0.1:" + fields[2].toStdString();
        ca_file_ = fields[3].toStdString();
    }
    void TearDown() override {
        server_.kill();
        // The process must have ended before its QProcess and the directories it was given are
        // destroyed.
        server_.waitForFinished(20000);
    }
    void fixture(const QString& name, const QByteArray& text) {
        QFile f(fixtures_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    bool check(const std::string& url, const std::string& current, const std::string& ca = {},
               changelog::limits bounds = {}) {
        // Output is captured anew for each call, so out_ and err_ describe the latest check only.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool result = changelog::check_changelog(url, current, version_, notes_, ca, bounds);
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return result;
    }

    QTemporaryDir work_, fixtures_;
    QProcess server_;
    std::string http_, https_, ca_file_;
    // A marker no change log contains, so a check that finds nothing can be seen to leave both
    // strings alone.
    std::string version_ = "untouched", notes_ = "untouched";
    std::string out_, err_;
};

TEST_F(ChangelogTest, ANewerEntryGivesItsVersionAndNotes) {
    EXPECT_TRUE(check(http_ + "/newer.txt", "1.2.4")) << err_;
    EXPECT_EQ(version_, "1.2.3");
    // The notes stop where the next entry starts, so "Older." is not among them, and the
    // indentation is kept.
    EXPECT_EQ(notes_, "Fixed the scanner.\n  Indented note.\n");
    EXPECT_NE(out_.find(" bytes retrieved"), std::string::npos);
    EXPECT_NE(out_.find(std::string(55, '=')), std::string::npos);
    EXPECT_NE(out_.find("end of entry, new entry starting"), std::string::npos);
    EXPECT_NE(err_.find("Loading changelog file from " + http_ + "/newer.txt"), std::string::npos);
    EXPECT_NE(err_.find("*** new version string: 1.2.3"), std::string::npos);
    EXPECT_NE(err_.find("current == 1.2.4 and site has 1.2.3"), std::string::npos);
}

TEST_F(ChangelogTest, CasesThatFindNothingNewLeaveTheResults) {
    // The lengths come from the version texts: 1.2.3 has five characters and 1.2 has three. Spaces
    // inside a version are removed, so "1. 2 .3" also counts five and is the one row that is
    // found. A first line that is no entry gives length 0, even with an entry below it.
    const struct {
        std::string path, current;
        bool found;
        std::string version, log;
    } table[] = {
        {"/newer.txt", "1.2.3", false, "untouched", "shortest = 5"},
        {"/spaced.txt", "1.2.4", true, "1.2.3", "version len = 5"},
        {"/short.txt", "1.2.3", false, "untouched", "shortest = 3"},
        {"/no_entry.txt", "1.0", false, "untouched", "version len = 0"},
        {"/missing", "1.0", false, "untouched", "code = 404"},
    };
    for (const auto& c : table) {
        // Reset for each row, or the version found in the second row would still stand in the
        // later ones.
        version_ = notes_ = "untouched";
        EXPECT_EQ(check(http_ + c.path, c.current), c.found) << c.path;
        EXPECT_EQ(version_, c.version) << c.path;
        EXPECT_NE(err_.find(c.log), std::string::npos) << c.path << "\n" << err_;
    }
    // The 404 page is never read as a change log.
    check(http_ + "/missing", "1.0");
    EXPECT_EQ(err_.find("new version string"), std::string::npos);
}

TEST_F(ChangelogTest, ASingleEntryKeepsEveryLineAfterTheVersion) {
    EXPECT_TRUE(check(http_ + "/single.txt", "1.0"));
    EXPECT_EQ(version_, "2.0");
    // The last line has no line break in the file and none is added.
    EXPECT_EQ(notes_, "first\nlast line");
}

TEST_F(ChangelogTest, AnAnswerAboveTheCapIsRefused) {
    EXPECT_FALSE(check(http_ + "/big", "1.0"));
    EXPECT_EQ(version_, "untouched");
    // The refusal shows as a failed transfer, not as an answer that was read and then rejected.
    EXPECT_NE(err_.find("curl_easy_perform() failed: "), std::string::npos);
}

TEST_F(ChangelogTest, TheServersCertificateIsVerified) {
    EXPECT_FALSE(check(https_ + "/newer.txt", "1.2.4"));
    EXPECT_NE(err_.find("curl_easy_perform() failed: "), std::string::npos);
    EXPECT_EQ(version_, "untouched");
    // The same address succeeds once the server's certificate file is given, so the first failure
    // came from verification and not from the connection.
    EXPECT_TRUE(check(https_ + "/newer.txt", "1.2.4", ca_file_)) << err_;
    EXPECT_EQ(version_, "1.2.3");
}

TEST_F(ChangelogTest, ASilentServerEndsWithinTheTimeOut) {
    changelog::limits quick;
    quick.connect_timeout_ms = 2000;
    // Shorter than the connect limit, so it is the limit on the whole transfer that ends the wait
    // after half a second.
    quick.total_timeout_ms = 500;
    EXPECT_FALSE(check(http_ + "/stall", "1.0", {}, quick));
    EXPECT_NE(err_.find("curl_easy_perform() failed: "), std::string::npos);
}

}  // namespace
