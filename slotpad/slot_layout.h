// The slot layout, as slotpad writes it and slotflat reads it back: every
// 256-byte sector in a 512-byte slot, its data followed by a zero half of
// 256 bytes 0x00; with the one-sided switch (-1d in both tools) a blank
// side of 8192 bytes 0x00 after every sixteenth slot; slotpad's fill 0xFF.
//
// The rules a slot image keeps, which slotflat checks before it writes the
// sectors alone:
//   - a zero half holds 0x00, also one cut short at the end of the file;
//   - with the switch, a blank side holds 0x00, also one cut short or
//     missing after the last slot;
//   - a last piece of fewer than 256 bytes is a short last sector (slotpad
//     writes one alone, without its zero half);
//   - with a kept size, the sector data past it is fill, 0xFF.
#ifndef SLOTPAD_SLOT_LAYOUT_H_
#define SLOTPAD_SLOT_LAYOUT_H_

#include <cstddef>
#include <cstdint>

constexpr std::size_t kSectorBytes = 256;
constexpr std::size_t kZeroHalfBytes = 256;
constexpr std::size_t kSlotBytes = kSectorBytes + kZeroHalfBytes;
constexpr int kSlotsPerSide = 16;
constexpr std::size_t kBlankSideBytes = 8192;
constexpr unsigned char kFillByte = 0xFF;
/// With the switch, the layout repeats every sixteen slots and a blank side.
constexpr std::size_t kOneSidedPeriodBytes =
    kSlotsPerSide * kSlotBytes + kBlankSideBytes;

/// Bytes of sector data that a slot image of |length| bytes holds: every
/// slot's sector, and a last piece of fewer than 256 bytes as it is.
std::uint64_t sector_bytes_of(std::uint64_t length, bool one_sided);

/// Which rule a byte of a slot image breaks.
enum class SlotFault {
  kNone,
  kZeroHalf,   // a zero half holds data
  kBlankSide,  // a blank side holds data
  kFill,       // sector data past the kept size is not 0xFF
};

/// The first byte that breaks a rule: its slot (counted from 0; for a blank
/// side the slot before it) and, for kZeroHalf and kBlankSide, its offset in
/// the slot image, for kFill its offset in the sector data.
struct SlotFinding {
  SlotFault fault;
  std::uint64_t slot;
  std::uint64_t byte;
};

/// A walk through a slot image from its first byte, a block at a time.
/// Start it with slot_scan().
struct SlotScan {
  bool one_sided;
  /// Sector data bytes kept; those past it must be fill. Negative: all.
  std::int64_t keep;
  std::uint64_t offset;       // in the slot image, of the next byte
  std::uint64_t data_offset;  // in the sector data, of the next data byte
};

/// A walk from the first byte of a slot image in the layout of |one_sided|,
/// that keeps |keep| bytes of sector data (negative: all of them).
SlotScan slot_scan(bool one_sided, std::int64_t keep);

/// What scan_slot_block found in a block.
struct SlotBlock {
  /// The sector data kept, moved to the front of the block, in order.
  std::size_t kept;
  /// The first fault in the block; past it nothing was kept or scanned.
  SlotFinding finding;
};

/// Checks the next |n| bytes of the slot image, at |bytes|, against the
/// rules, and moves the sector data that |scan| keeps to the front of the
/// block, so that the caller writes it with one write. Stops at the first
/// byte that breaks a rule, and then leaves |scan| where it stopped.
SlotBlock scan_slot_block(SlotScan* scan, unsigned char* bytes, std::size_t n);

// --- what a file holds, by the layout -------------------------------------

/// A walk that tells whether a file is a slot image, in either layout, a
/// block at a time and without changing the bytes. Start it with
/// slot_shape_scan(). [0] is the layout without the switch, [1] with it.
struct SlotShapeScan {
  std::uint64_t offset;  // in the file, of the next byte
  /// Whether every zero half, and with the switch every blank side, seen so
  /// far holds 0x00.
  bool zeros_hold[2];
  std::uint64_t data_offset[2];
  /// The sector data offset past the last sector byte seen that is not
  /// slotpad's fill: the sectors are 0xFF from there on.
  std::uint64_t unfilled_end[2];
  /// Whether a byte seen so far is not 0x00.
  bool any_data;
};

SlotShapeScan slot_shape_scan();

/// Scans the next |n| bytes of the file at |bytes|.
void scan_slot_shape(SlotShapeScan* scan, const unsigned char* bytes,
                     std::size_t n);

/// What a file of |length| bytes holds by the layout: a slot image when it
/// has a slot (512 bytes), every slot's second half is 0x00 and some byte
/// is not, so that a plain image of zeros alone is never taken for one,
/// sparse or not; one made with the
/// switch when besides it has a whole blank side and every blank side is
/// 0x00.
struct SlotShape {
  bool slot_image;
  bool one_sided;
  std::uint64_t sector_bytes;  // in the layout found
  std::uint64_t slots;         // a short last sector is a slot too
  std::uint64_t unfilled_end;  // the sectors are 0xFF from this byte on
};

/// The shape that |scan|, run over the whole file of |length| bytes, found.
SlotShape slot_shape_of(const SlotShapeScan& scan, std::uint64_t length);

#endif  // SLOTPAD_SLOT_LAYOUT_H_
