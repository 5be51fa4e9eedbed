// Streams and disk readers over bytes held in memory, for the tests and the
// fuzz targets: over a real file, so that the code under test sees what it
// sees on disk, or failing with EIO from a chosen offset on.
#ifndef TESTS_SUPPORT_STREAMS_H_
#define TESTS_SUPPORT_STREAMS_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "disk_reader.h"

namespace testing_support {

/// A stream open for binary reading at the start of an anonymous file that
/// holds |bytes|. It can be positioned anywhere, also past its end.
std::FILE* open_bytes(const std::string& bytes);

/// A stream open for binary reading over |bytes| that delivers the bytes
/// before offset |good_bytes| and fails with EIO on any read of a byte from
/// there on, as a disk with a bad spot does. It can be positioned anywhere.
std::FILE* open_failing(const std::string& bytes, std::size_t good_bytes);

/// The whole contents of |stream|, which is positioned at its end after.
std::string contents(std::FILE* stream);

/// A disk reader over the whole of an anonymous file that holds |bytes|,
/// at its first byte, reading through the readers' window as the tools do.
/// With |good_bytes|, it delivers the bytes before that offset and fails
/// with EIO on any read of a byte from there on, as a disk with a bad spot
/// does.
class BytesReader {
 public:
  explicit BytesReader(const std::string& bytes,
                       std::size_t good_bytes = std::string::npos);
  ~BytesReader();
  BytesReader(const BytesReader&) = delete;
  BytesReader& operator=(const BytesReader&) = delete;

  DiskReader* get() { return &reader_; }
  /// The anonymous file, for a test that changes it under the reader.
  int fd() const { return fd_; }

 private:
  int fd_;
  DiskReader reader_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_STREAMS_H_
