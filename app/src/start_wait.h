#pragma once
// A start-up step that waits on something outside the program. PortAudio's
// device scan is the one known to hang: ALSA's "pulse" device waits for a
// sound server that accepted the connection but does not answer, without
// any time-out of its own. Such a step runs on a thread of its own while
// the GUI thread keeps the splash screen painted; after a few seconds the
// splash says what the start waits for and for how long, and at the bound
// the start gives up on it.
//
// Called from the GUI thread with a QCoreApplication in place; its events
// run meanwhile, so a shut-down signal (which quits the application) ends
// the wait too. Times are read from the engine clock (bus::clock()).

#include <QString>

#include <chrono>
#include <functional>

namespace shell {

struct start_wait_limits {
    // Until then the splash says nothing of the step.
    std::chrono::milliseconds notice_after{3000};
    // Then the start gives up on it.
    std::chrono::milliseconds give_up_after{60000};
};

enum class start_wait_result {
    done,     // the step ended
    gave_up,  // the bound passed first
    quit,     // the application was asked to quit first
};

// Runs `job` on a thread of its own and returns once it has ended, once the
// bound has passed or once the application is asked to quit. In the last
// two cases the job is left running on its (detached) thread and
// start_step_left_running() turns true. `say` is called with the splash
// text: "Waiting for <what>... N s", once notice_after has passed and then
// each second; the first of those also goes to standard error.
start_wait_result wait_for_start_step(const QString& what, std::function<void()> job,
                                      const std::function<void(const QString&)>& say,
                                      const start_wait_limits& limits = {});

// Whether a step the start gave up on still runs: the program must then end
// without running its static destructors under it.
bool start_step_left_running();

}  // namespace shell
