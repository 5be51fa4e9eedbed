// The slot layout's rules as slotflat checks them: the sector bytes a slot
// image of a length holds, and the scan that keeps the sectors and finds the
// first byte that breaks a rule, against the slot model (slot_model.h),
// which states the layout offset by offset.
#include "slot_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "slot_model.h"

namespace {

using testing_support::data_stream_length;
using testing_support::model_slot_image;

std::string random_bytes(std::size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(length, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

struct Scanned {
  std::string kept;
  SlotFinding finding;
};

// Scans |image| in blocks of |block_bytes|, as slotflat reads it, until the
// end or the first fault.
Scanned scan(std::string image, bool one_sided, std::int64_t keep,
             std::size_t block_bytes = 4096) {
  SlotScan state = slot_scan(one_sided, keep);
  Scanned scanned{"", SlotFinding{SlotFault::kNone, 0, 0}};
  for (std::size_t at = 0; at < image.size(); at += block_bytes) {
    const std::size_t n = std::min(block_bytes, image.size() - at);
    auto* bytes = reinterpret_cast<unsigned char*>(&image[at]);
    const SlotBlock block = scan_slot_block(&state, bytes, n);
    scanned.kept.append(image, at, block.kept);
    if (block.finding.fault != SlotFault::kNone) {
      scanned.finding = block.finding;
      break;
    }
  }
  return scanned;
}

TEST(SectorBytesOf, WholeAndCutSlots) {
  EXPECT_EQ(0u, sector_bytes_of(0, false));
  EXPECT_EQ(1u, sector_bytes_of(1, false));
  EXPECT_EQ(255u, sector_bytes_of(255, false));
  EXPECT_EQ(256u, sector_bytes_of(256, false));  // the zero half cut
  EXPECT_EQ(256u, sector_bytes_of(511, false));  // the zero half cut
  EXPECT_EQ(256u, sector_bytes_of(512, false));
  EXPECT_EQ(300u, sector_bytes_of(556, false));  // slotpad's worked example
  EXPECT_EQ(327680u, sector_bytes_of(655360, false));
}

TEST(SectorBytesOf, BlankSides) {
  EXPECT_EQ(4096u, sector_bytes_of(8192, true));  // the blank side missing
  EXPECT_EQ(4096u, sector_bytes_of(8193, true));  // cut short
  EXPECT_EQ(4096u, sector_bytes_of(16384, true));
  EXPECT_EQ(4097u, sector_bytes_of(16385, true));
  EXPECT_EQ(163840u, sector_bytes_of(655360, true));  // slotpad disk -160 -1d
  // Read without the switch, the blank sides are sectors of zeros.
  EXPECT_EQ(8192u, sector_bytes_of(16384, false));
}

// slotflat(slotpad(P)) is P, for P of every length through two periods of
// the one-sided layout and more: without fill, with -1d, and with fill and
// the kept size P's length. The sector bytes of the length agree.
TEST(ScanSlotBlock, GivesBackWhatSlotpadWasGiven) {
  const std::string all = random_bytes(9000, 1);
  for (std::size_t length = 0; length <= all.size(); ++length) {
    const std::string p = all.substr(0, length);
    for (const bool one_sided : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (one_sided ? " -1d" : ""));
      const std::string plain = model_slot_image(p, 0, one_sided);
      const Scanned back = scan(plain, one_sided, -1);
      ASSERT_EQ(SlotFault::kNone, back.finding.fault);
      ASSERT_EQ(p, back.kept);
      ASSERT_EQ(length, sector_bytes_of(plain.size(), one_sided));

      const std::string filled = model_slot_image(p, 1024, one_sided);
      const auto keep = static_cast<std::int64_t>(length);
      const Scanned kept = scan(filled, one_sided, keep);
      ASSERT_EQ(SlotFault::kNone, kept.finding.fault);
      ASSERT_EQ(p, kept.kept);
      ASSERT_EQ(data_stream_length(length, 1024),
                sector_bytes_of(filled.size(), one_sided));
    }
  }
}

// The blocks a slot image is read in change nothing: one byte at a time,
// blocks that end in the middle of a sector, a zero half or a blank side.
TEST(ScanSlotBlock, AnyBlocks) {
  const std::string p = random_bytes(10000, 2);
  for (const bool one_sided : {false, true}) {
    const std::string image = model_slot_image(p, 8192, one_sided);
    for (const std::size_t block : {1u, 7u, 256u, 300u, 512u, 8191u, 65536u}) {
      SCOPED_TRACE(block);
      const Scanned back = scan(image, one_sided, 10000, block);
      EXPECT_EQ(SlotFault::kNone, back.finding.fault);
      EXPECT_EQ(p, back.kept);
    }
  }
}

// Where a byte of the slot image lies, and the finding a byte that breaks
// the rule there gives, stated offset by offset.
SlotFinding expected_finding(std::uint64_t at, bool one_sided) {
  std::uint64_t slot = at / 512;
  std::uint64_t in_slot = at % 512;
  if (one_sided) {
    const std::uint64_t in_group = at % 16384;
    if (in_group >= 8192) {
      return SlotFinding{SlotFault::kBlankSide, at / 16384 * 16 + 15, at};
    }
    slot = at / 16384 * 16 + in_group / 512;
    in_slot = in_group % 512;
  }
  if (in_slot >= 256) return SlotFinding{SlotFault::kZeroHalf, slot, at};
  return SlotFinding{SlotFault::kFill, slot, slot * 256 + in_slot};
}

// Each byte where a zero or the fill must be, changed alone, is the fault
// found, by its slot and offset; nothing after it is kept.
TEST(ScanSlotBlock, EachByteThatMustBeZeroOrFill) {
  const std::size_t length = 4396;  // a sector and more past the first side
  const std::string p = random_bytes(length, 3);
  for (const bool one_sided : {false, true}) {
    const std::string image = model_slot_image(p, 8192, one_sided);
    int changed = 0;
    for (std::size_t at = 0; at < image.size(); ++at) {
      const SlotFinding expected = expected_finding(at, one_sided);
      if (expected.fault == SlotFault::kFill && expected.byte < length) {
        continue;  // a byte of P, which may be anything
      }
      std::string broken = image;
      broken[at] = expected.fault == SlotFault::kFill ? '\xFE' : '\x01';
      const Scanned found = scan(broken, one_sided, length);
      ASSERT_EQ(expected.fault, found.finding.fault) << at;
      ASSERT_EQ(expected.slot, found.finding.slot) << at;
      ASSERT_EQ(expected.byte, found.finding.byte) << at;
      ++changed;
    }
    // Every byte but P's: the test went through them all.
    EXPECT_EQ(image.size() - length, static_cast<std::size_t>(changed));
  }
}

// The first fault in file order is the one found, whatever its kind.
TEST(ScanSlotBlock, FirstFaultInFileOrder) {
  std::string image = model_slot_image(random_bytes(300, 4), 1024, true);
  image[1000] = '\x01';  // zero half of slot 1
  image[600] = '\x00';   // a fill byte: sector data byte 256 + 88
  image[300] = '\x01';   // zero half of slot 0
  const Scanned found = scan(image, true, 300);
  EXPECT_EQ(SlotFault::kZeroHalf, found.finding.fault);
  EXPECT_EQ(0u, found.finding.slot);
  EXPECT_EQ(300u, found.finding.byte);
  image[300] = '\0';
  EXPECT_EQ(SlotFault::kFill, scan(image, true, 300).finding.fault);
  EXPECT_EQ(344u, scan(image, true, 300).finding.byte);
  // Without a kept size, fill is data.
  EXPECT_EQ(SlotFault::kZeroHalf, scan(image, true, -1).finding.fault);
  EXPECT_EQ(1000u, scan(image, true, -1).finding.byte);
}

TEST(ScanSlotBlock, KeepNothing) {
  const std::string image = model_slot_image("", 2048, false);
  const Scanned back = scan(image, false, 0);
  EXPECT_EQ(SlotFault::kNone, back.finding.fault);
  EXPECT_EQ("", back.kept);
}

}  // namespace
