#pragma once
// WavFile: a small reader for the WAV files of the operator's alert sounds.
//
// open() reads the header and leaves the file positioned at the first
// sample. Accepted: "RIFF" or "RIFX", "WAVE", a "fmt " chunk first (PCM,
// audio format 0 or 1; an extension announced by a format chunk longer than
// 16 bytes is skipped whole), then the data chunk header, whose id is not
// checked; a chunk between the two is not supported. Multi-byte fields are
// read little-endian in both kinds of file; "RIFX" only marks the samples as
// big-endian. The file's bytes are hostile: a short or wrong header is
// refused, never read past.

#include <QAudioFormat>
#include <QFile>
#include <QString>

#include <cstdint>

class WavFile : public QFile {
public:
    explicit WavFile(QObject* parent = nullptr);

    // Closes the file if open, opens `fileName` read-only and reads its
    // header; false when either fails.
    bool open(const QString& fileName);

    // The header's format: codec "audio/pcm", byte order, channels, rate,
    // sample size, unsigned samples for 8 bits and signed otherwise.
    // Default-constructed before a header has been accepted.
    const QAudioFormat& fileFormat() const { return format_; }
    // The size field of the data chunk, as stored (not checked against the
    // file's size).
    uint32_t dataLength() const { return data_length_; }

private:
    bool readHeader();

    QAudioFormat format_;
    uint32_t data_length_ = 0;
};
