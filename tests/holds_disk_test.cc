// Which files hold a D88 disk that no tool may destroy, and which do not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "d88_builder.h"
#include "image_file.h"
#include "plain_image.h"

namespace {

using testing_support::D88Builder;
using testing_support::standard_track;

// A memory file holding |bytes|.
int memory_file(const std::string& bytes) {
  const int fd = memfd_create("image", 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(static_cast<ssize_t>(bytes.size()),
            write(fd, bytes.data(), bytes.size()));
  return fd;
}

// What the keep test answers for |bytes| as a whole regular file.
DiskAnswer answer_for(const std::string& bytes) {
  const int fd = memory_file(bytes);
  const DiskTest test = holds_d88_disk(fd);
  close(fd);
  return test.answer;
}

// Whether |bytes|, as a whole regular file, hold a D88 disk; a file in
// memory is always readable.
bool holds(const std::string& bytes) {
  const DiskAnswer answer = answer_for(bytes);
  EXPECT_NE(DiskAnswer::kUnreadable, answer);
  return answer == DiskAnswer::kDisk;
}

// Whether |bytes| start a further disk of a file of several.
bool starts_chain(const std::string& bytes) {
  const int fd = memory_file(bytes);
  const DiskTest test =
      starts_chained_disk(fd, 0, static_cast<std::int64_t>(bytes.size()));
  close(fd);
  EXPECT_NE(DiskAnswer::kUnreadable, test.answer);
  return test.holds();
}

void put_word(std::string* bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    (*bytes)[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
  }
}

std::string one_track_disk() {
  return D88Builder().track(0, standard_track(0, 0)).bytes();
}

// A plain sector image whose first sector happens to pass the header tests:
// a known media byte at 0x1B and a size field of at least 688 at 0x1C, as a
// boot sector with a date there may have.
std::string plain_with_header_lookalike(std::uint32_t first_word) {
  std::string bytes(16 * 256, '\x4e');
  bytes[0x1B] = 0x00;
  put_word(&bytes, 0x1C, 0x12345);
  put_word(&bytes, 0x20, first_word);
  return bytes;
}

TEST(HoldsD88Disk, WholeCutPaddedAndSeveralDisks) {
  const std::string disk = testing_support::disk_2d();
  EXPECT_TRUE(holds(disk));
  EXPECT_TRUE(holds(disk.substr(0, 688)));
  EXPECT_TRUE(holds(disk.substr(0, 200000)));
  EXPECT_TRUE(holds(disk + std::string(1000, '\xe5')));
  EXPECT_TRUE(holds(disk + disk));
  std::string wrong_size = disk;
  put_word(&wrong_size, 0x1C, 5000);
  EXPECT_TRUE(holds(wrong_size));
}

TEST(HoldsD88Disk, TrackZeroMissingAndUnusedEntriesAtTheSizeField) {
  // Track 0 absent: the smallest entry is still the first track's 688.
  EXPECT_TRUE(holds(D88Builder().track(2, standard_track(1, 0)).bytes()));
  std::string unused = one_track_disk();
  for (int i = 1; i < 164; ++i) {
    put_word(&unused, 0x20 + 4 * i, static_cast<std::uint32_t>(unused.size()));
  }
  EXPECT_TRUE(holds(unused));
}

TEST(HoldsD88Disk, OlderTableOfOneHundredSixtyEntries) {
  // The first track at 672, entries 160 to 163 holding its first bytes.
  std::string old = one_track_disk().substr(0, 0x20);
  old.resize(0x20 + 4 * 160, '\0');
  put_word(&old, 0x20, 672);
  old += std::string(16, '\x01') + std::string(256, '\x02');
  put_word(&old, 0x1C, static_cast<std::uint32_t>(old.size()));
  EXPECT_TRUE(holds(old));
}

TEST(HoldsD88Disk, WhatHoldsNoDisk) {
  const std::string disk = one_track_disk();
  EXPECT_FALSE(holds(""));
  EXPECT_FALSE(holds(disk.substr(0, 687)));
  // A media byte that names no medium is damage, not a sign of another
  // file: the disk is kept, and sectflat -f reads it by its tracks.
  std::string media = disk;
  media[0x1B] = 0x50;
  EXPECT_TRUE(holds(media));
  std::string small_size = disk;
  put_word(&small_size, 0x1C, 687);
  EXPECT_FALSE(holds(small_size));
  // A blank table with a size field that is not the file's length.
  std::string empty_table = disk;
  put_word(&empty_table, 0x20, 0);
  put_word(&empty_table, 0x1C, 5000);
  EXPECT_FALSE(holds(empty_table));
  // An entry that leads into a sector's data, not to a header.
  std::string first_elsewhere = disk;
  put_word(&first_elsewhere, 0x20, 700);
  EXPECT_FALSE(holds(first_elsewhere));
  // A header whose R, N or count no reader takes, or, on a track of two
  // sectors, that no second header of its track follows.
  const std::string two_sectors =
      D88Builder().track(0, standard_track(0, 0, 2)).bytes();
  for (const auto& [at, value] :
       std::vector<std::pair<std::size_t, char>>{{688 + 2, 0x00},
                                                 {688 + 3, 0x08},
                                                 {688 + 4, 0x00},
                                                 {688 + 5, 0x01},
                                                 {688 + 272 + 0, 0x07},
                                                 {688 + 272 + 1, 0x01},
                                                 {688 + 272 + 4, 0x0f}}) {
    std::string broken = two_sectors;
    put_word(&broken, 0x24, 0x100);  // a stray entry: no clean table
    broken[at] = value;
    EXPECT_FALSE(holds(broken)) << "byte " << at;
  }
}

// A track is followed sector by sector: a second header that a copy
// protection changed is stepped over, and a data-length field its writer
// left 0 is read by the sector's N.
TEST(HoldsD88Disk, TracksFollowedPastAChangedHeader) {
  std::string protected_disk = testing_support::disk_2d();
  put_word(&protected_disk, 0x20 + 4 * 163, 0x10);  // a stray entry
  for (int entry = 0; entry < 80; ++entry) {
    const std::size_t track = 688 + static_cast<std::size_t>(entry) * 16 * 272;
    protected_disk[track + 272] = static_cast<char>(0xf5);  // its second C
  }
  EXPECT_TRUE(holds(protected_disk));
  std::vector<testing_support::SectorSpec> no_lengths = standard_track(0, 0);
  for (auto& s : no_lengths) s.size_field = 0;
  std::string gap = D88Builder().track(0, no_lengths).bytes();
  gap.insert(688, std::string(256, '\0'));
  put_word(&gap, 0x20, 688 + 256);
  put_word(&gap, 0x1C, static_cast<std::uint32_t>(gap.size()));
  EXPECT_TRUE(holds(gap));
}

// Writers leave tables that are not clean, and number cylinders their own
// way; every disk the tools read is kept.
TEST(HoldsD88Disk, DisksWhoseTablesAreNotClean) {
  std::string smaller_entry = one_track_disk();
  put_word(&smaller_entry, 0x24, 100);
  EXPECT_TRUE(holds(smaller_entry));
  std::string stray = testing_support::disk_2d();
  put_word(&stray, 0x20 + 4 * 100, 0x100);
  EXPECT_TRUE(holds(stray));
  // The first track 16 bytes after the table.
  std::string later = one_track_disk();
  later.insert(688, std::string(16, '\0'));
  put_word(&later, 0x20, 704);
  put_word(&later, 0x1C, static_cast<std::uint32_t>(later.size()));
  EXPECT_TRUE(holds(later));
  EXPECT_FALSE(starts_chain(later));
  // A blank disk with a name: the table all 0, the size field its length.
  const std::string blank = D88Builder().disk_name("BLANK").bytes();
  ASSERT_EQ(688u, blank.size());
  EXPECT_TRUE(holds(blank));
  EXPECT_FALSE(starts_chain(blank));
  EXPECT_FALSE(holds(blank + std::string(16, '\0')));
}

// Disks of every geometry, as writers number them, whole, cut short,
// padded and several in a file: all of them are kept.
TEST(HoldsD88Disk, EveryDiskAWriterMakes) {
  struct Geometry {
    int cylinders, sides, sectors, n;
    std::uint8_t media;
  };
  const Geometry geometries[] = {{40, 2, 16, 1, 0x00}, {80, 2, 16, 1, 0x10},
                                 {77, 2, 8, 3, 0x20},  {40, 1, 16, 1, 0x30},
                                 {80, 2, 9, 2, 0x10},  {35, 1, 10, 1, 0x30},
                                 {40, 2, 26, 0, 0x00}, {2, 2, 1, 5, 0x20}};
  enum class Numbering { kAsStored, kAllFf, kOneMore, kOneSideAnEntry };
  for (const Geometry& g : geometries) {
    for (Numbering numbering :
         {Numbering::kAsStored, Numbering::kAllFf, Numbering::kOneMore,
          Numbering::kOneSideAnEntry}) {
      for (bool stray : {false, true}) {
        D88Builder builder;
        builder.media(g.media);
        int entry = 0;
        for (int c = 0; c < g.cylinders; ++c) {
          for (int h = 0; h < g.sides; ++h) {
            std::vector<testing_support::SectorSpec> track;
            for (int r = 1; r <= g.sectors; ++r) {
              testing_support::SectorSpec s =
                  testing_support::sector(c, h, r, g.n);
              if (numbering == Numbering::kAllFf) s.c = 0xff;
              if (numbering == Numbering::kOneMore) s.c = c + 1;
              track.push_back(s);
            }
            const int at =
                numbering == Numbering::kOneSideAnEntry ? entry++ : 2 * c + h;
            if (at < 164) builder.track(at, track);
          }
        }
        if (stray) builder.entry(163, 0x100);
        const std::string disk = builder.bytes();
        const std::string what = std::to_string(g.cylinders) + "x" +
                                 std::to_string(g.sides) + "x" +
                                 std::to_string(g.sectors) + " numbering " +
                                 std::to_string(static_cast<int>(numbering)) +
                                 (stray ? " stray" : "");
        EXPECT_TRUE(holds(disk)) << what;
        EXPECT_TRUE(holds(disk.substr(0, disk.size() / 2))) << what;
        EXPECT_TRUE(holds(disk.substr(0, 688 + 2 * (16 + (128 << g.n)) + 16)))
            << what;
        EXPECT_TRUE(holds(disk + std::string(4096, '\xff'))) << what;
        EXPECT_TRUE(holds(disk + disk)) << what;
      }
    }
  }
}

TEST(HoldsD88Disk, PlainImageThatPassesTheHeaderTests) {
  EXPECT_FALSE(holds(plain_with_header_lookalike(0x4e4e4e4e)));
  EXPECT_FALSE(holds(plain_with_header_lookalike(0)));
  // Only a word of exactly 688 with none smaller makes it a disk.
  EXPECT_TRUE(holds(plain_with_header_lookalike(688)));
}

// A plain image's first sector, with a known media byte and a size field
// at 0x1B to 0x1F.
std::string with_header_bytes(std::string plain, std::uint8_t media,
                              std::uint32_t size) {
  plain[0x1B] = static_cast<char>(media);
  put_word(&plain, 0x1C, size);
  return plain;
}

// The files the tools write, and the plain images users keep, are replaced
// as outputs: none of them holds a disk, also where a first sector passes
// the header tests.
TEST(HoldsD88Disk, PlainSlotAndSystemImagesHoldNone) {
  std::vector<std::pair<std::string, std::string>> images;
  // What sectflat, slotpad and sectcut write of a 2D disk.
  const testing_support::DiskShape shape{40, 2, 16, 256};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    const std::string plain = testing_support::random_plain(shape, seed);
    std::string slots;
    for (std::size_t i = 0; i < plain.size(); i += 256) {
      slots += plain.substr(i, 256) + std::string(256, '\0');
    }
    images.emplace_back("random plain", plain);
    images.emplace_back("slot image", slots);
    images.emplace_back("side 0", plain.substr(0, plain.size() / 2));
  }
  std::string flat;
  for (int c = 0; c < 40; ++c) {
    for (int h = 0; h < 2; ++h) {
      for (int r = 1; r <= 16; ++r) {
        flat += testing_support::pattern_data(c, h, r, 256);
      }
    }
  }
  images.emplace_back("flat image of pattern sectors", flat);
  // A FAT floppy: boot sector with its parameter block, FATs, a root
  // folder of entries, and data.
  std::string fat(1261568, '\xf6');
  const unsigned char boot[] = {0xeb, 0x3c, 0x90, 'N',  'E',  'C',  ' ',
                                '2',  '.',  '0',  '0',  0x00, 0x04, 0x01,
                                0x01, 0x00, 0x02, 0xc0, 0x00, 0xd0, 0x04,
                                0xfe, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00};
  fat.replace(0, sizeof boot, reinterpret_cast<const char*>(boot), sizeof boot);
  fat.replace(32, 992, std::string(992, '\0'));
  fat.replace(1024, 2048, std::string(2048, '\0'));
  for (int i = 0; i < 20; ++i) {
    fat.replace(5120 + 32 * i, 11, "FILE" + std::to_string(1000 + i) + "TXT");
  }
  images.emplace_back("FAT", fat);
  images.emplace_back("FAT, hidden sectors",
                      with_header_bytes(fat, 0x00, 1232));
  // A CP/M disk: system tracks, a directory of 32-byte entries, 0xE5 free.
  std::string cpm(327680, '\xe5');
  for (int i = 0; i < 64; ++i) {
    std::string entry(32, '\0');
    entry.replace(1, 11, "PROG" + std::to_string(i % 10) + "   COM");
    entry[15] = static_cast<char>(0x80);
    for (int k = 0; k < 16; ++k) entry[16 + k] = static_cast<char>(i * 16 + k);
    cpm.replace(8192 + 32 * i, 32, entry);
  }
  images.emplace_back("CP/M", cpm);
  images.emplace_back("CP/M, header bytes", with_header_bytes(cpm, 0x10, 4096));
  // First sectors with a date or a serial number where the header tests
  // look, over data of every kind.
  for (std::uint8_t media : {0x00, 0x10, 0x20, 0x30, 0x40}) {
    for (std::uint32_t size : {688u, 0x20270104u, 327680u, 1000000u}) {
      // (Zeros whose size field is their length are a blank disk.)
      images.emplace_back(
          "dated zeros",
          with_header_bytes(std::string(327680 + 256, '\0'), media, size));
      images.emplace_back(
          "dated random",
          with_header_bytes(testing_support::random_plain(shape, size + media),
                            media, size));
      images.emplace_back("dated pattern",
                          with_header_bytes(flat, media, size));
    }
  }
  for (const auto& [what, bytes] : images) {
    EXPECT_FALSE(holds(bytes)) << what;
  }
}

TEST(HoldsD88Disk, ReadsFromAStartWithinTheLengthGiven) {
  const std::string disk = one_track_disk();
  const std::string two = std::string(300, '\0') + disk;
  const int fd = memory_file(two);
  EXPECT_TRUE(
      holds_d88_disk(fd, 300, static_cast<std::int64_t>(disk.size())).holds());
  EXPECT_EQ(DiskAnswer::kNoDisk, holds_d88_disk(fd, 300, 687).answer);
  EXPECT_EQ(
      DiskAnswer::kNoDisk,
      holds_d88_disk(fd, 0, static_cast<std::int64_t>(two.size())).answer);
  // A file shorter than the length said holds none: its end is no failure.
  EXPECT_EQ(DiskAnswer::kNoDisk, holds_d88_disk(fd, 1000, 5000).answer);
  close(fd);
}

// A read that fails is never "no disk here": the test says so, with why.
TEST(HoldsD88Disk, AFailedReadIsNoAnswer) {
  char folder[] = "/tmp/holds-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  const int fd = open(folder, O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const DiskTest test = holds_d88_disk(fd, 0, 100000);
  EXPECT_EQ(DiskAnswer::kUnreadable, test.answer);
  EXPECT_EQ(EISDIR, test.error);
  EXPECT_EQ(DiskAnswer::kUnreadable, starts_chained_disk(fd, 0, 100000).answer);
  close(fd);
  rmdir(folder);
  // A descriptor that only writes.
  const int written = memory_file(one_track_disk());
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", written);
  const int write_only = open(path, O_WRONLY);
  ASSERT_GE(write_only, 0);
  const DiskTest unread = holds_d88_disk(write_only);
  EXPECT_EQ(DiskAnswer::kUnreadable, unread.answer);
  EXPECT_EQ(EBADF, unread.error);
  close(write_only);
  close(written);
}

}  // namespace
