/*
 * Turns the kind number of a user-interface envelope into the component that owns it, and that
 * component into the lock and the two mailboxes used to reach it. The control thread asks route_of
 * first; the exchange functions then ask pair_of, except lc_ctrl, which names its mailboxes
 * directly. Both are plain lookups that change nothing. A new kind needs an entry in route_of, and
 * a new route also needs one in pair_of and a case in dispatch.
 */
#include "backend/request_routing.h"

#include "bus/registry.h"

namespace {

// Both ends count: with 10 and 14, type 14 is in and 15 is not.
bool in(int type, int first, int last) { return type >= first && type <= last; }

// Only the host sends transmit requests for the user interface, but the
// exchange still follows the pair convention (drain stale replies, one
// request in flight), so it gets a lock of its own.
std::mutex selcall_txmsg_lock;

}  // namespace

// The sets do not overlap, so the order of the tests does not matter; a number added to two of
// them would go to the first. Gaps are deliberate results too: 15 is neither in 10 to 14 nor 16,
// ends as none and is answered with an empty payload.
request_route route_of(int type) {
    using r = request_route;
    if (in(type, 10, 14) || type == 16) return r::addressdb;
    if (in(type, 20, 24) || type == 26 || type == 27) return r::alenetdb;
    if (in(type, 30, 36) || type == 38 || type == 39 || type == 44) return r::channeldb;
    if (type == 42 || type == 43) return r::lqadb;
    if (in(type, 50, 54) || in(type, 56, 58)) return r::networkdb;
    if (in(type, 60, 64)) return r::settingsdb;
    switch (type) {
    case 70: case 74: case 75: case 77: case 78: case 79:
        return r::audio;
    // 76 lies among the audio kinds but belongs to the encoder, so the audio kinds cannot be
    // written as one range.
    case 76: case 601:
        return r::encoder;
    case 500: case 501: case 502: case 514:
        return r::decoder;
    // Kept out of the link controller's ranges below, where 800 and 802 to 806 go straight
    // through. As one of those it would skip the sink and encoder aborts.
    case 801:
        return r::tx_abort;
    case 10085:
        return r::audio_service;
    default:
        break;
    }
    if (type == 700 || type == 701 || in(type, 704, 706) || in(type, 710, 713) || type == 716 ||
        type == 717 || type == 721 || in(type, 723, 729) || type == 731 || type == 733 ||
        type == 734 || in(type, 736, 741) || in(type, 753, 755) || type == 757)
        return r::cat;
    if (type == 759 || type == 800 || in(type, 802, 806) || in(type, 810, 816) || type == 820 ||
        in(type, 822, 833) || in(type, 835, 841) || in(type, 845, 851))
        return r::link_controller;
    if (in(type, 2001, 2006) || in(type, 2008, 2010)) return r::selcall_txmsg;
    return r::none;
}

// The pointers lead to shared objects that the caller does not own. The caller takes the lock for
// the exchange; nothing is locked here.
request_pair pair_of(request_route route) {
    using namespace mailbox;
    using r = request_route;
    switch (route) {
    case r::addressdb: return {&addressdb_ctrl_lock, &addressdb_ctrl_req, &addressdb_ctrl_rep};
    case r::alenetdb: return {&alenetdb_ctrl_lock, &alenetdb_ctrl_req, &alenetdb_ctrl_rep};
    case r::channeldb: return {&channeldb_ctrl_lock, &channeldb_ctrl_req, &channeldb_ctrl_rep};
    case r::lqadb: return {&lqadb_ctrl_lock, &lqadb_ctrl_req, &lqadb_ctrl_rep};
    case r::networkdb: return {&networkdb_ctrl_lock, &networkdb_ctrl_req, &networkdb_ctrl_rep};
    case r::settingsdb:
        return {&settingsdb_ctrl_lock, &settingsdb_ctrl_req, &settingsdb_ctrl_rep};
    case r::audio: return {&audio_ctrl_lock, &audio_ctrl_req, &audio_ctrl_rep};
    case r::encoder: return {&encoder_ctrl_lock, &encoder_ctrl_req, &encoder_ctrl_rep};
    case r::decoder: return {&decoder_ctrl_lock, &decoder_ctrl_req, &decoder_ctrl_rep};
    case r::cat: return {&cat_ctrl_lock, &cat_ctrl_req, &cat_ctrl_rep};
    // An abort ends at the link controller, so both routes share its pair and its lock.
    case r::link_controller:
    case r::tx_abort: return {&sc_ctrl_lock, &sc_ctrl_req, sc_ctrl_rep.get()};
    case r::selcall_txmsg:
        return {&selcall_txmsg_lock, &selcallcontroller_txmsg, &selcallcontroller_txmsg_rep};
    case r::audio_service:
        return {&audio_service_ctrl_lock, &audio_service_ctrl_req, &audio_service_ctrl_rep};
    case r::none: break;
    }
    // An empty pair for a route without mailboxes; it must not be used for an exchange.
    return {};
}
