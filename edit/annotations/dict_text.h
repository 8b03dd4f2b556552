// Annotation dictionaries held as PDF text, edited key by key: the text is split into QPDF
// tokens, one top-level entry is replaced, added or removed, and the tokens are joined again
// with single spaces. Nested dictionaries are skipped whole, so only top-level keys match.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <qpdf/QPDFTokenizer.hh>

namespace pdfm {

struct DictToken {
  QPDFTokenizer::token_type_e type = QPDFTokenizer::tt_bad;
  std::string raw;  // as written: a name with its slash, a string with its delimiters
};
using DictTokens = std::vector<DictToken>;

// False when the text holds no token or a bad one (an unclosed string, say).
bool tokenize_dict_text(const std::string& text, DictTokens* out);
// The raw texts separated by one space.
std::string join_dict_tokens(const DictTokens& tokens);

// One past the value whose key is token `key`: a whole array or dictionary, an indirect
// reference's three tokens, else one token; the token count when the value runs off the end.
size_t dict_value_end(const DictTokens& tokens, size_t key);
// Index of the first top-level key equal to `key` (with its slash) in a text opening with "<<",
// walking entries while keys are names; npos when not found.
size_t find_top_level_key(const DictTokens& tokens, const std::string& key);

// Replaces the value of the top-level `key` by `value` (any PDF value text), or appends the
// entry before the final ">>". False, `out` untouched, when either text does not tokenize or
// there is no place to append.
bool dict_text_set(const std::string& dict, const std::string& key, const std::string& value, std::string* out);
// Removes the top-level `key` with its value. A text without the key (or not a dictionary)
// comes back unchanged; false only when the text does not tokenize.
bool dict_text_remove(const std::string& dict, const std::string& key, std::string* out);

}  // namespace pdfm
