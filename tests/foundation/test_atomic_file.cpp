#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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
