#pragma once

#include <QString>

#include <string>
#include <vector>

// What the save's error box says of the files that failed: the first few in its text, so that
// the box stays within the screen however many failed, and every one in its details.
struct FailureReport {
    QString text;
    QString details;  // empty when the text names every file
};

FailureReport save_failure_report(const std::vector<std::string>& failed_files,
                                  std::size_t listed = 10);
