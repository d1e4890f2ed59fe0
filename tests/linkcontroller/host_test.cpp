// The controller inside the engine host: control commands from the user
// interface's road (ctl_be_req) reach it and their replies come back.
#include "../backend/host_fixture.h"
#include "lc_access.h"
#include "linkcontrollerctrlmsg.pb.h"

namespace hosttest {
namespace {

// The host's fakes, with the real link controller.
class real_lc_factory final : public engine_factory {
public:
    explicit real_lc_factory(fake_world& w) : fakes_(w) {}

    // Every part but the link controller is asked of the fakes, so what the host sends to it and
    // gets back passes through real controller code.
    std::unique_ptr<gps_part> make_gps() override { return fakes_.make_gps(); }
    std::unique_ptr<sound_card_part> make_sound_card() override { return fakes_.make_sound_card(); }
    std::unique_ptr<modem_part> make_modem(sound_card_part& s, uint32_t channel) override {
        return fakes_.make_modem(s, channel);
    }
    std::unique_ptr<link_controller_part> make_link_controller(option_map& options) override {
        auto part = std::make_unique<part_of_host>(options);
        // The part lives on the heap, so this address stays good when the returned pointer is
        // moved into the host.
        controller = &part->controller;
        return part;
    }
    std::unique_ptr<radio_controller_part> make_radio_controller() override {
        return fakes_.make_radio_controller();
    }

    // Null until the host asks for its link controller. The part owns the object, so the pointer
    // must not be used once the host is gone.
    linkcontroller* controller = nullptr;

private:
    struct part_of_host final : link_controller_part {
        explicit part_of_host(option_map& options) : controller(options) {}
        void stop() override { controller.stop(); }
        bool remote_proxy_active() override { return controller.remote_proxy_active(); }
        void deliver_encodermsg(EncoderMsg& m) override { controller.deliver_encodermsg(m); }
        linkcontroller controller;
    };
    fake_factory fakes_;
};

using LinkControllerHostTest = HostTest;

TEST_F(LinkControllerHostTest, ControlCommandsGoThroughTheHost) {
    real_lc_factory lc_factory{world};
    host = std::make_unique<backend>(options, lc_factory);
    // Shows that the host's constructor built its controller through this factory; the loop below
    // dereferences the pointer.
    ASSERT_NE(lc_factory.controller, nullptr);

    // Off, then on: whichever value the controller starts with, a command that had no effect fails
    // one of the two passes.
    for (bool on : {false, true}) {
        LinkControllerCtrlMsg lbt;
        lbt.set_type(LC_SET_LBT_ENABLE);
        lbt.set_value(on);
        const BackendMsg reply = ask(LC_SET_LBT_ENABLE, lbt.SerializeAsString());
        // The envelope keeps the command's type, while the outcome is the type inside the payload.
        EXPECT_EQ(reply.type(), LC_SET_LBT_ENABLE);
        LinkControllerCtrlMsg answer;
        ASSERT_TRUE(answer.ParseFromString(reply.payload()));
        EXPECT_EQ(answer.type(), OK);
        // The reply was posted after the change: reading it here is ordered.
        EXPECT_EQ(linkcontroller_access::lbt_enable_(*lc_factory.controller), on);
    }

    // The request carries its type alone, without a count, and the expected outcome is ERR.
    LinkControllerCtrlMsg retry;
    retry.set_type(LC_SET_ALE_MSG_RETRY_COUNT);
    LinkControllerCtrlMsg refused;
    ASSERT_TRUE(refused.ParseFromString(
        ask(LC_SET_ALE_MSG_RETRY_COUNT, retry.SerializeAsString()).payload()));
    EXPECT_EQ(refused.type(), ERR);
    host->stop();
    // The factory is a local and the host a fixture member, so the host is destroyed here while
    // the factory still exists.
    host.reset();
}

}  // namespace
}  // namespace hosttest
