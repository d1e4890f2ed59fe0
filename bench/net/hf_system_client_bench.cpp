// Remote-site client figures over loopback TLS against the test site
// (tests/net/remote_site_peer.py): the delay from the site's sending a raw
// block to its arrival on `rawdatamsg`, and the rate at which 8000-byte
// ENC_AUDIO messages go out.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bus/registry.h"
#include "messagetype.pb.h"
#include "net/hf_system_client.h"
#include "net/remote_site_protocol.h"
#include "rawdatamsg.pb.h"
#include "site_peer.h"
#include "test_pki.h"

using namespace std::chrono;

// Connects one client to the TLS test site and takes two measurements in turn over that
// connection. The first sends blocks one at a time and empties the mailbox before the next, so a
// non-empty mailbox means the current block has arrived. The second sends a burst of messages the
// other way and times it until the site has reported them.
int main() {
    net_test::test_pki pki;
    net_test::site_peer peer(pki.cert("site"), pki.key("site"), "halvorin:qorvinde");
    hf_system_client_options options;
    options.ca_file = pki.ca();
    options.console_err = [](const std::string&) {};
    HfSystemClient client(options);
    client.connect(peer.uri());
    while (!client.is_connected()) std::this_thread::sleep_for(milliseconds(1));

    RawDataMsg block;
    block.set_type(RAW_SINK_DATA);
    block.set_samples(std::string(4096, '\x20'));  // 1024 samples
    // Serialized and hex-encoded once, outside the loop, so that this work is not part of the
    // measured delays.
    const std::string hex =
        net_test::to_hex(remote_site::backend_message(RAW_SINK_DATA, block.SerializeAsString()));
    std::vector<double> delays_us;
    for (int i = 0; i < 300; ++i) {
        const auto start = steady_clock::now();
        peer.command("bin " + hex);
        while (mailbox::rawdatamsg.empty()) std::this_thread::yield();
        // The time is taken before the block is removed, so the delay ends when the mailbox is
        // seen to be non-empty.
        delays_us.push_back(duration<double, std::micro>(steady_clock::now() - start).count());
        std::string drop;
        mailbox::rawdatamsg.get(drop);
    }
    std::sort(delays_us.begin(), delays_us.end());
    std::printf("raw block relay (site command to rawdatamsg, includes the test site's own pipe): "
                "median %.0f us, 99th percentile %.0f us\n",
                delays_us[delays_us.size() / 2], delays_us[delays_us.size() * 99 / 100]);

    peer.send_and_wait("quiet");
    const std::string audio = remote_site::backend_message(ENC_AUDIO, std::string(8000, '\x01'));
    constexpr int count = 2000;
    const auto start = steady_clock::now();
    for (int i = 0; i < count; ++i) client.send(audio);
    // The clock stops after this wait, so the rate covers arrival at the site and not just the
    // calls to send.
    peer.output().wait_count("binlen 0 ", count, seconds(120));
    const double seconds_taken = duration<double>(steady_clock::now() - start).count();
    // The MB/s figure uses the size of the whole built message and 1e6 bytes per megabyte; 2000
    // messages in 2 s would print 1000 messages/s.
    std::printf("ENC_AUDIO 8000-byte messages: %d in %.3f s, %.0f messages/s (%.1f MB/s)\n", count,
                seconds_taken, count / seconds_taken, count * audio.size() / seconds_taken / 1e6);
    return 0;
}
