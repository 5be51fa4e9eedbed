#include "slot_layout.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kSideSlotBytes = kSlotsPerSide * kSlotBytes;

// The sector bytes of |length| bytes of slots from a slot's first byte on:
// the sectors of the whole slots and what there is of the last one's.
std::uint64_t sector_bytes_of_slots(std::uint64_t length) {
  return length / kSlotBytes * kSectorBytes +
         std::min<std::uint64_t>(length % kSlotBytes, kSectorBytes);
}

// The part of the layout that a byte lies in, and how many bytes of it
// there are from that byte on.
enum class Part { kSector, kZeroHalf, kBlankSide };

struct Place {
  Part part;
  std::uint64_t slot;
  std::size_t left;
};

Place place_of(std::uint64_t offset, bool one_sided) {
  std::uint64_t slot = offset / kSlotBytes;
  std::size_t in_slot = offset % kSlotBytes;
  if (one_sided) {
    const std::uint64_t period = offset / kOneSidedPeriodBytes;
    const std::size_t in_period = offset % kOneSidedPeriodBytes;
    if (in_period >= kSideSlotBytes) {
      return Place{Part::kBlankSide, period * kSlotsPerSide + kSlotsPerSide - 1,
                   kOneSidedPeriodBytes - in_period};
    }
    slot = period * kSlotsPerSide + in_period / kSlotBytes;
    in_slot = in_period % kSlotBytes;
  }
  if (in_slot < kSectorBytes) {
    return Place{Part::kSector, slot, kSectorBytes - in_slot};
  }
  return Place{Part::kZeroHalf, slot, kSlotBytes - in_slot};
}

// The index of the first of the |n| bytes at |bytes| that is not |value|,
// or |n|. Eight bytes are compared at a time: half of every slot image is
// zeros, and this is where its time goes.
std::size_t first_unlike(const unsigned char* bytes, std::size_t n,
                         unsigned char value) {
  std::uint64_t word_of_value = 0;
  std::memset(&word_of_value, value, sizeof word_of_value);
  std::size_t at = 0;
  for (; at + sizeof word_of_value <= n; at += sizeof word_of_value) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + at, sizeof word);
    if (word != word_of_value) break;
  }
  while (at < n && bytes[at] == value) ++at;
  return at;
}

}  // namespace

std::uint64_t sector_bytes_of(std::uint64_t length, bool one_sided) {
  if (!one_sided) return sector_bytes_of_slots(length);
  // A blank side cut short, or missing, at the end adds no sector bytes.
  const std::uint64_t periods = length / kOneSidedPeriodBytes;
  const std::uint64_t rest = length % kOneSidedPeriodBytes;
  return periods * kSlotsPerSide * kSectorBytes +
         sector_bytes_of_slots(std::min<std::uint64_t>(rest, kSideSlotBytes));
}

SlotScan slot_scan(bool one_sided, std::int64_t keep) {
  return SlotScan{one_sided, keep, 0, 0};
}

SlotBlock scan_slot_block(SlotScan* scan, unsigned char* bytes, std::size_t n) {
  SlotBlock block{0, SlotFinding{SlotFault::kNone, 0, 0}};
  std::size_t at = 0;
  while (at < n) {
    const Place place = place_of(scan->offset, scan->one_sided);
    const std::size_t run = std::min(place.left, n - at);
    const bool sector = place.part == Part::kSector;
    // The sector bytes kept go to the front; the rest of a sector must be
    // fill, and a zero half or blank side zeros.
    std::size_t kept = 0;
    if (sector) {
      kept = run;
      if (scan->keep >= 0) {
        const auto keep = static_cast<std::uint64_t>(scan->keep);
        kept = scan->data_offset >= keep
                   ? 0
                   : static_cast<std::size_t>(std::min<std::uint64_t>(
                         run, keep - scan->data_offset));
      }
      // Data only ever moves towards the front, past the bytes it leaves.
      std::memmove(bytes + block.kept, bytes + at, kept);
      block.kept += kept;
    }
    const std::size_t good =
        kept + first_unlike(bytes + at + kept, run - kept,
                            sector ? kFillByte : std::uint8_t{0x00});
    SlotFault fault = SlotFault::kNone;
    if (good < run) {
      fault = sector                          ? SlotFault::kFill
              : place.part == Part::kZeroHalf ? SlotFault::kZeroHalf
                                              : SlotFault::kBlankSide;
    }
    if (fault != SlotFault::kNone) {
      const std::uint64_t byte = fault == SlotFault::kFill
                                     ? scan->data_offset + good
                                     : scan->offset + good;
      block.finding = SlotFinding{fault, place.slot, byte};
    }
    scan->offset += good;
    if (sector) scan->data_offset += good;
    if (fault != SlotFault::kNone) return block;
    at += run;
  }
  return block;
}

SlotShapeScan slot_shape_scan() {
  return SlotShapeScan{0, {true, true}, {0, 0}, {0, 0}, false};
}

void scan_slot_shape(SlotShapeScan* scan, const unsigned char* bytes,
                     std::size_t n) {
  for (int layout = 0; layout < 2; ++layout) {
    const bool one_sided = layout == 1;
    std::uint64_t offset = scan->offset;
    std::size_t at = 0;
    while (at < n && scan->zeros_hold[layout]) {
      const Place place = place_of(offset, one_sided);
      const std::size_t run = std::min(place.left, n - at);
      if (place.part == Part::kSector) {
        // The last byte of the run that is not fill, if any.
        std::size_t last = run;
        while (last > 0 && bytes[at + last - 1] == kFillByte) --last;
        if (last > 0)
          scan->unfilled_end[layout] = scan->data_offset[layout] + last;
        scan->data_offset[layout] += run;
      } else if (first_unlike(bytes + at, run, 0x00) < run) {
        scan->zeros_hold[layout] = false;
      }
      offset += run;
      at += run;
    }
  }
  scan->any_data = scan->any_data || first_unlike(bytes, n, 0x00) < n;
  scan->offset += n;
}

SlotShape slot_shape_of(const SlotShapeScan& scan, std::uint64_t length) {
  const bool slots =
      length >= kSlotBytes && scan.zeros_hold[0] && scan.any_data;
  const bool one_sided =
      slots && length >= kOneSidedPeriodBytes && scan.zeros_hold[1];
  const int layout = one_sided ? 1 : 0;
  const std::uint64_t sectors = sector_bytes_of(length, one_sided);
  return SlotShape{slots, one_sided, sectors,
                   (sectors + kSectorBytes - 1) / kSectorBytes,
                   scan.unfilled_end[layout]};
}
