// The output plan: the one order in which every tool that writes a file
// handles its output, so that a fix reaches them all.
//
//   plan    by name, before any work: the output is not the input, and what
//           kind of output it is (standard output, a device or other direct
//           output, a new file, an existing regular file);
//   open    at the first byte: the open file is compared with the input
//           again, an existing regular file that holds a D88 disk is kept,
//           and only then is the output emptied, or a temporary file made
//           beside it;
//   finish  the last bytes written and the output closed, a temporary file
//           put in the place of the name; or abandon, which removes it.
//
// Two ways of writing a regular file:
//
// - In place (slotpad, sectcut): the file is opened, compared and emptied
//   at the first byte; a failed run leaves it cut short.
// - Replaced (sectflat, sectpack): the bytes go to a temporary file in the
//   output's folder, which takes the place of the name only once its last
//   byte is written, so that a failed run leaves the file as it was. Where
//   the file system allows (O_TMPFILE), the temporary file has no name
//   while it is written, so that no run, however it ends, leaves one
//   behind; it is given a random name ".NAME.XXXXXX" only for the last
//   step. Elsewhere it is made under that name and the signal handlers
//   remove it. A new file takes its name by a link or a rename that
//   replaces nothing; an existing one is exchanged with it, and what was
//   exchanged out is tested where it then lies: the input or a D88 disk
//   goes back. The new file gets the old one's owner, group, mode and
//   extended attributes (ACLs among them). Where any of these cannot be
//   kept (the system does not permit it, or the file has other hard links,
//   which a new file would not be), or where the file system cannot
//   exchange two names, which is found before any byte is written, the
//   file is written in place instead, through the descriptor that its keep
//   test was made on: a name is never renamed over.
//
// The folder that a replaced file lies in is opened once, when the plan is
// made, and every later step is taken relative to it, so that no link or
// folder swapped on the way can lead the rename somewhere else.
//
// Nothing here prints or ends the process: each step returns an
// OutputResult, which the entry reports with report_output_failure
// (cli/tool.h).
#ifndef OUTPUT_PLAN_H_
#define OUTPUT_PLAN_H_

#include <limits.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "opener.h"

/// How a tool writes a regular file that exists already.
enum class WriteMode { kInPlace, kReplace };

/// What the output's name stands for.
enum class OutputKind {
  kStandardOutput,  // "-", for the tools that take it
  kDirect,          // a device, FIFO, terminal or socket: written as it is
  kNewFile,         // nothing yet: a file of this name is made
  kExistingFile,    // a regular file
};

/// Why a step failed.
enum class OutputFailure {
  kNone,
  kSystem,    // error says why
  kSameFile,  // the output is the input, or writes into it
  kKept,      // an existing file that the caller's keep test keeps
  kNoProc,    // /proc, through which open files are compared, is missing
  /// The last step of a replacement failed half way (error says why): the
  /// file that the name held lies under the temporary name, plan.temp.
  kKeptAside,
};

struct OutputResult {
  OutputFailure failure;
  int error;  // for kSystem and kKeptAside
  bool ok() const { return failure == OutputFailure::kNone; }
};

/// What a caller's keep test answers of an existing output.
enum class KeepAnswer {
  kReplaceable,
  kKeep,      // it holds what no run may destroy
  kUntested,  // it could not be read to tell; error says why
};

struct KeepResult {
  KeepAnswer answer;
  int error;  // for kUntested
};

/// The caller's test of an existing regular file or block device that must
/// not be replaced: the plan knows no file format, so the tool that knows
/// which files are precious gives it.
struct KeepTest {
  /// A regular file shorter than this holds nothing to keep, and is not
  /// opened to be tested.
  std::int64_t smallest;
  /// Tests the file open for reading on |fd|.
  KeepResult (*test)(int fd);
};

/// What a tool asks of its output.
struct OutputRequest {
  const char* name;
  const char* input_name;
  int input_fd;  // the open input, compared with the output
  WriteMode mode;
  /// Which existing outputs are kept.
  KeepTest keep;
  /// "-" is standard output; otherwise it is a file of that name.
  bool dash_is_standard_output;
  /// A buffer for the output stream, or nullptr for the library's own.
  char* buffer;
  std::size_t buffer_bytes;
};

/// Bytes enough for a path the system takes, and its terminating zero.
constexpr std::size_t kPathBytes = PATH_MAX;
/// Bytes enough for a name in a folder, and its terminating zero.
constexpr std::size_t kNameBytes = NAME_MAX + 1;

/// A plan and its state, from plan_output to finish_output or
/// abandon_output. Static storage suits it: it holds a path.
struct OutputPlan {
  OutputRequest request;
  struct stat input;
  OutputKind kind;
  /// The regular file is written through a temporary file.
  bool replacing;
  /// For a replacement: the output's name with every symbolic link
  /// followed, its folder open on folder_fd, and the name in that folder.
  char path[kPathBytes];
  int folder_fd;
  const char* base;
  /// The file replaced, as it was when the plan was made.
  struct stat existing;
  /// The temporary file's name in the folder, once made or given.
  char temp[kNameBytes];
  /// The unnamed temporary file, open beside the stream until it is given
  /// a name; -1 for one made under its name.
  int temp_fd;
  std::FILE* stream;  // nullptr until opened
  /// Why open_output failed.
  OutputResult opening;
};

/// Tests the standard stream |fd| (1 or 2) with |keep| as an output: one
/// opened on a disk without emptying it or appending (1<>disk.d88) would
/// be written over from where it stands, by the data of "-" as by a
/// listing or a message. kKept, kNoProc or kSystem as the keep test of an
/// existing output gives them; kDone for a stream that appends, is no
/// regular file or block device, or was closed.
OutputResult test_standard_stream(int fd, const KeepTest& keep);

/// Plans the output of |request|: refuses a name that is the input or
/// writes into it, and finds what kind of output it is. A folder is
/// refused with EISDIR.
OutputResult plan_output(const OutputRequest& request, OutputPlan* plan);

/// Opens the planned output, at its first byte. Returns the stream, or
/// nullptr with plan->opening telling why.
std::FILE* open_output(OutputPlan* plan);

/// Opens the temporary file of a planned replacement, and nothing else, so
/// that a tool can write to it while it still checks what it writes: the
/// stream, or nullptr, with plan->opening telling why, or kNone when the
/// output is not replaced after all and open_output is to open it, in
/// place, once the tool knows that it will write.
std::FILE* open_temporary_output(OutputPlan* plan);

/// The opener that calls open_output on |plan|, for a conversion.
OutputOpener opener_of(OutputPlan* plan);

/// Ends a run that wrote everything: an output never opened is opened, so
/// that the run leaves it empty; the stream is closed (standard output
/// too); a temporary file takes the place of the name, unless what the
/// name holds by then is the input or a D88 disk, which is kept. When that
/// last step fails half way, nothing is removed: kKeptAside says where
/// the old file lies.
OutputResult finish_output(OutputPlan* plan);

/// Ends a failed run: the stream is closed and a temporary file removed,
/// so that a replaced file stays as it was. A file written in place keeps
/// what was written. Keeps errno.
void abandon_output(OutputPlan* plan);

#endif  // OUTPUT_PLAN_H_
