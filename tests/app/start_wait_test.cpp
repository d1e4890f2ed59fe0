// A start-up step that does not answer (a sound server that took the
// connection and went silent): the splash says what the start waits for,
// and the start gives up at its bound instead of hanging.

#include <QApplication>
#include <QCoreApplication>
#include <QSplashScreen>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "bus/clock.h"
#include "capture.h"
#include "in_process.h"
#include "program_fixture.h"
#include "start_wait.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

// A step the test holds until it lets it go.
struct held_step {
    std::mutex lock;
    std::condition_variable cv;
    bool released = false;
    std::atomic<bool> ended{false};

    void run() {
        std::unique_lock<std::mutex> guard(lock);
        cv.wait(guard, [this] { return released; });
        ended = true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> guard(lock);
            released = true;
        }
        cv.notify_all();
    }
    // Lets the step end and waits for its thread to leave it.
    bool release_and_wait() {
        release();
        const auto bound = std::chrono::steady_clock::now() + 10s;
        while (!ended || shell::start_step_left_running()) {
            if (std::chrono::steady_clock::now() > bound) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

// Moves the engine clock a quarter second every few milliseconds of real
// time, from the event loop the wait runs, until `stop` answers true; then
// does `then` once and holds the clock still, so a step released there is
// seen to end before the clock reads later.
class clock_driver {
public:
    clock_driver(bus::manual_clock& clock, std::function<bool()> stop, std::function<void()> then) {
        QObject::connect(&timer_, &QTimer::timeout, [this, &clock, stop, then] {
            if (stop()) {
                timer_.stop();
                if (then) then();
                return;
            }
            clock.advance(250ms);
        });
        timer_.start(2);
    }

private:
    QTimer timer_;
};

struct said_line {
    QString text;
    std::chrono::milliseconds at;
};

struct wait_case {
    const char* name;
    std::chrono::milliseconds step_ends;  // engine time; 0: never
    std::chrono::milliseconds app_quits;  // engine time; 0: never
    shell::start_wait_result result;
    bool says;
};

TEST(StartWait, NamesTheStepOnTheSplashAndBoundsTheWait) {
    int argc = 1;
    char name[] = "start_wait_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    const std::vector<wait_case> cases{
        {"answers before the notice", 2500ms, 0ms, shell::start_wait_result::done, false},
        {"answers after ten seconds", 10s, 0ms, shell::start_wait_result::done, true},
        {"never answers", 0ms, 0ms, shell::start_wait_result::gave_up, true},
        {"the operator quits meanwhile", 0ms, 5s, shell::start_wait_result::quit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus::manual_clock clock;
        bus::scoped_clock installed(clock);
        const bus::time_point start = clock.now();
        auto step = std::make_shared<held_step>();
        std::vector<said_line> said;
        const auto elapsed = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
        };

        // A step that answers after the notice, or a quit, comes once the
        // notice was given.
        const auto reached = [&](std::chrono::milliseconds at) {
            return at > 0ms && elapsed() >= at && (said.empty() ? !c.says : true);
        };
        std::unique_ptr<clock_driver> driver;
        if (c.step_ends > 0ms)
            driver = std::make_unique<clock_driver>(
                clock, [&] { return reached(c.step_ends); }, [step] { step->release(); });
        else if (c.app_quits > 0ms)
            driver = std::make_unique<clock_driver>(
                clock, [&] { return reached(c.app_quits); }, [] { QCoreApplication::quit(); });
        else
            driver = std::make_unique<clock_driver>(clock, [] { return false; }, nullptr);

        console out;
        const auto result = shell::wait_for_start_step(
            QStringLiteral("the thing"), [step] { step->run(); },
            [&](const QString& text) { said.push_back({text, elapsed()}); });
        out.take();
        driver.reset();

        EXPECT_EQ(result, c.result);
        EXPECT_EQ(shell::start_step_left_running(), c.step_ends == 0ms);
        if (c.result == shell::start_wait_result::gave_up) {
            EXPECT_GE(elapsed(), 60s);
        }
        EXPECT_EQ(!said.empty(), c.says);
        long long previous = 0;
        for (const auto& line : said) {
            // Said from three seconds on, with the seconds as the clock read them.
            EXPECT_GE(line.at, 3s) << line.text.toStdString();
            const QString prefix = QStringLiteral("Waiting for the thing... ");
            ASSERT_TRUE(line.text.startsWith(prefix)) << line.text.toStdString();
            const long long seconds = line.text.mid(prefix.size()).chopped(2).toLongLong();
            EXPECT_EQ(seconds, line.at.count() / 1000) << line.text.toStdString();
            EXPECT_GT(seconds, previous);
            previous = seconds;
        }
        // Standard error hears of it once.
        EXPECT_EQ(out.err().find("Waiting for the thing... ") != std::string::npos, c.says) << out.err();
        EXPECT_EQ(out.err().find("Waiting for the thing... ") ,
                  out.err().rfind("Waiting for the thing... "));
        EXPECT_TRUE(step->release_and_wait());
        EXPECT_FALSE(shell::start_step_left_running());
    }
}

// The whole start with a sound system that never answers its scan: the
// splash names it, the start ends after a minute of engine time with the
// reason, and nothing after the sound system was built.
TEST(ProgramInProcess, ASoundSystemThatDoesNotAnswerIsNamedAndGivenUp) {
    program_env env;
    env.store_loopback_settings();
    env.enter();
    bus::manual_clock clock;
    bus::scoped_clock installed(clock);
    auto step = std::make_shared<held_step>();

    std::vector<std::string> steps;
    std::vector<QString> splash_texts;
    QString failure;
    std::unique_ptr<QTimer> watch;
    shell::shell_hooks hooks;
    hooks.sound_system = [step] { step->run(); };
    hooks.start_failure = [&](const QString& message) { failure = message; };
    hooks.step = [&](const std::string& s) {
        steps.push_back(s);
        if (s != "splash screen") return;
        // What the splash shows, read from the event loop the start runs
        // while it waits; the engine clock moves meanwhile.
        watch = std::make_unique<QTimer>();
        QObject::connect(watch.get(), &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* splash = qobject_cast<QSplashScreen*>(w))
                    if (splash_texts.empty() || splash_texts.back() != splash->message())
                        splash_texts.push_back(splash->message());
            clock.advance(250ms);
        });
        watch->start(2);
    };

    console c;
    char name[] = "ulmar";
    char* argv[] = {name, nullptr};
    const int result = shell::run_program(1, argv, hooks);
    watch.reset();
    c.take();

    EXPECT_EQ(result, -1);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("The sound system did not answer within a minute")))
        << failure.toStdString();
    EXPECT_TRUE(contains(c.err(), "Waiting for the sound system (PortAudio)... ")) << c.err();
    bool named = false;
    for (const auto& text : splash_texts)
        named = named || text.startsWith(QStringLiteral("Waiting for the sound system (PortAudio)... "));
    EXPECT_TRUE(named);
    for (const char* later : {"PortAudio initialised", "engine", "bridge", "user interface loaded"})
        EXPECT_EQ(std::find(steps.begin(), steps.end(), later), steps.end()) << later;
    EXPECT_TRUE(shell::start_step_left_running());
    EXPECT_TRUE(step->release_and_wait());
}

}  // namespace
}  // namespace apptest
