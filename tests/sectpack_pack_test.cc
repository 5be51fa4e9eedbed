// The D88 writer: geometries, media, and the bytes of the image.
#include "pack.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "d88_builder.h"
#include "streams.h"

namespace {

// Cylinders, sides, sectors and sector bytes, in the order -g style text gives them. The tests
// compare this text, so a failed read can be "bad" or "none", which no geometry prints as.
std::string shown(const PlainGeometry& g) {
  return std::to_string(g.cylinders) + "x" + std::to_string(g.sides) + "x" +
         std::to_string(g.sectors) + "x" + std::to_string(g.sector_bytes);
}

// The geometry |text| reads as, or "bad".
std::string parsed(const char* text) {
  PlainGeometry g{};
  return parse_geometry(text, &g) ? shown(g) : "bad";
}

std::string of_size(std::int64_t bytes) {
  PlainGeometry g{};
  return geometry_of_size(bytes, &g) ? shown(g) : "none";
}

// -1 stands for an unknown name because 0 is taken: "2d" has the media byte 0x00.
int media_byte(const char* name) {
  const MediaKind* media = find_media(name);
  return media == nullptr ? -1 : media->byte;
}

// |name| has to be one that find_media knows, as the result is dereferenced without a null test.
int media_sides(const char* name) { return find_media(name)->sides; }

PlainGeometry geometry(const char* text) {
  PlainGeometry g{};
  // The ASSERT_ macros need a function returning void, so a bad |text| is recorded here and the
  // caller still goes on with |g|.
  EXPECT_TRUE(parse_geometry(text, &g)) << text;
  return g;
}

std::string default_media_of(const char* text) {
  return default_media(geometry(text)).name;
}

TEST(ParseGeometry, TakesEachFieldInItsRange) {
  EXPECT_EQ("40x2x16x256", parsed("40x2x16x256"));
  EXPECT_EQ("1x1x1x128", parsed("1x1x1x128"));
  EXPECT_EQ("82x2x255x4096", parsed("82x2x255x4096"));
  // Leading zeros are accepted and the digits still read as decimal: "026" is 26, not octal 22.
  EXPECT_EQ("77x2x26x256", parsed("077x02x026x0256"));
  EXPECT_EQ("80x2x8x512", parsed("80x2x8x512"));
  EXPECT_EQ("80x2x8x1024", parsed("80x2x8x1024"));
  EXPECT_EQ("80x2x8x2048", parsed("80x2x8x2048"));
}

TEST(ParseGeometry, RefusesNumbersOutsideTheirRanges) {
  EXPECT_EQ("bad", parsed("0x2x16x256"));
  EXPECT_EQ("bad", parsed("83x2x16x256"));
  EXPECT_EQ("bad", parsed("40x0x16x256"));
  EXPECT_EQ("bad", parsed("40x3x16x256"));
  EXPECT_EQ("bad", parsed("40x2x0x256"));
  EXPECT_EQ("bad", parsed("40x2x256x256"));
  EXPECT_EQ("bad", parsed("40x2x16x0"));
  EXPECT_EQ("bad", parsed("40x2x16x64"));
  EXPECT_EQ("bad", parsed("40x2x16x257"));
  // 384 is a multiple of 128 but not a power of two times 128, so being divisible by 128 is not
  // enough.
  EXPECT_EQ("bad", parsed("40x2x16x384"));
  EXPECT_EQ("bad", parsed("40x2x16x8192"));
  // Twenty nines exceed even 64 unsigned bits, so the number has to be refused as too large and
  // not wrapped into the range.
  EXPECT_EQ("bad", parsed("99999999999999999999x2x16x256"));
  EXPECT_EQ("bad", parsed("40x2x16x99999999999999999999"));
}

TEST(ParseGeometry, RefusesOtherForms) {
  EXPECT_EQ("bad", parsed(""));
  EXPECT_EQ("bad", parsed("40x2x16"));
  EXPECT_EQ("bad", parsed("40x2x16x"));
  EXPECT_EQ("bad", parsed("40x2x16x256x1"));
  EXPECT_EQ("bad", parsed("40x2x16x256x"));
  EXPECT_EQ("bad", parsed("x40x2x16x256"));
  EXPECT_EQ("bad", parsed("40xx2x16x256"));
  EXPECT_EQ("bad", parsed("40X2X16X256"));
  EXPECT_EQ("bad", parsed("40*2*16*256"));
  // A sign or a leading space is something strtol would skip or take, so each field must start
  // with a digit.
  EXPECT_EQ("bad", parsed("+40x2x16x256"));
  EXPECT_EQ("bad", parsed("-40x2x16x256"));
  EXPECT_EQ("bad", parsed(" 40x2x16x256"));
  EXPECT_EQ("bad", parsed("40x2x16x256 "));
  // As hexadecimal 0x28 would be 40 cylinders; here the "x" can only separate fields.
  EXPECT_EQ("bad", parsed("0x28x2x16x256"));
}

TEST(GeometryOfSize, KnowsTheDisksOf256ByteSectors) {
  EXPECT_EQ("40x1x16x256", of_size(163840));
  EXPECT_EQ("40x2x16x256", of_size(327680));
  EXPECT_EQ("80x2x16x256", of_size(655360));
  EXPECT_EQ("77x2x26x256", of_size(1025024));
  EXPECT_EQ("none", of_size(0));
  EXPECT_EQ("none", of_size(8192));
  EXPECT_EQ("none", of_size(163839));
  EXPECT_EQ("none", of_size(327681));
  // 348848 is the length of the D88 image of 40x2x16x256, headers included, and must not pass for
  // a plain image.
  EXPECT_EQ("none", of_size(348848));
  // 77 * 2 * 8 * 1024 bytes: a valid geometry, but its sectors are not of 256 bytes, so the size
  // alone does not select it.
  EXPECT_EQ("none", of_size(1261568));
}

TEST(GeometryOfSize, TableIsInTheOrderOfSizes) {
  for (int i = 1; i < kDefaultGeometries; ++i) {
    // The comparison is strict, so it also proves that no two default geometries share a size,
    // which would make a lookup by size ambiguous.
    EXPECT_LT(plain_bytes(kDefaultGeometry[i - 1]),
              plain_bytes(kDefaultGeometry[i]));
  }
}

TEST(Sizes, OfThePlainImageAndOfTheD88Image) {
  EXPECT_EQ(327680, plain_bytes(geometry("40x2x16x256")));
  EXPECT_EQ(4096, plain_track_bytes(geometry("40x2x16x256")));
  // 688 bytes come before the first track, and each sector adds 16 to its data: 688 + 40 * 2 * 16
  // * (256 + 16) = 348848.
  EXPECT_EQ(348848, image_bytes(geometry("40x2x16x256")));
  EXPECT_EQ(688 + 144, image_bytes(geometry("1x1x1x128")));
  EXPECT_EQ(688 + 82 * 2 * 255 * 4112, image_bytes(geometry("82x2x255x4096")));
}

TEST(SizeCodeOf, IsNForEach128ShiftedByN) {
  EXPECT_EQ(0, size_code_of(128));
  EXPECT_EQ(1, size_code_of(256));
  EXPECT_EQ(2, size_code_of(512));
  EXPECT_EQ(3, size_code_of(1024));
  EXPECT_EQ(4, size_code_of(2048));
  EXPECT_EQ(5, size_code_of(4096));
  EXPECT_EQ(-1, size_code_of(0));
  EXPECT_EQ(-1, size_code_of(64));
  EXPECT_EQ(-1, size_code_of(300));
  // 8192 is 128 << 6, one step past the largest size, so the codes end at 5.
  EXPECT_EQ(-1, size_code_of(8192));
}

TEST(FindMedia, NamesEachMediaByte) {
  EXPECT_EQ(0x30, media_byte("1d"));
  EXPECT_EQ(0x40, media_byte("1dd"));
  EXPECT_EQ(0x00, media_byte("2d"));
  EXPECT_EQ(0x10, media_byte("2dd"));
  EXPECT_EQ(0x20, media_byte("2hd"));
  // Lookup is by the lower-case name only, although the name field that default_media returns is
  // in upper case.
  EXPECT_EQ(-1, media_byte("2HD"));
  EXPECT_EQ(-1, media_byte("1hd"));
  EXPECT_EQ(-1, media_byte("2d "));
  EXPECT_EQ(-1, media_byte("2"));
  EXPECT_EQ(-1, media_byte(""));
}

TEST(FindMedia, GivesTheSidesOfEach) {
  EXPECT_EQ(1, media_sides("1d"));
  EXPECT_EQ(1, media_sides("1dd"));
  EXPECT_EQ(2, media_sides("2d"));
  EXPECT_EQ(2, media_sides("2dd"));
  EXPECT_EQ(2, media_sides("2hd"));
}

TEST(DefaultMedia, OneSide) {
  EXPECT_EQ("1D", default_media_of("40x1x16x256"));
  // With one side only the cylinders decide: 42 is the last count for 1D and 43 the first for 1DD.
  EXPECT_EQ("1D", default_media_of("42x1x26x256"));
  EXPECT_EQ("1DD", default_media_of("43x1x16x256"));
  EXPECT_EQ("1DD", default_media_of("80x1x8x1024"));
}

TEST(DefaultMedia, TwoSides) {
  EXPECT_EQ("2D", default_media_of("40x2x16x256"));
  EXPECT_EQ("2D", default_media_of("42x2x8x1024"));
  EXPECT_EQ("2DD", default_media_of("43x2x16x256"));
  EXPECT_EQ("2DD", default_media_of("80x2x16x256"));
  // Beyond 42 cylinders the bytes of a track decide: 20 * 256 and 5 * 1024 are both 5120 and give
  // 2DD, while 21 * 256 = 5376 gives 2HD. Up to 42 cylinders even 8 * 1024 stays 2D.
  EXPECT_EQ("2DD", default_media_of("80x2x20x256"));
  EXPECT_EQ("2DD", default_media_of("80x2x5x1024"));
  EXPECT_EQ("2HD", default_media_of("80x2x21x256"));
  EXPECT_EQ("2HD", default_media_of("77x2x26x256"));
  EXPECT_EQ("2HD", default_media_of("77x2x8x1024"));
}

// What write_image_header and write_track give for every track of a plain
// image of |g|, in the order of the image.
std::string packed(const PlainGeometry& g, const std::string& plain,
                   int media_byte, const char* name) {
  std::FILE* out = std::tmpfile();
  EXPECT_TRUE(write_image_header(out, g, media_byte, name));
  const auto track_bytes = static_cast<std::size_t>(plain_track_bytes(g));
  std::size_t at = 0;
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = 0; h < g.sides; ++h) {
      EXPECT_TRUE(write_track(
          out, g, c, h,
          reinterpret_cast<const unsigned char*>(plain.data() + at)));
      // Sides vary fastest, so track (c, h) starts at (c * sides + h) * track_bytes. In 2x2x3x128
      // a track is 384 bytes and cylinder 1 side 0 starts at 768.
      at += track_bytes;
    }
  }
  // Closing a tmpfile deletes it, so the bytes are copied out first.
  const std::string bytes = testing_support::contents(out);
  std::fclose(out);
  return bytes;
}

std::string random_bytes(std::mt19937& random, std::int64_t bytes) {
  std::string data(static_cast<std::size_t>(bytes), '\0');
  for (char& byte : data) byte = static_cast<char>(random());
  return data;
}

// The image is the builder's disk of the same shape, its sectors in R
// order, for shapes at the ends of every range.
TEST(WriteImage, IsTheDiskOfThePlainImage) {
  // Together the cases use all six sector sizes and all five media bytes. The media byte is passed
  // in apart from the shape, so it need not be the one default_media would choose.
  const struct {
    const char* geometry;
    int media;
    const char* name;
  } cases[] = {
      {"2x2x3x128", 0x00, "NAME"},
      {"3x1x2x512", 0x30, ""},
      {"1x1x1x4096", 0x40, "sixteen bytes!!!"},
      {"1x2x255x256", 0x20, "\x83\x66\x83\x42\x83\x58\x83\x4e"},
      {"82x2x1x128", 0x10, "last cylinder"},
      {"1x1x2x1024", 0x30, ""},
      {"1x1x2x2048", 0x30, ""},
  };
  // One generator with a fixed seed runs through all the cases: each gets different data, and a
  // failure repeats on the next run.
  std::mt19937 random(28);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.geometry);
    const PlainGeometry g = geometry(c.geometry);
    const std::string plain = random_bytes(random, plain_bytes(g));
    const std::string image = packed(g, plain, c.media, c.name);
    EXPECT_EQ(image_bytes(g), static_cast<std::int64_t>(image.size()));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary images of up to
    // 139408 bytes.
    EXPECT_TRUE(image == testing_support::full_disk(
                             {g.cylinders, g.sides, g.sectors, g.sector_bytes},
                             plain, static_cast<std::uint8_t>(c.media),
                             c.name));
  }
}

TEST(WriteImage, WriteFailureIsReported) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(nullptr, full);
  // Without a buffer the failure reaches the call that writes; with one, short writes could seem
  // to succeed until fclose. setvbuf has to precede any other operation on the stream.
  std::setvbuf(full, nullptr, _IONBF, 0);
  const PlainGeometry g = geometry("1x1x2x128");
  // One track of the geometry above: 2 sectors of 128 bytes.
  const unsigned char data[256] = {};
  errno = 0;
  EXPECT_FALSE(write_image_header(full, g, 0x30, ""));
  EXPECT_EQ(ENOSPC, errno);
  // Cleared again, or the ENOSPC left by the header would satisfy the check after write_track.
  errno = 0;
  EXPECT_FALSE(write_track(full, g, 0, 0, data));
  EXPECT_EQ(ENOSPC, errno);
  std::fclose(full);
}

}  // namespace
