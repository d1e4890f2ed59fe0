#pragma once
// A thread that serves an engine component's request mailboxes the way the
// component's control loop does (woken by a post, it takes each waiting
// request and answers it once), with answers the test gives. The events the
// component would read are taken and dropped so that they do not pile up.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bus/mailbox.h"
#include "bus/wakeup.h"

// One thread answering requests on mailbox pairs, as a component's control
// loop does. Owned by the part it serves; stop() (or the destructor) joins.
class request_server {
public:
    // The answer to one request: the reply to post, or nothing (no reply).
    using responder = std::function<std::optional<std::string>(const std::string& request)>;

    struct endpoint {
        mailbox::mailbox* request;
        mailbox::mailbox* reply;
        responder answer;
    };

    // `discarded`: mailboxes the served component would read; their entries
    // are taken and dropped so that they do not pile up.
    explicit request_server(std::vector<endpoint> endpoints,
                            std::vector<mailbox::mailbox*> discarded = {});
    ~request_server();

    request_server(const request_server&) = delete;
    request_server& operator=(const request_server&) = delete;

    void stop();

private:
    void run();

    std::vector<endpoint> endpoints_;
    std::vector<mailbox::mailbox*> discarded_;
    std::atomic<bool> running_{true};
    bus::wakeup wake_;
    std::thread thread_;
};
