// sectpack against sectflat and sectlist: each undoes the other, and
// sectlist lists what sectpack writes as a disk whose commands run.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "d88_builder.h"
#include "plain_image.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DiskShape;
using testing_support::expect_run;
using testing_support::full_disk;
using testing_support::geometry_text;
using testing_support::kMedia1d;
using testing_support::kMedia1dd;
using testing_support::kMedia2d;
using testing_support::kMedia2dd;
using testing_support::kMedia2hd;
using testing_support::random_plain;
using testing_support::RunResult;

class SectpackRoundTrip : public testing_support::CliTest {
 protected:
  SectpackRoundTrip() : CliTest(SECTPACK_PATH) {}
};

// Every default geometry and a few given with -g, with random content:
// sectflat gives back the plain image that sectpack packed, and sectpack
// packs what sectflat made of a disk of that shape, stored in R order with
// sectpack's header fields, into that very disk.
TEST_F(SectpackRoundTrip, SectflatAndSectpackUndoEachOther) {
  const struct {
    DiskShape shape;
    bool given;  // with -g
    std::uint8_t media;
  } cases[] = {
      // The default table.
      {{40, 1, 16, 256}, false, kMedia1d},
      {{40, 2, 16, 256}, false, kMedia2d},
      {{80, 2, 16, 256}, false, kMedia2dd},
      {{77, 2, 26, 256}, false, kMedia2hd},
      // One side.
      {{80, 1, 16, 256}, true, kMedia1dd},
      {{35, 1, 16, 256}, true, kMedia1d},
      {{77, 1, 26, 256}, true, kMedia1dd},
      // 8 sectors of 1024 bytes, and 26 of 256.
      {{77, 2, 8, 1024}, true, kMedia2hd},
      {{40, 2, 26, 256}, true, kMedia2d},
      // The ends of the ranges: 82 cylinders; one of everything, and 128
      // bytes; 255 sectors of 4096 bytes.
      {{82, 2, 9, 512}, true, kMedia2dd},
      {{1, 1, 1, 128}, true, kMedia1d},
      {{2, 2, 255, 4096}, true, kMedia2d},
  };
  unsigned seed = 100;
  for (const auto& c : cases) {
    const std::string geometry = geometry_text(c.shape);
    SCOPED_TRACE(geometry);
    std::vector<std::string> pack_args;
    if (c.given) pack_args = {"-g", geometry};

    const std::string plain = random_plain(c.shape, ++seed);
    put("plain.bin", plain);
    std::vector<std::string> args = pack_args;
    args.insert(args.end(), {"plain.bin", "packed.d88"});
    expect_run(run(args), 0, "", "");
    EXPECT_TRUE(full_disk(c.shape, plain, c.media) == get("packed.d88"));
    expect_run(testing_support::run_in(dir(), SECTFLAT_PATH,
                                       {"packed.d88", "back.bin"}),
               0, "", "");
    EXPECT_TRUE(plain == get("back.bin"));

    const std::string disk =
        full_disk(c.shape, random_plain(c.shape, ++seed), c.media);
    put("disk.d88", disk);
    expect_run(
        testing_support::run_in(dir(), SECTFLAT_PATH, {"disk.d88", "disk.bin"}),
        0, "", "");
    args = pack_args;
    args.insert(args.end(), {"disk.bin", "again.d88"});
    expect_run(run(args), 0, "", "");
    EXPECT_TRUE(disk == get("again.d88"));
    EXPECT_EQ((std::set<std::string>{"plain.bin", "packed.d88", "back.bin",
                                     "disk.d88", "disk.bin", "again.d88"}),
              files());
    for (const std::string& name : files()) fs::remove(at(name));
  }
}

// The value of |key| in sectlist's summary, or "" when it has no such line.
std::string summary_value(const std::string& listing, const std::string& key) {
  const std::string start = "\n" + key + std::string(15 - key.size(), ' ');
  const std::string lines = "\n" + listing;
  const std::size_t at = lines.find(start);
  if (at == std::string::npos) return "";
  const std::size_t from = at + start.size();
  return lines.substr(from, lines.find('\n', from) - from);
}

// The words of |command| after its first, up to its notes, "  # ...".
std::vector<std::string> arguments_of(const std::string& command) {
  std::vector<std::string> words;
  const std::string line = command.substr(0, command.find("  # "));
  std::size_t at = line.find(' ');
  while (at != std::string::npos) {
    const std::size_t next = line.find(' ', at + 1);
    words.push_back(line.substr(at + 1, next - at - 1));
    at = next;
  }
  return words;
}

// sectlist lists what sectpack writes as one disk of the geometry, with no
// whole-disk fault and no warning, and its sectflat command runs and gives
// the plain image back; so does its slotpad command where the tracks are 16
// sectors of 256 bytes.
TEST_F(SectpackRoundTrip, SectlistShowsTheDiskAndCommandsThatRun) {
  const struct {
    DiskShape shape;
    std::string media;
    std::string whole_disk;
    std::string slot_image;  // "none: ..." where slotpad's layout fits none
    std::size_t slot_bytes;
  } cases[] = {
      {DiskShape{40, 2, 16, 256}, "2D",
       "sectflat disk.d88 disk.bin  # 327680 bytes: 40 cylinders, 2 sides, 16 "
       "sectors of 256 bytes",
       "slotpad disk -0", 655360},
      {DiskShape{40, 1, 16, 256}, "1D",
       "sectflat disk.d88 disk.bin  # 163840 bytes: 40 cylinders, 1 side, 16 "
       "sectors of 256 bytes",
       "slotpad disk -0 -1d", 655360},
      {{80, 2, 16, 256},
       "2DD",
       "sectflat disk.d88 disk.bin  # 655360 bytes: 80 cylinders, 2 sides, 16 "
       "sectors of 256 bytes",
       "slotpad disk -0",
       1310720},
      {{77, 2, 26, 256},
       "2HD",
       "sectflat disk.d88 disk.bin  # 1025024 bytes: 77 cylinders, 2 sides, 26 "
       "sectors of 256 bytes",
       "none: a slot image holds 16 sectors of 256 bytes a track; this disk "
       "has 26 of 256",
       0},
      {{77, 2, 8, 1024},
       "2HD",
       "sectflat disk.d88 disk.bin  # 1261568 bytes: 77 cylinders, 2 sides, 8 "
       "sectors of 1024 bytes",
       "none: a slot image holds 16 sectors of 256 bytes a track; this disk "
       "has 8 of 1024",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(geometry_text(c.shape));
    const std::string plain = random_plain(c.shape, 3);
    put("plain.bin", plain);
    expect_run(run({"-g", geometry_text(c.shape), "plain.bin", "disk.d88"}), 0,
               "", "");
    const RunResult listed =
        testing_support::run_in(dir(), SECTLIST_PATH, {"disk.d88"});
    EXPECT_EQ(0, listed.status);
    EXPECT_EQ("", listed.err);
    EXPECT_EQ(std::string::npos, listed.out.find("warning"));
    EXPECT_EQ(c.media, summary_value(listed.out, "media"));
    EXPECT_EQ(c.whole_disk, summary_value(listed.out, "whole disk"));
    expect_run(testing_support::run_in(dir(), SECTFLAT_PATH,
                                       arguments_of(c.whole_disk)),
               0, "", "");
    EXPECT_TRUE(plain == get("disk.bin"));
    EXPECT_EQ(c.slot_image, summary_value(listed.out, "slot image"));
    if (c.slot_bytes > 0) {
      expect_run(testing_support::run_in(dir(), SLOTPAD_PATH,
                                         arguments_of(c.slot_image)),
                 0, "", "");
      EXPECT_EQ(c.slot_bytes, get("disk.p31").size());
    }
    for (const std::string& name : files()) fs::remove(at(name));
  }
}

}  // namespace
