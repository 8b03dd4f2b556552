// Text recognition on Tesseract 5: a page raster goes in, recognised lines with the pixel boxes
// of their words come out; and the language data on this machine (which languages are
// installed, which package brings one, which languages the user's environment names).
//
// An `Engine` holds one Tesseract instance with one language loaded. It is never shared between
// threads: make one per call or per thread. Nothing here throws; failures come back as false or
// null with a message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ocr {

// A word's box in pixels of the submitted raster, y downwards.
struct WordBox {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// One recognised text line, in reading order.
struct Line {
  std::string text;  // UTF-8, white space trimmed from both ends, ligatures U+FB00-U+FB06 spelled out
  std::vector<WordBox> words;
  double confidence = 0;  // 0 to 1
};

// -- Language data

// The folder of the language data: $TESSDATA_PREFIX when set and not empty, else the folder
// Debian's tesseract-ocr-* packages fill.
std::string tessdata_folder();

// The Tesseract code of a BCP-47 tag ("de-DE" and "de" give "deu", "zh-TW" gives "chi_tra"),
// matched without regard to case; empty when the table has no language for it.
std::string language_code(std::string_view tag);

// Whether `<code>.traineddata` is in the data folder.
bool language_installed(const std::string& code);

// The Debian package that installs a code's data: "tesseract-ocr-" and the code with "_" as "-".
std::string language_package(const std::string& code);

// The languages of the user's environment as tags, in order (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG; the C and POSIX locales count as "en"), then "en" when no English tag came before.
std::vector<std::string> profile_language_tags();

// -- Recognition

class Engine {
 public:
  // An engine for an installed language code; null, with Tesseract's refusal in `error`, when the
  // data cannot be loaded.
  static std::unique_ptr<Engine> create(const std::string& code, std::string* error);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::string& language() const { return language_; }

  // Recognises an opaque raster of premultiplied B,G,R,A pixels (`stride` bytes a row) taken at
  // `dpi` pixels an inch, with the page segmentation of the `tesseract` command. A line is
  // Tesseract's text line, its words joined by single spaces, or a part of one: where the gap
  // between two words is wider than twice the line's height (columns that the layout joined),
  // the line is split. Lines whose text is empty after trimming are left out. False, with
  // `lines` empty, when the raster is unusable or Tesseract fails.
  bool recognize(const std::uint8_t* bgra, int width, int height, int stride, int dpi, std::vector<Line>* lines,
                 std::string* error);

 private:
  struct Api;
  Engine() = default;
  std::unique_ptr<Api> api_;
  std::string language_;
};

// The text with the Latin ligatures U+FB00-U+FB06 replaced by their letters (ff, fi, fl, ffi,
// ffl, st, st) and white space trimmed from both ends.
std::string normalise_line_text(std::string_view text);

}  // namespace ocr
