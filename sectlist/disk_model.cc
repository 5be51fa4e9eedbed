#include "disk_model.h"

CutRefusal cut_refusal(const ImageWalk& w) {
  if (w.extent.number > 1) return CutRefusal::kPastFirstDisk;
  if (w.disk_layout.track_an_entry) return CutRefusal::kTrackAnEntry;
  return CutRefusal::kNone;
}

bool flattens_strictly(const ImageWalk& w) {
  return w.verdict.layout == LayoutStatus::kLaidOut &&
         w.verdict.misfit.what == Finding::kFits;
}

void build_disk_model(const ImageName& image, const ImageWalk& walk,
                      DiskModel* model) {
  DiskModel& m = *model;
  m.image = &image;
  m.walk = &walk;
  m.runs = side_runs(walk);
  m.strict = flattens_strictly(walk);
  m.laid_out = walk.verdict.layout == LayoutStatus::kLaidOut;
  m.slot_fits = slot_image_fits(walk);
  m.cuttable = cut_refusal(walk) == CutRefusal::kNone;
  find_problems(walk, &m.problems);

  // Only the outputs that the style's lines name are looked for: the
  // listing names the whole side's run or the longest, the salvage of a
  // refused disk and its slot image; the record the whole side's run, a
  // strict copy and the slot image; the script a strict copy and its slot
  // image; the long listing none.
  const CommandStyle style = image.style;
  const bool listing = style == CommandStyle::kListing;
  const bool longest = m.runs.run.end_track >= 0;
  m.found_side0 = m.cuttable && m.runs.any_track &&
                  (m.runs.whole || (listing && longest)) &&
                  (listing || style == CommandStyle::kRecord);
  if (m.found_side0) {
    find_output(image, walk, CommandOutput::kSide0, &m.side0);
  }
  m.found_plain =
      m.laid_out &&
      (listing ||
       (style == CommandStyle::kRecord && (m.strict || m.slot_fits)) ||
       (style == CommandStyle::kScript && m.strict));
  if (m.found_plain) {
    find_output(image, walk, CommandOutput::kPlain, &m.plain);
  }
  m.found_slot =
      m.found_plain && m.plain.no_command == NoCommand::kNone && m.slot_fits;
  if (m.found_slot) find_output(image, walk, CommandOutput::kSlot, &m.slot);
}
