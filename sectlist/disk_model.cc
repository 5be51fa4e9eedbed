#include "disk_model.h"

CutRefusal cut_refusal(const ImageWalk& w) {
  if (w.extent.number > 1) return CutRefusal::kPastFirstDisk;
  if (w.disk_layout.track_an_entry) return CutRefusal::kTrackAnEntry;
  return CutRefusal::kNone;
}

bool flattens_strictly(const ImageWalk& w) {
  return w.verdict.layout == LayoutStatus::kLaidOut &&
         w.verdict.damage == Damage::kNone &&
         w.verdict.misfit.what == Finding::kFits;
}

namespace {

// A disk gets a command of -c only when both its outputs may be written:
// half a conversion would leave a plain image that no slot image follows.
// A refusal comes before an output that exists, which -r alone lets the
// command replace.
void decide_script(DiskModel* model) {
  DiskModel& m = *model;
  m.script_output = nullptr;
  m.script = ScriptCase::kRefused;
  if (!m.found_plain) return;
  m.script_output = &m.plain;
  if (m.plain.no_command != NoCommand::kNone) return;
  if (m.found_slot && m.slot.no_command != NoCommand::kNone) {
    m.script_output = &m.slot;
    return;
  }
  m.script = ScriptCase::kCommand;
  m.script_output = nullptr;
  if (m.image->replace) return;
  if (m.plain.exists) {
    m.script = ScriptCase::kExists;
    m.script_output = &m.plain;
  } else if (m.found_slot && m.slot.exists) {
    m.script = ScriptCase::kExists;
    m.script_output = &m.slot;
  }
}

}  // namespace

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
  const bool script = style == CommandStyle::kScript;
  m.salvage = script && !m.strict && m.laid_out && image.fill != kNoFill;
  m.found_plain =
      m.laid_out &&
      (listing ||
       (style == CommandStyle::kRecord && (m.strict || m.slot_fits)) ||
       (script && (m.strict || m.salvage)));
  if (m.found_plain) {
    find_output(image, walk, CommandOutput::kPlain, &m.plain);
  }
  m.found_slot =
      m.found_plain && m.plain.no_command == NoCommand::kNone && m.slot_fits;
  if (m.found_slot) find_output(image, walk, CommandOutput::kSlot, &m.slot);
  if (script) decide_script(&m);
}
