// When two footprints meet, for the cases the walk of devices cannot show
// on a machine of its own.
#include "footprint.h"

#include <gtest/gtest.h>

namespace {

Footprint empty() {
  Footprint f{};
  f.complete = true;
  return f;
}

Footprint unfinished() {
  Footprint f{};
  f.complete = false;
  return f;
}

// A walk that could not finish may hide any file, so it meets everything
// that holds a file's bytes; a pipe, a terminal or a character device
// holds none, so it meets nothing.
TEST(FootprintsMeet, UnfinishedWalkMeetsAllButWhatHoldsNoBytes) {
  EXPECT_TRUE(footprints_meet(unfinished(), unfinished()));
  EXPECT_FALSE(footprints_meet(unfinished(), empty()));
  EXPECT_FALSE(footprints_meet(empty(), unfinished()));
  EXPECT_FALSE(footprints_meet(empty(), empty()));
}

}  // namespace
