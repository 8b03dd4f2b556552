// An edit of annotations alone (added, moved, resized, recoloured, deleted; undone and redone)
// swaps only the annotations of its page in the scene: the page's content is not projected
// again, its nodes keep their ids, and the scene, the projection's text and the write-back's
// shadows are what a whole rebuild makes of the edited PDF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/document.h"
#include "projection/projector.h"
#include "projection/proxy.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"
#include "writeback/writeback.h"
#include "scene_cases.h"

namespace annotation_patch_test {
namespace {

using namespace scene_cases;

bool is_annotation(const svgscene::Node& n) {
  return n.is_element() && svgscene::attr_value(n, "data-pdf-kind") == "Annot";
}

const svgscene::Node* page_group(velo::Document& doc, std::int32_t page) {
  const svgscene::Node* svg = pdfp::find_svg_root(doc.scene->root);
  if (!svg) return nullptr;
  const std::size_t at = pdfp::find_page_group(*svg, page);
  return at == pdfp::kNoPageGroup ? nullptr : &svg->children[at];
}

// The page group's own children (its sheet and content, up to the white space before its
// annotations): id and text.
std::vector<std::pair<std::uint64_t, std::string>> content_nodes(const svgscene::Node& group) {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  for (const svgscene::Node& c : group.children) {
    if (is_annotation(c)) break;
    out.emplace_back(c.id, svgscene::to_text(c));
  }
  // The white space before the first annotation goes with them.
  if (!out.empty() && group.children[out.size() - 1].kind == svgscene::NodeKind::text) out.pop_back();
  return out;
}

// Where two lists of content nodes first differ; empty when they do not.
std::string nodes_differ(const std::vector<std::pair<std::uint64_t, std::string>>& a,
                         const std::vector<std::pair<std::uint64_t, std::string>>& b) {
  if (a.size() != b.size()) return std::to_string(a.size()) + " nodes against " + std::to_string(b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].first != b[i].first) return "node " + std::to_string(i) + ": id " + std::to_string(a[i].first) +
                                         " against " + std::to_string(b[i].first);
    if (a[i].second != b[i].second) return "node " + std::to_string(i) + ": " + first_difference(a[i].second, b[i].second);
  }
  return "";
}

// The page group's annotations: id and text.
std::vector<std::pair<std::uint64_t, std::string>> annotation_nodes(const svgscene::Node& group) {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  for (const svgscene::Node& c : group.children)
    if (is_annotation(c)) out.emplace_back(c.id, svgscene::to_text(c));
  return out;
}

// The annotations before the first that the edit changed keep their nodes: the number of them
// that did not, 0 when all did.
std::size_t leading_annotations_remade(const std::vector<std::pair<std::uint64_t, std::string>>& before,
                                       const std::vector<std::pair<std::uint64_t, std::string>>& after) {
  std::size_t remade = 0;
  for (std::size_t i = 0; i < before.size() && i < after.size() && before[i].second == after[i].second; ++i)
    remade += before[i].first != after[i].first ? 1 : 0;
  return remade;
}

std::size_t annotation_count(const svgscene::Node& group) {
  std::size_t n = 0;
  for (const svgscene::Node& c : group.children) n += is_annotation(c) ? 1 : 0;
  return n;
}

// The page's group and clip definitions as the projection keeps them, to assemble the scene from.
std::string proxy_page_text(velo::Document& doc, std::int32_t page) {
  std::string group, defs;
  std::lock_guard lock(doc.mutex());
  EXPECT_TRUE(pdfp::page_text(*doc.proxy, page, &group, &defs));
  return scene_text_of(group + defs);
}

// What the edits of one case work on: the document, the page shown, and the annotation the
// last add made.
struct Subject {
  velo::Document& doc;
  std::int64_t position = 0;
  std::int64_t annot = 0;
  bool without_text = false;  // the page has no text to mark: the case does not apply
  // A canvas point on the shown page, (fx, fy) of its width and height in.
  std::pair<double, double> at(double fx, double fy) const {
    const pdfp::PagePlacement& p = doc.pagePlacements.at(std::size_t(position));
    return {p.x + p.width * fx, p.y + p.height * fy};
  }
};

struct Edit {
  const char* name;
  std::function<bool(Subject&)> run;  // true when done
  // Whether the scene's text changes: a colour is in the annotation's picture, drawn from the
  // PDF, not in the text.
  bool shows = true;
};

bool added(Subject& s, std::int64_t number) {
  if (number <= 0) return false;
  s.annot = number;
  return true;
}

// The tool set's adds, each followed by the edits of what it made and their undo and redo.
std::vector<std::vector<Edit>> cases() {
  const Edit move{"move", [](Subject& s) { return s.doc.moveAnnotation(s.position, s.annot, 12, 18); }};
  const Edit resize{"resize", [](Subject& s) {
                      const auto [x, y] = s.at(0.2, 0.3);
                      return s.doc.resizeAnnotation(s.position, s.annot, velo::Rect{x, y, 90, 40});
                    }};
  const Edit recolour{"recolour", [](Subject& s) {
                        std::optional<std::string> error;
                        return s.doc.recolorAnnotation(s.position, s.annot, 0.1, 0.6, 0.2, false, &error);
                      },
                      false};
  const Edit remove{"delete", [](Subject& s) { return s.doc.deleteAnnotation(s.position, s.annot); }};
  const Edit undo{"undo", [](Subject& s) { return s.doc.undoRedo(true); }, false};
  const Edit redo{"redo", [](Subject& s) { return s.doc.undoRedo(false); }, false};
  auto square = Edit{"rectangle", [](Subject& s) {
                       const auto [x0, y0] = s.at(0.25, 0.2);
                       const auto [x1, y1] = s.at(0.6, 0.35);
                       return added(s, s.doc.addSquareOnPage(s.position, x0, y0, x1, y1, 1, 0, 0, 2));
                     }};
  auto circle = Edit{"circle", [](Subject& s) {
                       const auto [x0, y0] = s.at(0.3, 0.5);
                       const auto [x1, y1] = s.at(0.5, 0.6);
                       return added(s, s.doc.addCircleOnPage(s.position, x0, y0, x1, y1, 0, 0, 1, 3));
                     }};
  auto line = Edit{"line", [](Subject& s) {
                     const auto [x0, y0] = s.at(0.1, 0.1);
                     const auto [x1, y1] = s.at(0.7, 0.4);
                     return added(s, s.doc.addLineOnPage(s.position, x0, y0, x1, y1, 0, 0.5, 0, 1));
                   }};
  auto ink = Edit{"ink", [](Subject& s) {
                    std::vector<velo::Point> points;
                    for (int k = 0; k < 6; ++k) {
                      const auto [x, y] = s.at(0.2 + 0.05 * k, 0.4 + 0.02 * (k % 2));
                      points.push_back({x, y});
                    }
                    return added(s, s.doc.addInkOnPage(s.position, points, 0.2, 0.2, 0.8, 2));
                  }};
  auto note = Edit{"note", [](Subject& s) { return added(s, s.doc.addNoteOnPage(s.position, 80, 90, "a note")); }};
  auto stamp = Edit{"stamp", [](Subject& s) {
                      return added(s, s.doc.addStampOnPage(s.position, 100, 200, "/Approved", "Approved", 0, 0.5, 0));
                    }};
  auto box = Edit{"text box", [](Subject& s) {
                    std::optional<std::string> error;
                    return added(s, s.doc.addTextBoxOnPage(s.position, velo::Rect{60, 300, 200, 40}, "Boxed", 12, 0, 0,
                                                           0, false, 0, 0, 0, "Helvetica", 0, &error));
                  }};
  auto highlight = Edit{"highlight", [](Subject& s) {
                          s.without_text = s.doc.textRangeRects(s.position, velo::Range{0, 6}).empty();
                          return s.without_text || added(s, s.doc.toggleTextMarkup(0, s.position, velo::Range{0, 6}, 1, 1, 0));
                        }};
  const Edit edit_note{"note's text", [](Subject& s) { return s.doc.editNote(s.position, s.annot, "changed", true); },
                       false};
  const Edit note_colour{"note's colour",
                         [](Subject& s) { return s.doc.setNoteColor(s.position, s.annot, 0.9, 0.1, 0.1); }, false};
  // Drawn first in each case, so that the case's annotation comes after one it leaves alone.
  const Edit bystander{"another rectangle", [](Subject& s) {
                         const auto [x0, y0] = s.at(0.7, 0.7);
                         const auto [x1, y1] = s.at(0.9, 0.8);
                         return s.doc.addSquareOnPage(s.position, x0, y0, x1, y1, 0, 0, 0, 1) > 0;
                       }};
  std::vector<std::vector<Edit>> all = {
      {square, recolour, move, resize, undo, undo, redo, remove, undo, redo},
      {circle, move, recolour, undo, redo},
      {line, move, remove, undo},
      {ink, move, remove, undo, redo},
      {note, edit_note, note_colour, move, undo, undo, redo, remove, undo},
      {stamp, move, remove, undo, redo},
      {box, move, remove, undo},
      {highlight, recolour, undo, redo, remove, undo},
  };
  for (std::vector<Edit>& edits : all) edits.insert(edits.begin(), bystander);
  return all;
}

// Every edit of each case on a shown page of real files: the page's content is not projected
// again and keeps its nodes; the scene, the projection's text and the shadows are those a whole
// rebuild then makes; the next gesture is planned against the PDF as it now stands.
TEST(AnnotationPatch, AnEditOfAnnotationsSwapsOnlyThePagesAnnotations) {
  VELO_REQUIRE_CORPUS();
  const std::vector<std::vector<Edit>> all = cases();
  for (const File& file : files()) {
    const std::string bytes = file.bytes();
    for (const std::vector<Edit>& edits : all) {
      SCOPED_TRACE(std::string(file.name) + ", " + edits[1].name);
      std::unique_ptr<velo::Document> doc = open_bytes(bytes);
      ASSERT_TRUE(doc);
      ASSERT_NE(doc->currentScene(), nullptr);
      Subject s{*doc};
      const std::int32_t page = doc->pagePlacements.front().page;
      for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const svgscene::Node* before = page_group(*doc, page);
        ASSERT_NE(before, nullptr);
        ASSERT_FALSE(pdfp::is_placeholder_group(*before)) << "a shown page";
        const svgscene::Scene* scene = doc->builtScene();
        const std::uint64_t group_id = before->id;
        const auto content = content_nodes(*before);
        const auto annotations_before = annotation_nodes(*before);
        const std::string text = scene_text(*doc);
        const std::uint64_t projections = pdfp::content_projections_on_this_thread();

        ASSERT_TRUE(edit.run(s));
        if (s.without_text) break;

        EXPECT_EQ(pdfp::content_projections_on_this_thread(), projections) << "the page's content projected again";
        ASSERT_EQ(doc->builtScene(), scene) << "patched in place";
        const svgscene::Node* after = page_group(*doc, page);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->id, group_id);
        EXPECT_EQ(nodes_differ(content_nodes(*after), content), "") << "the page's own nodes kept, with their ids";
        EXPECT_EQ(leading_annotations_remade(annotations_before, annotation_nodes(*after)), 0u);
        const std::string patched = scene_text(*doc);
        if (edit.shows) {
          EXPECT_NE(patched, text) << "the edit shows";
        }
        const std::size_t annotations = annotation_count(*after);
        EXPECT_EQ(doc->writeBack->shadow_generation, doc->pdfDoc->edit_generation());
        expect_shadows_current(*doc);
        const std::string proxy_text = proxy_page_text(*doc, page);

        // The whole rebuild, of the same document as it now stands.
        doc->rebuildResidentPages({}, false);
        ASSERT_NE(doc->builtScene(), nullptr);
        EXPECT_EQ(first_difference(patched, scene_text(*doc)), "");
        EXPECT_EQ(first_difference(proxy_text, proxy_page_text(*doc, page)), "") << "the projection's copy of the page";
        const svgscene::Node* rebuilt = page_group(*doc, page);
        ASSERT_NE(rebuilt, nullptr);
        EXPECT_EQ(annotation_count(*rebuilt), annotations);
      }
    }
  }
}

// Undone and redone after other edits made the scene again, an annotation step still swaps only
// the annotations of the page it was made on, and a gesture on the page's content afterwards is
// taken (the shadows describe the PDF as it stands).
TEST(AnnotationPatch, UndoOfAnAnnotationStepAfterARebuildPatchesAlike) {
  VELO_REQUIRE_CORPUS();
  std::unique_ptr<velo::Document> doc = open_bytes(corpus_bytes("tracemonkey.pdf"));
  ASSERT_TRUE(doc);
  ASSERT_NE(doc->currentScene(), nullptr);
  const pdfp::PagePlacement& p = doc->pagePlacements.front();
  const std::int64_t square = doc->addSquareOnPage(0, p.x + 100, p.y + 100, p.x + 200, p.y + 160, 1, 0, 0, 2);
  ASSERT_GT(square, 0);
  ASSERT_TRUE(doc->moveAnnotation(0, square, 30, 10));
  // A display change rebuilds the scene; the undo then patches the new one.
  ASSERT_TRUE(doc->setPageDisplay(true, false));
  const std::int32_t page = doc->pagePlacements.front().page;
  for (bool undo : {true, true, false, false}) {
    SCOPED_TRACE(undo ? "undo" : "redo");
    const svgscene::Node* before = page_group(*doc, page);
    ASSERT_NE(before, nullptr);
    const auto content = content_nodes(*before);
    const std::uint64_t projections = pdfp::content_projections_on_this_thread();
    ASSERT_TRUE(doc->undoRedo(undo));
    EXPECT_EQ(pdfp::content_projections_on_this_thread(), projections);
    const svgscene::Node* after = page_group(*doc, page);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(nodes_differ(content_nodes(*after), content), "");
    const std::string patched = scene_text(*doc);
    expect_shadows_current(*doc);
    EXPECT_EQ(doc->writeBack->shadow_generation, doc->pdfDoc->edit_generation());
    doc->rebuildResidentPages({}, false);
    EXPECT_EQ(first_difference(patched, scene_text(*doc)), "");
  }
}

// A blank page, whose group is its sheet alone, and a page not shown: the first is projected
// whole (it has no content to keep), the second leaves the scene's placeholder as it is; both
// end as a whole rebuild leaves them.
TEST(AnnotationPatch, BlankAndUnshownPagesEndAsAWholeRebuild) {
  VELO_REQUIRE_CORPUS();
  std::vector<doctest_pdf::SizedPage> pages(40);
  pages[0].content = "0 0 1 rg 100 100 200 300 re f\n";
  std::unique_ptr<velo::Document> doc = open_bytes(doctest_pdf::sized_pages(pages));
  ASSERT_TRUE(doc);
  ASSERT_NE(doc->currentScene(), nullptr);
  const std::vector<std::int32_t> shown = pdfp::resident_pages(*doc->proxy);
  ASSERT_FALSE(shown.empty());
  const std::int64_t last = std::int64_t(doc->pagePlacements.size()) - 1;
  ASSERT_EQ(std::count(shown.begin(), shown.end(), doc->pagePlacements.back().page), 0) << "the last page not shown";
  for (std::int64_t position : {std::int64_t(1), last, std::int64_t(0)}) {
    SCOPED_TRACE(position);
    const pdfp::PagePlacement& p = doc->pagePlacements.at(std::size_t(position));
    ASSERT_GT(doc->addSquareOnPage(position, p.x + 20, p.y + 20, p.x + 90, p.y + 60, 0, 1, 0, 1), 0);
    const std::string patched = scene_text(*doc);
    expect_shadows_current(*doc);
    doc->rebuildResidentPages({}, false);
    EXPECT_EQ(first_difference(patched, scene_text(*doc)), "");
  }
}

}  // namespace
}  // namespace annotation_patch_test
