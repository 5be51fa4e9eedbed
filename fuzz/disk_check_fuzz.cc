// Fuzzes the whole-disk check that sectflat and sectlist share: one control
// byte chooses the sides and whether the rules of salvage apply, the rest
// is the image. Every track is checked
// with its data placed, and what the check says is held to what it
// promises: the geometry's size, an extent within the table's highest
// entry, findings within their table and in words, a track that fits
// holding every R, and the first misfit being the first track, in the
// order written, that does not fit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "disk_check.h"
#include "fuzz_input.h"
#include "streams.h"

namespace {

DiskLayout layout;
TrackCheck check;
TrackCheck first_misfit;
unsigned char data[kLargestCount * sector_data_size(kLargestSizeCode)];

[[noreturn]] void fail(const char* what, int c, int h) {
  std::fprintf(stderr, "disk check: %s at cylinder %d side %d\n", what, c, h);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes,
                                      std::size_t size) {
  FuzzInput in{bytes, size};
  const int control = in.take();
  const SideChoice sides = static_cast<SideChoice>(control % 3);
  const LayoutRules rules{control / 3 % 2 == 1, false};
  testing_support::BytesReader reader(in.rest());
  DiskReader* image = reader.get();

  HeaderCheck header;
  if (!check_header(image, &header).ok) fail("header read failed", -1, -1);
  char header_text[kHeaderMessageBytes];
  format_header_test(header_text, header);
  place_reader(image, 0);

  if (lay_out_disk(image, sides, &layout, rules).status ==
      LayoutStatus::kLaidOut) {
    const DiskGeometry& g = layout.geometry;
    // The extent never exceeds the table's highest entry that is not 0.
    int highest = -1;
    for (int e = 0; e < kTrackTableEntries; ++e) {
      if (layout.table.offset[e] != kMissingTrack) highest = e;
    }
    const int most_cylinders =
        layout.track_an_entry ? highest + 1 : highest / kSides + 1;
    if (g.cylinders > most_cylinders) fail("extent past the table", -1, -1);
    if (g.sectors < 1 || g.sectors > kLargestCount || g.size_code < 0 ||
        g.size_code > kLargestSizeCode || g.cylinders < 1 ||
        g.cylinders > kCylinders ||
        g.output_bytes != std::int64_t{g.cylinders} * sides_written(g) *
                              g.sectors * sector_data_size(g.size_code)) {
      fail("geometry", -1, -1);
    }
    bool misfit_seen = false;
    int misfit_c = -1;
    int misfit_h = -1;
    for (int c = 0; c < g.cylinders; ++c) {
      for (int h = g.first_side; h <= g.last_side; ++h) {
        if (!check_track(image, layout, c, h, &check, data).ok) {
          fail("read failed", c, h);
        }
        if (check.finding_count < 0 || check.finding_count > kMostFindings) {
          fail("finding count", c, h);
        }
        for (int i = 0; i < check.finding_count; ++i) {
          char text[kFindingMessageBytes];
          format_finding(text, g, check.findings[i]);
          if (text[0] == '\0') fail("empty finding", c, h);
        }
        if (check.first.what == Finding::kFits) {
          for (int r = 1; r <= g.sectors; ++r) {
            if (!check.taken[r]) fail("a fitting track lacks an R", c, h);
          }
        } else if (!misfit_seen) {
          misfit_seen = true;
          misfit_c = c;
          misfit_h = h;
        }
      }
    }
    if (!find_first_misfit(image, layout, &first_misfit).ok) {
      fail("read failed", -1, -1);
    }
    const bool found = first_misfit.first.what != Finding::kFits;
    if (found != misfit_seen ||
        (found && (first_misfit.first.cylinder != misfit_c ||
                   first_misfit.first.side != misfit_h))) {
      fail("first misfit", misfit_c, misfit_h);
    }
  }
  return 0;
}
