// Language data of the recognition engine: BCP-47 tags to Tesseract codes, the data folder and
// the user's environment.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "foundation/translations.h"
#include "platform/ocr/ocr.h"

namespace ocr {
namespace {

// Debian's packages put the data here (the library's own built-in default).
constexpr const char* kDebianTessdata = "/usr/share/tesseract-ocr/5/tessdata";

struct TagCode {
  const char* language;  // primary subtag, lower case
  const char* code;
};

// Languages whose Tesseract code follows from the primary subtag alone.
constexpr TagCode kPrimaryCodes[] = {
    {"en", "eng"}, {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"}, {"pt", "por"}, {"nl", "nld"},
    {"pl", "pol"}, {"cs", "ces"}, {"sv", "swe"}, {"da", "dan"}, {"fi", "fin"}, {"nb", "nor"}, {"nn", "nor"},
    {"no", "nor"}, {"ru", "rus"}, {"uk", "ukr"}, {"el", "ell"}, {"tr", "tur"}, {"ar", "ara"}, {"he", "heb"},
    {"ja", "jpn"}, {"ko", "kor"}, {"ro", "ron"}, {"hu", "hun"}, {"bg", "bul"}, {"hr", "hrv"}, {"sk", "slk"},
    {"sl", "slv"}, {"sr", "srp"}, {"et", "est"}, {"lv", "lav"}, {"lt", "lit"}, {"ca", "cat"}, {"eu", "eus"},
    {"gl", "glg"}, {"is", "isl"}, {"ga", "gle"}, {"cy", "cym"}, {"mt", "mlt"}, {"sq", "sqi"}, {"mk", "mkd"},
    {"be", "bel"}, {"hi", "hin"}, {"bn", "ben"}, {"ta", "tam"}, {"te", "tel"}, {"th", "tha"}, {"vi", "vie"},
    {"id", "ind"}, {"ms", "msa"}, {"fa", "fas"}, {"ur", "urd"}, {"af", "afr"}, {"sw", "swa"},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

std::string tessdata_folder() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
  return kDebianTessdata;
}

std::string language_code(std::string_view tag) {
  // Subtags are separated by "-" (BCP-47) or "_" (POSIX spelling).
  const size_t cut = tag.find_first_of("-_");
  const std::string_view primary = tag.substr(0, cut);
  if (same_text(primary, "zh")) {
    // Script first, else region: Hans or CN/SG simplified, Hant or TW/HK/MO traditional; a bare
    // "zh" is simplified.
    std::string_view rest = cut == std::string_view::npos ? std::string_view() : tag.substr(cut + 1);
    while (!rest.empty()) {
      const size_t next = rest.find_first_of("-_");
      const std::string_view sub = rest.substr(0, next);
      for (const char* s : {"Hans", "CN", "SG"})
        if (same_text(sub, s)) return "chi_sim";
      for (const char* s : {"Hant", "TW", "HK", "MO"})
        if (same_text(sub, s)) return "chi_tra";
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    }
    return "chi_sim";
  }
  for (const TagCode& t : kPrimaryCodes)
    if (same_text(primary, t.language)) return t.code;
  return {};
}

bool language_installed(const std::string& code) {
  if (code.empty() || code.find('/') != std::string::npos) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(tessdata_folder()) / (code + ".traineddata"), ec);
}

std::string language_package(const std::string& code) {
  std::string name = "tesseract-ocr-" + code;
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

std::vector<std::string> profile_language_tags() {
  std::vector<std::string> tags;
  for (std::string tag : veloui::environment_language_tags()) {
    if (tag.empty()) tag = "en";
    bool seen = false;
    for (const std::string& t : tags) seen = seen || t == tag;
    if (!seen) tags.push_back(std::move(tag));
  }
  // Messages fall back to English when the environment's languages have none; so does text.
  bool english = false;
  for (const std::string& t : tags) english = english || language_code(t) == "eng";
  if (!english) tags.push_back("en");
  return tags;
}

}  // namespace ocr
