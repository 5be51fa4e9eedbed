// The outputs of the commands of sectlist's default listing at the command
// line: how they are named, and when no command is printed because its
// output would destroy something or another listed image writes it too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "d88_builder.h"
#include "sectlist_cli.h"

namespace {

using sectlist_testing::SectlistCli;
using sectlist_testing::side0_image;
using sectlist_testing::split;
using sectlist_testing::summary_value;

namespace fs = std::filesystem;
using testing_support::expect_run;
using testing_support::RunResult;
using testing_support::standard_track;

struct OutputNameCase {
  const char* image;  // made in the test's folder, folders and all
  const char* output;
};

// Outputs are named after the image, without its last extension, and
// written beside it, in its own folder; output_path's unit tests hold the
// rest of the naming.
TEST_F(SectlistCli, OutputsAreNamedAfterTheImage) {
  const std::string image = side0_image({standard_track(0, 0, 2)});
  const OutputNameCase cases[] = {
      {"dir/sub/sos.D88", "dir/sub/sos-side0.bin"},
      {"dir.x/sos.d88.bak", "dir.x/sos.d88-side0.bin"},
  };
  for (const OutputNameCase& c : cases) {
    SCOPED_TRACE(c.image);
    fs::create_directories(at(c.image).parent_path());
    put(c.image, image);
    const std::string command = std::string("sectcut ") + c.image + " " +
                                c.output + " 0 1 0 2  # 512 bytes";
    EXPECT_EQ(command, summary_value(run({c.image}).out, "whole side"));
    EXPECT_EQ(command, split(run({"-s", c.image}).out, '\t').at(4));
    expect_printed_command_runs(command, c.output);
    fs::remove_all(at(fs::path(c.image).begin()->string()));
    EXPECT_EQ(std::set<std::string>{}, files());
  }
}

// No command is printed that would write into the image, into a D88 disk,
// or into the output of another image listed with it; one that replaces a
// file says so. Outputs lie beside their images, so images of one name in
// different folders never meet.
TEST_F(SectlistCli, OutputsThatWouldDestroySomething) {
  const std::string image = side0_image({standard_track(0, 0, 2)});
  fs::create_directories(at("a"));
  fs::create_directories(at("b"));
  put("a/sos.d88", image);
  put("b/sos.d88", image);
  put("a/sos.dsk", image);
  put("other.d88", image);
  const std::string none =
      "none: a slot image holds 16 sectors of 256 bytes a track; this disk "
      "has 2 of 256";

  // Two images whose outputs have one name, in one folder: also named as
  // "./a/"; the same name twice is one image.
  expect_run(
      run({"-s", "a/sos.d88", "other.d88", "b/sos.d88", "./a/sos.dsk",
           "a/sos.d88"}),
      0,
      "a/sos.d88\t2D\t1\t2\tno command: the output a/sos-side0.bin would "
      "also be written for ./a/sos.dsk (range 0 1 0 2, 512 bytes)\tno "
      "command: the output a/sos.bin would also be written for ./a/sos.dsk "
      "(512 bytes: 1 cylinder, 1 side, 2 sectors of 256 bytes)\t0\t1/1\t" +
          none +
          "\td88\n"
          "other.d88\t2D\t1\t2\tsectcut other.d88 other-side0.bin 0 1 0 2  # "
          "512 bytes\tsectflat other.d88 other.bin  # 512 bytes: 1 cylinder, "
          "1 side, 2 sectors of 256 bytes\t0\t1/1\t" +
          none +
          "\td88\n"
          "b/sos.d88\t2D\t1\t2\tsectcut b/sos.d88 b/sos-side0.bin 0 1 0 2  # "
          "512 bytes\tsectflat b/sos.d88 b/sos.bin  # 512 bytes: 1 cylinder, "
          "1 side, 2 sectors of 256 bytes\t0\t1/1\t" +
          none +
          "\td88\n"
          "./a/sos.dsk\t2D\t1\t2\tno command: the output ./a/sos-side0.bin "
          "would also be written for a/sos.d88 (range 0 1 0 2, 512 "
          "bytes)\tno command: the output ./a/sos.bin would also be written "
          "for a/sos.d88 (512 bytes: 1 cylinder, 1 side, 2 sectors of 256 "
          "bytes)\t0\t1/1\t" +
          none +
          "\td88\n"
          "a/sos.d88\t2D\t1\t2\tno command: the output a/sos-side0.bin would "
          "also be written for ./a/sos.dsk (range 0 1 0 2, 512 bytes)\tno "
          "command: the output a/sos.bin would also be written for "
          "./a/sos.dsk (512 bytes: 1 cylinder, 1 side, 2 sectors of 256 "
          "bytes)\t0\t1/1\t" +
          none + "\td88\n",
      "");
  EXPECT_EQ("sectcut a/sos.d88 a/sos-side0.bin 0 1 0 2  # 512 bytes",
            split(run({"-s", "a/sos.d88", "a/sos.d88"}).out, '\t').at(4));
  // With -o, every output is in one folder: then they meet.
  fs::create_directories(at("out"));
  EXPECT_EQ(
      "no command: the output out/sos.bin would also be written for "
      "b/sos.d88 (512 bytes: 1 cylinder, 1 side, 2 sectors of 256 bytes)",
      split(run({"-s", "-o", "out", "a/sos.d88", "b/sos.d88"}).out, '\t')
          .at(5));
  fs::remove(at("out"));

  // An output that exists already, which the command replaces.
  put("other-side0.bin", "old");
  const RunResult replaced = run({"other.d88"});
  EXPECT_EQ(
      "sectcut other.d88 other-side0.bin 0 1 0 2  # 512 bytes; replaces the "
      "existing other-side0.bin",
      summary_value(replaced.out, "whole side"));
  expect_printed_command_runs(summary_value(replaced.out, "whole side"),
                              "other-side0.bin");

  // An output that is the image itself, by a symbolic or a hard link.
  fs::create_symlink("sos.d88", at("a/sos-side0.bin"));
  const char* itself =
      "no command: the output a/sos-side0.bin would be the image itself "
      "(range 0 1 0 2, 512 bytes)";
  EXPECT_EQ(itself, summary_value(run({"a/sos.d88"}).out, "whole side"));
  fs::remove(at("a/sos-side0.bin"));
  fs::create_hard_link(at("a/sos.d88"), at("a/sos-side0.bin"));
  EXPECT_EQ(itself, summary_value(run({"a/sos.d88"}).out, "whole side"));
  EXPECT_EQ(std::string(itself),
            split(run({"-s", "a/sos.d88"}).out, '\t').at(4));
  EXPECT_EQ(image, get("a/sos.d88"));
  // Another image under that name is a D88 disk, which no tool replaces.
  fs::remove(at("a/sos-side0.bin"));
  fs::create_hard_link(at("b/sos.d88"), at("a/sos-side0.bin"));
  EXPECT_EQ(
      "no command: the output a/sos-side0.bin is a D88 image, which is not "
      "replaced (range 0 1 0 2, 512 bytes)",
      summary_value(run({"a/sos.d88"}).out, "whole side"));
  EXPECT_EQ(image, get("a/sos.d88"));
  EXPECT_EQ(image, get("b/sos.d88"));
}

// No printed command writes over another image listed in the same run, a
// cut one (which sectcut would replace) included, nor over what another
// listed image's command of another kind writes.
TEST_F(SectlistCli, OutputsOfOneRunNeverMeet) {
  const std::string image = side0_image({standard_track(0, 0, 2)});
  put("x.d88", image);
  put("x-side0.bin", image.substr(0, image.size() - 100));
  const RunResult listed = run({"x.d88", "x-side0.bin"});
  EXPECT_EQ(
      "no command: the output x-side0.bin would replace x-side0.bin, an image "
      "listed too (range 0 1 0 2, 512 bytes)",
      summary_value(listed.out, "whole side"));
  EXPECT_EQ(image.substr(0, image.size() - 100), get("x-side0.bin"));

  fs::remove(at("x-side0.bin"));
  put("x-side0.d88", image);
  const RunResult kinds = run({"-s", "x-side0.d88", "x.d88"});
  const auto lines = split(kinds.out, '\n');
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(
      "no command: the output x-side0.bin would also be written for x.d88 "
      "(512 bytes: 1 cylinder, 1 side, 2 sectors of 256 bytes)",
      split(lines[0], '\t').at(5));
  EXPECT_EQ(
      "no command: the output x-side0.bin would also be written for "
      "x-side0.d88 (range 0 1 0 2, 512 bytes)",
      split(lines[1], '\t').at(4));
}

}  // namespace
