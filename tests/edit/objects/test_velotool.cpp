// The object steps of velotool edit, tried as a user would: real files, saved results read back
// by qpdf, pdftoppm, pdfimages and pdftotext.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "edit_tool_util.h"
#include "foundation/json.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace {

using velotest::member;
using velowin::JsonValue;

// Drives the command-line tool from outside: project_objects asks it for the ids and boxes of a
// page, the tests turn those ids into JSON steps, and run_edit runs the joined steps on a file and
// hands back one report entry per step. The saved file is then compared with the opened one by
// pixels, extracted words, image rows or bytes. Ids are positions on a page, such as p0/1, so an
// edit can shift the ids after it and the order of the steps matters.
struct Object {
  std::string oid;
  std::string kind;
  double box[4];  // x y width height in page space (points, y down)
  // The number after the slash is the position on the page: "p0/12" gives 12. An oid without
  // digits there makes stoi throw.
  int index() const { return std::stoi(oid.substr(oid.find('/') + 1)); }
};

// The selectable objects of page `page` (from 1) as velotool project lists them; empty when the
// page does not exist.
std::vector<Object> project_objects(const std::string& file, int page) {
  // Pages are counted from 1 on the command line, while the ids that come back count them from 0:
  // page 1 holds p0/0, p0/1 and so on.
  const auto r = velotest::run_velotool("project '" + file + "' --page " + std::to_string(page) + " --objects 2>/dev/null");
  std::vector<Object> out;
  if (r.exit_code != 0) return out;
  const JsonValue v = velotest::parse_json(r.out);
  for (const JsonValue& o : member(v, "objects").items) {
    Object obj;
    obj.oid = member(o, "oid").text;
    obj.kind = member(o, "kind").text;
    for (int i = 0; i < 4; ++i) obj.box[i] = member(o, "box").items.at(i).number;
    out.push_back(obj);
  }
  return out;
}

using edittool::step;

using edittool::differences_outside;
using edittool::EditRun;
using edittool::join;
using edittool::Picture;
using edittool::render;
using edittool::run_edit;


using edittool::page_content;

class VelotoolObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"qpdf", "pdftoppm", "pdfimages", "pdftotext"})
      if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
    dir_ = testshell::temp_dir("velotool-objects");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { testshell::remove_dir(dir_); }

  std::string write_fixture(const std::string& name, const std::string& bytes) {
    return edittool::write_file(dir_, name, bytes);
  }

  std::string dir_;
};

// Up to 50 objects of the page, spread over it, highest index first (so earlier deletes do not
// move the ids of later ones).
std::vector<Object> sample(std::vector<Object> objects) {
  std::vector<Object> picked;
  const size_t n = objects.size();
  // With 120 objects the picks are 0, 2, 4, 7 and so on to 117; with 50 or fewer each object is
  // picked once. The divisor never exceeds n, so no index comes up twice, and an empty list never
  // reaches the division.
  for (size_t k = 0; k < std::min<size_t>(n, 50); ++k) picked.push_back(objects[k * n / std::min<size_t>(n, 50)]);
  // Compares numbers, not text, as "p0/9" would otherwise sort above "p0/10".
  std::sort(picked.begin(), picked.end(), [](const Object& a, const Object& b) { return a.index() > b.index(); });
  return picked;
}

TEST_F(VelotoolObjects, DeletesOnEveryPageOfTracemonkey) {
  VELO_REQUIRE_CORPUS();
  const std::string file = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  std::vector<std::string> steps;
  std::vector<std::vector<Object>> deleted;  // per page, in step order
  for (int page = 1;; ++page) {
    const std::vector<Object> objects = project_objects(file, page);
    if (objects.empty()) break;
    deleted.push_back(sample(objects));
    for (const Object& o : deleted.back()) steps.push_back(step("delete", o.oid));
  }
  // Guards the loop above: project_objects also returns nothing when its command fails, which
  // would end the loop early and leave the later pages untested.
  ASSERT_EQ(deleted.size(), 14u);

  const std::string out = dir_ + "/deleted.pdf";
  const EditRun run = run_edit(dir_, file, join(steps), out);
  ASSERT_EQ(run.steps.size(), steps.size());
  const std::set<std::string> allowed = {"none", "clip-installer", "mc-crossing", "unbalanced-range", "gstate-mismatch"};
  size_t done = 0, k = 0;
  std::vector<std::vector<std::array<double, 4>>> boxes(deleted.size());
  for (size_t p = 0; p < deleted.size(); ++p) {
    for (const Object& o : deleted[p]) {
      const JsonValue& entry = run.steps[k++];
      EXPECT_TRUE(allowed.count(member(entry, "code").text)) << o.oid << ": " << member(entry, "message").text;
      // A refused delete adds no box, so the pixels of that object must stay as they were.
      if (!member(entry, "ok").boolean) continue;
      ++done;
      boxes[p].push_back({o.box[0], o.box[1], o.box[2], o.box[3]});
    }
  }
  // Without this a tool that refused nearly everything would pass, since the pages would then look
  // unchanged.
  EXPECT_GT(done, steps.size() / 2);
  int status = -1;
  const std::string check = testshell::capture("qpdf --check '" + out + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  for (size_t p = 0; p < deleted.size(); ++p) {
    const int page = static_cast<int>(p) + 1;
    const Picture before = render(dir_, file, page, "a");
    const Picture after = render(dir_, out, page, "b");
    // Two empty pictures would have no differing pixels, so the first must have content before the
    // comparison means anything.
    ASSERT_GT(before.width, 0);
    EXPECT_EQ(differences_outside(before, after, boxes[p]), 0u) << "page " << page;
  }

  // The same deletes, each undone: the saved file is the opened one.
  for (size_t i = 0; i < deleted.size() * 50; ++i) steps.push_back("{\"op\":\"undo\"}");
  const std::string restored = dir_ + "/restored.pdf";
  // steps now holds the deletes and then 50 undos for each of the 14 pages, 700 in all. That is at
  // least one for each delete, as sample picks no more than 50 per page. The surplus undos have
  // nothing left to take back, so the entries and exit code of this run are not checked.
  run_edit(dir_, file, join(steps), restored);
  std::string a, b;
  ASSERT_TRUE(testshell::read_file(file, &a));
  ASSERT_TRUE(testshell::read_file(restored, &b));
  EXPECT_TRUE(a == b) << "the undone edits did not save as the opened file";
}

// Runs 20 random deletes, duplicates, reorders, undos and redos on page `page` of `file` and
// replays the edits its journal keeps; both end with the same content. Returns how often each
// kind of step succeeded.
std::map<std::string, int> random_mix(const std::string& dir, const std::string& file, int page, unsigned seed) {
  std::map<std::string, int> succeeded;
  // These ids describe the untouched page. Once steps have run, an id may name another object or
  // none, so a step may fail; failed steps are left out of the replay.
  const std::vector<Object> objects = project_objects(file, page);
  EXPECT_GT(objects.size(), 5u);
  // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value.
  // Without this return the modulo below would divide by zero.
  if (objects.empty()) return succeeded;
  // The standard fixes the output of mt19937 for a seed, and plain modulo avoids the
  // distributions, whose results differ between libraries. Adding, dropping or moving a draw
  // changes the steps a seed gives, and the caller needs each kind to succeed at least once with
  // seed 1.
  std::mt19937 rng(seed);
  const char* ops[] = {"delete", "duplicate", "reorder", "reorder", "undo", "redo"};
  std::vector<std::string> steps;
  for (int i = 0; i < 20; ++i) {
    const std::string op = ops[rng() % 6];
    const size_t k = rng() % objects.size();
    if (op == "undo" || op == "redo") {
      steps.push_back("{\"op\":\"" + op + "\"}");
    } else if (op == "reorder") {
      // An anchor near the object: far moves pass more objects whose state would change.
      const size_t a = std::min(objects.size() - 1, k + 1 + rng() % 3);
      // a equals k only when k is the last object; the one before it is the anchor then. With 10
      // objects, k = 9 gives (9 + 9) % 10 = 8, while k = 5 has an anchor from 6 to 8.
      const std::string anchor = objects[a == k ? (k + objects.size() - 1) % objects.size() : a].oid;
      steps.push_back(step(op, objects[k].oid, ",\"anchor\":\"" + anchor + "\",\"place\":\"" + (rng() % 2 ? "above" : "below") + "\""));
    } else {
      steps.push_back(step(op, objects[k].oid));
    }
  }
  const std::string mixed = dir + "/mixed.pdf";
  const EditRun run = run_edit(dir, file, join(steps), mixed);
  EXPECT_EQ(run.steps.size(), steps.size());
  if (run.steps.size() != steps.size()) return succeeded;

  // The journal after the run: edits that succeeded, less those undone and not redone.
  std::vector<size_t> applied, redo;
  // Models the journal as two stacks of step numbers. For delete, duplicate, undo, redo, undo,
  // reorder, all successful, applied goes from {0, 1} to {0}, {0, 1}, {0} and ends as {0, 5}; the
  // reorder empties redo.
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!member(run.steps[i], "ok").boolean) continue;
    // Each step starts with {"op":" which is 7 characters long, and the name runs to the next
    // quote.
    const std::string op = steps[i].substr(7, steps[i].find('"', 7) - 7);
    ++succeeded[op];
    if (op == "undo") {
      // Relies on the tool reporting ok for an undo only if there was an edit to take back, as
      // back() on an empty vector is undefined. The same goes for redo below.
      redo.push_back(applied.back());
      applied.pop_back();
    } else if (op == "redo") {
      applied.push_back(redo.back());
      redo.pop_back();
    } else {
      applied.push_back(i);
      redo.clear();
    }
  }
  std::vector<std::string> replay;
  for (size_t i : applied) replay.push_back(steps[i]);
  const std::string replayed = dir + "/replayed.pdf";
  const EditRun again = run_edit(dir, file, join(replay), replayed);
  // Each kept edit now meets the content it met the first time, so a failure here means that an
  // undo or redo left something behind.
  for (const JsonValue& e : again.steps) EXPECT_TRUE(member(e, "ok").boolean) << member(e, "message").text;
  const std::string content = page_content(mixed, page);
  EXPECT_FALSE(content.empty());
  EXPECT_TRUE(content == page_content(replayed, page)) << file << " seed " << seed;
  return succeeded;
}

TEST_F(VelotoolObjects, RandomMixReplaysFromItsJournal) {
  // Objects drawn under one state (the font the text objects set is set first, outside them;
  // the image has its own bracket), so that reorders can succeed.
  std::string content = "0 0.5 0 rg /F1 12 Tf\n";
  for (int i = 0; i < 4; ++i) {
    const std::string y = std::to_string(700 - 60 * i);
    content += std::to_string(50 + 30 * i) + " " + y + " 200 40 re f\n";
    content += "BT /F1 12 Tf 60 " + y + " Td (line " + std::to_string(i) + ") Tj ET\n";
  }
  content += "q 100 0 0 80 300 300 cm /Im0 Do Q\n";
  const std::string file = write_fixture(
      "mix.pdf", testpdf::one_page_pdf("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                                       "/XObject << /Im0 5 0 R >> >>",
                                       content,
                                       {testpdf::stream_obj("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                                            "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                                            "\x40")}));
  const auto succeeded = random_mix(dir_, file, 1, 1);
  for (const char* op : {"delete", "duplicate", "reorder", "undo", "redo"})
    EXPECT_GT(succeeded.count(op) ? succeeded.at(op) : 0, 0) << op << " never succeeded with this seed";

  VELO_REQUIRE_CORPUS();
  random_mix(dir_, testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), 8, 26);
}

TEST_F(VelotoolObjects, DuplicateAndReorderAnImage) {
  VELO_REQUIRE_CORPUS();
  const std::string file = testcorpus::corpus_path("pdfjs/two_pages.pdf");
  std::string image;
  std::array<double, 4> box{};
  for (const Object& o : project_objects(file, 2)) {
    if (o.kind != "ImageXObject") continue;
    image = o.oid;
    box = {o.box[0], o.box[1], o.box[2], o.box[3]};
  }
  ASSERT_FALSE(image.empty());
  const std::string out = dir_ + "/copied.pdf";
  // "@1" names what the first step made, here the copy, whose id is not known when the steps are
  // written. The second step puts it below the original.
  const EditRun run = run_edit(
      dir_, file, join({step("duplicate", image), step("reorder", "@1", ",\"anchor\":\"" + image + "\",\"place\":\"below\"")}), out);
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(member(run.steps[0], "label").text, "Duplicate Object");
  EXPECT_EQ(member(run.steps[1], "label").text, "Reorder Object");
  auto images = [](const std::string& pdf) {
    const std::string list = testshell::capture("pdfimages -list '" + pdf + "'");
    // Only rows of type image count, so the soft mask's own row does not. A match starts with the
    // line break and stops before the next one, so rows that follow each other are both found.
    std::regex row("\\n +[0-9]+ +[0-9]+ image ");
    return std::distance(std::sregex_iterator(list.begin(), list.end(), row), std::sregex_iterator());
  };
  EXPECT_EQ(images(out), images(file) + 1);
  // The image has a soft mask: drawn twice, its partly transparent edges darken, and nothing else.
  EXPECT_EQ(differences_outside(render(dir_, file, 2, "a"), render(dir_, out, 2, "b"), {box}), 0u);

  // An opaque image drawn twice in place looks the same.
  const std::string opaque = write_fixture(
      "opaque.pdf",
      testpdf::one_page_pdf("<< /XObject << /Im0 5 0 R >> >>", "q 200 0 0 100 100 400 cm /Im0 Do Q\n",
                            {testpdf::stream_obj("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                                 "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                                                 std::string("\xff\0\0\0\xff\0\0\0\xff\x80\x80\x80", 12))}));
  const std::string opaque_out = dir_ + "/opaque-copied.pdf";
  // The image is p0/1 because the q and cm before it form p0/0.
  ASSERT_EQ(run_edit(dir_, opaque,
                     join({step("duplicate", "p0/1"), step("reorder", "@1", ",\"anchor\":\"p0/1\",\"place\":\"below\"")}),
                     opaque_out)
                .exit_code,
            0);
  EXPECT_EQ(images(opaque_out), images(opaque) + 1);
  const Picture a = render(dir_, opaque, 1, "c"), b = render(dir_, opaque_out, 1, "d");
  EXPECT_TRUE(a.rgb == b.rgb);
}

TEST_F(VelotoolObjects, RefusalsWithTheirMessages) {
  // One page per case.
  const std::vector<std::string> contents = {
      "0 0 10 10 re W f\n5 5 1 1 re f\n",
      "BT /Span <</MCID 0>> BDC (a) Tj ET EMC\n5 5 1 1 re f\n",
      "q\nBT (a) Tj Q ET\n5 5 1 1 re f\n",
      "0 0 10 10 re f\n5 5 1 1 re f\n",
      // No operator takes back the opacity the ExtGState sets.
      "0 0 m 10 0 l S\n/GS1 gs\n0 5 m 10 5 l S\n",
  };
  std::vector<std::string> resources(5, "<< >>");
  resources[4] = "<< /ExtGState << /GS1 << /ca 0.5 >> >> >>";
  const std::string file = write_fixture("refusals.pdf", testpdf::pages_pdf(resources, contents));
  const EditRun run = run_edit(dir_, file,
                               join({step("delete", "p0/0"), step("duplicate", "p1/0"), step("delete", "p2/1"),
                                     step("reorder", "p3/0", ",\"anchor\":\"p3/7\",\"place\":\"above\""),
                                     step("reorder", "p4/0", ",\"anchor\":\"p4/2\",\"place\":\"above\"")}),
                               dir_ + "/unchanged.pdf");
  EXPECT_EQ(run.exit_code, 1);
  const std::pair<const char*, const char*> expect[] = {
      {"clip-installer", "clip-installer: object arms a clip inherited by later content"},
      {"mc-crossing", "mc-crossing: a marked-content span crosses the range"},
      {"unbalanced-range", "unbalanced-range: q/Q unbalanced inside the range"},
      {"target-invalid", "target-invalid: no CObj 'p3/7'"},
      {"gstate-mismatch", "gstate-mismatch: graphics state at the destination is incompatible"},
  };
  ASSERT_EQ(run.steps.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_FALSE(member(run.steps[i], "ok").boolean);
    EXPECT_EQ(member(run.steps[i], "code").text, expect[i].first);
    EXPECT_EQ(member(run.steps[i], "message").text, expect[i].second);
  }
  std::string a, b;
  ASSERT_TRUE(testshell::read_file(file, &a));
  ASSERT_TRUE(testshell::read_file(dir_ + "/unchanged.pdf", &b));
  EXPECT_TRUE(a == b);
  // Ids that name no object, or no page.
  const EditRun bad = run_edit(dir_, file, join({step("delete", "x"), step("delete", "p9/0"), step("duplicate", "@1")}), "");
  // "x" does not have the form of an id. "p9/0" does but names a page the file lacks, hence the
  // other refusal. "@1" points to the first step, which failed and made no object.
  EXPECT_EQ(member(bad.steps[0], "code").text, "bad-step");
  EXPECT_EQ(member(bad.steps[1], "message").text, "page-invalid: no such page id");
  EXPECT_EQ(member(bad.steps[2], "code").text, "bad-step");
}

// Word boxes of pdftotext -bbox: text to (xMin, yMin, xMax).
std::multimap<std::string, std::array<double, 3>> words(const std::string& pdf) {
  const std::string html = testshell::capture("pdftotext -bbox '" + pdf + "' -");
  const std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>");
  std::multimap<std::string, std::array<double, 3>> out;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
    out.insert({(*it)[4].str(), {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])}});
  return out;
}

TEST_F(VelotoolObjects, LaterTextKeepsItsSpacingAfterADelete) {
  const std::string file = write_fixture(
      "spacing.pdf",
      testpdf::one_page_pdf("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                            "BT /F1 14 Tf 3 Tc 72 700 Td (Spaced heading) Tj 2 Tw ET\n"
                            "BT /F1 12 Tf 72 650 Td (later words keep their places) Tj ET\n"));
  const std::string out = dir_ + "/spacing-deleted.pdf";
  // The heading sets 3 Tc and, after its text, 2 Tw. Both outlive ET, so they still space the
  // second line and must stay in force once the heading is gone. Losing the 3 Tc would move the
  // fifth letter of "later" by 4 * 3 = 12 points to the left.
  const EditRun run = run_edit(dir_, file, join({step("delete", "p0/0")}), out);
  ASSERT_EQ(run.exit_code, 0) << member(run.steps.at(0), "message").text;
  const auto before = words(file);
  const auto after = words(out);
  EXPECT_EQ(after.count("Spaced"), 0u);
  ASSERT_EQ(after.size(), 5u);
  for (const auto& [text, box] : after) {
    const auto it = before.find(text);
    ASSERT_NE(it, before.end()) << text;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(box[i], it->second[i], 0.01) << text;
  }
}

}  // namespace
