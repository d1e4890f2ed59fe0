// The console program.

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/shell.h"
#include "start_wait.h"

int main(int argc, char** argv) {
    const int result = shell::run_program(argc, argv);
    // A start that gave up on a step still running (a sound server that
    // never answered) must not run the static destructors under it.
    if (shell::start_step_left_running()) {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
