// sectlist -l at the command line: one record per sector that sectcut
// walks.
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

using sectlist_testing::kLongHeader;
using sectlist_testing::SectlistCli;
using sectlist_testing::side0_image;
using sectlist_testing::two_short_tracks;

using testing_support::D88Builder;
using testing_support::expect_run;
using testing_support::sector;
using testing_support::standard_track;

// An image's bytes and the lines that -l must print for it, compared byte for byte; empty rows
// leave the header line alone.
struct LongCase {
  const char* what;
  std::string image;
  const char* rows;  // after the header line
};

TEST_F(SectlistCli, LongListing) {
  // These headers claim cylinder 3, side 1, while the track sits in table entry 0. The rows show
  // the table's 0 in the second field and the headers' 3 and 1 after the offset.
  auto track = standard_track(3, 1, 3);
  track[0].density = 0x40;
  track[0].status = 0xB0;
  track[1].density = 0x01;
  track[1].mark = 0x10;
  // 0x1234 is listed as 4660, yet the next sector is still found 272 bytes on, at 0x4d0: the walk
  // does not step by this field.
  track[1].size_field = 0x1234;
  track[2].density = 0x22;
  track[2].mark = 0x05;
  track[2].count = 0x0103;
  const std::string named = D88Builder().track(0, track).bytes();

  auto stopped = two_short_tracks();
  // The walk of this track ends here, so its sectors 3 and 4 get no line. Cylinder 1 is still
  // listed, from 0x670: 0x3c0 plus 16 + 128 bytes for this sector and two sectors of 272.
  stopped[0][1] = sector(0, 0, 0xF3, 0);
  const std::string stops = side0_image(stopped);
  // 0x2B0 + 816 = 0x5E0, where the fourth sector's header starts. Cut 2 bytes into it, R and N are
  // missing and show as dashes, and as ffffffff in the message; cut 9 bytes into it, the size is
  // the one listed field that is missing.
  const std::uint32_t fourth = 0x2B0 + 3 * 272;

  auto empty = standard_track(0, 0, 1);
  // A count of 0 makes an empty track, which is ok. Entry 2, cylinder 1 of side 0, points 1 MiB
  // in, far beyond the image's end, and is not found. Both get one line of dashes.
  empty[0].count = 0;
  const LongCase cases[] = {
      {"fields by name, in hex and in decimal", named,
       "1\t0\t1\t0x0002b0\t3\t1\t1\t1\t3\tsingle\tnormal\t0xb0\t256\tok\n"
       "1\t0\t2\t0x0003c0\t3\t1\t2\t1\t3\thigh\tdeleted\t0x00\t4660\tok\n"
       "1\t0\t3\t0x0004d0\t3\t1\t3\t1\t259\t0x22\t0x05\t0x00\t256\tok\n"},
      {"a track's lines end where sectcut stops", stops,
       "1\t0\t1\t0x0002b0\t0\t0\t1\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t0\t2\t0x0003c0\t0\t0\t243\t0\t4\tdouble\tnormal\t0x00\t128\t"
       "N is illigal CHRN=00:00:f3:00\n"
       "1\t1\t1\t0x000670\t1\t0\t1\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t1\t2\t0x000780\t1\t0\t2\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t1\t3\t0x000890\t1\t0\t3\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t1\t4\t0x0009a0\t1\t0\t4\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"},
      {"a header cut after C and H",
       side0_image({standard_track(0, 0, 4)}).substr(0, fourth + 2),
       "1\t0\t1\t0x0002b0\t0\t0\t1\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t0\t2\t0x0003c0\t0\t0\t2\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t0\t3\t0x0004d0\t0\t0\t3\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t0\t4\t0x0005e0\t0\t0\t-\t-\t-\t-\t-\t-\t-\t"
       "N is illigal CHRN=00:00:ffffffff:ffffffff\n"},
      {"a header cut after the status byte",
       side0_image({standard_track(0, 0, 4)}).substr(0, fourth + 9),
       "1\t0\t1\t0x0002b0\t0\t0\t1\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t0\t2\t0x0003c0\t0\t0\t2\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t0\t3\t0x0004d0\t0\t0\t3\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t0\t4\t0x0005e0\t0\t0\t4\t1\t4\tdouble\tnormal\t0x00\t-\t"
       "File length illigal CHRN=00:00:04:01\n"},
      {"tracks without sectors",
       D88Builder().track(0, empty).entry(2, 0x00100000).bytes(),
       "1\t0\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\tok\n"
       "1\t1\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\tTrack no.1 not found\n"},
      {"no side-0 track",
       D88Builder().track(1, standard_track(0, 1, 2)).bytes(), ""},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Damage appears in a line's last field alone: the status stays 0 and standard error empty.
    expect_run(list(c.image, {"-l"}), 0, kLongHeader + std::string(c.rows), "");
  }
}

}  // namespace
