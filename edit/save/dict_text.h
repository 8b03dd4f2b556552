// PDF dictionaries and arrays held as text, split into their top-level entries without
// resolving anything: references stay references whatever they point at (objects of the file,
// objects minted since opening, or nothing), and every value keeps its exact source text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjGen.hh>

namespace pdfm {

struct DictEntry {
  std::string key;    // the name as read ("/P"), escapes decoded
  std::string raw;    // the name as written
  std::string value;  // the value's source text
};

// Nested arrays and dictionaries deeper than this are refused.
inline constexpr int kMaxTextNesting = 256;

// Splits "<< ... >>" (blanks and comments around it allowed, nothing else). A repeated key keeps
// its last value, in the place of its first. False with the reason in *error.
bool split_dict(std::string_view text, std::vector<DictEntry>* out, std::string* error);
// Splits "[ ... ]" into its elements' texts.
bool split_array(std::string_view text, std::vector<std::string>* out, std::string* error);
// The value text is exactly a reference "N G R" (blanks around it allowed).
bool parse_ref(std::string_view value, QPDFObjGen* out);
// The value of `key`, or null when absent.
const DictEntry* find_entry(const std::vector<DictEntry>& entries, std::string_view key);
// "<< /K v /K2 v2 >>" from entries (their raw names).
std::string join_dict(const std::vector<DictEntry>& entries);
// Puts or replaces `key` (a plain name such as "/P") with `value`; an empty value removes it.
void set_entry(std::vector<DictEntry>& entries, std::string_view key, std::string value);

}  // namespace pdfm
