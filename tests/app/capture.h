#pragma once
// What the code under test writes on standard output and error, and the
// messages it gives Qt's message handler.

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <vector>

#include "operator_fixture.h"

namespace apptest {

// Captures what the code under test writes on standard output and error
// while the object lives.
class console {
public:
    console() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~console() {
        if (!taken_) take();
    }
    // Ends the capture; call once.
    void take() {
        taken_ = true;
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
    }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    bool taken_ = false;
    std::string out_;
    std::string err_;
};

// Qt's messages (qDebug and the others) while the object lives.
class qt_log : public audio_test::qt_messages {
public:
    bool contains(const std::string& text) { return count(text) > 0; }
    std::size_t count(const std::string& text) {
        std::size_t n = 0;
        for (const auto& line : all())
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
};

}  // namespace apptest
