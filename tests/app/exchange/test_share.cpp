// Sharing: safe file names, the private folders, the mail program with the file manager as the
// fallback (stand-ins on PATH record how they were called), and the clean-up at exit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "app/exchange/engine/share.h"
#include "common/scoped_env.h"
#include "exchange_fixture.h"

namespace {

// Characters a path cannot hold (the colon, slash and question mark here) turn into underscores,
// and a title that is empty or only blanks and dots falls back to Untitled. The ending is the
// subtle part: the short ".bak" is replaced by ".pdf", while ".backup" and ".draft-copy" count as
// part of the name and get ".pdf" added.
TEST(ShareNames, SafeFileNamesAndTitles) {
  struct {
    const char* title;
    const char16_t* file;
  } cases[] = {{"Q3 report.pdf", u"Q3 report.pdf"}, {"a:b/c?", u"a_b_c_.pdf"},      {" . .", u"Untitled.pdf"},
               {"", u"Untitled.pdf"},                {"notes.bak", u"notes.pdf"},      {"notes.backup", u"notes.backup.pdf"},
               {"report.final.pdf", u"report.final.pdf"}, {"Budget.draft-copy", u"Budget.draft-copy.pdf"}};
  for (const auto& c : cases) EXPECT_EQ(velowin::share_file_name(c.title, u".pdf"), c.file) << c.title;
  // The package's title drops the ".pdf" of the name it was given; empty document bytes give a
  // package that carries only the refusal.
  const velowin::SharePackage p = velowin::make_share_package("%PDF-1.7", "Q3 report.pdf");
  EXPECT_TRUE(p.has_content);
  EXPECT_EQ(p.title, u"Q3 report");
  EXPECT_EQ(p.description, u"PDF document");
  EXPECT_EQ(velowin::make_share_package("", "x").error, "Native PDF rendering failed.");
}

// Stand-ins for xdg-email and xdg-open: each appends its arguments to a log and exits with the
// status its file name asks for.
void write_stand_in(const std::string& dir, const std::string& name, int status, const std::string& log) {
  const std::string path = dir + "/" + name;
  // Appending keeps the earlier calls in the log, while writing the same name again replaces the
  // script and so its exit status. The arguments are joined with single blanks, which is why the
  // log can be compared as plain text.
  testshell::spit(path, "#!/bin/sh\necho \"" + name + " $*\" >> '" + log + "'\nexit " + std::to_string(status) + "\n");
  ::chmod(path.c_str(), 0755);
}

TEST(ShareShow, MailProgramThenFileManagerThenTheRefusal) {
  exfix::TempDir dir("share");
  const std::string bin = dir.file("bin"), run = dir.file("run"), log = dir.file("calls.log");
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(run);
  ::chmod(run.c_str(), 0700);
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", run);
  // With only this folder on PATH, a mail program installed on the machine cannot be started by
  // accident. The scripts still run, as they name /bin/sh in full.
  testenv::ScopedEnv path("PATH", bin);
  const velowin::SharePackage package = velowin::make_share_package("%PDF-1.7 shared", "Q3 report.pdf");

  EXPECT_EQ(velowin::share_show(false, package).message,
            "There is no window to share from, so the share pane could not be opened.");
  // The refusal comes before any folder is made, so nothing is left to clean up.
  EXPECT_TRUE(velowin::share_folders().empty());

  write_stand_in(bin, "xdg-email", 0, log);
  velowin::ShareOutcome out = velowin::share_show(true, package);
  EXPECT_TRUE(out.ok);
  ASSERT_EQ(velowin::share_folders().size(), 1u);
  const std::string folder = velowin::share_folders()[0];
  EXPECT_EQ(folder.rfind(run + "/VELOShare-", 0), 0u);
  EXPECT_EQ(testshell::mode_of(folder), 0700u);
  EXPECT_EQ(testshell::slurp(folder + "/Q3 report.pdf"), "%PDF-1.7 shared");
  EXPECT_EQ(testshell::slurp(log), "xdg-email --attach " + folder + "/Q3 report.pdf\n");

  // A failing status from xdg-email sends the share on to xdg-open, which is handed the folder and
  // not the file. The log also holds both mail calls by now, hence a search and not a comparison.
  write_stand_in(bin, "xdg-email", 3, log);
  write_stand_in(bin, "xdg-open", 0, log);
  out = velowin::share_show(true, package);
  EXPECT_TRUE(out.ok);
  ASSERT_EQ(velowin::share_folders().size(), 2u);
  EXPECT_NE(testshell::slurp(log).find("xdg-open " + velowin::share_folders()[1] + "\n"), std::string::npos);

  std::filesystem::remove(bin + "/xdg-email");
  write_stand_in(bin, "xdg-open", 1, log);
  out = velowin::share_show(true, package);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.message, "No mail program or file manager could be started to share the file.");
  // The refused share still leaves its folder on the list, so the clean-up has three to remove.
  EXPECT_EQ(velowin::share_folders().size(), 3u);

  // The paths are copied first because the clean-up empties the list.
  const std::vector<std::string> made = velowin::share_folders();
  velowin::delete_temp_folder();
  EXPECT_TRUE(velowin::share_folders().empty());
  for (const std::string& f : made) EXPECT_FALSE(std::filesystem::exists(f)) << f;
}

}  // namespace
