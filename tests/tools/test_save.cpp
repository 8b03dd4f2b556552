// velotool save and the saver of velotool edit: tiers, the "save" report, refusals and the
// atomic replacement of -o.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/shell.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace fs = std::filesystem;
using velotest::member;

namespace {

using testshell::slurp;

// The destructor removes the folder even when a failed ASSERT returns from the test early.
struct SaveDir {
  fs::path path = testshell::temp_dir("velotool-save");
  ~SaveDir() { testshell::remove_dir(path.string()); }
  // A copy of the three-page fixture.
  fs::path input(const char* name = "in.pdf") const {
    // copy_file throws if the target exists, so a second copy within one test needs another name.
    const fs::path p = path / name;
    fs::copy_file(fs::path(VELO_SOURCE_DIR) / "tests/pdf/model/fixtures/three_pages.pdf", p);
    return p;
  }
  // The name is fixed, so a second call in the same test replaces the first script.
  fs::path script(const std::string& json) const {
    const fs::path p = path / "script.json";
    std::ofstream(p) << json;
    return p;
  }
};

using testshell::q;

const char* kSquare = R"([{"op":"add-square","page":1,"rect":[10,10,90,90],"color":"#ff0000","width":2}])";

}  // namespace

TEST(VelotoolSave, UntouchedDocumentIsItsOwnBytes) {
  SaveDir d;
  const fs::path in = d.input();
  const auto r = velotest::run_velotool("save " + q(in) + " -o " + q(d.path / "out.pdf"));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const auto v = velotest::parse_json(r.out);
  const auto& save = member(v, "save");
  EXPECT_EQ(member(save, "tier").number, 1);
  EXPECT_EQ(member(save, "bytes").number, static_cast<double>(fs::file_size(in)));
  // rfind with position 0 is a prefix test: the rest of the summary is free to change.
  EXPECT_EQ(member(save, "summary").text.rfind("tier=1 objects_appended=0", 0), 0u);
  EXPECT_EQ(member(save, "notes").items.size(), 0u);
  // The time differs from run to run, so only its type is checked.
  EXPECT_EQ(member(save, "ms").type, velowin::JsonValue::kNumber);
  EXPECT_EQ(slurp(d.path / "out.pdf"), slurp(in));
  EXPECT_EQ(member(v, "steps").items.size(), 0u);
}

TEST(VelotoolSave, EditSavedOverItsOwnFileThroughALink) {
  SaveDir d;
  const fs::path in = d.input();
  ::chmod(in.c_str(), 0640);
  // Read before the edit, because input and output are the same file and the old bytes are gone
  // from memory's reach afterwards.
  const std::string before = slurp(in);
  // The target is relative and so resolves beside the link, to the copy made above.
  fs::create_symlink("in.pdf", d.path / "link.pdf");
  const auto r = velotest::run_velotool("edit " + q(d.path / "link.pdf") + " " + q(d.script(kSquare)) + " -o " +
                                        q(d.path / "link.pdf") + " --save incremental");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // Held by value, since the parsed document is a temporary that ends with this statement.
  const auto save = member(velotest::parse_json(r.out), "save");
  EXPECT_EQ(member(save, "tier").number, 2);
  EXPECT_EQ(member(save, "notes").items.back().text, "/ID updated (deterministic incremental save)");
  // A plain rename onto the -o path would have put a regular file where the link was.
  EXPECT_TRUE(fs::is_symlink(d.path / "link.pdf"));
  const std::string after = slurp(in);
  // An incremental save appends, so the old file must be an exact prefix of the new one.
  EXPECT_EQ(after.compare(0, before.size(), before), 0);
  EXPECT_GT(after.size(), before.size());
  EXPECT_EQ(member(save, "bytes").number, static_cast<double>(after.size()));
  struct stat st{};
  ::stat(in.c_str(), &st);
  // The mask drops the file type bits and keeps the permissions, which must still be the 0640 set
  // before the save.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Only the file and the link: no temporary file left beside them.
  size_t entries = 0;
  // The comparison adds 1 for a name other than script.json and 0 for the script itself, which
  // leaves in.pdf and link.pdf.
  for (const auto& e : fs::directory_iterator(d.path)) entries += e.path().filename() != "script.json";
  EXPECT_EQ(entries, 2u);
}

TEST(VelotoolSave, SameScriptTwiceGivesTheSameBytes) {
  SaveDir d;
  const fs::path in = d.input();
  const fs::path script = d.script(kSquare);
  // The runs are separate processes, so a time or random value written into the file would show as
  // a difference.
  ASSERT_EQ(velotest::run_velotool("edit " + q(in) + " " + q(script) + " -o " + q(d.path / "a.pdf")).exit_code, 0);
  ASSERT_EQ(velotest::run_velotool("edit " + q(in) + " " + q(script) + " -o " + q(d.path / "b.pdf")).exit_code, 0);
  EXPECT_EQ(slurp(d.path / "a.pdf"), slurp(d.path / "b.pdf"));
}

TEST(VelotoolSave, RefusalsWriteNothing) {
  SaveDir d;
  const fs::path in = d.input();
  // A file without "startxref": it opens (its table rebuilt), and the incremental update refuses
  // (auto rebuilds it).
  std::string bytes = slurp(in);
  // Cuts from the last "startxref" to the end of the file, taking the offset after it away too.
  bytes.erase(bytes.rfind("startxref"));
  const fs::path broken = d.path / "broken.pdf";
  std::ofstream(broken, std::ios::binary) << bytes;
  const fs::path out = d.path / "out.pdf";
  auto r = velotest::run_velotool("edit " + q(broken) + " " + q(d.script(kSquare)) + " -o " + q(out) +
                                  " --save incremental 2>" + q(d.path / "err.txt"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(fs::exists(out));
  // Standard error is compared whole, so one more line printed there fails the test.
  EXPECT_EQ(slurp(d.path / "err.txt"),
            "save refused: pdf save: refused before writing — the file was damaged (the cross-reference table was "
            "reconstructed), and an incremental update would keep the damage for every reader to repair again: save "
            "it in full\n");
  // The report is still printed after a refusal, with "save" present as null.
  EXPECT_EQ(member(velotest::parse_json(r.out), "save").type, velowin::JsonValue::kNull);
  const auto info = velotest::parse_json(velotest::run_velotool("info " + q(broken)).out);
  EXPECT_TRUE(member(info, "repaired").boolean);
  ASSERT_FALSE(member(info, "repairs").items.empty());
  EXPECT_EQ(member(info, "repairs").items[0].text, "the cross-reference table was reconstructed");
  // auto rewrites it, and says why.
  const auto saved = member(velotest::parse_json(velotest::run_velotool("edit " + q(broken) + " " +
                                                                        q(d.script(kSquare)) + " -o " + q(out)).out),
                            "save");
  // With no --save option the mode is auto, which here picks the full rewrite, tier 3, in place of
  // the update refused above.
  EXPECT_EQ(member(saved, "tier").number, 3);
  ASSERT_FALSE(member(saved, "notes").items.empty());
  EXPECT_EQ(member(saved, "notes").items.back().text, "the file was damaged and has been rewritten");
  // The rewrite above did create this file; it must go, or the last check could not show that the
  // refusals below write nothing.
  fs::remove(out);

  r = velotest::run_velotool("save " + q(in) + " -o " + q(out) + " --save sideways 2>/dev/null");
  EXPECT_EQ(r.exit_code, 2);
  r = velotest::run_velotool("save " + q(in) + " 2>/dev/null");
  EXPECT_EQ(r.exit_code, 2);
  // The arguments are valid here and it is the write that fails, for want of the folder, so the
  // exit code is 1 and not 2. The shell empties err.txt first, so it holds this run's message
  // alone.
  r = velotest::run_velotool("save " + q(in) + " -o " + q(d.path / "missing" / "x.pdf") + " 2>" + q(d.path / "err.txt"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(slurp(d.path / "err.txt").rfind("save refused: cannot write ", 0), 0u);
  EXPECT_FALSE(fs::exists(out));
}
