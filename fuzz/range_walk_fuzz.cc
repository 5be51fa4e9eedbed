// Fuzzes the D88 range walk: four control bytes choose the range, the rest is
// the image. The walk's output and outcome are checked against a model that
// loads the whole image and looks every field up by its offset.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "range_walk.h"
#include "streams.h"

namespace {

// Starts as the result of a walk that finishes. The stop and track count only once the status is
// kStopped, and the header only for a stop at a sector.
struct Expected {
  RangeStatus status = RangeStatus::kDone;
  Stop stop = Stop::kTrackNotFound;
  int track = 0;
  SectorHeader header{};
  std::string output;
};

// Gives -1 past the end, which no stored byte can equal; the unsigned cast keeps bytes from 0x80
// up from turning negative.
int byte_at(const std::string& image, std::uint64_t at) {
  return at < image.size() ? static_cast<std::uint8_t>(image[at]) : -1;
}

Expected model_walk(const std::string& image, const SectorRange& r) {
  Expected e;
  for (int t = r.start_track; t <= r.end_track; ++t) {
    // Side-0 entries are every second four-byte entry from 0x20, so track 2 is read at 0x30.
    const std::uint64_t entry_at = 0x20 + 8 * static_cast<std::uint64_t>(t);
    std::uint64_t offset = 0;
    const bool cut_off = t < 82 && entry_at + 4 > image.size();
    for (int i = 0; i < 4 && !cut_off && t < 82; ++i) {
      // Little-endian. The cut_off test keeps byte_at's -1 out of this sum.
      offset |= static_cast<std::uint64_t>(byte_at(image, entry_at + i))
                << (8 * i);
    }
    if (t >= 82 || (!cut_off && offset == 0)) {
      e.status = RangeStatus::kStopped;
      e.stop = Stop::kTrackNotFound;
      e.track = t;
      return e;
    }
    if (cut_off || byte_at(image, offset + 4) < 0) {
      e.status = RangeStatus::kStopped;  // its count cannot be read
      e.stop = Stop::kTrackNotFound;
      e.track = t;
      return e;
    }
    const int count = byte_at(image, offset + 4);
    for (int p = 1; p <= count; ++p) {
      // A step is 16 header bytes plus 256 of data, so position 3 starts 544 bytes after the
      // track's offset.
      const std::uint64_t at = offset + 272 * static_cast<std::uint64_t>(p - 1);
      SectorHeader h{};
      h.c = byte_at(image, at);
      h.h = byte_at(image, at + 1);
      h.r = byte_at(image, at + 2);
      h.n = byte_at(image, at + 3);
      // A header cut before N reads as -1 and stops here too, ahead of any data.
      if (h.n != 1) {
        e.status = RangeStatus::kStopped;
        e.stop = Stop::kIllegalN;
        e.track = t;
        e.header = h;
        return e;
      }
      const std::uint64_t data_at = at + 16;
      // The comparison comes first because the unsigned subtraction would wrap when the data would
      // start past the end.
      const std::uint64_t present =
          data_at >= image.size()
              ? 0
              : std::min<std::uint64_t>(256, image.size() - data_at);
      // The limits are stored positions, not R, and bind only the first and last track: tracks 0
      // to 1 with sectors 3 to 2 take track 0 from position 3 and track 1 up to position 2.
      // Sectors left out are still walked and can still stop the walk.
      const bool selected = !(t == r.start_track && p < r.start_sector) &&
                            !(t == r.end_track && p > r.end_sector);
      // A cut sector's remaining bytes are output before the stop is reported.
      if (selected && present > 0) e.output += image.substr(data_at, present);
      if (present < 256) {
        e.status = RangeStatus::kStopped;
        e.stop = Stop::kFileLength;
        e.track = t;
        e.header = h;
        return e;
      }
    }
  }
  return e;
}

bool same_header(const SectorHeader& a, const SectorHeader& b) {
  return a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzInput in{data, size};
  SectorRange range;
  // The order of the takes fixes what each input byte means: 0, 0, 0, 15 selects track 0, sectors
  // 1 to 16.
  range.start_track = in.take() % 84;  // 82 and 83 have no side-0 entry
  range.end_track = std::min(163, range.start_track + in.take() % 4);
  range.start_sector = 1 + in.take() % 16;
  range.end_sector = 1 + in.take() % 16;
  std::string image = in.rest();

  testing_support::BytesReader source(image);
  Sink sink;
  const RangeResult got =
      copy_sector_range(source.get(), OutputOpener{open_sink, &sink}, range);
  // Closing completes the memory stream's buffer and size, so this comes before any comparison.
  const std::string produced = close_sink(sink);

  const Expected want = model_walk(image, range);
  // The output is opened exactly when there is a byte for it.
  bool same = got.status == want.status && produced == want.output &&
              sink.opened == !want.output.empty();
  if (same && want.status == RangeStatus::kStopped) {
    same = got.stop == want.stop && got.track == want.track &&
           (want.stop == Stop::kTrackNotFound ||
            same_header(got.header, want.header));
  }
  if (!same) {
    std::fprintf(stderr,
                 "walk differs: tracks %d-%d, sectors %d-%d, status %d want "
                 "%d, %zu bytes want %zu\n",
                 range.start_track, range.end_track, range.start_sector,
                 range.end_sector, static_cast<int>(got.status),
                 static_cast<int>(want.status), produced.size(),
                 want.output.size());
    std::abort();
  }
  return 0;
}
