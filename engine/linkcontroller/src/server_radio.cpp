// linkcontroller: the transceiver as the remote-site server uses it while a
// client of another station holds it.
#include "linkcontroller/linkcontroller.h"
#include "net/hf_system_server.h"

// Adapts the controller's catctrl calls to the interface the server works with. As a nested class
// it may use the controller's private members.
class linkcontroller::server_radio final : public hf_system_radio {
public:
    explicit server_radio(linkcontroller& controller) : lc_(controller) {}

    // A nonzero result means the query failed and becomes -1. The other methods hand on the
    // controller's result unchanged.
    int scan_status(bool& scanning) override { return lc_.catctrl_scan_status(scanning) ? -1 : 0; }
    int scan_pause(uint32_t channel) override { return lc_.catctrl_scan_pause(channel); }
    int set_frequency(double hz, uint32_t channel) override {
        return lc_.catctrl_set_frequency(hz, channel);
    }
    int set_mode_data() override { return lc_.catctrl_set_mode_data(); }
    int ptt_off() override { return lc_.catctrl_ptt_off(); }
    int scan_resume(uint32_t channel) override { return lc_.catctrl_scan_resume(channel); }

private:
    // Borrowed, so the controller must outlive this object.
    linkcontroller& lc_;
};

std::unique_ptr<hf_system_radio> linkcontroller::make_server_radio() {
    return std::make_unique<server_radio>(*this);
}
