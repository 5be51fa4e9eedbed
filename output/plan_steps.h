// The steps of the output plan that its files share: following an output's
// links, the keep test, and the replacement's temporary file. Internal to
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

/// The keep test on the existing regular file open on |fd| (also with
/// O_PATH): kKept when it holds a D88 disk; kSystem when it is long enough
/// to hold one but cannot be opened for reading to be tested, since a file
/// that cannot be tested is not replaced either.
OutputResult test_keep(int fd, const struct stat& st);

/// True when /proc is mounted: open files are compared and reopened
/// through /proc/self/fd, and without it nothing can be checked.
bool proc_is_mounted();

/// Makes the temporary file of |plan| in its folder, with the replaced
/// file's owner, group, mode and extended attributes, or a new file's mode.
/// Sets |*kept| to false, and makes no file, when those cannot all be kept:
/// the output is then to be written in place.
OutputResult make_temp_file(OutputPlan* plan, bool* kept);

/// Puts the temporary file of |plan| in the place of its name.
OutputResult commit_temp_file(OutputPlan* plan);

/// Removes the temporary file of |plan|, if there is one. Keeps errno.
void remove_temp_file(OutputPlan* plan);

#endif  // OUTPUT_PLAN_STEPS_H_
