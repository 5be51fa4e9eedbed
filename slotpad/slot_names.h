// The names slotpad reads and writes after its base name NAME: the plain
// sector image NAME.bin, else the older NAME.dsk, and the slot image
// NAME.p31. sectlist names the outputs of the commands it prints by them.
#ifndef SLOTPAD_SLOT_NAMES_H_
#define SLOTPAD_SLOT_NAMES_H_

/// The plain sector image that slotpad reads first, which sectflat writes.
constexpr char kPlainSuffix[] = ".bin";
/// The plain sector image that slotpad reads when there is no NAME.bin.
constexpr char kOlderPlainSuffix[] = ".dsk";
/// The slot image that slotpad writes.
constexpr char kSlotSuffix[] = ".p31";

#endif  // SLOTPAD_SLOT_NAMES_H_
