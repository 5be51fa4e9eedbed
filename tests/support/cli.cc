#include "cli.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/blkpg.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "floppy-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and |pattern| is the
  // folder's real name only after the call.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code does not throw for a failed removal, which matters in a
  // destructor. Links are removed, not followed, so a link to /dev/full costs only the link.
  std::filesystem::remove_all(path_, ignored);
}

RunResult run_in(const std::filesystem::path& dir, const std::string& program,
                 const std::vector<std::string>& args,
                 const std::vector<int>& closed) {
  RunOptions options;
  options.closed = closed;
  return run_in(dir, program, args, options);
}

RunResult run_in(const std::filesystem::path& dir, const std::string& program,
                 const std::vector<std::string>& args,
                 const RunOptions& options) {
  TempDir capture;
  const std::string out_path = (capture.path() / "stdout").string();
  const std::string err_path = (capture.path() / "stderr").string();

  // A tool run as another user is run from a copy in a folder that user
  // may enter, wherever the build folder lies.
  TempDir tool_copy;
  std::string executable = program;
  if (options.user) {
    const std::filesystem::path copy =
        tool_copy.path() / std::filesystem::path(program).filename();
    std::filesystem::copy_file(program, copy);
    std::filesystem::permissions(tool_copy.path(),
                                 std::filesystem::perms::owner_all |
                                     std::filesystem::perms::group_read |
                                     std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_read |
                                     std::filesystem::perms::others_exec);
    executable = copy.string();
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  if (options.stdout_pipe && pipe(pipe_fds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0 || chdir(dir.c_str()) != 0) _exit(127);
    const int out =
        options.stdout_pipe ? pipe_fds[1]
        : !options.stdout_file.empty()
            ? open(options.stdout_file.c_str(), O_WRONLY)
            : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err =
        !options.stderr_file.empty()
            ? open(options.stderr_file.c_str(), O_WRONLY)
            : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(err, 2) < 0) {
      _exit(127);
    }
    for (const int fd : {in, out, err, pipe_fds[0]}) {
      if (fd > 2) close(fd);
    }
    for (const int fd : options.closed) close(fd);
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (options.timeout_seconds > 0) alarm(options.timeout_seconds);
    if (options.user) {
      const gid_t group = *options.user;
      if (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 ||
          setresuid(*options.user, *options.user, *options.user) != 0) {
        _exit(127);
      }
    }
    for (const std::string& variable : options.environment) {
      const std::size_t equals = variable.find('=');
      if (equals == std::string::npos ||
          setenv(variable.substr(0, equals).c_str(),
                 variable.c_str() + equals + 1, 1) != 0) {
        _exit(127);
      }
    }
    execv(executable.c_str(), argv.data());
    _exit(127);
  }
  RunResult result;
  if (options.stdout_pipe) {
    close(pipe_fds[1]);
    char buffer[65536];
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
      result.out.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_fds[0]);
  }
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) != pid) throw std::runtime_error("waitpid");
  result.status =
      WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (!options.stdout_pipe && options.stdout_file.empty()) {
    result.out = read_file(out_path);
  }
  if (options.stderr_file.empty()) result.err = read_file(err_path);
  return result;
}

NameSwapper::NameSwapper(const std::filesystem::path& dir,
                         const std::string& name, const std::string& target) {
  const std::string path = (dir / name).string();
  const std::string link = path + ".link";
  const std::string plain = path + ".plain";
  thread_ = std::thread([this, path, link, plain, target] {
    while (!done_) {
      symlink(target.c_str(), link.c_str());
      // rename replaces the old entry in one step, so after the first round |name| always exists
      // as one kind or the other.
      rename(link.c_str(), path.c_str());
      close(open(plain.c_str(), O_WRONLY | O_CREAT, 0644));
      rename(plain.c_str(), path.c_str());
    }
  });
}

NameSwapper::~NameSwapper() {
  done_ = true;
  // A thread must be joined before its object is destroyed, or the program terminates. The loop
  // tests done_ once a round, so the current round finishes first.
  thread_.join();
}

LoopDevice::LoopDevice(const std::filesystem::path& file, bool partitioned)
    : LoopDevice(file, std::string(partitioned ? "--partscan" : "")) {}

LoopDevice::LoopDevice(const std::filesystem::path& file,
                       const std::string& options) {
  const std::string command = "losetup --find --show " + options + " '" +
                              file.string() + "' 2>/dev/null";
  std::FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return;
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, out) != nullptr;
  if (pclose(out) != 0 || !got) return;
  name_ = line;
  if (!name_.empty() && name_.back() == '\n') name_.pop_back();
}

LoopDevice::~LoopDevice() {
  if (name_.empty()) return;
  const std::string command = "losetup -d '" + name_ + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "could not detach %s\n", name_.c_str());
  }
}

bool add_partition(const std::string& loop, int number, long long start,
                   long long bytes, const std::filesystem::path& node) {
  const int fd = open(loop.c_str(), O_RDONLY);
  if (fd < 0) return false;
  blkpg_partition partition{};
  partition.start = start;
  partition.length = bytes;
  partition.pno = number;
  blkpg_ioctl_arg arg{};
  arg.op = BLKPG_ADD_PARTITION;
  arg.datalen = sizeof partition;
  arg.data = &partition;
  const bool added = ioctl(fd, BLKPG, &arg) == 0;
  close(fd);
  if (!added) return false;
  // The kernel numbers the partition; /sys tells its device number.
  const std::string name = std::filesystem::path(loop).filename().string();
  // For /dev/loop0 and number 1 this is /sys/block/loop0/loop0p1/dev, holding text such as
  // "259:3".
  std::ifstream dev("/sys/block/" + name + "/" + name + "p" +
                    std::to_string(number) + "/dev");
  unsigned device_major = 0;
  unsigned device_minor = 0;
  char colon = 0;
  if (!(dev >> device_major >> colon >> device_minor) || colon != ':') {
    return false;
  }
  return mknod(node.c_str(), S_IFBLK | 0600,
               makedev(device_major, device_minor)) == 0;
}

Mount::Mount(const std::string& options, const std::filesystem::path& point)
    : point_(point) {
  const std::string command =
      "mount " + options + " '" + point.string() + "' 2>/dev/null";
  mounted_ = std::system(command.c_str()) == 0;
}

Mount::~Mount() {
  if (!mounted_) return;
  const std::string command = "umount '" + point_.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) == 0) return;
  // A lazy unmount takes the mount out of the folder tree at once and lets the kernel finish when
  // its last user is gone.
  const std::string lazy = "umount -l '" + point_.string() + "'";
  if (std::system(lazy.c_str()) != 0) {
    std::fprintf(stderr, "could not unmount %s\n", point_.c_str());
  }
}

bool make_ext4(const std::filesystem::path& image, long long bytes) {
  return make_file_system("mkfs.ext4 -q -F", {image}, bytes);
}

bool make_file_system(const std::string& mkfs,
                      const std::vector<std::filesystem::path>& images,
                      long long bytes) {
  std::string command = mkfs;
  for (const std::filesystem::path& image : images) {
    {
      std::ofstream out(image, std::ios::binary | std::ios::trunc);
      if (!out) return false;
    }
    std::error_code error;
    std::filesystem::resize_file(image, static_cast<std::uintmax_t>(bytes),
                                 error);
    if (error) return false;
    command += " '" + image.string() + "'";
  }
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

FrozenFileSystem::FrozenFileSystem(const std::filesystem::path& point) {
  fd_ = open(point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  frozen_ = fd_ >= 0 && ioctl(fd_, FIFREEZE, 0) == 0;
}

FrozenFileSystem::~FrozenFileSystem() {
  if (frozen_ && ioctl(fd_, FITHAW, 0) != 0) {
    std::fprintf(stderr, "could not thaw a frozen file system\n");
  }
  if (fd_ >= 0) close(fd_);
}

namespace {

const std::string& long_name() {
  static const std::string name(250, 'd');
  return name;
}

}  // namespace

DeepFolder::DeepFolder(const std::filesystem::path& dir,
                       const std::string& name, int levels)
    : folder_(dir / name), spare_(dir / (name + ".spare")) {
  const std::string inner = (spare_ / long_name()).string();
  while (levels_ < levels) {
    if (mkdir(spare_.c_str(), 0700) != 0) break;
    if (rename(folder_.c_str(), inner.c_str()) != 0) {
      rmdir(spare_.c_str());
      break;
    }
    if (rename(spare_.c_str(), folder_.c_str()) != 0) {
      rename(inner.c_str(), folder_.c_str());
      rmdir(spare_.c_str());
      break;
    }
    ++levels_;
  }
  made_ = levels_ == levels;
  if (!made_) {
    while (levels_ > 0 && lift()) {
    }
  }
}

bool DeepFolder::lift() {
  const std::string inner = (spare_ / long_name()).string();
  if (rename(folder_.c_str(), spare_.c_str()) != 0 ||
      rename(inner.c_str(), folder_.c_str()) != 0 ||
      rmdir(spare_.c_str()) != 0) {
    std::fprintf(stderr, "could not move %s back\n", folder_.c_str());
    return false;
  }
  --levels_;
  return true;
}

DeepFolder::~DeepFolder() {
  while (levels_ > 0 && lift()) {
  }
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::set<std::string> list_dir(const std::filesystem::path& dir) {
  // A set gives an order independent of the directory's own, so tests can compare whole listings.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace testing_support
