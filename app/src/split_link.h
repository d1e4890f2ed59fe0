#pragma once
// The split transport's ZeroMQ context and sockets.
//
// Each socket is used by one thread only, as ZeroMQ requires: the REQ
// socket by the request thread (the GUI thread opens and closes it under
// conn_mutex_, which each exchange holds); the SUB socket by the event-loop
// thread, which closes it itself as it ends (the GUI thread creates it
// before that thread starts); the PUB socket by the microphone thread, under
// mic_lock against the GUI thread's opening and closing.

#include <atomic>
#include <mutex>

#include "app/backend_stub_qt.h"

struct backend_stub_qt::split_link {
    void* context = nullptr;
    void* request = nullptr;
    void* events = nullptr;
    void* mic = nullptr;
    std::mutex mic_lock;
    // Set by the request thread after a reply time-out: the event loop
    // closes its socket and ends.
    std::atomic<bool> close_events{false};

    ~split_link() { destroy_context(); }

    // Closes a socket at once (pending messages are dropped) and marks it
    // none.
    static void close(void*& socket);
    void destroy_context();
};
