/*
 * Turns page choices and typed numbers into values and back, for dialogs and scripted requests
 * alike. add_page_range_group lays out the fields and read_page_range_group reads them back by the
 * same ids, through find_field and its small readers. Two kinds of parser stand side by side: the
 * leading_ ones take what they can from the start of dialog text and fall back to 0, while the
 * parse_ ones demand the whole text and report failure. Nothing here follows the process's locale
 * when reading or writing a number's point.
 */
#include "app/operations/page_range.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include "foundation/translations.h"
#include "foundation/utf.h"

namespace veloui {

// Each end is limited on one side only. With n = 5, a choice of 0 to 99 gives 1 to 5, while 7 to 9
// gives first 7 and last 5 and so an empty list, as does a reversed choice such as 4 to 2.
std::vector<int> PageRangeSelection::pages(int n) const {
  std::vector<int> out;
  if (n <= 0) return out;
  const int first = all ? 1 : std::max(1, from);
  const int last = all ? n : std::min(to, n);
  for (int p = first; p <= last; ++p) out.push_back(p);
  return out;
}

// Counts the built list, so it cannot disagree with pages.
int PageRangeSelection::page_count(int n) const { return int(pages(n).size()); }

std::u16string u16(const std::string& utf8) { return velo::utf8_decode_to_utf16(utf8); }
std::string u8(const std::u16string& text) { return velo::utf16_to_utf8(text); }

void add_page_range_group(velowin::DlgSpec& spec, const char* all_id, const char* range_id, const char* from_id,
                          const char* to_id, const PageRangeSelection& initial, int max_page, const char* all_label,
                          const char* group_name) {
  // Both radio buttons must carry the same group name to exclude each other. An all_id of "all"
  // gives "all_group".
  const std::string group = group_name ? std::string(group_name) : std::string(all_id) + "_group";
  velowin::DlgField all;
  all.kind = velowin::kDlgRadio;
  all.id = all_id;
  all.label = all_label ? tr16(all_label) : std::u16string();
  all.group = group;
  all.checked = initial.all;
  spec.fields.push_back(all);

  velowin::DlgField range;
  range.kind = velowin::kDlgRadio;
  range.id = range_id;
  range.label = tr16("From:");
  range.group = group;
  range.checked = !initial.all;
  spec.fields.push_back(range);

  velowin::DlgField from;
  from.kind = velowin::kDlgNumber;
  from.id = from_id;
  from.text = u16(std::to_string(initial.from));
  from.min = 1;
  from.max = max_page;
  // The number fields start enabled only when the range button is the chosen one.
  from.enabled = !initial.all;
  from.same_row = true;
  spec.fields.push_back(from);

  velowin::DlgField to;
  to.kind = velowin::kDlgNumber;
  to.id = to_id;
  to.label = tr16("To:");
  to.text = u16(std::to_string(initial.to));
  to.min = 1;
  to.max = max_page;
  to.enabled = !initial.all;
  to.suffix = u16(fill_format(tr("of %d"), {std::to_string(max_page)}));
  to.same_row = true;
  spec.fields.push_back(to);
}

// The pointer leads into the vector, so it is valid only until fields are added or removed.
const velowin::DlgField* find_field(const std::vector<velowin::DlgField>& fields, const char* id) {
  for (const velowin::DlgField& f : fields)
    if (f.id == id) return &f;
  return nullptr;
}

velowin::DlgField* find_field(std::vector<velowin::DlgField>& fields, const char* id) {
  for (velowin::DlgField& f : fields)
    if (f.id == id) return &f;
  return nullptr;
}

std::u16string field_text(const std::vector<velowin::DlgField>& fields, const char* id) {
  const velowin::DlgField* f = find_field(fields, id);
  return f ? f->text : std::u16string();
}

// A missing field reads as unchecked, so a misspelt id looks the same as a cleared box.
bool field_checked(const std::vector<velowin::DlgField>& fields, const char* id) {
  const velowin::DlgField* f = find_field(fields, id);
  return f && f->checked;
}

int field_index(const std::vector<velowin::DlgField>& fields, const char* id, int missing) {
  const velowin::DlgField* f = find_field(fields, id);
  return f ? f->index : missing;
}

PageRangeSelection read_page_range_group(const std::vector<velowin::DlgField>& fields, const char* all_id,
                                         const char* from_id, const char* to_id, int max_page) {
  // At least 1, so that the limits below stay in order even for a document of 0 pages.
  const int m = std::max(1, max_page);
  PageRangeSelection s;
  s.all = field_checked(fields, all_id);
  // With max_page 5, "9" becomes 5 and an empty field, read as 0, becomes 1. The ends are not put
  // in order: 4 to 2 stays so, and pages then returns nothing.
  s.from = std::max(1, std::min(m, leading_int(field_text(fields, from_id))));
  s.to = std::max(1, std::min(m, leading_int(field_text(fields, to_id))));
  return s;
}

std::string page_count_text(int count) {
  return tr_count("%d page", "%d pages", count);
}

std::string format_two_decimals(double value) {
  // Large enough for any finite double in fixed form: the longest has 309 digits before the point,
  // plus a sign, the point and two decimals.
  char buf[512];
  if (!std::isfinite(value)) value = 0;
  // to_chars: the point is "." whatever the locale.
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::fixed, 2);
  std::string s(buf, r.ec == std::errc() ? r.ptr : buf);
  // Zeros are removed only behind a point: "2.50" becomes "2.5", and "100.00" stops at "100." and
  // then loses the point, keeping the zeros of 100.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A small negative value rounds to this: -0.001 is written as "-0.00" and trimmed to "-0".
  if (s == "-0") s = "0";
  return s;
}

std::string trim_blanks(const std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t a = 0, b = text.size();
  while (a < b && blank(text[a])) ++a;
  while (b > a && blank(text[b - 1])) --b;
  return text.substr(a, b - a);
}

namespace {

// from_chars takes no '+': one may stand before the number, as strtol and strtod allow.
bool skip_plus(const char*& p, const char* end) {
  if (p == end || *p != '+') return true;
  ++p;
  // Refuses a lone "+" and a second sign; without this "+-5" would be read as -5, since from_chars
  // accepts the minus.
  return p != end && *p != '-' && *p != '+';
}

// Fails on leftover characters ("12a") and on a value too large for T. The output is written only
// on success and may be null.
template <class T>
bool whole_number(const std::string& text, T* out) {
  const char* p = text.data();
  const char* end = p + text.size();
  if (text.empty() || !skip_plus(p, end)) return false;
  T v{};
  const auto r = std::from_chars(p, end, v);
  if (r.ec != std::errc() || r.ptr != end) return false;
  if (out) *out = v;
  return true;
}

}  // namespace

bool parse_whole_int(const std::string& text, int* out) { return whole_number(trim_blanks(text), out); }

bool parse_page_range_text(const std::string& text, int* from, int* to) {
  int a = 0, b = 0;
  // Tried before looking for a dash, so "-3" is the single number -3 and not a range with an empty
  // start.
  if (parse_whole_int(text, &a)) {
    *from = *to = a;
    return true;
  }
  // "2 - 5" gives 2 and 5, as each part is trimmed. "2--5" splits at the first dash into 2 and -5,
  // and "-3-5" fails because nothing stands before its first dash. On failure the outputs keep
  // their values.
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos || !parse_whole_int(text.substr(0, dash), &a) ||
      !parse_whole_int(text.substr(dash + 1), &b))
    return false;
  *from = a;
  *to = b;
  return true;
}

// Empty pieces are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty piece.
std::vector<std::string> split_string(const std::string& text, char delimiter) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(delimiter, start);
    if (at == std::string::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

namespace {

bool c_space(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The C locale's numbers, whatever the process's locale says.
locale_t c_numbers() {
  // Made once on first use and kept for the life of the process. It is null if the system cannot
  // create it, which both callers check.
  static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return c;
}

}  // namespace

int leading_int(const std::u16string& text, bool* had_digits) {
  std::size_t i = 0;
  while (i < text.size() && c_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long v = 0;
  bool any = false;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    any = true;
    // Growth stops once v reaches 2^40, so long input cannot overflow it. That is already far
    // beyond the int range, so the final clamp still gives the right limit, and the remaining
    // digits are only skipped.
    if (v < 1LL << 40) v = v * 10 + (text[i] - u'0');
    ++i;
  }
  if (had_digits) *had_digits = any;
  if (!any) return 0;
  if (negative) v = -v;
  return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

double leading_double(const std::u16string& text) {
  // strtod reads only ASCII: the first other character ends the number.
  std::string ascii;
  // At most 400 characters are copied, so text beyond that has no part in the number.
  for (std::size_t j = 0; j < text.size() && text[j] < 0x80 && ascii.size() < 400; ++j) ascii.push_back(char(text[j]));
  if (!c_numbers()) return 0;
  char* end = nullptr;
  const double v = strtod_l(ascii.c_str(), &end, c_numbers());
  // An end pointer that has not moved means no number was found.
  return end == ascii.c_str() ? 0 : v;
}

bool parse_whole_double(const std::string& text, double* out) {
  // An embedded NUL is refused first, because strtod_l would stop there and the end test below
  // would take it for the end of the text.
  if (text.empty() || !c_numbers() || text.find('\0') != std::string::npos) return false;
  char* end = nullptr;
  const double v = strtod_l(text.c_str(), &end, c_numbers());
  // Leading blanks pass but trailing ones do not: " 2.5" is accepted and "2.5 " is not, as nothing
  // is trimmed here.
  if (end == text.c_str() || *end != '\0') return false;
  if (out) *out = v;
  return true;
}

}  // namespace veloui
