// The output guard: what every tool that writes a file does so that it never
// writes into its own input, never lets a file it opens take the place of a
// standard stream, and reports every failure the same way.
#ifndef OUTPUT_GUARD_H_
#define OUTPUT_GUARD_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
/// no file opened later takes its number and receives the messages. Returns
/// false when that cannot be done.
bool open_standard_descriptors();

/// Reports |error_number| for |name| in perror form, "<name>: <reason>", on
/// standard error, also for an empty name.
void report(const char* name, int error_number);

/// True when |a| and |b| describe one file: the same inode, or two block or
/// two character devices for the same device, which may have nodes of their
/// own.
bool same_file(const struct stat& a, const struct stat& b);

/// True when writing to |out|, open on |out_fd|, would write into |in|, open
/// on |in_fd|: they are one file, or one is a loop device attached to the
/// other, or both are loop devices attached to one file.
bool writes_into(int out_fd, const struct stat& out, int in_fd,
                 const struct stat& in);

/// Why an output could not be opened.
enum class OutputFailure {
  kNone,
  kSystem,    // error_number says why
  kSameFile,  // it is the input, or writes into it
};

/// An output file that must never be the input, opened when there is a
/// first byte for it.
struct GuardedOutput {
  const char* name;
  const char* input_name;
  int input_fd;
  struct stat input;  // the opened input
  /// A buffer for the output stream, or nullptr for the library's own.
  char* buffer;
  std::size_t buffer_bytes;
  std::FILE* stream;  // nullptr until opened
  OutputFailure failure;
  int error_number;
};

/// Sets up |out| for the output |name| of the input |input_name|, open as
/// |input|. False, with errno, when the open input cannot be examined.
bool guard_output(GuardedOutput* out, const char* name, std::FILE* input,
                  const char* input_name);

/// True, with out->failure set, when the name of the output already names
/// the input: checked before any work, so that a run that would be refused
/// does none.
bool output_names_input(GuardedOutput* out);

/// Opens the output without emptying it, refuses it when it writes into the
/// input, and only then empties it. Comparing the open files, not the names,
/// leaves no moment in which the name could be swapped for a link to the
/// input. A device, FIFO or terminal is written as it is. Returns the
/// stream, or nullptr with out->failure telling why.
std::FILE* open_output(GuardedOutput* out);

/// open_output for the conversions' openers, whose context is the
/// GuardedOutput.
std::FILE* open_guarded_output(void* context);

/// Reports why the output could not be opened: "<output>: same file as
/// <input>", or "<output>: <reason>".
void report_output_failure(const GuardedOutput& out);

/// Closes the output if it was opened; false, with errno, when its last
/// bytes could not be written.
bool close_output(GuardedOutput* out);

/// Ends a run that succeeded: an output that nothing was written to is
/// opened all the same, so that the run leaves it empty, then the output is
/// closed. False, with out->failure set, when either fails.
bool finish_output(GuardedOutput* out);

#endif  // OUTPUT_GUARD_H_
