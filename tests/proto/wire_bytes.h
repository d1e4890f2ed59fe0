// Small helpers for tests that look at serialized messages byte by byte.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace wire {

// "08 fc 07" for the bytes 0x08 0xFC 0x07.
inline std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

// The inverse of hex(); spaces are ignored.
inline std::string bytes(std::string_view text) {
    std::string out;
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    return out;
}

// What `protoc --decode_raw` makes of the bytes: an independent reading of
// the wire format that knows nothing of our schema. `protoc` is the path of
// the compiler (ULMAR_PROTOC in the tests' CMake files).
inline std::string decode_raw(const std::string& bytes, const std::string& protoc) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/decode_raw_XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return "<mkstemp failed>";
    close(fd);
    std::ofstream(path, std::ios::binary) << bytes;
    const std::string command = protoc + " --decode_raw < '" + path + "'";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        std::array<char, 512> buf{};
        size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
        if (pclose(p) != 0) out += "<protoc failed>";
    }
    std::remove(path.c_str());
    return out;
}

}  // namespace wire
