// The recognition engine over Tesseract's C interface, loaded when the first engine is made.
//
// Tesseract brings two dozen libraries of its own (leptonica, libarchive, libcurl and its TLS,
// Kerberos and LDAP stack, OpenMP) whose loading and symbol binding cost every process that
// links it about a third of its start, though few ever recognise a page.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include <tesseract/capi.h>
#include <tesseract/version.h>

#include "platform/ocr/ocr.h"

namespace ocr {

namespace {

#define VELO_OCR_STRING2(x) #x
#define VELO_OCR_STRING(x) VELO_OCR_STRING2(x)
// The library of the interface these sources were built against.
constexpr const char* kTesseractLibrary = "libtesseract.so." VELO_OCR_STRING(TESSERACT_MAJOR_VERSION);

// The entry points used, resolved once per process.
struct TessCalls {
  decltype(&TessBaseAPICreate) create = nullptr;
  decltype(&TessBaseAPIDelete) destroy = nullptr;
  decltype(&TessBaseAPIEnd) end = nullptr;
  decltype(&TessBaseAPISetVariable) set_variable = nullptr;
  decltype(&TessBaseAPIInit2) init = nullptr;
  decltype(&TessBaseAPISetPageSegMode) set_page_seg_mode = nullptr;
  decltype(&TessBaseAPISetImage) set_image = nullptr;
  decltype(&TessBaseAPISetSourceResolution) set_source_resolution = nullptr;
  decltype(&TessBaseAPIRecognize) recognize = nullptr;
  decltype(&TessBaseAPIClear) clear = nullptr;
  decltype(&TessBaseAPIGetIterator) get_iterator = nullptr;
  decltype(&TessResultIteratorDelete) iterator_delete = nullptr;
  decltype(&TessResultIteratorGetPageIterator) page_iterator = nullptr;
  decltype(&TessResultIteratorNext) next = nullptr;
  decltype(&TessResultIteratorGetUTF8Text) utf8_text = nullptr;
  decltype(&TessResultIteratorConfidence) confidence = nullptr;
  decltype(&TessPageIteratorIsAtBeginningOf) is_at_beginning_of = nullptr;
  decltype(&TessPageIteratorBoundingBox) bounding_box = nullptr;
  decltype(&TessDeleteText) delete_text = nullptr;
  // OpenMP's thread settings, from the runtime Tesseract brings along (absent in a build without it).
  void (*omp_set_num_threads)(int) = nullptr;
  void (*omp_set_dynamic)(int) = nullptr;
  bool one_thread = false;
  std::string error;  // why the library is unusable; empty when every entry point resolved
};

template <typename F>
bool resolve_tess(void* library, const char* name, F* slot, std::string* error) {
  *slot = reinterpret_cast<F>(dlsym(library, name));
  if (!*slot && error->empty()) *error = std::string(kTesseractLibrary) + " has no " + name;
  return *slot != nullptr;
}

const TessCalls& tess_calls() {
  static const TessCalls calls = [] {
    TessCalls c;
    // Never closed: engines may outlive any owner that could close it.
    void* library = dlopen(kTesseractLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      c.error = why ? why : std::string(kTesseractLibrary) + " could not be loaded";
      return c;
    }
    std::string* e = &c.error;
    resolve_tess(library, "TessBaseAPICreate", &c.create, e);
    resolve_tess(library, "TessBaseAPIDelete", &c.destroy, e);
    resolve_tess(library, "TessBaseAPIEnd", &c.end, e);
    resolve_tess(library, "TessBaseAPISetVariable", &c.set_variable, e);
    resolve_tess(library, "TessBaseAPIInit2", &c.init, e);
    resolve_tess(library, "TessBaseAPISetPageSegMode", &c.set_page_seg_mode, e);
    resolve_tess(library, "TessBaseAPISetImage", &c.set_image, e);
    resolve_tess(library, "TessBaseAPISetSourceResolution", &c.set_source_resolution, e);
    resolve_tess(library, "TessBaseAPIRecognize", &c.recognize, e);
    resolve_tess(library, "TessBaseAPIClear", &c.clear, e);
    resolve_tess(library, "TessBaseAPIGetIterator", &c.get_iterator, e);
    resolve_tess(library, "TessResultIteratorDelete", &c.iterator_delete, e);
    resolve_tess(library, "TessResultIteratorGetPageIterator", &c.page_iterator, e);
    resolve_tess(library, "TessResultIteratorNext", &c.next, e);
    resolve_tess(library, "TessResultIteratorGetUTF8Text", &c.utf8_text, e);
    resolve_tess(library, "TessResultIteratorConfidence", &c.confidence, e);
    resolve_tess(library, "TessPageIteratorIsAtBeginningOf", &c.is_at_beginning_of, e);
    resolve_tess(library, "TessPageIteratorBoundingBox", &c.bounding_box, e);
    resolve_tess(library, "TessDeleteText", &c.delete_text, e);
    // Tesseract's OpenMP workers spin while they wait: on a busy processor a page then takes
    // minutes instead of seconds. Unless the user chose a count: one thread where Tesseract names
    // none, and where it does, no more than the processors left idle.
    c.omp_set_num_threads = reinterpret_cast<void (*)(int)>(dlsym(library, "omp_set_num_threads"));
    c.omp_set_dynamic = reinterpret_cast<void (*)(int)>(dlsym(library, "omp_set_dynamic"));
    c.one_thread = !std::getenv("OMP_NUM_THREADS") && !std::getenv("OMP_THREAD_LIMIT");
    return c;
  }();
  return calls;
}

// Tesseract's text buffers are released through its own call.
struct TessText {
  char* text = nullptr;
  ~TessText() {
    if (text) tess_calls().delete_text(text);
  }
};

struct TessIterator {
  TessResultIterator* it = nullptr;
  ~TessIterator() {
    if (it) tess_calls().iterator_delete(it);
  }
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

struct Engine::Api {
  TessBaseAPI* tess = nullptr;
  ~Api() {
    if (tess) tess_calls().destroy(tess);  // which ends it first
  }
};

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
  const TessCalls& calls = tess_calls();
  if (!calls.error.empty()) {
    if (error) *error = "the OCR engine could not be loaded: " + calls.error;
    return nullptr;
  }
  std::unique_ptr<Engine> engine(new Engine());
  try {
    engine->api_ = std::make_unique<Api>();
    engine->api_->tess = calls.create();
    TessBaseAPI* tess = engine->api_->tess;
    if (!tess) {
      if (error) *error = "the OCR engine could not be made";
      return nullptr;
    }
    // Tesseract's diagnostics go to its debug file; a library call must not write to the
    // caller's standard error.
    calls.set_variable(tess, "debug_file", "/dev/null");
    const std::string folder = tessdata_folder();
    if (calls.init(tess, folder.c_str(), code.c_str(), tesseract::OEM_DEFAULT) != 0) {
      if (error) *error = "the OCR language data " + code + " could not be loaded from " + folder;
      return nullptr;
    }
    calls.set_variable(tess, "debug_file", "/dev/null");
    calls.set_page_seg_mode(tess, tesseract::PSM_AUTO);
  } catch (const std::exception& e) {
    if (error) *error = std::string("the OCR engine could not be made: ") + e.what();
    return nullptr;
  }
  engine->language_ = code;
  return engine;
}

Engine::~Engine() {
  if (api_ && api_->tess) tess_calls().end(api_->tess);
}

bool Engine::recognize(const std::uint8_t* bgra, int width, int height, int stride, int dpi, std::vector<Line>* lines,
                       std::string* error) {
  lines->clear();
  if (!bgra || width <= 0 || height <= 0 || stride < width * 4 || dpi <= 0) {
    if (error) *error = "invalid page raster";
    return false;
  }
  const TessCalls& calls = tess_calls();
  try {
    TessBaseAPI* tess = api_->tess;
    // These settings belong to the calling thread: made on each call, whichever thread recognises.
    if (calls.one_thread && calls.omp_set_num_threads) calls.omp_set_num_threads(1);
    if (calls.one_thread && calls.omp_set_dynamic) calls.omp_set_dynamic(1);
    calls.set_image(tess, bgra, width, height, 4, stride);
    calls.set_source_resolution(tess, dpi);
    if (calls.recognize(tess, nullptr) != 0) {
      calls.clear(tess);
      if (error) *error = "the OCR engine could not recognise the page";
      return false;
    }
    TessIterator result{calls.get_iterator(tess)};
    TessResultIterator* it = result.it;
    const TessPageIterator* page = it ? calls.page_iterator(it) : nullptr;
    std::vector<TessWord> words;
    double confidence = 0;
    // A word's text is null only where there is no word: at the start, a page without one.
    TessText first{it ? calls.utf8_text(it, tesseract::RIL_WORD) : nullptr};
    if (first.text) {
      bool at_first = true;
      do {
        if (calls.is_at_beginning_of(page, tesseract::RIL_TEXTLINE) && !words.empty()) {
          split_tess_line(words, confidence, lines);
          words.clear();
        }
        if (words.empty()) confidence = calls.confidence(it, tesseract::RIL_TEXTLINE) / 100.0;
        TessText t{at_first ? std::exchange(first.text, nullptr) : calls.utf8_text(it, tesseract::RIL_WORD)};
        at_first = false;
        TessWord w;
        w.text = t.text ? t.text : "";
        int left = 0, top = 0, right = 0, bottom = 0;
        if (calls.bounding_box(page, tesseract::RIL_WORD, &left, &top, &right, &bottom))
          w.box = WordBox{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
                          static_cast<float>(bottom - top)};
        words.push_back(std::move(w));
      } while (calls.next(it, tesseract::RIL_WORD));
      if (!words.empty()) split_tess_line(words, confidence, lines);
    }
    calls.clear(tess);
  } catch (const std::exception& e) {
    lines->clear();
    if (error) *error = std::string("the OCR engine failed: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace ocr
