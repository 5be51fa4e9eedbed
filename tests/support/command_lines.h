// A test of how a tool answers its command line before it reads a file:
// one table type for its refusals and its answers, the checker that runs
// them, and the checks of its help and of a closed standard output. Each
// tool's test keeps its own rows.
#ifndef TESTS_SUPPORT_COMMAND_LINES_H_
#define TESTS_SUPPORT_COMMAND_LINES_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli.h"

namespace testing_support {

/// A command line and what the tool does with it.
struct CommandLineCase {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

/// A test of a tool that names itself |tool| in its messages and prints
/// |usage| after each refusal of its command line.
class CommandLineTest : public CliTest {
 protected:
  CommandLineTest(std::string program, std::string tool, std::string usage)
      : CliTest(std::move(program)),
        tool_(std::move(tool)),
        usage_(std::move(usage)) {}

  /// |args| refused: status 1, nothing on standard output, and "TOOL:
  /// |reason|" and the usage line on standard error.
  CommandLineCase refused(std::vector<std::string> args,
                          const std::string& reason) const {
    return {std::move(args), 1, "", tool_ + ": " + reason + "\n" + usage_};
  }

  /// Runs each of |cases| where the file |output| holds "precious", and
  /// checks its status and both streams, and that |output| is as it was.
  void expect_command_lines(const std::vector<CommandLineCase>& cases,
                            const std::string& output) const {
    put(output, "precious");
    for (const CommandLineCase& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.args));
      expect_run(run(c.args), c.status, c.out, c.err);
      EXPECT_EQ("precious", get(output));
    }
  }

  /// Checks that --help prints, on standard output alone, the usage line
  /// first and |shown| further on, and that |abbreviated| prints the same.
  void expect_help(const std::string& shown,
                   const std::string& abbreviated) const {
    const RunResult help = run({"--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_EQ(usage_, help.out.substr(0, usage_.size()));
    EXPECT_NE(std::string::npos, help.out.find(shown));
    EXPECT_EQ("", help.err);
    EXPECT_EQ(help.out, run({abbreviated}).out);
  }

  /// With standard output closed, the help and the version are lost: a
  /// failure, said of standard output.
  void expect_closed_output_fails() const {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(option);
      expect_run(run({option}, {1}), 1, "",
                 "standard output: Bad file descriptor\n");
    }
  }

 private:
  std::string tool_;
  std::string usage_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_COMMAND_LINES_H_
