/*
 * Encodes chosen UTF-8 bytes as % and two hex digits, and decodes them again. Both encoders share
 * one routine and differ only in whether comma, semicolon and closing bracket are encoded too; one
 * decoder reverses either.
 */
#include "code_plug_escapes.h"

#include <QByteArray>
#include <QVersionNumber>

namespace code_plug_escapes {

namespace {

std::string escape(const QString& text, bool separators, bool& escaped) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    std::string out;
    out.reserve(static_cast<std::size_t>(bytes.size()));
    for (int i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Of two leading blanks only the outer is encoded; that already keeps the inner one off
        // the edge.
        const bool edge_blank = c == ' ' && (i == 0 || i == bytes.size() - 1);
        const bool separator = separators && (c == ',' || c == ';' || c == ']');
        // The % itself must be encoded, or a literal "%41" would come back as "A".
        if (c == '%' || c < 0x20 || c == 0x7F || edge_blank || separator) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
            // Set but never cleared here, so one flag can gather over several calls.
            escaped = true;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool format_escapes(const std::string& format_version) {
    // Compared number by number: 1.10 passes, while 1 or an empty text does not.
    return QVersionNumber::fromString(QString::fromStdString(format_version)) >=
           QVersionNumber(1, 1);
}

std::string field(const QString& text, bool& escaped) { return escape(text, true, escaped); }

std::string whole(const QString& text, bool& escaped) { return escape(text, false, escaped); }

QString unescape(const QString& text) {
    if (!text.contains(QLatin1Char('%'))) return text;
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) {
        // A % without two hex digits after it stays as it is, so "5%" survives.
        if (bytes[i] == '%' && i + 2 < bytes.size()) {
            const int high = hex_digit(bytes[i + 1]);
            const int low = hex_digit(bytes[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high << 4 | low);
                // Decoded output is not scanned again: "%2541" gives "%41".
                i += 2;
                continue;
            }
        }
        out += bytes[i];
    }
    return QString::fromUtf8(out);
}

}  // namespace code_plug_escapes
