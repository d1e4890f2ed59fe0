// RadioController: the radio events it publishes, one builder per kind.
// The records and their delivery are radio/radio_events.h.
#include "radio/radio_controller.h"
#include "radio/radio_events.h"

// Each send method below builds its record on the stack and passes it here by reference, so every
// ordinary event of this class goes out through this one call; warnings take the separate route
// after it.
void RadioController::deliver_cat_event(RadioEventMsgB& event) { radio::deliver_cat_event(event); }

void RadioController::deliver_cat_warning(RadioEventMsgB& event) {
    radio::deliver_cat_warning(event);
}

void RadioController::sendChannelEvent(const std::string& name, const std::string& net,
                                       const std::string& mode, double frequency, bool voice) {
    RadioEventMsgB e = radio::make_channel_event(name, net, mode, frequency, voice);
    deliver_cat_event(e);
}

// pollPtt compares the radio's answer with pttReported_, so the flag is set before the event goes
// out. After sendPttEvent(true), a poll that reads the transmitter as keyed matches and reports
// nothing.
void RadioController::sendPttEvent(bool ptt) {
    pttReported_ = ptt;
    // pollPtt reports a difference only when two polls in a row see it. Clearing the flag here
    // keeps a reading taken against the old state from counting as the first of the two against
    // the new one.
    pttPollDiffers_ = false;
    RadioEventMsgB e = radio::make_ptt_event(ptt);
    deliver_cat_event(e);
}

void RadioController::sendScanningEvent(bool scanning) {
    RadioEventMsgB e = radio::make_scanning_event(scanning);
    deliver_cat_event(e);
}

void RadioController::sendStatusEvent(const std::string& status) {
    RadioEventMsgB e = radio::make_status_event(status);
    deliver_cat_event(e);
}

void RadioController::sendUserScanModeEvent(bool on) {
    RadioEventMsgB e = radio::make_user_scan_mode_event(on);
    deliver_cat_event(e);
}

void RadioController::sendCycleCompleteEvent() {
    RadioEventMsgB e = radio::make_cycle_complete_event();
    deliver_cat_event(e);
}

void RadioController::sendVoiceModeEvent(bool voice) {
    RadioEventMsgB e = radio::make_voice_mode_event(voice);
    deliver_cat_event(e);
}

void RadioController::sendSquelchChangedEvent(const std::string& squelch) {
    RadioEventMsgB e = radio::make_squelch_changed_event(squelch);
    deliver_cat_event(e);
}

void RadioController::sendCycleAbortEvent() {
    RadioEventMsgB e = radio::make_cycle_abort_event();
    deliver_cat_event(e);
}

void RadioController::sendPttErrorEvent(const std::string& status) {
    RadioEventMsgB e = radio::make_ptt_error_event(status);
    deliver_cat_event(e);
}
