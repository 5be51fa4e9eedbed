// Runs a built tool in a folder of its own and captures what it leaves.
#ifndef TESTS_SUPPORT_CLI_H_
#define TESTS_SUPPORT_CLI_H_

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

/// A fresh, empty folder under the system's temporary folder, removed with
/// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int status;       // exit status; 128 + signal number after a signal
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

/// Runs |program| with |args| (the words after its name) in |dir|, with
/// standard input empty. Its two output streams are captured outside |dir|.
/// The descriptors in |closed| (of 0, 1 and 2) are closed when it starts;
/// nothing is captured of a closed one.
RunResult run_in(const std::filesystem::path& dir, const std::string& program,
                 const std::vector<std::string>& args,
                 const std::vector<int>& closed = {});

/// What a run sets up besides its folder and arguments.
struct RunOptions {
  /// Descriptors (of 0, 1 and 2) closed when it starts.
  std::vector<int> closed;
  /// A limit on the size of the files it writes (RLIMIT_FSIZE), as ulimit
  /// -f sets it. SIGXFSZ is left as it is, so a tool that does not ignore
  /// it is killed past the limit.
  std::optional<std::uint64_t> file_size_limit;
  /// Seconds after which SIGALRM ends it (status 142); 0 for none.
  unsigned timeout_seconds = 0;
  /// Standard output opened for writing on this file, without emptying it,
  /// instead of captured; relative to the run's folder.
  std::string stdout_file;
  /// Standard error the same way, on this file; nothing is captured of it.
  std::string stderr_file;
  /// Standard output a pipe, which the test reads to its end.
  bool stdout_pipe = false;
  /// Runs as this user and group, without supplementary groups. Its
  /// streams are opened before it changes user; its folder must let it in.
  std::optional<unsigned> user;
  /// Variables set in its environment, "NAME=value" each.
  std::vector<std::string> environment;
};

/// The user and group id of "nobody", which owns nothing the tests make.
constexpr unsigned kNobody = 65534;

/// run_in with |options|.
RunResult run_in(const std::filesystem::path& dir, const std::string& program,
                 const std::vector<std::string>& args,
                 const RunOptions& options);

/// Binary-safe whole-file helpers; file contents are held in std::string.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

/// Names of the entries of |dir|, not recursing.
std::set<std::string> list_dir(const std::filesystem::path& dir);

/// While it lives, another thread keeps swapping |name| in |dir| between an
/// empty file and a symbolic link to |target|, as an attacker racing a tool
/// between its checks and its opens would.
class NameSwapper {
 public:
  NameSwapper(const std::filesystem::path& dir, const std::string& name,
              const std::string& target);
  ~NameSwapper();
  NameSwapper(const NameSwapper&) = delete;
  NameSwapper& operator=(const NameSwapper&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

/// A loop device attached to |file| (a file or a device) while the object
/// lives, as losetup attaches a disk image, with partitions allowed when
/// |partitioned|; name() is empty where that cannot be done (no losetup, no
/// right to it, no free device).
class LoopDevice {
 public:
  explicit LoopDevice(const std::filesystem::path& file,
                      bool partitioned = false);
  /// A loop device that shows a window of |file|, with losetup's
  /// |options| ("--offset 4096", "--sizelimit 512").
  LoopDevice(const std::filesystem::path& file, const std::string& options);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

/// Adds partition |number| of |bytes| bytes from |start| on (multiples of
/// 512) to the partitioned loop device |loop|, as addpart does, and makes a
/// block device node for it at |node|: a device of major 259 where the
/// kernel numbers partitions of loop devices that way. False where that
/// cannot be done. Detaching the loop device removes the partition.
bool add_partition(const std::string& loop, int number, long long start,
                   long long bytes, const std::filesystem::path& node);

/// A file system mounted at |point| while the object lives: mount(8) with
/// |options| (such as "-t overlay overlay -o lowerdir=...") and |point|.
/// mounted() is false where that cannot be done; the destructor unmounts,
/// lazily when the mount is still busy.
class Mount {
 public:
  Mount(const std::string& options, const std::filesystem::path& point);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path point_;
  bool mounted_ = false;
};

/// Makes an empty ext4 file system of |bytes| bytes in the file |image|;
/// false where mkfs.ext4 is missing or fails.
bool make_ext4(const std::filesystem::path& image, long long bytes);

/// Makes an empty file system over the files |images|, each of |bytes|
/// bytes, by running |mkfs| (such as "mkfs.btrfs -q") with their names;
/// false where the command is missing or fails.
bool make_file_system(const std::string& mkfs,
                      const std::vector<std::filesystem::path>& images,
                      long long bytes);

/// The file system mounted at |point| frozen (FIFREEZE) while the object
/// lives: its pending writes are made, and nothing more is written to its
/// device until it is thawed, so that the image under it can be compared
/// byte for byte. Reading its files goes on. frozen() is false where that
/// cannot be done.
class FrozenFileSystem {
 public:
  explicit FrozenFileSystem(const std::filesystem::path& point);
  ~FrozenFileSystem();
  FrozenFileSystem(const FrozenFileSystem&) = delete;
  FrozenFileSystem& operator=(const FrozenFileSystem&) = delete;
  bool frozen() const { return frozen_; }

 private:
  int fd_ = -1;
  bool frozen_ = false;
};

/// While it lives, the folder |name| of |dir| lies |levels| folders of
/// 250-character names deeper, under the same name, so that a file in it
/// has a path longer than PATH_MAX; each move renames one short path, and
/// the destructor moves it back. made() is false where that cannot be done
/// (and it is then left where it was).
class DeepFolder {
 public:
  DeepFolder(const std::filesystem::path& dir, const std::string& name,
             int levels);
  ~DeepFolder();
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;
  bool made() const { return made_; }

 private:
  bool lift();  // undoes one level

  std::filesystem::path folder_;
  std::filesystem::path spare_;
  int levels_ = 0;
  bool made_ = false;
};

/// A test that runs one tool in a fresh folder of its own: files are put
/// there, the tool runs there, and what it leaves is read back from there.
class CliTest : public testing::Test {
 protected:
  explicit CliTest(std::string program) : program_(std::move(program)) {}

  RunResult run(const std::vector<std::string>& args,
                const std::vector<int>& closed = {}) const {
    return run_in(dir_.path(), program_, args, closed);
  }
  RunResult run(const std::vector<std::string>& args,
                const RunOptions& options) const {
    return run_in(dir_.path(), program_, args, options);
  }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path at(const std::string& name) const {
    return dir_.path() / name;
  }
  void put(const std::string& name, const std::string& bytes) const {
    write_file(at(name), bytes);
  }
  std::string get(const std::string& name) const { return read_file(at(name)); }
  std::set<std::string> files() const { return list_dir(dir_.path()); }

 private:
  std::string program_;
  TempDir dir_;
};

/// Checks a run's exit status and both of its output streams.
inline void expect_run(const RunResult& r, int status, const std::string& out,
                       const std::string& err) {
  EXPECT_EQ(status, r.status);
  EXPECT_EQ(out, r.out);
  EXPECT_EQ(err, r.err);
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_CLI_H_
