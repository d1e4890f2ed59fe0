// The program's remote-site links (HfSystemClient) and activity reports
// (net/activity_reports.h).
#include <atomic>

#include "bus/registry.h"
#include "bus/request.h"
#include "bus/wire_text.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontroller/remote_services.h"
#include "messagetype.pb.h"
#include "net/activity_reports.h"
#include "net/hf_system_client.h"
#include "settingsdbctrlmsg.pb.h"

namespace linkctl {
namespace {

// The reports as the network services post them.
class posted_activity_reports final : public activity_reports {
public:
    // Like the other methods of this class it passes its arguments on unchanged and keeps nothing,
    // so one object can serve many reports. The linkcontroller constructor creates it only when
    // its hooks bring no reports object of their own.
    void shares_report_online(const char* agent, const std::string& url, const std::string& key,
                              int interval_s, double latitude, double longitude,
                              bool position_response) override {
        net::shares_report_online(agent, url, key, interval_s, latitude, longitude,
                                  position_response);
    }
    void shares_report_offline(const char* agent, const std::string& url, const std::string& key,
                               const std::string& reason) override {
        net::shares_report_offline(agent, url, key, reason);
    }
    void shares_report_heartbeat(const char* agent, const std::string& url,
                                 const std::string& key, double next, double latitude,
                                 double longitude, bool position_response) override {
        net::shares_report_heartbeat(agent, url, key, next, latitude, longitude,
                                     position_response);
    }
    // The hflink reports identify the station by its call sign, the shares reports by URL and key.
    // Many neighbouring parameters are strings, with to before from, so a swapped pair would
    // compile without a complaint.
    void hflink_report_call(const char* agent, const std::string& call, const std::string& network,
                            double hz, const std::string& to, const std::string& from,
                            const std::string& from_type, int ber, int sinad, double time,
                            const std::string& text) override {
        net::hflink_report_call(agent, call, network, hz, to, from, from_type, ber, sinad, time,
                                text);
    }
    void hflink_report_sounding(const char* agent, const std::string& call,
                                const std::string& network, double hz, const std::string& from,
                                const std::string& from_type, int ber, int sinad,
                                double time) override {
        net::hflink_report_sounding(agent, call, network, hz, from, from_type, ber, sinad, time);
    }
    void hflink_report_location(const char* agent, const std::string& call,
                                const std::string& network, double hz, const std::string& to,
                                const std::string& from, const std::string& from_type, int ber,
                                int sinad, uint64_t time_s, double latitude, double longitude,
                                bool airborne, const std::string& text) override {
        // This report takes its time as a whole number, the others as double, hence the cast. A
        // double holds whole numbers exactly up to 2 to the power of 53, so a count of seconds
        // such as 1700000000 loses nothing.
        net::hflink_report_location(agent, call, network, hz, to, from, from_type, ber, sinad,
                                    static_cast<double>(time_s), latitude, longitude, airborne,
                                    text);
    }
    void hflink_report_linked(const char* agent, const std::string& call,
                              const std::string& network, double hz, double time) override {
        net::hflink_report_linked(agent, call, network, hz, time);
    }
    void hflink_report_unlinked(const char* agent, const std::string& call,
                                const std::string& network, double hz, double time) override {
        net::hflink_report_unlinked(agent, call, network, hz, time);
    }
    // Here the frequency follows the two addresses, while the hflink calls put it before them.
    // Keep this in mind when copying an argument list from one family to the other.
    void shares_report_call(const char* agent, const std::string& url, const std::string& key,
                            const std::string& to, const std::string& from, double hz, int ber,
                            int sinad, double time) override {
        net::shares_report_call(agent, url, key, to, from, hz, ber, sinad, time);
    }
    void shares_report_sounding(const char* agent, const std::string& url,
                                const std::string& key, const std::string& from, double hz,
                                int ber, int sinad, double time) override {
        net::shares_report_sounding(agent, url, key, from, hz, ber, sinad, time);
    }
    void shares_report_linked(const char* agent, const std::string& url, const std::string& key,
                              const std::string& to, const std::string& from, double hz,
                              double time) override {
        net::shares_report_linked(agent, url, key, to, from, hz, time);
    }
    void shares_report_unlinked(const char* agent, const std::string& url,
                                const std::string& key, const std::string& to,
                                const std::string& from, double hz, double time) override {
        net::shares_report_unlinked(agent, url, key, to, from, hz, time);
    }
};

class hf_system_site final : public remote_site_client {
public:
    // Taken by value and moved on, so the client owns its settings and the notice callback, and
    // the caller's object is not needed afterwards.
    explicit hf_system_site(hf_system_client_options options) : client_(std::move(options)) {}

    void connect(const std::string& address) override { client_.connect(address); }
    bool has_address(const std::string& address) const override {
        return client_.has_address(address);
    }
    bool is_connected() const override { return client_.is_connected(); }
    bool is_proxy_linked() const override { return client_.is_proxy_linked(); }
    void proxy_link() override { client_.proxy_link(); }
    void proxy_unlink() override { client_.proxy_unlink(); }
    // The client's result is handed back as it is, without an interpretation at this level.
    int send(const std::string& data) override { return client_.send(data); }

private:
    // Held by value: the client lives exactly as long as this adapter. When linkcontroller drops
    // the last shared pointer to the adapter, the client is destroyed with it.
    HfSystemClient client_;
};

// The stored value, or `fallback` when the store does not answer or the
// value is empty.
std::string stored_setting(const std::string& name, const std::string& fallback) {
    // The request wants a running flag, but this function has no controller whose flag it could
    // pass. The flag stays true, so the limit of 5000 given below has to end the wait when no
    // reply comes.
    static const std::atomic<bool> always{true};
    SettingsDbCtrlMsg msg;
    msg.set_type(GET_SETTING);
    msg.set_config_name(name);
    const bus::reply reply =
        bus::request_for(mailbox::settingsdb_ctrl_lock, mailbox::settingsdb_ctrl_req,
                         mailbox::settingsdb_ctrl_rep, msg.SerializeAsString(), always, 5000);
    // A separate message for the answer, so a request without a reply cannot be taken for one.
    SettingsDbCtrlMsg answer;
    // The order of the tests matters: the reply is checked before its text is parsed, and the type
    // before the value. An OK with an empty value ends in the fallback as well, since the store
    // answers an unknown key that way.
    if (!reply || !answer.ParseFromString(reply.message) || answer.type() != OK ||
        answer.config_value().empty()) {
        return fallback;
    }
    return answer.config_value();
}

}  // namespace

// Both settings are read anew for each client, so a changed login reaches the next client made and
// not the existing ones. The reads wait for the store, one after the other, so the caller can be
// held up for two full waits.
std::unique_ptr<remote_site_client> make_hf_system_remote_site_client() {
    hf_system_client_options options;
    // The value already in the options serves as the fallback, so the built-in login survives when
    // none is stored. It is read before the assignment replaces it.
    options.login = stored_setting("hfSystemLogin", options.login);
    options.ca_file = stored_setting("hfSystemCaFile", "");
    // A site that cannot be reached is told to the operator like the
    // controller's own notices, whatever page is open.
    options.tell_operator = [](const std::string& text) {
        // The callback captures nothing and builds a fresh message for each notice, so it stays
        // valid after this function has returned and needs no access to the controller.
        LinkControllerRxMsg notice;
        notice.set_type(LCEVT_USER_EVENT_MESSAGE);
        notice.set_message(bus::to_wire_text(text));
        // Posted straight to the mailbox of controller events, so the notice arrives there without
        // passing through the controller's own methods.
        mailbox::selcallcontroller_rxmsg.post(notice.SerializeAsString());
    };
    // The options are moved as the last step, after all fields are filled; they must not be used
    // after this line.
    return std::make_unique<hf_system_site>(std::move(options));
}

// Returned as a shared pointer because the controller's hooks hold the reports that way, whether
// they are these or a caller's own.
std::shared_ptr<activity_reports> make_posted_activity_reports() {
    return std::make_shared<posted_activity_reports>();
}

}  // namespace linkctl
