#pragma once
// What the SHARES and HFLink reports share: the report threads, the one
// transfer step and the number formats.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

namespace net::report {

// A form field: name and value (the value is URL-encoded when posted).
using field = std::pair<std::string, std::string>;

// Runs `job` on a detached thread counted by running_reports(); when no
// thread can be started, writes one console line and drops the report.
void launch(std::function<void()> job);

// The HFLink host as set now.
std::string hflink_host();

// Writes one console line (standard error unless a test redirected it).
void console(const std::string& line);

// Global init, one POST of `fields` (built by `form` with the handle's
// escape) with the user agent and the form content type, clean-up. The
// answer is read and dropped; a failure writes one console line.
void post(const std::string& user_agent, const std::string& url,
          const std::function<std::string(CURL*)>& form);

// name=value&name=value with every value URL-encoded.
std::string encode_form(CURL* curl, const std::vector<field>& fields);

// Whole seconds of a time, truncated; 0 when it is not a finite number in
// range.
int64_t whole_seconds(double t);
// The frequency in whole hertz, truncated toward zero, sign kept.
std::string hertz_text(double hz);
// Fixed notation with `decimals` digits / general notation with at most
// `digits` significant digits, whatever the process locale.
std::string fixed_text(double v, int decimals);
std::string general_text(double v, int digits);

}  // namespace net::report
