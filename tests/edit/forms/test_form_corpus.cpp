// The forms of the corpus read against qpdf's own form reading (what `qpdf --json` reports under
// "acroform"), radio groups chosen button by button, and bordered text fields filled and drawn
// by pdftoppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "common/corpus.h"
#include "common/shell.h"
#include "edit/forms/appearance.h"
#include "edit/forms/fill.h"
#include "edit/forms/form_edit.h"
#include "edit/forms/form_read.h"
#include "edit/save/save_driver.h"
#include "form_fixture.h"

namespace {

namespace fs = std::filesystem;

// The corpus files whose catalog has an /AcroForm with fields, by a quick look that lists no
// pages (one corpus file takes QPDF 13 s to list its page).
std::vector<std::string> find_form_files() {
  std::vector<std::string> out;
  for (const char* sub : {"qpdf", "pdfjs"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(VELO_CORPUS_DIR) / sub, ec)) {
      if (e.path().extension() != ".pdf") continue;
      try {
        QPDF q;
        q.setSuppressWarnings(true);
        q.processFile(e.path().c_str());
        QPDFObjectHandle fields = q.getRoot().getKey("/AcroForm").getKey("/Fields");
        if (fields.isArray() && fields.getArrayNItems() > 0) out.push_back(e.path().string());
      } catch (const std::exception&) {
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

const std::vector<std::string>& form_files() {
  static const std::vector<std::string> files = find_form_files();
  return files;
}

using Pairs = std::set<std::pair<std::string, std::string>>;  // full name, widget object

std::string id(QPDFObjGen og) { return std::to_string(og.getObj()) + " " + std::to_string(og.getGen()); }

// qpdf's view: each widget annotation of each page with the full name of its field.
Pairs qpdf_pairs(const std::string& path) {
  Pairs out;
  QPDF q;
  q.setSuppressWarnings(true);
  q.processFile(path.c_str());
  QPDFAcroFormDocumentHelper forms(q);
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(q).getAllPages()) {
    for (QPDFAnnotationObjectHelper& widget : forms.getWidgetAnnotationsForPage(page)) {
      QPDFFormFieldObjectHelper field = forms.getFieldForAnnotation(widget);
      if (field.isNull()) continue;
      out.emplace(field.getFullyQualifiedName(), id(widget.getObjectHandle().getObjGen()));
    }
  }
  return out;
}

Pairs our_pairs(const pdfform::Forms& forms) {
  Pairs out;
  for (const pdfform::Field& f : forms.fields) {
    for (const pdfform::Widget& w : f.widgets) {
      if (w.page_number > 0) out.emplace(f.name, id(w.object));
    }
  }
  return out;
}

std::string listed(const Pairs& pairs) {
  std::string s;
  for (const auto& [name, object] : pairs) s += " (" + name + ", " + object + ")";
  return s;
}

TEST(FormCorpus, FieldsAndWidgetsAreThoseQpdfReads) {
  VELO_REQUIRE_CORPUS();
  const std::vector<std::string> files = form_files();
  ASSERT_GT(files.size(), 30u);
  for (const std::string& path : files) {
    pdfm::Doc doc;
    pdfm::OpenResult r;
    doc.open(&r, testpdf::read_file(path), "");
    if (!r.ok || doc.model.source_encrypted) continue;
    const Pairs ours = our_pairs(pdfform::read(doc)), theirs = qpdf_pairs(path);
    Pairs only_ours, only_theirs;
    std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(),
                        std::inserter(only_ours, only_ours.end()));
    std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(),
                        std::inserter(only_theirs, only_theirs.end()));
    EXPECT_TRUE(only_ours.empty() && only_theirs.empty())
        << path << "\n  only ours:" << listed(only_ours) << "\n  only qpdf's:" << listed(only_theirs);
  }
}

// Every widget of the corpus forms that is read alone, up its /Parent chain, reads as the
// field list reads it, with the form's facts as the list has them however many widgets were read
// before it, and nearly all of them can be.
TEST(FormCorpus, WidgetsReadAloneAsTheFieldListReadsThem) {
  VELO_REQUIRE_CORPUS();
  int alone = 0, left = 0;
  for (const std::string& path : form_files()) {
    pdfm::Doc doc;
    pdfm::OpenResult r;
    doc.open(&r, testpdf::read_file(path), "");
    if (!r.ok || doc.model.source_encrypted) continue;
    pdfform::FieldLinks links;
    const pdfform::Forms list = pdfform::read_fields(doc);
    for (const pdfform::Field& f : list.fields)
      for (const pdfform::Widget& w : f.widgets) {
        if (w.object.getObj() <= 0) continue;
        std::string facts;
        const std::optional<std::string> one = formfix::read_alone_as(doc, w, links, &facts);
        ++(one ? alone : left);
        if (one) {
          EXPECT_EQ(*one, formfix::drawn_as(f, w)) << path;
          EXPECT_EQ(facts, formfix::facts_of(list)) << path;
        }
      }
  }
  EXPECT_GT(alone, 900);
  EXPECT_LT(left * 20, alone) << left << " left to the field list";
}

// Choosing each button of every radio group leaves that button on and every other off.
TEST(FormCorpus, ChoosingEachRadioButtonLeavesExactlyOneOn) {
  VELO_REQUIRE_CORPUS();
  int groups = 0;
  for (const std::string& path : form_files()) {
    pdfm::Doc doc;
    pdfm::OpenResult r;
    doc.open(&r, testpdf::read_file(path), "");
    if (!r.ok || doc.model.source_encrypted) continue;
    const pdfform::Forms before = pdfform::read(doc);
    for (const pdfform::Field& f : before.fields) {
      if (f.kind != pdfform::FieldKind::Radio || !f.fillable || f.widgets.size() < 2) continue;
      // Buttons sharing an on state turn on together: a group of such is not counted.
      std::set<std::string> states;
      for (size_t i = 0; i < f.widgets.size(); ++i) states.insert(pdfform::on_state(f, static_cast<unsigned>(i)));
      if (states.size() != f.widgets.size()) continue;
      ++groups;
      for (size_t i = 0; i < f.widgets.size(); ++i) {
        const pdfform::Forms current = pdfform::read(doc);
        const pdfform::Field* now = current.field_named(f.name);
        ASSERT_NE(now, nullptr);
        const std::string on = pdfform::on_state(*now, static_cast<unsigned>(i));
        if (now->has_value && now->value == on) continue;  // choosing it again would clear it
        const pdfform::FillResult fill = pdfform::set_radio(doc, f.name, static_cast<int>(i));
        ASSERT_TRUE(fill.ok) << path << " " << f.name << ": " << fill.message;
        const pdfform::Forms chosen = pdfform::read(doc);
        const pdfform::Field* after = chosen.field_named(f.name);
        ASSERT_NE(after, nullptr);
        int lit = 0;
        for (const pdfform::Widget& w : after->widgets) lit += !w.as_state.empty() && w.as_state != "/Off";
        EXPECT_EQ(lit, 1) << path << " " << f.name << " button " << i;
        EXPECT_EQ(after->widgets[i].as_state, on) << path << " " << f.name << " button " << i;
      }
    }
  }
  EXPECT_GT(groups, 5);
}

// A gray picture by pdftoppm of a part of a page's media box, in pixels of 1/144 inch.
struct Gray {
  int width = 0, height = 0;
  std::string pixels;
  int at(int x, int y) const { return static_cast<unsigned char>(pixels[static_cast<size_t>(y * width + x)]); }
};

Gray crop(const std::string& pdf, int page, int x, int y, int w, int h, const std::string& dir) {
  Gray g;
  const std::string base = dir + "/crop";
  const std::string cmd = "pdftoppm -r 144 -gray -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) +
                          " -x " + std::to_string(x) + " -y " + std::to_string(y) + " -W " + std::to_string(w) +
                          " -H " + std::to_string(h) + " '" + pdf + "' '" + base + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return g;
  std::string data;
  if (!testshell::read_file(base + ".pgm", &data)) return g;
  int maxval = 0, n = 0;
  if (std::sscanf(data.c_str(), "P5 %d %d %d%n", &g.width, &g.height, &maxval, &n) != 3 || maxval != 255) return g;
  g.pixels = data.substr(static_cast<size_t>(n) + 1);
  if (g.pixels.size() < static_cast<size_t>(g.width) * static_cast<size_t>(g.height)) g.width = g.height = 0;
  return g;
}

// A filled text field with a border colour keeps its border where pdftoppm drew it before the
// fill, with the value inside: the first such field of every form of pdfjs/.
TEST(FormCorpus, FilledBorderedTextFieldsKeepTheirBorder) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm absent";
  const std::string dir = testshell::temp_dir("velo-form-border");
  int checked = 0;
  for (const std::string& path : form_files()) {
    if (path.find("/pdfjs/") == std::string::npos) continue;
    pdfm::Doc doc;
    pdfm::OpenResult r;
    doc.open(&r, testpdf::read_file(path), "");
    if (!r.ok || doc.model.source_encrypted) continue;
    const pdfform::Forms forms = pdfform::read(doc);
    for (const pdfform::Field& f : forms.fields) {
      if (f.kind != pdfform::FieldKind::Text || !f.fillable || f.comb || f.widgets.size() != 1) continue;
      const pdfform::Widget& w = f.widgets[0];
      if (w.page_number < 1 || w.hidden || !w.has_rect || w.rotation != 0) continue;
      const pdfm::PageRec& page = doc.page(w.page_index);
      QPDFObjectHandle widget = doc.qpdf->getObject(w.object);
      if (page.rotation != 0 || pdfform::color_operator(widget.getKey("/MK").getKey("/BC"), true).empty()) continue;
      const pdfm::Box& shown = page.media_box;  // what pdftoppm draws
      const int x = static_cast<int>(std::floor((w.rect[0] - shown[0]) * 2)) - 2;
      const int y = static_cast<int>(std::floor((shown[3] - w.rect[3]) * 2)) - 2;
      const int cw = static_cast<int>(std::ceil((w.rect[2] - w.rect[0]) * 2)) + 4;
      const int ch = static_cast<int>(std::ceil((w.rect[3] - w.rect[1]) * 2)) + 4;
      const Gray before = crop(path, w.page_number, x, y, cw, ch, dir);

      pdfm::Doc edited;
      edited.open(&r, testpdf::read_file(path), "");
      const pdfform::FillResult fill = pdfform::fill_field(edited, f.name, "WWW 42");
      if (!fill.ok) continue;
      const pdfm::SaveResult saved = pdfm::save(edited, pdfm::SaveMode::save);
      ASSERT_TRUE(saved.ok) << path << ": " << saved.message;
      const std::string out = dir + "/filled.pdf";
      {
        std::FILE* file = std::fopen(out.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(saved.bytes.data(), 1, saved.bytes.size(), file);
        std::fclose(file);
      }
      const Gray after = crop(out, w.page_number, x, y, cw, ch, dir);
      ASSERT_TRUE(before.width > 8 && before.width == after.width && before.height == after.height) << path;
      // The border: the band 1 to 3 pixels inside the rectangle's edges (2 pixels of margin).
      long diff = 0, band = 0, ink = 0;
      for (int py = 0; py < after.height; ++py) {
        for (int px = 0; px < after.width; ++px) {
          const int edge = std::min(std::min(px, after.width - 1 - px), std::min(py, after.height - 1 - py));
          if (edge >= 2 && edge <= 3) {
            diff += std::abs(after.at(px, py) - before.at(px, py));
            ++band;
          } else if (edge > 6) {
            ink += after.at(px, py) < 128;
          }
        }
      }
      EXPECT_LT(diff / std::max(band, 1L), 40) << path << " " << f.name << ": the border moved or went";
      EXPECT_GT(ink, 10) << path << " " << f.name << ": no value inside";
      ++checked;
      break;
    }
  }
  testshell::remove_dir(dir);
  EXPECT_GT(checked, 10);
}

}  // namespace
