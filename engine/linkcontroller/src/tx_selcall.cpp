// linkcontroller: the selective-call, CW, tune and hang-up requests, until
// their procedures are part of the build: refused, never answered OK for a
// burst that was not sent.
#include "bus/log.h"
#include "linkcontroller/linkcontroller.h"

void linkcontroller::tx_selcall_request(tx_job& job) {
    ULOG_WARNING("selective-call transmit requests are not handled in this build: answered ERR");
    tx_answer_err(job);
}

void linkcontroller::tx_cw_request(tx_job& job) {
    ULOG_WARNING("CW, tune and hang-up requests are not handled in this build: answered ERR");
    tx_answer_err(job);
}
