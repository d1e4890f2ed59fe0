// Downloading a code plug over HTTP or HTTPS with libcurl. The server's
// certificate is verified, the transfer is bounded in time and size, and
// redirects are not followed.

#include <curl/curl.h>

#include <QDebug>
#include <QUrl>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdio>
#include <iostream>
#include <new>
#include <sstream>
#include <string>

#include "ui/qd_code_plug_loader.h"

namespace {

struct download_buffer {
    std::string bytes;
    std::size_t max_bytes = 0;
};

// libcurl's write callback: refusing a chunk (0) ends the transfer with a
// write error.
std::size_t store_chunk(char* chunk, std::size_t size, std::size_t count, void* user) {
    auto* buffer = static_cast<download_buffer*>(user);
    const std::size_t length = size * count;
    if (length > buffer->max_bytes - buffer->bytes.size()) return 0;
    try {
        buffer->bytes.append(chunk, length);
    } catch (const std::bad_alloc&) {
        std::cout << "not enough memory (realloc returned NULL)" << std::endl;
        return 0;
    }
    return length;
}

// libcurl's global state, set up and released within each download; the
// library initialises thread-safely (CURL_VERSION_THREADSAFE), so other
// threads using libcurl meanwhile are not disturbed.
struct curl_global {
    curl_global() { curl_global_init(CURL_GLOBAL_ALL); }
    ~curl_global() { curl_global_cleanup(); }
};

}  // namespace

int QdCodePlugLoader::loadCodePlugWeb(QString url) {
    download_buffer buffer;
    buffer.max_bytes = max_download_bytes_;
    qDebug().noquote() << QStringLiteral("Loading codeplug file from ") + url;
    const std::string address = url.toStdString();
    curl_global global;
    CURL* curl = curl_easy_init();
    if (!curl) return -1;
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, store_chunk);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms_);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, total_timeout_ms_);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!extra_ca_file_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, extra_ca_file_.c_str());

    int result = -1;
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        char line[512];
        std::snprintf(line, sizeof line, "curl_easy_perform() failed: %s", curl_easy_strerror(code));
        std::cerr << line << std::endl;
        error_string_ = line;
    } else {
        // The body is not echoed: a code plug holds the reporting key.
        std::printf("%lu bytes retrieved\n", static_cast<unsigned long>(buffer.bytes.size()));
        std::fflush(stdout);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) {
            const QString line = QStringLiteral("Code plug file could not be retrieved from ") +
                                 QUrl(url).host() + QStringLiteral(": code = ") + QString::number(status);
            qDebug().noquote() << line;
            error_string_ = line.toStdString();
        } else {
            boost::property_tree::ptree tree;
            std::istringstream text(buffer.bytes);
            try {
                boost::property_tree::read_ini(text, tree);
            } catch (const boost::property_tree::ptree_error& e) {
                error_string_ = e.what();
                std::cerr << ": parsing failed: " << error_string_ << std::endl;
                tree.clear();
            }
            result = loadCodePlug(tree);
        }
    }
    curl_easy_cleanup(curl);
    return result;
}
