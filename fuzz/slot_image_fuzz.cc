// Fuzzes the slot conversion: input bytes, a minimum size and the one-sided
// switch. The output is checked against the layout stated per offset.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "slot_image.h"
#include "slot_model.h"
#include "streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzInput in{data, size};
  const std::uint8_t control = in.take();
  const bool one_sided = control & 1;
  // Kilobyte figures from -2 to 5, small enough to fill quickly.
  const std::int32_t minimum_size = ((control >> 1) % 8 - 2) * 1024;
  // For two control values the payload is repeated, so that a payload of
  // libFuzzer's default 4096 bytes crosses the conversion's 128 KiB read
  // block; kept rare because the check costs time in proportion to the
  // output.
  const int copies = control >= 0xFE ? 40 : 1;
  std::string input;
  for (int i = 0; i < copies; ++i) input += in.rest();

  std::FILE* source = testing_support::open_bytes(input);
  Sink sink;
  static SlotWork work;
  const SlotResult result = write_slot_image(
      source, OutputOpener{open_sink, &sink}, minimum_size, one_sided, &work);
  std::fclose(source);
  const std::string produced = close_sink(sink);

  const std::string expected =
      testing_support::model_slot_image(input, minimum_size, one_sided);
  // The output is opened exactly when there is a byte for it.
  const bool same = result.status == SlotStatus::kDone &&
                    produced == expected && sink.opened == !expected.empty();
  if (!same) {
    std::fprintf(stderr, "slot image differs: %zu input bytes, minimum %d%s\n",
                 input.size(), minimum_size, one_sided ? ", -1d" : "");
    std::abort();
  }
  return 0;
}
