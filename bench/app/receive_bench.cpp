// Receive dispatcher throughput: how many envelopes of one kind the
// dispatcher turns into signals per second, on one thread, with one direct
// receiver connected to every signal (as QML's queued connections copy the
// arguments, the receiver here copies them too).
//
//   build/bench/receive_bench [calls]     (default 20000)

#include <QCoreApplication>
#include <QVariantList>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <fcntl.h>

#include "app/backend_stub_qt.h"
#include "backendmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "networkdbctrlmsg.pb.h"

namespace {

// Measures how fast the bridge handles incoming envelopes. Each test message is built and
// serialised once, then the same bytes go to backend_recv in a tight loop and the number of calls
// is divided by the elapsed time. The lambdas connected in main copy their lists into one shared
// sink, which also decides the exit code. The log line is measured last, with standard error
// redirected for that run alone.
template <class Msg>
std::string envelope(int type, const Msg& inner) {
    BackendMsg e;
    e.set_type(static_cast<MessageType>(type));
    e.set_payload(inner.SerializeAsString());
    return e.SerializeAsString();
}

// The bytes are ready before the clock starts, so serialising them is not in the figure. The
// result is a rate per call: 1,000 calls in 0.5 s give 2,000.
double calls_per_second(backend_stub_qt& bridge, const std::string& bytes, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        bridge.backend_recv(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return calls / took.count();
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
    QCoreApplication app(argc, argv);
    backend_stub_qt bridge(nullptr, nullptr, true);
    QVariantList sink;
    QObject::connect(&bridge, &backend_stub_qt::messageReceived, [&](QVariantList r) { sink = r; });
    QObject::connect(&bridge, &backend_stub_qt::linked,
                     [&](QVariantList s, int, QVariantList n, QVariantList) { sink = s + n; });
    QObject::connect(&bridge, &backend_stub_qt::channelDbGetChannels,
                     [&](QVariantList names, QVariantList, QVariantList, QVariantList, QVariantList,
                         QVariantList, QVariantList, QVariantList) { sink = names; });
    QObject::connect(&bridge, &backend_stub_qt::networkDbGetNetworks,
                     [&](QVariantList flat) { sink = flat; });

    LinkControllerRxMsg ale;
    ale.set_to_address("W1AW");
    ale.set_from_address("K1ABC");
    ale.set_from_address_type("TIS");
    ale.set_frequency(7102500.0);
    ale.set_ber(25);
    ale.set_sinad(14);
    ale.set_message("MESSAGE TEXT OF A RECEIVED CALL");
    ale.set_has_message(true);
    ale.set_inbound(true);
    ale.set_group_size(9);

    // Copied before the channels are added, so ale stays without traffic channels while link has
    // T0 at 5,000,000 and T1 at 5,000,001.
    LinkControllerRxMsg link = ale;
    for (int i = 0; i < 2; ++i) {
        auto* tc = link.add_traffic_channels();
        tc->set_name("T" + std::to_string(i));
        tc->set_frequency(5e6 + i);
    }

    ChannelDbCtrlMsg channels;
    channels.set_type(OK);
    // Runs from CH0 at 2,000,000 to CH199 at 2,199,000; every tenth channel is marked as traffic,
    // 20 in all.
    for (int i = 0; i < 200; ++i) {
        auto* c = channels.add_channels();
        c->set_name("CH" + std::to_string(i));
        c->set_frequency(2e6 + 1000.0 * i);
        c->set_mode("USB");
        c->set_traffic(i % 10 == 0);
    }

    NetworkDbCtrlMsg networks;
    networks.set_type(OK);
    for (int i = 0; i < 50; ++i) {
        auto* n = networks.add_networks();
        n->set_name("NET" + std::to_string(i));
        n->set_net_type(6);
        n->set_channels("CH1,CH2,CH3,CH4,CH5,CH6,CH7,CH8");
    }

    // The payload here is plain text rather than a serialised inner message, so the envelope
    // template cannot build it.
    BackendMsg log;
    log.set_type(LOG_EVENT);
    log.set_payload("[12:00:00.000] [INFO] a log line of ordinary length for the log view\n");
    const std::string log_bytes = log.SerializeAsString();

    // The 915 handler writes nothing on the console; LOG_EVENT writes each
    // line on standard error, which goes to /dev/null while measured.
    std::printf("receive dispatcher, %d calls each\n", calls);
    std::printf("  LCRX ALE call (915)                 %10.0f calls/s\n",
                calls_per_second(bridge, envelope(LCRX_MIL_STD_188_141A_ALE, ale), calls));
    std::printf("  LCEVT_CALL_LINKED, 2 traffic chans  %10.0f calls/s\n",
                calls_per_second(bridge, envelope(LCEVT_CALL_LINKED, link), calls));
    // The two list replies run a twentieth of the calls, 1,000 for the default 20,000. The rate
    // stays comparable because it is divided from that same reduced count.
    std::printf("  GET_CHANNELS reply, 200 channels    %10.0f calls/s\n",
                calls_per_second(bridge, envelope(GET_CHANNELS, channels), calls / 20));
    std::printf("  GET_NETWORKS reply, 50 networks     %10.0f calls/s\n",
                calls_per_second(bridge, envelope(GET_NETWORKS, networks), calls / 20));
    std::fflush(stdout);
    // Keeps a second descriptor for the real standard error, so that it can be put back once
    // descriptor 2 has pointed at /dev/null.
    const int saved = dup(2);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2);
    const double log_rate = calls_per_second(bridge, log_bytes, calls);
    dup2(saved, 2);
    std::printf("  LOG_EVENT (stderr to /dev/null)     %10.0f calls/s\n", log_rate);
    bridge.clear_running();
    // Exit code 1 means that the last list stored was empty or that no receiver ran at all.
    return sink.isEmpty() ? 1 : 0;
}
