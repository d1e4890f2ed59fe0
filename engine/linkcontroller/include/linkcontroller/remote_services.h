#pragma once
// What the link controller uses outside the engine: the websocket links to
// remote HF sites and the activity reports to the SHARES service.
//
// The controller reaches both only through these two small interfaces, so
// the program builds them from the network services while tests put
// recording fakes in their place (linkcontroller_hooks).

#include <cstdint>
#include <memory>
#include <string>

// One link to a remote HF site. The controller's run thread creates,
// connects and destroys the links; backend's relay threads may ask a link
// that carries a call whether its proxy link is up and hand it frames.
class remote_site_client {
public:
    // Closes the connection when it is open and joins the link's thread.
    virtual ~remote_site_client() = default;

    // Stores `address` verbatim as the site to connect to and starts the
    // link's thread. Throws when the thread cannot be started.
    virtual void connect(const std::string& address) = 0;
    // True when `address` is the site's whole address, byte for byte.
    virtual bool has_address(const std::string& address) const = 0;
    // The websocket to the site is open.
    virtual bool is_connected() const = 0;
    // "cmd proxylink" was sent and not yet released.
    virtual bool is_proxy_linked() const = 0;
    // Asks the site to carry its radio for this station ("cmd proxylink").
    virtual void proxy_link() = 0;
    // Releases the site's radio ("cmd proxyunlink").
    virtual void proxy_unlink() = 0;
    // Sends one binary frame; -1 when it could not be sent.
    virtual int send(const std::string& data) = 0;
};

// The SHARES and HFLink reports the controller starts. Each call copies its
// arguments, starts the post on a thread of its own and returns at once;
// nothing comes back. `key` is a secret and never appears in a log line.
// Addresses and text heard on the air are passed as they were received.
class activity_reports {
public:
    virtual ~activity_reports() = default;

    // HFLink activity lines; `call` is the station's HFLink call sign,
    // `network` the HFLink name of the network ("H2F2N2" for "HFN").
    virtual void hflink_report_call(const char* user_agent, const std::string& call,
                                    const std::string& network, double hz,
                                    const std::string& to, const std::string& from,
                                    const std::string& from_type, int ber, int sinad,
                                    double time, const std::string& text) = 0;
    virtual void hflink_report_sounding(const char* user_agent, const std::string& call,
                                        const std::string& network, double hz,
                                        const std::string& from, const std::string& from_type,
                                        int ber, int sinad, double time) = 0;
    // `time_s`: the decode time in whole seconds.
    virtual void hflink_report_location(const char* user_agent, const std::string& call,
                                        const std::string& network, double hz,
                                        const std::string& to, const std::string& from,
                                        const std::string& from_type, int ber, int sinad,
                                        uint64_t time_s, double latitude, double longitude,
                                        bool airborne, const std::string& text) = 0;
    virtual void hflink_report_linked(const char* user_agent, const std::string& call,
                                      const std::string& network, double hz, double time) = 0;
    virtual void hflink_report_unlinked(const char* user_agent, const std::string& call,
                                        const std::string& network, double hz, double time) = 0;

    // SHARES posts of calls, soundings and links heard or made.
    virtual void shares_report_call(const char* user_agent, const std::string& url,
                                    const std::string& key, const std::string& to,
                                    const std::string& from, double hz, int ber, int sinad,
                                    double time) = 0;
    virtual void shares_report_sounding(const char* user_agent, const std::string& url,
                                        const std::string& key, const std::string& from,
                                        double hz, int ber, int sinad, double time) = 0;
    virtual void shares_report_linked(const char* user_agent, const std::string& url,
                                      const std::string& key, const std::string& to,
                                      const std::string& from, double hz, double time) = 0;
    virtual void shares_report_unlinked(const char* user_agent, const std::string& url,
                                        const std::string& key, const std::string& to,
                                        const std::string& from, double hz, double time) = 0;

    virtual void shares_report_online(const char* user_agent, const std::string& url,
                                      const std::string& key, int interval_s, double latitude,
                                      double longitude, bool position_response) = 0;
    virtual void shares_report_offline(const char* user_agent, const std::string& url,
                                       const std::string& key, const std::string& reason) = 0;
    // `next`: the time of the next heartbeat, seconds since 1970.
    virtual void shares_report_heartbeat(const char* user_agent, const std::string& url,
                                         const std::string& key, double next, double latitude,
                                         double longitude, bool position_response) = 0;
};

namespace linkctl {

// The program's own services. A remote-site link is an HfSystemClient with
// the login ("hfSystemLogin") and extra CA file ("hfSystemCaFile") read
// from the settings store when it is built; the reports are posted by the
// network services (net/activity_reports.h).
std::unique_ptr<remote_site_client> make_hf_system_remote_site_client();
std::shared_ptr<activity_reports> make_posted_activity_reports();

}  // namespace linkctl
