// The link controller's call paths, on the real worker thread and a real
// station database (channels A 7102000 and B 10145500 in the ALE network
// NET1, own address ABC, listening before transmitting off):
// - an ALE call request on "selcallcontroller_txmsg" to its answer on
//   "selcallcontroller_txmsg_rep", with the radio answering at once and
//   after 250 ms (each call changes channel, so the radio is asked);
// - a received individual call (504 on "decodermsg") to the response on
//   "encodermsg", on the real LQA store, and on a stand-in store whose LQA
//   answers come after 50 ms (the record is a synchronous request);
// - a TX_COMPLETE on "sink_event_sc" after the first burst of a TWAS
//   broadcast over channels A and B to the next channel's burst on
//   "encodermsg" (the retune to B included, radio answering at once).
// Between two calls the controller is sent back to idle with LC_TX_ABORT.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bus/registry.h"
#include "bus/request.h"
#include "controlmsg.pb.h"
#include "database/database.h"
#include "database/default_settings.h"
#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "lc_harness.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "messagetype.pb.h"
#include "radiocontrollerctrlmsg.pb.h"

namespace {

using steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Sorts its own copy and picks the percentiles by index, without interpolating: 1000 samples give
// us[500] and us[990], while 40 give us[20] and us[39], so there the p99 is simply the largest
// sample. Both indexes stay below the size of a non-empty vector, and an empty one prints nothing.
void print_spread(const char* what, std::vector<double> us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    std::printf("%s: %zu samples, p50 %.0f us, p99 %.0f us\n", what, us.size(), us[us.size() / 2],
                us[us.size() * 99 / 100]);
}

// Answers every radio request OK after `delay`.
class paced_radio {
public:
    explicit paced_radio(std::chrono::milliseconds delay)
        : delay_(delay), thread_([this] { serve(); }) {}
    // The flag falls before the notify, so that the woken thread sees it and leaves. The join then
    // waits for the request in hand, which costs at most one delay.
    ~paced_radio() {
        running_ = false;
        mailbox::cat_ctrl_req.notify();
        thread_.join();
    }

private:
    void serve() {
        std::string text;
        while (running_) {
            mailbox::cat_ctrl_req.wait_for(100);
            // Checking running_ here as well lets a queue of slow requests be dropped at the end,
            // instead of adding one delay each to the destructor.
            while (running_ && !mailbox::cat_ctrl_req.empty()) {
                mailbox::cat_ctrl_req.get(text);
                // Requests are served one after another, so two queued together at 250 ms are
                // answered after about 250 and 500 ms.
                if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
                RadioControllerCtrlMsg m;
                m.ParseFromString(text);
                // The reply is the request itself with only its type changed, so the other fields
                // go back as they were sent.
                m.set_type(OK);
                mailbox::cat_ctrl_rep.post(m.SerializeAsString());
            }
        }
    }
    const std::chrono::milliseconds delay_;
    std::atomic<bool> running_{true};
    // Declared last because the constructor starts serve() in its initialiser list: delay_ and
    // running_ must be set before the thread reads them.
    std::thread thread_;
};

// Holds the stand-in store's LQA answers for `delay` each.
class slow_lqa {
public:
    slow_lqa(lc_test::FakeStationDb& db, std::chrono::milliseconds delay)
        : db_(db), delay_(delay), thread_([this] { pace(); }) {
        db_.lqa_hold = true;
    }
    // Joins before the final write to lqa_hold, since pace() could otherwise raise the hold again
    // and leave the store keeping its answers back.
    ~slow_lqa() {
        running_ = false;
        thread_.join();
        db_.lqa_hold = false;
    }

private:
    // Only looks at the request queue; taking the requests is left to the store. Once one is
    // waiting, it sleeps the delay, lifts the hold until the queue is empty and raises it again.
    // Requests that gather during one delay are therefore released together, and the 100 us
    // polling adds a little to each delay.
    void pace() {
        while (running_) {
            if (mailbox::lqadb_ctrl_req.empty()) {
                std::this_thread::sleep_for(100us);
                continue;
            }
            std::this_thread::sleep_for(delay_);
            db_.lqa_hold = false;
            while (running_ && !mailbox::lqadb_ctrl_req.empty()) std::this_thread::sleep_for(50us);
            db_.lqa_hold = true;
        }
    }
    lc_test::FakeStationDb& db_;
    const std::chrono::milliseconds delay_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// Runs one control request through the controller's request and reply pair, under the pair's lock,
// and drops the reply: the callers want its effect and the wait. The flag is constantly true
// because nothing here cancels a request.
void ask(MessageType type) {
    static const std::atomic<bool> running{true};
    LinkControllerCtrlMsg m;
    m.set_type(type);
    bus::request(mailbox::sc_ctrl_lock, mailbox::sc_ctrl_req, *mailbox::sc_ctrl_rep,
                 m.SerializeAsString(), running);
}

// Runs at the start of each round, because a message left from the round before would satisfy the
// next wait at once and give a sample that is far too short. The boxes that no benchmark reads are
// emptied too, so they do not grow over a thousand rounds.
void drain_outputs() {
    for (auto* box : {&mailbox::encodermsg, &mailbox::selcallcontroller_txmsg_rep,
                      &mailbox::selcallcontroller_rxmsg, &mailbox::lc_events_modem, &mailbox::log})
        bus::drain(*box);
}

// Polls the condition, so a sample can come out late by one 20 us sleep plus scheduling. There is
// no time limit: the awaited message has to come for the run to go on.
template <typename Done>
void wait_for(Done done) {
    while (!done()) std::this_thread::sleep_for(20us);
}

void outgoing_calls(const char* what, std::chrono::milliseconds radio_delay, int calls) {
    // Built before the controller and so destroyed after it, which keeps radio requests answered
    // from the controller's start-up until it is gone.
    paced_radio radio(radio_delay);
    linkcontroller::option_map options;
    linkcontroller controller(options);
    ask(LC_GET_IS_IDLE);  // the start-up is behind it
    std::vector<double> us;
    for (int i = 0; i < calls; ++i) {
        drain_outputs();
        LinkControllerTxMsg call;
        call.set_type(LCTX_MIL_STD_188_141A_ALE);
        call.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
        call.set_to_address("XYZ");
        call.set_network("NET1");
        call.set_remote_addr("local");
        call.add_channels()->set_name(i % 2 ? "B" : "A");
        // The message is filled in before the clock starts; serialising it still falls inside the
        // sample, along with the post and the wait.
        const auto t0 = steady::now();
        mailbox::selcallcontroller_txmsg.post(call.SerializeAsString());
        wait_for([] { return !mailbox::selcallcontroller_txmsg_rep.empty(); });
        us.push_back(std::chrono::duration<double, std::micro>(steady::now() - t0).count());
        ask(LC_TX_ABORT);
    }
    controller.stop();
    print_spread(what, us);
}

// Times the first message on encodermsg whatever its address, and counts separately those
// addressed to XYZ alone. A printed count below the number of calls means that some samples timed
// something other than a response to the caller.
void incoming_calls(const char* what, int calls) {
    paced_radio radio(0ms);
    linkcontroller::option_map options;
    linkcontroller controller(options);
    ask(LC_GET_IS_IDLE);
    std::vector<double> us;
    int responses = 0;
    for (int i = 0; i < calls; ++i) {
        drain_outputs();
        DecoderMsg d;
        d.set_type(DEC_MIL_STD_188_141A_ALE);
        // The call has to fit the station that main sets up: ABC is the own address, 7102000 is
        // channel A, and 6 is the value NET1 is created with in both stores.
        d.add_to_address("ABC");
        d.set_from_address("XYZ");
        d.set_from_address_type("TIS");
        d.set_call_kind(120);
        d.set_ber(20);
        d.set_sinad(25);
        d.set_frequency(7102000);
        d.set_net_type(6);
        const auto t0 = steady::now();
        mailbox::decodermsg.post(d.SerializeAsString());
        wait_for([] { return !mailbox::encodermsg.empty(); });
        us.push_back(std::chrono::duration<double, std::micro>(steady::now() - t0).count());
        std::string text;
        mailbox::encodermsg.get(text);
        EncoderMsg sent;
        sent.ParseFromString(text);
        if (sent.to_address_size() == 1 && sent.to_address(0) == "XYZ") ++responses;
        ask(LC_TX_ABORT);
    }
    controller.stop();
    print_spread(what, us);
    std::printf("  (%d of them answered XYZ)\n", responses);
}

void twas_next_channel(const char* what, int rounds) {
    paced_radio radio(0ms);
    linkcontroller::option_map options;
    linkcontroller controller(options);
    ask(LC_GET_IS_IDLE);
    AudioControlMsg complete;
    complete.set_type(TX_COMPLETE);
    const std::string tx_complete = complete.SerializeAsString();
    std::vector<double> us;
    for (int i = 0; i < rounds; ++i) {
        drain_outputs();
        LinkControllerTxMsg call;
        call.set_type(LCTX_MIL_STD_188_141A_ALE);
        call.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
        call.set_to_address("@?@");
        call.set_use_twas(true);
        call.set_message("NET CHECK");
        call.set_network("NET1");
        call.set_remote_addr("local");
        call.add_channels()->set_name("A");
        call.add_channels()->set_name("B");
        mailbox::selcallcontroller_txmsg.post(call.SerializeAsString());
        wait_for([] { return !mailbox::encodermsg.empty(); });
        // The first burst must be gone before the clock starts, or the next wait would find it and
        // return at once.
        bus::drain(mailbox::encodermsg);
        const auto t0 = steady::now();
        // Nothing here transmits the burst, so the benchmark itself reports it complete.
        mailbox::sink_event_sc.post(tx_complete);
        wait_for([] { return !mailbox::encodermsg.empty(); });
        us.push_back(std::chrono::duration<double, std::micro>(steady::now() - t0).count());
        ask(LC_TX_ABORT);
    }
    controller.stop();
    print_spread(what, us);
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    // The process id keeps two runs at the same time from sharing a database directory.
    const fs::path dir = fs::temp_directory_path() / ("lc_calls_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        database store(dir.string());
        insert_default_settings(store);
        store.modSetting("EnableLbt", "0");
        store.newChannel("A", 7102000, "USB", 1, true, true, true, false);
        store.newChannel("B", 10145500, "USB", 1, true, true, true, false);
        store.newNetwork("NET1", 1, 6, 0, 2, "", false, true, false, "A,B");
        store.newAddress("ABC", "NET1", 1);
        outgoing_calls("ALE call request to its answer, radio answering at once", 0ms, 1000);
        // At 250 ms for each radio answer, 40 calls already take 10 s or more; 1000 would take
        // over four minutes.
        outgoing_calls("ALE call request to its answer, radio answering after 250 ms", 250ms, 40);
        incoming_calls("received call (504) to its response, real LQA store", 1000);
        twas_next_channel("TX_COMPLETE to the next channel's TWAS burst", 1000);
        // The mailboxes outlive the controllers, so what the last round left is cleared before the
        // second store starts.
        drain_outputs();
    }
    fs::remove_all(dir);
    {
        lc_test::FakeStationDb db;
        db.set({{"EnableLbt", "0"}});
        db.channels({lc_test::db_channel("A", 7102000), lc_test::db_channel("B", 10145500)});
        db.networks({lc_test::db_net("NET1", 6, "A,B")});
        db.addresses({lc_test::db_address("ABC", "NET1", true)});
        // Declared after db, whose reference it keeps: it is destroyed first and can still clear
        // the hold.
        slow_lqa slow(db, 50ms);
        incoming_calls("received call (504) to its response, LQA store answering after 50 ms", 200);
        drain_outputs();
    }
    return 0;
}
