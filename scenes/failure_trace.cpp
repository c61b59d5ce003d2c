#include "scenes/failure_trace.h"

#include <filesystem>

namespace {

// The folder and name of a source file: enough to find it, without the build machine's path.
std::string short_file_name(const char* file) {
    const std::filesystem::path path(file);
    return (path.parent_path().filename() / path.filename()).generic_string();
}

std::string step_line(const FailedStep& step) {
    const std::source_location& where = step.where();
    return "step \"" + step.step() + "\" in " + where.function_name() + " (" +
           short_file_name(where.file_name()) + ":" + std::to_string(where.line()) + ")";
}

// OpenCV ends its messages with a line break; the account puts its own.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::exception_ptr nested_in(const std::exception& error) {
    const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
    return nested ? nested->nested_ptr() : nullptr;
}

}  // namespace

FailedStep::FailedStep(std::string step, const std::source_location& where)
    : std::runtime_error(step + " failed"), step_(std::move(step)), where_(where) {}

FailureAccount account_for(const std::exception_ptr& failure) {
    FailureAccount account;
    std::exception_ptr current = failure;
    while (current) {
        try {
            std::rethrow_exception(current);
        } catch (const FailedStep& step) {
            account.trace.push_back(step_line(step));
            current = nested_in(step);
        } catch (const std::exception& error) {
            const std::string what = trimmed(error.what());
            // The first failure met is what the caller was told; deeper ones are its causes.
            account.trace.push_back((account.description.empty() ? "failure: " : "caused by: ") +
                                    what);
            if (account.description.empty()) account.description = what;
            current = nested_in(error);
        } catch (...) {
            account.trace.push_back(account.description.empty() ? "failure: unknown"
                                                                : "caused by: unknown");
            current = nullptr;
        }
    }
    if (account.description.empty()) account.description = "unknown failure";
    return account;
}
