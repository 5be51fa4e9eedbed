#include "pour.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "disk_reader.h"
#include "image_file.h"
#include "track_walk.h"

namespace {

constexpr char kRefusedBySectflat[] = "sectflat refuses it: ";

// The memory of the strict check, too large for the stack.
TrackCheck track_check;

// One sector's data at a time, the largest there is.
unsigned char sector_data[sector_data_size(kLargestSizeCode)];

TemplateResult failed(int error) {
  return TemplateResult{TemplateStatus::kReadFailed, error};
}

TemplateResult refused_by_sectflat(char (&text)[kTemplateMessageBytes],
                                   const char* why) {
  std::snprintf(text, sizeof text, "%s%s", kRefusedBySectflat, why);
  return TemplateResult{TemplateStatus::kRefused, 0};
}

TemplateResult two_entries(char (&text)[kTemplateMessageBytes], int e, int f) {
  std::snprintf(text, sizeof text, "entries %d and %d lead to one track",
                std::min(e, f), std::max(e, f));
  return TemplateResult{TemplateStatus::kRefused, 0};
}

// What the walk of one track adds its pieces to.
struct Collector {
  PourTemplate* t;
  int entry;
  std::int64_t track_plain_offset;
  int sector_bytes;
};

bool add_piece(void* context, const SectorVisit& sector) {
  Collector& k = *static_cast<Collector*>(context);
  // The track fits: every sector is whole, of the disk's size, its R one of
  // 1 to n. Anything else means the template changed since its check.
  if (sector.end != SectorEnd::kWhole || sector.by_length ||
      sector.header.r < 1 ||
      k.t->piece_count ==
          static_cast<int>(sizeof k.t->pieces / sizeof k.t->pieces[0])) {
    return false;
  }
  k.t->pieces[k.t->piece_count++] = PourPiece{
      sector.offset + kSectorHeaderBytes,
      k.track_plain_offset + std::int64_t{sector.header.r - 1} * k.sector_bytes,
      k.sector_bytes, k.entry};
  return true;
}

// The strict reading of sectflat -d 1, up to its first refusal, in the
// order sectflat tells them: the header tests, the layout, the damage that
// only -f reads past, then the first track that does not fit.
TemplateResult check_as_sectflat(int fd, PourTemplate* t, DiskReader* image,
                                 char (&text)[kTemplateMessageBytes]) {
  DiskReader file;
  ReadResult read = open_disk_reader(fd, whole_file(kImageHeaderBytes), &file);
  if (!read.ok) return failed(read.error);
  HeaderCheck header;
  read = check_header(&file, &header);
  if (!read.ok) return failed(read.error);
  int damaged_media = -1;
  if (header.test == HeaderTest::kMediaByte) {
    const DiskTest kept = holds_d88_disk(fd);
    if (kept.answer == DiskAnswer::kUnreadable) return failed(kept.error);
    if (kept.holds()) damaged_media = header.media;
  }
  char why[kHeaderMessageBytes];
  if (header.test != HeaderTest::kPasses && damaged_media < 0) {
    format_header_test(why, header);
    return refused_by_sectflat(text, why);
  }
  std::int64_t length = 0;
  read = file_length(fd, &length);
  if (read.ok) read = find_disk(fd, length, 1, &t->disk);
  if (read.ok) read = open_disk_reader(fd, t->disk, image);
  if (!read.ok) return failed(read.error);
  const LayoutResult laid_out =
      lay_out_disk(image, SideChoice::kPresent, &t->layout,
                   LayoutRules{false, t->disk.size_damaged});
  if (laid_out.status == LayoutStatus::kReadFailed) {
    return failed(laid_out.error);
  }
  if (laid_out.status != LayoutStatus::kLaidOut) {
    return refused_by_sectflat(text, layout_failure_text(laid_out.status));
  }
  if (damaged_media >= 0) {
    format_media_damage(why, damaged_media, true);
    return refused_by_sectflat(text, why);
  }
  if (t->disk.size_damaged) {
    format_size_damage(why, t->disk.size_field, t->disk.end, true);
    return refused_by_sectflat(text, why);
  }
  read = find_first_misfit(image, t->layout, &track_check);
  if (!read.ok) return failed(read.error);
  if (track_check.first.what != Finding::kFits) {
    char finding[kFindingMessageBytes];
    format_finding(finding, t->layout.geometry, track_check.first);
    return refused_by_sectflat(text, finding);
  }
  return TemplateResult{TemplateStatus::kRead, 0};
}

// Reads up to |bytes| bytes at |offset| of |fd|, as many reads as it
// takes; the bytes read, or -1 with errno.
ssize_t read_at_fully(int fd, unsigned char* into, std::size_t bytes,
                      std::int64_t offset) {
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = pread(fd, into + got, bytes - got, offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

TemplateResult read_template(int fd, PourTemplate* t,
                             char (&text)[kTemplateMessageBytes]) {
  DiskReader image;
  const TemplateResult checked = check_as_sectflat(fd, t, &image, text);
  if (checked.status != TemplateStatus::kRead) return checked;
  const DiskLayout& layout = t->layout;
  for (int e = 0; e < kTrackTableEntries; ++e) {
    for (int f = e + 1; f < kTrackTableEntries; ++f) {
      if (layout.named[e] && layout.named[f] &&
          layout.table.offset[e] == layout.table.offset[f]) {
        return two_entries(text, e, f);
      }
    }
  }

  // The pieces, track by track in the plain image's order, then sorted by
  // where they lie in the disk, the order in which the output is written.
  const DiskGeometry& g = layout.geometry;
  const int sector_bytes = sector_data_size(g.size_code);
  const std::int64_t track_bytes = std::int64_t{g.sectors} * sector_bytes;
  t->piece_count = 0;
  std::int64_t plain_offset = 0;
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = g.first_side; h <= g.last_side; ++h) {
      const int e = entry_of(layout, c, h);
      Collector collector{t, e, plain_offset, sector_bytes};
      const TrackResult walked =
          walk_track_leading_on(&image, layout.table.offset[e],
                                layout.track_end[e], add_piece, &collector);
      if (walked.status == TrackStatus::kReadFailed) {
        return failed(walked.error_number);
      }
      if (walked.status != TrackStatus::kWalked || walked.walked != g.sectors) {
        return refused_by_sectflat(text, "it changed while it was read");
      }
      plain_offset += track_bytes;
    }
  }
  PourPiece* const pieces = t->pieces;
  std::sort(pieces, pieces + t->piece_count,
            [](const PourPiece& a, const PourPiece& b) {
              return a.disk_offset < b.disk_offset;
            });
  // Tracks whose sectors run into one another also share bytes.
  for (int i = 1; i < t->piece_count; ++i) {
    if (pieces[i - 1].disk_offset + pieces[i - 1].bytes >
        pieces[i].disk_offset) {
      return two_entries(text, pieces[i - 1].entry, pieces[i].entry);
    }
  }
  return TemplateResult{TemplateStatus::kRead, 0};
}

PourResult pour_template(int fd, const PourTemplate& t, int plain_fd,
                         const HeaderChanges& changes, std::FILE* out) {
  DiskReader image;
  const ReadResult opened = open_disk_reader(fd, t.disk, &image);
  if (!opened.ok)
    return PourResult{PourStatus::kTemplateReadFailed, opened.error};

  // The disk header, with the name and the protection changed.
  unsigned char header[kDiskHeaderBytes];
  std::size_t got = 0;
  const ReadResult header_read =
      read_bytes(&image, header, sizeof header, &got);
  if (!header_read.ok) {
    return PourResult{PourStatus::kTemplateReadFailed, header_read.error};
  }
  if (got < sizeof header) return PourResult{PourStatus::kTemplateChanged, 0};
  if (changes.name != nullptr) {
    std::memset(header, 0, kDiskNameBytes);
    std::memcpy(header, changes.name, std::strlen(changes.name));
  }
  if (changes.protect) header[kWriteProtectByte] = kWriteProtected;
  if (std::fwrite(header, 1, sizeof header, out) != sizeof header) {
    return PourResult{PourStatus::kWriteFailed, errno};
  }

  // The rest in the disk's order: its own bytes up to the next piece, then
  // the piece from the plain image.
  std::int64_t position = kDiskHeaderBytes;
  int next = 0;
  while (position < image.length) {
    if (next < t.piece_count && t.pieces[next].disk_offset == position) {
      const PourPiece& piece = t.pieces[next++];
      const auto bytes = static_cast<std::size_t>(piece.bytes);
      const ssize_t n =
          read_at_fully(plain_fd, sector_data, bytes, piece.plain_offset);
      if (n < 0) return PourResult{PourStatus::kPlainReadFailed, errno};
      if (static_cast<std::size_t>(n) < bytes) {
        return PourResult{PourStatus::kPlainReadFailed, 0};
      }
      if (std::fwrite(sector_data, 1, bytes, out) != bytes) {
        return PourResult{PourStatus::kWriteFailed, errno};
      }
      position += piece.bytes;
      place_reader(&image, position);
      continue;
    }
    std::int64_t until = image.length;
    if (next < t.piece_count) until = t.pieces[next].disk_offset;
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(until - position, kLargestView));
    const unsigned char* bytes = nullptr;
    const ReadResult read = view_bytes(&image, wanted, &bytes, &got);
    if (!read.ok)
      return PourResult{PourStatus::kTemplateReadFailed, read.error};
    if (got < wanted) return PourResult{PourStatus::kTemplateChanged, 0};
    if (std::fwrite(bytes, 1, got, out) != got) {
      return PourResult{PourStatus::kWriteFailed, errno};
    }
    position += static_cast<std::int64_t>(got);
  }
  return PourResult{PourStatus::kPoured, 0};
}
