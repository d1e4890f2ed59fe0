// Downloading code plugs from a test server on 127.0.0.1 (HTTP and HTTPS
// with a certificate of a test CA made at test time): the result, the
// loader's content and the error text each answer leaves.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "download_test_server.h"
#include "ui/qd_code_plug_loader.h"
#include "ui_fixture.h"

namespace {

// Runs the loader's web download against a helper server process, started afresh for each test,
// and checks the return code, the loader's content and the text left on both outputs. SetUp starts
// the server and builds the base URLs and the authority's path from the fields it reports; the
// tests append a path, fetch through download() and then read out_, err_ and the loader. The test
// authority is not trusted in advance, so a test that needs HTTPS to succeed calls setExtraCaFile
// first.
class CodePlugDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui_test::application();
        test_support::clear_proxy_environment();
        ASSERT_TRUE(dir_.isValid());
        QList<QByteArray> fields;
        // A fatal assertion inside the helper only leaves the helper. The wrapper ends SetUp too,
        // before fields is indexed below.
        ASSERT_NO_FATAL_FAILURE(test_support::start_download_server(
            server_,
            {QStringLiteral(UI_TEST_TOOLS "/codeplug_server.py"), dir_.path(),
             QStringLiteral(UI_TEST_CODEPLUGS "/complete.qdp")},
            fields));
        http_ = QStringLiteral("http://127.0.0.1:") + fields[1];
        https_ = QStringLiteral("https://127.0.0.1:") + fields[2];
        ca_file_ = QString::fromUtf8(fields[3]);
        loader_.set_download_limits(5000, 2000, 1 << 20);
    }
    void TearDown() override {
        // gtest calls TearDown even when SetUp failed fatally, so a server that did start is still
        // ended and waited for.
        server_.kill();
        server_.waitForFinished(20000);
    }

    int download(const QString& url) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = loader_.loadCodePlugWeb(url);
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return result;
    }
    bool untouched() { return loader_.getChannelList().isEmpty() && !loader_.loaded_channels(); }

    // Declared before server_ and so destroyed after it: the directory outlives the process that
    // was given its path.
    QTemporaryDir dir_;
    QProcess server_;
    QString http_, https_, ca_file_;
    QdCodePlugLoader loader_;
    std::string out_, err_;
};

TEST_F(CodePlugDownloadTest, HttpsWithTheTestAuthorityLoads) {
    loader_.setExtraCaFile(ca_file_);
    EXPECT_EQ(download(https_ + "/software/hflink.qdp"), 0) << err_;
    EXPECT_TRUE(loader_.loaded_channels());
    EXPECT_FALSE(loader_.getChannelList().isEmpty());
    EXPECT_NE(out_.find(" bytes retrieved\n"), std::string::npos);
    EXPECT_EQ(out_.find("[General]"), std::string::npos) << "the body is not echoed";
}

TEST_F(CodePlugDownloadTest, UnknownAuthorityIsRefused) {
    EXPECT_EQ(download(https_ + "/software/hflink.qdp"), -1);
    EXPECT_TRUE(untouched());
    size_t lines = 0;
    // The search resumes one character past each hit, so a message printed twice would count as 2.
    for (size_t at = err_.find("curl_easy_perform() failed: "); at != std::string::npos;
         at = err_.find("curl_easy_perform() failed: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << err_;
    EXPECT_EQ(loader_.get_errorString().toStdString().rfind("curl_easy_perform() failed: ", 0), 0u);
}

TEST_F(CodePlugDownloadTest, FailuresLeaveTheLoaderAndNameTheirCause) {
    loader_.setExtraCaFile(ca_file_);
    // A port nobody listens on.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose a free port, and getsockname reads the choice back before
    // close gives it up. The socket never listens, so a connection there is refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    const QString closed = QStringLiteral("http://127.0.0.1:%1/software/hflink.qdp").arg(ntohs(address.sin_port));

    // One loader runs through all rows. The redirect rows expect 301 and 302 themselves as the
    // error: a redirect is reported, not followed.
    const struct {
        QString url;
        const char* error;
    } cases[] = {
        {http_ + "/missing", "code = 404"},
        {https_ + "/moved", "code = 301"},
        {http_ + "/found", "code = 302"},
        {closed, "curl_easy_perform() failed: "},
        {http_ + "/stall", "curl_easy_perform() failed: "},
        {https_ + "/big", "curl_easy_perform() failed: "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(download(c.url), -1) << c.url.toStdString();
        EXPECT_TRUE(untouched()) << c.url.toStdString();
        EXPECT_TRUE(loader_.get_errorString().contains(QLatin1String(c.error)))
            << c.url.toStdString() << ": " << loader_.get_errorString().toStdString();
    }
}

TEST_F(CodePlugDownloadTest, BodyThatIsNotIniFailsOnTheGeneralValue) {
    EXPECT_EQ(download(http_ + "/not-ini"), -1);
    EXPECT_NE(err_.find(": parsing failed: "), std::string::npos) << err_;
    EXPECT_TRUE(untouched());
    // The parser's message goes to stderr, while the stored error text names the General value.
    EXPECT_TRUE(loader_.get_errorString().contains(QLatin1String("General"))) << loader_.get_errorString().toStdString();
}

TEST(CodePlugDownload, LibcurlInitialisesThreadSafely) {
    // Each download sets libcurl's global state up and down while the
    // reporting threads may use it.
    EXPECT_TRUE(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_THREADSAFE);
}

}  // namespace
