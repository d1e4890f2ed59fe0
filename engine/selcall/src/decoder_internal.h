#pragma once
// Shared between the two halves of ccir493_4_decoder.

namespace selcall::detail {

// The log lines of the collector and the parser carry the signature of the
// public operation the owner called, whichever helper writes them.
inline constexpr const char* decoder_work_signature =
    "int ccir493_4_decoder::work(const float*, const double*, int)";
inline constexpr const char* decoder_decode_signature =
    "int ccir493_4_decoder::decode(unsigned char)";

}  // namespace selcall::detail
