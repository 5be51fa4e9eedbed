// The output guard: what every tool that writes a file does so that it never
// writes into its own input, never lets a file it opens take the place of a
// standard stream, and reports every failure the same way.
#ifndef OUTPUT_GUARD_H_
#define OUTPUT_GUARD_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>

/// What every tool does first: ignores SIGXFSZ, so that a write past the
/// file size limit fails with EFBIG and is reported like any other write
/// failure, and opens the standard descriptors. False when they cannot be
/// opened.
bool start_tool();

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
/// no file opened later takes its number and receives the messages. It is
/// opened for reading only, so that writing to a stream that was closed
/// fails with EBADF, as it would have. Returns false when that cannot be
/// done.
bool open_standard_descriptors();

/// Reports |error_number| for |name| in perror form, "<name>: <reason>", on
/// standard error, also for an empty name.
void report(const char* name, int error_number);

/// True when |a| and |b| describe one file: the same inode, or two block or
/// two character devices for the same device, which may have nodes of their
/// own.
bool same_file(const struct stat& a, const struct stat& b);

/// True when the file open on |fd| (also with O_PATH) lies on an overlay
/// file system.
bool on_overlay(int fd);

/// True when writing to |out|, open on |out_fd|, would write into |in|, open
/// on |in_fd|, or into what it lies on: they are one file; or one is a block
/// device that, level by level (partitions, loop devices, device-mapper and
/// md devices), writes into the other, into the device holding its file
/// system, or into a range of a device that it reads; or an overlay file
/// system shows the one as the other. For a regular file, a descriptor that
/// only names it (O_PATH) does; a loop device is asked what it stands for
/// through a descriptor opened on it.
bool writes_into(int out_fd, const struct stat& out, int in_fd,
                 const struct stat& in);

/// True when |name| leads, directly or through symbolic links, to the
/// /proc/self/fd entry of a standard descriptor that was closed when the
/// tool started (/dev/stdout, /dev/fd/1, /proc/self/fd/1): writing there
/// would write to the /dev/null that holds its place.
bool names_closed_standard_stream(const char* name);

/// Why an output could not be opened.
enum class OutputFailure {
  kNone,
  kSystem,    // error_number says why
  kSameFile,  // it is the input, or writes into it
  kKept,      // it exists and is a file the tool must not replace
};

/// A kind of existing file that a tool never replaces: |keep| is true for
/// one, given a descriptor open for reading on it; |why| completes the
/// message "<output>: <why>".
struct KeptFiles {
  bool (*keep)(int fd);
  const char* why;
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
  /// Files not to replace; none when keep is nullptr.
  KeptFiles kept;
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
/// input or is a file the tool keeps, and only then empties it. Comparing
/// the open files, not the names, leaves no moment in which the name could
/// be swapped for a link to the input. A device, FIFO or terminal is written
/// as it is. An output that leads to a standard stream closed at start is
/// refused with EBADF. Returns the stream, or nullptr with out->failure
/// telling why.
std::FILE* open_output(GuardedOutput* out);

/// open_output for the conversions' openers, whose context is the
/// GuardedOutput.
std::FILE* open_guarded_output(void* context);

/// Reports why the output could not be opened: "<output>: same file as
/// <input>", "<output>: <why it is kept>", or "<output>: <reason>".
void report_output_failure(const GuardedOutput& out);

/// Reports that |output| is, or writes into, |input|: "<output>: same file
/// as <input>".
void report_same_file(const char* output, const char* input);

/// Closes the output if it was opened; false, with errno, when its last
/// bytes could not be written.
bool close_output(GuardedOutput* out);

/// Ends a run that succeeded: an output that nothing was written to is
/// opened all the same, so that the run leaves it empty, then the output is
/// closed. False, with out->failure set, when either fails.
bool finish_output(GuardedOutput* out);

#endif  // OUTPUT_GUARD_H_
