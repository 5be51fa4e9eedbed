// sectcut's rules: which sectors it copies, which numbers its command line
// takes, which track table entry a track number names, and what it stops
// with and says. sectlist shows sectcut's view of an image by the same
// rules.
#ifndef SECTCUT_CUT_RULES_H_
#define SECTCUT_CUT_RULES_H_

#include <cstddef>
#include <cstdint>

#include "d88.h"
#include "track_walk.h"

/// The one size code sectcut copies: 256-byte sectors.
constexpr int kSectcutSizeCode = 1;
constexpr int kSectcutSectorBytes = sector_data_size(kSectcutSizeCode);
/// What sectcut's walk of a track reads.
constexpr SizeCodes kSectcutSizeCodes = only_size_code(kSectcutSizeCode);

/// Track numbers run over the whole track table, one for each of its
/// entries, though only the side-0 entries hold a track that sectcut reads.
constexpr int kLastTrackNumber = kTrackTableEntries - 1;
/// The sector positions that START-SECTOR and END-SECTOR take.
constexpr int kFirstSector = 1;
constexpr int kLastSector = 16;

/// First and last track (side-0 track numbers) and the sector positions on
/// them at which copying begins and ends. A sector position counts the
/// sectors of a track in stored order from 1; R plays no part.
struct SectorRange {
  int start_track;
  int start_sector;
  int end_track;
  int end_sector;
};

/// Returns the message for the first test that |range| fails, in the order
/// start track, end track, start sector, end sector, or nullptr when it
/// passes them all. The start sector is not compared with the end sector.
const char* range_error(const SectorRange& range);

/// The track table entry of sectcut's track |track|: side 0 of cylinder
/// |track|. Track numbers from kSide0Tracks on pass the argument test but
/// have no side-0 entry; they are missing tracks, like an entry of 0.
std::int64_t track_offset(const TrackTable& table, int track);

/// What sectcut stops with.
enum class Stop { kTrackNotFound, kIllegalN, kFileLength };

/// What sectcut stops with where the walk of a track with kSectcutSizeCodes
/// ended with kNoCount or kEnded: a track whose count cannot be read is one
/// the image does not hold; a sector of another size code is an illegal N;
/// one that the file cuts has an illegal file length.
Stop stop_of(const TrackResult& walked);

/// Bytes enough for any stop message and its terminating zero.
constexpr std::size_t kStopMessageBytes = 80;

/// The detail line that sectcut prints after "Error!" for |stop| at track
/// |track| or at the sector |header|, without the line feed:
/// "Track no.5 not found", "N is illigal CHRN=0c:00:03:02",
/// "File length illigal CHRN=...". A -1 in the header prints as ffffffff.
void format_stop(char (&text)[kStopMessageBytes], Stop stop, int track,
                 const SectorHeader& header);

#endif  // SECTCUT_CUT_RULES_H_
