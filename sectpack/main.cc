// sectpack: writes a plain sector image as a D88 disk image, every track
// full, each track's sectors stored in R order, so that sectflat gives the
// plain image back byte for byte; or, with -t, pours it back into the disk
// it was made from, which keeps that disk's order, name, protection and
// sector headers.
//
//   sectpack [-g GEOMETRY] [-m MEDIA] [-n NAME] [-w] [-t TEMPLATE] [--]
//            PLAIN OUTPUT

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "guard.h"
#include "image_file.h"
#include "name_field.h"
#include "pack.h"
#include "plan.h"
#include "pour.h"
#include "tool.h"

namespace {

constexpr char kUsage[] =
    "usage: sectpack [-g GEOMETRY] [-m MEDIA] [-n NAME] [-w] [-t TEMPLATE] "
    "[--] PLAIN OUTPUT\n";
constexpr char kHelp[] =
    "Writes a plain sector image as a D88 disk image: every track full, each\n"
    "track's sectors in R order, so that sectflat gives the plain image back.\n"
    "\n"
    "  -g CxHxSxB  C cylinders (1 to 82), H sides (1 or 2), S sectors a track\n"
    "              (1 to 255) of B bytes (128, 256, 512, 1024, 2048 or 4096);\n"
    "              without it the size of PLAIN decides: 163840 bytes\n"
    "              40x1x16x256, 327680 40x2x16x256, 655360 80x2x16x256,\n"
    "              1025024 77x2x26x256\n"
    "  -m MEDIA    the media byte: 1d, 1dd, 2d, 2dd or 2hd; without it, from\n"
    "              the sides, the cylinders and the bytes of a track\n"
    "  -n NAME     the disk name, up to 17 bytes, in Shift-JIS when the\n"
    "              locale is UTF-8; empty without it\n"
    "  -w          set write protection\n"
    "  -t TEMPLATE pour PLAIN into the disk that sectflat made it of: that\n"
    "              disk byte for byte, but for the sectors' data; -n and -w\n"
    "              change its name and set its protection\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n"
    "OUTPUT - is standard output.\n";
static_assert(kLongestDiskName == 17, "the help and -n's message say 17");

// A slot image of a 2D disk is as long as a plain image of a 2DD disk, so a
// name that says slot image is not packed by its size alone.
constexpr char kSlotImageSuffix[] = ".p31";
constexpr char kSlotImageNamed[] =
    "is named as a slot image; slotflat writes its plain image";

// The output is written a sector at a time; the buffer takes several
// tracks of 256-byte sectors between writes.
constexpr std::size_t kOutputBufferBytes = 128 * 1024;
char output_buffer[kOutputBufferBytes];

// One track of the plain image: up to 255 sectors of 4096 bytes.
unsigned char track_data[kLargestCount * sector_data_size(kLargestSizeCode)];

// Bytes enough for any message about PLAIN's size.
constexpr std::size_t kMessageBytes = 160;

[[noreturn]] void usage_error(const char* what, const char* detail) {
  ::usage_error("sectpack", kUsage, what, detail);
}

// The name as the disk stores it, or the end of the run.
void store_name_or_exit(const char* name, StoredName& stored) {
  // Only a name beyond ASCII asks which locale the user writes in.
  const bool utf8 = is_utf8_beyond_ascii(name) && environment_is_utf8();
  const NameStatus status = store_disk_name(name, utf8, stored);
  if (status == NameStatus::kTooLong) {
    usage_error("-n: name longer than 17 bytes", "");
  }
  if (status == NameStatus::kNoShiftJis) {
    std::fputs("sectpack: -n: ", stderr);
    print_message_name(stderr, name);
    std::fputs(" has no Shift-JIS form\n", stderr);
    usage_error(nullptr, nullptr);
  }
}

// The output, static for its path, so that a failure can undo it.
OutputPlan output;

// The template's disk and the pieces of the pour, static for their size.
PourTemplate template_disk;

// Opens and reads TEMPLATE, or ends the run; returns its descriptor.
int read_template_or_exit(const char* template_name) {
  int fd = -1;
  die_unless(open_image(template_name, &fd), template_name);
  struct stat st;
  if (fstat(fd, &st) != 0) die(template_name, errno);
  if (S_ISDIR(st.st_mode)) die(template_name, EISDIR);
  char text[kTemplateMessageBytes];
  const TemplateResult read = read_template(fd, &template_disk, text);
  if (read.status == TemplateStatus::kReadFailed)
    die(template_name, read.error);
  if (read.status == TemplateStatus::kRefused) {
    report_text(template_name, text);
    std::exit(1);
  }
  return fd;
}

// The output plan compares OUTPUT with PLAIN; TEMPLATE, the other input,
// is compared here by name, before the plan, as the plan compares PLAIN.
void refuse_output_into_template(const char* output_name, int template_fd,
                                 const char* template_name) {
  struct stat tst;
  if (fstat(template_fd, &tst) != 0) die(template_name, errno);
  bool into = false;
  struct stat out;
  if (std::strcmp(output_name, "-") == 0) {
    into = fstat(STDOUT_FILENO, &out) == 0 &&
           writes_into(STDOUT_FILENO, out, template_fd, tst);
  } else if (stat(output_name, &out) == 0) {
    const int fd = open(output_name, O_PATH | O_CLOEXEC);
    into = same_file(out, tst) ||
           (fd >= 0 && writes_into(fd, out, template_fd, tst));
    if (fd >= 0) close(fd);
  }
  if (!into) return;
  print_message_name(stderr, output_name);
  std::fputs(": same file as ", stderr);
  print_message_name(stderr, template_name);
  std::fputc('\n', stderr);
  std::exit(1);
}

// Ends a pour that failed, the output abandoned.
[[noreturn]] void end_failed_pour(const PourResult& poured,
                                  const char* template_name,
                                  const char* plain_name,
                                  const char* output_name) {
  switch (poured.status) {
    case PourStatus::kTemplateReadFailed:
      die_abandoning(&output, template_name, poured.error);
    case PourStatus::kTemplateChanged:
      report_text(template_name, "changed while it was read");
      break;
    case PourStatus::kPlainReadFailed:
      if (poured.error != 0) die_abandoning(&output, plain_name, poured.error);
      report_text(plain_name, "cut short while it was read");
      break;
    case PourStatus::kWriteFailed:
      die_abandoning(&output, output_name, poured.error);
    case PourStatus::kPoured:
      break;
  }
  abandon_and_exit(&output);
}

const char* plural(int n) { return n == 1 ? "" : "s"; }

bool ends_with(const char* text, const char* suffix) {
  const std::size_t length = std::strlen(text);
  const std::size_t suffix_length = std::strlen(suffix);
  return length >= suffix_length &&
         std::strcmp(text + length - suffix_length, suffix) == 0;
}

// Reads up to |bytes| bytes into |buffer|, as many reads as it takes.
// Returns the bytes read, fewer at the end of the file; -1, with errno, when
// a read fails.
std::int64_t read_fully(int fd, unsigned char* buffer, std::size_t bytes) {
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = read(fd, buffer + got, bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(got);
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file size limit a write fails with EFBIG, which is reported and
  // removes the temporary file, instead of ending the run where it stands.
  if (!start_tool()) return 1;

  // Options may come before, between or after the two operands; "--" ends
  // them, and a lone "-" is an operand.
  static const char* const kMissing[] = {
      "-g: missing GEOMETRY", "-m: missing MEDIA", "-n: missing NAME",
      "-t: missing TEMPLATE"};
  const CommandLine line{"sectpack", kUsage, kHelp, "g:m:n:wt:", kMissing};
  PlainGeometry g{};
  bool geometry_given = false;
  const MediaKind* media = nullptr;
  const char* media_name = nullptr;  // as given to -m
  static StoredName disk_name;
  bool name_given = false;
  bool protect = false;
  const char* template_name = nullptr;
  TwoOperands operands{nullptr, nullptr, 0};
  for (int found; (found = read_option(argc, argv, line)) != -1;) {
    if (found == 1) {
      take_operand(line, &operands);
    } else if (found == 'g') {
      if (!parse_geometry(optarg, &g)) usage_error("-g: bad geometry ", optarg);
      geometry_given = true;
    } else if (found == 'm') {
      media = find_media(optarg);
      if (media == nullptr) usage_error("-m: bad media ", optarg);
      media_name = optarg;
    } else if (found == 'n') {
      store_name_or_exit(optarg, disk_name);
      name_given = true;
    } else if (found == 'w') {
      protect = true;
    } else {
      template_name = optarg;
    }
  }
  require_operands(line, operands, "PLAIN");
  if (template_name != nullptr && (geometry_given || media != nullptr)) {
    usage_error("-t takes the geometry of its disk; -g and -m go without it",
                "");
  }
  const char* plain_name = operands.input;
  const char* output_name = operands.output;
  // The size of PLAIN decides or checks the geometry before anything is
  // written, which a stream cannot tell.
  if (std::strcmp(plain_name, "-") == 0) {
    usage_error("-: PLAIN must be a file", "");
  }

  // A FIFO is refused at once, without waiting for its writer, as the
  // tools that read D88 images refuse one.
  int plain_fd = -1;
  die_unless(open_image(plain_name, &plain_fd), plain_name);
  struct stat st;
  if (fstat(plain_fd, &st) != 0) die(plain_name, errno);
  if (S_ISDIR(st.st_mode)) die(plain_name, EISDIR);
  // The end of a block device, like that of a file, is where SEEK_END puts
  // the descriptor; PLAIN is then read from its first byte on.
  const off_t plain_size = lseek(plain_fd, 0, SEEK_END);
  if (plain_size < 0 || lseek(plain_fd, 0, SEEK_SET) != 0) {
    die(plain_name, errno);
  }

  // Swapped arguments stop here, before any output is planned.
  const DiskTest plain_disk = holds_d88_disk(plain_fd, 0, plain_size);
  if (plain_disk.answer == DiskAnswer::kUnreadable) {
    die(plain_name, plain_disk.error);
  }
  if (plain_disk.holds()) {
    report_text(plain_name,
                "is a D88 image; sectpack takes a plain sector image");
    return 1;
  }

  int template_fd = -1;
  if (template_name != nullptr) {
    template_fd = read_template_or_exit(template_name);
    refuse_output_into_template(output_name, template_fd, template_name);
  }

  // Refused by name before any work; compared with PLAIN again, and an
  // existing D88 disk kept, when the output is opened and when a temporary
  // file takes the place of its name.
  plan_output_or_die(
      OutputRequest{output_name, plain_name, plain_fd, WriteMode::kReplace,
                    kD88DisksKept, true, output_buffer, sizeof output_buffer},
      &output);

  char text[kMessageBytes];
  if (template_name != nullptr) {
    const std::int64_t wanted = template_disk.layout.geometry.output_bytes;
    // Only -g packs a slot image as plain sectors; a template does not.
    if (ends_with(plain_name, kSlotImageSuffix)) {
      report_text(plain_name, kSlotImageNamed);
      return 1;
    }
    if (plain_size != wanted) {
      std::snprintf(text, sizeof text, "%lld bytes, not the %lld bytes of ",
                    static_cast<long long>(plain_size),
                    static_cast<long long>(wanted));
      print_message_name(stderr, plain_name);
      std::fprintf(stderr, ": %s", text);
      print_message_name(stderr, template_name);
      std::fputs("'s disk\n", stderr);
      return 1;
    }
    std::FILE* out = open_output(&output);
    if (out == nullptr) fail_output(&output, output.opening);
    const PourResult poured = pour_template(
        template_fd, template_disk, plain_fd,
        HeaderChanges{name_given ? disk_name : nullptr, protect}, out);
    if (poured.status != PourStatus::kPoured) {
      end_failed_pour(poured, template_name, plain_name, output_name);
    }
    finish_output_or_die(&output);
    close(template_fd);
    close(plain_fd);
    return 0;
  }

  if (geometry_given) {
    if (plain_bytes(g) != plain_size) {
      std::snprintf(text, sizeof text,
                    "%lld bytes, not %d cylinder%s, %d side%s, %d sector%s of "
                    "%d bytes (%lld bytes)",
                    static_cast<long long>(plain_size), g.cylinders,
                    plural(g.cylinders), g.sides, plural(g.sides), g.sectors,
                    plural(g.sectors), g.sector_bytes,
                    static_cast<long long>(plain_bytes(g)));
      report_text(plain_name, text);
      return 1;
    }
  } else if (ends_with(plain_name, kSlotImageSuffix)) {
    report_text(plain_name, kSlotImageNamed);
    return 1;
  } else if (!geometry_of_size(plain_size, &g)) {
    std::snprintf(text, sizeof text,
                  "cannot tell the geometry of %lld bytes; give -g CxHxSxB",
                  static_cast<long long>(plain_size));
    report_text(plain_name, text);
    return 1;
  }

  if (media == nullptr) {
    media = &default_media(g);
  } else if (media->sides != g.sides) {
    std::fprintf(stderr, "sectpack: -m %s takes %d side%s, not %d\n",
                 media_name, media->sides, plural(media->sides), g.sides);
    return 1;
  }

  std::FILE* out = open_output(&output);
  if (out == nullptr) fail_output(&output, output.opening);
  if (!write_image_header(out, g, media->byte, disk_name, protect)) {
    die_abandoning(&output, output_name, errno);
  }
  // A track at a time: PLAIN holds them in the order the image stores them.
  const auto track_bytes = static_cast<std::size_t>(plain_track_bytes(g));
  std::int64_t plain_read = 0;
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = 0; h < g.sides; ++h) {
      const std::int64_t got = read_fully(plain_fd, track_data, track_bytes);
      if (got < 0) die_abandoning(&output, plain_name, errno);
      plain_read += got;
      // PLAIN lost bytes since its size was taken.
      if (static_cast<std::size_t>(got) < track_bytes) {
        std::snprintf(text, sizeof text, "cut short at byte %lld of %lld",
                      static_cast<long long>(plain_read),
                      static_cast<long long>(plain_size));
        report_text(plain_name, text);
        abandon_and_exit(&output);
      }
      if (!write_track(out, g, c, h, track_data)) {
        die_abandoning(&output, output_name, errno);
      }
    }
  }

  finish_output_or_die(&output);
  close(plain_fd);
  return 0;
}
