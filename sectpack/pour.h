// The template pour: a plain sector image put back into the D88 disk it was
// made from. The disk is read as sectflat reads it strictly (disk 1 of its
// file, both sides when side 1 has a track), and the output is that disk
// byte for byte, its header, table, sector headers in stored order and
// every other byte, but for each sector's data, which is taken from the
// plain image where sectflat puts that sector.
//
// Nothing here prints or ends the process.
#ifndef SECTPACK_POUR_H_
#define SECTPACK_POUR_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "d88.h"
#include "disk_check.h"
#include "disks.h"

/// One sector's data: where it lies in the disk and in the plain image.
struct PourPiece {
  std::int64_t disk_offset;  // from the disk's first byte
  std::int64_t plain_offset;
  int bytes;
  int entry;  // the table entry of its track
};

/// A template and the pieces of its pour, in the order of the disk. Too
/// large for the stack: the caller holds it in static storage.
struct PourTemplate {
  DiskExtent disk;
  DiskLayout layout;
  PourPiece pieces[kTrackTableEntries * kLargestCount];
  int piece_count;
};

enum class TemplateStatus {
  kRead,
  kRefused,     // the text says why
  kReadFailed,  // error: the error number of the failed read
};

struct TemplateResult {
  TemplateStatus status;
  int error;
};

/// Bytes enough for any refusal of a template and its terminating zero.
constexpr std::size_t kTemplateMessageBytes = 160;

/// Reads the template open on |fd| into |t|: disk 1, which must pass
/// sectflat's strict check, else |text| holds the first line sectflat
/// would refuse it with, after "sectflat refuses it: ". A disk in which
/// two table entries name one track is refused too: "entries E and F lead
/// to one track", since a pour could not tell whose data goes there.
TemplateResult read_template(int fd, PourTemplate* t,
                             char (&text)[kTemplateMessageBytes]);

/// What the output changes of the template's header.
struct HeaderChanges {
  const char* name;  // nullptr: the template's; else up to kDiskNameBytes
  bool protect;      // set write protection; false keeps the template's
};

enum class PourStatus {
  kPoured,
  kTemplateReadFailed,  // error: errno of the failed read of the template
  kTemplateChanged,     // the template ended before its disk did
  kPlainReadFailed,     // error: errno, or 0 when the plain image ended
  kWriteFailed,         // error: errno of the failed write
};

struct PourResult {
  PourStatus status;
  int error;
};

/// Writes the disk of |t|, read from |fd|, to |out|, each sector's data
/// taken from the plain image open on |plain_fd| and the header changed
/// as |changes| says.
PourResult pour_template(int fd, const PourTemplate& t, int plain_fd,
                         const HeaderChanges& changes, std::FILE* out);

#endif  // SECTPACK_POUR_H_
