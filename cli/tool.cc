/*
 * Carries a tool from its start to its exit status: it prepares the standard descriptors, reads
 * the command line word by word, and turns failed results into messages on standard error.
 * start_tool comes first, because the messages rely on a standard error that is open and not a
 * disk. The words from read_option reach the tool through getopt's globals, and take_operand picks
 * its operand up there. The functions that end the run print their reason before any cleanup, and
 * exit with 1 on failure.
 */
#include "tool.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "d88.h"
#include "guard.h"
#include "image_file.h"

namespace {

// Translates the disk test's answer into the keep test's terms. Only an unreadable file carries an
// error number along.
KeepResult keep_d88_disk(int fd) {
  const DiskTest disk = holds_d88_disk(fd);
  switch (disk.answer) {
    case DiskAnswer::kDisk:
      return KeepResult{KeepAnswer::kKeep, 0};
    case DiskAnswer::kUnreadable:
      return KeepResult{KeepAnswer::kUntested, disk.error};
    case DiskAnswer::kNoDisk:
      break;
  }
  return KeepResult{KeepAnswer::kReplaceable, 0};
}

constexpr unsigned char kDelete = 0x7f;
// U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
constexpr unsigned char kC1Lead = 0xc2;
constexpr unsigned char kC1First = 0x80;
constexpr unsigned char kC1Last = 0x9f;

void print_escaped(std::FILE* stream, unsigned char byte) {
  std::fprintf(stream, "\\x%02x", static_cast<unsigned>(byte));
}

}  // namespace

// A const at namespace scope is local to its file by default; the extern declaration in tool.h is
// what lets the tools link to this one.
const KeepTest kD88DisksKept{kImageHeaderBytes, keep_d88_disk};

bool start_tool() {
  std::signal(SIGXFSZ, SIG_IGN);
  // Done before anything else is opened: open returns the lowest free number, so with descriptor 2
  // closed a disk could become standard error.
  if (!open_standard_descriptors()) return false;
  // A message written to standard error opened on a disk (2<>disk.d88)
  // would write over it, the tool's own input too: the run ends before it
  // writes a byte, and not even that can be said there.
  if (!test_standard_stream(STDERR_FILENO, kD88DisksKept).ok()) {
    // dup2 closes the disk's descriptor 2 and puts /dev/null there, so that whatever is printed
    // after the false return is discarded.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDERR_FILENO);
      close(null);
    }
    return false;
  }
  return true;
}

void keep_disk_on_standard_output() {
  const OutputResult out = test_standard_stream(STDOUT_FILENO, kD88DisksKept);
  if (out.ok()) return;
  report_failure("-", out);
  std::exit(1);
}

void print_message_name(std::FILE* stream, const char* name) {
  // Read as unsigned: where char is signed, every byte from 0x80 up would be negative, fall below
  // 0x20 and be escaped, breaking ordinary UTF-8 names.
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  // Looking at bytes[i + 1] stays inside the string: the current byte is not 0, so the next is at
  // worst the terminator, which is below kC1First. C2 9B prints as \xc2\x9b, while C2 A9 passes
  // unchanged.
  for (std::size_t i = 0; bytes[i] != '\0'; ++i) {
    const unsigned char byte = bytes[i];
    if (byte < 0x20 || byte == kDelete) {
      print_escaped(stream, byte);
    } else if (byte == kC1Lead && bytes[i + 1] >= kC1First &&
               bytes[i + 1] <= kC1Last) {
      print_escaped(stream, byte);
      print_escaped(stream, bytes[++i]);
    } else {
      std::fputc(byte, stream);
    }
  }
}

void report_text(const char* name, const char* text) {
  print_message_name(stderr, name);
  std::fprintf(stderr, ": %s\n", text);
}

void report(const char* name, int error_number) {
  report_text(name, std::strerror(error_number));
}

void report_failure(const char* name, const OutputResult& result) {
  switch (result.failure) {
    case OutputFailure::kKept:
      report_text(name, "is a D88 image, not replaced");
      return;
    case OutputFailure::kNoProc:
      report_text(name, "cannot be checked: /proc is not mounted");
      return;
    // kSameFile ends here too, since its own message needs the input's name, which only
    // report_output_failure has from the plan.
    default:
      report(name, result.error);
      return;
  }
}

void report_output_failure(const OutputPlan& plan, const OutputResult& result) {
  const char* name = plan.request.name;
  switch (result.failure) {
    case OutputFailure::kSameFile:
      print_message_name(stderr, name);
      std::fputs(": same file as ", stderr);
      print_message_name(stderr, plan.request.input_name);
      std::fputc('\n', stderr);
      return;
    case OutputFailure::kKept:
    case OutputFailure::kNoProc:
      report_failure(name, result);
      return;
    case OutputFailure::kKeptAside: {
      // The folder as the name gives it (its links followed), so that the
      // user finds the file where the message says.
      const int folder = static_cast<int>(plan.base - plan.path);
      // The text before plan.base is the folder: for the path "out/a.img" with base at "a.img",
      // folder is 4 and where becomes "out/". With no folder part the message shows "./".
      char where[kPathBytes] = "./";
      if (folder > 0) {
        std::snprintf(where, sizeof where, "%.*s", folder, plan.path);
      }
      print_message_name(stderr, name);
      std::fprintf(stderr, ": %s; what it held is kept as ",
                   std::strerror(result.error));
      print_message_name(stderr, where);
      print_message_name(stderr, plan.temp);
      std::fputc('\n', stderr);
      return;
    }
    case OutputFailure::kNone:
    case OutputFailure::kSystem:
      report(name, result.error);
      return;
  }
}

// Knows of no output plan, so a run with a temporary file open must leave through die_abandoning
// or fail_output instead, or the file stays behind.
void die(const char* name, int error_number) {
  report(name, error_number);
  std::exit(1);
}

void die_unless(const ReadResult& result, const char* name) {
  if (!result.ok) die(name, result.error);
}

void abandon_and_exit(OutputPlan* plan) {
  abandon_output(plan);
  std::exit(1);
}

void die_abandoning(OutputPlan* plan, const char* name, int error_number) {
  report(name, error_number);
  abandon_and_exit(plan);
}

void fail_output(OutputPlan* plan, const OutputResult& result) {
  report_output_failure(*plan, result);
  abandon_and_exit(plan);
}

void plan_output_or_die(const OutputRequest& request, OutputPlan* plan) {
  const OutputResult planned = plan_output(request, plan);
  if (planned.ok()) return;
  // Reads the names from the plan even though planning failed, so plan_output has to store the
  // request before it can fail.
  report_output_failure(*plan, planned);
  std::exit(1);
}

void finish_output_or_die(OutputPlan* plan) {
  const OutputResult finished = finish_output(plan);
  if (finished.ok()) return;
  // No abandon_output here: after kKeptAside the temporary name holds the output's former
  // contents, and the message has just told the user to find them there.
  report_output_failure(*plan, finished);
  std::exit(1);
}

void usage_error(const char* tool, const char* usage, const char* what,
                 const char* detail) {
  // detail is read only when what is given, so both may be nullptr together.
  if (what != nullptr) {
    std::fprintf(stderr, "%s: %s", tool, what);
    print_message_name(stderr, detail);
    std::fputc('\n', stderr);
  }
  std::fputs(usage, stderr);
  std::exit(1);
}

// Uses the optarg that read_option set when it returned 1, so it must run before the next call;
// count has to start at 0.
void take_operand(const CommandLine& line, TwoOperands* operands) {
  if (operands->count == 2) {
    usage_error(line.tool, line.usage, "extra operand ", optarg);
  }
  (operands->count == 0 ? operands->input : operands->output) = optarg;
  ++operands->count;
}

void require_operands(const CommandLine& line, const TwoOperands& operands,
                      const char* input) {
  require_operands(line, operands, input, "OUTPUT");
}

void require_operands(const CommandLine& line, const TwoOperands& operands,
                      const char* input, const char* output) {
  if (operands.count == 0) {
    char what[64];
    std::snprintf(what, sizeof what, "missing %s and %s", input, output);
    usage_error(line.tool, line.usage, what, "");
  }
  // Reached only with at least one operand, because usage_error does not return.
  if (operands.count == 1) {
    usage_error(line.tool, line.usage, "missing ", output);
  }
}

int read_option(int argc, char** argv, const CommandLine& line) {
  // Leading '-': every operand is returned in its place; ':': a missing
  // value is told apart from an unknown option.
  char options[32];
  // "s:f:" becomes "-:s:f:". The buffer leaves room for 29 characters of line.options; snprintf
  // would cut off more.
  std::snprintf(options, sizeof options, "-:%s", line.options);
  static const option kLongOptions[] = {{"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, 'V'},
                                        {nullptr, 0, nullptr, 0}};
  // Silences getopt_long's own messages, which would not pass names through print_message_name.
  opterr = 0;
  // At "--" getopt_long stops for good, leaving the words after it, which
  // are all operands.
  static bool options_ended = false;
  // Kept from before the call, to find the word an unknown long option stood in.
  const int word = optind;
  const int found =
      options_ended ? -1
                    : getopt_long(argc, argv, options, kLongOptions, nullptr);
  // Words left over at -1 mean "--" was met. For "-- -x b" this call returns "-x" as an operand,
  // the next one "b", then -1; without the flag, the next call could parse a later word as an
  // option.
  if (found == -1 && optind < argc) {
    options_ended = true;
    optarg = argv[optind++];
    return 1;
  }
  switch (found) {
    case 'h':
    case 'V': {
      keep_disk_on_standard_output();
      if (found == 'h') {
        std::fputs(line.usage, stdout);
        std::fputs(line.help, stdout);
      } else {
        std::printf("%s (floppy-tools) %s\n", line.tool, PROJECT_VERSION);
      }
      // Closed explicitly, because exit would flush the text without reporting a failure.
      const OutputResult closed = close_standard_output();
      if (!closed.ok()) die("standard output", closed.error);
      std::exit(0);
    }
    case ':': {
      int value = 0;
      // Counts the options with values that precede optopt, giving the index into line.missing.
      // With "s:f:" and optopt 'f', 's' raises value to 1, the colons are skipped, and missing[1]
      // is printed.
      for (const char* o = line.options; *o != '\0'; ++o) {
        if (o[1] != ':') continue;
        if (*o == optopt) {
          std::fprintf(stderr, "%s: %s\n", line.tool, line.missing[value]);
          ::usage_error(line.tool, line.usage, nullptr, nullptr);
        }
        ++value;
      }
      break;
    }
    case '?': {
      // A short option is named alone, as in a cluster (-lx); a long one
      // as it was written, up to any '='.
      char shown[3] = {'-', static_cast<char>(optopt), '\0'};
      const char* text = shown;
      char long_name[256];
      // optopt is 0 for an unknown long option. getopt_long has then moved past its word, so it is
      // at optind - 1; "--sides=2" is shown as "--sides".
      if (optopt == 0) {
        const char* arg = argv[optind > word ? optind - 1 : word];
        std::snprintf(long_name, sizeof long_name, "%.*s",
                      static_cast<int>(std::strcspn(arg, "=")), arg);
        text = long_name;
      }
      ::usage_error(line.tool, line.usage, "unknown option ", text);
    }
    default:
      break;
  }
  return found;
}

OutputResult close_standard_output() {
  errno = 0;
  // ferror also catches an earlier write that failed, even when this last flush succeeds. It sets
  // no errno, hence the zeroing before and EIO as the fallback.
  const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout);
  const int flush_errno = errno != 0 ? errno : EIO;
  errno = 0;
  // fclose stands first in the condition so that the stream is closed even when output was already
  // lost. The flush's error, saved before fclose could overwrite errno, then takes precedence as
  // the earlier cause.
  if (std::fclose(stdout) != 0 || lost) {
    return OutputResult{OutputFailure::kSystem,
                        lost ? flush_errno : (errno != 0 ? errno : EIO)};
  }
  return OutputResult{OutputFailure::kNone, 0};
}
