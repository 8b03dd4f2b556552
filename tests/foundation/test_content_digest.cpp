// The digest a save compares a file's bytes with: the bytes in memory and the file's bytes agree,
// and a file that is not what its size says (grown, shrunk, gone, a folder) has no digest.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/shell.h"
#include "foundation/content_digest.h"

namespace {

TEST(ContentDigest, TheFilesBytesAndTheBytesInMemoryAgree) {
  const std::string dir = testshell::temp_dir("velo-digest");
  const std::string path = dir + "/f.bin";
  // Past one piece of the reader, with every byte value.
  std::string bytes;
  for (int i = 0; i < (3 << 20) + 17; ++i) bytes += char(i * 131 % 256);
  testshell::spit(path, bytes);
  const velo::ContentDigest held = velo::digest_of(bytes);
  ASSERT_TRUE(held.known);
  EXPECT_TRUE(velo::file_digest(path, off_t(bytes.size())) == held);
  bytes[bytes.size() / 2] ^= 1;
  EXPECT_FALSE(velo::digest_of(bytes) == held);
  testshell::spit(path, bytes);
  EXPECT_FALSE(velo::file_digest(path, off_t(bytes.size())) == held);
  // Not the size asked for, not a regular file, not there: unknown, never equal.
  EXPECT_FALSE(velo::file_digest(path, off_t(bytes.size()) - 1).known);
  EXPECT_FALSE(velo::file_digest(path, off_t(bytes.size()) + 1).known);
  EXPECT_FALSE(velo::file_digest(dir, 4096).known);
  EXPECT_FALSE(velo::file_digest(dir + "/none", 0).known);
  EXPECT_FALSE(velo::ContentDigest{} == velo::ContentDigest{});
  EXPECT_TRUE(velo::digest_of("").known);
  testshell::remove_dir(dir);
}

velo::ContentDigest& digest_before_exit() {
  static velo::ContentDigest d;
  return d;
}

// A save's digest is made apart on a worker that may still run as the process exits: the digest
// made in the process's last exit handler (after any cleanup a library registered later) is the
// one made before exit began.
TEST(ContentDigest, MadeTheSameWhileTheProcessExits) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::atexit([] { ::_exit(velo::digest_of("the saved bytes") == digest_before_exit() ? 0 : 3); });
    digest_before_exit() = velo::digest_of("the saved bytes");
    std::exit(digest_before_exit().known ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The digest of a file as it was read earlier: only while the file is still the one read (the
// same status), so that a later save never takes another file's bytes for those it opened.
TEST(ContentDigest, AFileAsReadHasItsDigestOnlyWhileItIsStillThatFile) {
  const std::string dir = testshell::temp_dir("velo-digest-read");
  const std::string path = dir + "/f.bin";
  std::string bytes;
  for (int i = 0; i < (1 << 20) + 5; ++i) bytes += char(i * 7 % 256);
  testshell::spit(path, bytes);
  struct stat as_read {};
  ASSERT_EQ(::stat(path.c_str(), &as_read), 0);
  EXPECT_TRUE(velo::file_digest_as_read(path, as_read) == velo::digest_of(bytes));
  // The same bytes in another file put in its place, the file grown, a folder, nothing there.
  testshell::spit(dir + "/g.bin", bytes);
  ASSERT_EQ(::rename((dir + "/g.bin").c_str(), path.c_str()), 0);
  EXPECT_FALSE(velo::file_digest_as_read(path, as_read).known);
  ASSERT_EQ(::stat(path.c_str(), &as_read), 0);
  EXPECT_TRUE(velo::file_digest_as_read(path, as_read) == velo::digest_of(bytes));
  {
    std::ofstream grow(path, std::ios::binary | std::ios::app);
    grow << "x";
  }
  EXPECT_FALSE(velo::file_digest_as_read(path, as_read).known);
  struct stat folder {};
  ASSERT_EQ(::stat(dir.c_str(), &folder), 0);
  EXPECT_FALSE(velo::file_digest_as_read(dir, folder).known);
  EXPECT_FALSE(velo::file_digest_as_read(dir + "/none", as_read).known);
  testshell::remove_dir(dir);
}

}  // namespace
