// The resvg test suite against its reference renderings, case by case as the manifest
// (resvg_manifest.txt) classifies them. Each case is drawn at its reference's width.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/shell.h"
#include "process_run.h"
#include "scene/render/image_compare.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(VELO_CORPUS_DIR) / "resvg" / "tests";
const fs::path kManifest = fs::path(VELO_SOURCE_DIR) / "tests" / "scene" / "render" / "resvg_manifest.txt";

struct Area {
  std::string name;
  std::vector<std::string> dirs;      // folders below tests/, each taken whole
  std::vector<std::string> excluded;  // folders left out
  // Options written KEY=VALUE on the area line:
  //   fonts=FILE      cases are drawn by velotool with FONTCONFIG_FILE set to this file of the
  //                   resvg corpus (the fonts the references were drawn with); an area without
  //                   fonts, threshold and budget draws and judges its cases that hold text as
  //                   the area with fonts does
  //   threshold=N     channel difference a pixel may have and still match (default 32)
  //   budget=P        a case matches when at most P % of its pixels differ (no erosion or mean
  //                   error test); default: the criteria of image_compare.h
  //   min=P           at least P % of the cases not marked differs must match
  //   base=DIR        image files are read inside this folder of the resvg corpus (its
  //                   resources/ are then reachable); default: the case's own folder
  std::map<std::string, std::string> options;
  double option(const std::string& key, double fallback) const {
    auto it = options.find(key);
    double v = fallback;
    if (it != options.end()) std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
    return v;
  }
};

struct Entry {
  std::string path;    // "<area>/<feature>/<name>", without ".svg"
  std::string status;  // pass, open or differs
  std::string reason;
  int line = 0;
};

struct Manifest {
  std::vector<Area> areas;
  std::vector<Entry> entries;
  std::vector<std::string> errors;
};

bool under(const std::string& path, const std::string& dir) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

Manifest read_manifest() {
  Manifest m;
  std::ifstream in(kManifest);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    const size_t first_char = line.find_first_not_of(" \t");
    if (first_char == std::string::npos || line[first_char] == '#') continue;  // blank or comment
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "area") {
      Area a;
      words >> a.name;
      std::string d;
      while (words >> d) {
        const size_t eq = d.find('=');
        if (eq != std::string::npos) a.options[d.substr(0, eq)] = d.substr(eq + 1);
        else (d[0] == '!' ? a.excluded : a.dirs).push_back(d[0] == '!' ? d.substr(1) : d);
      }
      m.areas.push_back(a);
      continue;
    }
    Entry e;
    e.path = first;
    e.line = n;
    words >> e.status;
    std::getline(words, e.reason);
    if (e.status != "pass" && e.status != "open" && e.status != "differs")
      m.errors.push_back("line " + std::to_string(n) + ": status must be pass, open or differs");
    else if (e.status != "pass" && e.reason.find_first_not_of(' ') == std::string::npos)
      m.errors.push_back("line " + std::to_string(n) + ": " + e.status + " needs a reason");
    m.entries.push_back(e);
  }
  return m;
}

const Area* area_of(const Manifest& m, const std::string& path) {
  for (const Area& a : m.areas) {
    const bool in = std::any_of(a.dirs.begin(), a.dirs.end(), [&](const std::string& d) { return under(path, d); });
    const bool out = std::any_of(a.excluded.begin(), a.excluded.end(), [&](const std::string& d) { return under(path, d); });
    if (in && !out) return &a;
  }
  return nullptr;
}

// Cases drawn by velotool scene-render --batch with the given fontconfig file, in a process
// apart: the fonts of a process cannot be changed once its font manager exists. One process for
// all of them, as the fonts are the same.
class VelotoolDraws {
 public:
  struct Case {
    fs::path svg, base;
    int width = 0;
  };
  // Index of the case in the batch.
  size_t add(const Case& c) {
    cases_.push_back(c);
    return cases_.size() - 1;
  }
  // Draws them all; false when the batch could not be run.
  bool draw(const fs::path& fonts_conf) {
    dir_ = testshell::temp_dir("resvg-cases");
    if (dir_.empty()) return false;
    std::string list;
    for (size_t i = 0; i < cases_.size(); ++i) {
      list += cases_[i].svg.string() + "\t-o\t" + png(i) + "\t--width\t" + std::to_string(cases_[i].width) + "\t--base\t" +
              cases_[i].base.string() + "\n";
    }
    const std::string list_path = dir_ + "/list.tsv";
    std::ofstream(list_path, std::ios::binary) << list;
    const scenetest::ToolRun r = scenetest::run(
        {"env", "FONTCONFIG_FILE=" + fonts_conf.string(), VELOTOOL_PATH, "scene-render", "--batch", list_path}, false);
    if (r.exit_code != 0) return false;
    for (size_t at = 0; at < r.out.size();) {
      size_t end = r.out.find('\n', at);
      if (end == std::string::npos) end = r.out.size();
      reports_.push_back(r.out.substr(at, end - at));
      at = end + 1;
    }
    return reports_.size() == cases_.size();
  }
  scenetest::Rendered result(size_t i) const {
    scenetest::Rendered r;
    std::string bytes;
    if (i < reports_.size() && reports_[i].rfind("{\"exit\":", 0) != 0 && testshell::read_file(png(i), &bytes) &&
        scenetest::decode_image(bytes, r.image)) {
      r.ok = true;
      r.cairo_ok = reports_[i].find("\"cairo_ok\":true") != std::string::npos;
    }
    return r;
  }
  ~VelotoolDraws() { testshell::remove_dir(dir_); }

 private:
  std::string png(size_t i) const { return dir_ + "/" + std::to_string(i) + ".png"; }
  std::vector<Case> cases_;
  std::vector<std::string> reports_;
  std::string dir_;
};

TEST(ResvgManifest, ListsEveryCaseOfItsAreas) {
  if (!fs::exists(kCorpus)) GTEST_SKIP() << "resvg corpus not found at " << kCorpus;
  const Manifest m = read_manifest();
  ASSERT_FALSE(m.areas.empty()) << "no area lines in " << kManifest;
  for (const std::string& e : m.errors) ADD_FAILURE() << kManifest.filename() << " " << e;
  std::set<std::string> listed;
  for (const Entry& e : m.entries) {
    EXPECT_TRUE(listed.insert(e.path).second) << "listed twice: " << e.path;
    EXPECT_TRUE(fs::exists(kCorpus / (e.path + ".svg"))) << "no such case: " << e.path;
    EXPECT_NE(area_of(m, e.path), nullptr) << "case outside the manifest's areas: " << e.path;
  }
  for (const auto& f : fs::recursive_directory_iterator(kCorpus)) {
    if (f.path().extension() != ".svg") continue;
    const std::string rel = fs::relative(f.path(), kCorpus).replace_extension().string();
    if (area_of(m, rel)) {
      EXPECT_TRUE(listed.count(rel)) << "case not in the manifest: " << rel;
    }
  }
}

TEST(ResvgSuite, CasesMatchTheirReferences) {
  if (!fs::exists(kCorpus)) GTEST_SKIP() << "resvg corpus not found at " << kCorpus;
  const Manifest m = read_manifest();
  const fs::path failures = fs::path(VELO_BINARY_DIR) / "resvg-failures";
  fs::remove_all(failures);
  // Optional report of every case, for revising the manifest.
  const char* report_path = std::getenv("VELO_RESVG_REPORT");
  std::ofstream report;
  if (report_path) report.open(report_path);
  struct Tally {
    int pass = 0, open = 0, differs = 0, open_now_passing = 0, matching = 0;
  };
  std::map<std::string, Tally> tally;
  // How each case is drawn and judged. Text needs the fonts the references were drawn with: a
  // case with text in an area judged by the default criteria is drawn and judged as the area
  // that has those fonts.
  struct Plan {
    const Entry* entry;
    const Area* area;
    const Area* judge;
    std::string svg, png;
    fs::path base;
    long batched = -1;  // index among the cases velotool draws, or -1: drawn here
  };
  std::vector<Plan> plans;
  std::map<std::string, VelotoolDraws> by_fonts;
  for (const Entry& e : m.entries) {
    const Area* area = area_of(m, e.path);
    if (!area) continue;
    Plan p{&e, area, area, {}, {}, {}, -1};
    ASSERT_TRUE(testshell::read_file((kCorpus / (e.path + ".svg")).string(), &p.svg)) << e.path;
    ASSERT_TRUE(testshell::read_file((kCorpus / (e.path + ".png")).string(), &p.png)) << e.path;
    if (!area->options.count("fonts") && !area->options.count("threshold") && !area->options.count("budget") &&
        p.svg.find("<text") != std::string::npos) {
      for (const Area& a : m.areas)
        if (a.options.count("fonts")) p.judge = &a;
    }
    const auto base_option = area->options.find("base");
    p.base = base_option == area->options.end() ? (kCorpus / e.path).parent_path() : kCorpus.parent_path() / base_option->second;
    const auto fonts = p.judge->options.find("fonts");
    if (fonts != p.judge->options.end()) {
      scenetest::Rgba ref;
      ASSERT_TRUE(scenetest::decode_image(p.png, ref)) << e.path;
      p.batched = long(by_fonts[fonts->second].add({kCorpus / (e.path + ".svg"), p.base, ref.width}));
    }
    plans.push_back(std::move(p));
  }
  for (auto& [fonts, draws] : by_fonts) ASSERT_TRUE(draws.draw(kCorpus.parent_path() / fonts)) << "velotool --batch with " << fonts;
  for (const Plan& p : plans) {
    const Entry& e = *p.entry;
    const Area* area = p.area;
    const Area* judge = p.judge;
    Tally& t = tally[area->name];
    (e.status == "pass" ? t.pass : e.status == "open" ? t.open : t.differs)++;
    scenetest::Rgba ref;
    ASSERT_TRUE(scenetest::decode_image(p.png, ref)) << e.path;
    const scenetest::Rendered r = p.batched < 0 ? scenetest::render_svg(p.svg, ref.width, p.base.string())
                                                : by_fonts[judge->options.at("fonts")].result(size_t(p.batched));
    EXPECT_TRUE(!r.ok || r.cairo_ok) << e.path << ": Cairo reported an error";
    const scenetest::Comparison c =
        r.ok ? scenetest::compare(r.image, ref, int(judge->option("threshold", 32))) : scenetest::Comparison{};
    const bool matches = r.ok && (judge->options.count("budget") ? c.same_size && c.differing_percent <= judge->option("budget", 0)
                                                                : c.matches());
    if (matches && e.status != "differs") ++t.matching;
    if (report) report << e.path << '\t' << (matches ? "match" : "mismatch") << '\t' << c.summary() << '\n';
    if (e.status == "open" && matches) ++t.open_now_passing;
    if (e.status != "pass" || matches) continue;
    ADD_FAILURE() << e.path << " (manifest line " << e.line << "): " << (r.ok ? c.summary() : "not drawn");
    std::string overlay;
    if (r.ok && scenetest::overlay_png(r.image, c, &overlay)) {
      const fs::path out = failures / (e.path + ".png");
      fs::create_directories(out.parent_path());
      std::ofstream(out, std::ios::binary) << overlay;
    }
  }
  for (const auto& [name, t] : tally) {
    const int counted = t.pass + t.open;
    for (const Area& a : m.areas) {
      if (a.name == name && a.options.count("min") && counted) {
        EXPECT_GE(100.0 * t.matching / counted, a.option("min", 0)) << "area " << name;
      }
    }
    std::printf("resvg %-10s pass %3d, open %3d (%d now match), differs %3d; %d of %d not marked differs match (%.1f%%)\n",
                name.c_str(), t.pass, t.open, t.open_now_passing, t.differs, t.matching, counted,
                counted ? 100.0 * t.matching / counted : 100.0);
  }
}

}  // namespace
