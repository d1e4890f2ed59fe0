// The controller on the real station database: it starts on the program's
// default settings and follows a channel added through the channel store.
#include <unistd.h>

#include <filesystem>

#include "database/database.h"
#include "database/default_settings.h"
#include "lc_harness.h"
#include "linkcontrollerctrlmsg.pb.h"

namespace lc_test {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto* box : mailbox::registry()) bus::drain(*box);
        dir = fs::temp_directory_path() /
              ("lc_store_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        store = std::make_unique<database>(dir.string());
        insert_default_settings(*store);
    }
    void TearDown() override {
        controller.reset();
        store.reset();
        fs::remove_all(dir);
        for (auto* box : mailbox::registry()) bus::drain(*box);
    }

    // One request through the user interface's road into the controller.
    LinkControllerCtrlMsg ask(MessageType kind) {
        LinkControllerCtrlMsg msg;
        msg.set_type(kind);
        const std::atomic<bool> running{true};
        const bus::reply r = bus::request_for(mailbox::sc_ctrl_lock, mailbox::sc_ctrl_req,
                                              *mailbox::sc_ctrl_rep, msg.SerializeAsString(),
                                              running, 10000);
        EXPECT_EQ(r.status, bus::reply_status::ok);
        LinkControllerCtrlMsg reply;
        reply.ParseFromString(r.message);
        return reply;
    }

    fs::path dir;
    std::unique_ptr<database> store;
    LogCapture log;
    std::unique_ptr<linkcontroller> controller;
};

TEST_F(StoreTest, StartsOnTheDefaultsAndFollowsTheChannelStore) {
    linkcontroller::option_map options;
    controller = std::make_unique<linkcontroller>(options);
    // Answered by the loop: the start-up is behind it.
    EXPECT_EQ(ask(LC_GET_IS_IDLE).type(), OK);
    EXPECT_TRUE(log.has("Started system clients: 0")) << log.dump();
    EXPECT_FALSE(log.has("FATAL"));
    EXPECT_FALSE(log.has("failed to load")) << log.dump();

    ChannelDbCtrlMsg add;
    add.set_type(NEW_CHANNEL);
    add.set_name("CH9");
    add.set_frequency(14109000);
    add.set_mode("USB");
    add.set_tx(true);
    const std::atomic<bool> running{true};
    const bus::reply r = bus::request_for(mailbox::channeldb_ctrl_lock, mailbox::channeldb_ctrl_req,
                                          mailbox::channeldb_ctrl_rep, add.SerializeAsString(),
                                          running, 10000);
    ASSERT_EQ(r.status, bus::reply_status::ok);
    // The event is taken in a pass; a control request answered after it
    // comes from a later pass.
    ASSERT_TRUE(wait_real([] { return mailbox::channeldb_events_lc.empty(); }));
    ask(LC_GET_IS_IDLE);
    controller->stop();
    const auto& channels = A::channels_(*controller);
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].name, "CH9");
    EXPECT_EQ(channels[0].frequency, 14109000);
}

}  // namespace
}  // namespace lc_test
