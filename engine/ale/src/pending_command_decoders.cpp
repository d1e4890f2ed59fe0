// Placeholders for the 141A command-word decoders (LQA, frequency select,
// location, schedule, version, capabilities): until they are written each
// one reports "not handled" and leaves the received words to the others.
// Replace this file with the decoders.

#include "ale/mil_std_188_141a_decoder.h"

bool mil_std_188_141a_decoder::decode_ale_lqa_word() { return false; }
bool mil_std_188_141a_decoder::decode_ale_freq_select_cmd() { return false; }
bool mil_std_188_141a_decoder::decode_ale_one_minute_location_cmd() { return false; }
bool mil_std_188_141a_decoder::decode_ale_sched_word() { return false; }
bool mil_std_188_141a_decoder::decode_ale_version_cmd() { return false; }
bool mil_std_188_141a_decoder::decode_ale_caps_cmd() { return false; }
