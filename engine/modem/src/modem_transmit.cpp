// The transmit thread.

#include "bus/registry.h"
#include "modem/modem.h"

namespace ulmar {

void modem::encoder_work() {
    while (running_) {
        mailbox::encodermsg.wait();
        while (running_ && !mailbox::encodermsg.empty()) {
            std::string entry;
            mailbox::encodermsg.get(entry);
        }
    }
}

}  // namespace ulmar
