// Waiting on a state that a program run by a test reaches in its own
// time, checked again and again up to a bound, instead of a fixed sleep.
#pragma once

#include <chrono>
#include <thread>

// Wine's first start in a prefix takes seconds; a loaded machine more.
inline constexpr auto WAIT_DEADLINE = std::chrono::seconds(60);
inline constexpr auto WAIT_POLL_INTERVAL = std::chrono::milliseconds(20);

// Whether `condition` came true before WAIT_DEADLINE.
template <typename Condition> bool wait_for(Condition condition)
{
    auto deadline = std::chrono::steady_clock::now() + WAIT_DEADLINE;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(WAIT_POLL_INTERVAL);
    }
    return true;
}
