/*
 * Runs one thread that sleeps until a watched mailbox gets a post, then answers the waiting
 * requests in endpoint order and empties the discarded mailboxes.
 */
#include "request_server.h"

#include <chrono>

#include "bus/log.h"
#include "bus/request.h"
#include "bus/registry.h"

request_server::request_server(std::vector<endpoint> endpoints,
                               std::vector<mailbox::mailbox*> discarded)
    : endpoints_(std::move(endpoints)),
      discarded_(std::move(discarded)),
      thread_([this] { run(); }) {}

request_server::~request_server() { stop(); }

void request_server::stop() {
    // Cleared before the notify, so that the woken loop finds it false and ends; otherwise the
    // join could wait forever.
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
            while (running_ && !e.request->empty()) {
                request.clear();
                e.request->get(request);
                if (auto reply = e.answer(request)) e.reply->post(*reply);
            }
        }
        for (auto* box : discarded_) bus::drain(*box);
    }
}
