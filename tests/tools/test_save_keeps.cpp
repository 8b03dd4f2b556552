// What velotool's saves keep of the file they write over: its access list, attributes, mode and
// owner; its other names (a file with a hard link is written in place, and a kill at any moment
// of that save leaves one complete version); and under a file-size limit the old file, with the
// error said and nothing left beside it. Referees: getfacl, getfattr, setpriv, the bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/shell.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace fs = std::filesystem;
using testshell::q;
using testshell::slurp;
using velotest::member;

namespace {

struct Dir {
  fs::path path = testshell::temp_dir("velotool-keeps");
  ~Dir() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(path.string());
  }
};

// A one-page PDF of about `size` bytes (its content a long run of empty groups), so that a save
// of it takes many pieces.
std::string big_pdf(std::size_t size) {
  std::string content;
  while (content.size() < size) content += "q Q\n";
  content += "0 0 1 rg 100 100 200 300 re f\n";
  std::vector<std::size_t> at;
  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  for (std::size_t i = 0; i < 4; ++i) {
    at.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (std::size_t offset : at) {
    std::string n = std::to_string(offset);
    pdf += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

fs::path rotate_script(const Dir& d) {
  const fs::path p = d.path / "rotate.json";
  std::ofstream(p) << R"([{"op":"rotate-pages","pages":[1],"degrees":90}])";
  return p;
}

std::vector<std::string> hidden_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs a shell command line; the exit status, or 128 + the signal that ended it.
int shell_status(const std::string& cmd) {
  const int status = std::system(cmd.c_str());
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string velotool_line(const std::string& args) { return std::string("'") + VELOTOOL_PATH + "' " + args; }

bool run_ok(const std::string& cmd) { return shell_status(cmd + " >/dev/null 2>&1") == 0; }

std::string access_list_of(const fs::path& f) { return testshell::capture("getfacl -p --omit-header " + q(f.string()) + " 2>&1"); }
std::string attributes_of(const fs::path& f) {
  return testshell::capture("getfattr -d -m - --absolute-names " + q(f.string()) + " 2>&1 | grep -v '^security\\.selinux'");
}

}  // namespace

// velotool edit FILE SCRIPT -o FILE keeps what the file had: its access list, its user
// attribute, its mode and owner; the group's member who was not given write access may not
// write it after the save, the user the list names still may.
TEST(VelotoolSaveKeeps, TheAccessListAttributesModeAndOwner) {
  VELO_REQUIRE_TOOLS("setfacl", "getfacl", "setfattr", "getfattr");
  for (const char* list : {"u:daemon:rw", "u:daemon:rw,m::r"}) {
    SCOPED_TRACE(list);
    Dir d;
    fs::permissions(d.path, fs::perms(0755));
    const fs::path f = d.path / "shared.pdf";
    testshell::spit(f.string(), big_pdf(4096));
    ::chmod(f.c_str(), 0644);
    if (!run_ok("setfacl -m " + std::string(list) + " " + q(f.string())) ||
        !run_ok("setfattr -n user.origin -v tracemonkey " + q(f.string())))
      GTEST_SKIP() << "the temporary folder's file system takes no access lists or attributes";
    const std::string acl = access_list_of(f), attributes = attributes_of(f);
    struct stat before {};
    ASSERT_EQ(::stat(f.c_str(), &before), 0);
    const auto r = velotest::run_velotool("edit " + q(f.string()) + " " + q(rotate_script(d).string()) + " -o " + q(f.string()));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(member(member(velotest::parse_json(r.out), "save"), "note").type, velowin::JsonValue::kNull) << r.out;
    struct stat after {};
    ASSERT_EQ(::stat(f.c_str(), &after), 0);
    EXPECT_NE(slurp(f.string()).find("/Rotate 90"), std::string::npos);
    EXPECT_EQ(access_list_of(f), acl);
    EXPECT_EQ(attributes_of(f), attributes);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (::geteuid() != 0 || !testshell::tool_exists("setpriv")) continue;
    const std::string append = " sh -c 'printf x >> \"$0\"' " + q(f.string());
    EXPECT_FALSE(run_ok("setpriv --reuid=nobody --regid=" + std::to_string(after.st_gid) + " --clear-groups" + append));
    EXPECT_EQ(run_ok("setpriv --reuid=daemon --regid=daemon --clear-groups" + append), std::string(list) == "u:daemon:rw");
  }
}

// A file with a second name: the save writes it in place, so the other name sees the new
// version. Killed at each moment of that save (the test's own stop, K = 1, 2, ...), the file
// holds the old version or the new one whole; or, while the new one was being copied in, the
// complete new version waits beside it, which the next open reports and restores. A dead save's
// half-written temporary file goes at that open.
TEST(VelotoolSaveKeeps, AKillAtAnyMomentOfALinkedSaveLeavesOneCompleteVersion) {
  Dir ref;
  const std::string old_bytes = big_pdf(1200 * 1024);
  testshell::spit((ref.path / "in.pdf").string(), old_bytes);
  const fs::path script = rotate_script(ref);
  ASSERT_EQ(velotest::run_velotool("edit " + q((ref.path / "in.pdf").string()) + " " + q(script.string()) + " -o " +
                                   q((ref.path / "new.pdf").string()))
                .exit_code,
            0);
  const std::string new_bytes = slurp((ref.path / "new.pdf").string());
  ASSERT_NE(new_bytes, old_bytes);

  int kills = 0, copies_offered = 0;
  bool finished = false;
  for (int k = 1; k <= 200 && !finished; ++k) {
    SCOPED_TRACE("stopped at moment " + std::to_string(k));
    Dir d;
    const fs::path f = d.path / "doc.pdf", other = d.path / "other name.pdf";
    testshell::spit(f.string(), old_bytes);
    fs::create_hard_link(f, other);
    const int status = shell_status("VELO_TEST_KILL_SAVE_AT=" + std::to_string(k) + " exec " +
                                    velotool_line("edit " + q(f.string()) + " " + q(script.string()) + " -o " +
                                                  q(f.string())) +
                                    " >/dev/null 2>&1");
    if (status == 0) {
      finished = true;
    } else {
      ASSERT_EQ(status, 128 + SIGKILL);
      ++kills;
    }
    const std::string now = slurp(f.string());
    EXPECT_EQ(slurp(other.string()), now) << "the two names are one file";
    const auto r = velotest::run_velotool("leftovers " + q(f.string()));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const velowin::JsonValue v = velotest::parse_json(r.out);
    const velowin::JsonValue& copy = member(v, "complete_copy");
    EXPECT_EQ(hidden_names(d.path).size(), copy.type == velowin::JsonValue::kString ? 1u : 0u)
        << "a dead save's temporary file outlived the open";
    if (copy.type == velowin::JsonValue::kString) {
      ++copies_offered;
      EXPECT_EQ(slurp(copy.text), new_bytes);
      const auto restored = velotest::run_velotool("leftovers " + q(f.string()) + " --restore");
      ASSERT_EQ(restored.exit_code, 0) << restored.out;
      EXPECT_EQ(slurp(f.string()), new_bytes);
      EXPECT_EQ(slurp(other.string()), new_bytes);
      EXPECT_EQ(hidden_names(d.path), std::vector<std::string>{});
    } else {
      EXPECT_TRUE(now == old_bytes || now == new_bytes) << "neither version is whole, and no copy waits";
    }
    if (finished) {
      EXPECT_EQ(now, new_bytes);
    }
  }
  EXPECT_TRUE(finished);
  EXPECT_GE(kills, 20);
  EXPECT_GT(copies_offered, 0);
}

// Under a file-size limit smaller than the output, every velotool save fails with the error and
// exit 1: the old file stays whole and nothing is left beside it.
TEST(VelotoolSaveKeeps, AFileSizeLimitFailsTheSaveAndKeepsTheOldFile) {
  for (const char* command : {"edit", "save"}) {
    for (bool linked : {false, true}) {
      SCOPED_TRACE(std::string(command) + (linked ? ", a file with another name" : ""));
      Dir d;
      const fs::path in = d.path / "in.pdf", out = d.path / "out.pdf";
      testshell::spit(in.string(), big_pdf(600 * 1024));
      const std::string old_out = big_pdf(4096);
      testshell::spit(out.string(), old_out);
      if (linked) fs::create_hard_link(out, d.path / "out link.pdf");
      const std::string args = std::string(command) + " " + q(in.string()) +
                               (std::string(command) == "edit" ? " " + q(rotate_script(d).string()) : "") +
                               " -o " + q(out.string()) + " --save full";
      // dash counts 512-byte blocks: 200 KiB.
      const std::string err = (d.path / "stderr.txt").string();
      const int status = shell_status("ulimit -f 400; exec " + velotool_line(args) + " >/dev/null 2>" + q(err));
      EXPECT_EQ(status, 1);
      EXPECT_NE(slurp(err).find("File too large"), std::string::npos) << slurp(err);
      EXPECT_EQ(slurp(out.string()), old_out);
      EXPECT_EQ(hidden_names(d.path), std::vector<std::string>{});
    }
  }
}

// Opening a file removes what a dead save of it left, never a live save's file.
TEST(VelotoolSaveKeeps, OpeningAFileSweepsADeadSavesLeftoverOnly) {
  Dir d;
  const fs::path f = d.path / "doc.pdf";
  const std::string old_bytes = big_pdf(600 * 1024);
  testshell::spit(f.string(), old_bytes);
  // Stopped halfway through writing its temporary file.
  ASSERT_EQ(shell_status("VELO_TEST_KILL_SAVE_AT=3 exec " +
                         velotool_line("edit " + q(f.string()) + " " + q(rotate_script(d).string()) + " -o " +
                                       q(f.string())) +
                         " >/dev/null 2>&1"),
            128 + SIGKILL);
  const std::vector<std::string> left = hidden_names(d.path);
  ASSERT_EQ(left.size(), 1u);
  const std::string live = ".doc.pdf.velo-save-" + std::to_string(::getpid()) + "-Ab12cD";
  testshell::spit((d.path / live).string(), "a save under way");
  const auto r = velotest::run_velotool("save " + q(f.string()) + " -o " + q((d.path / "copy.pdf").string()));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(hidden_names(d.path), std::vector<std::string>{live});
  EXPECT_EQ(slurp(f.string()), old_bytes);
}
