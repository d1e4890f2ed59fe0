/*
 * Answers requests on its own thread in place of an absent component, so requesters get a reply
 * rather than wait for one. Each request passes from its mailbox through the endpoint's answer
 * function, and any result goes to the reply mailbox; other watched mailboxes are just emptied.
 */
#include "backend/standins.h"

#include "bus/log.h"
#include "bus/request.h"
#include "bus/registry.h"
#include "encodermsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"

request_server::request_server(std::vector<endpoint> endpoints,
                               std::vector<mailbox::mailbox*> discarded)
    : endpoints_(std::move(endpoints)),
      discarded_(std::move(discarded)),
      thread_([this] { run(); }) {}

request_server::~request_server() { stop(); }

void request_server::stop() {
    // Cleared before the notify, so the woken thread sees it and leaves its loop. The joinable
    // test lets the destructor follow an earlier stop.
    running_ = false;
    wake_.notify();
    if (thread_.joinable()) thread_.join();
}

void request_server::run() {
    for (auto& e : endpoints_) wake_.watch(*e.request);
    for (auto* box : discarded_) wake_.watch(*box);
    std::string request;
    while (running_) {
        wake_.wait();
        for (auto& e : endpoints_) {
            // One wake may stand for several posts, so each queue is emptied before the next wait.
            // A stop cuts this short and leaves the remaining requests unanswered.
            while (running_ && !e.request->empty()) {
                request.clear();
                e.request->get(request);
                if (auto reply = e.answer(request)) e.reply->post(*reply);
            }
        }
        // Left unread, these would fill to capacity and report each further post as an overflow.
        for (auto* box : discarded_) bus::drain(*box);
    }
}

namespace {

void announce(const char* component) {
    ULOG_WARNING(component << " is not part of this build: its requests are answered ERR");
}

class standin_link_controller final : public link_controller_part {
public:
    standin_link_controller()
        : server_({{&mailbox::sc_ctrl_req, mailbox::sc_ctrl_rep.get(),
                    refuse_request<LinkControllerCtrlMsg>},
                   {&mailbox::selcallcontroller_txmsg, &mailbox::selcallcontroller_txmsg_rep,
                    refuse_request<LinkControllerTxMsg>}},
                  {&mailbox::cat_events_sc, &mailbox::decodermsg, &mailbox::sink_event_sc,
                   &mailbox::settingsdb_events_lc, &mailbox::channeldb_events_lc,
                   &mailbox::networkdb_events_lc, &mailbox::alenetdb_events_lc,
                   &mailbox::addressdb_events_lc, &mailbox::data_modem_events_lc}) {
        announce("link controller");
    }
    void stop() override { server_.stop(); }
    bool remote_proxy_active() override { return false; }
    void deliver_encodermsg(EncoderMsg& msg) override {
        // Passed on as it came, with no link set up first.
        mailbox::encodermsg.post(msg.SerializeAsString());
    }

private:
    request_server server_;
};

}  // namespace

std::unique_ptr<link_controller_part> make_standin_link_controller() {
    return std::make_unique<standin_link_controller>();
}
