// linkcontroller: the receive handler, until the decode procedures are part
// of the build. Decodes are taken and dropped.
#include "linkcontroller/linkcontroller.h"

void linkcontroller::decoder_work(const std::string&) {}
