// File names in messages: each tool shows a name's control characters
// escaped on standard error, so that no name can clear a line or forge one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"

namespace {

using testing_support::expect_run;

struct NamedRun {
  const char* tool;
  std::string program;
  std::vector<std::string> args;
  std::string err;
};

// A name that would clear the line and write a message of its own.
const std::string kForged = "notes\033[2K\rgood.d88: listed OK\n.txt";
const std::string kForgedShown =
    "notes\\x1b[2K\\x0dgood.d88: listed OK\\x0a.txt";

TEST(MessageNames, ControlCharactersAreEscapedByEveryTool) {
  const std::vector<NamedRun> runs = {
      {"slotpad",
       SLOTPAD_PATH,
       {kForged, "-0"},
       kForgedShown + ".dsk: No such file or directory\n"},
      {"sectcut",
       SECTCUT_PATH,
       {kForged, "out.bin", "0", "1", "0", "1"},
       kForgedShown + ": No such file or directory\n"},
      {"sectlist",
       SECTLIST_PATH,
       {kForged},
       kForgedShown + ": No such file or directory\n"},
      {"sectflat",
       SECTFLAT_PATH,
       {kForged, "out.bin"},
       kForgedShown + ": No such file or directory\n"},
  };
  for (const NamedRun& run : runs) {
    SCOPED_TRACE(run.tool);
    const testing_support::TempDir dir;
    expect_run(testing_support::run_in(dir.path(), run.program, run.args), 1,
               "", run.err);
  }
}

// DEL and the C1 controls, as UTF-8 (C2 80 to C2 9F), are escaped byte by
// byte; other bytes stay as they are, also where they are no UTF-8.
TEST(MessageNames, WhichBytesAreEscaped) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"a\x7f"
       "b",
       "a\\x7fb"},
      {"a\xc2\x85"
       "b",
       "a\\xc2\\x85b"},
      {"a\xc2\x9f"
       "b",
       "a\\xc2\\x9fb"},
      {"a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},
      {"\xe6\x97\xa5.d88", "\xe6\x97\xa5.d88"},
      {"\x83Q\x81[.d88", "\x83Q\x81[.d88"},
      {"\xff\xfe.d88", "\xff\xfe.d88"},
  };
  for (const auto& [name, shown] : names) {
    SCOPED_TRACE(shown);
    const testing_support::TempDir dir;
    expect_run(
        testing_support::run_in(dir.path(), SECTFLAT_PATH, {name, "out.bin"}),
        1, "", shown + ": No such file or directory\n");
  }
}

}  // namespace
