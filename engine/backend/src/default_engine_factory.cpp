// The engine as the program builds it. A component that this tree does not
// hold yet is built as its stand-in (standins.h); each is replaced here by
// the real class as soon as that exists.

#include "backend/engine_parts.h"
#include "backend/standins.h"

std::thread engine_factory::start_thread(const char*, std::function<void()> body) {
    return std::thread(std::move(body));
}

namespace {

class program_engine_factory final : public engine_factory {
public:
    std::unique_ptr<gps_part> make_gps() override { return make_standin_gps(); }
    std::unique_ptr<sound_card_part> make_sound_card() override {
        return make_standin_sound_card();
    }
    std::unique_ptr<modem_part> make_modem(sound_card_part&, uint32_t) override {
        return make_standin_modem();
    }
    std::unique_ptr<link_controller_part> make_link_controller(option_map&) override {
        return make_standin_link_controller();
    }
    std::unique_ptr<radio_controller_part> make_radio_controller() override {
        return make_standin_radio_controller();
    }
};

}  // namespace

engine_factory& default_engine_factory() {
    static program_engine_factory factory;
    return factory;
}
