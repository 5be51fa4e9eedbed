// The names of the outputs that sectlist's commands write, and which
// outputs of one name another listed image's commands write.
#include "outputs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// output_path of |image| with |suffix|, or why it has none.
std::string path_of(const std::string& image, const char* suffix, int tag = 0,
                    const char* folder = nullptr) {
  char path[kOutputPathBytes];
  switch (output_path(path, OutputOf{image.c_str(), folder, tag}, suffix)) {
    case NameFit::kFits:
      return path;
    case NameFit::kNameTooLong:
      return "name too long";
    case NameFit::kPathTooLong:
      return "path too long";
  }
  return "?";
}

TEST(OutputPath, BesideTheImageWithoutItsLastExtension) {
  EXPECT_EQ("sos-side0.bin", path_of("sos.d88", kSide0Suffix));
  EXPECT_EQ("dir/sos-side0.bin", path_of("dir/sos.d88", kSide0Suffix));
  EXPECT_EQ("dir/sub/sos-side0.bin", path_of("dir/sub/sos.D88", kSide0Suffix));
  EXPECT_EQ("/dir/sos-side0.bin", path_of("/dir/sos.d88", kSide0Suffix));
  EXPECT_EQ("sos-side0.bin", path_of("sos.bin", kSide0Suffix));
  EXPECT_EQ("dir/sos.d88-side0.bin", path_of("dir/sos.d88.bak", kSide0Suffix));
  EXPECT_EQ("./a/game.bin", path_of("./a/game.d88", kPlainSuffix));
}

TEST(OutputPath, EachKindOfOutput) {
  EXPECT_EQ("sos.bin", path_of("sos.d88", kPlainSuffix));
  EXPECT_EQ("sos.p31", path_of("sos.d88", kSlotSuffix));
  EXPECT_EQ("dir/sos", path_of("dir/sos.d88", ""));
}

// Disk K of a file of several has "-K" before its suffix.
TEST(OutputPath, DiskTags) {
  EXPECT_EQ("two-2.bin", path_of("two.d88", kPlainSuffix, 2));
  EXPECT_EQ("a/two-12.p31", path_of("a/two.d88", kSlotSuffix, 12));
  EXPECT_EQ("a/two-1", path_of("a/two.d88", "", 1));
}

// -o DIR takes the place of the image's folder, with one '/' between.
TEST(OutputPath, IntoTheFolderOfDashO) {
  EXPECT_EQ("out/sos.bin", path_of("dir/sos.d88", kPlainSuffix, 0, "out"));
  EXPECT_EQ("out/sos.bin", path_of("sos.d88", kPlainSuffix, 0, "out/"));
  EXPECT_EQ("/sos-2.p31", path_of("a/sos.d88", kSlotSuffix, 2, "/"));
  EXPECT_EQ("sos.bin", path_of("a/sos.d88", kPlainSuffix, 0, ""));
}

// A name with no extension, or whose only dot begins it, is kept whole; a
// dot in the folder is no extension.
TEST(OutputPath, NamesWithoutAnExtension) {
  EXPECT_EQ("sos-side0.bin", path_of("sos", kSide0Suffix));
  EXPECT_EQ("dir.x/sos-side0.bin", path_of("dir.x/sos", kSide0Suffix));
  EXPECT_EQ(".sos-side0.bin", path_of(".sos", kSide0Suffix));
  EXPECT_EQ("dir/.sos-side0.bin", path_of("dir/.sos", kSide0Suffix));
  EXPECT_EQ("sos-side0.bin", path_of("sos.", kSide0Suffix));
  EXPECT_EQ("--side0.bin", path_of("-", kSide0Suffix));
}

// The last part holds 255 bytes at most; the folder does not count, but
// the whole path must be one the system opens.
TEST(OutputPath, NamesThatDoNotFit) {
  const std::string longest(kLongestName - 10, 'a');
  EXPECT_EQ(longest + "-side0.bin", path_of(longest + ".d88", kSide0Suffix));
  EXPECT_EQ("dir/" + longest + "-side0.bin",
            path_of("dir/" + longest + ".d88", kSide0Suffix));
  EXPECT_EQ("name too long", path_of(longest + "a.d88", kSide0Suffix));
  EXPECT_EQ(longest + "a.bin", path_of(longest + "a.d88", kPlainSuffix));
  const std::string base(kLongestName - 4, 'b');
  EXPECT_EQ(base + ".bin", path_of(base + ".d88", kPlainSuffix));
  EXPECT_EQ("name too long", path_of(base + ".d88", kPlainSuffix, 2));
  std::string deep;
  while (deep.size() < PATH_MAX) deep += std::string(200, 'd') + "/";
  EXPECT_EQ("path too long", path_of(deep + "sos.d88", kPlainSuffix));
  EXPECT_EQ("path too long", path_of("sos.d88", kPlainSuffix, 0, deep.c_str()));
}

// match_output of the image |image| for the output name |name|, in words.
std::string match(const std::string& base, const std::string& name) {
  const OutputMatch m = match_output(base.c_str(), base.size(), name.c_str());
  switch (m.kind) {
    case OutputMatch::kNone:
      return "none";
    case OutputMatch::kFirstDisk:
      return "first disk";
    case OutputMatch::kOnlyDisk:
      return "only disk";
    case OutputMatch::kDisk:
      return "disk " + std::to_string(m.disk);
  }
  return "?";
}

TEST(MatchOutput, WhichDisksWriteAName) {
  EXPECT_EQ("first disk", match("x", "x-side0.bin"));
  EXPECT_EQ("only disk", match("x", "x.bin"));
  EXPECT_EQ("only disk", match("x", "x.p31"));
  EXPECT_EQ("only disk", match("x-side0", "x-side0.bin"));
  EXPECT_EQ("disk 1", match("x", "x-1.bin"));
  EXPECT_EQ("disk 12", match("x", "x-12.p31"));
  EXPECT_EQ("only disk", match("x-1", "x-1.bin"));
}

TEST(MatchOutput, NamesNoDiskWrites) {
  EXPECT_EQ("none", match("x", "y.bin"));
  EXPECT_EQ("none", match("x", "x.d88"));
  EXPECT_EQ("none", match("x", "x-0.bin"));
  EXPECT_EQ("none", match("x", "x-01.bin"));
  EXPECT_EQ("none", match("x", "x-.bin"));
  EXPECT_EQ("none", match("x", "x-1a.bin"));
  EXPECT_EQ("none", match("x", "x-2-side0.bin"));
  EXPECT_EQ("none", match("x", "x-99999999999.bin"));
  EXPECT_EQ("none", match("xy", "x.bin"));
}

TEST(WritesOutput, ByTheNumberOfDisks) {
  const OutputMatch side0{OutputMatch::kFirstDisk, 1};
  const OutputMatch only{OutputMatch::kOnlyDisk, 1};
  const OutputMatch second{OutputMatch::kDisk, 2};
  EXPECT_TRUE(writes_output(side0, 1));
  EXPECT_TRUE(writes_output(side0, 3));
  EXPECT_FALSE(writes_output(side0, 0));
  EXPECT_TRUE(writes_output(only, 1));
  EXPECT_FALSE(writes_output(only, 2));
  EXPECT_FALSE(writes_output(second, 1));
  EXPECT_TRUE(writes_output(second, 2));
  EXPECT_TRUE(writes_output(second, 5));
  EXPECT_FALSE(writes_output(OutputMatch{OutputMatch::kDisk, 1}, 1));
  EXPECT_FALSE(writes_output(OutputMatch{OutputMatch::kNone, 0}, 1));
}

// An allocator that fails from its |kFailAt|th call on, counted from
// the last reset of |calls|: the index asks for three tables, and a
// failure of any of them leaves it unmade.
int calls = 0;
int fail_at = 0;
void* failing_allocator(std::size_t bytes) {
  return ++calls >= fail_at ? nullptr : std::malloc(bytes);
}

// Puts the failing allocator in place for one test, and malloc back after.
class FailingAllocator : public ::testing::Test {
 protected:
  FailingAllocator() : saved_(index_allocator) {
    index_allocator = failing_allocator;
  }
  ~FailingAllocator() override { index_allocator = saved_; }

 private:
  IndexAllocator saved_;
};

TEST_F(FailingAllocator, AFailedAllocationIsAnError) {
  char first[] = "sos.d88";
  char second[] = "dir/sos.d88";
  char* images[] = {first, second};
  for (int failing = 1; failing <= 3; ++failing) {
    calls = 0;
    fail_at = failing;
    const IndexResult indexed = index_listed_images(images, 2);
    EXPECT_FALSE(indexed.ok) << "allocation " << failing;
    EXPECT_EQ(ENOMEM, indexed.error) << "allocation " << failing;
  }
  calls = 0;
  fail_at = 4;
  const IndexResult indexed = index_listed_images(images, 2);
  EXPECT_TRUE(indexed.ok);
  EXPECT_EQ(0, indexed.error);
}

}  // namespace
