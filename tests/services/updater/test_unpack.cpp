// Unpacking in process, so that the sanitizer pass watches libzip and our reading of it on the
// hostile archives make_package.py writes (package_cli.py checks the same archives' messages
// through velotool).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/shell.h"
#include "services/updater/unpack.h"

namespace {

namespace fs = std::filesystem;

// Generates a set of archives with a Python script, unpacks them one after another and compares
// the result, the file count and the error text with a table. It then looks at where files landed,
// and ends with two inputs that fail before any entry is read. Python 3 must be on the path, or
// the test stops at the script's exit status.
TEST(Unpack, HostileArchivesWriteNothingOutside) {
  const std::string root = testshell::temp_dir("velo-upd-unpack");
  const std::string made = root + "/hostile";
  int status = -1;
  testshell::capture("python3 " + testshell::q(std::string(VELO_SOURCE_DIR) + "/tests/updater/make_package.py") +
                         " hostile " + testshell::q(made),
                     &status);
  ASSERT_EQ(status, 0);
  struct Case {
    const char* name;
    bool ok;
    std::uint64_t files;
  };
  const Case cases[] = {{"dotdot.zip", false, 0}, {"abs.zip", false, 0},  {"drive.zip", false, 0},
                        {"link.zip", false, 0},   {"many.zip", false, 0}, {"zeros.zip", false, 0},
                        {"liar.zip", false, 0},   {"setuid.zip", true, 2}};
  for (const Case& c : cases) {
    // The staging folder sits one level inside a box of its own, so an entry that climbs out by
    // one folder still lands where the walk below finds it.
    const std::string box = root + "/box-" + c.name;
    fs::create_directories(box);
    veloupdate::UnpackResult r;
    EXPECT_EQ(veloupdate::unpack_update_package(made + "/" + c.name, box + "/staging", &r), c.ok) << c.name;
    EXPECT_EQ(r.files, c.files) << c.name;
    // The error text is empty exactly when unpacking succeeds.
    EXPECT_EQ(r.error.empty(), c.ok) << c.name << ": " << r.error;
    for (const auto& e : fs::recursive_directory_iterator(box))
      EXPECT_EQ(e.path().string().rfind(box + "/staging", 0), 0u) << c.name << " wrote " << e.path();
  }
  veloupdate::UnpackResult r;
  EXPECT_FALSE(veloupdate::unpack_update_package(root + "/missing.zip", root + "/out", &r));
  EXPECT_EQ(r.error, "the package could not be read");
  // This file can be opened but is too short to be an archive, so its message differs from the
  // missing file's.
  testshell::spit(root + "/short.zip", "PK\x05\x06");
  EXPECT_FALSE(veloupdate::unpack_update_package(root + "/short.zip", root + "/out", &r));
  EXPECT_EQ(r.error, "the package is not a zip archive");
  testshell::remove_dir(root);
}

}  // namespace
