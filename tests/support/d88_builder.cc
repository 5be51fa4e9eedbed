/*
 * Assembles D88 images from recorded settings: the setters only store tracks, raw table entries
 * and header values, and bytes() lays them out from scratch on each call, so the setters can be
 * called in any order and a repeated entry replaces the earlier one. Tracks sit in a map keyed by
 * table entry, which fixes their order in the image. The free functions build sectors and whole
 * disks on top of the builder.
 */
#include "d88_builder.h"

#include <stdexcept>
#include <utility>

namespace testing_support {

namespace {

constexpr std::size_t kWriteProtect = 0x1A;
constexpr std::size_t kMedia = 0x1B;
constexpr std::size_t kSizeField = 0x1C;
constexpr std::size_t kTrackTable = 0x20;
constexpr std::size_t kSectorHeaderBytes = 16;

void put_le(std::string& bytes, std::size_t at, std::uint32_t value,
            int width) {
  // Overwrites in place, lowest byte first: 0x2B0 at width 4 becomes B0 02 00 00. The string must
  // already reach at + width.
  for (int i = 0; i < width; ++i) {
    bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
  }
}

}  // namespace

std::string pattern_data(int c, int h, int r, std::size_t length) {
  std::string data(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    // i * 3 repeats modulo 256 every 256 bytes, so i >> 8 tells the blocks apart: for C 0, H 0, R
    // 1, byte 0 is 29 and byte 256 is 30.
    data[i] =
        static_cast<char>((c * 7 + h * 131 + r * 29 + i * 3 + (i >> 8)) & 0xFF);
  }
  return data;
}

SectorSpec sector(int c, int h, int r, int n) {
  SectorSpec s;
  s.c = c;
  s.h = h;
  s.r = r;
  s.n = n;
  // Only the low three bits of N set the length, so N 9 is stored as 9 but gets 256 bytes, like N
  // 1.
  s.data = pattern_data(c, h, r, std::size_t{128} << (n & 7));
  return s;
}

D88Builder& D88Builder::track(int entry, std::vector<SectorSpec> sectors) {
  // Entry 163 ends at 0x20 + 4 * 164 = 0x2B0, exactly the header's end; a higher one would write
  // past it.
  if (entry < 0 || entry > 163) throw std::out_of_range("track entry");
  tracks_[entry] = std::move(sectors);
  return *this;
}

D88Builder& D88Builder::entry(int entry, std::uint32_t value) {
  if (entry < 0 || entry > 163) throw std::out_of_range("track entry");
  entries_[entry] = value;
  return *this;
}

D88Builder& D88Builder::disk_name(std::string name) {
  // At most 26 bytes, so the name stops short of the write-protect byte.
  if (name.size() > kWriteProtect) throw std::length_error("disk name");
  name_ = std::move(name);
  return *this;
}

D88Builder& D88Builder::write_protect(std::uint8_t flag) {
  write_protect_ = flag;
  return *this;
}

D88Builder& D88Builder::media(std::uint8_t type) {
  media_ = type;
  return *this;
}

std::uint32_t D88Builder::track_offset(int entry) const {
  std::size_t offset = kD88HeaderBytes;
  // Must add up sizes just as bytes() appends them. Values set with entry() play no part.
  for (const auto& [e, sectors] : tracks_) {
    if (e == entry) return static_cast<std::uint32_t>(offset);
    for (const SectorSpec& s : sectors) {
      offset += kSectorHeaderBytes + s.data.size();
    }
  }
  throw std::out_of_range("no such track");
}

std::string D88Builder::bytes() const {
  std::string image(kD88HeaderBytes, '\0');
  image.replace(0, name_.size(), name_);
  image[kWriteProtect] = static_cast<char>(write_protect_);
  image[kMedia] = static_cast<char>(media_);
  for (const auto& [e, sectors] : tracks_) {
    // The image's present size is where this track begins: 0x2B0 for the first one.
    put_le(image, kTrackTable + 4 * e, static_cast<std::uint32_t>(image.size()),
           4);
    for (const SectorSpec& s : sectors) {
      std::string header(kSectorHeaderBytes, '\0');
      header[0] = static_cast<char>(s.c);
      header[1] = static_cast<char>(s.h);
      header[2] = static_cast<char>(s.r);
      header[3] = static_cast<char>(s.n);
      // An override changes only the header field, so it can contradict the sectors really stored.
      put_le(header, 4, s.count.value_or(sectors.size()), 2);
      header[6] = static_cast<char>(s.density);
      header[7] = static_cast<char>(s.mark);
      header[8] = static_cast<char>(s.status);
      put_le(header, 14, s.size_field.value_or(s.data.size()), 2);
      image += header;
      image += s.data;
    }
  }
  // Comes after the tracks so that these values win; no data moves.
  for (const auto& [e, value] : entries_) {
    put_le(image, kTrackTable + 4 * e, value, 4);
  }
  // Written last, once the image has its full length.
  put_le(image, kSizeField, static_cast<std::uint32_t>(image.size()), 4);
  return image;
}

std::vector<SectorSpec> standard_track(int c, int h, int sectors,
                                       std::vector<int> order) {
  // A given order decides the sector count too; |sectors| is then ignored.
  if (order.empty()) {
    for (int r = 1; r <= sectors; ++r) order.push_back(r);
  }
  std::vector<SectorSpec> track;
  for (int r : order) track.push_back(sector(c, h, r));
  return track;
}

std::vector<int> interleaved_order() {
  std::vector<int> order;
  // 13 and 16 share no factor, so each R from 1 to 16 comes up once.
  for (int i = 0; i < 16; ++i) order.push_back(i * 13 % 16 + 1);
  return order;
}

std::string disk_2d() {
  D88Builder disk;
  for (int c = 0; c < 40; ++c) {
    for (int h = 0; h < 2; ++h) {
      disk.track(2 * c + h, standard_track(c, h, 16,
                                           c % 4 == 3 ? interleaved_order()
                                                      : std::vector<int>{}));
    }
  }
  return disk.bytes();
}

std::string full_disk(const DiskShape& shape, const std::string& plain,
                      std::uint8_t media, const std::string& name) {
  const auto bytes = static_cast<std::size_t>(shape.sector_bytes);
  // Ends as the smallest N whose 128 << N holds the sector: 256 gives 1.
  int n = 0;
  while ((std::size_t{128} << n) < bytes) ++n;
  D88Builder disk;
  disk.disk_name(name).media(media);
  std::size_t at = 0;
  for (int c = 0; c < shape.cylinders; ++c) {
    for (int h = 0; h < shape.sides; ++h) {
      std::vector<SectorSpec> track;
      for (int r = 1; r <= shape.sectors; ++r) {
        SectorSpec s = sector(c, h, r, n);
        s.data = plain.substr(at, bytes);
        at += bytes;
        track.push_back(s);
      }
      disk.track(2 * c + h, track);
    }
  }
  // Catches leftover bytes and a short last sector; substr itself throws once |at| is past the
  // end.
  if (at != plain.size()) {
    throw std::length_error("plain image of another shape");
  }
  return disk.bytes();
}

}  // namespace testing_support
