// CCIR 493-4 generator throughput.
//
// Prints the samples per second the call generator produces through its
// pull interface in 8000-sample blocks, and the resulting multiple of real
// time at 8 kHz.

#include <chrono>
#include <cstdio>
#include <vector>

#include "bus/registry.h"
#include "bus/request.h"
#include "selcall/ccir493_4_encoder.h"

using steady = std::chrono::steady_clock;

int main() {
    ccir493_4_encoder gen;
    gen.init(0, 0, 1870.0f, 1700.0f, 8000.0f, 1.0f);
    std::vector<float> block(8000);
    constexpr int calls = 200;
    long long samples = 0;
    const auto t0 = steady::now();
    for (int i = 0; i < calls; ++i) {
        gen.encode_selcall(2000, 4321, 5678);
        while (const int n = gen.work(block.data(), 8000)) samples += n;
    }
    const double s = std::chrono::duration<double>(steady::now() - t0).count();
    bus::drain(mailbox::log);
    std::printf("generator: %lld samples in %.3f s: %.2f million samples/s (%.0f x real time at 8 kHz)\n",
                samples, s, samples / s / 1e6, samples / s / 8000.0);
    return 0;
}
