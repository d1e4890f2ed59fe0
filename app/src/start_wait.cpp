/*
 * Runs a blocking start-up step on its own thread while a local event loop keeps the GUI thread
 * responsive. A timer polls the step's shared state and the clock, reports a long wait, and ends
 * the loop when the step finishes or the limit passes. The outcome is settled under the state's
 * lock, after which the thread is either joined or left to run detached and counted until its job
 * returns.
 */
#include "start_wait.h"

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "bus/clock.h"
#include "bus/log.h"

namespace shell {
namespace {

// How often the GUI thread looks at the step and the clock.
constexpr int look_ms = 50;

std::atomic<int> steps_left_running{0};

// Shared by the GUI thread and the step's thread, which may outlive the
// wait.
struct step_state {
    std::mutex lock;
    bool finished = false;
    bool abandoned = false;
};

}  // namespace

start_wait_result wait_for_start_step(const QString& what, std::function<void()> job,
                                      const std::function<void(const QString&)>& say,
                                      const start_wait_limits& limits) {
    auto state = std::make_shared<step_state>();
    // The job is moved into the thread and the state is shared, since both may be used after this
    // function has returned.
    std::thread worker([state, job = std::move(job)] {
        job();
        std::lock_guard<std::mutex> guard(state->lock);
        state->finished = true;
        if (state->abandoned) --steps_left_running;
    });
    const auto finished = [&state] {
        std::lock_guard<std::mutex> guard(state->lock);
        return state->finished;
    };

    const bus::time_point start = bus::now();
    long long said = -1;
    bool decided = false;
    // Stays quit when something other than look ends the loop.
    start_wait_result result = start_wait_result::quit;
    QEventLoop loop;
    const auto look = [&] {
        if (decided) return;
        const auto waited = bus::now() - start;
        if (finished()) {
            result = start_wait_result::done;
        } else if (waited >= limits.give_up_after) {
            result = start_wait_result::gave_up;
        } else {
            if (waited >= limits.notice_after) {
                const long long seconds =
                    std::chrono::duration_cast<std::chrono::seconds>(waited).count();
                // Looks come many times a second, but the text changes once: waits of 3000 and
                // 3050 ms both give 3, so only the first is shown.
                if (seconds != said) {
                    const QString text = QStringLiteral("Waiting for ") + what +
                                         QStringLiteral("... %1 s").arg(seconds);
                    if (said < 0) {
                        std::cerr << text.toLocal8Bit().constData() << std::endl;
                        bus::post_log_line(bus::log_level::info, "", 0,
                                           "start-up waits for " + what.toStdString());
                    }
                    said = seconds;
                    say(text);
                }
            }
            return;
        }
        decided = true;
        loop.quit();
    };
    QTimer timer;
    timer.setInterval(look_ms);
    QObject::connect(&timer, &QTimer::timeout, &loop, look);
    // A loop.quit() before exec() has no effect, hence the check of decided below.
    look();
    if (!decided) {
        timer.start();
        // Returns early when the application is asked to quit.
        loop.exec();
        timer.stop();
    }

    bool ended = false;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        ended = state->finished;
        if (ended) {
            // The step may have finished since the last look, so gave_up becomes done; quit
            // stands, as the application was asked to end.
            if (result == start_wait_result::gave_up) result = start_wait_result::done;
        } else {
            state->abandoned = true;
            // Counted under the same lock in which the worker reads abandoned, so its decrement
            // cannot come before this increment.
            ++steps_left_running;
        }
    }
    if (result == start_wait_result::done && said >= 0) {
        const long long seconds =
            std::chrono::duration_cast<std::chrono::seconds>(bus::now() - start).count();
        bus::post_log_line(bus::log_level::info, "", 0,
                           what.toStdString() + " answered after " + std::to_string(seconds) +
                               " s");
    }
    if (ended)
        worker.join();
    else
        worker.detach();
    return result;
}

bool start_step_left_running() { return steps_left_running.load() > 0; }

}  // namespace shell
