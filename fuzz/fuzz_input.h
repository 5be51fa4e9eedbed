// Splits a fuzz input into leading control bytes and the payload after them.
#ifndef FUZZ_FUZZ_INPUT_H_
#define FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct FuzzInput {
  const std::uint8_t* data;
  std::size_t size;

  // The next control byte, 0 once the input is used up.
  std::uint8_t take() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::string rest() const {
    return std::string(reinterpret_cast<const char*>(data), size);
  }
};

// An in-memory stream for reading |bytes|. fmemopen refuses a size of 0, so
// an empty input is a one-byte buffer already read to its end.
inline std::FILE* open_bytes(std::string& bytes) {
  if (bytes.empty()) {
    static char none[1];
    std::FILE* f = fmemopen(none, 1, "rb");
    std::fgetc(f);
    std::fseek(f, 0, SEEK_CUR);
    return f;
  }
  return fmemopen(bytes.data(), bytes.size(), "rb");
}

#endif  // FUZZ_FUZZ_INPUT_H_
