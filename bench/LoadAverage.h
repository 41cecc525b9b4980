#pragma once

// The machine's load while a benchmark ran, printed beside its goals: figures taken on a busy machine
// read differently from those of a quiet one.

#include <cstdio>
#include <string>

namespace quenbrook::bench {

// "load 1.23" (the one-minute average of /proc/loadavg), or "load unknown".
inline std::string loadNote() {
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    double load = -1;
    if (file) {
        if (std::fscanf(file, "%lf", &load) != 1) {
            load = -1;
        }
        std::fclose(file);
    }
    if (load < 0) {
        return "load unknown";
    }
    char text[32];
    std::snprintf(text, sizeof text, "load %.2f", load);
    return text;
}

}  // namespace quenbrook::bench
