// The program's remote-site links and activity reports while the network
// services are not part of the build.
#include <stdexcept>

#include "linkcontroller/remote_services.h"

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

}  // namespace

std::unique_ptr<remote_site_client> make_unavailable_remote_site_client() {
    throw std::runtime_error("remote-site links are not part of this build");
}

std::shared_ptr<activity_reports> make_unsent_activity_reports() {
    return std::make_shared<unsent_activity_reports>();
}

}  // namespace linkctl
