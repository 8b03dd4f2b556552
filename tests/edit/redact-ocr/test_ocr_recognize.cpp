// Recognising a page: the raster plan, word boxes mapped into page space per rotation, the
// language order with its notes and messages, and real recognition of drawn text on pages of
// every rotation (and on an A0 page at the pixel budget), checked through the layer it gives.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/shell.h"
#include "edit/redact-ocr/ocr_layer.h"
#include "edit/redact-ocr/ocr_recognize.h"
#include "ocr_test_util.h"
#include "pdf/text/page_text.h"

namespace {

using ocrtest::open_doc;
using ocrtest::page_pdf;
using ocrtest::ScopedEnv;

constexpr const char* kHelveticaResources =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>";

bool english_installed() { return ocr::language_installed("eng"); }

TEST(OcrRecognize, PlanSizes) {
  struct Case {
    std::string box;
    int rotate;
    double resolution;
    int64_t budget;
    int width, height;  // 0: the plan fails with `error`
    double scale;
    std::string error;
  };
  const Case cases[] = {
      {"0 0 612 792", 0, 300, 40000000, 2550, 3300, 300.0 / 72, ""},
      {"0 0 612 792", 90, 300, 40000000, 3300, 2550, 300.0 / 72, ""},
      {"0 0 612 792", 0, 0, 40000000, 2550, 3300, 300.0 / 72, ""},  // 0 dpi means 300
      {"0 0 612 792", 0, 72, 0, 612, 792, 1, ""},
      {"0 0 2384 3370", 0, 300, 40000000, 5319, 7520, std::sqrt(40000000.0 / (2384.0 * 3370)), ""},
      {"0 0 2384 3370", 0, 300, 0, 9933, 14042, 300.0 / 72, ""},  // no budget
      {"0 0 1 792", 0, 300, 40000000, 0, 0, 0, "the page rasterizes to nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box + " rotate " + std::to_string(c.rotate) + " at " + std::to_string(c.resolution));
    auto doc = open_doc(page_pdf("0 g 0 0 1 1 re f\n", "<< >>", c.box, c.rotate));
    pdfm::OcrOptions options;
    options.resolution = c.resolution;
    options.pixel_budget = c.budget;
    pdfm::PagePlan plan;
    std::string error;
    const bool ok = pdfm::plan_page_raster(*doc, 0, options, &plan, &error);
    if (c.width == 0) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(plan.pixel_width, c.width);
    EXPECT_EQ(plan.pixel_height, c.height);
    EXPECT_NEAR(plan.scale, c.scale, 1e-12);
    EXPECT_EQ(plan.rotation, c.rotate);
    EXPECT_TRUE(plan.picture);
  }
  auto doc = open_doc(page_pdf(""));
  pdfm::PagePlan plan;
  std::string error;
  EXPECT_FALSE(pdfm::plan_page_raster(*doc, 1, {}, &plan, &error));
  EXPECT_EQ(error, "no such page");
  doc->page(0).tombstone = true;
  EXPECT_FALSE(pdfm::plan_page_raster(*doc, 0, {}, &plan, &error));
  EXPECT_EQ(error, "the page is deleted");
}

TEST(OcrRecognize, PlanUsesTheDrawnBox) {
  // The interpreter draws the crop box in force: the plan's size and box are those of it.
  std::string bytes = page_pdf("0 g 0 0 1 1 re f\n", "<< >>", "0 0 612 792");
  bytes.replace(bytes.find("/Rotate 0"), 9, "/CropBox [100 200 400 600]");
  auto doc = open_doc(bytes);
  pdfm::PagePlan plan;
  std::string error;
  pdfm::OcrOptions options;
  options.resolution = 72;
  ASSERT_TRUE(pdfm::plan_page_raster(*doc, 0, options, &plan, &error)) << error;
  EXPECT_EQ(plan.pixel_width, 300);
  EXPECT_EQ(plan.pixel_height, 400);
  EXPECT_EQ(plan.x0, 100);
  EXPECT_EQ(plan.y0, 200);
  EXPECT_EQ(plan.x1, 400);
  EXPECT_EQ(plan.y1, 600);
}

TEST(OcrRecognize, WordBoxesMapToPageSpace) {
  // A box 612 x 792 at 2 pixels a point; one word of 20 x 10 pixels at the raster's top-left.
  pdfm::PagePlan plan;
  plan.x0 = 0, plan.y0 = 0, plan.x1 = 612, plan.y1 = 792;
  plan.scale = 2;
  ocr::Line l;
  l.text = "word";
  l.confidence = 0.9;
  l.words = {{0, 0, 20, 10}, {100, 100, 0, 10}};  // the second has no width and counts for nothing
  struct Case {
    int rotation;
    double x0, y0, x1, y1;
  };
  const Case cases[] = {
      {0, 0, 787, 10, 792},      // near (x0, y1)
      {90, 0, 0, 5, 10},         // near (x0, y0)
      {180, 602, 0, 612, 5},     // near (x1, y0)
      {270, 607, 782, 612, 792},  // near (x1, y1)
      {45, 0, 787, 10, 792},     // any other value reads as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rotation " + std::to_string(c.rotation));
    plan.rotation = c.rotation;
    pdfm::OcrLine out;
    ASSERT_TRUE(pdfm::map_ocr_line(plan, 2, l, 0, &out));
    EXPECT_EQ(out.text, "word");
    EXPECT_DOUBLE_EQ(out.x0, c.x0);
    EXPECT_DOUBLE_EQ(out.y0, c.y0);
    EXPECT_DOUBLE_EQ(out.x1, c.x1);
    EXPECT_DOUBLE_EQ(out.y1, c.y1);
    EXPECT_FALSE(out.has_baseline_offset);
  }
  pdfm::OcrLine out;
  EXPECT_FALSE(pdfm::map_ocr_line(plan, 2, l, 1.5, &out));   // above 1: every line dropped
  EXPECT_FALSE(pdfm::map_ocr_line(plan, 2, l, 0.95, &out));  // less sure than asked
  EXPECT_TRUE(pdfm::map_ocr_line(plan, 2, l, 0.9, &out));
  ocr::Line flat = l;
  flat.words = {{5, 5, 0, 10}, {9, 9, 10, 0}};
  EXPECT_FALSE(pdfm::map_ocr_line(plan, 2, flat, 0, &out));
  ocr::Line empty = l;
  empty.text.clear();
  EXPECT_FALSE(pdfm::map_ocr_line(plan, 2, empty, 0, &out));
}

// A data folder holding the given languages (empty files: only their presence is looked at).
struct DataFolder {
  std::string path = testshell::temp_dir("velo-tessdata");
  explicit DataFolder(const std::vector<std::string>& codes) {
    for (const std::string& code : codes) std::ofstream(path + "/" + code + ".traineddata") << "";
  }
  ~DataFolder() { testshell::remove_dir(path); }
};

// The user's environment: only LANG set.
struct ProfileEnv {
  ScopedEnv language{"LANGUAGE", std::nullopt}, all{"LC_ALL", std::nullopt}, messages{"LC_MESSAGES", std::nullopt};
  ScopedEnv lang;
  explicit ProfileEnv(const char* value) : lang("LANG", std::string(value)) {}
};

TEST(OcrRecognize, LanguageOrderAndNotes) {
  struct Case {
    std::vector<std::string> installed;
    const char* lang;  // LANG
    std::vector<std::string> tags;
    std::string code;  // empty: no language; then `text` is the message
    std::vector<std::string> notes;
    std::string text;
  };
  const Case cases[] = {
      {{"eng", "deu"}, "C", {"de-DE"}, "deu", {}, ""},
      {{"eng"}, "C", {"de-DE"}, "eng", {"OCR language de-DE needs the package tesseract-ocr-deu; recognised with eng"}, ""},
      {{"eng"}, "POSIX", {"xx-YY", "", "en-US"}, "eng", {"no OCR language is known for the tag xx-YY"}, ""},
      {{"eng", "fra"}, "fr_FR.UTF-8", {}, "fra", {}, ""},
      {{"eng"}, "fr_FR.UTF-8", {"zh-TW"}, "eng",
       {"OCR language zh-TW needs the package tesseract-ocr-chi-tra; recognised with eng"}, ""},
      {{"chi_sim"}, "zh_CN.UTF-8", {"zh-Hant"}, "chi_sim",
       {"OCR language zh-Hant needs the package tesseract-ocr-chi-tra; recognised with chi_sim"}, ""},
      {{}, "C", {"de-DE", "en-US"}, "", {},
       "no OCR language is installed for this recognition (requested: de-DE, en-US); install one, e.g. apt-get "
       "install tesseract-ocr-deu"},
      {{}, "en_GB.UTF-8", {}, "", {},
       "no OCR language is installed for this recognition; install one, e.g. apt-get install tesseract-ocr-eng"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LANG ") + c.lang + ", " + std::to_string(c.tags.size()) + " tags");
    DataFolder data(c.installed);
    ScopedEnv prefix("TESSDATA_PREFIX", data.path);
    ProfileEnv env(c.lang);
    pdfm::OcrOptions options;
    options.language_tags = c.tags;
    pdfm::OcrLanguage language;
    std::string error;
    const bool ok = pdfm::choose_ocr_language(options, &language, &error);
    EXPECT_EQ(ok, !c.code.empty());
    EXPECT_EQ(language.code, c.code);
    EXPECT_EQ(language.notes, c.notes);
    if (!ok) {
      EXPECT_EQ(error, c.text);
    }
  }

  // With nothing installed, recognition fails with that message and no lines.
  DataFolder none({});
  ScopedEnv prefix("TESSDATA_PREFIX", none.path);
  ProfileEnv env("C");
  auto doc = open_doc(page_pdf("0 g 0 0 100 100 re f\n"));
  pdfm::PagePlan plan;
  ASSERT_TRUE(pdfm::plan_page_raster(*doc, 0, {}, &plan, nullptr));
  std::vector<pdfm::OcrLine> lines(1);
  std::string error;
  EXPECT_FALSE(pdfm::recognize_page(plan, {}, &lines, &error));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(error, "no OCR language is installed for this recognition; install one, e.g. apt-get install tesseract-ocr-eng");
  EXPECT_FALSE(pdfm::create_ocr_engine({}, &error));
}

TEST(OcrRecognize, InvalidPlan) {
  std::vector<pdfm::OcrLine> lines(2);
  std::string error;
  EXPECT_FALSE(pdfm::recognize_page(pdfm::PagePlan{}, {}, &lines, &error));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(error, "invalid page plan");
}

// Content drawing `text` at 28 points, upright as the page is shown with /Rotate `rotate` on
// media box 0 0 mw mh, starting `dx`, `dy` points from the shown page's bottom-left corner.
std::string upright_text(const std::string& text, int rotate, double mw, double mh, double dx, double dy) {
  double sx = dx, sy = dy, a = 1, b = 0;
  switch (rotate) {
    case 90: sx = mw - dy, sy = dx, a = 0, b = 1; break;
    case 180: sx = mw - dx, sy = mh - dy, a = -1, b = 0; break;
    case 270: sx = dy, sy = mh - dx, a = 0, b = -1; break;
    default: break;
  }
  return "BT /F1 28 Tf " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(-b) + " " +
         std::to_string(a) + " " + std::to_string(sx) + " " + std::to_string(sy) + " Tm (" + text + ") Tj ET\n";
}

// The runs of the page's text whose render mode is 3 (the layer) and those drawn.
void runs_of(pdfm::Doc& doc, std::vector<pdft::Run>* drawn, std::vector<pdft::Run>* layer) {
  const pdft::PageText t = pdft::extract_page_text(doc, 0, nullptr);
  for (const pdft::RunGroup& g : t.groups)
    for (const pdft::Run& r : g.runs) (r.render_mode == 3 ? layer : drawn)->push_back(r);
}

std::string run_text(const pdft::Run& r) {
  std::string s;
  for (const pdft::Glyph& g : r.glyphs) s += g.text;
  return s;
}

TEST(OcrRecognize, DrawnTextOnEveryRotation) {
  if (!english_installed()) GTEST_SKIP() << "tesseract-ocr-eng is not installed";
  for (const int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE("rotate " + std::to_string(rotate));
    const bool sideways = rotate == 90 || rotate == 270;
    const double mw = sideways ? 110 : 330, mh = sideways ? 330 : 110;
    const std::string box = "0 0 " + std::to_string(mw) + " " + std::to_string(mh);
    auto doc = open_doc(page_pdf(upright_text("Velomark reads pages", rotate, mw, mh, 20, 45), kHelveticaResources,
                                 box, rotate));
    pdfm::PagePlan plan;
    std::string error;
    ASSERT_TRUE(pdfm::plan_page_raster(*doc, 0, {}, &plan, &error)) << error;
    std::vector<pdfm::OcrLine> lines;
    ASSERT_TRUE(pdfm::recognize_page(plan, {}, &lines, &error)) << error;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Velomark reads pages");
    const pdfm::OcrLayerResult r = pdfm::add_ocr_text_layer(*doc, 0, lines);
    ASSERT_TRUE(r.ok) << r.error;

    // The layer's text starts where the drawn text does and runs the same way, as long.
    std::vector<pdft::Run> drawn, layer;
    runs_of(*doc, &drawn, &layer);
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(layer.size(), 1u);
    EXPECT_EQ(run_text(layer[0]), "Velomark reads pages");
    const pdft::Glyph &d0 = drawn[0].glyphs.front(), &d1 = drawn[0].glyphs.back();
    const pdft::Glyph &l0 = layer[0].glyphs.front(), &l1 = layer[0].glyphs.back();
    const double dirx = d1.x - d0.x, diry = d1.y - d0.y, len = std::hypot(dirx, diry);
    const double ux = dirx / len, uy = diry / len;
    // Along the text within 2 points; across it the layer's baseline is estimated from the box.
    EXPECT_NEAR((l0.x - d0.x) * ux + (l0.y - d0.y) * uy, 0, 2);
    EXPECT_NEAR((l1.x - d1.x) * ux + (l1.y - d1.y) * uy, 0, 4);
    const double across = -(l0.x - d0.x) * uy + (l0.y - d0.y) * ux;
    EXPECT_GE(across, -1);
    EXPECT_LE(across, 6);
  }
}

TEST(OcrRecognize, A0PageWithinTheBudget) {
  if (!english_installed()) GTEST_SKIP() << "tesseract-ocr-eng is not installed";
  // Words at two far corners of an A0 page: the raster is cut to the budget, and the words
  // still land where they are drawn.
  const std::string content = "BT /F1 120 Tf 150 3100 Td (Northwest) Tj ET\nBT /F1 120 Tf 1500 200 Td (Southeast) Tj ET\n";
  auto doc = open_doc(page_pdf(content, kHelveticaResources, "0 0 2384 3370"));
  pdfm::PagePlan plan;
  std::string error;
  ASSERT_TRUE(pdfm::plan_page_raster(*doc, 0, {}, &plan, &error)) << error;
  EXPECT_EQ(plan.pixel_width, 5319);
  EXPECT_EQ(plan.pixel_height, 7520);
  std::vector<pdfm::OcrLine> lines;
  ASSERT_TRUE(pdfm::recognize_page(plan, {}, &lines, &error)) << error;
  ASSERT_EQ(lines.size(), 2u);
  struct Want {
    const char* text;
    double x, y;  // the drawn baseline start
  };
  const Want want[] = {{"Northwest", 150, 3100}, {"Southeast", 1500, 200}};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(want[k].text);
    EXPECT_EQ(lines[k].text, want[k].text);
    EXPECT_NEAR(lines[k].x0, want[k].x, 10);
    EXPECT_NEAR(lines[k].y0, want[k].y, 4);          // no descenders: the box sits on the baseline
    EXPECT_NEAR(lines[k].y1 - lines[k].y0, 86, 6);  // cap height of 120-point Helvetica
  }
}

TEST(OcrRecognize, ColumnsJoinedByTheLayoutArePartedAgain) {
  if (!english_installed()) GTEST_SKIP() << "tesseract-ocr-eng is not installed";
  // Two columns whose rows share baselines: each recognised line stays within one column, so
  // that no line of the layer is stretched across the gap.
  std::string content;
  const char* left[] = {"state 2 takes the second value", "the list ends with this row"};
  const char* right[] = {"Last changed field value", "Another field of the form"};
  for (int row = 0; row < 2; ++row) {
    const std::string y = std::to_string(150 - 30 * row);
    content += "BT /F1 11 Tf 40 " + y + " Td (" + left[row] + ") Tj ET\n";
    content += "BT /F1 11 Tf 330 " + y + " Td (" + right[row] + ") Tj ET\n";
  }
  auto doc = open_doc(page_pdf(content, kHelveticaResources, "0 0 540 200"));
  pdfm::PagePlan plan;
  std::string error;
  ASSERT_TRUE(pdfm::plan_page_raster(*doc, 0, {}, &plan, &error)) << error;
  std::vector<pdfm::OcrLine> lines;
  ASSERT_TRUE(pdfm::recognize_page(plan, {}, &lines, &error)) << error;
  ASSERT_EQ(lines.size(), 4u);
  for (const pdfm::OcrLine& l : lines) {
    SCOPED_TRACE(l.text);
    EXPECT_TRUE(l.x1 < 300 || l.x0 > 320);
  }
}

}  // namespace
