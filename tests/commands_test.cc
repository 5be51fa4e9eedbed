// The names of the outputs that sectlist's commands write, and which listed
// images would write outputs of one name.
#include "commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// output_name of |image| with |suffix|, or "does not fit".
std::string name_of(const std::string& image, const char* suffix) {
  char output[kOutputNameBytes];
  return output_name(output, image.c_str(), suffix) ? output : "does not fit";
}

TEST(OutputName, ImageNameWithoutFolderAndLastExtension) {
  EXPECT_EQ("sos-side0.bin", name_of("sos.d88", kSide0Suffix));
  EXPECT_EQ("sos-side0.bin", name_of("dir/sos.d88", kSide0Suffix));
  EXPECT_EQ("sos-side0.bin", name_of("dir/sub/sos.D88", kSide0Suffix));
  EXPECT_EQ("sos-side0.bin", name_of("/dir/sos.d88", kSide0Suffix));
  EXPECT_EQ("sos-side0.bin", name_of("sos.bin", kSide0Suffix));
  EXPECT_EQ("sos.d88-side0.bin", name_of("dir/sos.d88.bak", kSide0Suffix));
}

TEST(OutputName, EachKindOfOutput) {
  EXPECT_EQ("sos.bin", name_of("sos.d88", kFlatSuffix));
  EXPECT_EQ("sos.p31", name_of("sos.d88", kSlotSuffix));
  EXPECT_EQ("sos", name_of("dir/sos.d88", ""));
}

// A name with no extension, or whose only dot begins it, is kept whole; a
// dot in the folder is no extension.
TEST(OutputName, NamesWithoutAnExtension) {
  EXPECT_EQ("sos-side0.bin", name_of("sos", kSide0Suffix));
  EXPECT_EQ("sos-side0.bin", name_of("dir.x/sos", kSide0Suffix));
  EXPECT_EQ(".sos-side0.bin", name_of(".sos", kSide0Suffix));
  EXPECT_EQ(".sos-side0.bin", name_of("dir/.sos", kSide0Suffix));
  EXPECT_EQ("sos-side0.bin", name_of("sos.", kSide0Suffix));
  EXPECT_EQ("--side0.bin", name_of("-", kSide0Suffix));
}

// The name and its terminating zero fit in kOutputNameBytes; the folder
// does not count.
TEST(OutputName, NameThatDoesNotFit) {
  const std::string longest(kOutputNameBytes - 1 - 10, 'a');
  EXPECT_EQ(longest + "-side0.bin", name_of(longest + ".d88", kSide0Suffix));
  EXPECT_EQ(longest + "-side0.bin",
            name_of("dir/" + longest + ".d88", kSide0Suffix));
  EXPECT_EQ("does not fit", name_of(longest + "a.d88", kSide0Suffix));
  EXPECT_EQ(longest + "a.bin", name_of(longest + "a.d88", kFlatSuffix));
}

// same_outputs for images[index] among |images|, or "none".
std::string same(std::vector<std::string> images, int index) {
  std::vector<char*> names;
  for (std::string& image : images) names.push_back(image.data());
  const char* other =
      same_outputs(index, names.data(), static_cast<int>(names.size()));
  return other != nullptr ? other : "none";
}

TEST(SameOutputs, ImagesOfOneNameInOtherFolders) {
  EXPECT_EQ("b/sos.d88", same({"a/sos.d88", "other.d88", "b/sos.d88"}, 0));
  EXPECT_EQ("none", same({"a/sos.d88", "other.d88", "b/sos.d88"}, 1));
  EXPECT_EQ("a/sos.d88", same({"a/sos.d88", "other.d88", "b/sos.d88"}, 2));
  EXPECT_EQ("a/sos.d88", same({"a/sos.d88", "b/sos.d88", "sos.dsk"}, 2));
  EXPECT_EQ("sos.d88", same({"sos", "sos.d88"}, 0));
}

// sectcut's output of one image may be sectflat's of another.
TEST(SameOutputs, OutputsOfAnotherKind) {
  EXPECT_EQ("x.d88", same({"x-side0.d88", "x.d88"}, 0));
  EXPECT_EQ("x-side0.d88", same({"x-side0.d88", "x.d88"}, 1));
  EXPECT_EQ("none", same({"a.d88", "a.d88.bak"}, 0));
}

// The same name given twice names one image, whose commands write the same
// bytes; names whose outputs do not fit share none.
TEST(SameOutputs, NoneShared) {
  EXPECT_EQ("none", same({"a.d88", "b.d88"}, 0));
  EXPECT_EQ("none", same({"a/sos.d88", "a/sos.d88"}, 0));
  EXPECT_EQ("none", same({"sos.d88"}, 0));
  const std::string long_name(kOutputNameBytes, 'a');
  EXPECT_EQ("none", same({"a/" + long_name, "b/" + long_name}, 0));
}

}  // namespace
