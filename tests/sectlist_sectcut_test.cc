// sectlist -l against sectcut: on images with every kind of track, each
// track that sectlist lists is what sectcut reads of it alone, and the
// short listing counts the warnings that the default listing prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "d88_builder.h"
#include "sectlist_cli.h"

namespace {

using sectlist_testing::small_2d;

using sectlist_testing::split;
using testing_support::D88Builder;
using testing_support::expect_run;
using testing_support::interleaved_order;
using testing_support::RunResult;
using testing_support::sector;
using testing_support::SectorSpec;
using testing_support::standard_track;

constexpr char kLongHeader[] =
    "disk\ttrack\tposition\toffset\tC\tH\tR\tN\tcount\tdensity\tmark\tstatus\t"
    "size\tsectcut\n";

class SectlistProperties : public sectlist_testing::SectlistTest {
 protected:
  // Lists |image| as disk.d88 with |options| before the name.
  RunResult list(const std::string& image,
                 std::vector<std::string> options = {}) const {
    put("disk.d88", image);
    options.push_back("disk.d88");
    return run(options);
  }
};

// Images with every kind of track: interleaved, missing in the middle, N = 0
// and N = 2 sectors, cut headers and data, counts with a high byte, deleted
// and failed sectors, and seeded random ones.
std::vector<std::string> property_images() {
  std::vector<std::string> images = {testing_support::disk_2d(), small_2d()};
  // Tracks whose count the end of the file cuts, or whose offset lies at
  // or past it.
  D88Builder cut;
  cut.track(0, standard_track(0, 0, 2)).track(2, standard_track(1, 0, 2));
  const std::uint32_t end = cut.track_offset(2) + 2 * 272;
  // Track 2 has a count and a header of 5 bytes; tracks 3 to 9 have no count.
  for (std::uint32_t t = 2; t < 10; ++t) cut.entry(2 * t, end - 7 + t);
  cut.entry(20, 0xFFFFFFFF);
  images.push_back(cut.bytes());
  std::mt19937 random(20261218);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int i = 0; i < 40; ++i) {
    D88Builder disk;
    const int cylinders = pick(1, 6);
    for (int c = 0; c < cylinders; ++c) {
      for (int h = 0; h < 2; ++h) {
        if (pick(0, 5) == 0) continue;  // a missing track
        const int sectors = pick(0, 3) == 0 ? pick(0, 20) : 16;
        auto track =
            standard_track(c, h, sectors,
                           sectors == 16 && pick(0, 1) ? interleaved_order()
                                                       : std::vector<int>{});
        for (SectorSpec& s : track) {
          switch (pick(0, 40)) {
            case 0:
              s = sector(s.c, s.h, s.r, 0);
              break;
            case 1:
              s = sector(s.c, s.h, s.r, 2);
              break;
            case 2:
              s.mark = 0x10;
              break;
            case 3:
              s.status = 0xB0;
              break;
            case 4:
              s.count = 0x0100 | sectors;
              break;
            case 5:
              s.size_field = 128;
              break;
          }
        }
        if (!track.empty() && pick(0, 8) == 0) track[0].count = pick(0, 300);
        disk.track(2 * c + h, track);
      }
    }
    if (pick(0, 8) == 0) disk.entry(2 * pick(0, 5), 0x00200000);
    std::string bytes = disk.bytes();
    if (pick(0, 2) == 0) {
      bytes.resize(pick(688, static_cast<int>(bytes.size())));
    }
    images.push_back(bytes);
  }
  return images;
}

// The last field of -s counts the warnings that the default listing
// prints, whatever they are.
TEST_F(SectlistProperties, ShortListingCountsTheWarnings) {
  const std::vector<std::string> images = property_images();
  int with_warnings = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    const RunResult listed = list(images[i]);
    ASSERT_EQ(0, listed.status);
    int warnings = 0;
    for (const std::string& line : split(listed.out, '\n')) {
      if (line.find("warning: ") != std::string::npos) ++warnings;
    }
    const std::vector<std::string> fields =
        split(list(images[i], {"-s"}).out, '\t');
    ASSERT_EQ(10u, fields.size());
    EXPECT_EQ(std::to_string(warnings), fields[6]);
    EXPECT_EQ("1/1", fields[7]);
    if (warnings > 0) ++with_warnings;
  }
  EXPECT_GE(with_warnings, 10);
}

struct TrackRows {
  int track;
  std::vector<std::vector<std::string>> rows;  // -l fields
};

std::vector<TrackRows> rows_by_track(const std::string& long_listing) {
  std::vector<TrackRows> tracks;
  std::vector<std::string> lines = split(long_listing, '\n');
  EXPECT_EQ(kLongHeader, lines.at(0) + "\n");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields = split(lines[i], '\t');
    // A file of one disk: disk 1 on every line.
    EXPECT_EQ(14u, fields.size()) << lines[i];
    EXPECT_EQ("1", fields.at(0));
    fields.erase(fields.begin());
    const int track = std::stoi(fields[0]);
    if (tracks.empty() || tracks.back().track != track) {
      tracks.push_back({track, {}});
    }
    tracks.back().rows.push_back(fields);
  }
  return tracks;
}

class SectlistAgainstSectcut : public SectlistProperties {
 protected:
  // Runs sectcut on disk.d88 for track |track| alone, positions 1 to
  // |end_sector|.
  RunResult cut_track(int track, int end_sector) const {
    const std::string t = std::to_string(track);
    return testing_support::run_in(
        at(""), SECTCUT_PATH,
        {"disk.d88", "out.bin", t, "1", t, std::to_string(end_sector)});
  }

  // Checks every track of every property image whose -l lines satisfy
  // |wanted|.
  template <typename Wanted>
  void check_tracks(Wanted wanted, bool wanted_unnamed, int at_least) {
    int checked = 0;
    const std::vector<std::string> images = property_images();
    for (std::size_t i = 0; i < images.size(); ++i) {
      SCOPED_TRACE("image " + std::to_string(i));
      const RunResult listed = list(images[i], {"-l"});
      ASSERT_EQ(0, listed.status);
      std::set<int> named;
      for (const TrackRows& t : rows_by_track(listed.out)) {
        named.insert(t.track);
        if (!wanted(t)) continue;
        SCOPED_TRACE("track " + std::to_string(t.track));
        check_track(images[i], t);
        ++checked;
      }
      // A track without lines, up to one past the last, is one that
      // sectcut cannot find.
      const int past_last = named.empty() ? 0 : *named.rbegin() + 1;
      for (int track = 0; track <= past_last && wanted_unnamed; ++track) {
        if (named.count(track) > 0) continue;
        expect_run(cut_track(track, 16), 1,
                   "Error!\nTrack no." + std::to_string(track) + " not found\n",
                   "");
      }
    }
    EXPECT_GE(checked, at_least);
  }

  void check_track(const std::string& image, const TrackRows& t) {
    const std::vector<std::string>& last = t.rows.back();
    const std::string& outcome = last[12];
    for (std::size_t p = 0; p + 1 < t.rows.size(); ++p) {
      ASSERT_EQ("ok", t.rows[p][12]);
    }
    if (outcome != "ok") {
      // sectcut reads and tests every sector of a track it walks, so asking
      // for the track alone meets the same sector.
      expect_run(cut_track(t.track, 1), 1, "Error!\n" + outcome + "\n", "");
      return;
    }
    std::string expected;
    int copied = 0;
    if (last[1] != "-") {
      for (const std::vector<std::string>& row : t.rows) {
        if (++copied > 16) break;
        const std::size_t offset = std::stoul(row[2], nullptr, 16);
        expected += image.substr(offset + 16, 256);
      }
    }
    const int end = copied == 0 ? 16 : std::min(copied, 16);
    expect_run(cut_track(t.track, end), 0, "", "");
    EXPECT_EQ(expected, get("out.bin"));
  }
};

TEST_F(SectlistAgainstSectcut, TracksSectcutFindsAgreeWithIt) {
  check_tracks(
      [](const TrackRows& t) {
        return t.rows.back()[12].rfind("Track no.", 0) != 0;
      },
      true, 100);
}

// sectcut stops at a named track whose sector count lies past the end of
// the file, as at a missing track.
TEST_F(SectlistAgainstSectcut, TracksWhoseCountCannotBeReadAgreeWithIt) {
  check_tracks(
      [](const TrackRows& t) {
        return t.rows.back()[12].rfind("Track no.", 0) == 0;
      },
      false, 10);
}

}  // namespace
