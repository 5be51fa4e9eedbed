// Splitting a line of /proc/self/mountinfo into what the guard needs of a
// mount: its device, where it lies, its source and its options.
#include "mountinfo.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

namespace {

std::string text(const char* field, const char* field_end) {
  return std::string(field, static_cast<std::size_t>(field_end - field));
}

struct Split {
  Layers result;
  MountLine mount;
};

// |line| must outlive what it returns, which points into it.
Split split(const std::string& line, int mount_id, dev_t dev = 0) {
  Split split{};
  split.result = split_line(line.data(), line.data() + line.size(), dev,
                            mount_id, &split.mount);
  return split;
}

// The mount table names a btrfs by a device number of no device, another
// than its files have, and by the device it was mounted from.
constexpr char kBtrfs[] =
    "51 32 0:44 / /tmp/rep/m rw,relatime shared:7 master:2 - btrfs "
    "/dev/loop0 rw,discard=async,space_cache=v2,subvolid=5,subvol=/";

TEST(SplitLine, ReadsTheMountOfAnotherFileSystem) {
  const std::string line = kBtrfs;
  const Split s = split(line, 51);
  ASSERT_EQ(Layers::kNotOverlay, s.result);
  EXPECT_EQ(makedev(0, 44), s.mount.dev);
  EXPECT_EQ("/", text(s.mount.root, s.mount.root_end));
  EXPECT_EQ("/tmp/rep/m", text(s.mount.point, s.mount.point_end));
  EXPECT_EQ("/dev/loop0", text(s.mount.source, s.mount.source_end));
  EXPECT_EQ(0, std::strncmp(s.mount.options, "rw,discard=async", 16));
}

TEST(SplitLine, ReadsAnOverlay) {
  const std::string line =
      "60 51 0:50 / /m rw - overlay overlay rw,lowerdir=/l,upperdir=/u";
  const Split s = split(line, 60);
  ASSERT_EQ(Layers::kFound, s.result);
  EXPECT_EQ(makedev(0, 50), s.mount.dev);
  EXPECT_EQ("overlay", text(s.mount.source, s.mount.source_end));
  EXPECT_EQ("rw,lowerdir=/l,upperdir=/u",
            std::string(s.mount.options, line.data() + line.size()));
}

TEST(SplitLine, PassesOverTheLinesOfOtherMounts) {
  EXPECT_EQ(Layers::kNotMounted, split(kBtrfs, 5).result);
  EXPECT_EQ(Layers::kNotMounted, split(kBtrfs, 510).result);
  // Without a mount id, by the mount's device number.
  EXPECT_EQ(Layers::kNotOverlay, split(kBtrfs, -1, makedev(0, 44)).result);
  EXPECT_EQ(Layers::kNotMounted, split(kBtrfs, -1, makedev(0, 45)).result);
}

TEST(SplitLine, TheMountsLineCutShortCannotBeRead) {
  for (const char* line : {
           "51 32 0:44 / /tmp/rep/m rw,relatime",
           "51 32 0:44 / /tmp/rep/m rw,relatime - btrfs",
           "51 32 044 / /tmp/rep/m rw,relatime - btrfs /dev/loop0 rw",
       }) {
    EXPECT_EQ(Layers::kUntraceable, split(line, 51).result) << line;
  }
}

}  // namespace

// What an overlay's option names, folder by folder, as both the walk down
// to the layers' file systems and the search of a file in them read it.
TEST(EachLayer, NamesTheFoldersOfAnOption) {
  struct Case {
    const char* option;
    LayerRole role;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {"lowerdir=/a", LayerRole::kLower, {"/a"}},
      {"lowerdir=/a:/b::/data", LayerRole::kLower, {"/a", "/b", "/data"}},
      {"lowerdir=", LayerRole::kLower, {}},
      {"lowerdir+=/one:two", LayerRole::kLower, {"/one:two"}},
      {"datadir+=/d", LayerRole::kLower, {"/d"}},
      {"upperdir=/u", LayerRole::kUpper, {"/u"}},
      {"workdir=/w", LayerRole::kWork, {"/w"}},
      {"rw", LayerRole::kNone, {}},
      {"xino=on", LayerRole::kNone, {}},
      {"lowerdirs=/x", LayerRole::kNone, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const std::string option = c.option;
    LayerRole role = LayerRole::kWork;
    std::vector<std::string> folders;
    EXPECT_TRUE(each_layer(option.data(), option.data() + option.size(), &role,
                           [&](const char* name, const char* name_end) {
                             folders.push_back(text(name, name_end));
                             return true;
                           }));
    EXPECT_EQ(c.role, role);
    EXPECT_EQ(c.folders, folders);
  }
  // A folder that stops the walk stops it there.
  const std::string option = "lowerdir=/a:/b:/c";
  LayerRole role = LayerRole::kNone;
  int seen = 0;
  EXPECT_FALSE(
      each_layer(option.data(), option.data() + option.size(), &role,
                 [&](const char*, const char*) { return ++seen < 2; }));
  EXPECT_EQ(2, seen);
}
