// The recognition engine over Tesseract's C++ interface.
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "platform/ocr/ocr.h"

namespace ocr {

struct Engine::Api {
  tesseract::TessBaseAPI tess;
};

namespace {

// Tesseract's text buffers are new[]-allocated and released by the caller.
struct TessText {
  char* text = nullptr;
  ~TessText() { delete[] text; }
};

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

struct TessWord {
  std::string text;
  WordBox box;
};

// A gap between two words of a line wider than this many line heights parts two columns that
// Tesseract's layout joined into one line: each part becomes a line of its own, so that a line's
// text is never stretched across the gap between columns.
constexpr float kColumnGapHeights = 2.0f;

// Appends Tesseract's line of `words` as one line or, across column gaps, several; the text of
// each is its words joined by single spaces.
void split_tess_line(const std::vector<TessWord>& words, double confidence, std::vector<Line>* lines) {
  float height = 0;
  for (const TessWord& w : words) height = std::max(height, w.box.height);
  Line line;
  const WordBox* last = nullptr;
  auto flush = [&] {
    line.text = normalise_line_text(line.text);
    line.confidence = std::clamp(confidence, 0.0, 1.0);
    if (!line.text.empty()) lines->push_back(std::move(line));
    line = Line();
  };
  for (const TessWord& w : words) {
    const bool sized = w.box.width > 0 && w.box.height > 0;
    if (sized && last && height > 0 && w.box.x - (last->x + last->width) > kColumnGapHeights * height) flush();
    if (!line.text.empty()) line.text += ' ';
    line.text += w.text;
    line.words.push_back(w.box);
    if (sized) last = &w.box;
  }
  flush();
}

}  // namespace

std::string normalise_line_text(std::string_view text) {
  // U+FB00..U+FB06 are EF AC 80..86 in UTF-8.
  static constexpr const char* kLetters[7] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xEF &&
        static_cast<unsigned char>(text[i + 1]) == 0xAC) {
      const unsigned char last = static_cast<unsigned char>(text[i + 2]);
      if (last >= 0x80 && last <= 0x86) {
        out += kLetters[last - 0x80];
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  size_t begin = 0, end = out.size();
  while (begin < end && is_space(static_cast<unsigned char>(out[begin]))) ++begin;
  while (end > begin && is_space(static_cast<unsigned char>(out[end - 1]))) --end;
  return out.substr(begin, end - begin);
}

std::unique_ptr<Engine> Engine::create(const std::string& code, std::string* error) {
  if (!language_installed(code)) {
    if (error) *error = "the OCR language data " + code + " is not installed";
    return nullptr;
  }
  std::unique_ptr<Engine> engine(new Engine());
  try {
    engine->api_ = std::make_unique<Api>();
    tesseract::TessBaseAPI& tess = engine->api_->tess;
    // Tesseract's diagnostics go to its debug file; a library call must not write to the
    // caller's standard error.
    tess.SetVariable("debug_file", "/dev/null");
    const std::string folder = tessdata_folder();
    if (tess.Init(folder.c_str(), code.c_str(), tesseract::OEM_DEFAULT) != 0) {
      if (error) *error = "the OCR language data " + code + " could not be loaded from " + folder;
      return nullptr;
    }
    tess.SetVariable("debug_file", "/dev/null");
    tess.SetPageSegMode(tesseract::PSM_AUTO);
  } catch (const std::exception& e) {
    if (error) *error = std::string("the OCR engine could not be made: ") + e.what();
    return nullptr;
  }
  engine->language_ = code;
  return engine;
}

Engine::~Engine() {
  if (api_) api_->tess.End();
}

bool Engine::recognize(const std::uint8_t* bgra, int width, int height, int stride, int dpi, std::vector<Line>* lines,
                       std::string* error) {
  lines->clear();
  if (!bgra || width <= 0 || height <= 0 || stride < width * 4 || dpi <= 0) {
    if (error) *error = "invalid page raster";
    return false;
  }
  try {
    tesseract::TessBaseAPI& tess = api_->tess;
    tess.SetImage(bgra, width, height, 4, stride);
    tess.SetSourceResolution(dpi);
    if (tess.Recognize(nullptr) != 0) {
      tess.Clear();
      if (error) *error = "the OCR engine could not recognise the page";
      return false;
    }
    std::unique_ptr<tesseract::ResultIterator> it(tess.GetIterator());
    std::vector<TessWord> words;
    double confidence = 0;
    if (it && !it->Empty(tesseract::RIL_WORD)) {
      do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) && !words.empty()) {
          split_tess_line(words, confidence, lines);
          words.clear();
        }
        if (words.empty()) confidence = it->Confidence(tesseract::RIL_TEXTLINE) / 100.0;
        TessText t{it->GetUTF8Text(tesseract::RIL_WORD)};
        TessWord w;
        w.text = t.text ? t.text : "";
        int left = 0, top = 0, right = 0, bottom = 0;
        if (it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
          w.box = WordBox{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
                          static_cast<float>(bottom - top)};
        words.push_back(std::move(w));
      } while (it->Next(tesseract::RIL_WORD));
      if (!words.empty()) split_tess_line(words, confidence, lines);
    }
    tess.Clear();
  } catch (const std::exception& e) {
    lines->clear();
    if (error) *error = std::string("the OCR engine failed: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace ocr
