// sectlist -s at the command line: one record per disk.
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
using sectlist_testing::small_2d;

using testing_support::D88Builder;
using testing_support::expect_run;
using testing_support::standard_track;

// Lists four disks in one run and pins the whole output: a line per disk, in the order given, with
// ten tab-separated fields. Disks b, c and d cannot be written by sectflat, yet the status stays 0
// and stderr empty: in this listing a refusal is text in a field, not an error.
TEST_F(SectlistCli, ShortListingOfACollection) {
  put("a.d88", small_2d());
  // Tracks 0 and 2 are side 0 of cylinders 0 and 1. Their counts differ, so the sector field reads
  // mixed, and the cut is (26 + 8) x 256 = 8704 bytes.
  put("b.d88", D88Builder()
                   .media(0x20)
                   .track(0, standard_track(0, 0, 26))
                   .track(2, standard_track(1, 0, 8))
                   .bytes());
  put("c.d88", D88Builder().media(0x40).bytes());
  // Only side 1 of cylinder 0 exists. Entry 0 points 1 MiB in, past the end of this small file, so
  // track 0 counts as not found.
  put("d.d88", D88Builder()
                   .track(1, standard_track(0, 1, 16))
                   .entry(0, 0x00100000)
                   .bytes());
  expect_run(
      run({"-s", "a.d88", "b.d88", "c.d88", "d.d88"}), 0,
      "a.d88\t2D\t4\t16\tsectcut a.d88 a-side0.bin 0 1 3 16  # 16384 bytes, "
      "in stored order: 1 of 4 tracks is interleaved; sectflat writes R "
      "order\tsectflat a.d88 a.bin  # 32768 bytes: 4 cylinders, 2 sides, 16 "
      "sectors of 256 bytes\t0\t1/1\tslotpad a -0\td88\n"
      "b.d88\t2HD\t2\tmixed\tsectcut b.d88 b-side0.bin 0 1 1 8  # 8704 "
      "bytes\trefused by sectflat: cylinder 1 side 0: count 8, the disk's "
      "tracks have 26\t0\t1/1\tnone: a slot image holds 16 sectors of 256 "
      "bytes a track; this disk has 26 of 256\td88\n"
      "c.d88\t1DD\t0\t-\tno side-0 track\trefused by sectflat: no track to "
      "write\t0\t1/1\tnone: sectflat writes nothing of this disk\td88\n"
      "d.d88\t2D\t1\t-\tno single run: track 0: sectcut stops with Track "
      "no.0 not found (the track's offset is at or past the end of the "
      "file)\trefused by sectflat: cylinder 0 side 0: no such track\t0\t1/"
      "1\tslotpad d -0\td88\n",
      "");
}

}  // namespace
