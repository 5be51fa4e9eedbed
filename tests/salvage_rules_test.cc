// The rules of salvage in the whole-disk check, as tables: the count that a
// track's headers vote for, and what the disk's order makes of a damaged R.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "disk_check.h"
#include "streams.h"

namespace {

using testing_support::D88Builder;
using testing_support::SectorSpec;
using testing_support::standard_track;

// Lays out |bytes| for salvage, or strictly, and gives its layout.
std::unique_ptr<DiskLayout> laid_out(const std::string& bytes, bool salvage) {
  testing_support::BytesReader reader(bytes);
  auto layout = std::make_unique<DiskLayout>();
  EXPECT_EQ(LayoutStatus::kLaidOut,
            lay_out_disk(reader.get(), SideChoice::kPresent, layout.get(),
                         LayoutRules{salvage, false})
                .status);
  return layout;
}

// A track of |counts.size()| sectors of cylinder 1, each header's count
// from |counts|, between two standard tracks of 16.
std::string disk_with_counts(const std::vector<int>& counts) {
  std::vector<SectorSpec> track =
      standard_track(1, 0, static_cast<int>(counts.size()));
  for (std::size_t i = 0; i < counts.size(); ++i) {
    track[i].count = static_cast<std::uint16_t>(counts[i]);
  }
  return D88Builder()
      .track(0, standard_track(0, 0))
      .track(2, track)
      .track(4, standard_track(2, 0))
      .bytes();
}

TEST(CountVote, TheCountMostHeadersGive) {
  const struct {
    const char* what;
    std::vector<int> counts;
    int count;
  } cases[] = {
      {"all agree", std::vector<int>(16, 16), 16},
      {"a damaged first header",
       [] {
         std::vector<int> c(16, 16);
         c[0] = 15;
         return c;
       }(),
       16},
      {"a damaged middle header",
       [] {
         std::vector<int> c(16, 16);
         c[7] = 3;
         return c;
       }(),
       16},
      {"counts of 0 do not vote",
       [] {
         std::vector<int> c(16, 0);
         c[0] = 16;
         return c;
       }(),
       16},
      {"no header votes", std::vector<int>(16, 0), 0},
      {"a tie goes to the larger count the bytes hold", {2, 3}, 2},
      {"a tie of counts the bytes hold goes to the larger", {1, 2}, 2},
      {"a count the bytes cannot hold gives way", std::vector<int>(16, 20), 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = disk_with_counts(c.counts);
    EXPECT_EQ(c.count, laid_out(bytes, true)->count[2]);
    // Strict mode reads the first header's count alone.
    EXPECT_EQ(c.counts[0] & 0xFF, laid_out(bytes, false)->count[2]);
  }
}

// A disk of three cylinders, stored in R order, whose cylinder 1 stores
// its R as |r| says.
std::string disk_with_r(const std::vector<int>& r) {
  std::vector<SectorSpec> track = standard_track(1, 0);
  for (std::size_t i = 0; i < r.size(); ++i) track[i].r = r[i];
  return D88Builder()
      .track(0, standard_track(0, 0))
      .track(2, track)
      .track(4, standard_track(2, 0))
      .bytes();
}

TEST(DiskOrder, PlacesADamagedROnlyWhereOneOrderSaysSo) {
  std::vector<int> in_order;
  for (int r = 1; r <= 16; ++r) in_order.push_back(r);
  const auto with = [&](int position, int r) {
    std::vector<int> order = in_order;
    order[position - 1] = r;
    return order;
  };
  std::vector<int> swapped = in_order;
  std::swap(swapped[3], swapped[4]);
  std::vector<int> two_damaged = with(3, 9);
  two_damaged[4] = 40;
  const struct {
    const char* what;
    std::vector<int> r;
    int renamed_position;
    int renamed_r;
    int neither_r;
  } cases[] = {
      {"undamaged", in_order, 0, 0, 0},
      {"an R held twice", with(8, 3), 8, 8, 0},
      {"an R outside the count", with(16, 17), 16, 16, 0},
      {"an R of 0", with(1, 0), 1, 1, 0},
      {"two R swapped", swapped, 0, 0, 0},
      {"two R damaged", two_damaged, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = disk_with_r(c.r);
    testing_support::BytesReader reader(bytes);
    const auto layout = laid_out(bytes, true);
    auto check = std::make_unique<TrackCheck>();
    ASSERT_TRUE(
        check_track(reader.get(), *layout, 1, 0, check.get(), nullptr).ok);
    EXPECT_EQ(c.renamed_position, check->renamed_position);
    EXPECT_EQ(c.renamed_r, check->renamed_r);
    EXPECT_EQ(c.neither_r, check->neither_r);
    // Strict mode never renames.
    const auto strict = laid_out(bytes, false);
    ASSERT_TRUE(
        check_track(reader.get(), *strict, 1, 0, check.get(), nullptr).ok);
    EXPECT_EQ(0, check->renamed_position);
    EXPECT_EQ(0, check->neither_r);
  }
}

// With two orders on the disk that each differ from the track at another
// of its two claims of an R, neither tells which is damaged.
TEST(DiskOrder, TwoOrdersThatDisagreeKeepNeither) {
  std::vector<SectorSpec> damaged = standard_track(1, 0);
  damaged[4].r = 4;  // R 4 at positions 4 and 5, R 5 lacking
  std::vector<SectorSpec> other = standard_track(2, 0);
  std::swap(other[3].r, other[4].r);  // stores 1 2 3 5 4 6 ...
  const std::string bytes = D88Builder()
                                .track(0, standard_track(0, 0))
                                .track(2, damaged)
                                .track(4, other)
                                .bytes();
  testing_support::BytesReader reader(bytes);
  const auto layout = laid_out(bytes, true);
  auto check = std::make_unique<TrackCheck>();
  ASSERT_TRUE(
      check_track(reader.get(), *layout, 1, 0, check.get(), nullptr).ok);
  EXPECT_EQ(0, check->renamed_position);
  EXPECT_EQ(4, check->neither_r);
  EXPECT_FALSE(check->taken[4]);
  EXPECT_FALSE(check->taken[5]);
}

}  // namespace
