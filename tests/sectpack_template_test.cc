// sectpack -t: a plain image poured back into the disk sectflat made it of.
// The disk comes back byte for byte but for the sectors' data; sectflat is
// the judge of which templates are read and where each sector goes.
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
using testing_support::D88Builder;
using testing_support::expect_run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::SectorSpec;
using testing_support::standard_track;

using testing_support::kMedia1d;
using testing_support::kMedia2d;
using testing_support::kMedia2hd;

class SectpackTemplate : public testing_support::CliTest {
 protected:
  SectpackTemplate() : CliTest(SECTPACK_PATH) {}
  RunResult sectflat(const std::vector<std::string>& args) const {
    return testing_support::run_in(dir(), SECTFLAT_PATH, args);
  }
};

// Random bytes, as many as |length|.
std::string random_bytes(std::size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  for (char& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<char>(seed >> 16);
  }
  return bytes;
}

// A disk of |cylinders| cylinders on |sides| sides, each track's sectors
// stored in |order|, with a deleted mark and a status here and there, a
// name that fills the field and write protection.
std::string marked_disk(int cylinders, int sides, std::uint8_t media,
                        const std::vector<int>& order) {
  D88Builder disk;
  for (int c = 0; c < cylinders; ++c) {
    for (int h = 0; h < sides; ++h) {
      std::vector<SectorSpec> track =
          standard_track(c, h, static_cast<int>(order.size()), order);
      if (c % 3 == 1) track[2].mark = 0x10;
      if (c % 5 == 2) track[5].status = 0xb0;
      disk.track(2 * c + h, track);
    }
  }
  return disk.disk_name("seventeen bytes!!")
      .write_protect(0x10)
      .media(media)
      .bytes();
}

// 8 sectors of 1024 bytes a track, stored from R 8 down to R 1.
std::string disk_8x1024() {
  D88Builder disk;
  for (int c = 0; c < 77; ++c) {
    for (int h = 0; h < 2; ++h) {
      std::vector<SectorSpec> track;
      for (int r = 8; r >= 1; --r)
        track.push_back(testing_support::sector(c, h, r, 3));
      disk.track(2 * c + h, track);
    }
  }
  return disk.media(kMedia2hd).bytes();
}

// |disk| with |tail| after its last track, inside its size field.
std::string with_tail(std::string disk, const std::string& tail) {
  disk += tail;
  const auto size = static_cast<std::uint32_t>(disk.size());
  for (int i = 0; i < 4; ++i) disk[0x1c + i] = static_cast<char>(size >> 8 * i);
  return disk;
}

// For each builder disk D: sectpack -t D sectflat(D) is D; a changed plain
// image P gives a disk whose sectflat image is P and which, poured with
// sectflat(D) again, is D: nothing but the sectors' data changed.
TEST_F(SectpackTemplate, SectflatImageGivesTheDiskBack) {
  const struct {
    const char* what;
    std::string disk;
  } cases[] = {
      {"interleaved, two sides",
       marked_disk(40, 2, kMedia2d, testing_support::interleaved_order())},
      {"one side",
       marked_disk(40, 1, kMedia1d,
                   {3, 1, 2, 4, 6, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})},
      {"8x1024", disk_8x1024()},
      {"out of order every fourth cylinder", testing_support::disk_2d()},
      {"bytes after the last track",
       with_tail(testing_support::disk_2d(), "a writer's own bytes")},
  };
  unsigned seed = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put("disk.d88", c.disk);
    ASSERT_EQ(0, sectflat({"disk.d88", "disk.bin"}).status);
    expect_run(run({"-t", "disk.d88", "disk.bin", "back.d88"}), 0, "", "");
    EXPECT_TRUE(c.disk == get("back.d88"));

    const std::string changed = random_bytes(get("disk.bin").size(), ++seed);
    put("changed.bin", changed);
    expect_run(run({"changed.bin", "-t", "disk.d88", "changed.d88"}), 0, "",
               "");
    const RunResult flat = sectflat({"changed.d88", "-"});
    EXPECT_EQ(0, flat.status);
    EXPECT_TRUE(changed == flat.out);
    EXPECT_EQ(c.disk.size(), get("changed.d88").size());
    expect_run(run({"-t", "changed.d88", "disk.bin", "-"}), 0, c.disk, "");
    for (const std::string& name : files()) fs::remove(at(name));
  }
}

// The refusals of a template, in their order, each as one line, every file
// left as it was. What sectflat refuses is refused with sectflat's first
// line.
TEST_F(SectpackTemplate, Refusals) {
  const std::string disk = testing_support::disk_2d();
  // Sector 7 of cylinder 3 side 1 is missing, and cylinder 5 side 0 holds
  // 15 sectors: sectflat's first line names the first.
  D88Builder misfit;
  for (int c = 0; c < 40; ++c) {
    for (int h = 0; h < 2; ++h) {
      std::vector<SectorSpec> track = standard_track(c, h);
      if (c == 3 && h == 1) track.erase(track.begin() + 6);
      if (c == 5 && h == 0) track.pop_back();
      misfit.track(2 * c + h, track);
    }
  }
  // Cylinders 0 and 1 of one side, entry 2 leading to the track of entry 0.
  D88Builder shared;
  shared.track(0, standard_track(0, 0)).track(2, standard_track(0, 0));
  shared.entry(2, shared.track_offset(0));
  std::string damaged_media = disk;
  damaged_media[0x1b] = 0x61;
  const std::string plain = random_bytes(327680, 3);
  const struct {
    const char* name;
    std::string bytes;
  } inputs[] = {
      {"disk.d88", disk},
      {"misfit.d88", misfit.bytes()},
      {"shared.d88", shared.bytes()},
      {"media.d88", damaged_media},
      {"short.d88", disk.substr(0, 100)},
      {"empty.d88", D88Builder().bytes()},
      {"plain.bin", plain},
      {"small.bin", plain.substr(0, 1000)},
      {"slot.p31", plain},
      {"out.d88", disk + "kept"},
  };
  for (const auto& [name, bytes] : inputs) put(name, bytes);
  fs::create_symlink("disk.d88", at("link.d88"));
  const std::set<std::string> before = files();

  // sectflat's first line for each template it refuses, and sectpack's.
  for (const char* name :
       {"misfit.d88", "media.d88", "short.d88", "empty.d88", "plain.bin"}) {
    SCOPED_TRACE(name);
    const RunResult flat = testing_support::run_in(
        dir(), SECTFLAT_PATH, {"-d", "1", name, "flat.bin"});
    ASSERT_EQ(1, flat.status);
    const std::string prefix = std::string(name) + ": ";
    ASSERT_EQ(prefix, flat.err.substr(0, prefix.size()));
    const std::string first = flat.err.substr(0, flat.err.find('\n') + 1);
    expect_run(run({"-t", name, "plain.bin", "new.d88"}), 1, "",
               prefix + "sectflat refuses it: " + first.substr(prefix.size()));
  }

  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // PLAIN is opened before TEMPLATE, and read before the guard.
      {{"-t", "nosuch.d88", "nosuch.bin", "new.d88"},
       "nosuch.bin: No such file or directory\n"},
      {{"-t", "nosuch.d88", "plain.bin", "new.d88"},
       "nosuch.d88: No such file or directory\n"},
      {{"-t", "shared.d88", "plain.bin", "shared.d88"},
       "shared.d88: entries 0 and 2 lead to one track\n"},
      {{"-t", "disk.d88", "small.bin", "disk.d88"},
       "disk.d88: same file as disk.d88\n"},
      {{"-t", "disk.d88", "small.bin", "link.d88"},
       "link.d88: same file as disk.d88\n"},
      {{"-t", "disk.d88", "small.bin", "small.bin"},
       "small.bin: same file as small.bin\n"},
      // PLAIN's size before the keep test of an existing disk.
      {{"-t", "disk.d88", "small.bin", "out.d88"},
       "small.bin: 1000 bytes, not the 327680 bytes of disk.d88's disk\n"},
      {{"-t", "disk.d88", "plain.bin", "out.d88"},
       "out.d88: is a D88 image, not replaced\n"},
      {{"-t", "disk.d88", "disk.d88", "new.d88"},
       "disk.d88: is a D88 image; sectpack takes a plain sector image\n"},
      // A slot image of a 2D disk is as long as the plain image of a 2DD
      // disk; only -g packs one as given.
      {{"-t", "disk.d88", "slot.p31", "new.d88"},
       "slot.p31: is named as a slot image; slotflat writes its plain image\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    expect_run(run(c.args), 1, "", c.err);
  }
  RunOptions into_template;
  into_template.stdout_file = "disk.d88";
  expect_run(run({"-t", "disk.d88", "plain.bin", "-"}, into_template), 1, "",
             "-: same file as disk.d88\n");
  EXPECT_EQ(before, files());
  for (const auto& [name, bytes] : inputs) EXPECT_TRUE(bytes == get(name));
}

// -n and -w over the template's: the name field alone rewritten, the
// protection set; without them the template's kept. Disk 1 of a file of
// two is the template.
TEST_F(SectpackTemplate, NameProtectionAndDiskOne) {
  const std::string disk = testing_support::disk_2d();
  std::string named = disk;
  named.replace(0, 17, "seventeen bytes!!");
  named[0x1a] = 0x10;
  put("two.d88", named + disk);
  ASSERT_EQ(0, sectflat({"-d", "1", "two.d88", "disk.bin"}).status);
  const std::string plain = get("disk.bin");

  const struct {
    std::vector<std::string> options;
    std::string name;  // the 17 bytes of the field
    char protect;
  } cases[] = {
      {{}, "seventeen bytes!!", 0x10},
      {{"-n", ""}, std::string(17, '\0'), 0x10},
      {{"-n", "AB"}, std::string("AB") + std::string(15, '\0'), 0x10},
      {{"-w"}, "seventeen bytes!!", 0x10},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-t", "two.d88", "disk.bin", "-"});
    std::string expected = named;
    expected.replace(0, 17, c.name);
    expected[0x1a] = c.protect;
    expect_run(run(args), 0, expected, "");
  }
  // An unprotected template, protected by -w alone.
  put("one.d88", disk);
  std::string protected_disk = disk;
  protected_disk[0x1a] = 0x10;
  expect_run(run({"-t", "one.d88", "disk.bin", "-"}), 0, disk, "");
  expect_run(run({"-w", "-t", "one.d88", "disk.bin", "-"}), 0, protected_disk,
             "");
  EXPECT_TRUE(plain == get("disk.bin"));
}

}  // namespace
