// Placeholders for the AQC-ALE address decoders and the DTM block decoder:
// until they are written each one reports "not handled", so no AQC-ALE
// address is ever stored and the word-by-word AQC-ALE handling after each
// received word stays idle. Replace this file with the decoders.

#include "ale/mil_std_188_141a_decoder.h"

bool mil_std_188_141a_decoder::decode_aqc_to_address() { return false; }
bool mil_std_188_141a_decoder::decode_aqc_from_address() { return false; }
bool mil_std_188_141a_decoder::decode_aqc_dtm_message() { return false; }
