// What the scene tests share: the files and layouts they compare scenes over, and the scene's
// text as two documents of one file can be compared by.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"
#include "writeback/writeback.h"

namespace scene_cases {

using doctest_pdf::open_bytes;

inline std::string corpus_bytes(const std::string& name) {
  return doctest_pdf::read_file(testcorpus::corpus_path("pdfjs/" + name));
}

// Thirty pages with a clip each: every page brings clip definitions of its own.
inline std::string clipped_pages() {
  std::vector<doctest_pdf::SizedPage> pages(30);
  for (auto& p : pages) p.content = "q 50 50 300 300 re W n 0 0 1 rg 100 100 200 300 re f Q\n";
  return doctest_pdf::sized_pages(pages);
}

struct File {
  const char* name;
  std::function<std::string()> bytes;
};

// Real files of several kinds of page, and a file of clipped pages.
inline const std::vector<File>& files() {
  static const std::vector<File> all = {
      {"tracemonkey.pdf", [] { return corpus_bytes("tracemonkey.pdf"); }},
      {"issue3214.pdf", [] { return corpus_bytes("issue3214.pdf"); }},
      {"standard_fonts.pdf", [] { return corpus_bytes("standard_fonts.pdf"); }},
      {"hello_world_rotated.pdf", [] { return corpus_bytes("hello_world_rotated.pdf"); }},
      {"thirty clipped pages", clipped_pages},
  };
  return all;
}

struct Layout {
  const char* name;
  std::function<void(velo::Document&)> apply;
};

inline const std::vector<Layout>& layouts() {
  static const std::vector<Layout> all = {
      {"one column", [](velo::Document&) {}},
      {"facing", [](velo::Document& d) { d.setPageDisplay(true, false); }},
      {"grid", [](velo::Document& d) { d.setGridColumns(3); }},
  };
  return all;
}

// A text with the numbers that name the document to the process (its renderer in font names,
// its picture source in links) written alike: two documents of one file differ there.
inline std::string scene_text_of(const std::string& t) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    const bool font = t.compare(i, 4, "pdf:") == 0, link = t.compare(i, 9, "pdfobj://") == 0;
    if (font || link) {
      const std::size_t start = i + (font ? 4 : 9);
      std::size_t j = start;
      while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
      if (j > start && j < t.size() && t[j] == '/') {
        out += font ? "pdf:N" : "pdfobj://N";
        i = j;
        continue;
      }
    }
    out += t[i++];
  }
  return out;
}

// The scene as a tool reads it.
inline std::string scene_text(velo::Document& doc) { return scene_text_of(svgscene::to_text(doc.currentScene()->root)); }

// Where two scene texts first differ, with a little of each there: the texts run to megabytes.
inline std::string first_difference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const std::size_t from = i > 80 ? i - 80 : 0;
  return "at " + std::to_string(i) + ": \"" + a.substr(from, 240) + "\" against \"" + b.substr(from, 240) + "\"";
}

// The write-back's shadows and page matrices are what it makes afresh over the scene.
inline void expect_shadows_current(velo::Document& doc) {
  const pdfp::ShadowMap shadows = doc.writeBack->shadows;
  const auto matrices = doc.writeBack->page_matrices;
  const std::uint64_t generation = doc.writeBack->shadow_generation;
  doc.writeBack->rebuild_shadows();
  doc.writeBack->shadow_generation = generation;
  ASSERT_EQ(shadows.size(), doc.writeBack->shadows.size());
  for (const auto& [id, shadow] : doc.writeBack->shadows) {
    const auto it = shadows.find(id);
    ASSERT_NE(it, shadows.end()) << id;
    EXPECT_TRUE(it->second.oid == shadow.oid && it->second.attrs == shadow.attrs &&
                it->second.parent == shadow.parent && it->second.index == shadow.index)
        << id;
  }
  EXPECT_EQ(matrices.size(), doc.writeBack->page_matrices.size());
}

}  // namespace scene_cases
