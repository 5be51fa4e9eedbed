// The parts of the D88 disk image layout that sectcut reads.
//
//   offset 0x000  28 bytes   disk name and flags (not read)
//   offset 0x01C   4 bytes   size of the whole image (not read)
//   offset 0x020 656 bytes   track table: 164 little-endian 32-bit offsets;
//                            entry 2c is side 0 of cylinder c, 2c+1 side 1;
//                            0 means the image holds no such track
//
// A track is a run of sectors stored back to back from its offset on, each a
// 16-byte sector header followed directly by 128 << N data bytes:
//
//   header byte 0  C, cylinder        byte 3  N, size code
//   header byte 1  H, head            byte 4  sector count of the track, low
//   header byte 2  R, record                  byte (read from the first
//   bytes 5 to 15  not used by sectcut        sector header of a track only)
//
// None of the operations below prints or ends the process. Each returns false
// only when a read fails (not at the end of the file), with errno telling why.
#ifndef SECTCUT_D88_H_
#define SECTCUT_D88_H_

#include <cstdint>
#include <cstdio>

constexpr int kTrackTableEntries = 164;
constexpr int kSide0Tracks = kTrackTableEntries / 2;
constexpr int kSectorHeaderBytes = 16;

/// Side-0 track table entry of a track that the image does not hold.
constexpr std::int64_t kMissingTrack = 0;
/// Side-0 track table entry that the end of the file cut off: it counts as an
/// offset past the end of the file, so such a track has no sectors.
constexpr std::int64_t kCutOffEntry = -1;

/// Entry t is the file offset of the first sector header of side-0 track t
/// (track-table entry 2t), kMissingTrack or kCutOffEntry. Of the side-1
/// entries only their number is kept, for those who tell what sectcut
/// leaves unread.
struct Side0TrackTable {
  std::int64_t offset[kSide0Tracks];
  int side1_tracks;  // odd-numbered entries inside the file and not 0
};

/// A sector header as read. C, H, R and N are 0 to 255 each, or -1 for a
/// byte beyond the end of the file. |bytes| holds all 16 header bytes for
/// those who look past C, H, R and N; only the first |length| of them lie
/// inside the file, the rest are 0.
struct SectorHeader {
  int c;
  int h;
  int r;
  int n;
  unsigned char bytes[kSectorHeaderBytes];
  int length;
};

/// Reads the whole track table and keeps its even-numbered (side-0) entries.
/// The odd-numbered entries are read and only counted.
bool read_track_table(std::FILE* image, Side0TrackTable* table);

/// Sets |count| to the sector count of the track at |offset|: byte 4 of its
/// first sector header, 0 to 255; -1 when that byte lies past the end of the
/// file or the entry was cut off. Leaves the image positioned at |offset|,
/// on the track's first sector header.
bool read_sector_count(std::FILE* image, std::int64_t offset, int* count);

/// Reads the 16-byte sector header at the current position and leaves the
/// image at the sector's first data byte.
bool read_sector_header(std::FILE* image, SectorHeader* header);

/// Data bytes of a sector with size code |n|, 0 to 5: 128 << n.
constexpr int sector_data_size(int n) { return 128 << n; }

#endif  // SECTCUT_D88_H_
