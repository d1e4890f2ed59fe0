#pragma once
// Activity reports to the SHARES service and the HFLink activity log.
//
// The link controller calls these on its worker thread. Each report copies
// its arguments, posts one HTTP form from a thread of its own and returns at
// once; nothing comes back. A failed transfer writes one line
// "curl_easy_perform() failed: " on standard error; the answer is read and
// dropped. Form values are URL-encoded. The SHARES key is a secret: no
// line ever holds it or the URL it is part of.
//
// `time`, `next`: seconds since 1970 (UTC), cut to whole seconds when the
// report starts. `hz`: the channel frequency, written in whole hertz.
// `ber`: 0..30, 31 when the decode has no BER figure.

#include <functional>
#include <string>

namespace net {

// SHARES: posts to url + "/" + key + "/<report>". Nothing starts while the
// key is empty or "NotSet", or while the URL is not "http://host..." or
// "https://host..." (the default "NotSet", "Invalid", "None", empty).
void shares_report_online(const char* user_agent, const std::string& url, const std::string& key,
                          int interval, double latitude, double longitude, bool with_position);
void shares_report_heartbeat(const char* user_agent, const std::string& url,
                             const std::string& key, double next, double latitude,
                             double longitude, bool with_position);
void shares_report_offline(const char* user_agent, const std::string& url, const std::string& key,
                           const std::string& reason);
void shares_report_sounding(const char* user_agent, const std::string& url,
                            const std::string& key, const std::string& from, double hz, int ber,
                            int sinad, double time);
// Note the order: destination first; the form writes the source first.
void shares_report_call(const char* user_agent, const std::string& url, const std::string& key,
                        const std::string& to, const std::string& from, double hz, int ber,
                        int sinad, double time);
void shares_report_linked(const char* user_agent, const std::string& url, const std::string& key,
                          const std::string& to, const std::string& from, double hz,
                          double time);
void shares_report_unlinked(const char* user_agent, const std::string& url,
                            const std::string& key, const std::string& to,
                            const std::string& from, double hz, double time);

// HFLink: one shout line per event, posted under "<nick> <call>" to
// "http://" + hflink host + "/log/postit.php". Nothing starts while the
// call sign is empty or "NOCALL", or the host is "None" or empty. `nick` is
// the network's name ("HFN" is written "H2F2N2"); `terminator` the decoded
// terminator ("TIS" stays, anything else is written "TWS").
void hflink_report_linked(const char* user_agent, const std::string& call,
                          const std::string& nick, double hz, double time);
void hflink_report_unlinked(const char* user_agent, const std::string& call,
                            const std::string& nick, double hz, double time);
void hflink_report_sounding(const char* user_agent, const std::string& call,
                            const std::string& nick, double hz, const std::string& from,
                            const std::string& terminator, int ber, int sinad, double time);
void hflink_report_call(const char* user_agent, const std::string& call, const std::string& nick,
                        double hz, const std::string& to, const std::string& from,
                        const std::string& terminator, int ber, int sinad, double time,
                        const std::string& text);
void hflink_report_location(const char* user_agent, const std::string& call,
                            const std::string& nick, double hz, const std::string& to,
                            const std::string& from, const std::string& terminator, int ber,
                            int sinad, double time, double latitude, double longitude,
                            bool airborne, const std::string& text);
// Posts one line now, on the calling thread (every HFLink report ends here).
void hflink_post(const char* user_agent, const std::string& call, const std::string& line,
                 const std::string& nick);

// The HFLink host: "host" or "host:port" (setting "hfLinkReportHost");
// "None" by default. A report copies it when it starts.
void set_hflink_host(const std::string& host);
// An extra file of trusted authorities for HTTPS reports ("hfSystemCaFile").
void set_report_ca_file(const std::string& path);

// Report threads still running.
int running_reports();
// Waits until no report thread runs, at most `ms` on the engine clock;
// true when none runs.
bool wait_for_reports(int ms);

// Limits of every transfer. Tests shorten the time-outs and may send every
// connection to a loopback port ("host:port:127.0.0.1:port", curl's
// CONNECT_TO form) so that no name is looked up.
struct report_transfer_options {
    long connect_timeout_ms = 10000;
    long timeout_ms = 30000;
    std::string connect_to;
    // Where the reports' console lines go (without line feed); empty:
    // standard error.
    std::function<void(const std::string&)> console;
};
void set_report_transfer_options(report_transfer_options options);

}  // namespace net
