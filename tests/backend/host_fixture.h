#pragma once
// Shared fixture of the engine-host tests: a host built on a real database
// (in a fresh directory) and fake components that note what happens to them
// and answer their requests the way the real ones must: once each, on the
// pair's reply mailbox. The working directory is a fresh directory too, so
// debug.log lands there.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/dataif.h"
#include "backend/backend.h"
#include "request_server.h"
#include "database/database.h"
#include "backendmsg.pb.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "encodermsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace hosttest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One request as a fake component received it.
struct received {
    std::string mailbox;
    std::string bytes;
    bool pair_locked;  // the pair's lock was held by the requester meanwhile
};

// What the fakes saw, shared by the factory, the fakes and the test.
class fake_world {
public:
    void note(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock_);
        journal_.push_back(what);
    }
    std::vector<std::string> journal() {
        std::lock_guard<std::mutex> guard(lock_);
        return journal_;
    }
    void record(received r) {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(std::move(r));
    }
    std::vector<received> requests() {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }
    // Requests on these request mailboxes are taken but never answered.
    void silence(const std::string& request_mailbox) {
        std::lock_guard<std::mutex> guard(lock_);
        silent_.insert(request_mailbox);
    }
    bool silent(const std::string& request_mailbox) {
        std::lock_guard<std::mutex> guard(lock_);
        return silent_.count(request_mailbox) > 0;
    }

    std::atomic<bool> remote_link{false};
    std::map<std::string, std::string> options_seen;
    const sound_card_part* sound_card = nullptr;

    // The link controller answers LC_SET_GPS_LOCATION with this result (0:
    // like any other request).
    std::atomic<int> position_answer{0};

    // The GPS receiver: the program's own when set (before the host starts),
    // else the fake below.
    bool real_gps = false;
    // What the fake's serialWork returns, one step per call; -1 when empty.
    struct gps_step {
        int result;
        gps_fix fix;
    };
    void script_gps(std::vector<gps_step> steps) {
        std::lock_guard<std::mutex> guard(lock_);
        gps_script_.insert(gps_script_.end(), steps.begin(), steps.end());
    }
    std::optional<gps_step> next_gps_step() {
        std::lock_guard<std::mutex> guard(lock_);
        if (gps_script_.empty()) return std::nullopt;
        gps_step step = gps_script_.front();
        gps_script_.erase(gps_script_.begin());
        return step;
    }
    std::atomic<int> gps_open_result{0};
    // While set, the fake's closeDriver waits before it starts its handshake.
    std::atomic<bool> gps_close_held{false};

private:
    std::mutex lock_;
    std::vector<std::string> journal_;
    std::vector<received> requests_;
    std::set<std::string> silent_;
    std::vector<gps_step> gps_script_;
};

// Notes each request and answers "<reply mailbox>|<request>", unless the
// request mailbox is silenced.
inline request_server::endpoint recording(fake_world& world, std::mutex* pair_lock,
                                          mailbox::mailbox& req, mailbox::mailbox& rep) {
    return {&req, &rep, [&world, pair_lock, &req, &rep](const std::string& request)
                            -> std::optional<std::string> {
                bool locked = false;
                if (pair_lock) {
                    locked = !pair_lock->try_lock();
                    if (!locked) pair_lock->unlock();
                }
                world.record({req.name(), request, locked});
                if (world.silent(req.name())) return std::nullopt;
                return rep.name() + "|" + request;
            }};
}

// A sample interface with nothing to give: a read reports the interface
// stopping, a write is refused.
class no_samples final : public dataif {
public:
    int read(float*, double*, int* count, bool*) override { return *count = -1; }
    int write(const float*, std::size_t, bool) override { return -1; }
    bool get_sink_sample(float* sample, bool* eom) override {
        *sample = 0.0f;
        *eom = false;
        return false;
    }
    int put_source_samples(const float*, double, unsigned) override { return 0; }
    void set_underrun() override {}
};

class fake_sound_card final : public sound_card_part {
public:
    explicit fake_sound_card(fake_world& w)
        : world_(w),
          server_({recording(w, &mailbox::audio_ctrl_lock, mailbox::audio_ctrl_req,
                             mailbox::audio_ctrl_rep)}) {
        world_.note("sound card built");
    }
    ~fake_sound_card() override { world_.note("sound card destroyed"); }

    // Reads a setting through the settings store, as the real one does.
    int load_config() override {
        SettingsDbCtrlMsg get;
        get.set_type(GET_SETTING);
        get.set_config_name("audioOutputDevice");
        const std::atomic<bool> running{true};
        const bus::reply r =
            bus::request_for(mailbox::settingsdb_ctrl_lock, mailbox::settingsdb_ctrl_req,
                             mailbox::settingsdb_ctrl_rep, get.SerializeAsString(), running, 5000);
        SettingsDbCtrlMsg answer;
        answer.ParseFromString(r.message);
        world_.note("sound card load_config audioOutputDevice=" + answer.config_value());
        return 0;
    }
    int open_device() override {
        world_.note("sound card open_device");
        return 0;
    }
    void stop() override {
        world_.note("sound card stop");
        server_.stop();
    }
    dataif& samples() override { return samples_; }

private:
    fake_world& world_;
    request_server server_;
    no_samples samples_;
};

class fake_modem final : public modem_part {
public:
    fake_modem(fake_world& w, sound_card_part& samples, uint32_t channel)
        : world_(w),
          server_({recording(w, &mailbox::encoder_ctrl_lock, mailbox::encoder_ctrl_req,
                             mailbox::encoder_ctrl_rep),
                   recording(w, &mailbox::decoder_ctrl_lock, mailbox::decoder_ctrl_req,
                             mailbox::decoder_ctrl_rep)}) {
        world_.note(std::string("modem built on ") +
                    (&samples == world_.sound_card ? "the sound card" : "another interface") +
                    " channel " + std::to_string(channel));
    }
    ~fake_modem() override { world_.note("modem destroyed"); }
    void stop() override {
        world_.note("modem stop");
        server_.stop();
    }

private:
    fake_world& world_;
    request_server server_;
};

// Besides answering, a request "ask the radio" on sc_ctrl_req makes its
// thread send a CAT request first, as the real controller's CAT client does.
class fake_link_controller final : public link_controller_part {
public:
    fake_link_controller(fake_world& w, engine_factory::option_map& options)
        : world_(w),
          server_({{&mailbox::sc_ctrl_req, mailbox::sc_ctrl_rep.get(),
                    [this](const std::string& request) { return control(request); }},
                   recording(w, nullptr, mailbox::selcallcontroller_txmsg,
                             mailbox::selcallcontroller_txmsg_rep)}) {
        world_.options_seen = options;
        world_.note("link controller built");
    }
    ~fake_link_controller() override { world_.note("link controller destroyed"); }

    void stop() override {
        world_.note("link controller stop");
        alive_ = false;
        mailbox::cat_ctrl_rep.notify();
        server_.stop();
    }
    bool remote_proxy_active() override { return world_.remote_link; }
    void deliver_encodermsg(EncoderMsg& msg) override {
        world_.record({"deliver_encodermsg", msg.SerializeAsString(), false});
    }

private:
    std::optional<std::string> control(const std::string& request) {
        if (request == "ask the radio") {
            world_.note("link controller asks the radio");
            bus::request(mailbox::cat_ctrl_lock, mailbox::cat_ctrl_req, mailbox::cat_ctrl_rep,
                         "from the link controller", alive_);
        }
        LinkControllerCtrlMsg position;
        if (world_.position_answer != 0 && position.ParseFromString(request) &&
            position.type() == LC_SET_GPS_LOCATION) {
            world_.record({"sc_ctrl_req", request, true});
            position.set_type(static_cast<MessageType>(world_.position_answer.load()));
            return position.SerializeAsString();
        }
        return recording(world_, &mailbox::sc_ctrl_lock, mailbox::sc_ctrl_req,
                         *mailbox::sc_ctrl_rep)
            .answer(request);
    }

    fake_world& world_;
    std::atomic<bool> alive_{true};
    request_server server_;
};

class fake_radio_controller final : public radio_controller_part {
public:
    explicit fake_radio_controller(fake_world& w)
        : world_(w),
          server_({recording(w, &mailbox::cat_ctrl_lock, mailbox::cat_ctrl_req,
                             mailbox::cat_ctrl_rep)}) {
        world_.note("radio controller built");
    }
    ~fake_radio_controller() override { world_.note("radio controller destroyed"); }
    void stop() override {
        world_.note("radio controller stop");
        server_.stop();
    }

private:
    fake_world& world_;
    request_server server_;
};

// Each open and close waits for the reader's next step, as the real
// receiver waits for its idle report (at most 10 s here, noted when it runs
// out), so a host that stops its GPS thread too early is caught.
class fake_gps final : public gps_part {
public:
    explicit fake_gps(fake_world& w) : world_(w) {}
    ~fake_gps() override { world_.note("GPS destroyed"); }
    int openDriver(const std::string& device, int baudrate, int dataBits, int parity,
                   int stopBits, bool rtsCts) override {
        std::ostringstream what;
        what.imbue(std::locale::classic());
        what << "GPS open " << device << " " << baudrate << " " << dataBits << " " << parity
             << " " << stopBits << " " << rtsCts;
        world_.note(what.str());
        await_reader();
        return world_.gps_open_result;
    }
    int closeDriver() override {
        world_.note("GPS close");
        while (world_.gps_close_held) std::this_thread::sleep_for(1ms);
        await_reader();
        return 0;
    }
    int serialWork() override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            ++steps_;
        }
        stepped_.notify_all();
        if (const auto step = world_.next_gps_step()) {
            if (step->result == 1) fix_ = step->fix;
            return step->result;
        }
        std::this_thread::sleep_for(1ms);
        return -1;
    }
    gps_fix fix() const override { return fix_; }

private:
    void await_reader() {
        std::unique_lock<std::mutex> hold(lock_);
        const long seen = steps_;
        if (!stepped_.wait_for(hold, 10s, [&] { return steps_ > seen; }))
            world_.note("GPS reader never answered");
    }

    fake_world& world_;
    gps_fix fix_;
    std::mutex lock_;
    std::condition_variable stepped_;
    long steps_ = 0;
};

class fake_factory final : public engine_factory {
public:
    explicit fake_factory(fake_world& w) : world_(w) {}

    std::unique_ptr<gps_part> make_gps() override {
        if (world_.real_gps) return default_engine_factory().make_gps();
        world_.note("GPS built");
        return std::make_unique<fake_gps>(world_);
    }
    std::unique_ptr<sound_card_part> make_sound_card() override {
        auto card = std::make_unique<fake_sound_card>(world_);
        world_.sound_card = card.get();
        return card;
    }
    std::unique_ptr<modem_part> make_modem(sound_card_part& samples, uint32_t channel) override {
        return std::make_unique<fake_modem>(world_, samples, channel);
    }
    std::unique_ptr<link_controller_part> make_link_controller(option_map& options) override {
        return std::make_unique<fake_link_controller>(world_, options);
    }
    std::unique_ptr<radio_controller_part> make_radio_controller() override {
        return std::make_unique<fake_radio_controller>(world_);
    }
    std::thread start_thread(const char* name, std::function<void()> body) override {
        world_.note(std::string("thread ") + name);
        return engine_factory::start_thread(name, std::move(body));
    }

private:
    fake_world& world_;
};

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string envelope(int type, const std::string& payload) {
    BackendMsg msg;
    msg.set_type(static_cast<MessageType>(type));
    msg.set_payload(payload);
    return msg.SerializeAsString();
}

// Waits in real time, at most `limit`, until `done` holds.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Memory-backed when the system has it: the database's 133 default settings
// are 133 synced commits, which take seconds on a disk.
inline fs::path scratch_directory() {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK | X_OK) == 0)
        return "/dev/shm";
    return fs::temp_directory_path();
}

// Every entry waiting on `box`, oldest first.
inline std::vector<std::string> take_all(mailbox::mailbox& box) {
    std::vector<std::string> out;
    std::string entry;
    while (!box.empty()) {
        entry.clear();
        box.get(entry);
        out.push_back(entry);
    }
    return out;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string tag = std::to_string(::getpid()) + "_" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root = scratch_directory() / ("backend_test_" + tag);
        fs::remove_all(root);
        db_dir = root / "db";
        work_dir = root / "work";
        fs::create_directories(db_dir);
        fs::create_directories(work_dir);
        fs::current_path(work_dir);
        for (auto* box : mailbox::registry()) bus::drain(*box);
        options["db_path"] = db_dir.string();
    }

    void TearDown() override {
        host.reset();
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(root);
    }

    void start() { host = std::make_unique<backend>(options, factory); }

    // Stores settings before the host starts (the defaults do not replace
    // them).
    void store_settings(const std::vector<std::pair<std::string, std::string>>& settings) {
        database db(db_dir.string());
        for (const auto& [name, value] : settings) db.newSetting(name, value);
    }

    // One request through the host, as the user interface sends it; the
    // reply envelope, or an empty message after 5 s without one.
    BackendMsg ask(int type, const std::string& payload) {
        post_request(type, payload);
        return take_reply();
    }
    static void post_request(int type, const std::string& payload) {
        std::lock_guard<std::mutex> guard(mailbox::ctl_be_lock);
        mailbox::ctl_be_req.post(envelope(type, payload));
    }
    static BackendMsg take_reply() {
        BackendMsg reply;
        if (!eventually([] { return !mailbox::ctl_be_rep.empty(); })) {
            ADD_FAILURE() << "no reply on ctl_be_rep";
            return reply;
        }
        std::string bytes;
        mailbox::ctl_be_rep.get(bytes);
        EXPECT_TRUE(reply.ParseFromString(bytes));
        return reply;
    }

    // Every event published so far (accumulated across calls).
    const std::vector<BackendMsg>& events() {
        std::string bytes;
        while (!mailbox::evt_be_pub.empty()) {
            bytes.clear();
            mailbox::evt_be_pub.get(bytes);
            BackendMsg e;
            EXPECT_TRUE(e.ParseFromString(bytes));
            published.push_back(e);
        }
        return published;
    }
    // Waits until an event satisfies `match`.
    bool await_event(const std::function<bool(const BackendMsg&)>& match) {
        return eventually([&] {
            for (const auto& e : events())
                if (match(e)) return true;
            return false;
        });
    }
    // Waits until a log line containing `text` has been published.
    bool await_log(const std::string& text) {
        return await_event([&](const BackendMsg& e) {
            return e.type() == LOG_EVENT && e.payload().find(text) != std::string::npos;
        });
    }
    size_t count_logs(const std::string& text) {
        size_t n = 0;
        for (const auto& e : events())
            if (e.type() == LOG_EVENT && e.payload().find(text) != std::string::npos) ++n;
        return n;
    }

    fs::path root, db_dir, work_dir;
    backend::option_map options;
    fake_world world;
    fake_factory factory{world};
    std::unique_ptr<backend> host;
    std::vector<BackendMsg> published;
};

}  // namespace hosttest
