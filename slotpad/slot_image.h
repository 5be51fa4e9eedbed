// The slot layout: every 256-byte sector of a plain sector image is stored in
// a 512-byte slot, its data followed by 256 bytes 0x00.
#ifndef SLOTPAD_SLOT_IMAGE_H_
#define SLOTPAD_SLOT_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "opener.h"

enum class SlotStatus {
  kDone,         // the whole input was converted and written
  kReadFailed,   // reading the input failed; error_number holds errno, and
                 // write_error_number that of a failed write of the bytes
                 // converted before it (0: they were written)
  kOpenFailed,   // the output could not be opened; the opener says why
  kWriteFailed,  // writing the output failed; error_number holds errno
};

struct SlotResult {
  SlotStatus status;
  int error_number;
  int write_error_number;
};

/// The conversion reads its input a block at a time and stages its output
/// in a stage that a block fills exactly (slot_image.cc says why).
constexpr std::size_t kReadBlockBytes = std::size_t{128} * 1024;
constexpr std::size_t kStageBytes = std::size_t{256} * 1024;

/// The memory of the conversions: too large for the stack of every
/// platform, and the tools allocate none of their own (only stdio
/// allocates, for the buffers of the streams it opens), so the caller holds
/// it, in static storage or value-initialized. Either way it starts as
/// zeros, so the first conversion through it finds the stage zero already
/// and need not set it: a run on a small image then touches only the part
/// of the stage it uses. Later conversions through it clear the stage
/// first.
struct SlotWork {
  unsigned char block[kReadBlockBytes];
  unsigned char stage[kStageBytes];
  bool stage_used;  // a conversion has written into the stage
};

// Where the slot image goes: the conversion calls output.open(context)
// once, when it has its first byte to write, and writes to the stream it
// returns, open in binary mode and empty, or nullptr when the output cannot
// be opened, and the opener holds why. So a conversion that fails before it
// has anything to write, or has nothing to write at all, never calls it.

/// Reads |input|, open in binary mode, to its end and writes the slot image
/// to |output|. Each sector of the data stream (the input
/// bytes, then the fill) becomes its 256 bytes followed by 256 bytes 0x00; a
/// partial last sector is written alone, without its zero half. With
/// |one_sided| an 8192-byte blank side of 0x00 follows every sixteenth slot.
/// A positive |minimum_size| (bytes, a multiple of 1024) extends the data
/// stream with 0xFF up to the next whole multiple of it; zero or negative
/// means no fill.
///
/// One forward pass in constant memory; no stream is positioned or closed.
/// On a read failure the bytes read before it are converted and written,
/// then the conversion stops. On a failure to open or write the output it
/// stops at once. |work| is the conversion's memory, used by one
/// conversion at a time.
SlotResult write_slot_image(std::FILE* input, OutputOpener output,
                            std::int32_t minimum_size, bool one_sided,
                            SlotWork* work);

#endif  // SLOTPAD_SLOT_IMAGE_H_
