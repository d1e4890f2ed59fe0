#pragma once
// What the code under test writes on standard output or standard error.

#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <string>

namespace test_support {

// Standard output or standard error of the process while the object lives
// (gtest's capture: the descriptor is redirected, so threads and C stdio
// are caught too). The capture ends with the object, also when an ASSERT
// leaves the test early: a capture left open would swallow the failure
// messages and abort the next test that captures.
class console_capture {
public:
    explicit console_capture(bool stderr_stream = false) : stderr_(stderr_stream) {
        if (stderr_)
            testing::internal::CaptureStderr();
        else
            testing::internal::CaptureStdout();
    }
    // gtest writes its failure messages on standard output too: a failed
    // test gives back what was captured.
    ~console_capture() {
        if (text().empty() || !::testing::Test::HasFailure()) return;
        std::cerr << "---- captured " << (stderr_ ? "stderr" : "stdout") << " ----\n" << text_;
    }
    console_capture(const console_capture&) = delete;
    console_capture& operator=(const console_capture&) = delete;

    // Ends the capture (on first call) and returns what was written.
    const std::string& text() {
        if (!done_) {
            done_ = true;
            text_ = stderr_ ? testing::internal::GetCapturedStderr()
                            : testing::internal::GetCapturedStdout();
        }
        return text_;
    }
    std::size_t count(const std::string& line) {
        std::size_t n = 0;
        for (std::size_t at = text().find(line); at != std::string::npos;
             at = text().find(line, at + line.size()))
            ++n;
        return n;
    }

private:
    bool stderr_;
    bool done_ = false;
    std::string text_;
};

}  // namespace test_support
