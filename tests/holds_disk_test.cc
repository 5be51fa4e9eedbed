// Which files hold a D88 disk that no tool may destroy, and which do not.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "d88_builder.h"
#include "image_file.h"

namespace {

using testing_support::D88Builder;
using testing_support::standard_track;

// Whether |bytes|, as a whole regular file, hold a D88 disk.
bool holds(const std::string& bytes) {
  const int fd = memfd_create("image", 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(static_cast<ssize_t>(bytes.size()),
            write(fd, bytes.data(), bytes.size()));
  const bool held = holds_d88_disk(fd);
  close(fd);
  return held;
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
  std::string media = disk;
  media[0x1B] = 0x50;
  EXPECT_FALSE(holds(media));
  std::string small_size = disk;
  put_word(&small_size, 0x1C, 687);
  EXPECT_FALSE(holds(small_size));
  std::string empty_table = disk;
  put_word(&empty_table, 0x20, 0);
  EXPECT_FALSE(holds(empty_table));
  std::string first_elsewhere = disk;
  put_word(&first_elsewhere, 0x20, 700);
  EXPECT_FALSE(holds(first_elsewhere));
  std::string smaller_entry = disk;
  put_word(&smaller_entry, 0x24, 100);
  EXPECT_FALSE(holds(smaller_entry));
}

TEST(HoldsD88Disk, PlainImageThatPassesTheHeaderTests) {
  EXPECT_FALSE(holds(plain_with_header_lookalike(0x4e4e4e4e)));
  EXPECT_FALSE(holds(plain_with_header_lookalike(0)));
  // Only a word of exactly 688 with none smaller makes it a disk.
  EXPECT_TRUE(holds(plain_with_header_lookalike(688)));
}

TEST(HoldsD88Disk, ReadsFromAStartWithinTheLengthGiven) {
  const std::string disk = one_track_disk();
  const std::string two = std::string(300, '\0') + disk;
  const int fd = memfd_create("image", 0);
  ASSERT_EQ(static_cast<ssize_t>(two.size()),
            write(fd, two.data(), two.size()));
  EXPECT_TRUE(holds_d88_disk(fd, 300, static_cast<std::int64_t>(disk.size())));
  EXPECT_FALSE(holds_d88_disk(fd, 300, 687));
  EXPECT_FALSE(holds_d88_disk(fd, 0, static_cast<std::int64_t>(two.size())));
  close(fd);
}

}  // namespace
