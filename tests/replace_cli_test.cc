// A replaced output at the command line: what the new file keeps of the old
// one, when the output is written in place instead (a file system that
// cannot exchange two names among the cases), what every signal that ends
// a run leaves, folders swapped during a run, and what the last step does
// when the rest of the system changes the name or fails it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli.h"
#include "d88_builder.h"
#include "plain_image.h"
#include "shims.h"

namespace {

namespace fs = std::filesystem;
using testing_support::expect_run;
using testing_support::RunResult;

// sectflat's disk of 40 cylinders, 2 sides, 16 sectors, every sector marked
// deleted, so that each of its 1280 sectors gives a warning line as it is
// copied.
std::string deleted_disk() {
  testing_support::D88Builder builder;
  for (int c = 0; c < 40; ++c) {
    for (int h = 0; h < 2; ++h) {
      std::vector<testing_support::SectorSpec> track =
          testing_support::standard_track(c, h);
      for (auto& s : track) s.mark = 0x10;
      builder.track(2 * c + h, track);
    }
  }
  return builder.bytes();
}

// An ACL as the kernel stores it in system.posix_acl_access: version 2,
// then entries of tag, permissions and id. The owner may read and write,
// user 1000 read, the group read, the mask read and write, others nothing.
std::string acl_bytes() {
  const auto le16 = [](unsigned v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
  };
  const auto le32 = [&](unsigned v) {
    return le16(v & 0xffff) + le16(v >> 16);
  };
  const auto entry = [&](unsigned tag, unsigned perm, unsigned id) {
    return le16(tag) + le16(perm) + le32(id);
  };
  constexpr unsigned kUndefinedId = 0xffffffff;
  return le32(2) + entry(0x01, 6, kUndefinedId) + entry(0x02, 4, 1000) +
         entry(0x04, 4, kUndefinedId) + entry(0x10, 6, kUndefinedId) +
         entry(0x20, 0, kUndefinedId);
}

std::string attribute(const fs::path& path, const char* name) {
  char value[4096];
  const ssize_t got = getxattr(path.c_str(), name, value, sizeof value);
  return got < 0 ? std::string() : std::string(value, got);
}

class Replacement : public testing_support::CliTest {
 protected:
  Replacement() : CliTest(SECTFLAT_PATH) {}
  RunResult flat(const testing_support::RunOptions& options = {}) const {
    return testing_support::run_in(dir(), SECTFLAT_PATH,
                                   {"disk.d88", "out.bin"}, options);
  }
  void SetUp() override {
    put("disk.d88", testing_support::disk_2d());
    put("out.bin", "the old output\n");
    ASSERT_EQ(0, flat().status);
    flat_disk_ = get("out.bin");
    put("out.bin", "the old output\n");
  }
  ino_t inode(const std::string& name) const {
    struct stat st;
    EXPECT_EQ(0, stat(at(name).c_str(), &st));
    return st.st_ino;
  }

  std::string flat_disk_;
};

// The new file has the old one's owner, group, mode and extended
// attributes, its ACL among them: the group gains no access it lacked.
TEST_F(Replacement, NewFileKeepsOwnerModeAndAttributes) {
  const std::string acl = acl_bytes();
  const fs::path out = at("out.bin");
  ASSERT_EQ(0, chown(out.c_str(), testing_support::kNobody,
                     testing_support::kNobody));
  ASSERT_EQ(0, chmod(out.c_str(), 0640));
  if (setxattr(out.c_str(), "user.note", "kept", 4, 0) != 0 ||
      setxattr(out.c_str(), "system.posix_acl_access", acl.data(), acl.size(),
               0) != 0) {
    GTEST_SKIP() << "this file system keeps no extended attributes or ACLs";
  }
  struct stat before;
  ASSERT_EQ(0, stat(out.c_str(), &before));

  expect_run(flat(), 0, "", "");
  struct stat after;
  ASSERT_EQ(0, stat(out.c_str(), &after));
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(flat_disk_, get("out.bin"));
  EXPECT_EQ(testing_support::kNobody, after.st_uid);
  EXPECT_EQ(testing_support::kNobody, after.st_gid);
  EXPECT_EQ(before.st_mode, after.st_mode);
  EXPECT_EQ("kept", attribute(out, "user.note"));
  EXPECT_EQ(acl, attribute(out, "system.posix_acl_access"));
  EXPECT_EQ((std::set<std::string>{"disk.d88", "out.bin"}), files());
}

// A folder's default ACL gives a new file an ACL of its own: the file that
// replaces one without an ACL loses it again, so that the user the default
// ACL names gains no access to it.
TEST_F(Replacement, FoldersDefaultAclIsNotAddedToTheReplacedFile) {
  fs::create_directory(at("d"));
  put("d/out.bin", "the old output\n");
  ASSERT_EQ(0, chmod(at("d/out.bin").c_str(), 0640));
  std::string default_acl = acl_bytes();
  if (setxattr(at("d").c_str(), "system.posix_acl_default", default_acl.data(),
               default_acl.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no ACLs";
  }
  expect_run(
      testing_support::run_in(dir(), SECTFLAT_PATH, {"disk.d88", "d/out.bin"}),
      0, "", "");
  EXPECT_EQ(flat_disk_, get("d/out.bin"));
  EXPECT_EQ("", attribute(at("d/out.bin"), "system.posix_acl_access"));
  struct stat after;
  ASSERT_EQ(0, stat(at("d/out.bin").c_str(), &after));
  EXPECT_EQ(0640u, after.st_mode & 07777);
}

// A user who may write the file but not its folder, where no new file can
// be made, writes it in place.
TEST_F(Replacement, FileInAFolderOfNoWritesIsWrittenInPlace) {
  fs::create_directory(at("ro"));
  put("ro/out.bin", "the old output\n");
  fs::permissions(dir(), fs::perms::all);
  fs::permissions(at("disk.d88"), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::others_read);
  fs::permissions(at("ro/out.bin"), fs::perms::all);
  fs::permissions(at("ro"), fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  const ino_t before = inode("ro/out.bin");
  testing_support::RunOptions as_nobody;
  as_nobody.user = testing_support::kNobody;
  const RunResult r = testing_support::run_in(
      dir(), SECTFLAT_PATH, {"disk.d88", "ro/out.bin"}, as_nobody);
  if (r.status == 127) GTEST_SKIP() << "cannot run as another user here";
  expect_run(r, 0, "", "");
  EXPECT_EQ(before, inode("ro/out.bin"));
  EXPECT_EQ(flat_disk_, get("ro/out.bin"));
}

// A new file would take the name of one link only: a file with other hard
// links is written in place, and every link shows the new bytes.
TEST_F(Replacement, FileWithOtherLinksIsWrittenInPlace) {
  fs::create_hard_link(at("out.bin"), at("other.bin"));
  const ino_t before = inode("out.bin");
  expect_run(flat(), 0, "", "");
  EXPECT_EQ(before, inode("out.bin"));
  EXPECT_EQ(flat_disk_, get("out.bin"));
  EXPECT_EQ(flat_disk_, get("other.bin"));
}

// A user who may write a file of another's, but not give a new file its
// owner, writes it in place, and the file stays its owner's.
TEST_F(Replacement, OwnerThatCannotBeKeptIsWrittenInPlace) {
  fs::permissions(dir(), fs::perms::all);
  fs::permissions(at("out.bin"), fs::perms::all);
  fs::permissions(at("disk.d88"), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::others_read);
  const ino_t before = inode("out.bin");
  testing_support::RunOptions as_nobody;
  as_nobody.user = testing_support::kNobody;
  const RunResult r = flat(as_nobody);
  if (r.status == 127) GTEST_SKIP() << "cannot run as another user here";
  expect_run(r, 0, "", "");
  struct stat after;
  ASSERT_EQ(0, stat(at("out.bin").c_str(), &after));
  EXPECT_EQ(before, after.st_ino);
  EXPECT_EQ(0u, after.st_uid);
  EXPECT_EQ(flat_disk_, get("out.bin"));
}

// A folder on the way to the output swapped for a link to the input's
// folder while the tool runs again and again: the rename is made in the
// folder opened when the run began, so the input is never replaced.
TEST_F(Replacement, FolderSwappedDuringTheRunNeverLeadsToTheInput) {
  fs::create_directory(at("dA"));
  fs::create_directory(at("dB"));
  const std::string disk = get("disk.d88");
  put("dB/x.bin", disk);
  fs::create_symlink("dB", at("link"));
  fs::rename(at("dA"), at("dl"));
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    const std::string a = at("dl").string();
    const std::string b = at("link").string();
    while (!done) {
      renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    }
  });
  for (int i = 0; i < 100; ++i) {
    const RunResult r =
        testing_support::run_in(dir(), SECTFLAT_PATH, {"dB/x.bin", "dl/x.bin"});
    if (r.status != 0) {
      EXPECT_TRUE(r.err == "dl/x.bin: same file as dB/x.bin\n" ||
                  r.err == "dl/x.bin: is a D88 image, not replaced\n")
          << r.err;
    }
  }
  done = true;
  swapper.join();
  EXPECT_EQ(disk, get("dB/x.bin"));
}

// Runs sectflat on a disk whose copy prints a warning for every sector,
// with standard error a pipe of one page that nobody reads: once the pipe
// is full the run waits in the middle of the copy, its temporary file
// made. Then |stop| is done to it (a signal sent, the pipe closed).
// Returns the status waitpid gives. A sanitizer's runtime in the tool
// keeps handlers of its own for the faults, which let a fault sent by kill
// go by; it is told to leave them, so that the run meets every signal as
// a plain build does.
int status_after(const fs::path& dir,
                 const std::function<void(pid_t, int)>& stop,
                 const std::vector<int>& ignored = {}) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options =
      "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
      ":handle_segv=0:handle_sigbus=0";
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, "ASAN_OPTIONS=", 13) != 0) {
      environment.push_back(*variable);
    }
  }
  environment.push_back(const_cast<char*>(asan_options.c_str()));
  environment.push_back(nullptr);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  fcntl(pipe_fds[0], F_SETPIPE_SZ, 4096);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (chdir(dir.c_str()) != 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 ||
        dup2(pipe_fds[1], 2) < 0) {
      _exit(127);
    }
    close(pipe_fds[0]);
    for (const int s : ignored) signal(s, SIG_IGN);
    const char* const argv[] = {SECTFLAT_PATH, "disk.d88", "out.bin", nullptr};
    execve(SECTFLAT_PATH, const_cast<char* const*>(argv), environment.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  const int capacity = fcntl(pipe_fds[0], F_GETPIPE_SZ);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int waiting = 0;
  while (std::chrono::steady_clock::now() < deadline &&
         (ioctl(pipe_fds[0], FIONREAD, &waiting) != 0 ||
          waiting < capacity - 200)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop(pid, pipe_fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  close(pipe_fds[0]);
  return wstatus;
}

// Every signal whose default ends the process removes the temporary file
// first and then ends the run as it would have; the old output stays.
TEST_F(Replacement, EverySignalThatEndsTheRunRemovesTheTemporaryFile) {
  put("disk.d88", deleted_disk());
  const std::vector<int> ending = {SIGHUP,    SIGINT,       SIGQUIT, SIGALRM,
                                   SIGTERM,   SIGUSR1,      SIGUSR2, SIGXCPU,
                                   SIGVTALRM, SIGPROF,      SIGSYS,  SIGSEGV,
                                   SIGBUS,    SIGRTMIN + 1, SIGRTMAX};
  for (const int s : ending) {
    SCOPED_TRACE(strsignal(s));
    const int wstatus =
        status_after(dir(), [s](pid_t pid, int) { kill(pid, s); });
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << wstatus;
    EXPECT_EQ(s, WTERMSIG(wstatus));
    EXPECT_EQ((std::set<std::string>{"disk.d88", "out.bin"}), files());
    EXPECT_EQ("the old output\n", get("out.bin"));
  }
  // A reader that goes away ends the run by SIGPIPE at its next warning.
  const int wstatus = status_after(dir(), [](pid_t, int fd) { close(fd); });
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << wstatus;
  EXPECT_EQ(SIGPIPE, WTERMSIG(wstatus));
  EXPECT_EQ((std::set<std::string>{"disk.d88", "out.bin"}), files());
  EXPECT_EQ("the old output\n", get("out.bin"));
}

// A signal ignored when the tool starts stays ignored: the run goes on to
// its end once its messages are read.
TEST_F(Replacement, SignalIgnoredAtStartStaysIgnored) {
  put("disk.d88", deleted_disk());
  const int wstatus =
      status_after(dir(),
                   [](pid_t pid, int fd) {
                     kill(pid, SIGUSR1);
                     char buffer[4096];
                     while (read(fd, buffer, sizeof buffer) > 0) {
                     }
                   },
                   {SIGUSR1});
  ASSERT_TRUE(WIFEXITED(wstatus)) << wstatus;
  EXPECT_EQ(0, WEXITSTATUS(wstatus));
  EXPECT_EQ((std::set<std::string>{"disk.d88", "out.bin"}), files());
  EXPECT_EQ(deleted_disk().size() - 0x2B0 - 1280 * 16, get("out.bin").size());
}

// True when the run |pid| has its temporary file in |dir|: under a name of
// its own there, or unnamed, open on one of its descriptors, which the
// system shows as "DIR/#INODE (deleted)".
bool has_temporary_file(pid_t pid, const fs::path& dir) {
  for (const std::string& name : testing_support::list_dir(dir)) {
    if (name.rfind(".out.bin.", 0) == 0) return true;
  }
  const std::string unnamed = (fs::canonical(dir) / "#").string();
  std::error_code error;
  for (const auto& fd :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const fs::path target = fs::read_symlink(fd.path(), error);
    if (!error && target.string().rfind(unnamed, 0) == 0) return true;
  }
  return false;
}

// The signals that no handler can remove a file for: SIGKILL, and 32 and
// 33, which the C library keeps for itself and refuses handlers for. Where
// the file system makes unnamed files, a run ended by any of them while it
// writes leaves nothing but the old output.
TEST_F(Replacement, SignalsThatCannotBeCaughtLeaveNoTemporaryFile) {
  const int unnamed =
      open(dir().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed < 0) GTEST_SKIP() << "this file system makes no unnamed files";
  close(unnamed);
  put("disk.d88", deleted_disk());
  for (const int s : {SIGKILL, 32, 33}) {
    SCOPED_TRACE(s);
    bool made = false;
    const int wstatus = status_after(dir(), [&](pid_t pid, int) {
      made = has_temporary_file(pid, dir());
      kill(pid, s);
    });
    EXPECT_TRUE(made);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << wstatus;
    EXPECT_EQ(s, WTERMSIG(wstatus));
    EXPECT_EQ((std::set<std::string>{"disk.d88", "out.bin"}), files());
    EXPECT_EQ("the old output\n", get("out.bin"));
  }
}

struct ExchangeCase {
  const char* name;
  /// The output, in the folder "" or "sub/".
  std::string folder;
  /// The number of the exchange of the name that fails (0: none), and how.
  int fail;
  int error;
  /// A D88 disk moved under the name just before its first exchange.
  bool disk_moved_in;
  int status;
  /// What standard error says, as a pattern: XXXXXX stands for the
  /// temporary file's random letters.
  std::string err;
  /// What the output's name then holds: "disk", "flat" or "old".
  std::string output;
  /// What the temporary file holds, when it is left.
  std::string left;
};

void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class LastStep : public testing_support::CliTest,
                 public testing::WithParamInterface<ExchangeCase> {
 protected:
  LastStep() : CliTest(SECTFLAT_PATH) {}
};

// A D88 disk moved under the name between the tool's test and its
// exchange goes back; when the exchange back fails, the run says where the
// disk lies and removes nothing; an exchange that the file system refuses
// at the end replaces nothing.
TEST_P(LastStep, EndsAsTheSystemLetsIt) {
  const ExchangeCase& c = GetParam();
  if (!c.folder.empty()) fs::create_directory(at(c.folder));
  const std::string out = c.folder + "out.bin";
  const std::string disk = testing_support::disk_2d();
  put("disk.d88", disk);
  put(out, "the old output\n");
  put(c.folder + "moved.d88", disk);
  ASSERT_EQ(0, run({"disk.d88", "flat.bin"}).status);
  const std::string flat = get("flat.bin");
  fs::remove(at("flat.bin"));

  std::vector<std::pair<std::string, std::string>> variables = {
      {"EXCHANGE_SHIM_NAME", "out.bin"},
      {"EXCHANGE_SHIM_FAIL", std::to_string(c.fail)},
      {"EXCHANGE_SHIM_ERRNO", std::to_string(c.error)}};
  if (c.disk_moved_in)
    variables.push_back({"EXCHANGE_SHIM_MOVE_IN", "moved.d88"});
  const testing_support::RunResult r =
      run({"disk.d88", out},
          testing_support::preloading(EXCHANGE_SHIM_PATH, variables));
  EXPECT_EQ(c.status, r.status);
  EXPECT_EQ("", r.out);
  const std::string pattern =
      std::regex_replace(c.err, std::regex("XXXXXX"), "[A-Za-z0-9]{6}");
  EXPECT_TRUE(std::regex_match(r.err, std::regex(pattern))) << r.err;

  // What a file holds, by name, so that a failure reads as one.
  const auto holds = [&](const std::string& name) -> std::string {
    const std::string bytes = get(name);
    if (bytes == disk) return "disk";
    if (bytes == flat) return "flat";
    return bytes == "the old output\n" ? "old" : "something else";
  };
  EXPECT_EQ(c.output, holds(out));
  std::set<std::string> expected = {"out.bin"};
  if (!c.disk_moved_in) expected.insert("moved.d88");
  std::string left_name;
  for (const std::string& name : testing_support::list_dir(at(c.folder))) {
    if (name.rfind(".out.bin.", 0) == 0) left_name = name;
  }
  if (!c.left.empty()) {
    ASSERT_FALSE(left_name.empty());
    expected.insert(left_name);
    EXPECT_EQ(c.left, holds(c.folder + left_name));
    EXPECT_NE(
        std::string::npos,
        r.err.find(c.folder.empty() ? "./" + left_name : c.folder + left_name));
  }
  std::set<std::string> in_folder = testing_support::list_dir(at(c.folder));
  if (c.folder.empty()) in_folder.erase("disk.d88");
  EXPECT_EQ(expected, in_folder);
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, LastStep,
    testing::Values(
        ExchangeCase{"disk_goes_back", "", 0, 0, true, 1,
                     "out.bin: is a D88 image, not replaced\n", "disk", ""},
        ExchangeCase{"exchange_back_fails", "", 2, EIO, true, 1,
                     "out.bin: Input/output error; what it held is kept as "
                     "\\./\\.out\\.bin\\.XXXXXX\n",
                     "flat", "disk"},
        ExchangeCase{"exchange_back_fails_in_a_folder", "sub/", 2, EIO, true, 1,
                     "sub/out.bin: Input/output error; what it held is kept "
                     "as sub/\\.out\\.bin\\.XXXXXX\n",
                     "flat", "disk"},
        ExchangeCase{"exchange_refused", "", 1, EINVAL, false, 1,
                     "out.bin: Invalid argument\n", "old", ""}),
    [](const testing::TestParamInfo<ExchangeCase>& info) {
      return std::string(info.param.name);
    });

// A FUSE mirror of a folder (bindfs), whose file system refuses to exchange
// two names: a replaced output there is written in place, through the
// descriptor its keep test was made on, and a D88 disk there is kept.
struct InPlaceCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;  // the input, then the output in mnt/
  /// What the output holds before the run: "" for none.
  std::string before;
  int status;
  std::string err;
  bool replaced;
};

void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

class NoExchange : public testing::TestWithParam<InPlaceCase> {
 protected:
  testing_support::TempDir dir_;
};

TEST_P(NoExchange, OutputIsWrittenInPlace) {
  const InPlaceCase& c = GetParam();
  const fs::path real = dir_.path() / "real";
  const fs::path mirror = dir_.path() / "mnt";
  fs::create_directory(real);
  fs::create_directory(mirror);
  const testing_support::Mount mount("-t fuse.bindfs '" + real.string() + "'",
                                     mirror);
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount bindfs here";
  testing_support::write_file(real / "a", "a");
  testing_support::write_file(real / "b", "b");
  const bool exchanges =
      renameat2(AT_FDCWD, (mirror / "a").c_str(), AT_FDCWD,
                (mirror / "b").c_str(), RENAME_EXCHANGE) == 0;
  fs::remove(real / "a");
  fs::remove(real / "b");
  if (exchanges) GTEST_SKIP() << "this bindfs exchanges names";

  const std::string disk = testing_support::disk_2d();
  const std::string plain(163840, '\x4e');
  testing_support::write_file(dir_.path() / "disk.d88", disk);
  testing_support::write_file(dir_.path() / "plain.bin", plain);
  // What the run writes, made beside the mount first.
  const testing_support::RunResult made =
      testing_support::run_in(dir_.path(), c.program, {c.args[0], "ref"});
  ASSERT_EQ(0, made.status) << made.err;
  const std::string written = testing_support::read_file(dir_.path() / "ref");
  const std::string before = c.before == "disk" ? disk : c.before;
  struct stat old_st {};
  if (!c.before.empty()) {
    testing_support::write_file(real / "out", before);
    ASSERT_EQ(0, stat((real / "out").c_str(), &old_st));
  }

  expect_run(
      testing_support::run_in(dir_.path(), c.program, {c.args[0], "mnt/out"}),
      c.status, "", c.err);
  EXPECT_TRUE((c.replaced ? written : before) ==
              testing_support::read_file(real / "out"))
      << (c.replaced ? "not written" : "not kept");
  if (!c.before.empty()) {
    struct stat st {};
    ASSERT_EQ(0, stat((real / "out").c_str(), &st));
    EXPECT_EQ(old_st.st_ino, st.st_ino);
  }
  EXPECT_EQ((std::set<std::string>{"out"}), testing_support::list_dir(real));
}

INSTANTIATE_TEST_SUITE_P(
    Bindfs, NoExchange,
    testing::Values(
        InPlaceCase{"sectflat_plain",
                    SECTFLAT_PATH,
                    {"disk.d88"},
                    "the old output\n",
                    0,
                    "",
                    true},
        InPlaceCase{
            "sectflat_new", SECTFLAT_PATH, {"disk.d88"}, "", 0, "", true},
        InPlaceCase{"sectflat_disk",
                    SECTFLAT_PATH,
                    {"disk.d88"},
                    "disk",
                    1,
                    "mnt/out: is a D88 image, not replaced\n",
                    false},
        InPlaceCase{"sectpack_plain",
                    SECTPACK_PATH,
                    {"plain.bin"},
                    "the old output\n",
                    0,
                    "",
                    true}),
    [](const testing::TestParamInfo<InPlaceCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
