// What the command-line tests of files of several disks share: disks whose
// sectors tell which disk they belong to, and the plain image that
// sectflat writes of a disk alone in its file, which each disk of a longer
// file must match.
#ifndef TESTS_SEVERAL_DISKS_H_
#define TESTS_SEVERAL_DISKS_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"
#include "d88_builder.h"

namespace several_disks_testing {

/// A disk of |cylinders| cylinders of 16 sectors of 256 bytes on |sides|
/// sides, named "disk |mark|", whose sectors' first bytes are |mark|.
inline testing_support::D88Builder marked_disk(int cylinders, int sides,
                                               int mark) {
  testing_support::D88Builder builder;
  for (int c = 0; c < cylinders; ++c) {
    for (int h = 0; h < sides; ++h) {
      std::vector<testing_support::SectorSpec> track =
          testing_support::standard_track(c, h);
      for (auto& s : track) s.data[0] = static_cast<char>(mark);
      builder.track(2 * c + h, track);
    }
  }
  return builder.disk_name("disk " + std::to_string(mark));
}

/// What sectflat writes of |disk| held alone in a file, in a folder of its
/// own; a failed run fails the test.
inline std::string flat_alone(const std::string& disk) {
  const testing_support::TempDir other;
  testing_support::write_file(other.path() / "d.d88", disk);
  const testing_support::RunResult r =
      testing_support::run_in(other.path(), SECTFLAT_PATH, {"d.d88", "d.bin"});
  EXPECT_EQ(0, r.status) << r.err;
  return testing_support::read_file(other.path() / "d.bin");
}

}  // namespace several_disks_testing

#endif  // TESTS_SEVERAL_DISKS_H_
