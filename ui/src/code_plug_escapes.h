#pragma once
// Escapes of code-plug values. A value is one line of an INI file and a
// tuple splits at "," (contacts at ";"), so a text that holds a separator,
// a line break or other control character, or a blank at either end (which
// the INI reader drops) is written percent-encoded: "%" and two hex digits
// per UTF-8 byte. Files that need no escape are written exactly as before
// and keep FormatVersion 1.0; a file that holds an escape says 1.1, and
// only then does the reader undo them, so a "%" in an older file (a URL
// with "%20") reads as it always did.

#include <QString>
#include <string>

namespace code_plug_escapes {

// The FormatVersion of a file whose values may hold escapes.
inline constexpr const char* escaped_format_version = "1.1";

// True when a file of this FormatVersion holds escaped values.
bool format_escapes(const std::string& format_version);

// Escapes for a field of a tuple or a section name: also ",", ";" and "]".
// `escaped` is set when the text changed.
std::string field(const QString& text, bool& escaped);
// Escapes for a value that is one text as a whole.
std::string whole(const QString& text, bool& escaped);

// Undoes either escape. A "%" without two hex digits after it stays.
QString unescape(const QString& text);

}  // namespace code_plug_escapes
