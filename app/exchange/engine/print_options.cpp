/*
 * Converts print options and the page setup to settings text and back, and works out which 0-based
 * pages a print job takes. Both parsers fill a local record and copy it out only once the text is
 * accepted, so a caller that starts from defaults keeps them after a refusal. Most numbers are
 * clamped while the options are parsed, but from and to are not, because the page count is unknown
 * there; the page selection bounds them later. The page setup lives in one process-wide record,
 * which is filled from the settings and written back to them.
 */
#include "app/exchange/engine/print_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "app/exchange/engine/text_format.h"
#include "foundation/settings.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// A whole decimal integer (a leading sign allowed) within int.
bool whole_int(const std::string& text, int* out) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  // std::from_chars takes a minus sign but no plus, so a leading plus is stepped over by hand. A
  // lone "+" leaves an empty range, which from_chars refuses.
  if (*first == '+') ++first;
  int value = 0;
  const auto r = std::from_chars(first, last, value);
  // The end check refuses trailing characters: "12x" parses as 12 but stops at the x. Values
  // beyond int come back as an error rather than wrapped.
  if (r.ec != std::errc() || r.ptr != last) return false;
  *out = value;
  return true;
}

int clamp_int(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

const char* const kPrintOptionsKey = "PrintOptions";
const char* const kPageSetupKey = "PageSetup";

}  // namespace

std::string format_print_options(const velowin::PdfPrintOptions& o) {
  return "set=" + int_text(o.set) + ";from=" + int_text(o.from) + ";to=" + int_text(o.to) +
         ";parity=" + int_text(o.parity) + ";reverse=" + int_text(o.reverse ? 1 : 0) +
         ";scaling=" + int_text(o.scaling) + ";percent=" + fixed_text(o.percent, 4) +
         ";duplex=" + int_text(o.duplex) + ";annots=" + int_text(o.annots ? 1 : 0);
}

bool parse_print_options(const std::string& text, velowin::PdfPrintOptions* out) {
  velowin::PdfPrintOptions o;
  int valid = 0;
  std::size_t start = 0;
  // With <=, a text ending in ";" gets one more pass with an empty item, which is skipped. For
  // "set=1;" start goes 0, 6, 7, and 7 is past the size of 6, so the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = trim_blanks(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (item.empty()) continue;
    const auto eq = item.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = lower_ascii(trim_blanks(std::string_view(item).substr(0, eq)));
    const std::string value = trim_blanks(std::string_view(item).substr(eq + 1));
    if (key.empty() || value.empty()) return false;
    int n = 0;
    if (key == "percent") {
      double p = 0;
      if (!parse_finite_double(value, &p)) return false;
      o.percent = clamp_print_percent(p);
    } else {
      // Apart from percent, values must be whole integers, so "reverse=true" refuses the whole
      // text. Numbers outside a mode's range are clamped instead: "set=9" becomes 2.
      if (!whole_int(value, &n)) return false;
      if (key == "set") o.set = clamp_int(n, 0, 2);
      else if (key == "from") o.from = n;
      else if (key == "to") o.to = n;
      else if (key == "parity") o.parity = clamp_int(n, 0, 2);
      else if (key == "reverse") o.reverse = n != 0;
      else if (key == "scaling") o.scaling = clamp_int(n, 0, 3);
      else if (key == "duplex") o.duplex = clamp_int(n, 0, 3);
      else if (key == "annots") o.annots = n != 0;
      else return false;
    }
    // Repeated keys are accepted and the last one wins. The count only tells a text with items
    // from one made of separators and blanks.
    ++valid;
  }
  if (valid == 0) return false;
  if (out) *out = o;
  return true;
}

velowin::PdfPrintOptions load_print_options() {
  velowin::PdfPrintOptions options;
  const std::string text = settings_read_string(std::string_view(kPrintOptionsKey), std::string());
  // The result can be ignored: on refusal options still holds its defaults.
  if (!text.empty()) parse_print_options(text, &options);
  return options;
}

void save_print_options(const velowin::PdfPrintOptions& options) {
  settings_write_string(std::string_view(kPrintOptionsKey), format_print_options(options));
}

// Brings a 1-based range into 1..n. An end below 1 means the last page: with n = 10, 4..0 becomes
// 4..10. A reversed range is swapped, so 8..3 becomes 3..8. Without pages the range is 1..1.
void clamp_page_range(velowin::PdfPrintOptions& o, int n) {
  if (n <= 0) {
    o.from = 1;
    o.to = 1;
    return;
  }
  if (o.to < 1) o.to = n;
  o.from = std::min(std::max(o.from, 1), n);
  o.to = std::min(o.to, n);
  if (o.from > o.to) std::swap(o.from, o.to);
}

double clamp_print_percent(double percent) {
  // This test has to come first, since NaN compares false with everything and would pass through
  // min and max unchanged. Infinity also becomes 100, not the upper limit.
  if (!std::isfinite(percent)) return 100;
  return std::min(std::max(percent, 1.0), 1000.0);
}

std::vector<int> select_print_pages(int set, int from, int to, int parity, bool reverse, int n,
                                    const std::vector<int>& selection) {
  std::vector<int> pages;
  if (n <= 0) return pages;
  if (set == 0) {
    for (int i = 0; i < n; ++i) pages.push_back(i);
  } else if (set == 1) {
    // Both ends are ordered and clamped here as well, so an unclamped range is fine. One wholly
    // past the end falls on the last page: 12..15 of 10 pages gives first = last = 10, index 9.
    const int first = std::min(std::max(std::min(from, to), 1), n);
    const int last = std::min(std::max(std::max(from, to), 1), n);
    for (int i = first - 1; i <= last - 1; ++i) pages.push_back(i);
  } else {
    // The set sorts the selection and drops duplicates, so pages print in document order, not in
    // the order they were selected. With n = 10, {4, 1, 4, 20} gives 1, 4.
    std::set<int> unique;
    for (int p : selection)
      if (p >= 0 && p < n) unique.insert(p);
    pages.assign(unique.begin(), unique.end());
  }
  if (parity == 1 || parity == 2) {
    std::vector<int> kept;
    // Parity goes by the page number, p + 1, not the index or the position in the list. Range 2..5
    // is indexes 1, 2, 3, 4; odd keeps 2 and 4, which are pages 3 and 5.
    for (int p : pages)
      if (((p + 1) % 2 == 1) == (parity == 1)) kept.push_back(p);
    pages = std::move(kept);
  }
  if (reverse) std::reverse(pages.begin(), pages.end());
  return pages;
}

std::vector<int> print_page_list(const velowin::PdfPrintOptions& o, int n, const std::vector<int>& selection) {
  std::vector<int> pages = select_print_pages(o.set, o.from, o.to, o.parity, o.reverse, n, selection);
  // An empty choice, such as even pages of a one-page document, falls back to the whole document.
  // Only n below 1 still gives an empty list.
  if (pages.empty() && n >= 1) {
    for (int i = 0; i < n; ++i) pages.push_back(i);
    if (o.reverse) std::reverse(pages.begin(), pages.end());
  }
  return pages;
}

std::u16string print_summary_text(const velowin::PdfPrintOptions& o, int n, const std::vector<int>& selection,
                                  bool* no_match) {
  // Asks select_print_pages rather than print_page_list, whose fallback would hide that nothing
  // matched.
  const std::vector<int> pages = select_print_pages(o.set, o.from, o.to, o.parity, o.reverse, n, selection);
  if (no_match) *no_match = pages.empty();
  if (pages.empty()) return tr_wide(u"No page matches this choice — the whole document will be printed.");
  return widen(fill_format(tr("%d of %d pages will be printed."), {int_text(std::int64_t(pages.size())), int_text(n)}));
}

// The order of the fields is fixed, because parse_page_setup reads them strictly in this sequence.
// A portrait A4 page gives "paper=21000x29700;margins=1000,1000,1000,1000;orient=1" with 10 mm
// margins.
std::string format_page_setup(const PageSetupRecord& r) {
  std::string text = "paper=" + int_text(r.paper_width) + "x" + int_text(r.paper_height) + ";margins=" +
                     int_text(r.margin_left) + "," + int_text(r.margin_top) + "," + int_text(r.margin_right) + "," +
                     int_text(r.margin_bottom) + ";orient=" + int_text(r.orientation);
  if (!r.printer.empty()) text += ";printer=" + r.printer;
  return text;
}

namespace {

// Reads a decimal long at text[*at] (optional sign); advances past it.
bool read_long(const std::string& text, std::size_t* at, long* out) {
  const char* first = text.data() + *at;
  const char* last = text.data() + text.size();
  const char* p = first;
  if (p < last && *p == '+') ++p;
  long value = 0;
  const auto r = std::from_chars(p, last, value);
  // Unlike whole_int, this accepts text after the number: in "21000x29700" it stops at the x and
  // leaves *at there for the next expect. On failure *at does not move.
  if (r.ec != std::errc()) return false;
  *out = value;
  *at = std::size_t(r.ptr - text.data());
  return true;
}

bool expect(const std::string& text, std::size_t* at, std::string_view literal) {
  if (text.compare(*at, literal.size(), literal) != 0) return false;
  *at += literal.size();
  return true;
}

}  // namespace

bool parse_page_setup(const std::string& text, PageSetupRecord* out) {
  PageSetupRecord r;
  std::size_t at = 0;
  long orient = 0;
  // Each call moves at past what it matched, and || stops at the first mismatch, so the order of
  // the calls is the grammar. No blanks are skipped between parts.
  if (!expect(text, &at, "paper=") || !read_long(text, &at, &r.paper_width) || !expect(text, &at, "x") ||
      !read_long(text, &at, &r.paper_height) || !expect(text, &at, ";margins=") ||
      !read_long(text, &at, &r.margin_left) || !expect(text, &at, ",") || !read_long(text, &at, &r.margin_top) ||
      !expect(text, &at, ",") || !read_long(text, &at, &r.margin_right) || !expect(text, &at, ",") ||
      !read_long(text, &at, &r.margin_bottom) || !expect(text, &at, ";orient=") || !read_long(text, &at, &orient))
    return false;
  r.orientation = int(orient);
  // The name runs to the end of the text, so a ";" or "=" inside it survives; only line ends at
  // its tail are removed.
  if (expect(text, &at, ";printer=")) {
    r.printer = text.substr(at);
    while (!r.printer.empty() && (r.printer.back() == '\n' || r.printer.back() == '\r')) r.printer.pop_back();
  }
  if (out) *out = r;
  return true;
}

PageSetupRecord& print_setup() {
  static PageSetupRecord record;
  return record;
}

void apply_page_setup_defaults() {
  // Parsing goes into a separate record so that an absent or refused setting leaves the current
  // setup alone.
  PageSetupRecord record;
  if (parse_page_setup(settings_read_string(std::string_view(kPageSetupKey), std::string()), &record))
    print_setup() = record;
}

void save_page_setup() { settings_write_string(std::string_view(kPageSetupKey), format_page_setup(print_setup())); }

}  // namespace veloui
