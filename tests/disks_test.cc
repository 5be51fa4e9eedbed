// The disks of a file and the stream that reads one of them as a file of
// its own.
#include "disks.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "d88_builder.h"

namespace {

using testing_support::D88Builder;
using testing_support::standard_track;

// A descriptor of a file that holds |bytes|.
int file_of(const std::string& bytes) {
  const int fd = memfd_create("disks", 0);
  EXPECT_EQ(static_cast<ssize_t>(bytes.size()),
            write(fd, bytes.data(), bytes.size()));
  return fd;
}

std::string read_all(std::FILE* stream) {
  std::string bytes;
  char buffer[1000];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
    bytes.append(buffer, got);
  }
  return bytes;
}

std::string one_disk(int tracks) {
  D88Builder disk;
  for (int c = 0; c < tracks; ++c) disk.track(2 * c, standard_track(c, 0));
  return disk.bytes();
}

TEST(DisksOfAFile, EachDiskStartsWhereTheSizeFieldOfTheOneBeforeEnds) {
  const std::string a = one_disk(2);
  const std::string b = one_disk(3);
  const struct {
    const char* name;
    std::string bytes;
    int disks;
    std::int64_t trailing;
  } cases[] = {
      {"one disk", a, 1, 0},
      {"two disks", a + b, 2, 0},
      {"three disks", a + b + a, 3, 0},
      {"bytes after", a + "tail", 1, 4},
      {"junk between", a + std::string(256, '\xe5') + b, 1,
       static_cast<std::int64_t>(256 + b.size())},
      {"second cut short", a + b.substr(0, 1000), 2, 0},
      {"second cut in its header", a + b.substr(0, 100), 1, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = file_of(c.bytes);
    const DiskCount count =
        count_disks(fd, static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_EQ(c.disks, count.disks);
    EXPECT_EQ(c.trailing, count.trailing_bytes);
    close(fd);
  }
}

// A disk is read as a file that starts at its first byte and ends at its
// size field, also where the window holds the bytes after it; a second
// stream over the same file reads what the first left in the window.
TEST(DiskStream, ReadsOneDiskAsAFileOfItsOwn) {
  const std::string a = one_disk(2);
  const std::string b = one_disk(3);
  const std::string file = a + b + "tail";
  const int fd = file_of(file);
  const auto length = static_cast<std::int64_t>(file.size());
  const DiskExtent second = find_disk(fd, length, 2);
  EXPECT_EQ(2, second.number);
  EXPECT_EQ(static_cast<std::int64_t>(a.size()), second.start);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    std::FILE* whole = open_disk_stream(fd, whole_file(length));
    ASSERT_NE(nullptr, whole);
    EXPECT_EQ(file, read_all(whole));
    std::fclose(whole);
    std::FILE* disk = open_disk_stream(fd, second);
    ASSERT_NE(nullptr, disk);
    EXPECT_EQ(b, read_all(disk));
    // Positioned past its end, it meets the end of the disk.
    ASSERT_EQ(0, fseeko(disk, static_cast<off_t>(b.size()) - 3, SEEK_SET));
    EXPECT_EQ(b.substr(b.size() - 3), read_all(disk));
    ASSERT_EQ(0, fseeko(disk, 0, SEEK_END));
    EXPECT_EQ(static_cast<off_t>(b.size()), ftello(disk));
    std::fclose(disk);
  }
  close(fd);
}

}  // namespace
