#pragma once
// The wire protocol between a station and a remote HF site, shared by the
// client (HfSystemClient) and the server (HfSystemServer).
//
// One websocket connection over TLS per site. The opening request carries
// HTTP Basic authorization (RFC 7617). Each binary message is one serialized
// BackendMsg (type, serialized inner message); the text messages are the
// three commands below, without terminator.
//
// This header is compiled as C++17 as well (the websocket users).

#include <string>
#include <string_view>

namespace remote_site {

inline constexpr std::string_view cmd_proxylink = "cmd proxylink";
inline constexpr std::string_view cmd_proxyunlink = "cmd proxyunlink";
inline constexpr std::string_view event_proxylink_timeout = "event proxylink timeout";

// The login built into the system until the operator sets "hfSystemLogin":
// user name, ":", password.
inline constexpr std::string_view default_login = "halvorin:qorvinde";

// RFC 4648 Base64 with padding.
std::string base64_encode(std::string_view bytes);
// Decodes until the first "=" or the first character outside the alphabet;
// a trailing partial group that holds less than one byte is dropped.
std::string base64_decode(std::string_view text);

// "Basic " followed by the Base64 of the login ("user:password").
std::string basic_authorization(std::string_view login);

struct credential {
    std::string user;
    std::string password;
};

// Splits a login at its first ":" (the password may hold more colons); a
// login without a colon is all user name.
credential split_login(std::string_view login);

// Reads an "Authorization" header value: it must begin with "Basic " (case
// as written) and its decoded text must hold a ":". False otherwise.
bool parse_basic_authorization(std::string_view header, credential& out);

// One binary message: the BackendMsg with `type` and `payload`, serialized.
std::string backend_message(int type, const std::string& payload);

// Parses one binary message. On failure `type` holds what was read of the
// type field (0 when nothing) and false is returned.
bool parse_backend_message(const std::string& bytes, int& type, std::string& payload);

}  // namespace remote_site
