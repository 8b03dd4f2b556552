/*
 * Edits a PDF dictionary as a flat list of tokens, without building objects, so untouched values
 * keep their exact spelling and references stay as written. Each edit tokenizes the text, finds
 * the key by stepping over whole values, changes that range and joins the tokens again. Outputs
 * are written only on success.
 */
#include "edit/annotations/dict_text.h"

#include <exception>
#include <memory>

#include <qpdf/BufferInputSource.hh>

namespace pdfm {

namespace {

using TT = QPDFTokenizer;

bool is_open(QPDFTokenizer::token_type_e t) { return t == TT::tt_array_open || t == TT::tt_dict_open; }
bool is_close(QPDFTokenizer::token_type_e t) { return t == TT::tt_array_close || t == TT::tt_dict_close; }

}  // namespace

bool tokenize_dict_text(const std::string& text, DictTokens* out) {
  try {
    auto input = std::make_shared<BufferInputSource>("pdfm::annot-body", text);
    QPDFTokenizer tokenizer;
    // The end of the text then arrives as tt_eof rather than as an error.
    tokenizer.allowEOF();
    DictTokens tokens;
    for (;;) {
      QPDFTokenizer::Token t = tokenizer.readToken(input, "pdfm::annot-body", true);
      const QPDFTokenizer::token_type_e type = t.getType();
      if (type == TT::tt_eof) break;
      if (type == TT::tt_bad) return false;
      tokens.push_back({type, t.getRawValue()});
    }
    if (tokens.empty()) return false;
    *out = std::move(tokens);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// One space between tokens keeps neighbours such as "4 0 R" apart; the original spacing is not
// kept.
std::string join_dict_tokens(const DictTokens& tokens) {
  std::string out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i) out += ' ';
    out += tokens[i].raw;
  }
  return out;
}

// Returns the index one past the value, or the token count when the value is absent or its
// brackets never close.
size_t dict_value_end(const DictTokens& t, size_t key) {
  const size_t n = t.size();
  const size_t v = key + 1;
  if (v >= n) return n;
  if (is_open(t[v].type)) {
    size_t depth = 0;
    for (size_t i = v; i < n; ++i) {
      if (is_open(t[i].type)) {
        ++depth;
      } else if (is_close(t[i].type) && --depth == 0) {
        return i + 1;
      }
    }
    return n;
  }
  // A reference is three tokens. Counted as one, the walk over the keys would land on its
  // generation number and stop there.
  if (v + 2 < n && t[v].type == TT::tt_integer && t[v + 1].type == TT::tt_integer && t[v + 2].type == TT::tt_word &&
      t[v + 2].raw == "R") {
    return v + 3;
  }
  return v + 1;
}

// Keys of nested dictionaries are never matched, because their whole value is skipped; the walk
// ends at the first token that is no name, normally the closing ">>".
size_t find_top_level_key(const DictTokens& t, const std::string& key) {
  if (t.empty() || t[0].type != TT::tt_dict_open) return std::string::npos;
  size_t i = 1;
  while (i < t.size() && t[i].type == TT::tt_name) {
    if (t[i].raw == key) return i;
    i = dict_value_end(t, i);
  }
  return std::string::npos;
}

// An existing key keeps its place and gets the new value; a new one goes before the final ">>":
// "<< /F 4 >>" with /T (a) gives "<< /F 4 /T (a) >>". An empty value is refused.
bool dict_text_set(const std::string& dict, const std::string& key, const std::string& value, std::string* out) {
  DictTokens t, v;
  if (!tokenize_dict_text(dict, &t) || !tokenize_dict_text(value, &v)) return false;
  const size_t at = find_top_level_key(t, key);
  if (at != std::string::npos) {
    const size_t end = dict_value_end(t, at);
    t.erase(t.begin() + static_cast<std::ptrdiff_t>(at + 1), t.begin() + static_cast<std::ptrdiff_t>(end));
    t.insert(t.begin() + static_cast<std::ptrdiff_t>(at + 1), v.begin(), v.end());
    *out = join_dict_tokens(t);
    return true;
  }
  if (t.size() < 2 || t.back().type != TT::tt_dict_close) return false;
  DictTokens entry;
  entry.push_back({TT::tt_name, key});
  entry.insert(entry.end(), v.begin(), v.end());
  t.insert(t.end() - 1, entry.begin(), entry.end());
  *out = join_dict_tokens(t);
  return true;
}

bool dict_text_remove(const std::string& dict, const std::string& key, std::string* out) {
  DictTokens t;
  if (!tokenize_dict_text(dict, &t)) return false;
  const size_t at = t.size() >= 2 ? find_top_level_key(t, key) : std::string::npos;
  // A missing key counts as success, and the text is passed on with its spacing intact.
  if (at == std::string::npos) {
    *out = dict;
    return true;
  }
  t.erase(t.begin() + static_cast<std::ptrdiff_t>(at), t.begin() + static_cast<std::ptrdiff_t>(dict_value_end(t, at)));
  *out = join_dict_tokens(t);
  return true;
}

}  // namespace pdfm
