// The keep rule at the command line, over every tool that writes: an
// existing output that holds a D88 disk, reached in any way, is never
// replaced, while the outputs of an earlier run always are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "d88_builder.h"
#include "plain_image.h"
#include "shims.h"

namespace {

namespace fs = std::filesystem;
using testing_support::expect_run;

struct WriterRow {
  const char* tool;
  std::string program;
  std::string input;
  std::string input_bytes;
  std::string output;
  std::vector<std::string> args;
  /// What the tool writes is itself a D88 disk, which a second run keeps.
  bool writes_disk = false;
};

// The tests are built as the tools are, with or without the sanitizers.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBuiltWithSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kBuiltWithSanitizers = true;
#else
constexpr bool kBuiltWithSanitizers = false;
#endif
#else
constexpr bool kBuiltWithSanitizers = false;
#endif

using testing_support::plain_image;

// A plain image whose first sectors pass the header tests, as a boot sector
// with a date where a D88 header has its media byte and size field may, and
// whose word at 0x20 leads to bytes that read as a sector header: sectflat
// reads it as a disk of one track, as it would when a salvage run's
// arguments are swapped. Its smallest table entry is not 688, so it holds
// no disk.
std::string plain_that_passes_header_tests() {
  std::string bytes(327680, '\0');
  bytes[0x1B] = 0x00;
  bytes[0x1E] = 0x05;  // 327680, the size field of a date ending in 0x05
  bytes[0x20] = 0x00;
  bytes[0x21] = 0x03;
  const unsigned char header[16] = {0, 0, 1, 1, 1, 0, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) bytes[0x300 + i] = static_cast<char>(header[i]);
  return bytes;
}

std::vector<WriterRow> writer_rows() {
  const std::string disk = testing_support::disk_2d();
  return {
      {"slotpad",
       SLOTPAD_PATH,
       "disk.bin",
       plain_image(),
       "disk.p31",
       {"disk", "-0"}},
      {"sectcut",
       SECTCUT_PATH,
       "disk.d88",
       disk,
       "out.bin",
       {"disk.d88", "out.bin", "0", "1", "0", "1"}},
      {"sectflat",
       SECTFLAT_PATH,
       "disk.d88",
       disk,
       "disk.bin",
       {"disk.d88", "disk.bin"}},
      {"sectflat_salvage_swapped",
       SECTFLAT_PATH,
       "disk.bin",
       plain_that_passes_header_tests(),
       "disk.d88",
       {"-f", "0xe5", "disk.bin", "disk.d88"}},
      {"sectpack",
       SECTPACK_PATH,
       "plain.bin",
       std::string(163840, '\x4e'),
       "out.d88",
       {"plain.bin", "out.d88"},
       true},
  };
}

void PrintTo(const WriterRow& row, std::ostream* os) { *os << row.tool; }

class KeepRule : public testing::TestWithParam<WriterRow> {
 protected:
  const WriterRow& row() const { return GetParam(); }
  fs::path at(const std::string& name) const { return dir_.path() / name; }
  testing_support::RunResult run(
      const testing_support::RunOptions& options = {}) const {
    return testing_support::run_in(dir_.path(), row().program, row().args,
                                   options);
  }
  std::string get(const std::string& name) const {
    return testing_support::read_file(at(name));
  }
  void put(const std::string& name, const std::string& bytes) const {
    testing_support::write_file(at(name), bytes);
  }

  testing_support::TempDir dir_;
};

void put_word(std::string* bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    (*bytes)[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
  }
}

// disk_2d with entry 100, which it does not use, set to 0x100, as some
// writers leave an unused entry.
std::string disk_with_stray_entry() {
  std::string disk = testing_support::disk_2d();
  put_word(&disk, 0x20 + 4 * 100, 0x100);
  return disk;
}

// A disk of one track that starts 16 bytes after the table.
std::string disk_with_gap() {
  std::string disk = testing_support::D88Builder()
                         .track(0, testing_support::standard_track(0, 0))
                         .bytes();
  disk.insert(688, std::string(16, '\0'));
  put_word(&disk, 0x20, 704);
  put_word(&disk, 0x1C, static_cast<std::uint32_t>(disk.size()));
  return disk;
}

// Whole, cut short, with bytes after it, two disks in one file, and disks
// whose tables are not clean; named directly, through a symbolic link, and
// as a second hard link.
TEST_P(KeepRule, ExistingDiskIsKept) {
  const std::string disk = testing_support::disk_2d();
  const std::vector<std::pair<const char*, std::string>> disks = {
      {"whole", disk},
      {"cut", disk.substr(0, 200000)},
      {"padded", disk + std::string(512, '\0')},
      {"two disks", disk + disk},
      {"stray entry", disk_with_stray_entry()},
      {"gap before its first track", disk_with_gap()},
      {"blank, with a name",
       testing_support::D88Builder().disk_name("BLANK").bytes()},
  };
  for (const auto& [form, bytes] : disks) {
    for (const char* way : {"name", "symlink", "hard link"}) {
      SCOPED_TRACE(std::string(form) + " by " + way);
      fs::remove_all(at("keep"));
      fs::remove(at(row().output));
      fs::create_directory(at("keep"));
      put(row().input, row().input_bytes);
      const std::string kept =
          std::string(way) == "name" ? row().output : "keep/disk.d88";
      put(kept, bytes);
      if (std::string(way) == "symlink") {
        fs::create_symlink("keep/disk.d88", at(row().output));
      } else if (std::string(way) == "hard link") {
        fs::create_hard_link(at(kept), at(row().output));
      }
      expect_run(run(), 1, "",
                 row().output + ": is a D88 image, not replaced\n");
      EXPECT_EQ(bytes, get(kept));
      EXPECT_EQ(row().input_bytes, get(row().input));
      std::set<std::string> files = {"keep", row().input};
      files.insert(row().output);
      EXPECT_EQ(files, testing_support::list_dir(dir_.path()));
    }
  }
}

// Standard output opened on a disk without emptying it (1<>disk.d88) would
// be written over from its start: kept, as by name.
TEST(KeepRuleOnStandardOutput, DiskOpenedAsStandardOutputIsKept) {
  const std::string disk = testing_support::disk_2d();
  const struct {
    const char* tool;
    std::string program;
    std::string input;
    std::string input_bytes;
    std::vector<std::string> args;
  } rows[] = {
      {"sectflat", SECTFLAT_PATH, "in.d88", disk, {"in.d88", "-"}},
      {"sectpack",
       SECTPACK_PATH,
       "in.bin",
       std::string(163840, '\x4e'),
       {"in.bin", "-"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tool);
    const testing_support::TempDir dir;
    testing_support::write_file(dir.path() / row.input, row.input_bytes);
    testing_support::write_file(dir.path() / "disk.d88", disk);
    testing_support::RunOptions onto_disk;
    onto_disk.stdout_file = "disk.d88";
    expect_run(
        testing_support::run_in(dir.path(), row.program, row.args, onto_disk),
        1, "", "-: is a D88 image, not replaced\n");
    EXPECT_EQ(disk, testing_support::read_file(dir.path() / "disk.d88"));
  }
}

// A listing, the help, a message or a usage line written to a standard
// stream opened on a disk without emptying it (1<>disk.d88, 2<>disk.d88)
// would write over it, the tool's own input too: the run ends first.
TEST(KeepRuleOnStandardStreams, NothingIsWrittenOverADisk) {
  const std::string disk = testing_support::disk_2d();
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    const char* stream_on;  // "in.d88" or "other.d88"
    bool standard_error;
  } rows[] = {
      {"sectlist's listing", SECTLIST_PATH, {"in.d88"}, "other.d88", false},
      {"sectlist over its own input",
       SECTLIST_PATH,
       {"-c", "in.d88"},
       "in.d88",
       false},
      {"sectcut's range message",
       SECTCUT_PATH,
       {"in.d88", "x.bin", "0", "1", "0", "0"},
       "in.d88",
       false},
      {"sectflat's help", SECTFLAT_PATH, {"--help"}, "other.d88", false},
      {"sectpack's version", SECTPACK_PATH, {"--version"}, "other.d88", false},
      {"slotpad's usage line", SLOTPAD_PATH, {}, "other.d88", true},
      {"sectflat's usage line",
       SECTFLAT_PATH,
       {"-Z", "in.d88", "x.bin"},
       "other.d88",
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const testing_support::TempDir dir;
    testing_support::write_file(dir.path() / "in.d88", disk);
    testing_support::write_file(dir.path() / "other.d88", disk);
    testing_support::RunOptions onto_disk;
    (row.standard_error ? onto_disk.stderr_file : onto_disk.stdout_file) =
        row.stream_on;
    const testing_support::RunResult r =
        testing_support::run_in(dir.path(), row.program, row.args, onto_disk);
    EXPECT_EQ(1, r.status);
    if (!row.standard_error) {
      EXPECT_EQ("-: is a D88 image, not replaced\n", r.err);
    }
    EXPECT_TRUE(disk == testing_support::read_file(dir.path() / "in.d88"));
    EXPECT_TRUE(disk == testing_support::read_file(dir.path() / "other.d88"));
    EXPECT_EQ((std::set<std::string>{"in.d88", "other.d88"}),
              testing_support::list_dir(dir.path()));
  }
}

// What the tools write themselves (but sectpack's disks), and a plain image
// whose first sector passes the header tests, hold no disk: a second run
// replaces them.
TEST_P(KeepRule, OutputsOfAnEarlierRunAreReplaced) {
  put(row().input, row().input_bytes);
  const testing_support::RunResult first = run();
  ASSERT_EQ(0, first.status) << first.err;
  const std::string written = get(row().output);
  for (const std::string& existing : {written, plain_that_passes_header_tests(),
                                      std::string(written.size(), '\0')}) {
    put(row().output, existing);
    if (row().writes_disk && existing == written) {
      // A disk of its own making is a disk too: remove it first.
      expect_run(run(), 1, "",
                 row().output + ": is a D88 image, not replaced\n");
    } else {
      expect_run(run(), 0, "", "");
    }
    EXPECT_EQ(written, get(row().output));
  }
}

// A file that cannot be read cannot be tested, and is not replaced either.
// Root reads every file, so the tool runs as another user here.
TEST_P(KeepRule, OutputThatCannotBeReadIsNotReplaced) {
  fs::permissions(dir_.path(), fs::perms::all);
  put(row().input, row().input_bytes);
  const std::string unreadable(1000, 'x');
  put(row().output, unreadable);
  fs::permissions(at(row().output), fs::perms::owner_write |
                                        fs::perms::group_write |
                                        fs::perms::others_write);
  testing_support::RunOptions as_nobody;
  as_nobody.user = testing_support::kNobody;
  const testing_support::RunResult r = run(as_nobody);
  if (r.status == 127) GTEST_SKIP() << "cannot run as another user here";
  expect_run(r, 1, "", row().output + ": Permission denied\n");
  EXPECT_EQ(unreadable, get(row().output));
}

// A bad block in an existing output is no sign that it holds no disk: the
// output is refused with the system's reason, and left as it was. A bad
// block past what the test reads does not matter.
TEST_P(KeepRule, OutputWithABadBlockIsNotReplaced) {
  const struct {
    const char* what;
    std::string bytes;
    long long bad_from;
    std::string err;
  } cases[] = {
      {"header", testing_support::disk_2d(), 0,
       row().output + ": Input/output error\n"},
      {"first track of a stray table", disk_with_stray_entry(), 700,
       row().output + ": Input/output error\n"},
      {"past the clean table", testing_support::disk_2d(), 688,
       row().output + ": is a D88 image, not replaced\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put(row().input, row().input_bytes);
    put(row().output, c.bytes);
    expect_run(
        run(testing_support::with_bad_block(at(row().output), c.bad_from)), 1,
        "", c.err);
    EXPECT_TRUE(c.bytes == get(row().output));
    EXPECT_EQ(row().input_bytes, get(row().input));
  }
}

// sectpack tests its input too, so that swapped arguments never pack a
// disk over another: an input that cannot be read to be tested is not
// packed.
TEST(KeepRuleOnSectpacksInput, InputWithABadBlockIsNotPacked) {
  const testing_support::TempDir dir;
  const std::string disk = testing_support::disk_2d();
  testing_support::write_file(dir.path() / "disk.d88", disk);
  expect_run(testing_support::run_in(
                 dir.path(), SECTPACK_PATH, {"disk.d88", "out.d88"},
                 testing_support::with_bad_block(dir.path() / "disk.d88", 0)),
             1, "", "disk.d88: Input/output error\n");
  EXPECT_EQ((std::set<std::string>{"disk.d88"}),
            testing_support::list_dir(dir.path()));
}

// A block device whose first bytes hold a disk (a loop device of an image,
// a drive) is kept as a file is, and so is a loop device that shows a
// window of a file that holds one.
TEST_P(KeepRule, DeviceThatHoldsADiskIsKept) {
  const std::string disk = disk_with_stray_entry();
  for (const std::string window : {"", "--offset 4096", "--sizelimit 512"}) {
    SCOPED_TRACE(window);
    put("victim.d88", disk);
    const testing_support::LoopDevice loop(at("victim.d88"), window);
    if (loop.name().empty()) {
      GTEST_SKIP() << "losetup cannot attach a loop device here";
    }
    put(row().input, row().input_bytes);
    fs::remove(at(row().output));
    fs::create_symlink(loop.name(), at(row().output));
    expect_run(run(), 1, "", row().output + ": is a D88 image, not replaced\n");
    EXPECT_TRUE(disk == get("victim.d88"));
  }
}

// Open files are compared and tested through /proc: without it, an
// existing output cannot be checked, and the tool says so.
TEST_P(KeepRule, OutputCannotBeCheckedWithoutProc) {
  if (kBuiltWithSanitizers) {
    GTEST_SKIP() << "the sanitizers' runtime cannot run without /proc";
  }
  put(row().input, row().input_bytes);
  const std::string existing(1000, 'x');
  put(row().output, existing);
  std::vector<std::string> args = {
      "--mount",    "--propagation",
      "private",    "sh",
      "-c",         "umount -l /proc && exec \"$0\" \"$@\"",
      row().program};
  args.insert(args.end(), row().args.begin(), row().args.end());
  const testing_support::RunResult r =
      testing_support::run_in(dir_.path(), "/usr/bin/unshare", args);
  if (r.err.find("unshare:") != std::string::npos ||
      r.err.find("umount:") != std::string::npos || r.status == 127) {
    GTEST_SKIP() << "cannot unmount /proc in a namespace of its own: " << r.err;
  }
  expect_run(r, 1, "",
             row().output + ": cannot be checked: /proc is not mounted\n");
  EXPECT_EQ(existing, get(row().output));
  // A new output has nothing to check, and is written.
  fs::remove(at(row().output));
  expect_run(testing_support::run_in(dir_.path(), "/usr/bin/unshare", args), 0,
             "", "");
  std::set<std::string> files = {row().input, row().output};
  EXPECT_EQ(files, testing_support::list_dir(dir_.path()));
}

// A block device reports a failure to write its bytes back (here a loop
// device over a file on a full tmpfs) only to a sync: the run waits for it
// and fails, never reporting success for bytes that did not land.
TEST_P(KeepRule, DeviceThatCannotTakeTheBytesIsAFailure) {
  fs::create_directory(at("small"));
  const testing_support::Mount tmpfs("-t tmpfs -o size=64k tmpfs", at("small"));
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount tmpfs here";
  testing_support::write_file(at("small") / "sparse.img", "");
  ASSERT_EQ(0, truncate((at("small") / "sparse.img").c_str(), 1 << 20));
  // The rest of the tmpfs filled, so that not a page of the writes fits.
  const int filler = open((at("small") / "filler").c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(filler, 0);
  const std::string page(4096, 'f');
  while (write(filler, page.data(), page.size()) > 0) {
  }
  close(filler);
  const testing_support::LoopDevice loop(at("small") / "sparse.img");
  if (loop.name().empty()) {
    GTEST_SKIP() << "losetup cannot attach a loop device here";
  }
  put(row().input, row().input_bytes);
  fs::create_symlink(loop.name(), at(row().output));
  const testing_support::RunResult r = run();
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(0u, r.err.find(row().output + ": ")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, KeepRule,
                         testing::ValuesIn(writer_rows()),
                         [](const testing::TestParamInfo<WriterRow>& info) {
                           return std::string(info.param.tool);
                         });

}  // namespace
