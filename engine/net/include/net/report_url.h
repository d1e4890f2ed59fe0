#pragma once
// Which SHARES service addresses the reports post to: "http://host..." or
// "https://host..." (scheme in any case) with a host and no blank or control
// character before the path. Anything else, the default "NotSet", "None" and
// "http:/host" among them, posts nothing. The settings page checks a typed
// address with the same rule, so that what it takes is what the reports use.

#include <string>

namespace net {

bool report_service_url(const std::string& url);

// Which HFLink hosts the reports post to ("http://" + host +
// "/log/postit.php"): a host name, a dotted IPv4 address or an IPv6 address
// in brackets, optionally followed by ":" and a port of 1 to 65535. A user,
// a path, a query or a blank would change where the form goes; such a text,
// "None" and the empty text post nothing.
bool report_hflink_host(const std::string& host);

}  // namespace net
