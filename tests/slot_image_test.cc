#include "slot_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "slot_model.h"
#include "streams.h"

namespace {

using testing_support::model_slot_image;

// The conversions' memory, static as the tool's is, shared by every test
// as the tool's would be by conversions one after the other.
SlotWork work_area;

// Input bytes that differ from their neighbours and hold every byte value,
// the ones a text stream would translate (0x0A, 0x0D, 0x1A) included.
std::string sample_input(std::size_t length) {
  std::string input(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    input[i] = static_cast<char>(i * 7 + i / 256);
  }
  return input;
}

struct Converted {
  SlotResult result;
  bool opened;        // whether the conversion opened its output
  std::string image;  // what it wrote there
};

std::FILE* open_temporary(void* context) {
  auto* output = static_cast<std::FILE**>(context);
  *output = std::tmpfile();
  return *output;
}

Converted convert_stream(std::FILE* input, std::int32_t minimum_size,
                         bool one_sided) {
  std::FILE* output = nullptr;
  Converted c;
  c.result = write_slot_image(input, OutputOpener{open_temporary, &output},
                              minimum_size, one_sided, &work_area);
  std::fclose(input);
  c.opened = output != nullptr;
  if (output != nullptr) {
    c.image = testing_support::contents(output);
    std::fclose(output);
  }
  return c;
}

// Converts |input| from a file; the output is opened exactly when there is
// something to write to it.
std::string convert(const std::string& input, std::int32_t minimum_size,
                    bool one_sided) {
  const Converted c = convert_stream(testing_support::open_bytes(input),
                                     minimum_size, one_sided);
  EXPECT_EQ(SlotStatus::kDone, c.result.status);
  EXPECT_EQ(!c.image.empty(), c.opened);
  return c.image;
}

std::string zeros(std::size_t n) { return std::string(n, '\0'); }
std::string fill(std::size_t n) { return std::string(n, '\xFF'); }

TEST(WriteSlotImage, WorkedExampleWithFill) {
  const std::string in = sample_input(300);
  const std::string expected = in.substr(0, 256) + zeros(256) + in.substr(256) +
                               fill(212) + zeros(256) + fill(256) + zeros(256) +
                               fill(256) + zeros(256);
  EXPECT_EQ(expected, convert(in, 1024, false));
  EXPECT_EQ(expected, convert(in, 1024, true));  // four slots make no side
}

TEST(WriteSlotImage, PartialLastSectorHasNoZeroHalf) {
  const std::string in = sample_input(300);
  EXPECT_EQ(in.substr(0, 256) + zeros(256) + in.substr(256),
            convert(in, 0, false));
  EXPECT_EQ(in.substr(0, 256) + zeros(256) + in.substr(256, 1),
            convert(in.substr(0, 257), 0, true));
}

TEST(WriteSlotImage, SixteenSlotsThenABlankSide) {
  const std::string in = sample_input(4096);
  std::string expected;
  for (int k = 0; k < 16; ++k) expected += in.substr(256 * k, 256) + zeros(256);
  expected += zeros(8192);
  EXPECT_EQ(expected, convert(in, 0, true));
  EXPECT_EQ(expected, convert(in, 4096, true));
}

// The conversions reuse one work area: where one conversion put data, the
// next may need zeros (a blank side), and must not carry the data over.
TEST(WriteSlotImage, NothingCarriesOverBetweenConversions) {
  const std::string first = sample_input(300000);
  EXPECT_EQ(model_slot_image(first, 0, false), convert(first, 0, false));
  const std::string second = sample_input(70000);
  EXPECT_EQ(model_slot_image(second, 0, true), convert(second, 0, true));
}

// A read failure stops the conversion at once: the bytes read before it are
// converted and written, no fill follows, and the output is opened only when
// there is something to write.
TEST(WriteSlotImage, ReadFailureKeepsWhatWasReadBefore) {
  const struct {
    std::size_t good_bytes;
    std::int32_t minimum_size;
    bool one_sided;
  } cases[] = {
      {300, 1024, false}, {300, 0, true},    {0, 1024, true},
      {4096, 0, true},    {70000, 0, false}, {200000, 65536, true},
  };
  const std::string input = sample_input(300000);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.good_bytes << " good bytes, minimum " << c.minimum_size
                 << (c.one_sided ? ", -1d" : ""));
    const Converted got =
        convert_stream(testing_support::open_failing(input, c.good_bytes),
                       c.minimum_size, c.one_sided);
    EXPECT_EQ(SlotStatus::kReadFailed, got.result.status);
    EXPECT_EQ(EIO, got.result.error_number);
    EXPECT_EQ(c.good_bytes > 0, got.opened);
    EXPECT_EQ(model_slot_image(input.substr(0, c.good_bytes), 0, c.one_sided),
              got.image);
  }
}

std::FILE* open_full(void* context) {
  auto* output = static_cast<std::FILE**>(context);
  *output = std::fopen("/dev/full", "wb");
  if (*output != nullptr) std::setvbuf(*output, nullptr, _IONBF, 0);
  return *output;
}

std::FILE* open_nothing(void*) { return nullptr; }

// After a read failure the bytes converted before it are still written;
// when that write fails too, the result says so, and when the output cannot
// be opened at all, that is the failure.
TEST(WriteSlotImage, ReadFailureThenAFailedWriteReportsBoth) {
  const std::string input = sample_input(1000);
  std::FILE* output = nullptr;
  std::FILE* image = testing_support::open_failing(input, 300);
  SlotResult r = write_slot_image(image, OutputOpener{open_full, &output}, 0,
                                  false, &work_area);
  std::fclose(image);
  ASSERT_NE(nullptr, output);
  std::fclose(output);
  EXPECT_EQ(SlotStatus::kReadFailed, r.status);
  EXPECT_EQ(EIO, r.error_number);
  EXPECT_EQ(ENOSPC, r.write_error_number);

  for (const bool fails : {true, false}) {
    image = fails ? testing_support::open_failing(input, 300)
                  : testing_support::open_bytes(input);
    r = write_slot_image(image, OutputOpener{open_nothing, nullptr}, 0, false,
                         &work_area);
    std::fclose(image);
    EXPECT_EQ(SlotStatus::kOpenFailed, r.status);
  }
}

// Bytes an opener writes through the stream it hands over come before the
// slots, also on a stream with a descriptor.
std::FILE* open_with_preamble(void* context) {
  auto* output = static_cast<std::FILE**>(context);
  *output = std::tmpfile();
  if (*output != nullptr) std::fputs("preamble", *output);
  return *output;
}

TEST(WriteSlotImage, WhatTheOpenerWroteComesFirst) {
  const std::string input = sample_input(256);
  std::FILE* output = nullptr;
  std::FILE* image = testing_support::open_bytes(input);
  const SlotResult r = write_slot_image(
      image, OutputOpener{open_with_preamble, &output}, 0, false, &work_area);
  std::fclose(image);
  ASSERT_EQ(SlotStatus::kDone, r.status);
  ASSERT_EQ(0, std::fflush(output));
  std::rewind(output);
  std::string written(8 + 512, '\0');
  ASSERT_EQ(written.size(),
            std::fread(written.data(), 1, written.size(), output));
  std::fclose(output);
  EXPECT_EQ("preamble" + testing_support::model_slot_image(input, 0, false),
            written);
}

// A stream that takes no byte and gives no reason fails with EIO, instead
// of the conversion trying again for ever.
ssize_t take_nothing(void*, const char*, std::size_t) { return 0; }

std::FILE* open_taking_nothing(void*) {
  std::FILE* stream = fopencookie(
      nullptr, "w",
      cookie_io_functions_t{nullptr, take_nothing, nullptr, nullptr});
  if (stream != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

TEST(WriteSlotImage, StreamThatTakesNothingIsAnInputOutputError) {
  std::FILE* image = testing_support::open_bytes(sample_input(256));
  const SlotResult r = write_slot_image(
      image, OutputOpener{open_taking_nothing, nullptr}, 0, false, &work_area);
  std::fclose(image);
  EXPECT_EQ(SlotStatus::kWriteFailed, r.status);
  EXPECT_EQ(EIO, r.error_number);
}

// Each case is checked against the per-offset model and its stated length.
TEST(WriteSlotImage, LayoutMatchesModel) {
  const struct {
    std::size_t input_length;
    std::int32_t minimum_size;
    bool one_sided;
    std::size_t output_length;
  } cases[] = {
      {0, 0, false, 0},    // empty stays empty
      {0, 1024, true, 0},  // even with a minimum
      {0, -2048, true, 0},
      {256, 0, false, 512},             // one slot
      {257, 0, false, 513},             // a lone last byte
      {257, 1024, false, 2048},         // completed by 0xFF
      {2000, 1024, false, 4096},        // eighth slot part fill
      {2048, 1024, false, 4096},        // a multiple gets no fill
      {1500, 1024, false, 4096},        // larger, not a multiple
      {1500, -1024, false, 2780},       // negative: no minimum
      {5120, 8192, true, 32768},        // a fill sector ends a side
      {4352, 0, true, 16384 + 512},     // 17 sectors
      {4095, 0, true, 15 * 512 + 255},  // 15 slots and 255 bytes
      {143360, 163840, true, 655360},   // 35 tracks to 40
      {70000, 0, true, 512 * 273 + 112 + 8192 * 17},    // more than a stage
      {300000, 0, true, 512 * 1171 + 224 + 8192 * 73},  // more than a block
      {200000, 65536, false, 262144 * 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.input_length << " bytes, minimum " << c.minimum_size
                 << (c.one_sided ? ", -1d" : ""));
    const std::string in = sample_input(c.input_length);
    const std::string image = convert(in, c.minimum_size, c.one_sided);
    EXPECT_EQ(c.output_length, image.size());
    EXPECT_EQ(model_slot_image(in, c.minimum_size, c.one_sided), image);
  }
}

// A write that a signal interrupts before it has written anything is made
// again. The output is a pipe that starts full, so the first write blocks
// having written nothing, and only a signal wakes it: a timer's, whose
// handler then empties the pipe into |drained|, as often as it comes, until
// the conversion has written all.
int drain_fd = -1;
char drained[1 << 20];
volatile std::size_t drained_bytes = 0;

void drain_pipe(int) {
  const int saved = errno;
  for (;;) {
    const ssize_t got =
        read(drain_fd, drained + drained_bytes, sizeof drained - drained_bytes);
    if (got <= 0) break;
    drained_bytes = drained_bytes + static_cast<std::size_t>(got);
  }
  errno = saved;
}

struct PipeOutput {
  int fd;
  std::FILE* stream;
};

std::FILE* open_pipe(void* context) {
  auto* output = static_cast<PipeOutput*>(context);
  output->stream = fdopen(output->fd, "wb");
  return output->stream;
}

TEST(WriteSlotImage, WriteInterruptedBeforeAnyByteIsMadeAgain) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  drain_fd = ends[0];
  ASSERT_EQ(0, fcntl(ends[0], F_SETFL, O_NONBLOCK));
  ASSERT_EQ(0, fcntl(ends[1], F_SETFL, O_NONBLOCK));
  const std::string filler(4096, 'f');
  std::size_t filled = 0;
  while (write(ends[1], filler.data(), filler.size()) > 0) {
    filled += filler.size();
  }
  ASSERT_EQ(EAGAIN, errno);
  ASSERT_EQ(0, fcntl(ends[1], F_SETFL, 0));
  drained_bytes = 0;

  struct sigaction action {};
  action.sa_handler = drain_pipe;  // no SA_RESTART: the write fails EINTR
  struct sigaction before {};
  ASSERT_EQ(0, sigaction(SIGALRM, &action, &before));
  const itimerval every_millisecond{{0, 1000}, {0, 1000}};
  ASSERT_EQ(0, setitimer(ITIMER_REAL, &every_millisecond, nullptr));
  const std::string input = sample_input(100000);
  std::FILE* image = testing_support::open_bytes(input);
  PipeOutput output{ends[1], nullptr};
  const SlotResult r = write_slot_image(image, OutputOpener{open_pipe, &output},
                                        0, false, &work_area);
  const itimerval stopped{};
  setitimer(ITIMER_REAL, &stopped, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  std::fclose(image);
  drain_pipe(0);
  close(ends[0]);
  if (output.stream != nullptr) std::fclose(output.stream);
  ASSERT_EQ(SlotStatus::kDone, r.status) << std::strerror(r.error_number);
  EXPECT_EQ(filler.substr(0, 1) + model_slot_image(input, 0, false),
            std::string(drained, drained_bytes).substr(filled - 1));
}

}  // namespace
