#include "CaseNames.h"
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

struct LineCase {
    const char* name;
    QStringList arguments;
    CommandLine::Action action;
    QStringList operands;
};

class CommandLineParse : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineParse, OptionsUpToTheEndMarkerTheRestAreOperands) {
    const LineCase& c = GetParam();
    const CommandLine line = CommandLine::parse(c.arguments);
    EXPECT_EQ(line.action(), c.action);
    EXPECT_EQ(line.operands(), c.operands);
    EXPECT_EQ(line.problem().isEmpty(), c.action != CommandLine::Action::error)
        << line.problem().toStdString();
}

using Action = CommandLine::Action;

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineParse,
    ::testing::Values(
        LineCase{"nothing", {}, Action::run, {}},
        LineCase{"files and urls",
                 {"notes.txt", "quenbrook-empty-list:"},
                 Action::run,
                 {"notes.txt", "quenbrook-empty-list:"}},
        LineCase{"help", {"--help"}, Action::help, {}},
        LineCase{"help with a file", {"a.txt", "-h"}, Action::help, {}},
        LineCase{"version", {"-v"}, Action::version, {}},
        LineCase{"the first of help and version", {"--version", "--help"}, Action::version, {}},
        LineCase{"a file named like an option after the marker", {"--", "--help"}, Action::run, {"--help"}},
        LineCase{"a dash alone is a name", {"-"}, Action::run, {"-"}},
        LineCase{"the start at login marker", {"--login-launch"}, Action::run, {"--login-launch"}},
        LineCase{"unknown option", {"--frobnicate", "a.txt"}, Action::error, {}},
        LineCase{"unknown option after help", {"--help", "-x"}, Action::error, {}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            c = c == ' ' ? '_' : c;
        }
        return name;
    });

}  // namespace
