#include "slot_image.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "slot_layout.h"

namespace {

// The input is read, and the output staged, in blocks; the stage is
// written with one write when it is full, and once more at the end. A
// block of input fills the stage exactly, so without the one-sided switch
// each read is followed by one write of the whole stage.
//
// The stage holds a whole number of layout periods (a slot; with the
// one-sided switch sixteen slots and a blank side), and no piece that
// emit_data_bytes adds (part of a sector's data, a zero half, a blank
// side) crosses a period's end. So the stage only ever fills up exactly,
// every output offset lands at the same stage offset in every round, and
// data bytes never land where zeros belong: the stage holds zeros when a
// conversion starts, and zero halves and blank sides need only be passed
// over. That saves writing 256 zero bytes a sector, and 512 more with the
// switch.
static_assert(kStageBytes % kOneSidedPeriodBytes == 0,
              "the stage must hold whole layout periods");
static_assert(kReadBlockBytes / kSectorBytes * kSlotBytes == kStageBytes,
              "a block of input must fill the stage");

// The state of one conversion; each call of write_slot_image starts a fresh
// one, every field zero but the stage and the two settings it is given.
struct SlotWriter {
  unsigned char* stage;  // the work area's
  OutputOpener destination;
  std::FILE* output;  // nullptr until the first bytes are written
  bool one_sided;
  std::size_t sector_byte_count;  // data bytes of the current sector so far
  int track_sector_count;         // slots since the last blank side
  bool open_failed;
  bool write_failed;
  int error_number;
  std::size_t staged;  // bytes of |stage| waiting to be written
};

// Writes the |n| bytes at |bytes| to the descriptor |fd|, resuming after a
// partial write as fwrite does; false, with errno set, when a write fails.
bool write_all(int fd, const unsigned char* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t written = write(fd, bytes, n);
    // A signal that came before anything was written took nothing.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    // A write that takes nothing would never end; no file does that
    // unless it failed.
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

// Writes the staged bytes. After a failed open or write nothing more is
// written, but the stage is still emptied, so that it never fills past its
// end. The output is opened here, when the first bytes are written. The
// stage goes to the stream's descriptor in one write: through the stream,
// every write after the first would be split into a piece copied into the
// stream's buffer and the rest, two calls instead of one. Whatever the
// opener wrote through the stream is flushed first, so that it comes
// before the slots. A stream without a descriptor (a memory stream) is
// written as a stream.
void flush_stage(SlotWriter& w) {
  if (w.staged > 0 && !w.write_failed) {
    bool written = true;
    if (w.output == nullptr) {
      w.output = w.destination.open(w.destination.context);
      if (w.output == nullptr) {
        w.open_failed = true;
        w.write_failed = true;
        w.staged = 0;
        return;
      }
      errno = 0;
      written = std::fflush(w.output) == 0;
    }
    const int fd = fileno(w.output);
    errno = 0;
    if (written) {
      written = fd >= 0
                    ? write_all(fd, w.stage, w.staged)
                    : std::fwrite(w.stage, 1, w.staged, w.output) == w.staged;
    }
    if (!written) {
      w.write_failed = true;
      // A stream that takes nothing without saying why failed all the same.
      w.error_number = errno != 0 ? errno : EIO;
    }
  }
  w.staged = 0;
}

// Makes room for |n| more bytes in the stage and returns where they go.
unsigned char* stage_room(SlotWriter& w, std::size_t n) {
  if (w.staged + n > kStageBytes) flush_stage(w);
  unsigned char* room = w.stage + w.staged;
  w.staged += n;
  return room;
}

// Passes over |n| bytes of the stage: they already hold the zeros that
// belong there (see kStageBytes).
void pass_over_zeros(SlotWriter& w, std::size_t n) { stage_room(w, n); }

// Ends the slot whose sector is complete: its zero half and, every
// sixteenth slot with the one-sided switch, a blank side.
void end_slot(SlotWriter& w) {
  pass_over_zeros(w, kZeroHalfBytes);
  if (w.one_sided && ++w.track_sector_count == kSlotsPerSide) {
    w.track_sector_count = 0;
    pass_over_zeros(w, kBlankSideBytes);
  }
}

// Copies whole sectors from |bytes|, at most |sectors| of them, into the
// slots that follow in the stage, as many as fit before the stage is full
// or, with the one-sided switch, the side ends; returns how many. Called
// only between sectors. This is the path nearly every byte of a large image
// takes, so each sector costs a copy of constant size and no more.
std::size_t emit_whole_sectors(SlotWriter& w, const unsigned char* bytes,
                               std::size_t sectors) {
  if (kStageBytes - w.staged < kSlotBytes) flush_stage(w);
  std::size_t count = std::min(sectors, (kStageBytes - w.staged) / kSlotBytes);
  if (w.one_sided) {
    count = std::min(
        count, static_cast<std::size_t>(kSlotsPerSide - w.track_sector_count));
  }
  unsigned char* slot = w.stage + w.staged;
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(slot, bytes, kSectorBytes);
    slot += kSlotBytes;
    bytes += kSectorBytes;
  }
  w.staged += count * kSlotBytes;
  if (w.one_sided) {
    w.track_sector_count += static_cast<int>(count);
    if (w.track_sector_count == kSlotsPerSide) {
      w.track_sector_count = 0;
      pass_over_zeros(w, kBlankSideBytes);
    }
  }
  return count;
}

// The one step through which every byte of the data stream, input or fill,
// reaches the output: it writes the bytes and, at each completed sector, the
// zero half and, every sixteenth slot with the one-sided switch, a blank side.
void emit_data_bytes(SlotWriter& w, const unsigned char* bytes, std::size_t n) {
  while (n > 0) {
    if (w.sector_byte_count == 0 && n >= kSectorBytes) {
      const std::size_t whole =
          emit_whole_sectors(w, bytes, n / kSectorBytes) * kSectorBytes;
      bytes += whole;
      n -= whole;
      continue;
    }
    // The part of a sector that one call ends or begins.
    const std::size_t take = std::min(n, kSectorBytes - w.sector_byte_count);
    std::memcpy(stage_room(w, take), bytes, take);
    bytes += take;
    n -= take;
    w.sector_byte_count += take;
    if (w.sector_byte_count == kSectorBytes) {
      w.sector_byte_count = 0;
      end_slot(w);
    }
  }
}

// Number of 0xFF bytes that raise |data_length| to the next whole multiple of
// |minimum_size|: none without a positive minimum or when it already is one.
std::uint64_t fill_length(std::uint64_t data_length,
                          std::int32_t minimum_size) {
  if (minimum_size <= 0) return 0;
  const std::uint64_t m = static_cast<std::uint64_t>(minimum_size);
  const std::uint64_t past = data_length % m;
  return past == 0 ? 0 : m - past;
}

SlotResult failed_write(const SlotWriter& w) {
  if (w.open_failed) return {SlotStatus::kOpenFailed, 0, 0};
  return {SlotStatus::kWriteFailed, w.error_number, 0};
}

}  // namespace

SlotResult write_slot_image(std::FILE* input, OutputOpener output,
                            std::int32_t minimum_size, bool one_sided,
                            SlotWork* work) {
  SlotWriter w{};
  w.stage = work->stage;
  w.destination = output;
  w.one_sided = one_sided;
  if (work->stage_used) std::memset(work->stage, 0x00, kStageBytes);
  work->stage_used = true;
  unsigned char* const block = work->block;

  // A read as large as the block, on a stream whose buffer is empty, goes
  // straight into the block: the stream copies nothing.
  std::uint64_t data_length = 0;
  for (;;) {
    const std::size_t got = std::fread(block, 1, kReadBlockBytes, input);
    const int read_errno = errno;
    emit_data_bytes(w, block, got);
    data_length += got;
    if (w.write_failed) return failed_write(w);
    if (got < kReadBlockBytes) {
      if (std::ferror(input)) {
        // What was read before the failure is written all the same; a
        // failure to write it is the caller's to report too.
        flush_stage(w);
        if (w.open_failed) return failed_write(w);
        return {SlotStatus::kReadFailed, read_errno,
                w.write_failed ? w.error_number : 0};
      }
      break;
    }
  }

  std::uint64_t fill = fill_length(data_length, minimum_size);
  // A short fill sets no more of the block than it needs, so that a run on
  // a small image does not pay for a whole block of 0xFF.
  const std::size_t fill_block =
      static_cast<std::size_t>(std::min<std::uint64_t>(fill, kReadBlockBytes));
  std::memset(block, kFillByte, fill_block);
  while (fill > 0 && !w.write_failed) {
    const std::size_t take =
        fill < fill_block ? static_cast<std::size_t>(fill) : fill_block;
    emit_data_bytes(w, block, take);
    fill -= take;
  }

  flush_stage(w);
  if (w.write_failed) return failed_write(w);
  return {SlotStatus::kDone, 0, 0};
}
