/*
 * Tests how a D88 image is judged, from its header down to single sectors. Images are built in
 * memory with D88Builder, damaged on purpose and read through a BytesReader, which can be made to
 * fail from a given byte on. In the DiskCheck fixture an image must be laid out first; findings()
 * and first() then check one track against that layout and put the result into words. They share
 * the reader, the layout and the last check's result, so a test can look further into check_ after
 * a call.
 */
#include "disk_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "streams.h"

namespace {

using testing_support::D88Builder;
using testing_support::pattern_data;
using testing_support::sector;
using testing_support::standard_track;

std::string header_text(const std::string& bytes) {
  testing_support::BytesReader image(bytes);
  HeaderCheck check;
  EXPECT_TRUE(check_header(image.get(), &check).ok);
  char text[kHeaderMessageBytes];
  format_header_test(text, check);
  return text;
}

TEST(HeaderCheck, TestsInOrder) {
  std::string d88 = D88Builder().bytes();
  auto with = [&](int at, char byte) {
    std::string b = d88;
    b[at] = byte;
    return b;
  };
  EXPECT_EQ("a D88 image", header_text(d88));
  EXPECT_EQ("a D88 image", header_text(with(kMediaByte, 0x40)));
  EXPECT_EQ("a D88 image", header_text(with(kMediaByte, 0x10)));
  // The header is 0x20 bytes and then 164 track entries of 4 bytes, 32 + 656 = 688. A file of 687
  // bytes is thus the longest that fails as short.
  EXPECT_EQ("not a D88 image: 0 bytes, shorter than its 688-byte header",
            header_text(""));
  EXPECT_EQ("not a D88 image: 687 bytes, shorter than its 688-byte header",
            header_text(d88.substr(0, 687)));
  // A short file fails as short, whatever its media byte says.
  EXPECT_EQ("not a D88 image: 28 bytes, shorter than its 688-byte header",
            header_text(with(kMediaByte, 0x3f).substr(0, 28)));
  EXPECT_EQ("not a D88 image: media byte 0x3f",
            header_text(with(kMediaByte, 0x3f)));
  EXPECT_EQ("not a D88 image: media byte 0x01",
            header_text(with(kMediaByte, 0x01)));
  // The media byte is tested before the size field.
  std::string both = with(kSizeField + 1, 0);
  // With its second byte cleared, the size field is at most 255, since its upper bytes are zero.
  // The image now breaks both rules, and the message shows which one is tested first.
  both[kMediaByte] = 0x50;
  EXPECT_EQ("not a D88 image: media byte 0x50", header_text(both));
  std::string small = with(kSizeField, static_cast<char>(0xAF));
  small[kSizeField + 1] = 0x02;  // 0x2AF = 687
  EXPECT_EQ("not a D88 image: size field 687, below 688", header_text(small));
}

TEST(HeaderCheck, ReadFailureIsNotAShortFile) {
  // The reader fails from byte 100 on, inside the header. The failure must come back as EIO in the
  // ReadResult; taken for the end of the file, it would look like an image of 100 bytes.
  testing_support::BytesReader image(D88Builder().bytes(), 100);
  HeaderCheck check;
  const ReadResult read = check_header(image.get(), &check);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(EIO, read.error);
}

// Holds one open image, its layout and the result of the last track check. open_image() alone does
// not renew the layout, so a track checked right after it would be measured against the layout of
// the image before.
class DiskCheck : public testing::Test {
 protected:
  // A reader of |bytes|, failing from |good_bytes| on.
  DiskReader* open_image(const std::string& bytes,
                         std::size_t good_bytes = std::string::npos) {
    // This destroys the reader before it, so a DiskReader pointer from an earlier call must not be
    // used any more. The default |good_bytes|, npos, means that no read fails.
    reader_ = std::make_unique<testing_support::BytesReader>(bytes, good_bytes);
    image_ = reader_->get();
    return image_;
  }
  LayoutStatus lay_out(const std::string& bytes,
                       SideChoice sides = SideChoice::kPresent) {
    return lay_out_disk(open_image(bytes), sides, &layout_).status;
  }
  // The findings of cylinder |c| side |h|, in words.
  std::vector<std::string> findings(int c, int h) {
    // The null last argument asks for the check alone, with no copy of the sector data.
    EXPECT_TRUE(check_track(image_, layout_, c, h, &check_, nullptr).ok);
    std::vector<std::string> texts;
    for (int i = 0; i < check_.finding_count; ++i) {
      texts.push_back(text_of(check_.findings[i]));
    }
    return texts;
  }
  // Gives check_.first, which is not just the front of the list: a wrong sector count is named
  // here and not in findings(), and a track without faults gives "fits" where the list is empty.
  std::string first(int c, int h) {
    EXPECT_TRUE(check_track(image_, layout_, c, h, &check_, nullptr).ok);
    return text_of(check_.first);
  }
  std::string text_of(const TrackFinding& f) {
    char text[kFindingMessageBytes];
    format_finding(text, layout_.geometry, f);
    return text;
  }

  std::unique_ptr<testing_support::BytesReader> reader_;
  // Borrowed from reader_, and valid only until the next open_image().
  DiskReader* image_ = nullptr;
  DiskLayout layout_;
  TrackCheck check_;
};

TEST_F(DiskCheck, SidesAndCylinders) {
  D88Builder one;
  // An entry is twice the cylinder plus the side, so entry 6 is cylinder 3 side 0. Cylinders count
  // up to the last one present, including the missing 1 and 2, which gives 4 * 16 * 256 = 16384
  // output bytes.
  one.track(0, standard_track(0, 0)).track(6, standard_track(3, 0));
  ASSERT_EQ(LayoutStatus::kLaidOut, lay_out(one.bytes()));
  EXPECT_EQ(0, layout_.geometry.first_side);
  EXPECT_EQ(0, layout_.geometry.last_side);
  EXPECT_EQ(4, layout_.geometry.cylinders);
  EXPECT_EQ(4 * 16 * 256, layout_.geometry.output_bytes);
  EXPECT_FALSE(is_present(layout_, 1, 0));

  // A side-1 entry that lies past the end of the file is missing: it does
  // not make the disk two-sided.
  D88Builder past_end = one;
  // Entry 9 is cylinder 4 side 1. Its offset of 1 MiB lies far past the two tracks in this file,
  // so a layout of side 1 alone finds no track.
  past_end.entry(9, 0x100000);
  ASSERT_EQ(LayoutStatus::kLaidOut, lay_out(past_end.bytes()));
  EXPECT_EQ(0, layout_.geometry.last_side);
  EXPECT_EQ(LayoutStatus::kNoTrack,
            lay_out(past_end.bytes(), SideChoice::kSide1));

  // Side 1 now has one real track, at cylinder 4. Side 0 alone still ends at cylinder 3 and has 4
  // cylinders; side 1 alone has 5, although its cylinders 0 to 3 are missing.
  one.track(9, standard_track(4, 1));
  ASSERT_EQ(LayoutStatus::kLaidOut, lay_out(one.bytes()));
  EXPECT_EQ(1, layout_.geometry.last_side);
  EXPECT_EQ(5, layout_.geometry.cylinders);
  EXPECT_EQ(5 * 2 * 16 * 256, layout_.geometry.output_bytes);
  ASSERT_EQ(LayoutStatus::kLaidOut, lay_out(one.bytes(), SideChoice::kSide0));
  EXPECT_EQ(4, layout_.geometry.cylinders);
  ASSERT_EQ(LayoutStatus::kLaidOut, lay_out(one.bytes(), SideChoice::kSide1));
  EXPECT_EQ(1, layout_.geometry.first_side);
  EXPECT_EQ(5, layout_.geometry.cylinders);
}

TEST_F(DiskCheck, GeometryVotes) {
  // A side-0 track of |count| sectors with size code |n|, each of 128 << n bytes: code 0 is 128
  // bytes, code 3 is 1024.
  auto sized = [](int c, int count, int n) {
    std::vector<testing_support::SectorSpec> t;
    for (int r = 1; r <= count; ++r) t.push_back(sector(c, 0, r, n));
    return t;
  };
  D88Builder disk;
  disk.track(0, sized(0, 26, 0)).track(2, sized(1, 8, 3));
  disk.track(4, sized(2, 8, 3)).track(6, sized(3, 26, 0));
  // Two tracks each: the pair met first wins.
  ASSERT_EQ(LayoutStatus::kLaidOut, lay_out(disk.bytes()));
  EXPECT_EQ(26, layout_.geometry.sectors);
  EXPECT_EQ(0, layout_.geometry.size_code);
  // The fifth track breaks the tie, three votes to two. The output is sized by the winning pair
  // for all five cylinders, also for the two that voted otherwise: 5 * 8 * 1024 = 40960 bytes.
  disk.track(8, sized(4, 8, 3));
  ASSERT_EQ(LayoutStatus::kLaidOut, lay_out(disk.bytes()));
  EXPECT_EQ(8, layout_.geometry.sectors);
  EXPECT_EQ(3, layout_.geometry.size_code);
  EXPECT_EQ(5 * 8 * 1024, layout_.geometry.output_bytes);

  D88Builder none;
  auto empty = standard_track(0, 0, 1);
  // Only the low byte of the count is used, so 0x0100 means no sectors. The other track has size
  // code 6, which is above 5 and casts no vote. The disk then has tracks but no usable sector, a
  // different answer from a disk without tracks.
  empty[0].count = 0x0100;
  none.track(0, empty).track(2, sized(1, 4, 6));
  EXPECT_EQ(LayoutStatus::kNoSector, lay_out(none.bytes()));
  EXPECT_EQ(LayoutStatus::kNoTrack, lay_out(D88Builder().bytes()));
}

TEST_F(DiskCheck, FindingsOfOneTrack) {
  auto track = standard_track(0, 0, 16, testing_support::interleaved_order());
  // In stored order R 1, 14, 11, 8, 5, 2, 15, 12, 9, 6, ...
  track[2] = sector(0, 0, 1);     // R 1 again: R 11 missing
  track[3] = sector(0, 0, 20);    // R 20: R 8 missing
  track[5] = sector(0, 0, 2, 2);  // another size: R 2 missing
  // Mark and status are reported separately, and neither costs the sector its place: sector 15 is
  // not among the missing ones below.
  track[6].status = 0xb0;         // R 15
  track[6].mark = 0x10;
  // N = 9 with its data-length field intact at 256: the walk steps over
  // it by its length, and takes it, with a finding that names both.
  track[9].n = 9;
  D88Builder disk;
  disk.track(0, track).track(2, standard_track(1, 0));
  ASSERT_EQ(LayoutStatus::kLaidOut, lay_out(disk.bytes()));
  // What the walk meets is listed in stored order; the missing numbers follow in ascending order,
  // as they are known only once the walk is over. Index 9, which is position 10, held R 6. It was
  // taken by its length, so there is no line for a missing sector 6.
  EXPECT_EQ((std::vector<std::string>{
                "cylinder 0 side 0: sector 1 twice",
                "cylinder 0 side 0: sector 20 outside 1 to 16",
                "cylinder 0 side 0: sector 2 is 512 bytes, the disk's are 256",
                "cylinder 0 side 0 sector 15: deleted mark",
                "cylinder 0 side 0 sector 15: status 0xb0",
                "cylinder 0 side 0: position 10 has size code 9 but 256 data "
                "bytes",
                "cylinder 0 side 0: no sector 2",
                "cylinder 0 side 0: no sector 8",
                "cylinder 0 side 0: no sector 11",
            }),
            findings(0, 0));
  EXPECT_EQ("cylinder 0 side 0: sector 1 twice", first(0, 0));
  EXPECT_EQ(16, check_.walked);
  EXPECT_EQ(SectorFate::kByLength, check_.positions[9].fate);
  EXPECT_TRUE(check_.positions[9].taken);
  EXPECT_EQ("cylinder 1 side 0: fits", first(1, 0));
  EXPECT_TRUE(findings(1, 0).empty());
  // The layout has only cylinders 0 and 1. Asking for a cylinder past them is no read error but
  // gives the finding of a missing track.
  EXPECT_EQ("cylinder 2 side 0: no such track", first(2, 0));
  EXPECT_EQ(std::vector<std::string>{"cylinder 2 side 0: no such track"},
            findings(2, 0));
}

TEST_F(DiskCheck, CountComesFirst) {
  D88Builder disk;
  auto long_track = standard_track(1, 0, 17);
  // R 30 takes the place of R 1, so this track is wrong in its count and in its sectors at once.
  // The walk still covers all 17 sectors, as the finding about sector 17 shows.
  long_track[0] = sector(1, 0, 30);
  disk.track(0, standard_track(0, 0)).track(2, long_track);
  disk.track(4, standard_track(2, 0));
  ASSERT_EQ(LayoutStatus::kLaidOut, lay_out(disk.bytes()));
  EXPECT_EQ("cylinder 1 side 0: count 17, the disk's tracks have 16",
            first(1, 0));
  EXPECT_EQ(
      (std::vector<std::string>{"cylinder 1 side 0: sector 30 outside 1 to 16",
                                "cylinder 1 side 0: sector 17 outside 1 to 16",
                                "cylinder 1 side 0: no sector 1"}),
      findings(1, 0));
}

// Where a track's walk ends, and why, in the disk's terms: the end of the
// disk in a header, a size code above 5 that nothing gets past, another
// size code whose data runs past the end, a sector stepped over by its
// data-length field, and a sector of the disk's own size cut short.
TEST_F(DiskCheck, WhereTheWalkOfATrackEnds) {
  // Gives cylinder 1's third sector a size code and a data-length field that may contradict each
  // other, while its data stays 256 bytes long.
  const auto with_third = [](int n, int length) {
    auto t = standard_track(1, 0);
    t[2].n = n;
    t[2].size_field = static_cast<std::uint16_t>(length);
    return D88Builder().track(0, standard_track(0, 0)).track(2, t);
  };
  // The same for the sixteenth sector, which is followed by the end of the disk or by a track that
  // the case adds.
  const auto with_last = [](int n, int length) {
    auto t = standard_track(1, 0);
    t[15].n = n;
    t[15].size_field = static_cast<std::uint16_t>(length);
    return D88Builder().track(0, standard_track(0, 0)).track(2, t);
  };
  const D88Builder flipped = with_third(7, 256);
  const std::string whole = flipped.bytes();
  // A sector is a 16-byte header and 256 data bytes, so the third header starts 2 * 272 = 544
  // bytes into the track. The cuts leave 15, 4 and 1 bytes of that header, never a whole one.
  const std::size_t third = flipped.track_offset(2) + 2 * (16 + 256);
  for (const std::size_t cut : {third + 15, third + 4, third + 1}) {
    SCOPED_TRACE(cut - third);
    ASSERT_EQ(LayoutStatus::kLaidOut, lay_out(whole.substr(0, cut)));
    EXPECT_EQ("cylinder 1 side 0: the file ends at position 3", first(1, 0));
  }
  // Size code 7 would be 128 << 7 = 16384 bytes. With 20000 bytes added there is room for them,
  // yet the track still ends, so the code itself is refused and not the lack of room. Size code 3
  // is 1024 bytes, but a length of 256 wins when it leads to the next header, the next track or
  // the end of the disk.
  const struct {
    const char* name;
    std::string image;
    std::string first;
  } cases[] = {
      {"N 7, its length intact", whole,
       "cylinder 1 side 0: position 3 has size code 7 but 256 data bytes"},
      {"N 7, its length 0", with_third(7, 0).bytes(),
       "cylinder 1 side 0: position 3 has size code 7, which ends the track"},
      {"N 7 with room for 16384 bytes",
       with_third(7, 0).bytes() + std::string(20000, '\0'),
       "cylinder 1 side 0: position 3 has size code 7, which ends the track"},
      {"N 3, its length intact", with_third(3, 256).bytes(),
       "cylinder 1 side 0: position 3 has size code 3 but 256 data bytes"},
      {"N 3 whose 1024 bytes run past the end", with_last(3, 0).bytes(),
       "cylinder 1 side 0: position 16 has size code 3: its 1024 bytes run "
       "past the end of the disk"},
      {"the last sector's length leading to the track's end",
       with_last(3, 256).bytes(),
       "cylinder 1 side 0: position 16 has size code 3 but 256 data bytes"},
      {"the last sector's length leading to the next track",
       with_last(3, 256).track(4, standard_track(2, 0)).bytes(),
       "cylinder 1 side 0: position 16 has size code 3 but 256 data bytes"},
      {"N 1 cut in its data",
       whole.substr(0, 0) + D88Builder()
                                .track(0, standard_track(0, 0))
                                .track(2, standard_track(1, 0))
                                .bytes()
                                .substr(0, third + 16 + 100),
       "cylinder 1 side 0: the file ends at position 3"},
  };
  // The case with N 1 cut in its data must stay last: the checks after the loop use the image and
  // layout that it leaves behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(LayoutStatus::kLaidOut, lay_out(c.image));
    EXPECT_EQ(c.first, first(1, 0));
  }
  // Salvage keeps what the disk holds of a sector of its own size.
  EXPECT_EQ(
      "cylinder 1 side 0: position 3 is cut short: 100 of 256 bytes "
      "kept",
      findings(1, 0).front());
  // The image ends 16 + 100 bytes after the start of the third sector, so the header is whole and
  // 100 data bytes remain. first() only says that the file ends there; the list and these fields
  // tell what can be kept.
  EXPECT_EQ(3, check_.cut_r);
  EXPECT_EQ(100, check_.cut_kept);
}

// The first track that does not fit, in the order written: cylinder by
// cylinder, each cylinder's side 0 before its side 1.
TEST_F(DiskCheck, FirstMisfitInTheOrderWritten) {
  auto r_twice = [](int c, int h) {
    auto t = standard_track(c, h);
    // A second R 6 in the place of R 7. Sector 7 is then missing as well, but the duplicate is met
    // during the walk and so is named first.
    t[6] = sector(c, h, 6);
    return t;
  };
  auto noted = standard_track(0, 0);
  noted[3].mark = 0x10;  // a note, not a fault
  const auto first_misfit = [&](const D88Builder& disk) {
    EXPECT_EQ(LayoutStatus::kLaidOut, lay_out(disk.bytes()));
    EXPECT_TRUE(find_first_misfit(image_, layout_, &check_).ok);
    return text_of(check_.first);
  };
  D88Builder disk;
  // The steps below damage tracks from the last one written to the first and leave the later
  // damage in place, so each answer must move to the earlier track.
  disk.track(0, noted).track(1, standard_track(0, 1));
  disk.track(2, standard_track(1, 0)).track(3, standard_track(1, 1));
  // When nothing misfits, check_ is left holding the last track checked, and its text is "fits".
  // The deleted mark on cylinder 0 did not stop the search.
  EXPECT_EQ("cylinder 1 side 1: fits", first_misfit(disk));
  const std::string all_fit = disk.bytes();
  disk.track(3, r_twice(1, 1));
  EXPECT_EQ("cylinder 1 side 1: sector 6 twice", first_misfit(disk));
  disk.track(2, r_twice(1, 0));
  EXPECT_EQ("cylinder 1 side 0: sector 6 twice", first_misfit(disk));
  disk.track(1, standard_track(0, 1, 15));
  EXPECT_EQ("cylinder 0 side 1: count 15, the disk's tracks have 16",
            first_misfit(disk));
  // A missing track below the last cylinder is a misfit too.
  disk.track(1, standard_track(0, 1)).track(6, standard_track(3, 0));
  // Cylinder 1 is whole again, and cylinder 3 side 0 makes the disk four cylinders long. Cylinder
  // 2 has no track on either side, so its side 0 is the first gap met.
  disk.track(2, standard_track(1, 0)).track(3, standard_track(1, 1));
  EXPECT_EQ("cylinder 2 side 0: no such track", first_misfit(disk));

  // The last 100 bytes, inside the data of a sector, cannot be read. The layout does not depend on
  // them and succeeds, so the failure shows up only in the search, which must return EIO and not a
  // finding.
  open_image(all_fit, all_fit.size() - 100);
  ASSERT_EQ(LayoutStatus::kLaidOut,
            lay_out_disk(image_, SideChoice::kPresent, &layout_).status);
  const ReadResult misfit = find_first_misfit(image_, layout_, &check_);
  EXPECT_FALSE(misfit.ok);
  EXPECT_EQ(EIO, misfit.error);
}

TEST_F(DiskCheck, DataIsPlacedByR) {
  D88Builder disk;
  // Stored as 3, 1, 4, 2, so R 3 comes first in the file but belongs at byte (3 - 1) * 256 = 512
  // of the output.
  disk.track(0, standard_track(0, 0, 4, {3, 1, 4, 2}));
  ASSERT_EQ(LayoutStatus::kLaidOut, lay_out(disk.bytes()));
  // The filler makes a place that no sector was copied to stand out in the comparison.
  std::string data(4 * 256, 'x');
  ASSERT_TRUE(check_track(image_, layout_, 0, 0, &check_,
                          reinterpret_cast<unsigned char*>(data.data()))
                  .ok);
  EXPECT_EQ(pattern_data(0, 0, 1, 256) + pattern_data(0, 0, 2, 256) +
                pattern_data(0, 0, 3, 256) + pattern_data(0, 0, 4, 256),
            data);
}

// Sectors of 1024 bytes stored against R order on a disk larger than the
// readers' window: every sector lands at its R's place, also those whose
// header and data the window holds in two different fills.
TEST_F(DiskCheck, DataIsPlacedByRAcrossTheWindow) {
  D88Builder disk;
  constexpr int kTracks = 8;
  for (int c = 0; c < kTracks; ++c) {
    std::vector<testing_support::SectorSpec> track;
    // Size code 3, stored from R 16 down to R 1: the first sector in the file goes to the last
    // place, byte 15 * 1024 = 15360.
    for (int r = 16; r >= 1; --r) track.push_back(sector(c, 0, r, 3));
    disk.track(2 * c, track);
  }
  // Guards the test itself: eight tracks of 16 * (16 + 1024) bytes are 133120 bytes, and if the
  // window grew to half the image or more, this test might no longer cross it.
  ASSERT_GT(disk.bytes().size(), 2 * kLargestView);
  ASSERT_EQ(LayoutStatus::kLaidOut, lay_out(disk.bytes()));
  for (int c = 0; c < kTracks; ++c) {
    SCOPED_TRACE(c);
    std::string data(16 * 1024, 'x');
    ASSERT_TRUE(check_track(image_, layout_, c, 0, &check_,
                            reinterpret_cast<unsigned char*>(data.data()))
                    .ok);
    std::string want;
    for (int r = 1; r <= 16; ++r) want += pattern_data(c, 0, r, 1024);
    EXPECT_EQ(want, data);
  }
}

// A file that shrinks after its layout was read is checked as it is now:
// the sector that its end now cuts is cut, not taken whole from bytes the
// window held before.
TEST_F(DiskCheck, FileThatShrankSinceTheLayoutIsCheckedAsItIsNow) {
  D88Builder disk;
  disk.track(0, standard_track(0, 0)).track(1, standard_track(0, 1));
  const std::string bytes = disk.bytes();
  ASSERT_EQ(LayoutStatus::kLaidOut, lay_out(bytes));
  // Besides showing that the track fits, this walk reads it while it is whole, so its last bytes
  // may be in the window when the file shrinks.
  ASSERT_EQ("cylinder 0 side 1: fits", first(0, 1));
  ASSERT_EQ(0,
            ftruncate(reader_->fd(), static_cast<off_t>(bytes.size()) - 100));
  // The layout is kept as it was and only the window is dropped. The last sector now has 156 of
  // its 256 data bytes, which puts the end of the file at position 16.
  forget_disk_window();
  EXPECT_EQ("cylinder 0 side 1: the file ends at position 16", first(0, 1));
}

TEST_F(DiskCheck, ReadFailureInsideATrack) {
  D88Builder disk;
  disk.track(0, standard_track(0, 0));
  const std::string bytes = disk.bytes();
  open_image(bytes, bytes.size() - 100);
  ASSERT_EQ(LayoutStatus::kLaidOut,
            lay_out_disk(image_, SideChoice::kPresent, &layout_).status);
  // No data is asked for, yet the unreadable bytes in the last sector's data must still make the
  // check fail; otherwise the track would be said to fit without having been readable.
  const ReadResult checked =
      check_track(image_, layout_, 0, 0, &check_, nullptr);
  EXPECT_FALSE(checked.ok);
  EXPECT_EQ(EIO, checked.error);
}

}  // namespace
