// The steps of the output plan that its files share: following an output's
// links, the keep test, and the replacement's temporary file, what it keeps
// of the old one and how it takes its place. Internal to
// output/; the tools use plan.h.
#ifndef OUTPUT_PLAN_STEPS_H_
#define OUTPUT_PLAN_STEPS_H_

#include <sys/stat.h>

#include "plan.h"

/// Follows the symbolic links of |name| into |path|, a name that is not a
/// link: the file it names, or nothing at all. Stops at a link in /proc
/// (/dev/stdout leads to /proc/self/fd/1), whose target is an open file
/// rather than a path, and sets |*descriptor|. False, with errno, when the
/// links cannot be followed.
bool follow_links(const char* name, char (&path)[kPathBytes], bool* descriptor);

/// Splits |path| at its last slash: opens the folder (the current one for
/// a name without a slash) on |*folder_fd| and points |*base| at the name
/// in it. False, with errno, when the folder cannot be opened.
bool open_folder_of(const char* path, int* folder_fd, const char** base);

/// The caller's keep test |keep| on the existing regular file or block
/// device open on |fd| (also with O_PATH), through a descriptor opened on
/// it for reading: kKept when it is to be kept; kSystem when it cannot be
/// opened or read to be tested, since a file that cannot be tested is not
/// replaced either; kNoProc when /proc, through which it is opened, is
/// missing.
OutputResult test_keep(const KeepTest& keep, int fd, const struct stat& st);

/// True when /proc is mounted: open files are compared and reopened
/// through /proc/self/fd, and without it nothing can be checked.
bool proc_is_mounted();
/// "/proc/self/fd/N": the name by which an open file is opened again, or
/// linked.
using ProcPath = char[sizeof "/proc/self/fd/" + 3 * sizeof(int)];
void proc_path(ProcPath& path, int fd);

/// Times a random temporary name is drawn again when one is taken.
constexpr int kTempAttempts = 100;

/// Writes a random name ".BASE.XXXXXX" for a file beside |base| into
/// |name| (".output.XXXXXX" when |base| is too long to take the dot and
/// the letters); false, with errno, when no random bytes can be had.
bool name_temp_file(const char* base, char (&name)[kNameBytes]);

/// Whether the file system of |plan|'s folder exchanges two names
/// (RENAME_EXCHANGE), into |*exchanges|, found by its type or by
/// exchanging two links of its own there; |fd|, the new temporary file or
/// -1, helps tell the type. kSystem when the links cannot be made or
/// removed.
OutputResult test_exchange(const OutputPlan& plan, int fd, bool* exchanges);

/// Gives the new file open on |fd| the owner, group and mode of |old|, in
/// that order (a mode set after an ACL would rewrite its mask), then the
/// extended attributes of the file open (O_PATH) on |old_fd|, and takes
/// away what it got of its own that the old one lacks; false when any of
/// these cannot be kept.
bool keep_attributes(int fd, const struct stat& old, int old_fd);

/// Makes the temporary file of |plan| in its folder, with the replaced
/// file's owner, group, mode and extended attributes, or a new file's mode.
/// The file has no name where the file system makes unnamed files. Sets
/// |*replaced| to false, and makes no file, when those cannot all be kept
/// or the file system cannot exchange two names: the output is then to be
/// written in place.
OutputResult make_temp_file(OutputPlan* plan, bool* replaced);

/// Puts the temporary file of |plan| in the place of its name; kKeptAside
/// when that fails half way, the old file then under plan->temp.
OutputResult commit_temp_file(OutputPlan* plan);

/// Removes the temporary file of |plan|, if there is one, or closes the
/// unnamed one. Keeps errno.
void remove_temp_file(OutputPlan* plan);

#endif  // OUTPUT_PLAN_STEPS_H_
