// linkcontroller: the transmit-completion handler, until the procedures
// after a burst are part of the build. Reports are taken and dropped.
#include "linkcontroller/linkcontroller.h"

void linkcontroller::sink_events_work(const std::string&) {}
