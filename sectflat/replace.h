// sectflat's output by name: a regular file is replaced whole, never written
// in place. The new contents go to a temporary file beside it, which is
// renamed over the name only after its last byte was written and it was
// closed without error, so that a failure, a full disk or an interrupt leaves
// the file that the name held before. A device, FIFO or terminal cannot be
// replaced and is written as it is (output/guard.h opens those).
//
// Nothing here prints or ends the process; a function that fails returns
// false or nullptr with errno telling why.
#ifndef SECTFLAT_REPLACE_H_
#define SECTFLAT_REPLACE_H_

#include <limits.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>

/// What an output name stands for.
enum class OutputKind {
  kNew,        // nothing: a file of this name is created
  kRegular,    // a regular file, to be replaced
  kDirect,     // a device, FIFO, terminal or socket, written as it is
  kDirectory,  // cannot be written
};

/// Bytes enough for a path the system takes, and its terminating zero.
constexpr std::size_t kPathBytes = PATH_MAX;

struct NamedOutput {
  /// The output's name with every symbolic link followed: the name that is
  /// replaced. A link to nothing stands for the name it holds.
  char path[kPathBytes];
  OutputKind kind;
  /// Permission bits of the file replaced, or 0666 less the umask.
  mode_t mode;
  /// The file it names is the input or writes into it (a loop device).
  bool writes_into_input;
};

/// Examines the output |name| for the input open on |input_fd| as |input|.
bool examine_output(const char* name, int input_fd, const struct stat& input,
                    NamedOutput* out);

/// Catches SIGINT, SIGTERM and SIGHUP (those not ignored already) so that
/// the temporary file, once made, is removed before the signal ends the
/// process.
void remove_replacement_on_signals();

/// Makes the temporary file beside out.path, named ".NAME.XXXXXX" after the
/// file it replaces, with out.mode, and opens a stream on it that writes
/// through |buffer|.
std::FILE* create_replacement(const NamedOutput& out, char* buffer,
                              std::size_t buffer_bytes);

/// Closes |stream| and renames the temporary file over out.path. On failure
/// the temporary file is removed and out.path left as it was.
bool commit_replacement(const NamedOutput& out, std::FILE* stream);

/// Closes |stream| and removes the temporary file, keeping errno.
void discard_replacement(std::FILE* stream);

#endif  // SECTFLAT_REPLACE_H_
