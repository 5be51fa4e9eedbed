// One walk of a track: the count from byte 4 of the first sector header,
// then the sectors in stored order, each header followed by its data, up to
// the count or the first sector that ends the walk. Each sector is handed to
// the caller as it is read, so that every tool copies, records or indexes
// from the same reading; which size codes it reads is the caller's rule.
#ifndef D88_TRACK_WALK_H_
#define D88_TRACK_WALK_H_

#include <cstddef>
#include <cstdint>

#include "d88.h"

/// The size codes whose data a walk reads, a set of the codes 0 to 5 whose
/// data length is known: bit n stands for N = n. Which of them to read is
/// the caller's rule; a sector with any other N ends the walk before its
/// data.
struct SizeCodes {
  unsigned bits;
  constexpr bool has(int n) const {
    return n >= 0 && n <= kLargestSizeCode && (bits >> n & 1u) != 0;
  }
};

/// The set of the one size code |n|, 0 to 5.
constexpr SizeCodes only_size_code(int n) { return SizeCodes{1u << n}; }

/// Every size code whose data length is known.
constexpr SizeCodes kKnownSizeCodes{(1u << (kLargestSizeCode + 1)) - 1};

/// How a sector ends.
enum class SectorEnd {
  kWhole,     // header and data lie inside the file
  kSizeCode,  // N is none of the codes the walk reads (or -1, the header
              // cut before it); its data is not read
  kCut,       // the file ends inside its data (or in its header, after N)
};

/// One sector as the walk met it.
struct SectorVisit {
  int position;         // 1 up to the count, in stored order
  std::int64_t offset;  // of its header
  SectorHeader header;
  /// The data bytes read: sector_data_size(N) of them when kWhole, the
  /// bytes before the end of the disk when kCut, none when kSizeCode. They
  /// lie in the reader's window: valid until the walk reads on.
  const unsigned char* data;
  std::size_t data_bytes;
  SectorEnd end;
  /// Stepped over by its data-length field (bytes 14 and 15) instead of by
  /// its N (walk_track_leading_on only); data then holds up to the first
  /// sector_data_size(kLargestSizeCode) of its bytes.
  bool by_length;
};

/// Called for each sector; false stops the walk there (the caller has
/// failed, say to write).
using SectorVisitor = bool (*)(void* context, const SectorVisit& sector);

enum class TrackStatus {
  kWalked,      // every position up to the count was whole
  kNoCount,     // the count cannot be read: the image does not hold the
                // track
  kEnded,       // a sector that was not whole ended the walk; see |end|
  kStopped,     // the visitor stopped it
  kReadFailed,  // error_number: errno of the failed read of the image
};

struct TrackResult {
  TrackStatus status;
  int count;   // byte 4 of the first header, or -1
  int walked;  // positions handed over
  SectorEnd end;
  int error_number;
};

/// Walks the track at |offset| (a track table entry other than
/// kMissingTrack) of |image|, reading the data of the sectors whose N is in
/// |reads|, and handing each sector to |visit|. A sector that
/// is not whole is the last one handed over. A read failure inside a
/// sector's data first hands over the bytes read before it, as a cut
/// sector. With a count of 0 the reader is left on the track's first header.
TrackResult walk_track(DiskReader* image, std::int64_t offset, SizeCodes reads,
                       SectorVisitor visit, void* context);

/// The walk of the whole-disk check, which reads every known size code and
/// gets past a sector whose size code disagrees with its data-length field
/// (bytes 14 and 15) where one of the two leads on: to a header whose C, H
/// and count (bytes 0, 1 and 4) are those of the track's first header, or,
/// for the track's last sector by its count, exactly to |track_end|, where
/// the track's data ends. Where 128 << N (N 0 to 5) leads on, or neither
/// does, the sector is read by its N as walk_track reads it (an N above 5
/// ends the walk); where only the data-length field does, the walk steps by
/// it and says so in by_length. With a |count| of 0 to 255 the walk takes
/// that as the track's count, in its steps and in the headers it looks
/// ahead to, in place of the first header's (-1).
TrackResult walk_track_leading_on(DiskReader* image, std::int64_t offset,
                                  std::int64_t track_end, SectorVisitor visit,
                                  void* context, int count = -1);

#endif  // D88_TRACK_WALK_H_
