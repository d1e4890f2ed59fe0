/*
 * Checks a text log that appends to debug.log and, once a write takes the file past a size limit,
 * shifts the numbered old files up by one and starts a new file. Each test works in its own
 * directory, writes through debug_log and compares the bytes found on disk afterwards. The
 * turnover tests first fill the live file to exactly the limit, so that the next short write
 * triggers the shift. The list returned by write has an entry for each rename that failed, and a
 * failure does not stop the turnover.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "backend/debug_log.h"

namespace fs = std::filesystem;

namespace {

// Opened in binary so that the carriage returns in the turnover lines stay visible to the
// comparisons. A missing file reads as an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class DebugLog : public ::testing::Test {
protected:
    // The process id and test name keep parallel runs apart. Whatever an interrupted run left
    // under the same name is removed first, because the log appends and old content would shift
    // the expected sizes.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("debug_log_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Fills debug.log to exactly `size` bytes through the writer.
    static void fill_to(debug_log& log, const fs::path& file, std::uintmax_t size) {
        const std::uintmax_t have = fs::exists(file) ? fs::file_size(file) : 0;
        // The sizes are unsigned, so without this check a file already larger than the target
        // would make the subtraction below wrap to a huge length.
        ASSERT_LE(have, size);
        std::string pad(size - have, 'x');
        // The padding ends in a single line feed, so the next text starts on its own line. More
        // than one would be dropped by the writer and the size would fall short.
        if (!pad.empty()) pad.back() = '\n';
        EXPECT_TRUE(log.write(pad).empty());
    }

    fs::path dir;
};

TEST_F(DebugLog, AppendsAcrossRunsWithLineFeedsUnchanged) {
    {
        // The inner scope destroys the first writer before the second opens the same file, as in
        // two runs of a program.
        debug_log log(dir.string());
        ASSERT_TRUE(log.is_open());
        log.write("first\n");
    }
    debug_log log(dir.string());
    log.write("second\n");
    EXPECT_EQ(read_file(dir / "debug.log"), "first\nsecond\n");
}

TEST_F(DebugLog, ATextsOwnLineEndLeavesNoEmptyLine) {
    debug_log log(dir.string());
    log.write("[00:00:00.000] [INFO] Server listening..\n\n");
    log.write("[00:00:00.000] [INFO] connection closed\n\n\n");
    log.write("next\n");
    EXPECT_EQ(read_file(dir / "debug.log"),
              "[00:00:00.000] [INFO] Server listening..\n[00:00:00.000] [INFO] connection "
              "closed\nnext\n");
}

TEST_F(DebugLog, TurnsOverOnlyWhenTheSizePassesTheLimit) {
    debug_log log(dir.string());
    fill_to(log, dir / "debug.log", debug_log::turnover_size);
    EXPECT_FALSE(fs::exists(dir / "debug.log.0")) << "exactly the limit is not past it";

    // The older files do not exist yet: their renames fail and are reported.
    EXPECT_EQ(log.write("y\n").size(), 3u);
    ASSERT_TRUE(fs::exists(dir / "debug.log.0"));
    const std::string old = read_file(dir / "debug.log.0");
    // The write that passes the limit still goes into the old file: 2 bytes for "y\n", then 30 for
    // the closing line, 28 characters plus carriage return and line feed.
    EXPECT_EQ(old.size(), debug_log::turnover_size + 2 + 30);
    EXPECT_EQ(old.substr(old.size() - 32), "y\n=== Log file turned over ===\r\n");

    log.write("z\n");
    EXPECT_EQ(read_file(dir / "debug.log"), "=== New log file starting ===\r\nz\n");
}

TEST_F(DebugLog, KeepsTheFourNewestOldFiles) {
    debug_log log(dir.string());
    // Each round causes one turnover, so five rounds compete for four places. Generation 4 ends in
    // debug.log.0 and generation 1 in debug.log.3, while generation 0 is pushed out.
    for (int generation = 0; generation < 5; ++generation) {
        log.write("generation " + std::to_string(generation) + "\n");
        fill_to(log, dir / "debug.log", debug_log::turnover_size);
        log.write("end\n");
    }
    for (int i = 0; i <= 3; ++i) {
        const std::string content = read_file(dir / ("debug.log." + std::to_string(i)));
        EXPECT_NE(content.find("generation " + std::to_string(4 - i) + "\n"), std::string::npos)
            << "debug.log." << i;
    }
    EXPECT_FALSE(fs::exists(dir / "debug.log.4"));
}

TEST_F(DebugLog, AFailedRenameIsReportedAndTheTurnoverGoesOn) {
    debug_log log(dir.string());
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // rename is tried.
    std::ofstream(dir / "debug.log.2") << "old two";
    // A non-empty directory in place of the oldest file: it cannot be removed
    // and nothing can be renamed onto it.
    fs::create_directories(dir / "debug.log.3" / "blocker");

    fill_to(log, dir / "debug.log", debug_log::turnover_size);
    const auto errors = log.write("over\n");
    // debug.log.2 -> .3 is blocked; debug.log.1 and debug.log.0 do not exist.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_FALSE(errors[0].empty());
    // With no debug.log.1 to move up, nothing replaces the file that could not be moved away.
    EXPECT_EQ(read_file(dir / "debug.log.2"), "old two");
    EXPECT_TRUE(fs::exists(dir / "debug.log.0"));
    EXPECT_TRUE(log.is_open());
}

TEST_F(DebugLog, FallsBackToTheSecondDirectoryWhenTheFirstCannotBeUsed) {
    debug_log log((dir / "missing").string(), dir.string());
    ASSERT_TRUE(log.is_open());
    EXPECT_EQ(log.directory(), dir.string());
    log.write("line\n");
    EXPECT_EQ(read_file(dir / "debug.log"), "line\n");
}

TEST_F(DebugLog, NeverTurnsOverWhileItCannotWrite) {
    debug_log log((dir / "missing").string());
    EXPECT_FALSE(log.is_open());
    // Twice the limit would force a turnover in an open log. The empty error list shows that no
    // rename was tried.
    EXPECT_TRUE(log.write(std::string(2 * debug_log::turnover_size, 'x')).empty());
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
