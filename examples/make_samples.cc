// Writes the two sample images into the folder given as the argument:
//   plain.bin   a plain sector image, 2 tracks of 16 sectors (8192 bytes)
//   sample.d88  a D88 image, 4 cylinders x 2 sides x 16 sectors of 256 bytes
// The names differ before the extension, so that no output that sectlist
// names after sample.d88 (sample.bin, sample-side0.bin) is the plain one.
// Every sector carries a line of text saying where it belongs, so that the
// output of either tool can be read with a hex dump.
#include <cstdio>
#include <fstream>
#include <string>

#include "d88_builder.h"

namespace {

std::string labelled_sector(const std::string& label) {
  std::string data = label;
  data.resize(256, '.');
  data[255] = '\n';
  return data;
}

bool write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::perror(path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: make_samples folder\n", stderr);
    return 1;
  }
  const std::string folder = argv[1];

  std::string plain;
  for (int track = 0; track < 2; ++track) {
    for (int s = 1; s <= 16; ++s) {
      plain += labelled_sector("plain image, track " + std::to_string(track) +
                               ", sector " + std::to_string(s));
    }
  }

  testing_support::D88Builder disk;
  for (int c = 0; c < 4; ++c) {
    for (int h = 0; h < 2; ++h) {
      auto track = testing_support::standard_track(c, h);
      for (auto& s : track) {
        s.data = labelled_sector("D88 image, cylinder " + std::to_string(c) +
                                 ", side " + std::to_string(h) + ", R " +
                                 std::to_string(s.r));
      }
      disk.track(2 * c + h, track);
    }
  }

  const bool ok = write(folder + "/plain.bin", plain) &&
                  write(folder + "/sample.d88", disk.bytes());
  return ok ? 0 : 1;
}
