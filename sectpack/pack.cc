#include "pack.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace {

// The widths of the little-endian fields written: the size field and each
// track-table entry (the table right after the disk header), and a sector
// header's count and data length.
constexpr int kSizeFieldBytes = 4;
constexpr int kEntryBytes = 4;
constexpr int kCountBytes = 2;
constexpr int kDataSizeBytes = 2;
static_assert(kDiskHeaderBytes + kEntryBytes * kTrackTableEntries ==
                  kImageHeaderBytes,
              "the track table ends where the first track starts");

// A drive of 40 tracks reaches 42 at most; a disk of more cylinders is of
// the 80-track kind.
constexpr int kMostCylindersOf40TrackDisk = 42;
// The most bytes a track of a 2DD disk holds (5 sectors of 1024 bytes);
// more is a 2HD disk.
constexpr std::int64_t kMost2ddTrackBytes = 5120;

constexpr const MediaKind& k1d = *media_kind(kMedia1D);
constexpr const MediaKind& k1dd = *media_kind(kMedia1DD);
constexpr const MediaKind& k2d = *media_kind(kMedia2D);
constexpr const MediaKind& k2dd = *media_kind(kMedia2DD);
constexpr const MediaKind& k2hd = *media_kind(kMedia2HD);

// True when |text| is |name| in lower case. The names hold letters and
// digits only.
bool is_lower_case_of(const char* name, const char* text) {
  for (; *name != '\0'; ++name, ++text) {
    const char lower = *name >= 'A' && *name <= 'Z' ? *name - 'A' + 'a' : *name;
    if (*text != lower) return false;
  }
  return *text == '\0';
}

// Reads the decimal number that |text| holds up to the character |end|,
// from 1 to |most|, and moves |text| past that |end| (onto it when it is
// the terminating zero). False for no digits, another character before
// |end|, or a number outside that range.
bool read_number(const char** text, char end, int most, int* value) {
  const char* p = *text;
  if (*p == end) return false;
  int number = 0;
  for (; *p != end; ++p) {
    if (*p < '0' || *p > '9') return false;
    number = number * 10 + (*p - '0');
    if (number > most) return false;
  }
  if (number < 1) return false;
  *value = number;
  *text = end == '\0' ? p : p + 1;
  return true;
}

void put_little_endian(unsigned char* bytes, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[i] = (value >> (8 * i)) & 0xff;
}

// The offset of cylinder |c| side |h|'s track in the D88 image: the tracks
// before it are stored in full, one after the other.
std::int64_t track_offset(const PlainGeometry& g, int c, int h) {
  const std::int64_t tracks_before = std::int64_t{c} * g.sides + h;
  return kImageHeaderBytes +
         tracks_before * g.sectors * (kSectorHeaderBytes + g.sector_bytes);
}

}  // namespace

const PlainGeometry kDefaultGeometry[kDefaultGeometries] = {
    {40, 1, 16, 256}, {40, 2, 16, 256}, {80, 2, 16, 256}, {77, 2, 26, 256}};

bool parse_geometry(const char* text, PlainGeometry* geometry) {
  PlainGeometry g{};
  if (!read_number(&text, 'x', kCylinders, &g.cylinders) ||
      !read_number(&text, 'x', kSides, &g.sides) ||
      !read_number(&text, 'x', kLargestCount, &g.sectors) ||
      !read_number(&text, '\0', sector_data_size(kLargestSizeCode),
                   &g.sector_bytes) ||
      size_code_of(g.sector_bytes) < 0) {
    return false;
  }
  *geometry = g;
  return true;
}

bool geometry_of_size(std::int64_t bytes, PlainGeometry* geometry) {
  const PlainGeometry* const end = std::end(kDefaultGeometry);
  const PlainGeometry* const found = std::find_if(
      std::begin(kDefaultGeometry), end,
      [bytes](const PlainGeometry& g) { return plain_bytes(g) == bytes; });
  if (found == end) return false;
  *geometry = *found;
  return true;
}

int size_code_of(int sector_bytes) {
  for (int n = 0; n <= kLargestSizeCode; ++n) {
    if (sector_data_size(n) == sector_bytes) return n;
  }
  return -1;
}

const MediaKind* find_media(const char* name) {
  for (std::size_t i = 0; i < sizeof kMediaKinds / sizeof kMediaKinds[0]; ++i) {
    if (is_lower_case_of(kMediaKinds[i].name, name)) return &kMediaKinds[i];
  }
  return nullptr;
}

const MediaKind& default_media(const PlainGeometry& g) {
  const bool of_40_tracks = g.cylinders <= kMostCylindersOf40TrackDisk;
  if (g.sides == 1) return of_40_tracks ? k1d : k1dd;
  if (of_40_tracks) return k2d;
  return plain_track_bytes(g) <= kMost2ddTrackBytes ? k2dd : k2hd;
}

bool write_image_header(std::FILE* out, const PlainGeometry& g, int media_byte,
                        const char* name, bool protect) {
  unsigned char header[kImageHeaderBytes] = {};
  std::memcpy(header, name, std::strlen(name));
  if (protect) header[kWriteProtectByte] = kWriteProtected;
  header[kMediaByte] = static_cast<unsigned char>(media_byte);
  put_little_endian(header + kSizeField,
                    static_cast<std::uint32_t>(image_bytes(g)),
                    kSizeFieldBytes);
  // A one-sided disk's tracks are side 0 of each cylinder, at entry 2c.
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = 0; h < g.sides; ++h) {
      put_little_endian(
          header + kDiskHeaderBytes + kEntryBytes * track_entry(c, h),
          static_cast<std::uint32_t>(track_offset(g, c, h)), kEntryBytes);
    }
  }
  return std::fwrite(header, 1, sizeof header, out) == sizeof header;
}

bool write_track(std::FILE* out, const PlainGeometry& g, int c, int h,
                 const unsigned char* data) {
  // C, H, R and N lead the header; density, mark and status stay 0: double
  // density, no deleted mark, read without error.
  unsigned char header[kSectorHeaderBytes] = {};
  header[0] = static_cast<unsigned char>(c);
  header[1] = static_cast<unsigned char>(h);
  header[3] = static_cast<unsigned char>(size_code_of(g.sector_bytes));
  put_little_endian(header + kCountByte, static_cast<std::uint32_t>(g.sectors),
                    kCountBytes);
  put_little_endian(header + kDataSizeByte,
                    static_cast<std::uint32_t>(g.sector_bytes), kDataSizeBytes);
  const auto sector_bytes = static_cast<std::size_t>(g.sector_bytes);
  for (int r = 1; r <= g.sectors; ++r) {
    header[2] = static_cast<unsigned char>(r);
    if (std::fwrite(header, 1, sizeof header, out) != sizeof header ||
        std::fwrite(data + (r - 1) * sector_bytes, 1, sector_bytes, out) !=
            sector_bytes) {
      return false;
    }
  }
  return true;
}
