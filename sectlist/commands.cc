#include "commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "guard.h"
#include "image_file.h"
#include "names.h"

namespace {

// What sectflat writes for a sector that it cannot take when it salvages a
// disk: the byte that formatting leaves in every sector.
constexpr char kSalvageFill[] = "0xe5";

// The last part of |path| and the length of it without its last extension.
const char* base_name(const char* path, std::size_t* length) {
  const char* slash = std::strrchr(path, '/');
  const char* base = slash != nullptr ? slash + 1 : path;
  const char* dot = std::strrchr(base, '.');
  *length = dot != nullptr && dot != base ? static_cast<std::size_t>(dot - base)
                                          : std::strlen(base);
  return base;
}

// Why a command is not printed.
enum class NoCommand { kNone, kName, kIsImage, kListed, kShared, kKeptImage };

// An output that a printed command writes, in the current folder.
struct Output {
  char name[kOutputNameBytes];
  bool exists;  // a file of that name, which the command replaces
  NoCommand no_command;
  const char* listed;  // kListed: the listed image that the output is
};

// True when the existing file |name| is a D88 image, which sectcut refuses
// to replace.
bool is_kept_image(const char* name) {
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool kept = holds_d88_disk(fd);
  close(fd);
  return kept;
}

// The output of |image| named with |suffix|, and whether a command may
// write it as printed without destroying anything.
Output output_of(const ImageName& image, const ImageWalk& w,
                 const char* suffix) {
  Output out{};
  if (name_needs_escapes(image.name) ||
      !output_name(out.name, image.name, suffix)) {
    out.no_command = NoCommand::kName;
    return out;
  }
  struct stat existing;
  out.exists = lstat(out.name, &existing) == 0;
  if (out.exists && stat(out.name, &existing) == 0 &&
      same_file(existing, w.file)) {
    out.no_command = NoCommand::kIsImage;
    return out;
  }
  if (out.exists) {
    out.listed = listed_image(out.name, image.listed, image.listed_count);
    if (out.listed != nullptr) out.no_command = NoCommand::kListed;
  }
  if (out.no_command == NoCommand::kNone && image.same_outputs != nullptr) {
    out.no_command = NoCommand::kShared;
  }
  return out;
}

// Why no command writes |out|, from "no command:" on.
void print_no_command(const ImageName& image, const Output& out) {
  if (out.no_command == NoCommand::kNone) return;
  if (out.no_command == NoCommand::kName) {
    std::fputs("no command: the image's name must be renamed to be copied",
               stdout);
    return;
  }
  std::fputs("no command: the output ", stdout);
  print_shell_word(out.name);
  switch (out.no_command) {
    case NoCommand::kNone:
    case NoCommand::kName:
      break;
    case NoCommand::kIsImage:
      std::fputs(" would be the image itself", stdout);
      break;
    case NoCommand::kListed:
      std::fputs(" would replace ", stdout);
      print_name(out.listed);
      std::fputs(", an image listed too", stdout);
      break;
    case NoCommand::kShared:
      std::fputs(" would also be written for ", stdout);
      print_name(image.same_outputs);
      break;
    case NoCommand::kKeptImage:
      std::fputs(" is a D88 image, which sectcut does not replace", stdout);
      break;
  }
}

// "; replaces the existing NAME", when the output exists.
void print_replaces(const Output& out) {
  if (!out.exists) return;
  std::fputs("; replaces the existing ", stdout);
  print_shell_word(out.name);
}

// "327680 bytes: 40 cylinders, 2 sides, 16 sectors of 256 bytes".
void print_geometry(const DiskGeometry& g) {
  std::printf("%lld bytes: %d cylinder%s, %d side%s, %d sector%s of %d bytes",
              static_cast<long long>(g.output_bytes), g.cylinders,
              plural(g.cylinders), sides_written(g), plural(sides_written(g)),
              g.sectors, plural(g.sectors), sector_data_size(g.size_code));
}

}  // namespace

bool output_name(char (&output)[kOutputNameBytes], const char* image,
                 const char* suffix) {
  std::size_t length = 0;
  const char* base = base_name(image, &length);
  const int written = std::snprintf(output, sizeof output, "%.*s%s",
                                    static_cast<int>(length), base, suffix);
  return written >= 0 && static_cast<std::size_t>(written) < sizeof output;
}

const char* same_outputs(int index, char* const* images, int count) {
  constexpr const char* kSuffixes[] = {kSide0Suffix, kFlatSuffix, kSlotSuffix};
  for (int i = 0; i < count; ++i) {
    if (i == index || std::strcmp(images[i], images[index]) == 0) continue;
    for (const char* mine : kSuffixes) {
      char own[kOutputNameBytes];
      if (!output_name(own, images[index], mine)) continue;
      for (const char* theirs : kSuffixes) {
        char other[kOutputNameBytes];
        if (output_name(other, images[i], theirs) &&
            std::strcmp(own, other) == 0) {
          return images[i];
        }
      }
    }
  }
  return nullptr;
}

const char* listed_image(const char* output, char* const* images, int count) {
  struct stat existing;
  if (stat(output, &existing) != 0) return nullptr;
  for (int i = 0; i < count; ++i) {
    struct stat image;
    if (stat(images[i], &image) == 0 && same_file(existing, image)) {
      return images[i];
    }
  }
  return nullptr;
}

void print_cut_command(const ImageName& image, const ImageWalk& w, Run run) {
  Output out = output_of(image, w, kSide0Suffix);
  if (out.no_command == NoCommand::kNone && out.exists &&
      is_kept_image(out.name)) {
    out.no_command = NoCommand::kKeptImage;
  }
  if (out.no_command != NoCommand::kNone) {
    print_no_command(image, out);
    std::printf(" (range 0 1 %d %d, %lld bytes)", run.end_track,
                run.end_sector, run.bytes);
    return;
  }
  std::fputs("sectcut ", stdout);
  print_shell_word(image.name);
  std::putchar(' ');
  print_shell_word(out.name);
  std::printf(" 0 1 %d %d (%lld bytes", run.end_track, run.end_sector,
              run.bytes);
  print_replaces(out);
  std::putchar(')');
}

void print_flat_command(const ImageName& image, const ImageWalk& w,
                        bool salvage) {
  const Output out = output_of(image, w, kFlatSuffix);
  if (out.no_command != NoCommand::kNone) {
    print_no_command(image, out);
    std::fputs(" (", stdout);
    print_geometry(w.disk.geometry);
    std::putchar(')');
    return;
  }
  std::fputs("sectflat ", stdout);
  if (salvage) std::printf("-f %s ", kSalvageFill);
  // sectflat reads options after its operands too.
  if (image.name[0] == '-' || out.name[0] == '-') std::fputs("-- ", stdout);
  print_shell_word(image.name);
  std::putchar(' ');
  print_shell_word(out.name);
  std::fputs(" (", stdout);
  print_geometry(w.disk.geometry);
  print_replaces(out);
  std::putchar(')');
}

void print_slot_command(const ImageName& image, const ImageWalk& w) {
  const Output flat = output_of(image, w, kFlatSuffix);
  const Output out = flat.no_command != NoCommand::kNone
                         ? flat
                         : output_of(image, w, kSlotSuffix);
  if (out.no_command != NoCommand::kNone) {
    print_no_command(image, out);
    return;
  }
  char base[kOutputNameBytes];
  output_name(base, image.name, "");
  std::fputs("slotpad ", stdout);
  print_shell_word(base);
  std::fputs(sides_written(w.disk.geometry) == 1 ? " -0 -1d" : " -0",
             stdout);
  if (out.exists) {
    std::fputs(" (replaces the existing ", stdout);
    print_shell_word(out.name);
    std::putchar(')');
  }
}
