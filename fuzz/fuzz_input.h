// Splits a fuzz input into leading control bytes and the payload after them.
#ifndef FUZZ_FUZZ_INPUT_H_
#define FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// The output of the code under test: a memory stream, opened when the code
// asks for its output through open_sink.
struct Sink {
  bool opened = false;
  std::FILE* stream = nullptr;
  char* bytes = nullptr;
  std::size_t size = 0;
};

// The open function handed to the code under test; |context| is a Sink.
inline std::FILE* open_sink(void* context) {
  Sink& sink = *static_cast<Sink*>(context);
  if (sink.opened) std::abort();  // asked to open its output twice
  sink.opened = true;
  sink.stream = open_memstream(&sink.bytes, &sink.size);
  return sink.stream;
}

// Closes |sink| and returns what was written to it.
inline std::string close_sink(Sink& sink) {
  if (sink.stream == nullptr) return "";
  std::fclose(sink.stream);
  std::string written(sink.bytes, sink.size);
  std::free(sink.bytes);
  return written;
}

#endif  // FUZZ_FUZZ_INPUT_H_
