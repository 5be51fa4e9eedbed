// The listing and the lines of -c for slot images and plain images.
#include <cstdio>

#include "command_lines.h"
#include "names.h"
#include "other_images.h"
#include "tool.h"
#include "views.h"

namespace {

constexpr int kKeyWidth = 15;             // as the listing of a disk
// A size is divided by this for the -k argument: 327680 bytes, 40 cylinders of 2 sides with 16
// sectors of 256 bytes, become 320k.
constexpr std::int64_t kSizeUnit = 1024;  // slotflat -k's "k"

// The key is padded on the right, so "plain image" with its 11 characters gets 4 spaces. A key
// longer than the width is not cut but pushes its value to the right.
void print_key(const char* key) { std::printf("%-*s", kKeyWidth, key); }

// "40 cylinders, 2 sides, 16 sectors of 256 bytes".
void print_shape(const PlainGeometry& g) {
  std::printf("%d cylinder%s, %d side%s, %d sector%s of %d bytes", g.cylinders,
              plural(g.cylinders), g.sides, plural(g.sides), g.sectors,
              plural(g.sectors), g.sector_bytes);
}

// "; the sectors are 0xFF from byte X on: ...".
void print_fill_note(const OtherImage& o) {
  // Call this only with fill_sizes above 0: the first size found is printed both here and as the
  // -k argument below.
  std::printf(
      "; the sectors are 0xFF from byte %lld on: slotpad's fill if the "
      "disk had ",
      static_cast<long long>(o.fill_size[0]));
  for (int i = 0; i < o.fill_sizes; ++i) {
    // Three sizes read "A, B or C" and two "A or B": with three, i = 1 gives a comma since 2 < 3,
    // and i = 2 gives " or ".
    const char* before = i == 0 ? "" : i + 1 < o.fill_sizes ? ", " : " or ";
    std::printf("%s%lld", before, static_cast<long long>(o.fill_size[i]));
  }
  std::printf(" bytes; slotflat -k %lldk keeps the disk alone",
              static_cast<long long>(o.fill_size[0] / kSizeUnit));
}

// "slotflat [-1d] SLOT PLAIN".
void print_slotflat_words(const OtherImage& o) {
  std::fputs(o.one_sided ? "slotflat -1d " : "slotflat ", stdout);
  // One operand that begins with '-' is enough to need "--", as it would be read as an option. It
  // goes after -1d, which must still count as one.
  if (o.image->name[0] == '-' || o.plain.path[0] == '-') {
    std::fputs("-- ", stdout);
  }
  print_shell_word(o.image->name);
  std::putchar(' ');
  print_shell_word(o.plain.path);
}

// "sectpack [-t TEMPLATE] [--] PLAIN OUTPUT", reading |plain|. -t takes
// the next word whatever it begins with; "--" goes after it.
void print_sectpack_words(const OtherImage& o, const char* plain) {
  std::fputs("sectpack ", stdout);
  if (o.template_beside) {
    std::fputs("-t ", stdout);
    print_shell_word(o.template_path);
    std::putchar(' ');
  }
  if (plain[0] == '-' || o.d88.path[0] == '-') std::fputs("-- ", stdout);
  print_shell_word(plain);
  std::putchar(' ');
  print_shell_word(o.d88.path);
}

// The D88 line: sectpack's command on the plain image |plain|, whose
// output is |input| (the slot image's plain output, or nullptr for a plain
// image, which is its own input).
void print_d88_line(const OtherImage& o, const Output* input) {
  // Past this test, an image without a template has a known size, so the media and shape printed
  // below come from a geometry that geometry_of_size has filled in.
  if (!o.known_size && !o.template_beside) {
    std::printf("no command: %lld bytes; sectpack needs -g",
                static_cast<long long>(o.plain_bytes));
    return;
  }
  // A blocked input comes before the D88 output's own state: when slotflat gets no command,
  // sectpack has nothing to read, and the line gives the plain output's reason even if the D88
  // path is free.
  const Output& out = input != nullptr && input->no_command != NoCommand::kNone
                          ? *input
                          : o.d88;
  if (out.no_command != NoCommand::kNone) {
    print_no_command(out);
    return;
  }
  print_sectpack_words(o, input != nullptr ? input->path : o.image->name);
  Notes notes;
  // With a template, sectpack takes the geometry from there, so no default media is named.
  if (!o.template_beside) {
    notes.next();
    std::fputs(default_media(o.geometry).name, stdout);
    std::fputs(": ", stdout);
    print_shape(o.geometry);
  }
  note_replaces(*o.image, o.d88, &notes);
}

// The plain image line of a slot image: slotflat's command.
void print_plain_line(const OtherImage& o) {
  // Like the D88 and slot lines, this one ends without a line feed: the listing adds one, while
  // the record goes on with a TAB.
  if (o.plain.no_command != NoCommand::kNone) {
    print_no_command(o.plain);
    return;
  }
  print_slotflat_words(o);
  Notes notes;
  notes.next();
  std::printf("%lld bytes", static_cast<long long>(o.plain_bytes));
  note_replaces(*o.image, o.plain, &notes);
}

// The slot line of a plain image: slotpad's command, or why there is none.
void print_slot_line(const OtherImage& o) {
  char base[kOutputPathBytes];
  output_path(base, OutputOf{o.image->name, nullptr, 0}, "");
  switch (o.slot_line) {
    case SlotLine::kNone:
      std::putchar('-');
      break;
    case SlotLine::kBinFirst:
      std::fputs("none here: slotpad reads ", stdout);
      print_shell_word(base);
      // The ending stands outside the quotes of the base, yet a shell joins both into one word:
      // 'my disk'.bin names the file "my disk.bin".
      std::fputs(".bin first", stdout);
      break;
    case SlotLine::kNoFit:
      std::printf(
          "none: a slot image holds %d sectors of %d bytes a track; "
          "this disk has %d of %d",
          kSlotSectors, sector_data_size(kSlotSizeCode), o.geometry.sectors,
          o.geometry.sector_bytes);
      break;
    case SlotLine::kCommand:
      // The slot output is looked up for this case alone, so no other case may read it.
      if (o.slot.no_command != NoCommand::kNone) {
        print_no_command(o.slot);
        break;
      }
      std::fputs("slotpad ", stdout);
      print_shell_word(base);
      std::fputs(o.one_sided ? " -0 -1d" : " -0", stdout);
      Notes notes;
      note_replaces(*o.image, o.slot, &notes);
      break;
  }
}

void print_slot_listing(const OtherImage& o) {
  print_key("kind");
  const long long slots = static_cast<long long>(o.shape.slots);
  // The ending is chosen here because plural takes an int: a count of 4294967297 narrowed to 32
  // bits would pass for 1.
  std::printf("slot image, %lld slot%s", slots, slots == 1 ? "" : "s");
  if (o.known_size) {
    std::fputs(": ", stdout);
    print_shape(o.geometry);
  }
  // This tells what the slots themselves show. The -1d of the command follows o.one_sided instead,
  // which a template beside the image decides, so the two can differ.
  if (o.shape.one_sided) std::fputs("; side 1 blank: made with -1d", stdout);
  if (o.fill_sizes > 0) print_fill_note(o);
  std::putchar('\n');
  print_key("plain image");
  print_plain_line(o);
  std::putchar('\n');
  print_key("D88 image");
  print_d88_line(o, &o.plain);
  std::putchar('\n');
}

void print_plain_listing(const OtherImage& o) {
  print_key("kind");
  std::printf("plain image, %lld bytes: ",
              static_cast<long long>(o.plain_bytes));
  print_shape(o.geometry);
  std::fputs(", by its size\n", stdout);
  print_key("D88 image");
  print_d88_line(o, nullptr);
  std::putchar('\n');
  // The listing leaves the whole line out, key included, where the record prints "-".
  if (o.slot_line == SlotLine::kNone) return;
  print_key("slot image");
  print_slot_line(o);
  std::putchar('\n');
}

void start_message(const OtherImage& o) {
  std::fputs("sectlist: ", stderr);
  print_message_name(stderr, o.image->name);
  std::fputs(": ", stderr);
}

}  // namespace

// Every kind but kSlot is shown as a plain image, so an image of kind kNone must not come here.
void print_other_listing(const OtherImage& o) {
  print_key("image");
  print_name(o.image->name);
  std::putchar('\n');
  if (o.kind == OtherKind::kSlot) {
    print_slot_listing(o);
  } else {
    print_plain_listing(o);
  }
}

void print_other_record(const OtherImage& o) {
  const bool slot = o.kind == OtherKind::kSlot;
  print_record_name(o.image->name);
  if (o.known_size) {
    std::printf("\t%s\t%d\t%d\t", default_media(o.geometry).name,
                o.geometry.cylinders, o.geometry.sectors);
  } else {
    // Three dashes stand for media, cylinders and sectors, so that the later fields keep their
    // places.
    std::fputs("\t-\t-\t-\t", stdout);
  }
  if (slot) {
    print_plain_line(o);
  } else {
    std::putchar('-');
  }
  std::putchar('\t');
  print_d88_line(o, slot ? &o.plain : nullptr);
  std::fputs("\t0\t1/1\t", stdout);
  if (slot) {
    std::putchar('-');
  } else {
    print_slot_line(o);
  }
  std::fputs(slot ? "\tslot\n" : "\tplain\n", stdout);
}

void print_other_script(const OtherImage& o) {
  if (o.kind != OtherKind::kSlot) return;
  switch (o.script) {
    case ScriptCase::kCommand:
      break;
    case ScriptCase::kExists:
      start_message(o);
      print_message_name(stderr, o.script_output->path);
      std::fputs(" exists; -r replaces it\n", stderr);
      return;
    case ScriptCase::kRefused:
      // This case is told by print_script_rename alone, so it is tested before start_message
      // begins a line.
      if (o.script_output != nullptr &&
          o.script_output->no_command == NoCommand::kRename) {
        print_script_rename(o.image->name);
        return;
      }
      start_message(o);
      // Without an output to blame, the refusal comes from the size: unknown and with no template,
      // or left open by the 0xFF fill. Both cases must be tested before the branches below, which
      // read through script_output.
      if (o.script_output == nullptr && o.fill_sizes == 0) {
        std::fprintf(stderr, "no command: %lld bytes; sectpack needs -g\n",
                     static_cast<long long>(o.plain_bytes));
      } else if (o.script_output == nullptr) {
        std::fprintf(stderr,
                     "the sectors are 0xFF from byte %lld on; give slotflat "
                     "-k SIZE by hand\n",
                     static_cast<long long>(o.fill_size[0]));
      } else if (o.script_output->no_command == NoCommand::kLink) {
        print_message_name(stderr, o.script_output->path);
        std::fputs(" is a symbolic link; -c does not write through links\n",
                   stderr);
      } else {
        std::fputs("no command: ", stderr);
        print_no_command_reason(stderr, *o.script_output);
        std::fputc('\n', stderr);
      }
      return;
  }
  print_slotflat_words(o);
  // sectpack reads the file that slotflat writes, so it may run only after slotflat succeeds; a
  // ";" here would let it pack a missing or stale plain image.
  std::fputs(" && ", stdout);
  print_sectpack_words(o, o.plain.path);
  std::putchar('\n');
}
