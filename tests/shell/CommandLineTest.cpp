/*
 * Checks how CommandLine::parse sorts arguments into an action, operands and start markers, and
 * how argumentsOf turns a raw argv into strings. One parameterized body runs over a table of
 * cases, so a further parsing rule takes a row and no new test code. A separate test follows bytes
 * that are not UTF-8 from argv through argumentsOf and back out through encodePath.
 */
#include "CaseNames.h"
#include "platform/files/NativePath.h"
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

struct LineCase {
    const char* name;
    QStringList arguments;
    CommandLine::Action action;
    QStringList operands;
    // Index into operands, not into arguments: for a.txt, "--", "quenbrook-empty-list:", b the
    // marker is dropped and the expected value is 1.
    qsizetype firstFileOnly = -1;  // -1: none came after "--" (operands.size())
    QStringList startMarkers = {};
};

class CommandLineParse : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineParse, OptionsUpToTheEndMarkerTheRestAreOperands) {
    const LineCase& c = GetParam();
    const CommandLine line = CommandLine::parse(c.arguments);
    EXPECT_EQ(line.action(), c.action);
    // Just the run rows expect operands. "--frobnicate" and "-h" both come with a.txt, and both
    // rows expect an empty list.
    EXPECT_EQ(line.operands(), c.operands);
    // With no "--" the expected index is one past the last operand, for example 2 for two plain
    // operands.
    EXPECT_EQ(line.firstFileOnly(), c.firstFileOnly < 0 ? c.operands.size() : c.firstFileOnly);
    EXPECT_EQ(line.startMarkers(), c.startMarkers);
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
        LineCase{
            "a file named like an option after the marker", {"--", "--help"}, Action::run, {"--help"}, 0},
        LineCase{"a file named like a url after the marker",
                 {"a.txt", "--", "quenbrook-empty-list:", "b"},
                 Action::run,
                 {"a.txt", "quenbrook-empty-list:", "b"},
                 1},
        LineCase{"a dash alone is a name", {"-"}, Action::run, {"-"}},
        LineCase{"the start at login marker", {"--login-launch"}, Action::run, {}, -1, {"--login-launch"}},
        LineCase{"the bus start marker", {"--bus-launch", "x"}, Action::run, {"x"}, -1, {"--bus-launch"}},
        LineCase{"a file named like the start marker after the end marker",
                 {"--", "--login-launch"},
                 Action::run,
                 {"--login-launch"},
                 0},
        LineCase{"unknown option", {"--frobnicate", "a.txt"}, Action::error, {}},
        LineCase{"unknown option after help", {"--help", "-x"}, Action::error, {}}),
    [](const auto& info) {
        // GoogleTest takes letters, digits and underscores in these names and needs them unique,
        // so "help with a file" becomes help_with_a_file.
        std::string name = info.param.name;
        for (char& c : name) {
            c = c == ' ' ? '_' : c;
        }
        return name;
    });

// argv as the system gives it: a name that is not UTF-8 keeps its bytes, for the path to reach the file.
TEST(CommandLineArguments, ANameThatIsNotUtf8KeepsItsBytes) {
    // The bytes ff and fe cannot occur in UTF-8, while c3 a9 is the valid encoding of U+00E9.
    const char* argv[] = {"quenbrook", "--", "/tmp/bad-\xff\xfe-name.txt", "caf\xc3\xa9"};
    const QStringList arguments = CommandLine::argumentsOf(4, argv);
    // Four entries give three strings because the program name is dropped. The assertion also
    // guards the at() calls below.
    ASSERT_EQ(arguments.size(), 3);
    EXPECT_EQ(arguments.at(0), QStringLiteral("--"));
    EXPECT_EQ(platform::encodePath(arguments.at(1)), QByteArray("/tmp/bad-\xff\xfe-name.txt"));
    EXPECT_EQ(arguments.at(2), QStringLiteral("caf\u00e9"));
}

}  // namespace
