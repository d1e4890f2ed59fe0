#pragma once
// Which component answers a user-interface request.
//
// The user interface posts each request inside a BackendMsg on ctl_be_req;
// the host's control thread hands the inner message to the owner of the
// envelope's `type` and returns the owner's reply under the same `type`.
// Kinds that travel only between components (events, replies, the
// capabilities store, the modem data server's requests ...) are not routed.

#include <mutex>

#include "bus/mailbox.h"

enum class request_route {
    none,             // not a user-interface request
    addressdb,        // own ALE addresses (database)
    alenetdb,         // ALE nets (database)
    channeldb,        // channels (database)
    lqadb,            // LQA queries (database)
    networkdb,        // scan networks (database)
    settingsdb,       // settings (database)
    audio,            // sound-card interface
    encoder,          // modem encoder control
    decoder,          // modem decoder control
    cat,              // radio controller
    link_controller,  // link-controller control
    tx_abort,         // sound card, encoder, then link controller
    selcall_txmsg,    // link-controller transmit requests
    audio_service,    // audio service (the one exchange with a time-out)
};

request_route route_of(int type);

// The request and reply mailboxes of a route and the lock its requesters
// share. A transmit abort travels on the link controller's pair last; `none`
// has no pair (all null).
struct request_pair {
    std::mutex* lock = nullptr;
    mailbox::mailbox* request = nullptr;
    mailbox::mailbox* reply = nullptr;
};

request_pair pair_of(request_route route);
