// slotflat's pass over a slot image: read a block at a time, checked by the
// slot layout's rules (slot_layout.h), its sector data written or only
// checked. A run takes the passes that its output needs: one that copies
// into a replacement's temporary file, or one that checks the whole image
// before any other output is touched and one more that copies it.
//
// Nothing here prints or ends the process.
#ifndef SLOTFLAT_SLOT_COPY_H_
#define SLOTFLAT_SLOT_COPY_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "slot_layout.h"

/// The slot image is read in blocks of this size, each with one pread.
constexpr std::size_t kSlotReadBytes = std::size_t{128} * 1024;

/// The memory of a pass, too large for the stack of every platform: the
/// caller holds it in static storage.
struct SlotCopyWork {
  unsigned char block[kSlotReadBytes];
};

enum class SlotCopyStatus {
  kDone,
  kFault,        // finding: the first byte that breaks a rule
  kReadFailed,   // error: errno of the failed read of the slot image
  kWriteFailed,  // error: errno of the failed write of the output
};

struct SlotCopyResult {
  SlotCopyStatus status;
  int error;
  SlotFinding finding;
};

/// Reads the |length| bytes of the slot image open on |fd| from its first
/// byte, in the layout of |one_sided|, checks them and writes the first
/// |keep| bytes of its sector data (negative: all) to |out|, or, when |out|
/// is nullptr, only checks them. Stops at the first fault, a failed read or
/// a failed write (errno, else EIO); the file ending before |length| ends
/// the pass too. The stream is neither flushed nor closed.
SlotCopyResult copy_slot_image(int fd, std::int64_t length, bool one_sided,
                               std::int64_t keep, std::FILE* out,
                               SlotCopyWork* work);

#endif  // SLOTFLAT_SLOT_COPY_H_
