// Placeholders for the 141A address decoders (TO section, quick
// identification, the caller's TIS/TWAS address) and the AMD text decoder:
// until they are written each one reports "not handled", so message
// assembly drops the received words one by one and builds no message.
// Replace this file with the decoders.

#include "ale/mil_std_188_141a_decoder.h"

bool mil_std_188_141a_decoder::decode_ale_to_address() { return false; }
bool mil_std_188_141a_decoder::decode_ale_quick_id_address() { return false; }
bool mil_std_188_141a_decoder::decode_ale_from_address() { return false; }
bool mil_std_188_141a_decoder::decode_ale_amd_message() { return false; }
