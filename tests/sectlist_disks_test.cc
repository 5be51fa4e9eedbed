// sectlist on files of several disks: every disk an entry of its own, read
// as sectflat -d reads it; its commands, -s and -l fields; bytes after the
// last disk as a problem of its entry; and every printed command run
// through sh, each disk's plain image byte for byte what sectflat writes of
// the disk alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "d88_builder.h"
#include "sectlist_cli.h"
#include "several_disks.h"

namespace {

using sectlist_testing::command_in;
using sectlist_testing::entries;
using sectlist_testing::split;
using sectlist_testing::stated_size;
using sectlist_testing::value_of;
using several_disks_testing::flat_alone;
using several_disks_testing::marked_disk;
using testing_support::D88Builder;
using testing_support::expect_run;
using testing_support::RunResult;

std::string disk_of(int cylinders, int sides, int mark) {
  return marked_disk(cylinders, sides, mark).bytes();
}

class SectlistDisks : public sectlist_testing::SectlistTest {
 protected:
  // Runs every command of |entry| through sh, as printed, in the order
  // listed, and checks the sizes they state; |err| is what sectflat says
  // on standard error.
  void run_commands(const std::string& entry, const std::string& err) const {
    for (const char* key :
         {"whole disk", "slot image", "whole side", "longest run"}) {
      const std::string command = command_in(value_of(entry, key));
      if (command.empty()) continue;
      SCOPED_TRACE(command);
      const RunResult r = shell(command);
      EXPECT_EQ(0, r.status);
      EXPECT_EQ(command.rfind("sectflat ", 0) == 0 ? err : "", r.err);
    }
  }
};

// Each disk of a file of several is an entry of its own; sectcut's lines
// are the first disk's alone, and every other command carries the disk.
TEST_F(SectlistDisks, EveryDiskIsAnEntry) {
  const std::vector<std::string> disks = {disk_of(2, 2, 1), disk_of(3, 1, 2),
                                          disk_of(1, 2, 3)};
  for (std::size_t count = 1; count <= 3; ++count) {
    SCOPED_TRACE(std::to_string(count) + " disks");
    std::string file;
    for (std::size_t k = 0; k < count; ++k) file += disks[k];
    put("set.d88", file);
    const RunResult r = run({"set.d88"});
    ASSERT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    const std::vector<std::string> found = entries(r.out);
    ASSERT_EQ(count, found.size()) << r.out;

    // -s: a line a disk, its eighth field K/N; -l: the disk first on each
    // line, every side-0 sector of every disk.
    const std::vector<std::string> lines =
        split(run({"-s", "set.d88"}).out, '\n');
    ASSERT_EQ(count, lines.size());
    for (std::size_t k = 1; k <= count; ++k) {
      const std::vector<std::string> fields = split(lines[k - 1], '\t');
      ASSERT_EQ(10u, fields.size());
      EXPECT_EQ(std::to_string(k) + "/" + std::to_string(count), fields[7]);
      EXPECT_EQ(value_of(found[k - 1], "whole side"), fields[4]);
      EXPECT_EQ(value_of(found[k - 1], "whole disk"), fields[5]);
      EXPECT_EQ(value_of(found[k - 1], "slot image"), fields[8]);
    }
    const std::vector<std::string> rows =
        split(run({"-l", "set.d88"}).out, '\n');
    const std::size_t side0_sectors[] = {2 * 16, 3 * 16, 1 * 16};
    std::vector<std::string> expected_column;
    for (std::size_t k = 1; k <= count; ++k) {
      expected_column.insert(expected_column.end(), side0_sectors[k - 1],
                             std::to_string(k));
    }
    std::vector<std::string> disk_column;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      disk_column.push_back(split(rows[i], '\t').at(0));
    }
    EXPECT_EQ(expected_column, disk_column);

    std::size_t start = 0;
    for (std::size_t k = 1; k <= count; ++k) {
      SCOPED_TRACE("disk " + std::to_string(k));
      const std::string& entry = found[k - 1];
      const std::string n = std::to_string(count);
      const std::string tag = count > 1 ? "-" + std::to_string(k) : "";
      const std::string d = count > 1 ? "-d " + std::to_string(k) + " " : "";
      EXPECT_EQ(count > 1 ? "set.d88, disk " + std::to_string(k) + " of " + n +
                                " (at byte " + std::to_string(start) + ")"
                          : "set.d88",
                value_of(entry, "image"));
      EXPECT_EQ("\"disk " + std::to_string(k) + "\"",
                value_of(entry, "disk name"));
      const std::string flat = value_of(entry, "whole disk");
      EXPECT_EQ("sectflat " + d + "set.d88 set" + tag + ".bin",
                flat.substr(0, flat.find("  # ")));
      EXPECT_EQ(k == 2 ? "slotpad set" + tag + " -0 -1d"
                       : "slotpad set" + tag + " -0",
                value_of(entry, "slot image"));
      EXPECT_EQ(k == 1 ? "sectcut set.d88 set-side0.bin 0 1 1 16  # 8192 bytes"
                       : "no command: sectcut reads only the first disk of a "
                         "file",
                value_of(entry, "whole side"));
      EXPECT_EQ("", value_of(entry, "longest run"));
      EXPECT_EQ(std::string::npos, entry.find("warning")) << entry;
      run_commands(entry, "");
      EXPECT_EQ(flat_alone(disks[k - 1]), get("set" + tag + ".bin"));
      start += disks[k - 1].size();
    }

    for (const std::string& name : files()) {
      if (name != "set.d88") std::filesystem::remove(at(name));
    }
  }
}

// -c: one line a disk, each with its -d and its own outputs.
TEST_F(SectlistDisks, ScriptOfEveryDisk) {
  const std::vector<std::string> disks = {disk_of(2, 2, 1), disk_of(3, 1, 2)};
  put("two.d88", disks[0] + disks[1]);
  const RunResult r = run({"-c", "two.d88"});
  expect_run(r, 0,
             "sectflat -d 1 two.d88 two-1.bin && slotpad two-1 -0\n"
             "sectflat -d 2 two.d88 two-2.bin && slotpad two-2 -0 -1d\n",
             "");
  expect_run(shell(r.out), 0, "", "");
  EXPECT_EQ(flat_alone(disks[0]), get("two-1.bin"));
  EXPECT_EQ(flat_alone(disks[1]), get("two-2.bin"));
  EXPECT_EQ(2u * 2 * 16 * 512, get("two-1.p31").size());
  EXPECT_EQ(3u * 2 * 16 * 512, get("two-2.p31").size());
  EXPECT_EQ((std::set<std::string>{"two.d88", "two-1.bin", "two-2.bin",
                                   "two-1.p31", "two-2.p31"}),
            files());
}

// A file cut inside its second disk: that disk is the last, cut short, and
// its entry says so and gives the salvage.
TEST_F(SectlistDisks, CutInsideTheSecondDisk) {
  const std::vector<std::string> disks = {disk_of(2, 2, 1), disk_of(3, 2, 2),
                                          disk_of(1, 2, 3)};
  const std::size_t cut = disks[0].size() + disks[1].size() / 2;
  put("cut.d88", (disks[0] + disks[1] + disks[2]).substr(0, cut));
  const RunResult r = run({"cut.d88"});
  ASSERT_EQ(0, r.status);
  const std::vector<std::string> found = entries(r.out);
  ASSERT_EQ(2u, found.size());
  EXPECT_EQ(
      "cut.d88, disk 2 of 2 (at byte " + std::to_string(disks[0].size()) + ")",
      value_of(found[1], "image"));
  EXPECT_EQ(std::string::npos, found[0].find("warning"));
  EXPECT_NE(
      std::string::npos,
      found[1].find("\nwarning: size field " + std::to_string(disks[1].size()) +
                    " is larger than the file: the image is "
                    "truncated\n"))
      << found[1];
  const std::string flat = value_of(found[1], "whole disk");
  EXPECT_EQ(0u, flat.rfind("refused by sectflat: cylinder 1 side 0: ", 0))
      << flat;
  EXPECT_EQ("sectflat -f 0xe5 -d 2 cut.d88 cut-2.bin",
            command_in(flat).substr(0, 39));
  run_commands(found[0], "");
  // The salvage warns of each sector it fills.
  const RunResult salvaged = shell(command_in(flat));
  EXPECT_EQ(0, salvaged.status);
  EXPECT_EQ(stated_size(command_in(flat)),
            std::to_string(get("cut-2.bin").size()));
  EXPECT_EQ(flat_alone(disks[0]), get("cut-1.bin"));
  // cut-1.bin is there now: -r replaces it.
  expect_run(run({"-c", "-r", "cut.d88"}), 1,
             "sectflat -d 1 cut.d88 cut-1.bin && slotpad cut-1 -0\n",
             "sectlist: cut.d88 disk 2: refused by sectflat: " +
                 flat.substr(21, flat.find("; salvage: ") - 21) +
                 "\n"
                 "sectlist: 2 disks: 1 command, 1 refused\n");
}

// 256 bytes that are no disk after a disk of 348848 bytes, then a second
// disk: the file holds one disk, and what follows it is a warning of its
// entry; sectcut's line reads the file whole, as sectcut does.
TEST_F(SectlistDisks, BytesAfterTheLastDisk) {
  const std::string first = testing_support::disk_2d();
  ASSERT_EQ(348848u, first.size());
  put("junk.d88", first + std::string(256, '\x55') + first);
  const RunResult r = run({"junk.d88"});
  ASSERT_EQ(0, r.status);
  const std::vector<std::string> found = entries(r.out);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ("junk.d88", value_of(found[0], "image"));
  EXPECT_NE(std::string::npos,
            found[0].find("\n\nwarning: 349104 bytes after disk 1 are not a "
                          "D88 disk\n"))
      << found[0];
  EXPECT_EQ("sectflat junk.d88 junk.bin",
            value_of(found[0], "whole disk").substr(0, 26));
  run_commands(found[0],
               "junk.d88: warning: 349104 bytes after disk 1 are not a D88 "
               "disk\n");
  EXPECT_EQ(flat_alone(first), get("junk.bin"));
  const std::vector<std::string> fields =
      split(run({"-s", "junk.d88"}).out, '\t');
  ASSERT_EQ(10u, fields.size());
  EXPECT_EQ("1", fields[6]);
  EXPECT_EQ("1/1", fields[7]);
}

// A first disk whose unused side-1 entries equal its size field, as
// writers leave them: they name the second disk's first byte, which the
// first disk's view never reads as a track.
TEST_F(SectlistDisks, UnusedEntriesAtTheSizeField) {
  D88Builder builder = marked_disk(2, 1, 1);
  const std::uint32_t size = static_cast<std::uint32_t>(builder.bytes().size());
  builder.entry(1, size).entry(3, size);
  const std::string first = builder.bytes();
  const std::string second = disk_of(2, 2, 2);
  put("pair.d88", first + second);
  const RunResult r = run({"pair.d88"});
  ASSERT_EQ(0, r.status);
  const std::vector<std::string> found = entries(r.out);
  ASSERT_EQ(2u, found.size());
  EXPECT_EQ("no tracks", value_of(found[0], "side 1"));
  EXPECT_EQ("slotpad pair-1 -0 -1d", value_of(found[0], "slot image"));
  EXPECT_EQ("2 tracks, not read by sectcut", value_of(found[1], "side 1"));
  EXPECT_EQ(std::string::npos, r.out.find("warning")) << r.out;
  for (const std::string& entry : found) run_commands(entry, "");
  EXPECT_EQ(flat_alone(first), get("pair-1.bin"));
  EXPECT_EQ(flat_alone(second), get("pair-2.bin"));
  EXPECT_EQ(2u * 2 * 16 * 512, get("pair-1.p31").size());
  EXPECT_EQ(2u * 2 * 16 * 512, get("pair-2.p31").size());
}

// Outputs of disks of one file and of other images never meet: "x-1.bin"
// is disk 1's of a file x.d88 of two and the only disk's of x-1.d88.
TEST_F(SectlistDisks, DiskOutputsOfOtherImages) {
  put("x.d88", disk_of(1, 2, 1) + disk_of(1, 2, 2));
  put("x-1.d88", disk_of(1, 2, 3));
  put("x-3.d88", disk_of(1, 2, 4));
  expect_run(run({"-c", "x.d88", "x-1.d88", "x-3.d88"}), 1,
             "sectflat -d 2 x.d88 x-2.bin && slotpad x-2 -0\n"
             "sectflat x-3.d88 x-3.bin && slotpad x-3 -0\n",
             "sectlist: x.d88 disk 1: no command: the output x-1.bin would "
             "also be written for x-1.d88\n"
             "sectlist: x-1.d88: no command: the output x-1.bin would also be "
             "written for x.d88\n"
             "sectlist: 4 disks: 2 commands, 2 refused\n");
}

}  // namespace
