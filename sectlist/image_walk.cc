#include "image_walk.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "disk_reader.h"
#include "image_file.h"
#include "track_walk.h"

namespace {

void copy_header_bytes(const SectorHeader& header, HeaderBytes* copy) {
  std::memcpy(copy->bytes, header.bytes, sizeof copy->bytes);
  copy->length = static_cast<unsigned char>(header.length);
}

bool record_sector(void* context, const SectorVisit& sector) {
  TrackWalk& track = *static_cast<TrackWalk*>(context);
  copy_header_bytes(sector.header, &track.headers[sector.position - 1]);
  return true;
}

// Walks one track as sectcut walks it when the track lies in its range.
ReadResult walk_one_track(DiskReader* image, TrackWalk* track) {
  const TrackResult walked =
      walk_track(image, track->offset, kSectcutSizeCodes, record_sector, track);
  track->count = walked.count;
  track->walked = walked.walked;
  switch (walked.status) {
    case TrackStatus::kWalked:
    case TrackStatus::kStopped:
      break;
    case TrackStatus::kNoCount:
    case TrackStatus::kEnded:
      track->stops = true;
      track->stop = stop_of(walked);
      break;
    case TrackStatus::kReadFailed:
      return ReadResult{false, walked.error_number};
  }
  // The first header is read even when the count is 0, where the walk
  // leaves the image: its count's high byte may say why sectcut finds no
  // sectors.
  if (walked.count == 0) {
    SectorHeader header;
    const ReadResult read = read_sector_header(image, &header);
    if (!read.ok) return read;
    copy_header_bytes(header, &track->headers[0]);
  }
  return ReadResult{true, 0};
}

constexpr ListResult kListed{ListStatus::kWalked, 0};
constexpr ListResult kNotListed{ListStatus::kNotD88, 0};

ListResult read_failed(int error) {
  return ListResult{ListStatus::kReadFailed, error};
}

// sectlist reads each disk three times over (sectcut's side 0 of the whole
// file, then the disk's layout and check): a window that holds a 2D disk
// (40 cylinders of 16 sectors of 256 bytes, both sides) reads it with one
// pread for all of them. A larger disk is read through as much of it at a
// time, at the price of memory on every large image.
constexpr std::size_t kWindowBytes = 512 * 1024;
unsigned char window[kWindowBytes];
bool window_given = false;

// Opens a reader of |extent| of the file open on |fd|.
ReadResult open_extent(int fd, const DiskExtent& extent, DiskReader* reader) {
  if (!window_given) {
    use_disk_window(window, sizeof window);
    window_given = true;
  }
  return open_disk_reader(fd, extent, reader);
}

// Reads the header and walks every side-0 track of |image| as sectcut
// does.
ListResult walk_side0(DiskReader* image, ImageWalk* walk) {
  // The tests go by the bytes read, which a file in /sys or /proc may hold
  // fewer of than its size says.
  const ReadResult header_read = check_header(image, &walk->header);
  if (!header_read.ok) return read_failed(header_read.error);
  if (walk->header.test != HeaderTest::kPasses && walk->damaged_media < 0) {
    return kNotListed;
  }
  std::size_t got = 0;
  place_reader(image, 0);
  const ReadResult disk_header_read =
      read_bytes(image, walk->disk_header, sizeof walk->disk_header, &got);
  if (!disk_header_read.ok || got != sizeof walk->disk_header) {
    // The file shrank meanwhile.
    return read_failed(disk_header_read.ok ? EIO : disk_header_read.error);
  }
  walk->side0_end = image->length;

  TrackTable table;
  const ReadResult table_read = read_track_table(image, &table);
  if (!table_read.ok) return read_failed(table_read.error);
  HeaderBytes* headers = walk->header_pool;
  for (int t = 0; t < kSide0Tracks; ++t) {
    TrackWalk& track = walk->tracks[t];
    track.offset = track_offset(table, t);
    track.count = -1;
    track.walked = 0;
    track.stops = false;
    track.stop = Stop::kTrackNotFound;
    track.headers = headers;
    if (is_named(track)) {
      const ReadResult walked = walk_one_track(image, &track);
      if (!walked.ok) return read_failed(walked.error);
    }
    headers += track.walked > 0 ? track.walked : 1;
  }
  return kListed;
}

// The memory of sectflat's strict pass over a disk, whose notes the
// verdict points at until the next disk is checked.
FlatWork flat_work;

void record_misfit(void* context, const TrackFinding& fault) {
  DiskVerdict& verdict = *static_cast<DiskVerdict*>(context);
  if (verdict.misfit_count < kTrackTableEntries) {
    verdict.misfits[verdict.misfit_count++] = fault;
  }
}

void ignore_warning(void*, const TrackFinding&) {}

// Checks the whole disk |image| as sectflat does, strictly and with -f.
ListResult check_disk(DiskReader* image, bool size_damaged, ImageWalk* walk) {
  DiskVerdict& verdict = walk->verdict;
  const LayoutResult salvaged =
      lay_out_disk(image, SideChoice::kPresent, &walk->salvage_layout,
                   LayoutRules{true, size_damaged});
  if (salvaged.status == LayoutStatus::kReadFailed) {
    return read_failed(salvaged.error);
  }
  verdict.salvage_geometry = walk->salvage_layout.geometry;
  const LayoutResult laid_out =
      lay_out_disk(image, SideChoice::kPresent, &walk->disk_layout,
                   LayoutRules{false, size_damaged});
  verdict.layout = laid_out.status;
  if (verdict.layout == LayoutStatus::kReadFailed) {
    return read_failed(laid_out.error);
  }
  verdict.damage = walk->damaged_media >= 0 ? Damage::kMediaByte
                   : size_damaged           ? Damage::kSizeField
                                            : Damage::kNone;
  // The side-1 tracks that sectflat finds: an entry that points at or past
  // the end of the disk, as writers leave unused ones, holds none.
  walk->side1_tracks = 0;
  for (int c = 0; c < kCylinders; ++c) {
    if (is_present(walk->disk_layout, c, 1)) ++walk->side1_tracks;
  }
  verdict.geometry = walk->disk_layout.geometry;
  verdict.misfit = TrackFinding{};
  verdict.misfit_count = 0;
  verdict.flat = nullptr;
  if (verdict.layout == LayoutStatus::kLaidOut) {
    const FlatResult checked =
        check_every_track(image, walk->disk_layout, &flat_work,
                          FlatReport{record_misfit, ignore_warning, &verdict});
    if (checked.status == FlatStatus::kReadFailed) {
      return read_failed(checked.error);
    }
    if (verdict.misfit_count > 0) verdict.misfit = verdict.misfits[0];
    if (checked.status == FlatStatus::kDone) verdict.flat = &flat_work;
  }
  return kListed;
}

// Runs |step| on a reader of |extent|.
template <typename Step>
ListResult on_extent(int fd, const DiskExtent& extent, Step step) {
  DiskReader reader;
  const ReadResult opened = open_extent(fd, extent, &reader);
  if (!opened.ok) return read_failed(opened.error);
  return step(&reader);
}

}  // namespace

ListResult open_listed_file(const char* name, ListedFile* file) {
  const ReadResult opened = open_image(name, &file->fd);
  if (!opened.ok) return read_failed(opened.error);
  ListResult result = kListed;
  const ReadResult length = file_length(file->fd, &file->length);
  if (!length.ok) {
    result = read_failed(length.error);
  } else if (fstat(file->fd, &file->status) != 0) {
    result = read_failed(errno);
  } else {
    result = on_extent(file->fd, whole_file(file->length), [&](DiskReader* s) {
      const ReadResult read = check_header(s, &file->header);
      if (!read.ok) return read_failed(read.error);
      return file->header.test == HeaderTest::kPasses ? kListed : kNotListed;
    });
  }
  // A disk whose media byte alone is damaged is kept, and listed.
  file->damaged_media = -1;
  if (result.status == ListStatus::kNotD88 &&
      file->header.test == HeaderTest::kMediaByte) {
    const DiskTest kept = holds_d88_disk(file->fd);
    if (kept.answer == DiskAnswer::kUnreadable) {
      result = read_failed(kept.error);
    } else if (kept.holds()) {
      file->damaged_media = file->header.media;
      result = kListed;
    }
  }
  if (result.status == ListStatus::kWalked) {
    file->disks = count_disks(file->fd, file->length);
  }
  if (result.status == ListStatus::kReadFailed) close_listed_file(file);
  return result;
}

void close_listed_file(ListedFile* file) {
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
}

ListResult walk_disk(const ListedFile& file, const DiskExtent& disk,
                     ImageWalk* walk) {
  walk->file = file.status;
  walk->extent = disk;
  walk->disks = file.disks.disks;
  walk->trailing_bytes =
      disk.number == file.disks.disks ? file.disks.trailing_bytes : 0;
  walk->file_size = file.length;
  walk->damaged_media = disk.number == 1 ? file.damaged_media : -1;
  // sectcut takes the first disk and reads its file whole.
  const DiskExtent side0 = disk.number == 1 ? whole_file(file.length) : disk;
  const ListResult walked = on_extent(
      file.fd, side0, [&](DiskReader* s) { return walk_side0(s, walk); });
  if (walked.status != ListStatus::kWalked) return walked;
  return on_extent(file.fd, disk, [&](DiskReader* s) {
    return check_disk(s, disk.size_damaged, walk);
  });
}

int disks_of_file(const char* name) {
  ListedFile file{};
  if (open_listed_file(name, &file).status == ListStatus::kReadFailed) {
    return 0;
  }
  const int disks =
      file.header.test == HeaderTest::kPasses || file.damaged_media >= 0
          ? file.disks.disks
          : 0;
  close_listed_file(&file);
  return disks;
}

bool fails_header_tests(const char* name) {
  ListedFile file{};
  const bool fails =
      open_listed_file(name, &file).status == ListStatus::kNotD88;
  close_listed_file(&file);
  return fails;
}

SectorHeader as_read(const HeaderBytes& h) {
  SectorHeader header{
      byte_at(h, 0), byte_at(h, 1), byte_at(h, 2), byte_at(h, 3), {}, h.length};
  std::memcpy(header.bytes, h.bytes, sizeof header.bytes);
  return header;
}
