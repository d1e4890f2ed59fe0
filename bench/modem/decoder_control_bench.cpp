// Round trip of a decoder control request (DEC_SET_ID) through the modem's
// control loop: post on decoder_ctrl_req, reply on decoder_ctrl_rep, under
// the pair's lock as the engine host does it. 2000 requests; prints the
// median and the 99th percentile.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_fixture.h"
#include "bus/request.h"
#include "decoderctrlmsg.pb.h"
#include "modem/modem.h"

int main() {
    modem_bench::settings_store store(std::map<std::string, std::string>{{"ms110aEnable", "0"}});
    modem_bench::silent_card card;
    ulmar::modem modem(&card, 0);
    const std::atomic<bool> running{true};
    std::vector<double> us;
    for (int i = 0; i < 2000; ++i) {
        DecoderCtrlMsg msg;
        msg.set_type(DEC_SET_ID);
        msg.set_id("K1ABC");
        const auto start = std::chrono::steady_clock::now();
        const bus::reply r = bus::request(mailbox::decoder_ctrl_lock, mailbox::decoder_ctrl_req,
                                          mailbox::decoder_ctrl_rep, msg.SerializeAsString(),
                                          running);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() -
                                                               start)
                         .count());
        if (!r) return 1;
    }
    std::sort(us.begin(), us.end());
    std::printf("DEC_SET_ID round trip over %zu requests: median %.0f us, 99th percentile %.0f us\n",
                us.size(), us[us.size() / 2], us[us.size() * 99 / 100]);
    card.stopping = true;
    modem.stop();
    return 0;
}
