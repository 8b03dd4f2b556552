// Widgets without a usable appearance stream show their field's value or state where MuPDF's
// "mutool draw" and poppler's "pdftoppm" draw it: scored widget by widget on 4 x 4 blocks, so a
// missing box, tick or option list cannot hide in a page average. The referees differ in their
// own look (a tick glyph or a drawn tick, a ring round a radio dot or none), so ours must match
// one of them closely and the other no worse than they match each other; a button's mark must
// also lie where both referees put theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/corpus.h"
#include "common/shell.h"
#include "edit/forms/value_appearance.h"
#include "form_fixture.h"
#include "pdf/interp/annot.h"
#include "pdf/interp/block_psnr.h"
#include "pdf/interp/interp.h"
#include "pdf/interp/render_info.h"
#include "pdf/interp/widget_appearance.h"

namespace {

using block_psnr::Region;
using block_psnr::Score;
using mupdf_compare::Rgb;

// The builder is process-wide: each test installs it and takes it away again.
struct WidgetBuilderInstalled {
  WidgetBuilderInstalled() { pdfi::set_widget_appearance_builder(pdfform::value_appearance); }
  ~WidgetBuilderInstalled() { pdfi::set_widget_appearance_builder(nullptr); }
};

struct WidgetRegion {
  std::string name;
  std::string type;  // the field's /FT
  Region region;
};

// The entry `key` of the widget or the nearest field above it that has it.
QPDFObjectHandle field_entry(QPDFObjectHandle widget, const char* key) {
  for (int depth = 0; depth < 8 && widget.isDictionary(); ++depth) {
    QPDFObjectHandle v = widget.getKey(key);
    if (!v.isNull()) return v;
    widget = widget.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

// Every widget of page `page` (not rotated) as a pixel region at `dpi` in the box drawn.
std::vector<WidgetRegion> widget_regions(pdfm::Doc& doc, int page, double dpi) {
  std::vector<WidgetRegion> out;
  const gfx::Rect box = pdfi::page_draw_box(doc.page(page));
  const double k = dpi / 72;
  QPDFObjectHandle annots = pdfi::page_annots(doc.page(page));
  for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
    QPDFObjectHandle a = annots.getArrayItem(i);
    double r[4];
    if (pdfi::annotation_subtype(a) != "/Widget" || !pdfi::annotation_rect(a, r)) continue;
    Region region;
    region.x0 = static_cast<int>(std::floor((r[0] - box.x0) * k));
    region.x1 = static_cast<int>(std::ceil((r[2] - box.x0) * k));
    region.y0 = static_cast<int>(std::floor((box.y1 - r[3]) * k));
    region.y1 = static_cast<int>(std::ceil((box.y1 - r[1]) * k));
    QPDFObjectHandle t = field_entry(a, "/T"), ft = field_entry(a, "/FT");
    out.push_back({t.isString() ? t.getUTF8Value() : "?", ft.isName() ? ft.getName() : "", region});
  }
  return out;
}

// The part of `img` inside `r`.
Rgb crop(const Rgb& img, const Region& r) {
  Rgb out;
  const int x0 = std::max(0, r.x0), y0 = std::max(0, r.y0);
  const int x1 = std::min(img.width, r.x1), y1 = std::min(img.height, r.y1);
  if (x1 <= x0 || y1 <= y0) return out;
  out.width = x1 - x0;
  out.height = y1 - y0;
  for (int y = y0; y < y1; ++y) out.px.insert(out.px.end(), img.at(x0, y), img.at(x0, y) + 3 * out.width);
  return out;
}

class WidgetValues : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = testshell::missing_tools({"mutool", "pdftoppm"});
    if (!missing.empty()) GTEST_SKIP() << "both referees are needed: " << missing;
    dir_ = testshell::temp_dir("velo-widget-values");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { testshell::remove_dir(dir_); }

  // Ours, MuPDF's and poppler's pictures of page `page` of `pdf`; pdftoppm draws the media box
  // unless told, where we and mutool draw the crop box.
  void draw(const std::string& pdf, int page, int dpi, bool crop_box = false) {
    WidgetBuilderInstalled installed;
    std::string bytes = testshell::slurp(pdf);
    ASSERT_FALSE(bytes.empty()) << pdf;
    formfix::open_bytes(doc_, std::move(bytes));
    info_ = pdfi::RenderInfo{};
    ours_ = mupdf_compare::render_ours(doc_, page, dpi, &info_, false, true);
    mupdf_ = mupdf_compare::mutool_page(pdf, dir_, page, dpi);
    if (crop_box) {
      const std::string base = dir_ + "/ppcrop";
      const std::string cmd = "pdftoppm -cropbox -r " + std::to_string(dpi) + " -singlefile -f " +
                              std::to_string(page + 1) + " -l " + std::to_string(page + 1) + " '" + pdf + "' '" +
                              base + "' > /dev/null 2>&1";
      if (std::system(cmd.c_str()) == 0) poppler_ = mupdf_compare::read_ppm(base + ".ppm");
    } else {
      poppler_ = block_psnr::pdftoppm_page(pdf, dir_, page, dpi);
    }
    ASSERT_TRUE(ours_.ok());
    ASSERT_TRUE(mupdf_.ok());
    ASSERT_TRUE(poppler_.ok());
    ASSERT_EQ(ours_.width, mupdf_.width);
    ASSERT_EQ(ours_.height, mupdf_.height);
    ASSERT_EQ(ours_.width, poppler_.width);
    ASSERT_EQ(ours_.height, poppler_.height);
  }

  // Ours against the closer referee must reach `close` dB, against the other referee the
  // referees' own agreement less 3 dB (or `close`); `pick` chooses worst or mean block PSNR.
  void expect_close(const WidgetRegion& w, double close, double Score::*pick) {
    const Score to_mupdf = block_psnr::score(ours_, mupdf_, w.region);
    const Score to_poppler = block_psnr::score(ours_, poppler_, w.region);
    const Score referees = block_psnr::score(poppler_, mupdf_, w.region);
    const double best = std::max(to_mupdf.*pick, to_poppler.*pick);
    const double other = std::min(to_mupdf.*pick, to_poppler.*pick);
    char line[256];
    std::snprintf(line, sizeof line,
                  "%s: ours/mutool %.1f/%.1f dB, ours/pdftoppm %.1f/%.1f dB, pdftoppm/mutool %.1f/%.1f dB "
                  "(worst/mean of 4x4 blocks)",
                  w.name.c_str(), to_mupdf.worst, to_mupdf.mean, to_poppler.worst, to_poppler.mean, referees.worst,
                  referees.mean);
    EXPECT_GE(best, close) << line;
    EXPECT_GE(other, std::min(close, referees.*pick - 3)) << line;
    std::printf("%s\n", line);
  }

  // Ours against one referee only, where the other keeps what the value replaced: `close` dB.
  void expect_close_to(const WidgetRegion& w, const Rgb& ref, const char* who, double close, double Score::*pick) {
    const Score to_ref = block_psnr::score(ours_, ref, w.region);
    const Score referees = block_psnr::score(poppler_, mupdf_, w.region);
    std::printf("%s: ours/%s %.1f/%.1f dB, pdftoppm/mutool %.1f/%.1f dB (worst/mean of 4x4 blocks)\n",
                w.name.c_str(), who, to_ref.worst, to_ref.mean, referees.worst, referees.mean);
    EXPECT_GE(to_ref.*pick, close) << w.name << " against " << who;
  }

  // The dark ink (a tick, a dot, a value's glyphs) inside `area` lies where the referee's does,
  // within `radius` pixels: faces and marks differ in shape, so a block score alone would pass a
  // missing or different value, while its glyphs fall away from the referee's. `inked`: the
  // referee must draw some.
  void expect_ink_in(const std::string& name, const Region& area, const Rgb& ref, const char* who, int radius,
                     double most, bool inked = false) {
    const Rgb ours = crop(ours_, area);
    const mupdf_compare::Footprint f = mupdf_compare::compare_ink(ours, crop(ref, area), 128, radius);
    std::printf("%s: dark ink %ld px against %s's %ld, missing %.2f, stray %.2f\n", name.c_str(), f.ours, who,
                f.reference, f.missing, f.stray);
    if (inked) {
      EXPECT_GT(f.reference, 0) << name << ": " << who << " draws no ink here";
    }
    EXPECT_LT(f.missing, most) << name << " against " << who;
    EXPECT_LT(f.stray, most) << name << " against " << who;
  }

  // A button's mark against both referees: only the middle half of the widget counts, where the
  // mark lies and the page's own box does not.
  void expect_ink(const WidgetRegion& w, int radius) {
    Region middle = w.region;
    const int dx = (middle.x1 - middle.x0) / 4, dy = (middle.y1 - middle.y0) / 4;
    middle.x0 += dx;
    middle.x1 -= dx;
    middle.y0 += dy;
    middle.y1 -= dy;
    expect_ink_in(w.name, middle, mupdf_, "mutool", radius, 0.5);
    expect_ink_in(w.name, middle, poppler_, "pdftoppm", radius, 0.5);
  }

  pdfm::Doc doc_;
  pdfi::RenderInfo info_;
  Rgb ours_, mupdf_, poppler_;
  std::string dir_;
};

// A text value, an empty bordered text field, check boxes on and off (one whose state
// dictionary lacks its on state), a radio group, a combo box and a list box: before, only the
// text value was drawn and every other widget scored 14 to 27 dB against both referees.
TEST_F(WidgetValues, FixtureWidgetsLookAsTheRefereesDrawThem) {
  const std::string pdf = std::string(VELO_SOURCE_DIR) + "/tests/pdf/interp/fixtures/form_values.pdf";
  constexpr int kDpi = 100;
  ASSERT_NO_FATAL_FAILURE(draw(pdf, 0, kDpi));
  const std::vector<WidgetRegion> widgets = widget_regions(doc_, 0, kDpi);
  ASSERT_FALSE(widgets.empty());
  for (const WidgetRegion& w : widgets) {
    expect_close(w, 35, &Score::mean);
    if (w.type == "/Btn") expect_ink(w, 2);
  }
}

// The part of a widget inside its border, where its value's glyphs lie.
Region inside(const Region& r, int border) {
  Region in = r;
  in.x0 += border;
  in.y0 += border;
  in.x1 -= border;
  in.y1 -= border;
  return in;
}

// A form marked /NeedAppearances whose values its widgets do not show. Poppler draws every value
// anew, as the flag asks; MuPDF keeps an appearance stream the widget has, so for those widgets
// (`mutool` false) only pdftoppm is the referee. Before, the old or empty appearances were drawn
// (36 to 100 % of pdftoppm's glyph ink missing or ours astray; the boxes 18 dB mean), and nothing
// where the normal appearance is not a stream (all glyphs missing; the box 17 dB). A value taller
// than its field keeps its ascenders inside it, as both referees draw it; it was cut at the top.
TEST_F(WidgetValues, StaleAndUnusableAppearancesShowTheFieldValue) {
  const std::string pdf = std::string(VELO_SOURCE_DIR) + "/tests/pdf/interp/fixtures/form_stale_values.pdf";
  constexpr int kDpi = 100;
  ASSERT_NO_FATAL_FAILURE(draw(pdf, 0, kDpi));
  const std::vector<WidgetRegion> widgets = widget_regions(doc_, 0, kDpi);
  const struct {
    const char* name;
    bool mutool;
  } cases[] = {
      {"stale", false},    {"blank", false},   {"right", false}, {"combo", false},
      {"nonstream", true}, {"missing", true},  {"boxed", true},  {"lines", true},
      {"digits", true},    {"fit", true},      {"centre", true},
  };
  for (const auto& c : cases) {
    const auto w = std::find_if(widgets.begin(), widgets.end(), [&](const WidgetRegion& r) { return r.name == c.name; });
    ASSERT_NE(w, widgets.end()) << c.name;
    const Region glyphs = inside(w->region, 4);
    expect_ink_in(w->name, glyphs, poppler_, "pdftoppm", 4, 0.25, true);
    if (c.mutool) {
      expect_close(*w, 35, &Score::mean);
      expect_ink_in(w->name, glyphs, mupdf_, "mutool", 4, 0.25, true);
    } else {
      expect_close_to(*w, poppler_, "pdftoppm", 35, &Score::mean);
    }
  }
  // Taller than their fields: the glyphs' ink within a pixel of the referees', so that tops cut
  // off show. MuPDF keeps the stale appearance of the first.
  for (const auto& c : {std::pair{"tall", false}, std::pair{"tall new", true}}) {
    const auto w = std::find_if(widgets.begin(), widgets.end(), [&](const WidgetRegion& r) { return r.name == c.first; });
    ASSERT_NE(w, widgets.end()) << c.first;
    expect_ink_in(w->name, w->region, poppler_, "pdftoppm", 1, 0.1, true);
    if (c.second) expect_ink_in(w->name, w->region, mupdf_, "mutool", 1, 0.1, true);
  }
  // A tick whose appearance names a font its resources lack is drawn in ZapfDingbats, as poppler
  // draws the box anew (MuPDF draws the code in a face of its own); nothing was drawn.
  const auto tick = std::find_if(widgets.begin(), widgets.end(), [](const WidgetRegion& r) { return r.name == "tick"; });
  ASSERT_NE(tick, widgets.end());
  expect_ink_in(tick->name, tick->region, poppler_, "pdftoppm", 2, 0.25, true);
}

// issue17540.pdf: three empty text fields whose widgets carry no appearance and a red border in
// /MK; both referees draw the border, which was missing (worst block 7 to 8 dB).
TEST_F(WidgetValues, EmptyTextFieldsOfACorpusFileShowTheirBorders) {
  VELO_REQUIRE_CORPUS();
  const std::string pdf = testcorpus::corpus_path("pdfjs/issue17540.pdf");
  constexpr int kDpi = 72;
  ASSERT_NO_FATAL_FAILURE(draw(pdf, 0, kDpi));
  const std::vector<WidgetRegion> widgets = widget_regions(doc_, 0, kDpi);
  ASSERT_FALSE(widgets.empty());
  for (const WidgetRegion& w : widgets) expect_close(w, 20, &Score::worst);
}

// button-set-broken.pdf: check boxes and radio buttons whose states sit under a misspelt /AP
// key, so none is usable; the ticked box and the chosen buttons were drawn empty (their mark's
// ink all missing), and a drawn box must not cover the page's own.
TEST_F(WidgetValues, ButtonsOfACorpusFileShowTheirStates) {
  VELO_REQUIRE_CORPUS();
  const std::string pdf = testcorpus::corpus_path("qpdf/button-set-broken.pdf");
  constexpr int kDpi = 100;
  ASSERT_NO_FATAL_FAILURE(draw(pdf, 0, kDpi));
  const std::vector<WidgetRegion> widgets = widget_regions(doc_, 0, kDpi);
  ASSERT_FALSE(widgets.empty());
  for (const WidgetRegion& w : widgets) {
    expect_close(w, 30, &Score::mean);
    if (w.type == "/Btn") expect_ink(w, 2);
  }
}

// bug1844583.pdf: a text field whose value ("Hello World") changed after its appearance was made
// (that shows "Dlrow Olleh"), in a form marked /NeedAppearances. pdftoppm draws the value; MuPDF
// keeps the old appearance, so it is no referee here. The two texts share their glyphs and almost
// their widths, so neither a block score nor the ink's place tells them apart: the widget must be
// drawn from the value (as a built appearance, not the file's), with its ink where pdftoppm's is.
// Before, ours drew the old appearance exactly as mutool does.
TEST_F(WidgetValues, AStaleAppearanceOfACorpusFileGivesWayToTheValue) {
  VELO_REQUIRE_CORPUS();
  const std::string pdf = testcorpus::corpus_path("pdfjs/bug1844583.pdf");
  constexpr int kDpi = 144;
  ASSERT_NO_FATAL_FAILURE(draw(pdf, 0, kDpi, true));
  EXPECT_EQ(info_.annots_synthesized, 1);
  EXPECT_EQ(info_.annots_drawn, 0);
  const std::vector<WidgetRegion> widgets = widget_regions(doc_, 0, kDpi);
  ASSERT_EQ(widgets.size(), 1u);
  const WidgetRegion& w = widgets[0];
  pdfi::WidgetAppearance wa;
  ASSERT_TRUE(pdfform::value_appearance(doc_, pdfi::page_annots(doc_.page(0)).getArrayItem(0), &wa));
  EXPECT_NE(wa.content.find("(Hello World) Tj"), std::string::npos) << wa.content;
  expect_close_to(w, poppler_, "pdftoppm", 30, &Score::mean);
  expect_ink_in(w.name, inside(w.region, 6), poppler_, "pdftoppm", 4, 0.25, true);
}

}  // namespace
