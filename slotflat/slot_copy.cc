/*
 * Loops over read, scan and write, one block at a time. The scan state lives across blocks, so
 * block edges need not match slot edges. The scan leaves the bytes to keep at the block's front.
 */
#include "slot_copy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

SlotCopyResult copy_slot_image(int fd, std::int64_t length, bool one_sided,
                               std::int64_t keep, std::FILE* out,
                               SlotCopyWork* work) {
  const SlotFinding none{SlotFault::kNone, 0, 0};
  SlotScan scan = slot_scan(one_sided, keep);
  std::int64_t offset = 0;
  while (offset < length) {
    // A length of 300000 gives reads of 131072, 131072 and 37856 bytes.
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(length - offset, kSlotReadBytes));
    const ssize_t got = pread(fd, work->block, want, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      return SlotCopyResult{SlotCopyStatus::kReadFailed, errno, none};
    // The file was cut short since its length was taken: what it holds now
    // is all there is to check.
    if (got == 0) break;
    const SlotBlock block =
        scan_slot_block(&scan, work->block, static_cast<std::size_t>(got));
    // Tested before the write, so nothing of a faulty block is written, though earlier blocks may
    // have been.
    if (block.finding.fault != SlotFault::kNone) {
      return SlotCopyResult{SlotCopyStatus::kFault, 0, block.finding};
    }
    if (out != nullptr && block.kept > 0) {
      errno = 0;
      if (std::fwrite(work->block, 1, block.kept, out) != block.kept) {
        return SlotCopyResult{SlotCopyStatus::kWriteFailed,
                              errno != 0 ? errno : EIO, none};
      }
    }
    // Advances by the bytes read, so a short read leaves no gap.
    offset += got;
  }
  return SlotCopyResult{SlotCopyStatus::kDone, 0, none};
}
