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

}  // namespace
