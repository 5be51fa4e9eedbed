// Plain sector images for the tests: random bytes of a disk's shape, the
// shape as -g writes it, the media bytes sectpack writes, and one small
// plain image that holds no D88 disk.
#ifndef TESTS_SUPPORT_PLAIN_IMAGE_H_
#define TESTS_SUPPORT_PLAIN_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "d88_builder.h"

namespace testing_support {

constexpr std::uint8_t kMedia1d = 0x30;
constexpr std::uint8_t kMedia1dd = 0x40;
constexpr std::uint8_t kMedia2d = 0x00;
constexpr std::uint8_t kMedia2dd = 0x10;
constexpr std::uint8_t kMedia2hd = 0x20;

/// Bytes of a plain image of |shape|: C x H x S x B.
inline std::size_t plain_size(const DiskShape& shape) {
  return static_cast<std::size_t>(shape.cylinders) * shape.sides *
         shape.sectors * shape.sector_bytes;
}

/// A plain image of |shape| whose bytes come from |seed|.
inline std::string random_plain(const DiskShape& shape, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(plain_size(shape), '\0');
  for (char& byte : data) byte = static_cast<char>(random());
  return data;
}

/// 8192 bytes, two tracks of 16 sectors of 256 bytes, that differ from
/// byte to byte and from sector to sector, and hold no D88 disk: an input
/// to convert, or an existing output that the tools replace.
inline std::string plain_image() {
  std::string bytes(8192, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(i * 7 + i / 256);
  }
  return bytes;
}

/// "CxHxSxB", as -g takes it.
inline std::string geometry_text(const DiskShape& shape) {
  return std::to_string(shape.cylinders) + "x" + std::to_string(shape.sides) +
         "x" + std::to_string(shape.sectors) + "x" +
         std::to_string(shape.sector_bytes);
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_PLAIN_IMAGE_H_
