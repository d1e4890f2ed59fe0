// Ports chosen to be stored: outside the kernel's ephemeral range, free,
// the first from the setting's default upward.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "net/loopback_ports.h"

namespace {

bool tcp_free(int port) {
    const int fd = net::bind_loopback(SOCK_STREAM, port);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

TEST(EphemeralRange, ParsesOnlyTheKernelsTwoNumbers) {
    struct row {
        const char* text;
        int low, high;  // 0, 0: refused
    };
    const row rows[] = {
        {"32768\t60999\n", 32768, 60999},
        {"  1024   65535  ", 1024, 65535},
        {"40000 40000", 40000, 40000},
        {"", 0, 0},
        {"32768", 0, 0},
        {"32768\t", 0, 0},
        {"60999 32768", 0, 0},
        {"32768 60999 7", 0, 0},
        {"0 60999", 0, 0},
        {"32768 65536", 0, 0},
        {"-1 5", 0, 0},
        {"32768x60999", 0, 0},
        {"99999999999999999999 5", 0, 0},
        {"32768 6099\x01", 0, 0},
    };
    for (const row& r : rows) {
        const auto range = net::parse_port_range(r.text);
        if (r.low == 0) {
            EXPECT_FALSE(range) << r.text;
        } else {
            ASSERT_TRUE(range) << r.text;
            EXPECT_EQ(range->low, r.low) << r.text;
            EXPECT_EQ(range->high, r.high) << r.text;
        }
    }
}

TEST(EphemeralRange, AFileThatIsNoRangeFileGivesNothing) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("ulmar_range_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(net::read_ephemeral_range((folder / "absent").string()));
    std::ofstream(folder / "long") << "32768 60999" << std::string(100, ' ');
    EXPECT_FALSE(net::read_ephemeral_range((folder / "long").string()));
    std::ofstream(folder / "good") << "30000\t40000\n";
    const auto good = net::read_ephemeral_range((folder / "good").string());
    ASSERT_TRUE(good);
    EXPECT_EQ(good->low, 30000);
    EXPECT_EQ(good->high, 40000);
    std::filesystem::remove_all(folder);
    // The running kernel's own file reads.
    if (std::filesystem::exists(net::ephemeral_range_file))
        EXPECT_TRUE(net::read_ephemeral_range());
}

TEST(StablePorts, FirstFreePairOutsideTheRangeFromTheDefaultUp) {
    // A range that covers the default: the search starts above it.
    const net::port_range range{60000, 63100};
    const int port = net::free_stable_port_pair(range, 63023);
    ASSERT_NE(port, 0);
    EXPECT_GT(port, 63100);
    EXPECT_LE(port, 65534);
    EXPECT_TRUE(tcp_free(port) && tcp_free(port + 1)) << port;

    // A port in use and a port taken elsewhere are passed over, whichever
    // of the two ports of a pair they are.
    const int held = net::bind_loopback(SOCK_STREAM, port + 1);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::listen(held, 1), 0);
    const int after_held = net::free_stable_port_pair(range, 63023);
    EXPECT_GT(after_held, port + 1);
    EXPECT_TRUE(tcp_free(after_held) && tcp_free(after_held + 1)) << after_held;
    const int after_taken =
        net::free_stable_port_pair(range, 63023, [&](int p) { return p == after_held; });
    EXPECT_GT(after_taken, after_held);
    ::close(held);
}

TEST(StablePorts, WrapsBelowTheDefaultAndGivesUpWhenNothingIsOutside) {
    // Nothing free above the range: the search goes on from 1024 up.
    const int low = net::free_stable_port_pair({60000, 65535}, 63023);
    ASSERT_NE(low, 0);
    EXPECT_GE(low, 1024);
    EXPECT_LT(low + 1, 60000);
    // The whole unprivileged range is ephemeral: nothing to choose.
    EXPECT_EQ(net::free_stable_port_pair({1024, 65535}, 63023), 0);
    EXPECT_EQ(net::free_stable_udp_port({1024, 65535}, 5000), 0);
    // The last pair fits; a pair never runs past 65535.
    const int top = net::free_stable_port_pair({1024, 65533}, 63023);
    EXPECT_TRUE(top == 0 || top == 65534) << top;
}

TEST(StablePorts, UdpPortOutsideTheRange) {
    const net::port_range range{4000, 5100};
    const int port = net::free_stable_udp_port(range, 5000);
    ASSERT_NE(port, 0);
    EXPECT_FALSE(range.contains(port));
    EXPECT_GT(port, 5100);
    const int fd = net::bind_loopback(SOCK_DGRAM, port);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
}

}  // namespace
