// The transmitter survives running out of memory: the call fails with -1
// and the next transmission starts cleanly. A test binary of its own, since
// it replaces the global allocator.

#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "log_lines.h"
#include "ms110a/mil_std_188_110a_encoder.h"

namespace {
std::atomic<size_t> largest_allowed{std::numeric_limits<size_t>::max()};
}

// The replacement pair below is malloc/free underneath; GCC cannot see that
// they belong together once the library's vectors inline them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
    if (size > largest_allowed.load()) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

TEST(Ms110aTransmitterMemory, FailedAllocationReturnsMinusOneAndTheNextMessageGoesOut) {
    mil_std_188_110a_encoder encoder;
    const std::vector<uint8_t> message(100, 0x55);
    std::vector<std::complex<float>> out;
    ASSERT_EQ(encoder.init(2, 2, true, true, true), 0);

    // The long preamble alone needs 1.7 MB of output.
    ms110a_log_lines log;
    largest_allowed = 1 << 20;
    const int failed = encoder.run(true, message.data(), static_cast<int>(message.size()), out);
    largest_allowed = std::numeric_limits<size_t>::max();
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(log.take(), "[ERROR] FATAL: failed to allocate memory\n");
    EXPECT_EQ(encoder.current_state(), mil_std_188_110a_encoder::state_start);

    out.clear();
    EXPECT_EQ(encoder.run(true, message.data(), static_cast<int>(message.size()), out), 0);
    EXPECT_EQ(log.take(), "[DEBUG] flush bits = 1456\n");
    EXPECT_EQ(out.size(), 220'800u + 230'400u);
}

}  // namespace
