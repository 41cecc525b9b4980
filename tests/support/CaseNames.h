#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <concepts>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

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

namespace quenbrook::test {

// A case whose `name` is text: what GoogleTest prints for it in failure messages ("where GetParam()
// = home trash file"), instead of a dump of its bytes.
template <typename Case>
concept NamedCase = std::is_class_v<Case> && std::is_aggregate_v<Case> && requires(const Case& c) {
    requires std::convertible_to<decltype(c.name), std::string_view> ||
        std::same_as<std::remove_cvref_t<decltype(c.name)>, QString>;
};

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
    if constexpr (std::same_as<std::remove_cvref_t<decltype(c.name)>, QString>) {
        *os << c.name.toStdString();
    } else {
        *os << std::string_view(c.name);
    }
}

}  // namespace quenbrook::test

// GoogleTest finds a printer by argument-dependent lookup, in the namespace of the case's type:
// the tables' types live in a file's unnamed namespace (at the top or in quenbrook, quenbrook::platform
// or quenbrook::test) or at the top, so the printer is declared in each of them. An unnamed
// namespace is one per translation unit and enclosing namespace, so these are the test file's own.
using quenbrook::test::PrintTo;
namespace {
using quenbrook::test::PrintTo;
}  // namespace
namespace quenbrook {
namespace {
using quenbrook::test::PrintTo;
}  // namespace
}  // namespace quenbrook
namespace quenbrook::platform {
namespace {
using quenbrook::test::PrintTo;
}  // namespace
}  // namespace quenbrook::platform
namespace quenbrook::test {
namespace {
using quenbrook::test::PrintTo;
}  // namespace
}  // namespace quenbrook::test
