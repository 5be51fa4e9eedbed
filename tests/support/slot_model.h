// The slot layout stated per output offset, as an oracle for the stream
// conversion: it never walks the data stream, so it shares no logic with it.
#ifndef TESTS_SUPPORT_SLOT_MODEL_H_
#define TESTS_SUPPORT_SLOT_MODEL_H_

#include <cstdint>
#include <string>

namespace testing_support {

/// Length of the data stream: the input raised to the next whole multiple
/// of a positive minimum size.
inline std::uint64_t data_stream_length(std::uint64_t input_length,
                                        std::int64_t minimum_size) {
  if (minimum_size <= 0 || input_length % minimum_size == 0) {
    return input_length;
  }
  return (input_length / minimum_size + 1) * minimum_size;
}

/// 512 x S + r, plus 8192 x (S div 16) with the one-sided switch.
inline std::uint64_t slot_image_length(std::uint64_t data_length,
                                       bool one_sided) {
  const std::uint64_t sectors = data_length / 256;
  return 512 * sectors + data_length % 256 +
         (one_sided ? 8192 * (sectors / 16) : 0);
}

/// The whole slot image built offset by offset: each output offset is
/// placed in its slot (or blank side) and given the data byte, fill byte or
/// zero that belongs there.
inline std::string model_slot_image(const std::string& input,
                                    std::int64_t minimum_size, bool one_sided) {
  const std::uint64_t data_length =
      data_stream_length(input.size(), minimum_size);
  std::string image(slot_image_length(data_length, one_sided), '\0');
  for (std::uint64_t at = 0; at < image.size(); ++at) {
    std::uint64_t slot = at / 512;
    std::uint64_t in_slot = at % 512;
    if (one_sided) {
      const std::uint64_t in_group = at % 16384;
      if (in_group >= 8192) continue;  // blank side
      slot = at / 16384 * 16 + in_group / 512;
      in_slot = in_group % 512;
    }
    if (in_slot >= 256) continue;  // zero half
    const std::uint64_t d = slot * 256 + in_slot;
    image[at] = d < input.size() ? input[d] : '\xFF';
  }
  return image;
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_SLOT_MODEL_H_
