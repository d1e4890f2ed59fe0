// Report threads and the transfer step shared by the SHARES and HFLink
// reports.
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "bus/clock.h"
#include "bus/console.h"
#include "bus/log.h"
#include "net/activity_reports.h"
#include "net/report_url.h"
#include "report_internal.h"

namespace net {
namespace {

// Guards the three settings below. Readers copy them out and release the lock before use, so a
// slow transfer does not hold up a setter.
std::mutex options_lock;
report_transfer_options transfer_options;
std::string hflink_host_value = "None";
std::string ca_file_value;

std::mutex count_lock;
std::condition_variable count_changed;
// Guarded by count_lock. Counts a report from launch() until its job has returned, not just while
// it is transferring.
int running_count = 0;

// curl_global_init and curl_global_cleanup are called around every
// transfer; the library counts them, but not every build allows two threads
// in them at once.
std::mutex global_lock;

// Claims the whole block as taken: curl treats a smaller return value as a write error and fails
// the transfer.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

report_transfer_options current_options() {
    std::lock_guard<std::mutex> guard(options_lock);
    return transfer_options;
}

}  // namespace

void set_hflink_host(const std::string& host) {
    // The host is pasted into the page's address: a text that is not one
    // (from a code plug, say) would send the form elsewhere.
    if (!host.empty() && host != "None" && !report_hflink_host(host)) {
        ULOG_WARNING("HFLink report host " << bus::escape_received(host)
                                           << " is not a host name or address with an optional "
                                              "port: no HFLink reports are sent");
    }
    std::lock_guard<std::mutex> guard(options_lock);
    // Stored even after the warning, so a reader of hflink_host() has to check the text itself.
    hflink_host_value = host;
}

void set_report_ca_file(const std::string& path) {
    std::lock_guard<std::mutex> guard(options_lock);
    ca_file_value = path;
}

void set_report_transfer_options(report_transfer_options options) {
    std::lock_guard<std::mutex> guard(options_lock);
    transfer_options = std::move(options);
}

int running_reports() {
    std::lock_guard<std::mutex> guard(count_lock);
    return running_count;
}

// Returns true once no report is running, false if some still are after ms milliseconds. The count
// is checked again after each wake-up because every finishing report notifies, not just the last:
// with three running, the first two wake-ups go back to waiting.
bool wait_for_reports(int ms) {
    std::unique_lock<std::mutex> lock(count_lock);
    const bus::time_point deadline = bus::now() + std::chrono::milliseconds(ms);
    while (running_count > 0 && bus::now() < deadline) {
        bus::clock().wait_until(count_changed, lock, deadline);
    }
    return running_count == 0;
}

namespace report {

std::string hflink_host() {
    std::lock_guard<std::mutex> guard(options_lock);
    return hflink_host_value;
}

void console(const std::string& line) {
    const auto options = current_options();
    if (options.console) {
        options.console(line);
    } else {
        bus::console_err() << line;
    }
}

void launch(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> guard(count_lock);
        // Counted before the thread exists, so a wait_for_reports() call right after launch()
        // already sees this report.
        ++running_count;
    }
    // Notified under the lock: a waiter that sees the count reach zero may
    // let the program end, and the condition variable with it, so the last
    // report thread must be done with it before the waiter can look.
    auto finished = [] {
        std::lock_guard<std::mutex> guard(count_lock);
        --running_count;
        count_changed.notify_all();
    };
    try {
        std::thread([job = std::move(job), finished] {
            job();
            finished();
        }).detach();
    } catch (const std::system_error& e) {
        // No thread will run the job, so the count taken above is given back here; otherwise it
        // would never return to zero.
        finished();
        console(std::string("activity report not started: ") + e.what());
    }
}

std::string encode_form(CURL* curl, const std::vector<field>& fields) {
    std::string form;
    for (const auto& [name, value] : fields) {
        if (!form.empty()) form += '&';
        form += name;
        form += '=';
        // For an empty value the length 0 makes curl measure the text itself, which ends at once
        // and gives an empty result. Names are appended unescaped, so they must need no encoding.
        char* escaped = curl_easy_escape(curl, value.data(), static_cast<int>(value.size()));
        if (escaped) {
            form += escaped;
            curl_free(escaped);
        }
    }
    return form;
}

void post(const std::string& user_agent, const std::string& url,
          const std::function<std::string(CURL*)>& form) {
    const report_transfer_options options = current_options();
    std::string ca_file;
    {
        std::lock_guard<std::mutex> guard(options_lock);
        ca_file = ca_file_value;
    }
    {
        std::lock_guard<std::mutex> guard(global_lock);
        curl_global_init(CURL_GLOBAL_ALL);
    }
    curl_slist* headers = nullptr;
    curl_slist* connect_to = nullptr;
    if (CURL* curl = curl_easy_init()) {
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
        // Built here because escaping needs the handle. body must stay alive until the transfer
        // ends, as CURLOPT_POSTFIELDS keeps only the pointer.
        const std::string body = form(curl);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeout_ms);
        // Keeps curl from using signals for its timeouts, which matters because transfers run on
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
        if (!options.connect_to.empty()) {
            connect_to = curl_slist_append(connect_to, options.connect_to.c_str());
            curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to);
        }
        const CURLcode code = curl_easy_perform(curl);
        if (code != CURLE_OK) {
            console(std::string("curl_easy_perform() failed: ") + curl_easy_strerror(code));
        }
        curl_easy_cleanup(curl);
    }
    // Freed only after the handle that refers to the lists is gone. A null list, as when no
    // connect_to is set, is accepted.
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
    std::lock_guard<std::mutex> guard(global_lock);
    curl_global_cleanup();
}

int64_t whole_seconds(double t) {
    // Casting a double outside the int64_t range is undefined; 9.2e18 lies just inside the maximum
    // of about 9.223e18. 12.9 gives 12 and -12.9 gives -12.
    if (!std::isfinite(t) || t >= 9.2e18 || t <= -9.2e18) return 0;
    return static_cast<int64_t>(t);
}

std::string hertz_text(double hz) { return std::to_string(whole_seconds(hz)); }

std::string fixed_text(double v, int decimals) {
    // The largest double has 309 digits before the point, so with sign, point and 6 decimals it
    // takes 317 characters. A text that does not fit becomes "0".
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed,
                                      decimals);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : "0";
}

std::string general_text(double v, int digits) {
    char buffer[64];
    // With 3 digits, 0.5 stays 0.5 and 1234.5 becomes 1.23e+03, since the exponent form starts
    // once the whole part needs more than `digits` digits.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v,
                                      std::chars_format::general, digits);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : "0";
}

}  // namespace report
}  // namespace net
