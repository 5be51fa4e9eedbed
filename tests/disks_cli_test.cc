// Files of several D88 disks at the command line: each disk is found where
// the one before it ends, sectflat writes the one chosen with -d, and bytes
// after the last disk are reported, never dropped in silence.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "d88_builder.h"
#include "several_disks.h"
#include "shims.h"

namespace {

using several_disks_testing::flat_alone;
using several_disks_testing::marked_disk;
using testing_support::expect_run;
using testing_support::RunResult;

// A disk of |cylinders| cylinders, two sides, whose sectors' bytes tell
// which disk they belong to.
std::string disk_of(int cylinders, int mark) {
  return marked_disk(cylinders, 2, mark).bytes();
}

class SeveralDisks : public testing_support::CliTest {
 protected:
  SeveralDisks() : CliTest(SECTFLAT_PATH) {}
};

TEST_F(SeveralDisks, EachDiskIsWrittenAsIfAlone) {
  const std::vector<std::string> disks = {disk_of(2, 1), disk_of(3, 2),
                                          disk_of(1, 3)};
  put("three.d88", disks[0] + disks[1] + disks[2]);
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    expect_run(run({"-d", std::to_string(k), "three.d88", "out.bin"}), 0, "",
               "");
    EXPECT_EQ(flat_alone(disks[k - 1]), get("out.bin"));
  }
  expect_run(run({"three.d88", "out.bin"}), 1, "",
             "three.d88: holds 3 disks; choose one with -d 1 to -d 3\n");
  expect_run(run({"-d", "4", "three.d88", "out.bin"}), 1, "",
             "three.d88: holds 3 disks, no disk 4\n");
  put("one.d88", disks[0]);
  expect_run(run({"-d", "1", "one.d88", "out.bin"}), 0, "", "");
  EXPECT_EQ(flat_alone(disks[0]), get("out.bin"));
}

// A second disk cut short is the last disk; what the file holds of it is
// salvaged as of any disk cut short.
TEST_F(SeveralDisks, DiskCutShortIsTheLast) {
  const std::string first = disk_of(2, 1);
  const std::string second = disk_of(2, 2);
  put("cut.d88", first + second.substr(0, 5000));
  expect_run(run({"cut.d88", "out.bin"}), 1, "",
             "cut.d88: holds 2 disks; choose one with -d 1 to -d 2\n");
  expect_run(run({"-d", "1", "cut.d88", "out.bin"}), 0, "", "");
  EXPECT_EQ(flat_alone(first), get("out.bin"));
}

// Bytes that are no disk after the last disk: a warning, whichever disk is
// written, as the first line of the run; a disk after junk is no disk.
TEST_F(SeveralDisks, BytesAfterTheLastDiskAreReported) {
  const std::string disk = testing_support::disk_2d();
  ASSERT_EQ(348848u, disk.size());
  put("junk.d88", disk + std::string(256, '\xe5') + disk);
  expect_run(run({"junk.d88", "out.bin"}), 0, "",
             "junk.d88: warning: 349104 bytes after disk 1 are not a D88 "
             "disk\n");
  EXPECT_EQ(flat_alone(disk), get("out.bin"));

  put("two.d88", disk + disk + "tail");
  expect_run(run({"-d", "1", "two.d88", "out.bin"}), 0, "",
             "two.d88: warning: 4 bytes after disk 2 are not a D88 disk\n");
  // A refusal prints only its own lines.
  expect_run(run({"two.d88", "out.bin"}), 1, "",
             "two.d88: holds 2 disks; choose one with -d 1 to -d 2\n");
}

// A disk that cannot be read is not "no disk": a run that needs to know
// what follows disk 1 stops with the reason; a run of a disk before it
// goes on, and says why nothing after it was looked at.
TEST_F(SeveralDisks, ReadErrorInALaterDisk) {
  const std::string first = disk_of(2, 1);
  put("two.d88", first + disk_of(2, 2));
  const testing_support::RunOptions bad = testing_support::with_bad_block(
      at("two.d88"), static_cast<long long>(first.size()));
  expect_run(run({"two.d88", "out.bin"}, bad), 1, "",
             "two.d88: Input/output error\n");
  expect_run(run({"-d", "2", "two.d88", "out.bin"}, bad), 1, "",
             "two.d88: Input/output error\n");
  EXPECT_EQ((std::set<std::string>{"two.d88"}), files());
  expect_run(run({"-d", "1", "two.d88", "out.bin"}, bad), 0, "",
             "two.d88: warning: Input/output error after disk 1\n");
  EXPECT_EQ(flat_alone(first), get("out.bin"));

  // sectlist lists the disk it could read, then says why it stopped.
  for (const char* view : {"-s", "-c"}) {
    SCOPED_TRACE(view);
    const RunResult listed =
        testing_support::run_in(dir(), SECTLIST_PATH, {view, "two.d88"}, bad);
    EXPECT_EQ(1, listed.status);
    // -c sums up its disks after the message.
    EXPECT_EQ(
        std::string("two.d88: Input/output error\n") +
            (view == std::string("-c") ? "sectlist: 1 disk: 1 command\n" : ""),
        listed.err);
    EXPECT_NE(std::string::npos, listed.out.find("two.bin")) << listed.out;
  }
}

// A read of a size field that fails is not a size of 0: a run that reads
// the disk ends with the reason, never with a disk of no tracks. The
// second read of the file is the first disk's size field, after its
// header's.
TEST_F(SeveralDisks, ReadErrorAtTheSizeField) {
  put("one.d88", disk_of(2, 1));
  const testing_support::RunOptions bad =
      testing_support::with_failing_read(at("one.d88"), 2);
  expect_run(run({"one.d88", "out.bin"}, bad), 1, "",
             "one.d88: Input/output error\n");
  expect_run(run({"-d", "1", "one.d88", "out.bin"}, bad), 1, "",
             "one.d88: Input/output error\n");
  // Nothing is listed of a disk whose extent is not known.
  expect_run(
      testing_support::run_in(dir(), SECTLIST_PATH, {"-s", "one.d88"}, bad), 1,
      "", "one.d88: Input/output error\n");
  EXPECT_EQ((std::set<std::string>{"one.d88"}), files());
}

// Unused table entries equal to the size field name no track, and what
// lies past the size field is never read as tracks: the disk after it is a
// disk of its own.
TEST_F(SeveralDisks, EntriesAtTheSizeFieldNameNoTrack) {
  std::string first = disk_of(2, 1);
  for (int e = 4; e < 164; ++e) {
    for (int i = 0; i < 4; ++i) {
      first[0x20 + 4 * e + i] =
          static_cast<char>(first.size() >> (8 * i) & 0xff);
    }
  }
  const std::string second = disk_of(2, 2);
  put("two.d88", first + second);
  expect_run(run({"-d", "1", "two.d88", "out.bin"}), 0, "", "");
  EXPECT_EQ(flat_alone(disk_of(2, 1)), get("out.bin"));
  expect_run(run({"-d", "2", "two.d88", "out.bin"}), 0, "", "");
  EXPECT_EQ(flat_alone(second), get("out.bin"));
}

}  // namespace
