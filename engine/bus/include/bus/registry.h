#pragma once
// The registry: the engine's 77 global mailboxes and the locks of the
// request/reply pairs. They exist before main runs and live until the
// process ends. Who posts and who takes on each mailbox is the engine's
// wiring convention (see docs/messages.md).

#include <memory>
#include <mutex>
#include <vector>

#include "bus/mailbox.h"
#include "bus/mailbox_list.h"

namespace mailbox {

#define ULMAR_MAILBOX(name) extern mailbox name;
#define ULMAR_SHARED_MAILBOX(name) extern std::shared_ptr<mailbox> name;
ULMAR_MAILBOX_LIST
#undef ULMAR_MAILBOX
#undef ULMAR_SHARED_MAILBOX

// All 77 mailboxes in construction order.
const std::vector<mailbox*>& registry();

// Locks of the request/reply pairs: a requester holds its pair's lock from
// posting the request until it has taken the reply.
extern std::mutex sc_ctrl_lock;
extern std::mutex cat_ctrl_lock;
extern std::mutex audio_ctrl_lock;
extern std::mutex lqadb_ctrl_lock;
extern std::mutex channeldb_ctrl_lock;
extern std::mutex networkdb_ctrl_lock;
extern std::mutex alenetdb_ctrl_lock;
extern std::mutex addressdb_ctrl_lock;
extern std::mutex settingsdb_ctrl_lock;
extern std::mutex capsdb_ctrl_lock;
extern std::mutex encoder_ctrl_lock;
extern std::mutex decoder_ctrl_lock;
extern std::mutex ctl_be_lock;
extern std::mutex evt_be_pub_lock;
extern std::mutex audio_service_ctrl_lock;
extern std::mutex ui_audio_ctrl_lock;
// Not a mailbox pair: serialises opening and closing of PortAudio streams.
extern std::mutex portaudio_stream_lock;

}  // namespace mailbox
