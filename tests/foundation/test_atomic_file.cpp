#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/shell.h"
#include "foundation/atomic_file.h"

namespace fs = std::filesystem;

namespace {

using testshell::slurp;

using testshell::mode_of;

size_t entries(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().empty() ? 0 : 1;
  return n;
}

struct Dir {
  fs::path path = testshell::temp_dir("velo-atomic");
  ~Dir() { testshell::remove_dir(path.string()); }
};

// The names in the folder that start with a dot: a save's own files hide so.
std::vector<std::string> hidden_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Saves `target` in a child process that the file-size limit's signal kills in the middle of
// its write; returns the child's number and sets *left to the file it left behind.
pid_t save_killed_mid_write(const fs::path& target, std::string* left) {
  const std::vector<std::string> before = hidden_names(target.parent_path());
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    velo::write_file_atomically(target, std::string(64 * 1024, 'x'), nullptr);
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) return -1;
  for (const std::string& name : hidden_names(target.parent_path()))
    if (std::find(before.begin(), before.end(), name) == before.end()) *left = name;
  return child;
}

}  // namespace

TEST(AtomicFile, ReplacesKeepingTheModeAndLeavesNothingBeside) {
  Dir d;
  const fs::path f = d.path / "out.pdf";
  std::ofstream(f) << "old";
  ::chmod(f.c_str(), 0640);
  std::string error;
  ASSERT_TRUE(velo::write_file_atomically(f, "new bytes", &error)) << error;
  EXPECT_EQ(slurp(f), "new bytes");
  EXPECT_EQ(mode_of(f), 0640u);
  EXPECT_EQ(entries(d.path), 1u);
}

TEST(AtomicFile, NewFileTakesTheUmask) {
  Dir d;
  const mode_t old = ::umask(027);
  std::string error;
  const bool ok = velo::write_file_atomically(d.path / "n.pdf", "x", &error);
  ::umask(old);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(mode_of(d.path / "n.pdf"), 0640u);
}

TEST(AtomicFile, ThroughASymbolicLinkTheLinkedFileIsReplaced) {
  Dir d;
  fs::create_directory(d.path / "real");
  const fs::path real = d.path / "real" / "doc.pdf";
  std::ofstream(real) << "old";
  ::chmod(real.c_str(), 0600);
  fs::create_symlink("real/doc.pdf", d.path / "link.pdf");
  fs::create_symlink(d.path / "link.pdf", d.path / "link2.pdf");
  std::string error;
  ASSERT_TRUE(velo::write_file_atomically(d.path / "link2.pdf", "new", &error)) << error;
  EXPECT_TRUE(fs::is_symlink(d.path / "link.pdf"));
  EXPECT_TRUE(fs::is_symlink(d.path / "link2.pdf"));
  EXPECT_EQ(slurp(real), "new");
  EXPECT_EQ(mode_of(real), 0600u);
  EXPECT_EQ(entries(d.path / "real"), 1u);
}

TEST(AtomicFile, FailureLeavesTheTargetAndNoTemporaryFile) {
  Dir d;
  std::string error;
  fs::create_directory(d.path / "dir.pdf");
  EXPECT_FALSE(velo::write_file_atomically(d.path / "dir.pdf", "x", &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos);
  EXPECT_FALSE(velo::write_file_atomically(d.path / "missing" / "x.pdf", "x", &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos);
  if (::geteuid() != 0) {
    // A folder the process may not write into: the old file stays as it was.
    fs::create_directory(d.path / "ro");
    const fs::path f = d.path / "ro" / "doc.pdf";
    std::ofstream(f) << "old";
    ::chmod((d.path / "ro").c_str(), 0555);
    EXPECT_FALSE(velo::write_file_atomically(f, "new", &error));
    ::chmod((d.path / "ro").c_str(), 0755);
    EXPECT_EQ(slurp(f), "old");
    EXPECT_EQ(entries(d.path / "ro"), 1u);
  }
  fs::create_symlink("a.pdf", d.path / "b.pdf");
  fs::create_symlink("b.pdf", d.path / "a.pdf");
  EXPECT_FALSE(velo::write_file_atomically(d.path / "a.pdf", "x", &error));
}

// What is not a file stays what it is: a pipe named as a dump's target (as /dev/null might be,
// which root could otherwise replace for every process) is refused and left in place.
TEST(AtomicFile, APipeOrFolderIsNeverRenamedOver) {
  Dir d;
  const fs::path pipe = d.path / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directory(d.path / "folder");
  for (const fs::path& target : {pipe, d.path / "folder"}) {
    errno = 0;
    EXPECT_FALSE(velo::replace_file(target, "x", 0644)) << target;
    EXPECT_NE(errno, 0) << target;
  }
  struct stat st {};
  ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(fs::is_directory(d.path / "folder"));
  EXPECT_EQ(hidden_names(d.path), std::vector<std::string>{}) << "nothing left beside";
}

TEST(AtomicFile, DanglingLinkCreatesTheFileItNames) {
  Dir d;
  fs::create_symlink("target.pdf", d.path / "link.pdf");
  std::string error;
  ASSERT_TRUE(velo::write_file_atomically(d.path / "link.pdf", "x", &error)) << error;
  EXPECT_TRUE(fs::is_symlink(d.path / "link.pdf"));
  EXPECT_EQ(slurp(d.path / "target.pdf"), "x");
}

TEST(AtomicFile, FailureTellsWhetherTheNewFileWasMade) {
  Dir d;
  std::string error;
  velo::WriteFailure failure = velo::WriteFailure::write;
  EXPECT_FALSE(velo::write_file_atomically(d.path / "missing" / "x.pdf", "x", &error, &failure));
  EXPECT_EQ(failure, velo::WriteFailure::create);
  fs::create_directory(d.path / "dir.pdf");
  EXPECT_FALSE(velo::write_file_atomically(d.path / "dir.pdf", "x", &error, &failure));
  EXPECT_EQ(failure, velo::WriteFailure::create);
  ASSERT_TRUE(velo::write_file_atomically(d.path / "ok.pdf", "x", &error, &failure));
  EXPECT_EQ(failure, velo::WriteFailure::none);
}

// Legal names up to NAME_MAX bytes, multi-byte ones among them, are replaced like short ones.
TEST(AtomicFile, ALongLegalNameIsReplacedInPlace) {
  Dir d;
  const long name_max = ::pathconf(d.path.c_str(), _PC_NAME_MAX);
  if (name_max < 255) GTEST_SKIP() << "the temporary folder's names are shorter than 255 bytes";
  std::string cjk;
  for (int i = 0; i < 83; ++i) cjk += "\xE5\xA0\xB1";  // 報, three bytes each
  for (const std::string& name : {std::string(244, 'a') + ".pdf", cjk + ".pdf", std::string(251, 'b') + ".pdf"}) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes");
    const fs::path f = d.path / name;
    std::ofstream(f) << "old";
    ASSERT_TRUE(fs::exists(f));
    std::string error;
    EXPECT_TRUE(velo::write_file_atomically(f, "new", &error)) << error;
    EXPECT_EQ(slurp(f), "new");
    fs::remove(f);
    EXPECT_EQ(entries(d.path), 0u);
  }
}

// A save killed in the middle of its write leaves its temporary file; the next save of that
// document removes it, but never the file of a save whose process still runs, one another
// process holds locked (a save from another machine sharing the folder), or another document's.
TEST(AtomicFile, TheNextSaveRemovesOnlyTheLeftoversOfDeadSaves) {
  Dir d;
  const fs::path f = d.path / "report.pdf";
  std::ofstream(f) << "old";
  std::string dead, locked, other;
  const pid_t dead_pid = save_killed_mid_write(f, &dead);
  ASSERT_GT(dead_pid, 0);
  ASSERT_FALSE(dead.empty()) << "the killed save left nothing";
  ASSERT_GT(save_killed_mid_write(f, &locked), 0);
  ASSERT_GT(save_killed_mid_write(d.path / "other.pdf", &other), 0);
  ASSERT_FALSE(locked.empty());
  ASSERT_FALSE(other.empty());
  EXPECT_EQ(slurp(f), "old");

  const std::string pid_text = std::to_string(dead_pid);
  const std::size_t at = dead.find(pid_text);
  ASSERT_NE(at, std::string::npos) << dead << " does not name the process that made it";
  std::string live = dead;
  live.replace(at, pid_text.size(), std::to_string(::getpid()));
  std::ofstream(d.path / live) << "a save under way";

  const int lock_fd = ::open((d.path / locked).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock_fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(lock_fd, F_OFD_SETLK, &lock), 0);

  std::string error;
  ASSERT_TRUE(velo::write_file_atomically(f, "new", &error)) << error;
  ::close(lock_fd);
  EXPECT_EQ(slurp(f), "new");
  std::vector<std::string> want = {live, locked, other};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(hidden_names(d.path), want);
}
