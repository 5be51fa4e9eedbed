// What sectlist's command-line tests share: the fixtures that list images
// in a fresh folder and run the commands sectlist prints through sh, as
// printed, with the built tools first on the PATH; small disks; and
// readers of the listing.
#ifndef TESTS_SECTLIST_CLI_H_
#define TESTS_SECTLIST_CLI_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "d88_builder.h"

namespace sectlist_testing {

// Four cylinders, two sides, 16 sectors; track 3 interleaved.
inline std::string small_2d() {
  testing_support::D88Builder disk;
  for (int c = 0; c < 4; ++c) {
    for (int h = 0; h < 2; ++h) {
      disk.track(2 * c + h, testing_support::standard_track(
                                c, h, 16,
                                c == 3 ? testing_support::interleaved_order()
                                       : std::vector<int>{}));
    }
  }
  return disk.bytes();
}

constexpr char kUsage[] =
    "usage: sectlist [-l | -s | -c [-r]] [-f FILL] [-o DIR] IMAGE...\n";
constexpr char kLongHeader[] =
    "disk\ttrack\tposition\toffset\tC\tH\tR\tN\tcount\tdensity\tmark\tstatus\ts"
    "ize\t"
    "sectcut\n";
constexpr char kTrackHeader[] = "track  offset    count  R in stored order\n";

inline std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

/// The blank-line-separated parts of a default listing: summary, tracks,
/// problems.
inline std::vector<std::string> sections(const std::string& listing) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = listing.find("\n\n", from)) != std::string::npos;
       from = at + 2) {
    parts.push_back(listing.substr(from, at + 1 - from));
  }
  parts.push_back(listing.substr(from));
  return parts;
}

/// The summary's value for |key| in a listing of one disk.
inline std::string summary_value(const std::string& listing,
                                 const std::string& key) {
  for (const std::string& line : split(sections(listing)[0], '\n')) {
    if (line.compare(0, key.size(), key) == 0 && line[key.size()] == ' ') {
      return line.substr(line.find_first_not_of(' ', key.size()));
    }
  }
  return "no such key: " + key;
}

/// Two side-0 tracks of four sectors, cylinders 0 and 1, nothing on side 1.
inline std::vector<std::vector<testing_support::SectorSpec>>
two_short_tracks() {
  return {testing_support::standard_track(0, 0, 4),
          testing_support::standard_track(1, 0, 4)};
}

/// A disk whose side-0 tracks are |tracks|, from track 0 on.
inline std::string side0_image(
    const std::vector<std::vector<testing_support::SectorSpec>>& tracks) {
  testing_support::D88Builder disk;
  for (std::size_t t = 0; t < tracks.size(); ++t) disk.track(2 * t, tracks[t]);
  return disk.bytes();
}

/// The entries of a default listing, one for each disk: each starts with
/// its "image" line.
inline std::vector<std::string> entries(const std::string& listing) {
  std::vector<std::string> found;
  std::size_t from = 0;
  while (from < listing.size()) {
    std::size_t next = listing.find("\n\nimage ", from);
    next = next == std::string::npos ? listing.size() : next + 2;
    found.push_back(listing.substr(from, next - from));
    from = next;
  }
  return found;
}

/// The value of |key| in the summary of |entry|, or "" when it has none.
inline std::string value_of(const std::string& entry, const std::string& key) {
  const std::string start = "\n" + key + std::string(15 - key.size(), ' ');
  const std::string lines = "\n" + entry.substr(0, entry.find("\n\n") + 1);
  const std::size_t at = lines.find(start);
  if (at == std::string::npos) return "";
  const std::size_t from = at + start.size();
  return lines.substr(from, lines.find('\n', from) - from);
}

/// The command in a summary value or a -s field, from the command to the
/// end: after "; salvage: " when the disk is refused; "" when it holds
/// none.
inline std::string command_in(const std::string& value) {
  const std::size_t salvage = value.find("; salvage: ");
  const std::string rest =
      salvage == std::string::npos ? value : value.substr(salvage + 11);
  for (const char* tool : {"sectflat ", "slotpad ", "sectcut "}) {
    if (rest.rfind(tool, 0) == 0) return rest;
  }
  return "";
}

/// The size that a printed command's notes state: "...  # 512 bytes...".
inline std::string stated_size(const std::string& command) {
  const std::size_t notes = command.find("  # ");
  if (notes == std::string::npos) return "no notes";
  return command.substr(notes + 4, command.find(" bytes", notes) - notes - 4);
}

/// A test of sectlist in a fresh folder, with the built sectcut, sectflat,
/// slotpad, slotflat and sectpack in a folder of their own for sh's PATH.
class SectlistTest : public testing_support::CliTest {
 protected:
  // The disk names' decoding depends on the locale: none unless a test
  // asks for one.
  SectlistTest() : CliTest(SECTLIST_PATH) {
    setenv("LC_ALL", "C", 1);
    namespace fs = std::filesystem;
    fs::create_symlink(SECTCUT_PATH, tools_.path() / "sectcut");
    fs::create_symlink(SECTFLAT_PATH, tools_.path() / "sectflat");
    fs::create_symlink(SLOTPAD_PATH, tools_.path() / "slotpad");
    fs::create_symlink(SLOTFLAT_PATH, tools_.path() / "slotflat");
    fs::create_symlink(SECTPACK_PATH, tools_.path() / "sectpack");
  }

  /// Runs |command| with /bin/sh in the test's folder.
  testing_support::RunResult shell(const std::string& command) const {
    return testing_support::run_in(
        at(""), "/bin/sh",
        {"-c", "PATH='" + tools_.path().string() + "':$PATH; " + command});
  }

 private:
  testing_support::TempDir tools_;
};

/// SectlistTest with a disk of the test's own, and checks that a printed
/// command runs as printed.
class SectlistCli : public SectlistTest {
 protected:
  /// Lists |image| as disk.d88 with |options| before the name.
  testing_support::RunResult list(const std::string& image,
                                  std::vector<std::string> options = {}) const {
    put("disk.d88", image);
    options.push_back("disk.d88");
    return run(options);
  }
  /// Runs a sectcut command that sectlist printed, "sectcut ...  # N
  /// bytes", through the shell exactly as printed, and checks that it
  /// succeeds and leaves |output| of the size it states.
  void expect_printed_command_runs(const std::string& command,
                                   const std::string& output) const {
    ASSERT_EQ(0u, command.rfind("sectcut ", 0)) << command;
    testing_support::expect_run(shell(command), 0, "", "");
    EXPECT_EQ(stated_size(command), std::to_string(get(output).size()));
  }
  /// The same for a sectflat command, "sectflat ...  # N bytes: ...":
  /// strict, it is silent; salvaging, it warns of what it fills or leaves
  /// out.
  void expect_flat_command_runs(const std::string& command,
                                const std::string& output, bool salvage) const {
    ASSERT_EQ(0u, command.rfind("sectflat ", 0)) << command;
    const testing_support::RunResult r = shell(command);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    if (salvage) {
      EXPECT_NE(std::string::npos, r.err.find(": warning: ")) << r.err;
    } else {
      EXPECT_EQ("", r.err);
    }
    EXPECT_EQ(stated_size(command), std::to_string(get(output).size()));
  }
};

}  // namespace sectlist_testing

#endif  // TESTS_SECTLIST_CLI_H_
