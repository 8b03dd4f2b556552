#include "foundation/translations.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/settings.h"
#include "foundation/small_text.h"
#include "foundation/translations_table.h"
#include "foundation/utf.h"

namespace veloui {

const char* const kUiLanguageCodes[kUiLanguageCount] = {
    "en", "de", "es", "fr", "it", "nl", "pt-BR", "ru", "ja", "ko", "zh-Hans", "zh-Hant"};
const char* const kUiLanguageNames[kUiLanguageCount] = {
    "English", "Deutsch", "Español", "Français", "Italiano", "Nederlands", "Português (Brasil)",
    "Русский", "日本語", "한국어", "简体中文", "繁體中文"};

namespace {

using detail::kTranslatedLanguageCount;

// Translated-language index (0 = de ... 10 = zh-Hant), -1 for English. Read without a lock.
std::atomic<int> g_translated{-1};
// Position of the active code in the language list, -1 before any language was set.
std::atomic<int> g_active_position{-1};

// One language's translations by message index, null where English shows: made the first time
// the language is read (the process reads one, or a few when the user changes it), then never
// changed or freed, so that reads take no lock.
using LanguageTable = std::vector<const char*>;
std::atomic<const LanguageTable*> g_tables[kTranslatedLanguageCount];
std::atomic<int> g_tables_made{0};

const LanguageTable* make_table(int lang) {
  static std::mutex making;
  std::lock_guard<std::mutex> lock(making);
  if (const LanguageTable* made = g_tables[lang].load(std::memory_order_acquire)) return made;
  auto* t = new LanguageTable(static_cast<std::size_t>(detail::kEnglishMessageCount), nullptr);
  for (int r = 0; r < detail::kTranslationRowCount; ++r) {
    const detail::TranslationRow& row = detail::kTranslationRows[r];
    if (!row.text[lang]) continue;
    const int i = english_index(row.english);
    if (i >= 0) (*t)[static_cast<std::size_t>(i)] = row.text[lang];  // else a message no longer shown
  }
  g_tables[lang].store(t, std::memory_order_release);
  g_tables_made.fetch_add(1, std::memory_order_relaxed);
  return t;
}

const char* entry(int lang, int index) {
  if (lang < 0 || lang >= kTranslatedLanguageCount || index < 0) return nullptr;
  const LanguageTable* t = g_tables[lang].load(std::memory_order_acquire);
  if (!t) t = make_table(lang);
  return (*t)[static_cast<std::size_t>(index)];
}

// Converted copies, per language. They only grow and are never emptied, so a reference handed
// out before a language change stays valid after it (another thread may still be using it).
struct Caches {
  std::mutex mutex;
  std::unordered_map<int, std::string> narrow[kTranslatedLanguageCount];
  std::unordered_map<std::u16string, std::u16string> wide[kTranslatedLanguageCount];
};

Caches& caches() {
  static Caches* c = new Caches;  // never destroyed: texts stay valid until the process ends
  return *c;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

int list_position(std::string_view code) {
  for (int i = 0; i < kUiLanguageCount; ++i)
    if (iequals(code, kUiLanguageCodes[i])) return i;
  return -1;
}

// "de_DE.UTF-8@euro" -> "de-DE"; "C" and "POSIX" name no language.
std::string posix_locale_tag(std::string_view name) {
  const std::size_t cut = name.find_first_of(".@");
  std::string tag(name.substr(0, cut));
  for (char& c : tag)
    if (c == '_') c = '-';
  if (tag == "C" || tag == "POSIX") return {};
  return tag;
}

}  // namespace

int english_message_count() { return detail::kEnglishMessageCount; }

int translation_tables_made() { return g_tables_made.load(std::memory_order_relaxed); }

const char* english_message(int index) {
  if (index < 0 || index >= detail::kEnglishMessageCount) return nullptr;
  return detail::kEnglishMessages[index];
}

int english_index(const char* text) {
  if (!text || !*text) return -1;
  int lo = 0, hi = detail::kEnglishMessageCount - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = std::strcmp(detail::kEnglishMessages[mid], text);
    if (c == 0) return mid;
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

const char* tr_lookup(const char* english) {
  const int lang = g_translated.load(std::memory_order_acquire);
  if (lang < 0) return nullptr;
  return entry(lang, english_index(english));
}

const char* tr(const char* english) {
  if (!english) return english;
  const char* t = tr_lookup(english);
  return t ? t : english;
}

std::u16string tr16(const char* english) { return english ? velo::utf8_decode_to_utf16(tr(english)) : std::u16string(); }

int plural_form_count(int language) {
  switch (language) {
    case 7: return 3;                    // ru
    case 8: case 9: case 10: case 11: return 1;  // ja, ko, zh-Hans, zh-Hant
    default: return 2;
  }
}

int plural_form(int language, long long count) {
  // A negative count takes the form of its magnitude.
  const unsigned long long n =
      count < 0 ? 0ULL - static_cast<unsigned long long>(count) : static_cast<unsigned long long>(count);
  switch (language) {
    case 3: case 6: return n > 1 ? 1 : 0;  // fr, pt-BR: zero is singular
    case 7: {
      const unsigned long long d = n % 10, h = n % 100;
      if (d == 1 && h != 11) return 0;
      if (d >= 2 && d <= 4 && (h < 10 || h >= 20)) return 1;
      return 2;
    }
    case 8: case 9: case 10: case 11: return 0;
    default: return n != 1 ? 1 : 0;
  }
}

const char* tr_plural(const char* singular, const char* plural, long long n) {
  const char* english = n == 1 || !plural ? singular : plural;
  const int lang = g_translated.load(std::memory_order_acquire);
  const char* t = singular ? tr_lookup(singular) : nullptr;
  if (!t) return english;
  // The generated table holds a counted message's forms one after another, each ended by its
  // NUL, exactly as many as the language has.
  for (int form = plural_form(lang + 1, n); form > 0; --form) t += std::strlen(t) + 1;
  return t;
}

std::string tr_count(const char* singular, const char* plural, long long n, const std::vector<std::string>& more) {
  std::vector<std::string> args{std::to_string(n)};
  args.insert(args.end(), more.begin(), more.end());
  return fill_format(tr_plural(singular, plural, n), args);
}

std::string format_byte_size(long long bytes) {
  if (bytes == 0) return tr("Zero KB");
  const std::string sign = bytes < 0 ? "-" : "";
  const unsigned long long whole =
      bytes < 0 ? 0ULL - static_cast<unsigned long long>(bytes) : static_cast<unsigned long long>(bytes);
  if (whole < 1000) {
    const long long n = static_cast<long long>(whole);
    return fill_format(tr_plural("%d byte", "%d bytes", n), {sign + std::to_string(n)});
  }
  static const char* const kUnits[] = {"%.0f KB", "%.1f MB", "%.2f GB", "%.2f TB", "%.2f PB", "%.2f EB"};
  double x = static_cast<double>(whole) / 1000;
  int unit = 0;
  while (x >= 1000 && unit < 5) {
    x /= 1000;
    ++unit;
  }
  return fill_format(tr(kUnits[unit]), {sign + velo::fixed_text(x, unit == 0 ? 0 : unit == 1 ? 1 : 2)});
}

const std::string& tr_string(const std::string& english) {
  if (g_translated.load(std::memory_order_acquire) < 0) return english;
  const int index = english_index(english.c_str());
  if (index < 0) return english;
  Caches& c = caches();
  std::lock_guard<std::mutex> lock(c.mutex);
  const int lang = g_translated.load(std::memory_order_acquire);
  const char* t = entry(lang, index);
  if (!t) return english;
  auto it = c.narrow[lang].find(index);
  if (it == c.narrow[lang].end()) it = c.narrow[lang].emplace(index, t).first;
  return it->second;
}

const char16_t* tr_wide(const char16_t* english) {
  if (!english || !*english) return english;
  const int lang = g_translated.load(std::memory_order_acquire);
  if (lang < 0) return english;
  const std::u16string key(english);
  Caches& c = caches();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    const auto it = c.wide[lang].find(key);
    if (it != c.wide[lang].end()) return it->second.c_str();
  }
  const char* t = entry(lang, english_index(velo::utf16_to_utf8(key).c_str()));
  if (!t) return english;
  std::u16string converted = velo::utf8_decode_to_utf16(t);
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = c.wide[lang].find(key);  // another thread may have added it meanwhile
  if (it == c.wide[lang].end()) it = c.wide[lang].emplace(key, std::move(converted)).first;
  return it->second.c_str();
}

std::u16string tr_wstring(const std::u16string& english) {
  return std::u16string(tr_wide(english.c_str()));
}

int language_index(std::string_view code) {
  if (code.empty()) return -1;
  if (const int exact = list_position(code); exact >= 0) return exact;
  const std::size_t dash = code.find('-');
  const std::string_view primary = code.substr(0, dash);
  if (iequals(primary, "zh")) {
    if (dash == std::string_view::npos) return -1;
    const std::string_view rest = code.substr(dash + 1);
    const std::string_view sub = rest.substr(0, rest.find('-'));
    for (const char* s : {"Hans", "CN", "SG"})
      if (iequals(sub, s)) return list_position("zh-Hans");
    for (const char* s : {"Hant", "TW", "HK", "MO"})
      if (iequals(sub, s)) return list_position("zh-Hant");
    return -1;
  }
  if (iequals(primary, "pt")) return list_position("pt-BR");
  if (dash == std::string_view::npos) return -1;
  return list_position(primary);
}

std::vector<std::string> environment_language_tags() {
  std::vector<std::string> tags;
  if (const char* language = std::getenv("LANGUAGE"); language && *language) {
    std::string_view list(language);
    while (!list.empty()) {
      const std::size_t colon = list.find(':');
      tags.push_back(posix_locale_tag(list.substr(0, colon)));
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(name); value && *value) tags.push_back(posix_locale_tag(value));
  return tags;
}

std::string os_ui_language() {
  for (const std::string& tag : environment_language_tags())
    if (const int i = language_index(tag); i >= 0) return kUiLanguageCodes[i];
  return {};
}

std::string resolve_language(std::string_view code) {
  if (const int i = language_index(code); i >= 0) return kUiLanguageCodes[i];
  std::string os = os_ui_language();
  return os.empty() ? std::string("en") : os;
}

void set_ui_language(std::string_view code) {
  int position = language_index(code);
  if (position < 0) position = 0;
  std::lock_guard<std::mutex> lock(caches().mutex);
  if (g_active_position.load(std::memory_order_relaxed) == position) return;
  g_active_position.store(position, std::memory_order_release);
  // The caches keep their texts: a pointer taken under the old language stays valid.
  g_translated.store(position - 1, std::memory_order_release);
}

std::string active_ui_language() {
  const int position = g_active_position.load(std::memory_order_acquire);
  return position < 0 ? std::string() : std::string(kUiLanguageCodes[position]);
}

std::string fill_format(const std::string& format, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(format.size() + 32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Flags, width, precision and length, then the conversion letter.
    std::size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ #0123456789.*hlLqjzt").find(format[j]) != std::string_view::npos) ++j;
    if (j >= format.size()) {
      out.append(format, i, std::string::npos);
      break;
    }
    if (next < args.size()) out += args[next];
    ++next;
    i = j;
  }
  return out;
}

namespace {

// A message's text in the language at a list position (English where it has none).
const char* text_in(int position, int index) {
  const char* t = position > 0 ? entry(position - 1, index) : nullptr;
  return t ? t : detail::kEnglishMessages[index];
}

// The literal pieces of a format around its conversions ("%%" stays a piece's percent sign), or
// false when it has no conversion.
bool format_pieces(std::string_view format, std::vector<std::string>* pieces) {
  pieces->assign(1, std::string());
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      pieces->back() += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      pieces->back() += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ #0123456789.*hlLqjzt").find(format[j]) != std::string_view::npos) ++j;
    if (j >= format.size()) {
      pieces->back().append(format.substr(i));
      break;
    }
    pieces->emplace_back();
    i = j;
  }
  return pieces->size() > 1;
}

// The blanks of a text the pieces frame, each the shortest that lets the rest match.
bool take_blanks(const std::string& text, const std::vector<std::string>& pieces, std::vector<std::string>* blanks) {
  if (text.compare(0, pieces.front().size(), pieces.front()) != 0) return false;
  const std::string& last = pieces.back();
  if (text.size() < pieces.front().size() + last.size() ||
      text.compare(text.size() - last.size(), last.size(), last) != 0)
    return false;
  const std::size_t end = text.size() - last.size();
  std::size_t at = pieces.front().size();
  blanks->clear();
  for (std::size_t p = 1; p + 1 < pieces.size(); ++p) {
    const std::size_t found = pieces[p].empty() ? at : text.find(pieces[p], at);
    if (found == std::string::npos || found > end) return false;
    blanks->push_back(text.substr(at, found - at));
    at = found + pieces[p].size();
  }
  if (at > end) return false;
  blanks->push_back(text.substr(at, end - at));
  return true;
}

}  // namespace

std::string retranslate(const std::string& text, std::string_view from, std::string_view to) {
  const int a = std::max(0, language_index(from)), b = std::max(0, language_index(to));
  if (a == b || text.empty()) return text;
  const int count = detail::kEnglishMessageCount;
  // Two messages the old language words alike ("Save" and "Record" are both "Enregistrer") leave
  // the text as it is: the old language rather than another meaning.
  const char* found = nullptr;
  for (int i = 0; i < count; ++i)
    if (text == text_in(a, i)) {
      if (found && std::strcmp(found, text_in(b, i)) != 0) return text;
      found = text_in(b, i);
    }
  if (found) return found;
  // A filled format: the one that frames the text with the most of its own words.
  std::vector<std::string> pieces, blanks;
  std::string best;
  std::size_t best_literal = 0;
  bool tie = false;
  for (int i = 0; i < count; ++i) {
    const char* format = text_in(a, i);
    if (!std::strchr(format, '%') || !format_pieces(format, &pieces)) continue;
    std::size_t literal = 0;
    for (const std::string& p : pieces) literal += p.size();
    // A format that is almost all blanks would take any text.
    if (literal < 4 || literal < best_literal || !take_blanks(text, pieces, &blanks)) continue;
    std::string filled = fill_format(text_in(b, i), blanks);
    if (literal == best_literal) {
      tie = tie || filled != best;
      continue;
    }
    best = std::move(filled);
    best_literal = literal;
    tie = false;
  }
  return best_literal > 0 && !tie ? best : text;
}

}  // namespace veloui

std::string apply_saved_ui_language() {
  const std::string saved = settings_read_string(u"velo_ui_language", "");
  std::string code;
  if (const int i = veloui::language_index(saved); i >= 0) code = veloui::kUiLanguageCodes[i];
  else code = veloui::os_ui_language();
  if (code.empty()) code = "en";
  veloui::set_ui_language(code);
  return code;
}
