#include "net/http_get.h"

#include <curl/curl.h>

#include <memory>
#include <new>

#include "bus/console.h"

namespace net {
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
    if (length > buffer->cap - buffer->bytes.size()) return 0;
    try {
        buffer->bytes.append(data, length);
    } catch (const std::bad_alloc&) {
        bus::console_out() << "not enough memory (realloc returned NULL)";
        return 0;
    }
    return length;
}

// libcurl's global state, set up and released around each download; the
// library initialises thread-safely (CURL_VERSION_THREADSAFE), so other
// threads using libcurl meanwhile are not disturbed.
struct curl_global {
    curl_global() { curl_global_init(CURL_GLOBAL_ALL); }
    ~curl_global() { curl_global_cleanup(); }
};

}  // namespace

http_get_result http_get(const std::string& url, const std::string& ca_file,
                         const http_get_limits& limits) {
    http_get_result result;
    receive_buffer buffer{{}, limits.max_bytes};
    curl_global global;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) return result;
    result.started = true;
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_piece);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.total_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        result.failure = curl_easy_strerror(code);
        return result;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.body = std::move(buffer.bytes);
    return result;
}

}  // namespace net
