// SHARES activity reports: one form POST per report to url/key/<report>.
#include <string>
#include <vector>

#include "net/activity_reports.h"
#include "net/report_url.h"
#include "report_internal.h"

namespace net {
namespace {

using report::field;

bool key_unset(const std::string& key) { return key.empty() || key == "NotSet"; }

// Starts the post of `fields` to url + "/" + key + path. The online report
// also shows its form on the console.
void start(const char* user_agent, const std::string& url, const std::string& key,
           const char* path, std::vector<field> fields, bool online = false,
           bool with_position = false) {
    // Without a set key and an accepted URL the report is dropped here, with no message and no
    // thread started.
    if (key_unset(key) || !report_service_url(url)) return;
    // The job may run after the caller has returned, so the texts are copied into it. path stays a
    // bare pointer and must outlive the job; the callers below pass string literals.
    report::launch([agent = std::string(user_agent), url, key, path, fields = std::move(fields),
                    online, with_position] {
        // Capturing by reference works because post() calls this function before it returns.
        report::post(agent, url + "/" + key + path, [&](CURL* curl) {
            const std::string form = report::encode_form(curl, fields);
            if (online) {
                if (with_position) report::console("ONLINE POST WITH GPS");
                report::console("ONLINE POST FIELDS: " + form);
            }
            return form;
        });
    });
}

void add_position(std::vector<field>& fields, double latitude, double longitude) {
    // Six decimals: 51.5 is sent as 51.500000, with a point in any locale.
    fields.emplace_back("lat", report::fixed_text(latitude, 6));
    fields.emplace_back("long", report::fixed_text(longitude, 6));
}

// (sinad / 30) * ((30 - ber) / 30) * 100 with the two factors taken in single
// precision first, the rest in double, truncated: the service's figures
// depend on these steps (ber 1, sinad 9 gives 28).
int score(int ber, int sinad) {
    const float s = static_cast<float>(sinad);
    const float q = static_cast<float>(30 - ber);
    // Ber 0 with sinad 30 gives 100, ber 15 with sinad 15 gives 25, and ber 30 gives 0. Neither
    // input is clamped, so ber 0 with sinad 33 goes above 100.
    const double value = (s / 30.0) * (q / 30.0) * 100.0;
    return static_cast<int>(report::whole_seconds(value));
}

void add_quality(std::vector<field>& fields, int ber, int sinad) {
    // The three fields go out together or not at all; 31 would also make the second factor of the
    // score negative.
    if (ber == 31) return;  // no BER figure for this decode
    fields.emplace_back("ber", std::to_string(ber));
    fields.emplace_back("sinad", std::to_string(sinad));
    fields.emplace_back("score", std::to_string(score(ber, sinad)));
}

// The parameters come in the order to, from, while the form has the sender (scs) first. Both are
// strings, so swapped arguments would compile unnoticed.
std::vector<field> link_fields(const std::string& to, const std::string& from, double hz,
                               double time) {
    return {{"ts", std::to_string(report::whole_seconds(time))},
            {"scs", from},
            {"dcs", to},
            {"freq", report::hertz_text(hz)}};
}

}  // namespace

void shares_report_online(const char* user_agent, const std::string& url, const std::string& key,
                          int interval, double latitude, double longitude, bool with_position) {
    std::vector<field> fields{{"interval", std::to_string(interval)}};
    // Without a position, lat and long are left out of the form, not sent as zero.
    if (with_position) add_position(fields, latitude, longitude);
    // The position flag is passed on only to choose the extra console line; the form is already
    // complete here.
    start(user_agent, url, key, "/online", std::move(fields), true, with_position);
}

void shares_report_heartbeat(const char* user_agent, const std::string& url,
                             const std::string& key, double next, double latitude,
                             double longitude, bool with_position) {
    // A time of 1000.7 is sent as 1000, and one that is not finite as 0.
    std::vector<field> fields{{"next", std::to_string(report::whole_seconds(next))}};
    if (with_position) add_position(fields, latitude, longitude);
    start(user_agent, url, key, "/heartbeat", std::move(fields));
}

void shares_report_offline(const char* user_agent, const std::string& url, const std::string& key,
                           const std::string& reason) {
    start(user_agent, url, key, "/offline", {{"reason", reason}});
}

void shares_report_sounding(const char* user_agent, const std::string& url,
                            const std::string& key, const std::string& from, double hz, int ber,
                            int sinad, double time) {
    // Not link_fields(), which would add a dcs field: this report names only a sender.
    std::vector<field> fields{{"ts", std::to_string(report::whole_seconds(time))},
                              {"scs", from},
                              {"freq", report::hertz_text(hz)}};
    add_quality(fields, ber, sinad);
    start(user_agent, url, key, "/sounding", std::move(fields));
}

void shares_report_call(const char* user_agent, const std::string& url, const std::string& key,
                        const std::string& to, const std::string& from, double hz, int ber,
                        int sinad, double time) {
    std::vector<field> fields = link_fields(to, from, hz, time);
    // With ber 31 this adds nothing, and the call posts the same four fields as a linked report.
    add_quality(fields, ber, sinad);
    start(user_agent, url, key, "/call", std::move(fields));
}

void shares_report_linked(const char* user_agent, const std::string& url, const std::string& key,
                          const std::string& to, const std::string& from, double hz,
                          double time) {
    // Takes no quality figures, so only the path tells this form from that of an unlinked report.
    start(user_agent, url, key, "/linked", link_fields(to, from, hz, time));
}

void shares_report_unlinked(const char* user_agent, const std::string& url,
                            const std::string& key, const std::string& to,
                            const std::string& from, double hz, double time) {
    start(user_agent, url, key, "/unlinked", link_fields(to, from, hz, time));
}

}  // namespace net
