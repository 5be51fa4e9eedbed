// sectlist on the files that are no D88 images but hold a disk's sectors:
// slot images, which slotflat and sectpack turn back into D88 images, and
// plain images of sectpack's default sizes. Their lines run through sh as
// printed: the D88 image made of a slot image that slotpad wrote gives back,
// through sectflat, the plain image it was made of.
#include <gtest/gtest.h>

#include <string>

#include "cli.h"
#include "d88_builder.h"
#include "sectlist_cli.h"
#include "slot_layout.h"

namespace {

using testing_support::D88Builder;
using testing_support::expect_run;
using testing_support::RunResult;
using testing_support::standard_track;

constexpr int k2DBytes = 327680;
constexpr int k1DBytes = 163840;
const char kShape2D[] = "40 cylinders, 2 sides, 16 sectors of 256 bytes";
const char kShape1D[] = "40 cylinders, 1 side, 16 sectors of 256 bytes";

// The value of |key| in a listing whose last entry is |listing|'s end: a
// slot or plain image's entry has no tracks after its summary.
std::string value_of(const std::string& listing, const std::string& key) {
  return sectlist_testing::value_of(listing + "\n", key);
}

// |bytes| bytes that no fill or zeros run through.
std::string varied(int bytes) {
  std::string data(bytes, '\0');
  for (int i = 0; i < bytes; ++i) data[i] = static_cast<char>(i * 7 % 251 + 1);
  return data;
}

// What the layout finds in |file|, scanned in blocks of |block| bytes.
SlotShape shape_of(const std::string& file, std::size_t block) {
  SlotShapeScan scan = slot_shape_scan();
  for (std::size_t at = 0; at < file.size(); at += block) {
    const std::string part = file.substr(at, block);
    scan_slot_shape(&scan, reinterpret_cast<const unsigned char*>(part.data()),
                    part.size());
  }
  return slot_shape_of(scan, file.size());
}

// Slots of |sectors| sectors of data, each with its zero half.
std::string slots_of(const std::string& sectors) {
  std::string out;
  for (std::size_t at = 0; at < sectors.size(); at += kSectorBytes) {
    out += sectors.substr(at, kSectorBytes) + std::string(kZeroHalfBytes, '\0');
  }
  return out;
}

TEST(SlotShape, TellsSlotImagesFromOtherFiles) {
  const std::string two = slots_of(varied(16 * 256 * 3));
  std::string one;
  for (int side = 0; side < 2; ++side) {
    one += slots_of(varied(16 * 256)) + std::string(kBlankSideBytes, '\0');
  }
  std::string broken_half = two;
  broken_half[kSectorBytes + 3] = 1;
  std::string broken_side = one;
  broken_side[16 * kSlotBytes + 100] = 1;
  struct Case {
    const char* what;
    std::string file;
    bool slot_image;
    bool one_sided;
    std::uint64_t sector_bytes;
  } cases[] = {
      {"two-sided", two, true, false, 16 * 256 * 3},
      {"one-sided", one, true, true, 16 * 256 * 2},
      {"one-sided, last blank side cut", one.substr(0, one.size() - 8000), true,
       true, 16 * 256 * 2},
      {"a zero half holds data", broken_half, false, false, 0},
      {"a blank side holds data", broken_side, true, false, 0},
      {"zeros alone", std::string(4096, '\0'), false, false, 0},
      {"shorter than a slot", varied(511), false, false, 0},
      {"a plain image", varied(4096), false, false, 0},
  };
  for (const Case& c : cases) {
    for (std::size_t block : {std::size_t{1000}, std::size_t{65536}}) {
      const SlotShape shape = shape_of(c.file, block);
      EXPECT_EQ(c.slot_image, shape.slot_image) << c.what;
      if (!c.slot_image) continue;
      EXPECT_EQ(c.one_sided, shape.one_sided) << c.what;
      if (c.sector_bytes > 0) {
        EXPECT_EQ(c.sector_bytes, shape.sector_bytes) << c.what;
      }
    }
  }
}

TEST(SlotShape, FindsWhereTheFillBegins) {
  const std::string data = varied(3000) + std::string(5192, '\xff');
  EXPECT_EQ(3000u, shape_of(slots_of(data), 4096).unfilled_end);
  EXPECT_EQ(0u,
            shape_of(slots_of(std::string(8192, '\xff')), 4096).unfilled_end);
}

class SectlistSlots : public sectlist_testing::SectlistTest {
 protected:
  // Writes |plain| as NAME.bin and slotpad's slot image of it, NAME.p31,
  // then takes NAME.bin away.
  void pad(const std::string& name, const std::string& plain, bool one_sided) {
    put(name + ".bin", plain);
    expect_run(shell("slotpad " + name + (one_sided ? " -0 -1d" : " -0")), 0,
               "", "");
    std::filesystem::remove(at(name + ".bin"));
  }
};

TEST_F(SectlistSlots, ListsASlotImageWithTheWayBack) {
  pad("sos", varied(k2DBytes), false);
  expect_run(run({"sos.p31"}), 0,
             std::string("image          sos.p31\n"
                         "kind           slot image, 1280 slots: ") +
                 kShape2D +
                 "\n"
                 "plain image    slotflat sos.p31 sos.bin  # 327680 bytes\n"
                 "D88 image      sectpack sos.bin sos.d88  # 2D: " +
                 kShape2D + "\n",
             "");
}

TEST_F(SectlistSlots, ListsAOneSidedSlotImage) {
  pad("one", varied(k1DBytes), true);
  const std::string out = run({"one.p31"}).out;
  EXPECT_EQ(std::string("slot image, 640 slots: ") + kShape1D +
                "; side 1 blank: made with -1d",
            value_of(out, "kind"));
  EXPECT_EQ("slotflat -1d one.p31 one.bin  # 163840 bytes",
            value_of(out, "plain image"));
  EXPECT_EQ(std::string("sectpack one.bin one.d88  # 1D: ") + kShape1D,
            value_of(out, "D88 image"));
}

TEST_F(SectlistSlots, ASizeOfNoDefaultGetsNoSectpackCommand) {
  pad("odd", varied(3 * 256), false);
  const std::string out = run({"odd.p31"}).out;
  EXPECT_EQ("slot image, 3 slots", value_of(out, "kind"));
  EXPECT_EQ("no command: 768 bytes; sectpack needs -g",
            value_of(out, "D88 image"));
  expect_run(run({"-c", "odd.p31"}), 1, "",
             "sectlist: odd.p31: no command: 768 bytes; sectpack needs -g\n"
             "sectlist: 1 disk: 0 commands, 1 refused\n");
}

// The disk beside the slot image is its template: the lines name the -back
// outputs and sectpack -t, one-sided as the template is.
TEST_F(SectlistSlots, ADiskBesideItIsTheTemplate) {
  D88Builder disk;
  for (int c = 0; c < 40; ++c) disk.track(2 * c, standard_track(c, 0));
  put("sos.d88", disk.bytes());
  expect_run(shell("sectflat sos.d88 sos.bin"), 0, "", "");
  pad("sos", get("sos.bin"), false);
  const std::string out = run({"sos.p31"}).out;
  EXPECT_EQ("slotflat -1d sos.p31 sos-back.bin  # 163840 bytes",
            value_of(out, "plain image"));
  EXPECT_EQ("sectpack -t sos.d88 sos-back.bin sos-back.d88",
            value_of(out, "D88 image"));
  expect_run(run({"-c", "sos.p31"}), 0,
             "slotflat -1d sos.p31 sos-back.bin && sectpack -t sos.d88 "
             "sos-back.bin sos-back.d88\n",
             "");
}

TEST_F(SectlistSlots, FillIsNamedAndNeverGuessed) {
  pad("fill", varied(k1DBytes) + std::string(k1DBytes, '\xff'), false);
  EXPECT_EQ(std::string("slot image, 1280 slots: ") + kShape2D +
                "; the sectors are 0xFF from byte 163840 on: slotpad's fill "
                "if the disk had 163840 bytes; slotflat -k 160k keeps the "
                "disk alone",
            value_of(run({"fill.p31"}).out, "kind"));
  expect_run(run({"-c", "fill.p31"}), 1, "",
             "sectlist: fill.p31: the sectors are 0xFF from byte 163840 on; "
             "give slotflat -k SIZE by hand\n"
             "sectlist: 1 disk: 0 commands, 1 refused\n");
}

TEST_F(SectlistSlots, ListsPlainImagesBySize) {
  put("a.bin", varied(k2DBytes));
  put("b.dsk", varied(k1DBytes));
  put("c.bin", varied(1025024));
  put("d.img", varied(k1DBytes));
  const std::string out = run({"a.bin", "b.dsk", "c.bin", "d.img"}).out;
  const std::vector<std::string> e = sectlist_testing::entries(out);
  ASSERT_EQ(4u, e.size()) << out;
  EXPECT_EQ(std::string("image          a.bin\n"
                        "kind           plain image, 327680 bytes: ") +
                kShape2D +
                ", by its size\n"
                "D88 image      sectpack a.bin a.d88  # 2D: " +
                kShape2D +
                "\n"
                "slot image     slotpad a -0\n\n",
            e[0]);
  EXPECT_EQ("slotpad b -0 -1d", value_of(e[1], "slot image"));
  EXPECT_EQ(
      "none: a slot image holds 16 sectors of 256 bytes a track; this disk "
      "has 26 of 256",
      value_of(e[2], "slot image"));
  EXPECT_EQ(
      "sectpack c.bin c.d88  # 2HD: 77 cylinders, 2 sides, 26 sectors of 256 "
      "bytes",
      value_of(e[2], "D88 image"));
  // slotpad reads NAME.bin or NAME.dsk alone.
  EXPECT_EQ(std::string("image          d.img\n"
                        "kind           plain image, 163840 bytes: ") +
                kShape1D +
                ", by its size\n"
                "D88 image      sectpack d.img d.d88  # 1D: " +
                kShape1D + "\n",
            e[3]);
}

TEST_F(SectlistSlots, LongListingIsSilentAndScriptCountsPlainAsNoDisk) {
  put("a.bin", varied(k2DBytes));
  pad("s", varied(k2DBytes), false);
  expect_run(run({"-l", "a.bin", "s.p31"}), 0, "", "");
  expect_run(run({"-c", "a.bin", "s.p31"}), 0,
             "slotflat s.p31 s.bin && sectpack s.bin s.d88\n",
             "sectlist: 1 disk: 1 command; 1 file is not a disk\n");

  // slotpad reads NAME.bin before NAME.dsk; and two images of one base
  // write one D88 image.
  put("a.dsk", varied(k2DBytes));
  EXPECT_EQ("none here: slotpad reads a.bin first",
            value_of(run({"a.dsk"}).out, "slot image"));
  const std::vector<std::string> both =
      sectlist_testing::entries(run({"a.bin", "a.dsk"}).out);
  ASSERT_EQ(2u, both.size());
  EXPECT_EQ("no command: the output a.d88 would also be written for a.dsk",
            value_of(both[0], "D88 image"));
  EXPECT_EQ("slotpad a -0", value_of(both[0], "slot image"));
  EXPECT_EQ("no command: the output a.d88 would also be written for a.bin",
            value_of(both[1], "D88 image"));
}

// -c keeps what exists unless -r, writes through no link, and refuses an
// output that another listed image writes too.
TEST_F(SectlistSlots, ScriptFollowsTheRulesOfOutputs) {
  pad("s", varied(k2DBytes), false);
  put("s.bin", "the user's own\n");
  expect_run(run({"-c", "s.p31"}), 0, "",
             "sectlist: s.p31: s.bin exists; -r replaces it\n"
             "sectlist: 1 disk: 0 commands, 1 with outputs that exist\n");
  expect_run(run({"-c", "-r", "s.p31"}), 0,
             "slotflat s.p31 s.bin && sectpack s.bin s.d88\n", "");
  pad("u", varied(k2DBytes), false);
  std::filesystem::create_symlink("elsewhere.d88", at("u.d88"));
  expect_run(run({"-c", "u.p31"}), 1, "",
             "sectlist: u.p31: u.d88 is a symbolic link; -c does not write "
             "through links\n"
             "sectlist: 1 disk: 0 commands, 1 refused\n");
  put("a\x01"
      "b.p31",
      get("u.p31"));
  expect_run(run({"-c",
                  "a\x01"
                  "b.p31"}),
             1, "",
             "sectlist: a\\x01b.p31: must be renamed to be copied\n"
             "sectlist: 1 disk: 0 commands, 1 refused\n");
  pad("t", varied(k2DBytes), false);
  put("t.img", varied(k2DBytes));
  expect_run(run({"-c", "t.p31", "t.img"}), 1, "",
             "sectlist: t.p31: no command: the output t.d88 would also be "
             "written for t.img\n"
             "sectlist: 1 disk: 0 commands, 1 refused; 1 file is not a disk\n");
}

// -s gives every kind its tenth field; the lines are the listing's.
TEST_F(SectlistSlots, RecordsNameTheKind) {
  pad("s", varied(k2DBytes), false);
  put("p.bin", varied(k1DBytes));
  put("d.d88", D88Builder().track(0, standard_track(0, 0)).bytes());
  const std::vector<std::string> lines =
      sectlist_testing::split(run({"-s", "s.p31", "p.bin", "d.d88"}).out, '\n');
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(std::string("s.p31\t2D\t40\t16\tslotflat s.p31 s.bin  # 327680 "
                        "bytes\tsectpack s.bin s.d88  # 2D: ") +
                kShape2D + "\t0\t1/1\t-\tslot",
            lines[0]);
  EXPECT_EQ(std::string("p.bin\t1D\t40\t16\t-\tsectpack p.bin p.d88  # 1D: ") +
                kShape1D + "\t0\t1/1\tslotpad p -0 -1d\tplain",
            lines[1]);
  const std::vector<std::string> fields =
      sectlist_testing::split(lines[2], '\t');
  ASSERT_EQ(10u, fields.size());
  EXPECT_EQ("d88", fields[9]);
}

// -c's lines through sh turn slotpad's slot images back into D88 images
// whose plain image is the one they were made of; a second run finds each
// D88 image beside its slot image and goes back beside it, through -t.
TEST_F(SectlistSlots, ScriptTurnsSlotImagesBackIntoDisks) {
  const std::string two = varied(k2DBytes);
  const std::string one = varied(k1DBytes).substr(1) + "x";
  pad("two", two, false);
  pad("one", one, true);
  const std::string line =
      "'" + std::string(SECTLIST_PATH) + "' -c -- *.p31 | sh";
  expect_run(shell(line), 0, "", "");
  expect_run(shell("sectflat two.d88 two-flat && sectflat one.d88 one-flat"), 0,
             "", "");
  EXPECT_EQ(two, get("two-flat"));
  EXPECT_EQ(one, get("one-flat"));
  EXPECT_EQ(two, get("two.bin"));
  expect_run(run({"-c", "one.p31", "two.p31"}), 0,
             "slotflat -1d one.p31 one-back.bin && sectpack -t one.d88 "
             "one-back.bin one-back.d88\n"
             "slotflat two.p31 two-back.bin && sectpack -t two.d88 "
             "two-back.bin two-back.d88\n",
             "");
}

}  // namespace
