#pragma once
// Stand-ins for the engine's components that this tree does not hold yet.
//
// A stand-in starts a thread that serves the component's request mailboxes
// the way the component would (woken by a post, it takes each waiting
// request and answers it once), but it can do nothing: every request is
// answered ERR, so a user-interface request to a missing component gets a
// refusal instead of hanging the host's control thread. The events that the
// component would read are taken and dropped. The default engine
// factory builds them; tests build request_server with answers of their own.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/engine_parts.h"
#include "bus/mailbox.h"
#include "bus/wakeup.h"
#include "messagetype.pb.h"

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

// The request with field 1 replaced by ERR, as the message type `Msg`
// (fields that do not parse are left as far as they were read).
template <class Msg>
std::optional<std::string> refuse_request(const std::string& request) {
    Msg msg;
    msg.ParseFromString(request);
    msg.set_type(ERR);
    return msg.SerializeAsString();
}
