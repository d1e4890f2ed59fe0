#include "app/changelog_check.h"

#include <curl/curl.h>

#include <iostream>
#include <memory>

namespace changelog {
namespace {

struct receive_buffer {
    std::string bytes;
    std::size_t cap;
};

// Refusing a piece (a return other than its size) ends the transfer with
// a write error.
std::size_t write_piece(char* data, std::size_t size, std::size_t count, void* user) {
    auto* buffer = static_cast<receive_buffer*>(user);
    const std::size_t length = size * count;
    if (buffer->bytes.size() + length > buffer->cap) return 0;
    try {
        buffer->bytes.append(data, length);
    } catch (const std::bad_alloc&) {
        std::cout << "not enough memory (realloc returned NULL)" << std::endl;
        return 0;
    }
    return length;
}

struct curl_global {
    curl_global() { curl_global_init(CURL_GLOBAL_ALL); }
    ~curl_global() { curl_global_cleanup(); }
};

bool starts_entry(const std::string& text, std::size_t at) { return text.compare(at, 2, "* ") == 0; }

}  // namespace

bool check_changelog(const std::string& url, const std::string& current, std::string& new_version,
                     std::string& notes, const std::string& ca_file, const limits& bounds) {
    std::cerr << "Loading changelog file from " << url << std::endl;
    receive_buffer buffer{{}, bounds.max_bytes};

    curl_global global;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) return false;
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_piece);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, bounds.connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, bounds.total_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        std::cerr << "curl_easy_perform() failed: " << curl_easy_strerror(result) << std::endl;
        return false;
    }
    std::cout << buffer.bytes.size() << " bytes retrieved" << std::endl;

    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (code != 200) {
        std::cerr << "could not retrieve the changelog file from the vendor's server, code = " << code
                  << std::endl;
        return false;
    }
    std::cout << std::string(55, '=') << std::endl;

    const std::string& text = buffer.bytes;
    std::string version;
    std::size_t line_end = text.find('\n');
    if (line_end == std::string::npos) line_end = text.size();
    if (starts_entry(text, 0)) {
        for (std::size_t i = 2; i < line_end && version.size() < 79; ++i)
            if (text[i] != ' ' && text[i] != '\r') version += text[i];
    }
    std::cerr << "*** new version string: " << version << std::endl;
    std::cerr << "version len = " << version.size() << std::endl;
    const std::size_t shortest = std::min(version.size(), current.size());
    std::cerr << "shortest = " << shortest << std::endl;
    if (current.compare(0, shortest, version, 0, shortest) == 0) return false;

    std::cerr << "current == " << current << " and site has " << version << std::endl;
    std::string collected;
    for (std::size_t at = line_end + 1; at < text.size();) {
        if (starts_entry(text, at)) {
            std::cout << "end of entry, new entry starting" << std::endl;
            break;
        }
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        collected.append(text, at, end - at);
        at = end;
    }
    new_version = version;
    notes = collected;
    return true;
}

}  // namespace changelog
