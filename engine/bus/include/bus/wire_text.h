#pragma once
// Text from outside into protobuf `string` fields.
//
// The schema is proto3: a `string` field that holds bytes which are not valid
// UTF-8 makes the receiver's whole parse fail, so one stray byte from the air,
// a serial line or a file would lose the message without a word. Every
// producer that fills a `string` field from text it did not write itself
// (decoded calls and messages, addresses, serial replies, network input,
// files, values read back from the store) passes that text through
// to_wire_text() first.
//
//   msg.set_text(bus::to_wire_text(decoded));

#include <string>
#include <string_view>

namespace bus {

// Valid UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF) passes unchanged, control characters included; every byte that
// is not part of a valid sequence becomes the four ASCII characters "\xNN".
// The result is always valid UTF-8 and never longer than four times `raw`.
std::string to_wire_text(std::string_view raw);

// True when `raw` is valid UTF-8 in the sense above.
bool is_valid_utf8(std::string_view raw);

}  // namespace bus
