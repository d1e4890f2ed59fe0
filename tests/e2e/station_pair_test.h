// The fixture of the two-station cases: ABC (selective-call address 4321)
// and XYZ (5678) on one air path, each run by the same station program; a
// failing case prints every line both stations printed.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "air_pair.h"

class StationPairTest : public testing::Test {
protected:
    explicit StationPairTest(const char* program) : program_(program) {}

    void start(std::vector<std::string> abc_options = {}, std::vector<std::string> xyz_options = {}) {
        abc_options.insert(abc_options.end(), {"--own", "ABC", "--selcall", "4321"});
        xyz_options.insert(xyz_options.end(), {"--own", "XYZ", "--selcall", "5678"});
        air_ = std::make_unique<air::pair>(program_, abc_options, xyz_options);
        ASSERT_TRUE(air_->start());
    }
    void TearDown() override {
        if (HasFailure() && air_) {
            std::cout << "ABC:\n" << air_->a().dump() << "XYZ:\n" << air_->b().dump();
        }
    }
    // Both stop with exit code 0 and no thread left but the main one.
    void stop_cleanly() {
        EXPECT_EQ(abc().finish(), 0);
        EXPECT_EQ(xyz().finish(), 0);
        EXPECT_GE(abc().index_of(air::only_main_thread()), 0);
        EXPECT_GE(xyz().index_of(air::only_main_thread()), 0);
    }
    air::station& abc() { return air_->a(); }
    air::station& xyz() { return air_->b(); }

private:
    const char* program_;
    std::unique_ptr<air::pair> air_;
};
