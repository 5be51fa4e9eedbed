// Writes seed corpora for the fuzz targets into FOLDER/slot_image,
// FOLDER/range_walk and FOLDER/disk_check, made with the test image builder.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "d88_builder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::D88Builder;
using testing_support::sector;
using testing_support::standard_track;

void write_seed(const fs::path& folder, int number, const std::string& bytes) {
  std::ofstream out(folder / ("seed-" + std::to_string(number)),
                    std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string control(std::vector<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const fs::path slot = fs::path(argv[1]) / "slot_image";
  const fs::path walk = fs::path(argv[1]) / "range_walk";
  const fs::path disk = fs::path(argv[1]) / "disk_check";
  fs::create_directories(slot);
  fs::create_directories(walk);
  fs::create_directories(disk);

  // Slot conversion: control byte (switch, kilobyte figure), then the input.
  int n = 0;
  for (int c : {0x00, 0x01, 0x06, 0x07, 0x0B, 0xFF}) {
    for (std::size_t length : {0, 1, 255, 256, 257, 1500, 4096}) {
      write_seed(slot, n++, control({c}) + std::string(length, '\x5A'));
    }
  }

  // Range walk: start track, track span, start sector, end sector, image.
  std::vector<std::string> images;
  {
    D88Builder d;
    d.track(0, standard_track(0, 0, 4)).track(2, standard_track(1, 0, 3));
    images.push_back(d.bytes());
  }
  {
    D88Builder d;  // out of R order, a side-1 track, an N = 2 sector
    auto t = standard_track(0, 0, 3, {3, 1, 2});
    t.push_back(sector(0, 0, 4, 2));
    d.track(0, t)
        .track(1, standard_track(0, 1, 2))
        .track(4, standard_track(2, 0, 1));
    images.push_back(d.bytes());
  }
  {
    D88Builder d;  // a count past the stored sectors and a 16-bit count
    auto t = standard_track(0, 0, 2);
    t[0].count = 0x0103;
    d.track(0, t).entry(2, 0x00FFFFFF);
    images.push_back(d.bytes());
  }
  n = 0;
  for (const std::string& image : images) {
    for (const std::string& c :
         {control({0, 0, 0, 15}), control({0, 1, 2, 1}), control({1, 0, 0, 0}),
          control({0, 3, 3, 0})}) {
      write_seed(walk, n++, c + image);
      write_seed(walk, n++, c + image.substr(0, image.size() - 100));
    }
  }
  write_seed(walk, n++, control({0, 0, 0, 0}) + std::string(0x40, '\0'));

  // Whole-disk check: the side choice, then the image; two-sided disks,
  // interleaved and damaged, with the others above.
  {
    D88Builder d;
    for (int c = 0; c < 3; ++c) {
      d.track(2 * c,
              standard_track(c, 0, 16, testing_support::interleaved_order()));
      d.track(2 * c + 1, standard_track(c, 1));
    }
    images.push_back(d.bytes());
    auto t = standard_track(1, 1, 16);
    t[3] = sector(1, 1, 3);
    t[5] = sector(1, 1, 6, 7);
    d.track(3, t);
    images.push_back(d.bytes());
  }
  n = 0;
  for (const std::string& image : images) {
    for (int side = 0; side < 3; ++side) {
      write_seed(disk, n++, control({side}) + image);
      write_seed(disk, n++,
                 control({side}) + image.substr(0, image.size() / 2));
    }
  }
  return 0;
}
