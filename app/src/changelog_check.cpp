/*
 * Downloads a changelog, reads the version from its first line and compares it with the caller's.
 * A failed fetch, a status other than 200 or a match returns false; a difference returns true with
 * that version and the notes of the topmost entry. The two output strings are written only on the
 * way to true, so after false they still hold what the caller put there.
 */
#include "app/changelog_check.h"

#include <algorithm>
#include <iostream>

#include "net/http_get.h"

namespace changelog {
namespace {

bool starts_entry(const std::string& text, std::size_t at) { return text.compare(at, 2, "* ") == 0; }

}  // namespace

bool check_changelog(const std::string& url, const std::string& current, std::string& new_version,
                     std::string& notes, const std::string& ca_file, const limits& bounds) {
    std::cerr << "Loading changelog file from " << url << std::endl;
    const net::http_get_result got = net::http_get(url, ca_file, bounds);
    if (!got.started) return false;
    if (!got.failure.empty()) {
        std::cerr << "curl_easy_perform() failed: " << got.failure << std::endl;
        return false;
    }
    std::cout << got.body.size() << " bytes retrieved" << std::endl;
    if (got.status != 200) {
        std::cerr << "could not retrieve the changelog file from the vendor's server, code = " << got.status
                  << std::endl;
        return false;
    }
    std::cout << std::string(55, '=') << std::endl;

    const std::string& text = got.body;
    std::string version;
    std::size_t line_end = text.find('\n');
    if (line_end == std::string::npos) line_end = text.size();
    if (starts_entry(text, 0)) {
        // Spaces and carriage returns are dropped and the version stops at 79 characters: "* 1.2
        // b" gives "1.2b".
        for (std::size_t i = 2; i < line_end && version.size() < 79; ++i)
            if (text[i] != ' ' && text[i] != '\r') version += text[i];
    }
    std::cerr << "*** new version string: " << version << std::endl;
    std::cerr << "version len = " << version.size() << std::endl;
    const std::size_t shortest = std::min(version.size(), current.size());
    std::cerr << "shortest = " << shortest << std::endl;
    // A first line without the "* " mark leaves the version empty; shortest is then 0, the compare
    // matches and the answer is false.
    if (current.compare(0, shortest, version, 0, shortest) == 0) return false;

    std::cerr << "current == " << current << " and site has " << version << std::endl;
    std::string collected;
    // If the text has no newline, line_end + 1 lies past its end and the loop does not run, so
    // starts_entry never gets a position out of range.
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
