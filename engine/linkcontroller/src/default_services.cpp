// The program's remote-site links (HfSystemClient) and activity reports.
#include <atomic>

#include "bus/registry.h"
#include "bus/request.h"
#include "linkcontroller/remote_services.h"
#include "messagetype.pb.h"
#include "net/hf_system_client.h"
#include "settingsdbctrlmsg.pb.h"

namespace linkctl {
namespace {

class unsent_activity_reports final : public activity_reports {
public:
    void shares_report_online(const char*, const std::string&, const std::string&, int, double,
                              double, bool) override {}
    void shares_report_offline(const char*, const std::string&, const std::string&,
                               const std::string&) override {}
    void shares_report_heartbeat(const char*, const std::string&, const std::string&, double,
                                 double, double, bool) override {}
    void hflink_report_call(const char*, const std::string&, const std::string&, double,
                            const std::string&, const std::string&, const std::string&, int, int,
                            double, const std::string&) override {}
    void hflink_report_sounding(const char*, const std::string&, const std::string&, double,
                                const std::string&, const std::string&, int, int,
                                double) override {}
    void hflink_report_location(const char*, const std::string&, const std::string&, double,
                                const std::string&, const std::string&, const std::string&, int,
                                int, uint64_t, double, double, bool,
                                const std::string&) override {}
    void hflink_report_linked(const char*, const std::string&, const std::string&, double,
                              double) override {}
    void hflink_report_unlinked(const char*, const std::string&, const std::string&, double,
                                double) override {}
    void shares_report_call(const char*, const std::string&, const std::string&,
                            const std::string&, const std::string&, double, int, int,
                            double) override {}
    void shares_report_sounding(const char*, const std::string&, const std::string&,
                                const std::string&, double, int, int, double) override {}
    void shares_report_linked(const char*, const std::string&, const std::string&,
                              const std::string&, const std::string&, double, double) override {}
    void shares_report_unlinked(const char*, const std::string&, const std::string&,
                                const std::string&, const std::string&, double,
                                double) override {}
};

class hf_system_site final : public remote_site_client {
public:
    explicit hf_system_site(hf_system_client_options options) : client_(std::move(options)) {}

    void connect(const std::string& address) override { client_.connect(address); }
    bool has_address(const std::string& address) const override {
        return client_.has_address(address);
    }
    bool is_connected() const override { return client_.is_connected(); }
    bool is_proxy_linked() const override { return client_.is_proxy_linked(); }
    void proxy_link() override { client_.proxy_link(); }
    void proxy_unlink() override { client_.proxy_unlink(); }
    int send(const std::string& data) override { return client_.send(data); }

private:
    HfSystemClient client_;
};

// The stored value, or `fallback` when the store does not answer or the
// value is empty.
std::string stored_setting(const std::string& name, const std::string& fallback) {
    static const std::atomic<bool> always{true};
    SettingsDbCtrlMsg msg;
    msg.set_type(GET_SETTING);
    msg.set_config_name(name);
    const bus::reply reply =
        bus::request_for(mailbox::settingsdb_ctrl_lock, mailbox::settingsdb_ctrl_req,
                         mailbox::settingsdb_ctrl_rep, msg.SerializeAsString(), always, 5000);
    SettingsDbCtrlMsg answer;
    if (!reply || !answer.ParseFromString(reply.message) || answer.type() != OK ||
        answer.config_value().empty()) {
        return fallback;
    }
    return answer.config_value();
}

}  // namespace

std::unique_ptr<remote_site_client> make_hf_system_remote_site_client() {
    hf_system_client_options options;
    options.login = stored_setting("hfSystemLogin", options.login);
    options.ca_file = stored_setting("hfSystemCaFile", "");
    return std::make_unique<hf_system_site>(std::move(options));
}

std::shared_ptr<activity_reports> make_unsent_activity_reports() {
    return std::make_shared<unsent_activity_reports>();
}

}  // namespace linkctl
