// The D88 writer: the geometry of a plain sector image, the media byte of
// the disk it becomes, and the bytes of that disk, every track full, each
// track's sectors stored in R order, so that sectflat gives the plain image
// back byte for byte.
//
// The image written: the disk header (the name, write protection, the
// media byte, the size field), the track table (cylinder c side h at entry
// 2c + h, every other entry 0), then the tracks, cylinder 0 side 0,
// cylinder 0 side 1, cylinder 1 side 0, ..., each sector a 16-byte header
// (C = c, H = h, R, N, the track's count, density 0x00, no deleted mark,
// status 0, the data length) and its data. Every header byte that no field
// names is 0.
//
// Nothing here prints or ends the process.
#ifndef SECTPACK_PACK_H_
#define SECTPACK_PACK_H_

#include <cstdint>
#include <cstdio>

#include "d88.h"

/// The shape of a plain sector image: C cylinders of H sides, S sectors a
/// track of B bytes each, stored cylinder by cylinder, side 0 then side 1,
/// each track's sectors in R order.
struct PlainGeometry {
  int cylinders;     // C, 1 to kCylinders
  int sides;         // H, 1 or kSides
  int sectors;       // S, 1 to kLargestCount
  int sector_bytes;  // B, 128 << N for a size code N of 0 to kLargestSizeCode
};

/// The longest disk name: the whole name field. A name that fills it has
/// no terminating zero, as the disks of some writers store theirs.
constexpr int kLongestDiskName = kDiskNameBytes;

/// Bytes of the plain image: C x H x S x B.
constexpr std::int64_t plain_bytes(const PlainGeometry& g) {
  return std::int64_t{g.cylinders} * g.sides * g.sectors * g.sector_bytes;
}

/// Bytes of one track of the plain image: S x B.
constexpr std::int64_t plain_track_bytes(const PlainGeometry& g) {
  return std::int64_t{g.sectors} * g.sector_bytes;
}

/// Bytes of the D88 image of a plain image of |g|: the header and table,
/// and a sector header before each sector's data.
constexpr std::int64_t image_bytes(const PlainGeometry& g) {
  return kImageHeaderBytes + std::int64_t{g.cylinders} * g.sides * g.sectors *
                                 (kSectorHeaderBytes + g.sector_bytes);
}

/// Reads GEOMETRY, "CxHxSxB": four decimal numbers (leading zeros are
/// decimal too) with a lower-case x between them, each in its range above.
/// False for anything else, |geometry| then unchanged.
bool parse_geometry(const char* text, PlainGeometry* geometry);

/// The geometry of a plain image of |bytes| bytes, for the disks of
/// 256-byte sectors these tools are made for: 163840 bytes 40x1x16x256,
/// 327680 40x2x16x256, 655360 80x2x16x256, 1025024 77x2x26x256. False for
/// any other size.
bool geometry_of_size(std::int64_t bytes, PlainGeometry* geometry);

/// The geometries geometry_of_size knows, in the order of their sizes.
constexpr int kDefaultGeometries = 4;
extern const PlainGeometry kDefaultGeometry[kDefaultGeometries];

/// The size code N of sectors of |sector_bytes| bytes (128 << N); -1 when
/// no size code 0 to kLargestSizeCode gives that many.
int size_code_of(int sector_bytes);

/// The kind of disk that -m calls |name|: the name of one of kMediaKinds
/// in lower case ("1d", "1dd", "2d", "2dd", "2hd"); nullptr when there is
/// none.
const MediaKind* find_media(const char* name);

/// The media of a disk of |g| when none is given: one side, and up to 42
/// cylinders 1D, more 1DD; two sides, and up to 42 cylinders 2D; two sides
/// and more cylinders 2DD when a track holds at most 5120 bytes, else 2HD.
const MediaKind& default_media(const PlainGeometry& g);

/// Writes the disk header and the track table of the D88 image of a plain
/// image of |g| with the media byte |media_byte|, the disk name |name|
/// (at most kLongestDiskName bytes; the rest of the field is 0), and write
/// protection when |protect|. False, with errno, when the write fails.
bool write_image_header(std::FILE* out, const PlainGeometry& g, int media_byte,
                        const char* name, bool protect = false);

/// Writes the track of cylinder |c|, side |h| of the D88 image of a plain
/// image of |g|: its S sectors in R order, each a sector header and its B
/// bytes of |data|, which holds the track as the plain image does (S x B
/// bytes, R 1 first). False, with errno, when a write fails.
bool write_track(std::FILE* out, const PlainGeometry& g, int c, int h,
                 const unsigned char* data);

#endif  // SECTPACK_PACK_H_
