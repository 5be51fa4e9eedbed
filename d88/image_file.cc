#include "image_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "d88.h"

namespace {

constexpr DiskTest kDisk{DiskAnswer::kDisk, 0};
constexpr DiskTest kNoDisk{DiskAnswer::kNoDisk, 0};

// The size codes a sector header may carry: 128 to 16384 bytes.
constexpr int kLargestHeaderSizeCode = 7;
// The offset of the 16-bit count and of the data length in a sector header.
constexpr int kCountField = kCountByte;
constexpr int kDataLengthField = kDataSizeByte;

// How a read of |bytes| bytes at |offset| went: all of them, fewer because
// the file ends (kNoDisk), or a failure.
DiskTest read_fully(int fd, unsigned char* into, std::size_t bytes,
                    std::int64_t offset) {
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n =
        pread(fd, into + got, bytes - got,
              static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return kNoDisk;
    } else if (errno != EINTR) {
      return DiskTest{DiskAnswer::kUnreadable, errno};
    }
  }
  return kDisk;
}

// The disk header and the track table of the disk at |start|, when they
// pass the header tests; |any_media|: but for the media byte.
DiskTest read_disk_header(int fd, std::int64_t start, std::int64_t length,
                          unsigned char (&bytes)[kImageHeaderBytes],
                          bool any_media) {
  if (length < kImageHeaderBytes) return kNoDisk;
  const DiskTest read = read_fully(fd, bytes, sizeof bytes, start);
  if (!read.holds()) return read;
  if ((!any_media && !is_known_media(bytes[kMediaByte])) ||
      little_endian(bytes + kSizeField, 4) < kImageHeaderBytes) {
    return kNoDisk;
  }
  return kDisk;
}

std::uint32_t table_entry(const unsigned char (&bytes)[kImageHeaderBytes],
                          int i) {
  return little_endian(bytes + kDiskHeaderBytes + 4 * i, 4);
}

// The test of a clean table: its smallest non-zero entry is where the
// first track of a table of 164 entries, or of an older one of 160, begins.
bool table_starts_at_its_end(const unsigned char (&bytes)[kImageHeaderBytes]) {
  std::uint32_t smallest = 0;
  std::uint32_t smallest_of_old = 0;
  for (int i = 0; i < kTrackTableEntries; ++i) {
    const std::uint32_t entry = table_entry(bytes, i);
    if (entry == 0) continue;
    if (smallest == 0 || entry < smallest) smallest = entry;
    if (i < kOldTrackTableEntries &&
        (smallest_of_old == 0 || entry < smallest_of_old)) {
      smallest_of_old = entry;
    }
  }
  return smallest == kImageHeaderBytes ||
         smallest_of_old == kOldImageHeaderBytes;
}

bool table_is_blank(const unsigned char (&bytes)[kImageHeaderBytes]) {
  for (int i = 0; i < kTrackTableEntries; ++i) {
    if (table_entry(bytes, i) != 0) return false;
  }
  return true;
}

// True when |offset| is where a track of the table begins, or where the
// disk ends by its size field: where a track of one sector leads.
bool begins_track_or_ends(const unsigned char (&bytes)[kImageHeaderBytes],
                          std::int64_t offset) {
  if (offset == little_endian(bytes + kSizeField, 4)) return true;
  for (int i = 0; i < kTrackTableEntries; ++i) {
    if (table_entry(bytes, i) == offset) return true;
  }
  return false;
}

// Headers of a track followed to find a second one like its first: enough
// to step over a sector whose header a copy protection has changed.
constexpr int kHeadersFollowed = 4;

// Where the data of the sector whose header is |h| ends, the header at
// |at|: by its data-length field, or, where its writer left that 0, by the
// size its N names; -1 when neither tells.
std::int64_t end_of_sector(const unsigned char (&h)[kSectorHeaderBytes],
                           std::int64_t at) {
  const std::int64_t field = little_endian(h + kDataLengthField, 2);
  if (field != 0) return at + kSectorHeaderBytes + field;
  if (h[3] > kLargestHeaderSizeCode) return -1;
  return at + kSectorHeaderBytes + (std::int64_t{128} << h[3]);
}

// Whether |entry| of the disk at |start| leads to a track: a sector header
// that a reader takes, then, following the track sector by sector where
// each one's data ends, another one of the same C, H and count (or, for a
// track of one sector, the next track or the disk's end). Plain data
// seldom looks like that twice, at the place its first header names.
DiskTest leads_to_track(int fd, std::int64_t start, std::int64_t length,
                        const unsigned char (&bytes)[kImageHeaderBytes],
                        std::uint32_t entry) {
  if (entry < kOldImageHeaderBytes ||
      static_cast<std::int64_t>(entry) + kSectorHeaderBytes > length) {
    return kNoDisk;
  }
  unsigned char first[kSectorHeaderBytes];
  const DiskTest read = read_fully(fd, first, sizeof first, start + entry);
  if (!read.holds()) return read;
  const std::uint32_t count = little_endian(first + kCountField, 2);
  if (first[2] == 0 || first[3] > kLargestHeaderSizeCode || count == 0 ||
      count > kLargestCount) {
    return kNoDisk;
  }
  if (count == 1) {
    const std::int64_t by_field = static_cast<std::int64_t>(entry) +
                                  kSectorHeaderBytes +
                                  little_endian(first + kDataLengthField, 2);
    const std::int64_t by_n = static_cast<std::int64_t>(entry) +
                              kSectorHeaderBytes +
                              (std::int64_t{128} << first[3]);
    return (by_field > entry && begins_track_or_ends(bytes, by_field)) ||
                   begins_track_or_ends(bytes, by_n)
               ? kDisk
               : kNoDisk;
  }
  unsigned char header[kSectorHeaderBytes];
  std::memcpy(header, first, sizeof header);
  std::int64_t at = entry;
  for (std::uint32_t step = 1; step < count && step <= kHeadersFollowed;
       ++step) {
    const std::int64_t next = end_of_sector(header, at);
    if (next <= at || next + kSectorHeaderBytes > length) return kNoDisk;
    const DiskTest next_read =
        read_fully(fd, header, sizeof header, start + next);
    if (!next_read.holds()) return next_read;
    if (header[0] == first[0] && header[1] == first[1] &&
        little_endian(header + kCountField, 2) == count) {
      return kDisk;
    }
    at = next;
  }
  return kNoDisk;
}

}  // namespace

ReadResult open_image(const char* name, int* fd) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
  // come; the flag is cleared at once so that reads wait as usual.
  *fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (*fd < 0) return ReadResult{false, errno};
  const int flags = fcntl(*fd, F_GETFL);
  if (flags == -1 || fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ||
      lseek(*fd, 0, SEEK_CUR) == -1) {
    const int error = errno;
    close(*fd);
    *fd = -1;
    return ReadResult{false, error};
  }
  return ReadResult{true, 0};
}

DiskTest holds_d88_disk(int fd, std::int64_t start, std::int64_t length) {
  unsigned char bytes[kImageHeaderBytes];
  // A damaged media byte does not make a file's first disk less of one.
  const DiskTest header = read_disk_header(fd, start, length, bytes, true);
  if (!header.holds()) return header;
  if (table_starts_at_its_end(bytes)) return kDisk;
  if (table_is_blank(bytes)) {
    return little_endian(bytes + kSizeField, 4) == length ? kDisk : kNoDisk;
  }
  // A table that is not clean still leads to the tracks that readers find
  // by it. A failed read is reported only when no entry shows a track.
  DiskTest answer = kNoDisk;
  for (int i = 0; i < kTrackTableEntries; ++i) {
    const DiskTest track =
        leads_to_track(fd, start, length, bytes, table_entry(bytes, i));
    if (track.holds()) return kDisk;
    if (track.answer == DiskAnswer::kUnreadable) answer = track;
  }
  return answer;
}

DiskTest holds_d88_disk(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return DiskTest{DiskAnswer::kUnreadable, errno};
  if (S_ISREG(st.st_mode)) return holds_d88_disk(fd, 0, st.st_size);
  if (!S_ISBLK(st.st_mode)) return kNoDisk;
  std::uint64_t size = 0;
  if (ioctl(fd, BLKGETSIZE64, &size) != 0) {
    return DiskTest{DiskAnswer::kUnreadable, errno};
  }
  return holds_d88_disk(fd, 0, static_cast<std::int64_t>(size));
}

DiskTest starts_chained_disk(int fd, std::int64_t start, std::int64_t length) {
  unsigned char bytes[kImageHeaderBytes];
  const DiskTest header = read_disk_header(fd, start, length, bytes, false);
  if (!header.holds()) return header;
  return table_starts_at_its_end(bytes) ? kDisk : kNoDisk;
}
