/*
 * Defines the global mailboxes and locks, and lists the mailboxes for code that walks them all.
 * The mailbox list is expanded twice with different macros, first into definitions and then into
 * registry() entries, so both keep the same members and order.
 */
#include "bus/registry.h"

namespace mailbox {

// One translation unit defines them all, so static initialisation builds
// them in the order of the list.
#define ULMAR_MAILBOX(name) mailbox name{#name};
// #name makes the variable's name the mailbox's name, which its overflow reports print.
#define ULMAR_SHARED_MAILBOX(name) std::shared_ptr<mailbox> name = std::make_shared<mailbox>(#name);
ULMAR_MAILBOX_LIST
#undef ULMAR_MAILBOX
#undef ULMAR_SHARED_MAILBOX

std::mutex sc_ctrl_lock;
std::mutex cat_ctrl_lock;
std::mutex audio_ctrl_lock;
std::mutex lqadb_ctrl_lock;
std::mutex channeldb_ctrl_lock;
std::mutex networkdb_ctrl_lock;
std::mutex alenetdb_ctrl_lock;
std::mutex addressdb_ctrl_lock;
std::mutex settingsdb_ctrl_lock;
std::mutex capsdb_ctrl_lock;
std::mutex encoder_ctrl_lock;
std::mutex decoder_ctrl_lock;
std::mutex ctl_be_lock;
std::mutex evt_be_pub_lock;
std::mutex audio_service_ctrl_lock;
std::mutex ui_audio_ctrl_lock;
std::mutex portaudio_stream_lock;

const std::vector<mailbox*>& registry() {
    // Filled once, on the first call, with plain pointers: call it after static initialisation,
    // and do not repoint a shared mailbox later, or the list keeps the old address.
    static const std::vector<mailbox*> all = [] {
        std::vector<mailbox*> v;
#define ULMAR_MAILBOX(name) v.push_back(&name);
#define ULMAR_SHARED_MAILBOX(name) v.push_back(name.get());
        ULMAR_MAILBOX_LIST
#undef ULMAR_MAILBOX
#undef ULMAR_SHARED_MAILBOX
        return v;
    }();
    return all;
}

}  // namespace mailbox
