#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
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
#include "common/unwritable.h"
#include "foundation/atomic_file.h"
#include "foundation/file_read.h"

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

namespace {

using testshell::Unwritable;
using testshell::UnwritableFile;

velo::ReplaceRefusal refusal_of(Unwritable kind) {
  switch (kind) {
    case Unwritable::read_only_file: return velo::ReplaceRefusal::read_only;
    case Unwritable::other_owners_file: return velo::ReplaceRefusal::other_owner;
    case Unwritable::read_only_folder: return velo::ReplaceRefusal::read_only_folder;
  }
  return velo::ReplaceRefusal::none;
}

}  // namespace

// The file's own status decides, for root as for anyone: its owner's write bit, and whose it is.
TEST(AtomicFile, AReplacementIsRefusedByTheFilesModeAndOwner) {
  struct Case {
    mode_t mode;
    uid_t owner;
    velo::ReplaceRefusal want;
  };
  const uid_t me = 1000;
  const Case cases[] = {{0644, me, velo::ReplaceRefusal::none},       {0600, me, velo::ReplaceRefusal::none},
                        {0444, me, velo::ReplaceRefusal::read_only},  {0466, me, velo::ReplaceRefusal::read_only},
                        {0666, 0, velo::ReplaceRefusal::other_owner}, {0444, 1001, velo::ReplaceRefusal::other_owner}};
  for (const Case& c : cases) {
    struct stat st {};
    st.st_mode = S_IFREG | c.mode;
    st.st_uid = c.owner;
    EXPECT_EQ(velo::replace_refusal(st, me), c.want) << std::oct << c.mode << " " << std::dec << c.owner;
  }
}

// What the user may not write is refused before anything is made beside it, with the sentence
// every writer shows, through a link as directly; the file keeps its bytes, mode and owner.
TEST(AtomicFile, WhatTheUserMayNotWriteIsRefusedWithItsSentence) {
  for (const auto& c : testshell::unwritable_cases()) {
    SCOPED_TRACE(c.label);
    Dir d;
    const UnwritableFile target(d.path.string(), c.kind, "doc.pdf", "old");
    if (target.path.empty()) {
      std::printf("%s cannot be made here: skipped\n", c.label);
      continue;
    }
    const std::string sentence = testshell::unwritable_sentence(c.kind, "doc.pdf");
    EXPECT_EQ(velo::write_refusal(target.path, ::geteuid()), refusal_of(c.kind));
    std::string error;
    velo::WriteFailure failure = velo::WriteFailure::none;
    EXPECT_FALSE(velo::write_file_atomically(target.path, "new", &error, &failure));
    EXPECT_EQ(failure, velo::WriteFailure::refused);
    EXPECT_EQ(error, sentence);
    // A writer with its own sentence for other failures shows the refusal's.
    std::string message;
    EXPECT_FALSE(velo::write_file_or_say(target.path, "new", "otherwise", &message));
    EXPECT_EQ(message, sentence);
    // Through a link, which names the file the user chose.
    const fs::path link = d.path / "link.pdf";
    fs::create_symlink(target.path, link);
    EXPECT_FALSE(velo::write_file_atomically(link, "new", &error, &failure));
    EXPECT_EQ(error, testshell::unwritable_sentence(c.kind, "link.pdf"));
    EXPECT_TRUE(target.unchanged("old"));
    EXPECT_EQ(entries(fs::path(target.path).parent_path()), c.kind == Unwritable::read_only_folder ? 1u : 2u);
    EXPECT_EQ(hidden_names(fs::path(target.path).parent_path()), std::vector<std::string>{});
  }
  // A new file in a read-only folder is refused as well; elsewhere the other sentence stands.
  Dir d;
  const UnwritableFile locked(d.path.string(), Unwritable::read_only_folder, "doc.pdf", "old");
  ASSERT_FALSE(locked.path.empty());
  std::string message;
  EXPECT_FALSE(velo::write_file_or_say(locked.folder + "/new.pdf", "x", "otherwise", &message));
  EXPECT_EQ(message, testshell::unwritable_sentence(Unwritable::read_only_folder, "new.pdf"));
  EXPECT_FALSE(fs::exists(locked.folder + "/new.pdf"));
  EXPECT_FALSE(velo::write_file_or_say(d.path / "missing" / "x.pdf", "x", "otherwise", &message));
  EXPECT_EQ(message, "otherwise");
  EXPECT_EQ(velo::write_refusal(d.path / "free.pdf", ::geteuid()), velo::ReplaceRefusal::none);
  EXPECT_TRUE(velo::write_file_or_say(d.path / "free.pdf", "x", "otherwise", &message));
}

// A file system mounted read-only refuses with its own sentence, for root too (in a mount
// namespace of a child's own, where one can be made).
TEST(AtomicFile, AReadOnlyFileSystemIsRefusedWithItsSentence) {
  Dir d;
  const fs::path mount_point = d.path / "mounted";
  fs::create_directory(mount_point);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", mount_point.c_str(), "tmpfs", MS_RDONLY, nullptr) != 0)
      ::_exit(77);
    std::string error;
    velo::WriteFailure failure = velo::WriteFailure::none;
    const bool ok = velo::write_file_atomically(mount_point / "doc.pdf", "x", &error, &failure);
    ::_exit(!ok && failure == velo::WriteFailure::refused &&
                    error == "\xE2\x80\x9C" "doc.pdf\xE2\x80\x9D cannot be written: it is on a read-only file system."
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no read-only file system can be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The status a write reports is the file's as it stands after the rename (which sets its change
// time), so that a later check of the file finds it unchanged.
TEST(AtomicFile, TheWrittenStatusIsTheRenamedFiles) {
  Dir d;
  const fs::path f = d.path / "doc.pdf";
  std::ofstream(f) << "old";
  struct stat written {};
  std::string error;
  ASSERT_TRUE(velo::write_file_atomically(f, "new bytes", &error, nullptr, &written)) << error;
  struct stat now {};
  ASSERT_EQ(::stat(f.c_str(), &now), 0);
  EXPECT_TRUE(velo::same_file_status(written, now));
  // Four bytes rewritten in place and the modification time put back: only the change time tells.
  ASSERT_TRUE(testshell::rewrite_keeping_times(f, 0, "NEW "));
  struct stat after {};
  ASSERT_EQ(::stat(f.c_str(), &after), 0);
  EXPECT_FALSE(velo::same_file_status(written, after));
}

namespace {

// What the referees say of a file's access list (without the name line) and attributes.
std::string access_list_of(const fs::path& f) { return testshell::capture("getfacl -p --omit-header " + testshell::q(f.string()) + " 2>&1"); }
std::string attributes_of(const fs::path& f) {
  return testshell::capture("getfattr -d -m - --absolute-names " + testshell::q(f.string()) + " 2>&1 | grep -v '^security\\.selinux'");
}

bool run_ok(const std::string& cmd) {
  int status = -1;
  testshell::capture(cmd + " 2>&1", &status);
  return status == 0;
}

// Whether `who` (setpriv's --reuid and --regid, no other groups) may append to the file.
bool may_write_as(const std::string& user, const std::string& group, const fs::path& f) {
  return run_ok("setpriv --reuid=" + user + " --regid=" + group + " --clear-groups sh -c 'printf x >> \"$0\"' " +
                testshell::q(f.string()));
}

}  // namespace

// A save keeps the access list, the attributes and the mode of the file it replaces, so that
// those the list names keep their rights and the file's group gains none: a member of the group
// who was not given write access still may not write it.
TEST(AtomicFile, ASaveKeepsTheAccessListTheAttributesAndTheMode) {
  VELO_REQUIRE_TOOLS("setfacl", "getfacl", "setfattr", "getfattr");
  struct Case {
    const char* name;
    mode_t mode;
    const char* list;  // setfacl -m, or empty
    bool daemon_writes;
  };
  const Case cases[] = {{"0644 and a user who may write", 0644, "u:daemon:rw", true},
                        {"0664, the mask narrower than the group", 0664, "u:daemon:rw,m::r", false},
                        {"0640, the group's entry wider than the mask", 0640, "g::rw,u:daemon:r,m::r", false},
                        {"no list", 0600, "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dir d;
    fs::permissions(d.path, fs::perms(0755));
    const fs::path f = d.path / "shared.pdf";
    std::ofstream(f) << "old";
    ::chmod(f.c_str(), c.mode);
    if (*c.list && !run_ok("setfacl -m " + std::string(c.list) + " " + testshell::q(f.string())))
      GTEST_SKIP() << "the temporary folder's file system takes no access lists";
    if (!run_ok("setfattr -n user.origin -v tracemonkey " + testshell::q(f.string())))
      GTEST_SKIP() << "the temporary folder's file system takes no user attributes";
    const std::string list = access_list_of(f), attributes = attributes_of(f);
    const mode_t mode = mode_of(f.string());
    struct stat before {};
    ASSERT_EQ(::stat(f.c_str(), &before), 0);

    std::string error, note;
    ASSERT_TRUE(velo::write_file_atomically(f, "new", &error, nullptr, nullptr, &note)) << error;
    struct stat after {};
    ASSERT_EQ(::stat(f.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was replaced, not rewritten";
    EXPECT_EQ(slurp(f), "new");
    EXPECT_EQ(access_list_of(f), list);
    EXPECT_EQ(attributes_of(f), attributes);
    EXPECT_EQ(mode_of(f.string()), mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(note, "");
    EXPECT_EQ(hidden_names(d.path), std::vector<std::string>{});

    if (::geteuid() == 0 && testshell::tool_exists("setpriv")) {
      // nobody in the file's group: the group's own entry decides, never the mask alone.
      EXPECT_FALSE(may_write_as("nobody", std::to_string(before.st_gid), f));
      EXPECT_EQ(may_write_as("daemon", "daemon", f), c.daemon_writes);
    }
  }
}

// Where the new file cannot take the access list (a file system without them), its mode gives
// the group no more than the list gave it, and the note says what was lost; attributes the new
// file system cannot hold are named too.
TEST(AtomicFile, WhereTheListCannotBeKeptTheGroupGetsNoMoreAndTheNoteSaysSo) {
  VELO_REQUIRE_TOOLS("setfacl", "setfattr");
  struct Case {
    mode_t mode;
    const char* list;
    mode_t want;
  };
  const Case cases[] = {{0644, "u:daemon:rw", 0644}, {0664, "g::r,u:daemon:rw", 0644}, {0660, "g::rw,m::r", 0640},
                        {0600, "g::r,u:daemon:rw,m::rw", 0640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    Dir d;
    const fs::path f = d.path / "shared.pdf", mount_point = d.path / "plain";
    fs::create_directory(mount_point);
    std::ofstream(f) << "old";
    ::chmod(f.c_str(), c.mode);
    if (!run_ok("setfacl -m " + std::string(c.list) + " " + testshell::q(f.string())) ||
        !run_ok("setfattr -n user.origin -v x " + testshell::q(f.string())))
      GTEST_SKIP() << "the temporary folder's file system takes no access lists or attributes";
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      // ramfs keeps neither access lists nor attributes.
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("none", mount_point.c_str(), "ramfs", 0, nullptr) != 0)
        ::_exit(77);
      const fs::path made = mount_point / "shared.pdf";
      const int old_fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
      const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (old_fd < 0 || fd < 0) ::_exit(1);
      const std::string note = velo::detail::keep_access_and_attributes(old_fd, f, fd, made);
      struct stat st {};
      ::fstat(fd, &st);
      const std::string out = std::to_string(st.st_mode & 07777) + "\n" + note;
      if (::write(pipe_fds[1], out.data(), out.size()) != ssize_t(out.size())) ::_exit(1);
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no ramfs can be mounted here (needs root)";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::size_t line = out.find('\n');
    ASSERT_NE(line, std::string::npos) << out;
    const mode_t got = mode_t(std::stoul(out.substr(0, line)));
    EXPECT_EQ(got, c.want) << std::oct << got;
    EXPECT_EQ(got & ~mode_of(f.string()), 0u) << "wider than the old file";
    const std::string note = out.substr(line + 1);
    EXPECT_NE(note.find("\xE2\x80\x9C" "shared.pdf\xE2\x80\x9D was saved, but its access list could not be kept here"),
              std::string::npos)
        << note;
    EXPECT_NE(note.find("could not be kept: user.origin."), std::string::npos) << note;
  }
}

// A file with a second name is written in place: both names see the new version, and the file
// keeps its inode, mode, access list and attributes; nothing is left beside it.
TEST(AtomicFile, AFileWithAnotherNameIsWrittenInPlace) {
  Dir d;
  const fs::path f = d.path / "doc.pdf", other = d.path / "other name.pdf";
  const std::string old_bytes(300 * 1024, 'o');
  testshell::spit(f.string(), old_bytes);
  ::chmod(f.c_str(), 0640);
  fs::create_hard_link(f, other);
  const bool lists = testshell::tool_exists("setfacl") && run_ok("setfacl -m u:daemon:rw " + testshell::q(f.string())) &&
                     run_ok("setfattr -n user.origin -v x " + testshell::q(f.string()));
  const std::string list = lists ? access_list_of(f) : "", attributes = lists ? attributes_of(f) : "";
  struct stat before {};
  ASSERT_EQ(::stat(f.c_str(), &before), 0);
  for (const std::string& bytes : {std::string(200 * 1024 + 7, 'n'), std::string("short"), std::string(500 * 1024, 'l')}) {
    SCOPED_TRACE(bytes.size());
    std::string error;
    struct stat written {};
    ASSERT_TRUE(velo::write_file_atomically(f, bytes, &error, nullptr, &written)) << error;
    EXPECT_EQ(slurp(f), bytes);
    EXPECT_EQ(slurp(other), bytes);
    struct stat after {};
    ASSERT_EQ(::stat(f.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(written.st_ino, before.st_ino);
    EXPECT_EQ(written.st_size, off_t(bytes.size()));
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (lists) {
      EXPECT_EQ(access_list_of(f), list);
      EXPECT_EQ(attributes_of(other), testshell::capture("getfattr -d -m - --absolute-names " + testshell::q(other.string()) +
                                                          " 2>&1 | grep -v '^security\\.selinux'"));
      EXPECT_EQ(attributes_of(f), attributes);
    }
    EXPECT_EQ(hidden_names(d.path), std::vector<std::string>{});
  }
}

namespace {

// The name a save of `f` leaves its complete new version under while it copies it in.
fs::path copy_beside(const fs::path& f, const char* letters = "Ab12cD") {
  struct stat st {};
  ::stat(f.c_str(), &st);
  return f.parent_path() / ("." + f.filename().string() + ".velo-saved-" + std::to_string(st.st_ino) + "-" + letters);
}

}  // namespace

// The complete new version a killed save left is never swept: it is found for the user, who may
// restore it into the file (every name sees it) or discard it. One that another user could have
// put there, of another file, or still held by a live save, is not offered.
TEST(AtomicFile, ACompleteCopyIsOfferedNotSwept) {
  Dir d;
  const fs::path f = d.path / "doc.pdf", other = d.path / "second.pdf";
  testshell::spit(f.string(), "half old, half new");
  fs::create_hard_link(f, other);
  const fs::path copy = copy_beside(f);
  testshell::spit(copy.string(), "the complete new version");
  ::chmod(copy.c_str(), 0600);

  EXPECT_EQ(velo::sweep_dead_leftovers(f), 0);
  fs::path found;
  ASSERT_TRUE(velo::find_complete_copy(f, &found));
  EXPECT_EQ(found, copy);
  fs::path none;
  EXPECT_FALSE(velo::find_complete_copy(other, &none)) << "a copy is of the name it was saved under";

  ::chmod(copy.c_str(), 0620);
  EXPECT_FALSE(velo::find_complete_copy(f, &found)) << "others could have written it";
  ::chmod(copy.c_str(), 0600);
  {
    const int fd = ::open(copy.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    EXPECT_FALSE(velo::find_complete_copy(f, &found)) << "a live save still holds it";
    ::close(fd);
  }
  const fs::path stranger = d.path / ".doc.pdf.velo-saved-1-Zz99zZ";
  testshell::spit(stranger.string(), "another file's");
  ASSERT_TRUE(velo::find_complete_copy(f, &found));
  EXPECT_EQ(found, copy);

  std::string error;
  ASSERT_TRUE(velo::restore_complete_copy(f, copy, &error)) << error;
  EXPECT_EQ(slurp(f), "the complete new version");
  EXPECT_EQ(slurp(other), "the complete new version");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(velo::find_complete_copy(f, &found));
  EXPECT_TRUE(fs::exists(stranger));

  testshell::spit(copy.string(), "unwanted");
  ::chmod(copy.c_str(), 0600);
  EXPECT_TRUE(velo::discard_complete_copy(f, copy));
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(slurp(f), "the complete new version");
}

// A dead save's temporary file goes when the file is only opened; a live save's stays.
TEST(AtomicFile, TheSweepRemovesOnlyDeadSavesLeftovers) {
  Dir d;
  const fs::path f = d.path / "report.pdf";
  std::ofstream(f) << "old";
  std::string dead;
  const pid_t dead_pid = save_killed_mid_write(f, &dead);
  ASSERT_GT(dead_pid, 0);
  ASSERT_FALSE(dead.empty());
  std::string live = dead;
  live.replace(live.find(std::to_string(dead_pid)), std::to_string(dead_pid).size(), std::to_string(::getpid()));
  std::ofstream(d.path / live) << "a save under way";
  EXPECT_EQ(velo::sweep_dead_leftovers(f), 1);
  EXPECT_EQ(hidden_names(d.path), std::vector<std::string>{live});
  EXPECT_EQ(slurp(f), "old");
}

// A save that writes a complete new version supersedes the copy an earlier stopped save left
// (offered later, it would put the older version back), whether the file is replaced or written
// in place; a copy that a live save still holds stays.
TEST(AtomicFile, ASaveSupersedesTheCopyAnEarlierStoppedSaveLeft) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "written in place" : "replaced");
    Dir d;
    const fs::path f = d.path / "doc.pdf";
    testshell::spit(f.string(), "old");
    if (linked) fs::create_hard_link(f, d.path / "second.pdf");
    const fs::path stale = copy_beside(f), held = copy_beside(f, "Hh77hH");
    testshell::spit(stale.string(), "an older version");
    testshell::spit(held.string(), "a live save's");
    ::chmod(stale.c_str(), 0600);
    ::chmod(held.c_str(), 0600);
    const int fd = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    std::string error;
    ASSERT_TRUE(velo::write_file_atomically(f, "the newest", &error)) << error;
    ::close(fd);
    EXPECT_EQ(slurp(f), "the newest");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(held));
  }
}
