#pragma once

#include <exception>
#include <iostream>

// Qt must never see an exception escape from a slot. A failure that no handler catches ends only
// that handler: its description goes to standard error and the event loop goes on.
template <class Handler>
void run_guarded(const char* name, Handler&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& error) {
        std::cerr << name << ": " << error.what() << std::endl;
    } catch (...) {
        std::cerr << name << ": unknown failure" << std::endl;
    }
}
