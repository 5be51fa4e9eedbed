// Builds D88 disk images in memory, so that a test states its fixture in a
// few lines: tracks at chosen track-table entries, sectors with chosen C, H,
// R, N, counts and data, raw table entries, and a cut at any byte offset.
#ifndef TESTS_SUPPORT_D88_BUILDER_H_
#define TESTS_SUPPORT_D88_BUILDER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

constexpr std::size_t kD88HeaderBytes = 0x2B0;

/// Bytes of a sector whose contents tell where it came from: every byte is
/// derived from C, H, R and its own index, so a misplaced sector shows.
std::string pattern_data(int c, int h, int r, std::size_t length);

struct SectorSpec {
  int c = 0;
  int h = 0;
  int r = 1;
  int n = 1;
  std::string data;  // stored after the header, whatever N says
  /// 16-bit sector count in header bytes 4 and 5; by default the number of
  /// sectors of the track.
  std::optional<std::uint16_t> count;
  /// Data length field in header bytes 14 and 15; by default data.size().
  std::optional<std::uint16_t> size_field;
  std::uint8_t density = 0x00;  // header byte 6: 0x00 double density
  std::uint8_t mark = 0x00;     // header byte 7: 0x10 deleted
  std::uint8_t status = 0x00;   // header byte 8: 0x00 read without error
};

/// A sector with pattern data of 128 << n bytes.
SectorSpec sector(int c, int h, int r, int n = 1);

class D88Builder {
 public:
  /// Stores a track at track-table entry |entry| (0 to 163; 2c + side).
  D88Builder& track(int entry, std::vector<SectorSpec> sectors);
  /// Writes |value| into track-table entry |entry| after the layout,
  /// replacing whatever the tracks put there.
  D88Builder& entry(int entry, std::uint32_t value);
  /// The disk header's name (bytes 0x00 to 0x10; longer names run into the
  /// bytes after), write-protect flag (0x1A) and media type (0x1B). All are
  /// 0 by default.
  D88Builder& disk_name(std::string name);
  D88Builder& write_protect(std::uint8_t flag);
  D88Builder& media(std::uint8_t type);
  /// Offset at which the track at |entry| starts in bytes().
  std::uint32_t track_offset(int entry) const;
  /// The image: header, then the tracks in entry order.
  std::string bytes() const;

 private:
  std::map<int, std::vector<SectorSpec>> tracks_;
  std::map<int, std::uint32_t> entries_;
  std::string name_;
  std::uint8_t write_protect_ = 0;
  std::uint8_t media_ = 0;
};

/// A track of |sectors| sectors of 256 bytes for cylinder c, side h, stored
/// in the R order given (R 1 to |sectors| when |order| is empty).
std::vector<SectorSpec> standard_track(int c, int h, int sectors = 16,
                                       std::vector<int> order = {});

/// The interleave that some real disks use: 1, 14, 11, 8, 5, 2, 15, ...
std::vector<int> interleaved_order();

/// A 2D disk: 40 cylinders, two sides, 16 sectors of 256 bytes each, every
/// fourth cylinder's tracks stored out of R order. 348848 bytes.
std::string disk_2d();

/// The shape of a disk whose every track is full: C cylinders of H sides,
/// S sectors a track of B bytes each.
struct DiskShape {
  int cylinders;
  int sides;
  int sectors;
  int sector_bytes;
};

/// A disk of |shape| that holds the plain sector image |plain| (cylinder by
/// cylinder, side 0 then side 1, each track's sectors in R order): every
/// track at entry 2c + h, its sectors stored in R order 1 to S, and the
/// header fields as sectpack writes them, the disk name |name|, write
/// protect off and the media byte |media|.
std::string full_disk(const DiskShape& shape, const std::string& plain,
                      std::uint8_t media, const std::string& name = "");

}  // namespace testing_support

#endif  // TESTS_SUPPORT_D88_BUILDER_H_
