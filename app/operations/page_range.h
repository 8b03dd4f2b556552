// What the page dialogs (Crop, Extract and Insert Pages) and their scripted twins share: the
// page-range choice with its group of dialog fields and reader, and small text helpers (the page
// count text, the two-decimal number, the whole-integer parser, the splitter). The file name of
// a path is the document host's file_name_of.
//
// Pages are numbered from 1 here. Plain functions, no state; user-interface thread.
#pragma once

#include <string>
#include <vector>

#include "app/dialogs/dialog_model.h"

namespace veloui {

struct PageRangeSelection {
  bool all = true;
  int from = 1;
  int to = 1;

  // 1 .. n when all is set, else max(1, from) .. min(to, n); empty when n <= 0 or from > to.
  std::vector<int> pages(int page_count) const;
  int page_count(int page_count) const;
};

// Appends the radio buttons (tr(all_label); tr("From:")), the from field and the "To:" field with
// the trailing tr("of %d") of max_page. The radio group is all_id + "_group" unless named.
// `group` names the radio group instead when not null.
void add_page_range_group(velowin::DlgSpec& spec, const char* all_id, const char* range_id, const char* from_id,
                          const char* to_id, const PageRangeSelection& initial, int max_page, const char* all_label,
                          const char* group = nullptr);
// The choice of the fields, from and to clamped to 1 .. max(1, max_page).
PageRangeSelection read_page_range_group(const std::vector<velowin::DlgField>& fields, const char* all_id,
                                         const char* from_id, const char* to_id, int max_page);

// The first field with the id (exact bytes), or null; its text, or empty.
const velowin::DlgField* find_field(const std::vector<velowin::DlgField>& fields, const char* id);
velowin::DlgField* find_field(std::vector<velowin::DlgField>& fields, const char* id);
std::u16string field_text(const std::vector<velowin::DlgField>& fields, const char* id);
bool field_checked(const std::vector<velowin::DlgField>& fields, const char* id);
int field_index(const std::vector<velowin::DlgField>& fields, const char* id, int missing);

// The count of pages in the active language's plural form ("1 page", "14 pages", "14 страниц").
std::string page_count_text(int count);
// "%.2f" without trailing zeros and point; never "-0".
std::string format_two_decimals(double value);
// The trimmed text (spaces, tabs, CR, LF) as a whole base-10 integer; false otherwise.
bool parse_whole_int(const std::string& text, int* out);
// A page range of the scripted twins: one whole integer k (k .. k) or two joined by the first
// "-"; the ends unclamped.
bool parse_page_range_text(const std::string& text, int* from, int* to);
// The pieces between the delimiters, one more than the delimiters.
std::vector<std::string> split_string(const std::string& text, char delimiter);

// -- Reading numbers as the C library reads them, whatever the locale

// Leading blanks, an optional sign, digits to the first other character; 0 without digits
// (`had_digits` tells which). Saturates at the int range.
int leading_int(const std::u16string& text, bool* had_digits = nullptr);
// A number from the start of the text as strtod reads it in the C locale (leading blanks
// allowed, "." as the point); 0 when none can be read.
double leading_double(const std::u16string& text);
// The whole text as one such number; false when anything is left over.
bool parse_whole_double(const std::string& text, double* out);
// Spaces, tabs, CR and LF off both ends.
std::string trim_blanks(const std::string& text);

// UTF-8 <-> UTF-16.
std::u16string u16(const std::string& utf8);
std::string u8(const std::u16string& text);

}  // namespace veloui
