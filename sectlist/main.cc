// sectlist: shows what sectcut and sectflat read in D88 images, every disk
// of every file: each side-0 track with its sectors in stored order, where
// a copy would stop and why, and the commands that flatten the whole disk,
// make its slot image and copy a whole side; or, with -c, only the commands
// that make the slot images, for sh, and on standard error why a disk has
// none.
//
//   sectlist [-l | -s | -c [-r]] [-f FILL] [-o DIR] IMAGE...

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "disk_model.h"
#include "disks.h"
#include "guard.h"
#include "image_walk.h"
#include "names.h"
#include "option_values.h"
#include "other_images.h"
#include "outputs.h"
#include "tool.h"
#include "views.h"

namespace {

constexpr char kUsage[] =
    "usage: sectlist [-l | -s | -c [-r]] [-f FILL] [-o DIR] IMAGE...\n";
constexpr char kHelp[] =
    "Lists every disk of D88 images as sectcut and sectflat read them, with\n"
    "the commands that copy a whole disk, its slot image and a side.\n"
    "\n"
    "  -l         one tab-separated line per sector that sectcut walks\n"
    "  -s         one line per disk\n"
    "  -c         only the commands that make the slot images, for sh\n"
    "  -r         with -c, also the commands whose outputs exist\n"
    "  -f FILL    salvage with FILL; with -c, the disks sectflat refuses\n"
    "  -o DIR     name every output in DIR, not beside its image\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n";

// Static for their size; each disk's walk and model replace the last.
ImageWalk walk;
DiskModel model;
OtherImage other;
ScriptTally tally;

enum class View { kDefault, kLong, kShort, kScript };

[[noreturn]] void usage_error(const char* what, const char* detail) {
  ::usage_error("sectlist", kUsage, what, detail);
}

// Reports why the disk or file |name| cannot be listed.
void report_unlisted(const char* name, const ListResult& result,
                     const HeaderCheck& header) {
  if (result.status == ListStatus::kNotD88) {
    char text[kHeaderMessageBytes];
    format_header_test(text, header);
    report_text(name, text);
  } else {
    report(name, result.error);
    ++tally.unread;
  }
}

CommandStyle style_of(View view) {
  switch (view) {
    case View::kShort:
      return CommandStyle::kRecord;
    case View::kScript:
      return CommandStyle::kScript;
    case View::kLong:
      return CommandStyle::kNone;
    case View::kDefault:
      break;
  }
  return CommandStyle::kListing;
}

// Lists every disk of one image in |view|, or reports on standard error why
// it cannot. |separate| puts a blank line before the listing; |heading|
// its name, for a long listing among several.
bool list_image(const ImageName& image, View view, bool separate,
                bool heading) {
  const char* name = image.name;
  ListedFile file{};
  const ListResult opened = open_listed_file(name, &file);
  // A slot image or a plain image is listed with the commands that take
  // it; the long listing shows D88 disks alone.
  if (opened.status == ListStatus::kNotD88 &&
      recognize_other_image(image, file, &other) != OtherKind::kNone) {
    close_listed_file(&file);
    if (view == View::kDefault) {
      if (separate) std::putchar('\n');
      print_other_listing(other);
    } else if (view == View::kShort) {
      print_other_record(other);
    } else if (view == View::kScript) {
      print_other_script(other);
      count_other_script(other, &tally);
    }
    return true;
  }
  if (opened.status != ListStatus::kWalked) {
    report_unlisted(name, opened, file.header);
    if (opened.status == ListStatus::kNotD88) ++tally.others;
    close_listed_file(&file);
    return false;
  }
  if (view == View::kScript && name_kind(name) == NameKind::kControl) {
    print_script_rename(name);
    tally.disks += file.disks.disks;
    tally.refused += file.disks.disks;
    close_listed_file(&file);
    return true;
  }
  if (view == View::kLong) {
    if (separate) std::putchar('\n');
    if (heading) {
      print_record_name(name);
      std::fputs(":\n", stdout);
    }
    print_long_header();
  }
  // Disk after disk, each walked and shown before the next is read, so
  // that a file of thousands of disks holds one at a time.
  bool listed_all = true;
  // The first read that failed on the way from disk to disk; the count's
  // own, when it stopped at one.
  int read_error = file.disks.read_error;
  DiskExtent disk{};
  for (int k = 1; k <= file.disks.disks && !std::ferror(stdout); ++k) {
    if (k == 1) {
      const ReadResult first = first_disk(file.fd, file.length, &disk);
      if (!first.ok) {
        read_error = first.error;
        break;
      }
    } else {
      const DiskTest next = next_disk(file.fd, file.length, disk, &disk);
      if (next.answer == DiskAnswer::kUnreadable) read_error = next.error;
      if (!next.holds()) break;
    }
    const ListResult walked = walk_disk(file, disk, &walk);
    if (walked.status != ListStatus::kWalked) {
      report_unlisted(name, walked, walk.header);
      if (walked.status == ListStatus::kNotD88) ++tally.unread;
      listed_all = false;
      break;
    }
    build_disk_model(image, walk, &model);
    switch (view) {
      case View::kDefault:
        if (separate || k > 1) std::putchar('\n');
        print_listing(model);
        break;
      case View::kLong:
        print_long_listing(model);
        break;
      case View::kShort:
        print_short_listing(model);
        break;
      case View::kScript:
        print_script(model);
        count_script(model, &tally);
        break;
    }
  }
  // The disks before a read that failed are listed; the file is not
  // known to end there.
  if (listed_all && read_error != 0 && !std::ferror(stdout)) {
    report(name, read_error);
    ++tally.unread;
    listed_all = false;
  }
  close_listed_file(&file);
  return listed_all;
}

// Flushes and closes standard output; false, reported, when anything
// written to it was lost.
bool closed_standard_output() {
  const OutputResult closed = close_standard_output();
  if (!closed.ok()) report("standard output", closed.error);
  return closed.ok();
}

}  // namespace

int main(int argc, char** argv) {
  // No image opened later may take the number of a closed standard stream
  // and receive the listing or the messages.
  if (!start_tool()) return 1;

  // Options may come before, between and after the images, and are all
  // read before any image; "--" ends them, and "-" alone is the name of an
  // image, as every other word is. The images are gathered, in their order,
  // at the front of argv.
  static const char* const kMissing[] = {"-o: missing DIR", "-f: missing FILL"};
  const CommandLine line{"sectlist", kUsage, kHelp, "lscro:f:", kMissing};
  View view = View::kDefault;
  bool views_clash = false;
  bool replace = false;
  int fill = kNoFill;
  const char* folder = nullptr;
  char** const images = argv + 1;
  int count = 0;
  for (int found; (found = read_option(argc, argv, line)) != -1;) {
    if (found == 1) {
      images[count++] = optarg;
      continue;
    }
    if (found == 'o') {
      folder = optarg;
      continue;
    }
    if (found == 'r') {
      replace = true;
      continue;
    }
    if (found == 'f') {
      // Read as sectflat reads it, since sectflat is given it.
      fill = read_byte(optarg);
      if (fill < 0) usage_error("-f: bad byte ", optarg);
      continue;
    }
    const View chosen = found == 'l'   ? View::kLong
                        : found == 's' ? View::kShort
                                       : View::kScript;
    views_clash = views_clash || (view != View::kDefault && view != chosen);
    view = chosen;
  }
  // Each option's own errors came as it was read; then how they go
  // together.
  if (views_clash) usage_error("-c, -l and -s exclude each other", "");
  if (replace && view != View::kScript) usage_error("-r goes with -c", "");
  if (fill != kNoFill && view == View::kLong) {
    usage_error("-f goes with the listing, -s and -c", "");
  }
  if (count == 0) usage_error(nullptr, nullptr);
  // The folder of -o is named in every command, so it must be one.
  if (folder != nullptr) {
    struct stat status;
    if (stat(folder, &status) != 0) die(folder, errno);
    if (!S_ISDIR(status.st_mode)) die(folder, ENOTDIR);
    if (name_kind(folder) == NameKind::kControl) {
      report_text(folder, "must be renamed to name the outputs");
      return 1;
    }
  }

  // The listing goes to standard output.
  keep_disk_on_standard_output();

  // Outputs are compared with every other image's by an index of them, so
  // that a run costs as much again for twice the images, not four times.
  const IndexResult indexed = index_listed_images(images, count);
  if (!indexed.ok) die("sectlist", indexed.error);
  bool all_listed = true;
  bool listed_any = false;
  for (int i = 0; i < count && !std::ferror(stdout); ++i) {
    const ImageName image{images[i],      i,    images, count, folder,
                          style_of(view), fill, replace};
    if (list_image(image, view, listed_any, count > 1)) {
      listed_any = true;
    } else {
      all_listed = false;
    }
  }
  const bool written = closed_standard_output();
  if (view != View::kScript) return all_listed && written ? 0 : 1;
  // A file that is no D88 image is named, but does not fail -c: a second
  // run over a folder meets the first run's outputs.
  print_script_summary(tally);
  return tally.unread == 0 && tally.refused == 0 && written ? 0 : 1;
}
