// HFLink activity lines: one shout per event, posted to the log page.
#include <cstdio>
#include <ctime>
#include <string>

#include "net/activity_reports.h"
#include "net/report_url.h"
#include "report_internal.h"

namespace net {
namespace {

struct line_start {
    std::string time_text;  // "[hh:mm:ss]" UTC
    std::string hz;
};

// Whole seconds since the epoch become a UTC time of day, so 3661 gives "[01:01:01]". gmtime_r
// fills a local struct, where gmtime would use one shared between threads.
line_start begin(double hz, double time) {
    const std::time_t t = static_cast<std::time_t>(report::whole_seconds(time));
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "[%02d:%02d:%02d]", parts.tm_hour, parts.tm_min,
                  parts.tm_sec);
    return {text, report::hertz_text(hz)};
}

// Everything other than "TIS", an empty string included, is reported as "TWS".
std::string terminator_text(const std::string& terminator) {
    return terminator == "TIS" ? "TIS" : "TWS";
}

// Higher is better: a ber of 0 gives 30 and 10 gives 20. 31 is handled apart because the
// subtraction would make it -1.
int quality(int ber) { return ber == 31 ? 0 : 30 - ber; }

// In terms of ber, smeter5 needs 0, smeter4 covers 1 to 3, smeter3 4 to 6 and smeter2 7 to 9; from
// 10 up it is smeter1.
const char* smeter(int q) {
    if (q >= 30) return "smeter5";
    if (q >= 27) return "smeter4";
    if (q >= 24) return "smeter3";
    if (q >= 21) return "smeter2";
    return "smeter1";
}

// A ber of 5 and a sinad of 12 give "25 SN 12 smeter3". The number after BER in the finished line
// is thus the quality, not the ber that was passed in.
std::string signal_tail(int ber, int sinad) {
    const int q = quality(ber);
    return std::to_string(q) + " SN " + std::to_string(sinad) + " " + smeter(q);
}

// Unset ("None", empty) or not a host: no post.
bool host_unset(const std::string& host) { return !report_hflink_host(host); }

void post_line(const std::string& agent, const std::string& host, const std::string& call,
               const std::string& line, const std::string& nick) {
    report::post(agent, "http://" + host + "/log/postit.php", [&](CURL* curl) {
        // The nick "HFN" is sent as "H2F2N2" and others unchanged, followed by a space and the
        // call sign.
        const std::string prefix = nick == "HFN" ? "H2F2N2" : nick;
        return report::encode_form(curl, {{"nick", prefix + " " + call},
                                          {"shout", line},
                                          {"email", "linker"},
                                          {"send", ""},
                                          {"Submit", "send"}});
    });
}

// Starts the thread that posts `line` unless the call sign or host is unset;
// the host is the one set when the report starts.
void start(const char* user_agent, const std::string& call, const std::string& nick,
           std::string line) {
    if (call.empty() || call == "NOCALL") return;
    const std::string host = report::hflink_host();
    if (host_unset(host)) return;
    // Everything is captured by value because the thread can outlive the caller's arguments. The
    // user agent is copied into a string, since the pointer alone would not keep its text alive.
    report::launch([agent = std::string(user_agent), call, nick, line = std::move(line), host] {
        post_line(agent, host, call, line, nick);
    });
}

// With a hertz text of "7102000" this gives, for example, "[01:01:01][FRQ
// 7102000][TO][AAA][TIS][BBB][AL0]". Calls and locations share it; soundings have no addressee and
// build their own.
std::string heard_prefix(const line_start& s, const std::string& to, const std::string& from,
                         const std::string& terminator) {
    return s.time_text + "[FRQ " + s.hz + "][TO][" + to + "][" + terminator_text(terminator) +
           "][" + from + "][AL0]";
}

}  // namespace

// Posts on the calling thread, unlike the reports below, and checks only the host: an empty or
// "NOCALL" call sign does not stop it.
void hflink_post(const char* user_agent, const std::string& call, const std::string& line,
                 const std::string& nick) {
    const std::string host = report::hflink_host();
    if (!host_unset(host)) post_line(user_agent, host, call, line, nick);
}

void hflink_report_linked(const char* user_agent, const std::string& call,
                          const std::string& nick, double hz, double time) {
    const line_start s = begin(hz, time);
    start(user_agent, call, nick, s.time_text + "[FRQ " + s.hz + "][LINKED]");
}

void hflink_report_unlinked(const char* user_agent, const std::string& call,
                            const std::string& nick, double hz, double time) {
    const line_start s = begin(hz, time);
    start(user_agent, call, nick, s.time_text + "[FRQ " + s.hz + "][UNLINKED]");
}

void hflink_report_sounding(const char* user_agent, const std::string& call,
                            const std::string& nick, double hz, const std::string& from,
                            const std::string& terminator, int ber, int sinad, double time) {
    const line_start s = begin(hz, time);
    // The fields match heard_prefix() without the "[TO]" pair.
    start(user_agent, call, nick,
          s.time_text + "[FRQ " + s.hz + "][" + terminator_text(terminator) + "][" + from +
              "][AL0]  BER " + signal_tail(ber, sinad));
}

void hflink_report_call(const char* user_agent, const std::string& call, const std::string& nick,
                        double hz, const std::string& to, const std::string& from,
                        const std::string& terminator, int ber, int sinad, double time,
                        const std::string& text) {
    const line_start s = begin(hz, time);
    // An empty text leaves two spaces before "BER", which matches the spacing of a sounding line.
    start(user_agent, call, nick,
          heard_prefix(s, to, from, terminator) + " " + text + " BER " + signal_tail(ber, sinad));
}

void hflink_report_location(const char* user_agent, const std::string& call,
                            const std::string& nick, double hz, const std::string& to,
                            const std::string& from, const std::string& terminator, int ber,
                            int sinad, double time, double latitude, double longitude,
                            bool airborne, const std::string& text) {
    const line_start s = begin(hz, time);
    // The longitude's bracket is left open here; the next statement closes it, with or without the
    // free text after it.
    std::string line = heard_prefix(s, to, from, terminator) + "[CMD][l][ABN " +
                       (airborne ? "1" : "0") + "][" + report::general_text(latitude, 6) + "][" +
                       report::general_text(longitude, 6);
    // With a text of "hello" the line continues "] hello BER "; without one it is "] BER ", with a
    // single space.
    line += text.empty() ? "] BER " : "] " + text + " BER ";
    start(user_agent, call, nick, line + signal_tail(ber, sinad));
}

}  // namespace net
