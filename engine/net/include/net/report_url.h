#pragma once
// Which SHARES service addresses the reports post to: "http://host..." or
// "https://host..." (scheme in any case) with a host and no blank or control
// character before the path. Anything else, the default "NotSet", "None" and
// "http:/host" among them, posts nothing. The settings page checks a typed
// address with the same rule, so that what it takes is what the reports use.

#include <string>

namespace net {

bool report_service_url(const std::string& url);

}  // namespace net
