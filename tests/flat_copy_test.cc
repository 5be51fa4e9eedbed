// sectflat's copy and its check: what each pass writes, what it tells its
// report, in which order, and where it stops.
#include "flat_copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "option_values.h"
#include "streams.h"

namespace {

using testing_support::D88Builder;
using testing_support::pattern_data;
using testing_support::sector;
using testing_support::standard_track;

TEST(ReadByte, DecimalOrHexadecimalUpTo255) {
  EXPECT_EQ(0, read_byte("0"));
  EXPECT_EQ(229, read_byte("229"));
  EXPECT_EQ(255, read_byte("255"));
  EXPECT_EQ(10, read_byte("010"));  // leading zeros are decimal
  EXPECT_EQ(0, read_byte("0x00"));
  EXPECT_EQ(0xe5, read_byte("0xe5"));
  EXPECT_EQ(0xe5, read_byte("0xE5"));
  EXPECT_EQ(255, read_byte("0x0ff"));
  EXPECT_EQ(-1, read_byte("256"));
  EXPECT_EQ(-1, read_byte("0x100"));
  EXPECT_EQ(-1, read_byte(""));
  EXPECT_EQ(-1, read_byte("0x"));
  EXPECT_EQ(-1, read_byte("0X10"));
  EXPECT_EQ(-1, read_byte("e5"));
  EXPECT_EQ(-1, read_byte("-1"));
  EXPECT_EQ(-1, read_byte("+1"));
  EXPECT_EQ(-1, read_byte(" 1"));
  EXPECT_EQ(-1, read_byte("1 "));
}

TEST(ReadDiskNumber, DecimalFromOne) {
  EXPECT_EQ(1, read_disk_number("1"));
  EXPECT_EQ(7, read_disk_number("007"));
  EXPECT_EQ(kMostDisks, read_disk_number("1073741824"));
  EXPECT_EQ(-1, read_disk_number("1073741825"));
  EXPECT_EQ(-1, read_disk_number("99999999999999999999"));
  EXPECT_EQ(-1, read_disk_number("0"));
  EXPECT_EQ(-1, read_disk_number("00"));
  EXPECT_EQ(-1, read_disk_number(""));
  EXPECT_EQ(-1, read_disk_number("+1"));
  EXPECT_EQ(-1, read_disk_number("1x"));
  EXPECT_EQ(-1, read_disk_number("0x1"));
}

// A track's data as fill_track leaves it: four sectors of 128 bytes,
// "abcd" before, with the R taken and the cut given.
std::string filled(std::vector<int> taken, int cut_r = 0, int cut_kept = 0) {
  DiskGeometry g{};
  g.sectors = 4;
  g.size_code = 0;
  static TrackCheck track;
  track = TrackCheck{};
  for (int r : taken) track.taken[r] = true;
  track.cut_r = cut_r;
  track.cut_kept = cut_kept;
  std::string data = std::string(128, 'a') + std::string(128, 'b') +
                     std::string(128, 'c') + std::string(128, 'd');
  fill_track(g, track, 'F', reinterpret_cast<unsigned char*>(data.data()));
  return data;
}

TEST(FillTrack, FillsWhatNoSectorTookAndWhatTheEndCutOff) {
  const std::string a(128, 'a'), b(128, 'b'), c(128, 'c'), d(128, 'd');
  const std::string f(128, 'F');
  EXPECT_EQ(a + b + c + d, filled({1, 2, 3, 4}));
  EXPECT_EQ(a + f + c + f, filled({1, 3}));
  EXPECT_EQ(f + f + f + f, filled({}));
  EXPECT_EQ(a + b + c.substr(0, 100) + std::string(28, 'F') + d,
            filled({1, 2, 3, 4}, 3, 100));
  EXPECT_EQ(a + b + c + std::string(128, 'F'), filled({1, 2, 3, 4}, 4, 0));
}

class FlatCopy : public testing::Test {
 protected:
  // Lays out |bytes|, read through a reader that fails from |good_bytes|
  // on, for the passes to run on.
  void lay_out(const std::string& bytes,
               std::size_t good_bytes = std::string::npos,
               SideChoice sides = SideChoice::kPresent) {
    reader_ = std::make_unique<testing_support::BytesReader>(bytes, good_bytes);
    ASSERT_EQ(LayoutStatus::kLaidOut,
              lay_out_disk(reader_->get(), sides, &layout_).status);
  }

  static void misfit(void* context, const TrackFinding& f) {
    static_cast<FlatCopy*>(context)->told("misfit", f);
  }
  static void warning(void* context, const TrackFinding& f) {
    static_cast<FlatCopy*>(context)->told("warning", f);
  }
  void told(const char* kind, const TrackFinding& f) {
    char text[kFindingMessageBytes];
    format_finding(text, layout_.geometry, f);
    told_.push_back(std::string(kind) + ": " + text);
  }
  FlatReport report() { return FlatReport{misfit, warning, this}; }

  // Runs |pass| into a fresh temporary file; returns what it wrote.
  template <typename Pass>
  std::string written(Pass pass) {
    std::FILE* out = std::tmpfile();
    EXPECT_NE(nullptr, out);
    result_ = pass(out);
    const std::string bytes = testing_support::contents(out);
    std::fclose(out);
    return bytes;
  }

  std::unique_ptr<testing_support::BytesReader> reader_;
  DiskLayout layout_;
  std::vector<std::string> told_;
  FlatResult result_{};
  // Static for its size, as the tool's is.
  static FlatWork work_;
};

FlatWork FlatCopy::work_;

// The plain image of standard tracks of |c| cylinders, side 0.
std::string plain_of(int cylinders) {
  std::string plain;
  for (int c = 0; c < cylinders; ++c) {
    for (int r = 1; r <= 16; ++r) plain += pattern_data(c, 0, r, 256);
  }
  return plain;
}

// Three cylinders of side 0: cylinder 1 lacks R 5 (stored as R 17), and
// sector 3 of cylinder 2 has a deleted mark and a status.
std::string damaged_disk() {
  auto bad = standard_track(1, 0);
  bad[4] = sector(1, 0, 17);
  auto noted = standard_track(2, 0, 16, testing_support::interleaved_order());
  for (auto& s : noted) {
    if (s.r == 3) {
      s.mark = 0x10;
      s.status = 0xb0;
    }
  }
  D88Builder disk;
  disk.track(0, standard_track(0, 0)).track(2, bad).track(4, noted);
  return disk.bytes();
}

TEST_F(FlatCopy, CheckTellsEveryMisfitInTheOrderWritten) {
  D88Builder disk;
  auto short_track = standard_track(2, 0, 15);
  disk.track(0, standard_track(0, 0)).track(1, standard_track(0, 1));
  disk.track(4, short_track).track(5, standard_track(2, 1));
  lay_out(disk.bytes());
  EXPECT_EQ(
      FlatStatus::kMisfit,
      check_every_track(reader_->get(), layout_, &work_, report()).status);
  EXPECT_EQ((std::vector<std::string>{
                "misfit: cylinder 1 side 0: no such track",
                "misfit: cylinder 1 side 1: no such track",
                "misfit: cylinder 2 side 0: count 15, the disk's tracks have "
                "16",
            }),
            told_);

  told_.clear();
  lay_out(disk.bytes(), std::string::npos, SideChoice::kSide1);
  // Side 1 alone: cylinder 1 is missing there too.
  EXPECT_EQ(
      FlatStatus::kMisfit,
      check_every_track(reader_->get(), layout_, &work_, report()).status);
  EXPECT_EQ(
      std::vector<std::string>{"misfit: cylinder 1 side 1: no such track"},
      told_);

  told_.clear();
  lay_out(D88Builder().track(0, standard_track(0, 0)).bytes());
  EXPECT_EQ(
      FlatStatus::kDone,
      check_every_track(reader_->get(), layout_, &work_, report()).status);
  EXPECT_TRUE(told_.empty());
}

// The check keeps the notes of the tracks that fit, which are what the
// copy warns of (sectlist lists them without copying).
TEST_F(FlatCopy, CheckKeepsTheNotesOfTheTracksThatFit) {
  auto noted = standard_track(0, 1);
  noted[1].mark = 0x10;
  noted[4].status = 0xb0;
  lay_out(D88Builder().track(0, standard_track(0, 0)).track(1, noted).bytes());
  EXPECT_EQ(
      FlatStatus::kDone,
      check_every_track(reader_->get(), layout_, &work_, report()).status);
  EXPECT_TRUE(told_.empty());
  report_notes(work_, report());
  EXPECT_EQ((std::vector<std::string>{
                "warning: cylinder 0 side 1 sector 2: deleted mark",
                "warning: cylinder 0 side 1 sector 5: status 0xb0",
            }),
            told_);
}

TEST_F(FlatCopy, CopyWhileCheckingWritesADiskThatFitsAndKeepsItsNotes) {
  auto noted = standard_track(1, 0, 16, testing_support::interleaved_order());
  noted[3].mark = 0x10;    // R 8
  noted[7].status = 0xa0;  // R 12
  noted[10].mark = 0x10;   // R 3, both
  noted[10].status = 0xb0;
  D88Builder disk;
  disk.track(0, standard_track(0, 0)).track(2, noted);
  lay_out(disk.bytes());
  const std::string bytes = written([&](std::FILE* out) {
    return copy_while_checking(reader_->get(), layout_, out, &work_, report());
  });
  EXPECT_EQ(FlatStatus::kDone, result_.status);
  EXPECT_EQ(plain_of(2), bytes);
  // The notes wait for the run to succeed.
  EXPECT_TRUE(told_.empty());
  report_notes(work_, report());
  EXPECT_EQ((std::vector<std::string>{
                "warning: cylinder 1 side 0 sector 8: deleted mark",
                "warning: cylinder 1 side 0 sector 12: status 0xa0",
                "warning: cylinder 1 side 0 sector 3: deleted mark",
                "warning: cylinder 1 side 0 sector 3: status 0xb0",
            }),
            told_);
}

TEST_F(FlatCopy, CopyWhileCheckingStopsWritingAtTheFirstMisfit) {
  lay_out(damaged_disk());
  const std::string bytes = written([&](std::FILE* out) {
    return copy_while_checking(reader_->get(), layout_, out, &work_, report());
  });
  EXPECT_EQ(FlatStatus::kMisfit, result_.status);
  EXPECT_EQ(plain_of(1), bytes);
  EXPECT_EQ((std::vector<std::string>{
                "misfit: cylinder 1 side 0: sector 17 outside 1 to 16",
            }),
            told_);
  // The notes of the tracks after the misfit are not kept.
  told_.clear();
  report_notes(work_, report());
  EXPECT_TRUE(told_.empty());
}

std::FILE* open_full() {
  std::FILE* out = std::fopen("/dev/full", "wb");
  if (out != nullptr) std::setvbuf(out, nullptr, _IONBF, 0);
  return out;
}

// A failed write is told only when every track fits: a disk that does not
// fit fails for that, whatever became of the output.
TEST_F(FlatCopy, CopyWhileCheckingTellsAWriteFailureOnlyWhenAllFit) {
  std::FILE* out = open_full();
  ASSERT_NE(nullptr, out);
  lay_out(D88Builder().track(0, standard_track(0, 0)).bytes());
  result_ = copy_while_checking(reader_->get(), layout_, out, &work_, report());
  EXPECT_EQ(FlatStatus::kWriteFailed, result_.status);
  EXPECT_EQ(ENOSPC, result_.error);
  lay_out(damaged_disk());
  result_ = copy_while_checking(reader_->get(), layout_, out, &work_, report());
  EXPECT_EQ(FlatStatus::kMisfit, result_.status);
  std::fclose(out);
}

// Every pass stops at a read that fails, with its error, after telling
// what it found before.
TEST_F(FlatCopy, EveryPassStopsAtAFailedRead) {
  const std::string bytes = damaged_disk();
  lay_out(bytes);
  // Laid out whole, then read through a reader that fails past the fourth
  // sector of cylinder 1.
  const std::size_t good =
      testing_support::kD88HeaderBytes + 16 * (16 + 256) + 3 * (16 + 256);
  testing_support::BytesReader failing(bytes, good);
  const std::string copied = written([&](std::FILE* out) {
    return copy_while_checking(failing.get(), layout_, out, &work_, report());
  });
  EXPECT_EQ(FlatStatus::kReadFailed, result_.status);
  EXPECT_EQ(EIO, result_.error);
  EXPECT_EQ(plain_of(1), copied);

  result_ = check_every_track(failing.get(), layout_, &work_, report());
  EXPECT_EQ(FlatStatus::kReadFailed, result_.status);
  EXPECT_EQ(EIO, result_.error);

  const std::string filled = written([&](std::FILE* out) {
    return copy_every_track(failing.get(), layout_, 0xe5, out, &work_,
                            report());
  });
  EXPECT_EQ(FlatStatus::kReadFailed, result_.status);
  EXPECT_EQ(EIO, result_.error);
  EXPECT_EQ(plain_of(1), filled);
  EXPECT_TRUE(told_.empty());
}

TEST_F(FlatCopy, CopyWithFillWarnsOfEachFindingBeforeItsTrack) {
  lay_out(damaged_disk());
  const std::string bytes = written([&](std::FILE* out) {
    return copy_every_track(reader_->get(), layout_, 0xe5, out, &work_,
                            report());
  });
  EXPECT_EQ(FlatStatus::kDone, result_.status);
  std::string expected = plain_of(3);
  expected.replace((16 + 4) * 256, 256, std::string(256, '\xe5'));
  EXPECT_EQ(expected, bytes);
  EXPECT_EQ((std::vector<std::string>{
                "warning: cylinder 1 side 0: sector 17 outside 1 to 16",
                "warning: cylinder 1 side 0: no sector 5",
                "warning: cylinder 2 side 0 sector 3: deleted mark",
                "warning: cylinder 2 side 0 sector 3: status 0xb0",
            }),
            told_);
}

// Strict, the copy checks each track again: a track that no longer fits
// ends it before any of that track is written.
TEST_F(FlatCopy, StrictCopyEndsAtATrackThatDoesNotFit) {
  lay_out(damaged_disk());
  const std::string bytes = written([&](std::FILE* out) {
    return copy_every_track(reader_->get(), layout_, -1, out, &work_, report());
  });
  EXPECT_EQ(FlatStatus::kMisfit, result_.status);
  EXPECT_EQ(plain_of(1), bytes);
  EXPECT_EQ((std::vector<std::string>{
                "misfit: cylinder 1 side 0: sector 17 outside 1 to 16",
            }),
            told_);
}

TEST_F(FlatCopy, CopyTellsAFailedWrite) {
  std::FILE* out = open_full();
  ASSERT_NE(nullptr, out);
  lay_out(D88Builder().track(0, standard_track(0, 0)).bytes());
  result_ = copy_every_track(reader_->get(), layout_, 0, out, &work_, report());
  std::fclose(out);
  EXPECT_EQ(FlatStatus::kWriteFailed, result_.status);
  EXPECT_EQ(ENOSPC, result_.error);
}

// A sector that the end of the disk cuts is filled after the bytes kept;
// a lost track is filled whole.
TEST_F(FlatCopy, CopyFillsACutSectorAfterItsBytes) {
  D88Builder disk;
  disk.track(0, standard_track(0, 0)).track(2, standard_track(1, 0));
  const std::string whole = disk.bytes();
  lay_out(whole.substr(0, whole.size() - 56));
  const std::string bytes = written([&](std::FILE* out) {
    return copy_every_track(reader_->get(), layout_, 0, out, &work_, report());
  });
  EXPECT_EQ(FlatStatus::kDone, result_.status);
  std::string expected = plain_of(2);
  expected.replace(expected.size() - 56, 56, std::string(56, '\0'));
  EXPECT_EQ(expected, bytes);
  EXPECT_EQ((std::vector<std::string>{
                "warning: cylinder 1 side 0: position 16 is cut short: 200 of "
                "256 bytes kept",
            }),
            told_);
}

}  // namespace
