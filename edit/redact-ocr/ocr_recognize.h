// Recognising a page: the page is recorded into a picture while the caller holds the document
// (plan_page_raster), then, without it, drawn onto opaque white, recognised by the OCR engine and
// its lines mapped back into the page's default user space (recognize_page). Recognition runs on
// the calling thread; the document is never changed here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "edit/redact-ocr/ocr_layer.h"
#include "platform/gfx/canvas.h"
#include "platform/ocr/ocr.h"

namespace pdfm {

class Doc;

inline constexpr double kOcrDefaultResolution = 300;             // dots per inch
inline constexpr int64_t kOcrDefaultPixelBudget = 40'000'000;  // 160 MB of BGRA

struct OcrOptions {
  double resolution = kOcrDefaultResolution;  // not above 0: 300
  int64_t pixel_budget = kOcrDefaultPixelBudget;  // not above 0: no budget
  // BCP-47 tags to try in order; empty: the languages of the user's environment.
  std::vector<std::string> language_tags;
  // Lines the engine is less sure of are dropped (confidence 0 to 1); above 1 drops every line.
  double min_confidence = 0;
};

// What recognition of one page needs once the document is released.
struct PagePlan {
  // The page drawn at `scale`, the displayed page's top-left corner at the origin, y downwards.
  gfx::PicturePtr picture;
  int32_t pixel_width = 0;
  int32_t pixel_height = 0;
  double scale = 0;  // raster pixels per point
  // The drawn page box (the crop box in force, else the media box) in default user space.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t rotation = 0;  // 0, 90, 180 or 270
};

// The recognition language chosen for some options, with a note for every requested tag that
// could not be used.
struct OcrLanguage {
  std::string code;  // Tesseract code, such as "eng"
  std::vector<std::string> notes;
};

// Plans the raster of page record `page`; the caller holds the document. False with "no such
// page", "the page is deleted", "degenerate page size", "degenerate raster scale", "the page
// rasterizes to nothing" or "the page did not record" in `error` (may be null). `safe_point`
// (if any) is the recording's, asked before each operator; a recording it ended is incomplete,
// which only the caller's safe point knows.
bool plan_page_raster(Doc& doc, int page, const OcrOptions& options, PagePlan* plan, std::string* error,
                      const std::function<bool()>& safe_point = {});

// The language order: the first requested tag whose data is installed; else the first installed
// language of the user's environment, with a note per requested tag that could not be used
// ("OCR language de-DE needs the package tesseract-ocr-deu; recognised with eng", "no OCR
// language is known for the tag xx-YY"). False when nothing is installed, the message naming
// the requested tags and a package to install.
bool choose_ocr_language(const OcrOptions& options, OcrLanguage* out, std::string* error);

// An engine for the language choose_ocr_language picks; null with the message otherwise. The
// notes go to `notes` when given.
std::unique_ptr<ocr::Engine> create_ocr_engine(const OcrOptions& options, std::string* error,
                                               std::vector<std::string>* notes = nullptr);

// Recognises a planned page into lines in page space (a page without text gives none). `engine`
// (may be null: one is made for the call) is used on this thread only. False, with the lines
// empty and the reason in `error`, when the plan is unusable or recognition fails.
bool recognize_page(const PagePlan& plan, const OcrOptions& options, std::vector<OcrLine>* lines, std::string* error,
                    ocr::Engine* engine = nullptr);

// One recognised line in page space: dropped (false) when its confidence is below the minimum
// (every line when that is above 1), its text is empty, none of its words has a positive size
// or its mapped box is empty. `s` is raster pixels per point.
bool map_ocr_line(const PagePlan& plan, double s, const ocr::Line& line, double min_confidence, OcrLine* out);

}  // namespace pdfm
