// What every tool's entry shares: its start, the keep test it gives its
// output plan, the messages that name a file, the report of an output that
// could not be written, the exits and the reading of its command line.
// This is the only shared code that prints or ends the process.
#ifndef CLI_TOOL_H_
#define CLI_TOOL_H_

#include <cstdio>

#include "d88.h"
#include "plan.h"

/// What every tool does first: ignores SIGXFSZ, so that a write past the
/// file size limit fails with EFBIG and is reported like any other write
/// failure, and opens the standard descriptors. False when they cannot be
/// opened, or when standard error is opened on a disk without appending,
/// which nothing may be written to (its messages then go to /dev/null).
bool start_tool();

/// Ends the run, saying why, when standard output is opened on a disk
/// without emptying it or appending (1<>disk.d88): what a tool prints there
/// (a listing, its messages, its help) would write over it. Called before
/// anything is printed there; the data of "-" is tested by the output
/// plan, which first refuses the input itself.
void keep_disk_on_standard_output();

/// The keep test of every tool that writes: an existing output that holds
/// a D88 disk (holds_d88_disk) is kept, one that cannot be read to tell is
/// not tested, and nothing shorter than a disk's header is opened.
extern const KeepTest kD88DisksKept;

/// Writes |name| to |stream| as messages show it: each control character
/// (C0, DEL, and the UTF-8 sequences C2 80 to C2 9F) as \x and two
/// lower-case hex digits, so that no name can move the cursor, clear a
/// line or forge one; every other byte as it is.
void print_message_name(std::FILE* stream, const char* name);

/// Reports |error_number| for |name| in perror form, "<name>: <reason>",
/// on standard error, also for an empty name.
void report(const char* name, int error_number);

/// Prints "<name>: <text>" and a line feed on standard error.
void report_text(const char* name, const char* text);

/// Reports the keep test's answer or the reason |result| gives for |name|:
/// "<name>: is a D88 image, not replaced", "<name>: cannot be checked:
/// /proc is not mounted" or "<name>: <reason>".
void report_failure(const char* name, const OutputResult& result);

/// Reports why a step of the output plan failed: "<output>: same file as
/// <input>", "<output>: is a D88 image, not replaced", "<output>:
/// <reason>; what it held is kept as <folder>/<temporary name>" or
/// "<output>: <reason>".
void report_output_failure(const OutputPlan& plan, const OutputResult& result);

/// Reports |error_number| for |name| and exits with status 1.
[[noreturn]] void die(const char* name, int error_number);

/// Ends the run with the reason for |name| when |result| failed.
void die_unless(const ReadResult& result, const char* name);

/// Ends a failed run that opened its output: abandons it (a temporary file
/// is removed, a direct output closed) and exits with status 1; the two
/// others report |error_number| for |name|, or why the plan failed, first.
[[noreturn]] void abandon_and_exit(OutputPlan* plan);
[[noreturn]] void die_abandoning(OutputPlan* plan, const char* name,
                                 int error_number);
[[noreturn]] void fail_output(OutputPlan* plan, const OutputResult& result);

/// Plans the output of |request| (plan_output), or reports why it cannot be
/// written and exits with status 1.
void plan_output_or_die(const OutputRequest& request, OutputPlan* plan);

/// Ends a run that wrote everything: finish_output, and on its failure the
/// report of why and exit status 1.
void finish_output_or_die(OutputPlan* plan);

/// Prints "<tool>: <what><detail>" (the detail as a name), unless |what| is
/// nullptr, then |usage|, on standard error, and exits with status 1.
[[noreturn]] void usage_error(const char* tool, const char* usage,
                              const char* what, const char* detail);

/// A tool's command line as read_option reads it.
struct CommandLine {
  const char* tool;     // "sectflat"
  const char* usage;    // the usage line, with its line feed
  const char* help;     // what --help prints after the usage line
  const char* options;  // the short options, getopt's way ("s:f:")
  /// For each option that takes a value, what is said when it is missing,
  /// in the order of |options|' options with values ("-s: missing SIDE").
  const char* const* missing;
};

/// The next word of argv by getopt_long's rules: options anywhere among the
/// operands, clustered short options, a value in the same word or the next,
/// "--" ending the options, a lone "-" an operand, and any unambiguous
/// abbreviation of --help and --version, which are answered here (printed,
/// then the tool exits 0, or 1 when standard output fails). Operands keep
/// their order whatever POSIXLY_CORRECT says. Returns the option's letter
/// with its value in optarg, 1 for an operand in optarg, or -1 at the end.
/// An unknown option, or a missing value, is a usage error.
int read_option(int argc, char** argv, const CommandLine& line);

/// The two operands of a tool that takes an input and an OUTPUT, in the
/// order read_option hands them over.
struct TwoOperands {
  const char* input;
  const char* output;
  int count;
};

/// Takes optarg as the next of |operands|; a third is a usage error of
/// |line| ("extra operand X").
void take_operand(const CommandLine& line, TwoOperands* operands);

/// Ends the run with a usage error of |line| unless both operands were
/// given: "missing INPUT and OUTPUT" (|input| naming the first, as
/// "IMAGE") or "missing OUTPUT".
void require_operands(const CommandLine& line, const TwoOperands& operands,
                      const char* input);

/// require_operands for a tool whose usage line names its output |output|
/// ("PLAIN"): "missing INPUT and PLAIN", "missing PLAIN".
void require_operands(const CommandLine& line, const TwoOperands& operands,
                      const char* input, const char* output);

/// Flushes and closes standard output; kSystem when anything written to it
/// was lost.
OutputResult close_standard_output();

#endif  // CLI_TOOL_H_
