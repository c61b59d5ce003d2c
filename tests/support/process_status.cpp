#include "process_status.h"

#include <fstream>
#include <string>

double status_mib(const char* field) {
    const std::string prefix = std::string(field) + ":";
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(prefix)) return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return -1;
}
