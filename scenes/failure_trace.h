#pragma once

#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A step of a handler that failed. The failure it met is nested inside it, so that one exception
// carries the whole way from the handler down to where the failure arose.
class FailedStep : public std::runtime_error {
public:
    FailedStep(std::string step, const std::source_location& where);

    const std::string& step() const { return step_; }
    const std::source_location& where() const { return where_; }

private:
    std::string step_;
    std::source_location where_;
};

// Runs `work` as the step named `step` of the calling function and returns what it returns; a
// failure inside it comes out nested in a FailedStep naming the step and the caller.
template <class Work>
decltype(auto) run_step(std::string_view step, Work&& work,
                        std::source_location where = std::source_location::current()) {
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        std::throw_with_nested(FailedStep(std::string(step), where));
    }
}

// What a user is told of a failure.
struct FailureAccount {
    std::string description;         // the failure's own words
    std::vector<std::string> trace;  // where it arose: one line per step, outermost first
};

FailureAccount account_for(const std::exception_ptr& failure);
