// The disks of a file and the reader that reads one of them as a file of
// its own.
#include "disks.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "d88_builder.h"
#include "disk_reader.h"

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

// Everything |reader| hands out from its position on, a view at a time.
std::string read_all(DiskReader* reader, std::size_t view = 1000) {
  std::string bytes;
  for (;;) {
    const unsigned char* at = nullptr;
    std::size_t got = 0;
    EXPECT_TRUE(view_bytes(reader, view, &at, &got).ok);
    if (got == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(at), got);
  }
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

// A source that counts its reads and has a bad spot that fails every read
// reaching it, as a real disk can fail a read of many blocks for one bad
// block among them.
off_t bad_spot = 0;
int reads_made = 0;
off_t furthest_asked = 0;  // the end of the furthest read asked for
ssize_t pread_failing_at_bad_spot(int fd, void* buffer, std::size_t bytes,
                                  off_t offset) {
  ++reads_made;
  if (offset + static_cast<off_t>(bytes) > furthest_asked) {
    furthest_asked = offset + static_cast<off_t>(bytes);
  }
  if (offset + static_cast<off_t>(bytes) > bad_spot) {
    errno = EIO;
    return -1;
  }
  return pread(fd, buffer, bytes, offset);
}

// A disk is read as a file that starts at its first byte and ends at its
// size field, also where the window holds the bytes after it; a second
// reader of the same file reads what the first left in the window.
TEST(DiskReader, ReadsOneDiskAsAFileOfItsOwn) {
  const std::string a = one_disk(2);
  const std::string b = one_disk(3);
  const std::string file = a + b + "tail";
  const int fd = file_of(file);
  const auto length = static_cast<std::int64_t>(file.size());
  DiskExtent second{};
  ASSERT_TRUE(find_disk(fd, length, 2, &second).ok);
  EXPECT_EQ(2, second.number);
  EXPECT_EQ(static_cast<std::int64_t>(a.size()), second.start);
  bad_spot = static_cast<off_t>(length);
  reads_made = 0;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    DiskReader whole;
    ASSERT_TRUE(open_disk_reader(fd, whole_file(length), &whole).ok);
    whole.read_at = pread_failing_at_bad_spot;
    EXPECT_EQ(file, read_all(&whole));
    DiskReader disk;
    ASSERT_TRUE(open_disk_reader(fd, second, &disk).ok);
    disk.read_at = pread_failing_at_bad_spot;
    EXPECT_EQ(b, read_all(&disk, 7));
    // Placed near or past its end, it meets the end of the disk.
    place_reader(&disk, static_cast<std::int64_t>(b.size()) - 3);
    EXPECT_EQ(b.substr(b.size() - 3), read_all(&disk));
    place_reader(&disk, static_cast<std::int64_t>(b.size()) + 5000);
    EXPECT_EQ("", read_all(&disk));
    EXPECT_EQ(static_cast<std::int64_t>(b.size()) + 5000, disk.position);
  }
  // The window read the file once, and the descriptor's own offset never
  // moved.
  EXPECT_EQ(1, reads_made);
  EXPECT_EQ(static_cast<off_t>(file.size()), lseek(fd, 0, SEEK_CUR));
  close(fd);
}

// A bad spot fails the reads that reach it, and no other: not a read of the
// bytes before it that a larger read of the window would have reached, nor
// a read of a disk that ends before it.
TEST(DiskReader, BadSpotFailsOnlyTheReadsThatReachIt) {
  const std::string a = one_disk(2);
  const std::string b = one_disk(3);
  const std::string file = a + b;
  const int fd = file_of(file);
  const auto length = static_cast<std::int64_t>(file.size());
  bad_spot = static_cast<off_t>(a.size()) + 100;  // in the second disk

  DiskReader disk;
  DiskExtent first{};
  ASSERT_TRUE(find_disk(fd, length, 1, &first).ok);
  ASSERT_TRUE(open_disk_reader(fd, first, &disk).ok);
  disk.read_at = pread_failing_at_bad_spot;
  forget_disk_window();
  furthest_asked = 0;
  EXPECT_EQ(a, read_all(&disk));
  EXPECT_EQ(static_cast<off_t>(a.size()), furthest_asked);

  ASSERT_TRUE(open_disk_reader(fd, whole_file(length), &disk).ok);
  disk.read_at = pread_failing_at_bad_spot;
  forget_disk_window();
  place_reader(&disk, bad_spot - 50);
  char bytes[100];
  std::size_t got = 0;
  EXPECT_TRUE(read_bytes(&disk, bytes, 40, &got).ok);
  EXPECT_EQ(file.substr(bad_spot - 50, 40), std::string(bytes, got));
  const ReadResult across = read_bytes(&disk, bytes, 20, &got);
  EXPECT_FALSE(across.ok);
  EXPECT_EQ(EIO, across.error);
  close(fd);
}

// The window holds one file's bytes: a reader of another file, or of the
// same file once it has changed, reads anew.
TEST(DiskReader, WindowIsForgottenForAnotherFileOrAChangedOne) {
  const std::string a = one_disk(2);
  const int first = file_of(a);
  const int second = file_of(std::string(a.size(), 'x'));
  const auto length = static_cast<std::int64_t>(a.size());
  DiskReader reader;
  ASSERT_TRUE(open_disk_reader(first, whole_file(length), &reader).ok);
  EXPECT_EQ(a, read_all(&reader));
  ASSERT_TRUE(open_disk_reader(second, whole_file(length), &reader).ok);
  EXPECT_EQ(std::string(a.size(), 'x'), read_all(&reader));

  // Rewritten at the same size, told by its time of change alone; then
  // grown, with the time set back to what the window knew.
  const timespec earlier[2] = {{1000, 0}, {1000, 0}};
  const timespec later[2] = {{2000, 0}, {2000, 0}};
  ASSERT_EQ(0, futimens(first, earlier));
  ASSERT_TRUE(open_disk_reader(first, whole_file(length), &reader).ok);
  EXPECT_EQ(a, read_all(&reader));
  ASSERT_EQ(3, pwrite(first, "new", 3, 0));
  ASSERT_EQ(0, futimens(first, later));
  ASSERT_TRUE(open_disk_reader(first, whole_file(length), &reader).ok);
  EXPECT_EQ("new" + a.substr(3), read_all(&reader));
  ASSERT_EQ(3, pwrite(first, "old", 3, 0));
  ASSERT_EQ(1, pwrite(first, "+", 1, length));
  ASSERT_EQ(0, futimens(first, later));
  ASSERT_TRUE(open_disk_reader(first, whole_file(length + 1), &reader).ok);
  EXPECT_EQ("old" + a.substr(3) + "+", read_all(&reader));
  close(first);
  close(second);
}

// Two readers of two files, read in turn at the same offsets, each get the
// bytes of their own file; and a file rewritten with its modification time
// set back is told by its change time.
TEST(DiskReader, WindowServesOnlyItsOwnFile) {
  const std::string a = one_disk(2);
  const std::string b(a.size(), 'b');
  const int first = file_of(a);
  const int second = file_of(b);
  const auto length = static_cast<std::int64_t>(a.size());
  DiskReader of_a;
  DiskReader of_b;
  ASSERT_TRUE(open_disk_reader(first, whole_file(length), &of_a).ok);
  ASSERT_TRUE(open_disk_reader(second, whole_file(length), &of_b).ok);
  for (std::int64_t at : {0, 100, 688, 5000}) {
    SCOPED_TRACE(at);
    place_reader(&of_a, at);
    place_reader(&of_b, at);
    char bytes[16];
    std::size_t got = 0;
    ASSERT_TRUE(read_bytes(&of_a, bytes, sizeof bytes, &got).ok);
    EXPECT_EQ(a.substr(at, 16), std::string(bytes, got));
    ASSERT_TRUE(read_bytes(&of_b, bytes, sizeof bytes, &got).ok);
    EXPECT_EQ(b.substr(at, 16), std::string(bytes, got));
    place_reader(&of_a, at);
    ASSERT_TRUE(read_bytes(&of_a, bytes, sizeof bytes, &got).ok);
    EXPECT_EQ(a.substr(at, 16), std::string(bytes, got));
  }

  struct stat before;
  ASSERT_EQ(0, fstat(first, &before));
  DiskReader reader;
  ASSERT_TRUE(open_disk_reader(first, whole_file(length), &reader).ok);
  EXPECT_EQ(a, read_all(&reader));
  ASSERT_EQ(3, pwrite(first, "new", 3, 0));
  const timespec set_back[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(0, futimens(first, set_back));
  ASSERT_TRUE(open_disk_reader(first, whole_file(length), &reader).ok);
  EXPECT_EQ("new" + a.substr(3), read_all(&reader));
  close(first);
  close(second);
}

}  // namespace
