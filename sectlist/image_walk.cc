#include "image_walk.h"

#include <cerrno>
#include <cstring>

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
// False when a read fails.
bool walk_one_track(std::FILE* image, TrackWalk* track) {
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
      errno = walked.error_number;
      return false;
  }
  // The first header is read even when the count is 0, where the walk
  // leaves the image: its count's high byte may say why sectcut finds no
  // sectors.
  if (walked.count == 0) {
    SectorHeader header;
    const ReadResult read = read_sector_header(image, &header);
    if (!read.ok) {
      errno = read.error;
      return false;
    }
    copy_header_bytes(header, &track->headers[0]);
  }
  return true;
}

}  // namespace

ListStatus walk_image(std::FILE* image, ImageWalk* walk) {
  // The tests go by the bytes read, which a file in /sys or /proc may hold
  // fewer of than its size says.
  const ReadResult header_read = check_header(image, &walk->header);
  if (!header_read.ok) {
    errno = header_read.error;
    return ListStatus::kReadFailed;
  }
  if (walk->header.test != HeaderTest::kPasses) return ListStatus::kNotD88;
  if (fseeko(image, 0, SEEK_SET) != 0 ||
      std::fread(walk->disk_header, 1, sizeof walk->disk_header, image) !=
          sizeof walk->disk_header) {
    if (!std::ferror(image)) errno = EIO;  // the file shrank meanwhile
    return ListStatus::kReadFailed;
  }
  // The end of a block device, like that of a file, is where SEEK_END puts
  // the stream.
  if (fseeko(image, 0, SEEK_END) != 0) return ListStatus::kReadFailed;
  walk->file_size = ftello(image);
  if (walk->file_size < 0) return ListStatus::kReadFailed;
  if (fstat(fileno(image), &walk->file) != 0) return ListStatus::kReadFailed;

  TrackTable table;
  const ReadResult table_read = read_track_table(image, &table);
  if (!table_read.ok) {
    errno = table_read.error;
    return ListStatus::kReadFailed;
  }
  for (int t = 0; t < kSide0Tracks; ++t) {
    TrackWalk& track = walk->tracks[t];
    track.offset = track_offset(table, t);
    track.count = -1;
    track.walked = 0;
    track.stops = false;
    track.stop = Stop::kTrackNotFound;
    if (is_named(track) && !walk_one_track(image, &track)) {
      return ListStatus::kReadFailed;
    }
  }

  DiskVerdict& disk = walk->disk;
  const LayoutResult laid_out =
      lay_out_disk(image, SideChoice::kPresent, &walk->disk_layout);
  disk.layout = laid_out.status;
  if (disk.layout == LayoutStatus::kReadFailed) {
    errno = laid_out.error;
    return ListStatus::kReadFailed;
  }
  // The side-1 tracks that sectflat finds: an entry that points at or past
  // the end of the file, as writers leave unused ones, holds none.
  walk->side1_tracks = 0;
  for (int c = 0; c < kCylinders; ++c) {
    if (is_present(walk->disk_layout, c, 1)) ++walk->side1_tracks;
  }
  disk.geometry = walk->disk_layout.geometry;
  disk.misfit = TrackFinding{};
  if (disk.layout == LayoutStatus::kLaidOut) {
    const ReadResult checked =
        find_first_misfit(image, walk->disk_layout, &walk->disk_track);
    if (!checked.ok) {
      errno = checked.error;
      return ListStatus::kReadFailed;
    }
    disk.misfit = walk->disk_track.first;
  }
  return ListStatus::kWalked;
}

SectorHeader as_read(const HeaderBytes& h) {
  SectorHeader header{byte_at(h, 0), byte_at(h, 1), byte_at(h, 2),
                      byte_at(h, 3), {}, h.length};
  std::memcpy(header.bytes, h.bytes, sizeof header.bytes);
  return header;
}
