#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quenbrook::test {

// A case name for a table of cases from a readable text ("home trash file" -> "home_trash_file"):
// ASCII letters and digits stay, every other run of characters becomes one '_'. Stable across runs,
// unlike a dump of the parameter's bytes.
inline std::string caseName(std::string_view text) {
    std::string out;
    bool gap = false;
    for (const char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!keep) {
            gap = !out.empty();
            continue;
        }
        if (gap) {
            out += '_';
            gap = false;
        }
        out += c;
    }
    return out.empty() ? std::string("empty") : out;
}

// The name generator for tables whose cases carry a readable `name`.
struct CaseNameOf {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return caseName(info.param.name);
    }
};

}  // namespace quenbrook::test
