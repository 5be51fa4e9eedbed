// Telling which mounted btrfs a file lies on from what statfs gives of it,
// by the names of the file systems' folders in /sys/fs/btrfs.
#include "sysfs.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr char kUuid[] = "9a97fcda-8828-47ff-9448-061d207c89ef";

TEST(ParseUuid, ReadsTheFolderNameOfAFileSystem) {
  unsigned char uuid[kUuidBytes] = {};
  ASSERT_TRUE(parse_uuid(kUuid, uuid));
  const unsigned char expected[kUuidBytes] = {
      0x9a, 0x97, 0xfc, 0xda, 0x88, 0x28, 0x47, 0xff,
      0x94, 0x48, 0x06, 0x1d, 0x20, 0x7c, 0x89, 0xef};
  for (std::size_t i = 0; i < kUuidBytes; ++i) {
    EXPECT_EQ(expected[i], uuid[i]) << "byte " << i;
  }
  ASSERT_TRUE(parse_uuid("9A97FCDA-8828-47FF-9448-061D207C89EF", uuid));
  EXPECT_EQ(0x9a, uuid[0]);
}

// /sys/fs/btrfs holds other folders beside the file systems' ("features").
TEST(ParseUuid, RefusesAnythingElse) {
  unsigned char uuid[kUuidBytes] = {};
  for (const char* text : {
           "features",
           "",
           "9a97fcda-8828-47ff-9448-061d207c89e",    // a digit short
           "9a97fcda-8828-47ff-9448-061d207c89ef0",  // a digit more
           "9a97fcda88-28-47ff-9448-061d207c89ef",   // a dash out of place
           "9a97fcda-8828-47ff-9448-061d207c89eg",   // not a digit
           "9a97fcda-8828-47ff-9448+061d207c89ef",
       }) {
    EXPECT_FALSE(parse_uuid(text, uuid)) << '"' << text << '"';
  }
}

// What statfs gave files of the btrfs kUuid: its UUID folded to
// 0x0edffac7 0xa854ce10, XORed with the subvolume's id (5 for the top
// one, 256 for the first made in it).
TEST(BtrfsFsidMatches, TheFileSystemOfAnySubvolume) {
  unsigned char uuid[kUuidBytes] = {};
  ASSERT_TRUE(parse_uuid(kUuid, uuid));
  EXPECT_TRUE(btrfs_fsid_matches({0x0edffac7, 0xa854ce15}, uuid));
  EXPECT_TRUE(btrfs_fsid_matches({0x0edffac7, 0xa854cf10}, uuid));
  EXPECT_TRUE(btrfs_fsid_matches({0x0edffac7, 0x5854ce10}, uuid));
}

// Another file system's UUID leaves no subvolume's id: btrfs has none from
// 2^32 up (taken as none), none below 5 and none between 5 and 256.
TEST(BtrfsFsidMatches, NotAnotherFileSystem) {
  unsigned char uuid[kUuidBytes] = {};
  ASSERT_TRUE(parse_uuid(kUuid, uuid));
  EXPECT_FALSE(btrfs_fsid_matches({0x0edffac6, 0xa854ce15}, uuid));
  EXPECT_FALSE(btrfs_fsid_matches({0x8edffac7, 0xa854ce15}, uuid));
  EXPECT_FALSE(btrfs_fsid_matches({0x0edffac7, 0xa854ce14}, uuid));
  EXPECT_FALSE(btrfs_fsid_matches({0x0edffac7, 0xa854ce10}, uuid));
  EXPECT_FALSE(btrfs_fsid_matches({0x0edffac7, 0xa854ceef}, uuid));
  unsigned char other[kUuidBytes] = {};
  ASSERT_TRUE(parse_uuid("0b1e5a8e-2f4c-4d51-a1c3-7d2e9b4f6a10", other));
  EXPECT_FALSE(btrfs_fsid_matches({0x0edffac7, 0xa854ce15}, other));
}

}  // namespace
