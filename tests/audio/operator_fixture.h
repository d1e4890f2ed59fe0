#pragma once
// Shared pieces of the operator-audio tests: WAV files written by the test
// and capture of Qt's messages.

#include <gtest/gtest.h>

#include <QtGlobal>

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace audio_test {

inline void put_le16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

inline void put_le32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// The fields of a WAV header as the test wants them written.
struct wav_fields {
    std::string riff = "RIFF";
    std::string wave = "WAVE";
    std::string fmt = "fmt ";
    uint16_t audio_format = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    // Bytes of the format chunk after the 16 fixed ones (an extension:
    // its 2-byte length, then that many bytes).
    std::string extension;
    std::string data_id = "data";
    // The data chunk's size field; by default the size of `data`.
    int64_t data_length = -1;
};

// A whole WAV file: the header from `fields`, then `data` as it stands.
inline std::string wav_bytes(const wav_fields& fields, const std::string& data) {
    std::string out = fields.riff;
    put_le32(out, static_cast<uint32_t>(36 + fields.extension.size() + data.size()));
    out += fields.wave;
    out += fields.fmt;
    put_le32(out, static_cast<uint32_t>(16 + fields.extension.size()));
    put_le16(out, fields.audio_format);
    put_le16(out, fields.channels);
    put_le32(out, fields.rate);
    put_le32(out, fields.rate * fields.channels * (fields.bits / 8));
    put_le16(out, static_cast<uint16_t>(fields.channels * (fields.bits / 8)));
    put_le16(out, fields.bits);
    out += fields.extension;
    out += fields.data_id;
    put_le32(out, static_cast<uint32_t>(fields.data_length < 0 ? data.size() : fields.data_length));
    out += data;
    return out;
}

inline std::string pcm16(const std::vector<int16_t>& samples) {
    std::string out;
    for (int16_t s : samples) put_le16(out, static_cast<uint16_t>(s));
    return out;
}

inline std::string write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Qt's debug, warning and other messages while the object lives.
class qt_messages {
public:
    qt_messages() {
        {
            std::lock_guard<std::mutex> guard(lock());
            store().clear();
        }
        previous_ = qInstallMessageHandler(&qt_messages::handler);
    }
    ~qt_messages() { qInstallMessageHandler(previous_); }
    qt_messages(const qt_messages&) = delete;
    qt_messages& operator=(const qt_messages&) = delete;

    std::vector<std::string> all() {
        std::lock_guard<std::mutex> guard(lock());
        return store();
    }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text) {
        std::lock_guard<std::mutex> guard(lock());
        store().push_back(text.toStdString());
    }
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& store() {
        static std::vector<std::string> s;
        return s;
    }

    QtMessageHandler previous_ = nullptr;
};

}  // namespace audio_test
