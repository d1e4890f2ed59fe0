// linkcontroller: the ALE and AQC-ALE transmit requests, until their
// procedures are part of the build: refused, never answered OK for a burst
// that was not sent.
#include "bus/log.h"
#include "linkcontroller/linkcontroller.h"

void linkcontroller::tx_ale_request(tx_job& job) {
    ULOG_WARNING("ALE transmit requests are not handled in this build: answered ERR");
    tx_answer_err(job);
}

void linkcontroller::tx_aqc_request(tx_job& job) {
    ULOG_WARNING("AQC-ALE transmit requests are not handled in this build: answered ERR");
    tx_answer_err(job);
}
