/*
 * Opens a WAV file and parses its header, leaving the read position just past the data chunk
 * header. open() clears the previous file's results, then readHeader() walks the header front to
 * back: fixed part, optional format extension, data chunk header. The format is filled in last, so
 * a rejected header leaves it unset.
 */
#include "audio/wav_file.h"

#include <cstring>

namespace {

// 12 bytes of RIFF header, 8 of chunk header and 16 of plain format fields.
constexpr qint64 fixed_header_bytes = 36;
constexpr qint64 data_header_bytes = 8;
constexpr uint32_t plain_format_chunk_bytes = 16;

// Assembles the value bytewise, whatever the host's byte order: 0x44 0xAC gives 0xAC44, 44100.
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool tag_is(const unsigned char* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

WavFile::WavFile(QObject* parent) : QFile(parent) {}

bool WavFile::open(const QString& fileName) {
    // QFile refuses a new name while it is open.
    close();
    format_ = QAudioFormat();
    data_length_ = 0;
    setFileName(fileName);
    if (!QFile::open(QIODevice::ReadOnly)) return false;
    return readHeader();
}

bool WavFile::readHeader() {
    if (!seek(0)) return false;
    unsigned char head[fixed_header_bytes];
    if (read(reinterpret_cast<char*>(head), fixed_header_bytes) != fixed_header_bytes)
        return false;
    const bool big_endian = tag_is(head, "RIFX");
    if (!tag_is(head, "RIFF") && !big_endian) return false;
    if (!tag_is(head + 8, "WAVE") || !tag_is(head + 12, "fmt ")) return false;
    const uint32_t format_chunk_bytes = le32(head + 16);
    const uint16_t audio_format = le16(head + 20);
    if (audio_format > 1) return false;
    const uint16_t channels = le16(head + 22);
    const uint32_t rate = le32(head + 24);
    const uint16_t bits = le16(head + 34);

    if (format_chunk_bytes > plain_format_chunk_bytes) {
        // The extension: its length, then that many bytes.
        unsigned char length[2];
        if (peek(reinterpret_cast<char*>(length), 2) != 2) return false;
        // peek() left the length field unread, so the skip includes its 2 bytes: a length of 22
        // skips 24.
        const qint64 skip = le16(length) + 2;
        if (read(skip).size() != skip) return false;
    }

    unsigned char data_header[data_header_bytes];
    if (read(reinterpret_cast<char*>(data_header), data_header_bytes) != data_header_bytes)
        return false;
    data_length_ = le32(data_header + 4);

    format_.setByteOrder(big_endian ? QAudioFormat::BigEndian : QAudioFormat::LittleEndian);
    format_.setChannelCount(channels);
    format_.setCodec(QStringLiteral("audio/pcm"));
    // Out-of-range values become -1, Qt's "not set".
    format_.setSampleRate(rate <= INT32_MAX ? static_cast<int>(rate) : -1);
    format_.setSampleSize(bits);
    // WAV stores 8-bit samples unsigned and wider ones signed.
    format_.setSampleType(bits == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
    return true;
}
