// The D88 disk image layout, every field that the tools read.
//
//   disk header   0x000  17 bytes  disk name, NUL-terminated
//                 0x01A   1 byte   write protect: 0x00 no, 0x10 yes
//                 0x01B   1 byte   media: the kind of disk, one of
//                                  kMediaKinds below
//                 0x01C   4 bytes  size of the whole image
//   track table   0x020 656 bytes  164 little-endian 32-bit offsets;
//                                  entry 2c is side 0 of cylinder c, 2c + 1
//                                  its side 1; 0: the image has no such
//                                  track
//
// A track is a run of sectors stored back to back from its offset on, each a
// 16-byte sector header followed directly by 128 << N data bytes:
//
//   header byte 0  C, cylinder        byte 4, 5  sector count of the track,
//               1  H, head                       16 bits; the reading
//               2  R, record                     below takes the low
//               3  N, size code                  byte of the first
//                                                header's only
//               6  density: 0x00 double, 0x40 single, 0x01 high
//               7  mark: 0x00 normal, 0x10 deleted
//               8  status recorded when the disk was read (0: no error)
//         14 and 15  data size
//
// Multi-byte fields are little-endian. The operations below read a disk
// through its reader (disk_reader.h), whose offsets count from the disk's
// first byte. None of them prints or ends the process. Each returns a
// ReadResult, which fails only when a read fails (not at the end of the
// disk), with the system's error number; errno is not the way a failure is
// told.
#ifndef D88_D88_H_
#define D88_D88_H_

#include <cstdint>

/// The disk header and the track table, which every image begins with.
constexpr std::int64_t kImageHeaderBytes = 0x2B0;
constexpr int kDiskHeaderBytes = 0x20;
constexpr int kDiskNameBytes = 0x11;
constexpr int kWriteProtectByte = 0x1A;
constexpr int kWriteProtected = 0x10;
constexpr int kMediaByte = 0x1B;
constexpr int kSizeField = 0x1C;

/// The media bytes that D88 writers use. A file with any other is no D88
/// image.
constexpr int kMedia2D = 0x00;
constexpr int kMedia2DD = 0x10;
constexpr int kMedia2HD = 0x20;
constexpr int kMedia1D = 0x30;
constexpr int kMedia1DD = 0x40;

/// A kind of disk, as its media byte tells it: the byte, the kind's name,
/// and the sides a disk of that kind has.
struct MediaKind {
  int byte;
  const char* name;
  int sides;
};
constexpr MediaKind kMediaKinds[] = {{kMedia2D, "2D", 2},
                                     {kMedia2DD, "2DD", 2},
                                     {kMedia2HD, "2HD", 2},
                                     {kMedia1D, "1D", 1},
                                     {kMedia1DD, "1DD", 1}};

/// The kind of disk that media byte |byte| names, or nullptr for a byte
/// that names none.
constexpr const MediaKind* media_kind(int byte) {
  const MediaKind* kind = kMediaKinds;
  const MediaKind* const end = kMediaKinds + sizeof kMediaKinds / sizeof *kind;
  while (kind != end && kind->byte != byte) ++kind;
  return kind != end ? kind : nullptr;
}

constexpr bool is_known_media(int byte) { return media_kind(byte) != nullptr; }

constexpr int kTrackTableEntries = 164;
/// Some writers use an older table of 160 entries, so that the first
/// track starts at 672 and entries 160 to 163 hold its first bytes.
constexpr int kOldTrackTableEntries = 160;
constexpr std::int64_t kOldImageHeaderBytes = kDiskHeaderBytes + 4 * 160;
constexpr int kSides = 2;
constexpr int kCylinders = kTrackTableEntries / kSides;
/// The side-0 tracks that the table holds: one for each cylinder.
constexpr int kSide0Tracks = kCylinders;

constexpr int kSectorHeaderBytes = 16;
/// The largest count a count byte holds, and so the most positions and
/// sectors of a track.
constexpr int kLargestCount = 255;
constexpr int kCountByte = 4;
constexpr int kDensityByte = 6;
constexpr int kMarkByte = 7;
constexpr int kStatusByte = 8;
constexpr int kDataSizeByte = 14;
constexpr int kDeletedMark = 0x10;

/// The size codes whose data length is known: 0 to 5.
constexpr int kLargestSizeCode = 5;

/// Track table entry of a track that the image does not hold.
constexpr std::int64_t kMissingTrack = 0;
/// Track table entry that the end of the file cut off: it counts as an
/// offset past the end of the file, so such a track has no sectors.
constexpr std::int64_t kCutOffEntry = -1;

/// All 164 entries: the file offset of each track's first sector header,
/// kMissingTrack or kCutOffEntry.
struct TrackTable {
  std::int64_t offset[kTrackTableEntries];
};

/// The entry of cylinder |c|, side |h|.
constexpr int track_entry(int c, int h) { return kSides * c + h; }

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

/// What a read of the image comes to: ok, or the error number of the read
/// that failed.
struct ReadResult {
  bool ok;
  int error;
};

struct DiskReader;

/// Reads the whole track table.
ReadResult read_track_table(DiskReader* image, TrackTable* table);

/// Sets |count| to the sector count of the track at |offset|: byte 4 of its
/// first sector header, 0 to 255; -1 when that byte lies past the end of the
/// disk or the entry was cut off. Leaves the reader at |offset|, on the
/// track's first sector header.
ReadResult read_sector_count(DiskReader* image, std::int64_t offset,
                             int* count);

/// Reads the 16-byte sector header at the reader's position and leaves it
/// at the sector's first data byte, or at the end of the disk.
ReadResult read_sector_header(DiskReader* image, SectorHeader* header);

/// Data bytes of a sector with size code |n|, 0 to 5: 128 << n.
constexpr int sector_data_size(int n) { return 128 << n; }

/// A little-endian field of |width| bytes.
constexpr std::uint32_t little_endian(const unsigned char* bytes, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

#endif  // D88_D88_H_
