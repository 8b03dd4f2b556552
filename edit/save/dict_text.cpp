/*
 * Splits the text of one PDF dictionary or array by running qpdf's tokenizer over it and cutting
 * the source at token offsets. Reader does the scanning: split_dict, split_array and parse_ref
 * each create one, take tokens in order and finish by checking that nothing follows. Since values
 * are cut out and not rebuilt, split_dict followed by join_dict changes only the spacing and
 * comments between entries and merges repeated keys. find_entry, set_entry and join_dict work on
 * the entry list alone and never look inside a value.
 */
#include "edit/save/dict_text.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <exception>
#include <memory>

namespace pdfm {
namespace {

using Tok = QPDFTokenizer::Token;

// The tokenizer runs over its own copy of the text, while slice cuts from the caller's. Both hold
// the same bytes, so offsets from one fit the other. The caller's text must outlive the Reader and
// any slice taken from it.
class Reader {
 public:
  explicit Reader(std::string_view text)
      : text_(text), input_(std::make_shared<BufferInputSource>("pdfm::text", std::string(text))) {
    // Makes the end of the text an ordinary token; at_end and the "unexpected end" messages depend
    // on that.
    tok_.allowEOF();
  }

  // The next token with its start and end offsets.
  Tok next(size_t* start, size_t* end) {
    // The true argument makes a malformed token come back as tt_bad instead of throwing, so value
    // can report it.
    Tok t = tok_.readToken(input_, "pdfm::text", true, 0);
    *start = static_cast<size_t>(input_->getLastOffset());
    *end = static_cast<size_t>(input_->tell());
    return t;
  }

  // Reads one value whose first token is `first` (at `start`); *end receives where it stops.
  // References "N G R" are one value.
  bool value(const Tok& first, size_t start, size_t* end, std::string* error) {
    const auto type = first.getType();
    if (type == QPDFTokenizer::tt_array_open || type == QPDFTokenizer::tt_dict_open) {
      // Nesting is tracked by a counter and not by recursion, so deep input uses no call stack.
      // The bracket already read is level 1, which lets 256 levels pass and refuses the 257th.
      int depth = 1;
      while (depth > 0) {
        size_t s = 0, e = 0;
        Tok t = next(&s, &e);
        switch (t.getType()) {
          case QPDFTokenizer::tt_array_open:
          case QPDFTokenizer::tt_dict_open:
            if (++depth > kMaxTextNesting) return fail(error, "nested too deeply");
            break;
          case QPDFTokenizer::tt_array_close:
          case QPDFTokenizer::tt_dict_close:
            --depth;
            break;
          case QPDFTokenizer::tt_eof: return fail(error, "unexpected end of text");
          case QPDFTokenizer::tt_bad: return fail(error, "bad token " + t.getErrorMessage());
          default: break;
        }
        *end = e;
      }
      (void)start;
      return true;
    }
    switch (type) {
      case QPDFTokenizer::tt_eof: return fail(error, "unexpected end of text");
      case QPDFTokenizer::tt_bad: return fail(error, "bad token " + first.getErrorMessage());
      case QPDFTokenizer::tt_array_close:
      case QPDFTokenizer::tt_dict_close:
      case QPDFTokenizer::tt_brace_open:
      case QPDFTokenizer::tt_brace_close: return fail(error, "unexpected " + first.getRawValue());
      default: break;
    }
    *end = static_cast<size_t>(input_->tell());
    if (type == QPDFTokenizer::tt_integer) {
      // Look ahead for "G R"; put the reader back when it is not a reference.
      const qpdf_offset_t back = input_->tell();
      size_t s = 0, e = 0;
      Tok gen = next(&s, &e);
      if (gen.getType() == QPDFTokenizer::tt_integer) {
        size_t s2 = 0, e2 = 0;
        Tok r = next(&s2, &e2);
        if (r.getType() == QPDFTokenizer::tt_word && r.getValue() == "R") {
          *end = e2;
          return true;
        }
      }
      // In "[ 1 2 3 ]" the look-ahead after 1 consumes 2 and 3 before finding no R. Without this
      // seek, those two elements would be lost.
      input_->seek(back, SEEK_SET);
    }
    return true;
  }

  // Only blanks and comments remain.
  bool at_end() {
    // This consumes a token, so it belongs after everything else has been read.
    size_t s = 0, e = 0;
    return next(&s, &e).getType() == QPDFTokenizer::tt_eof;
  }

  std::string_view slice(size_t from, size_t to) const { return text_.substr(from, to - from); }

  // Always returns false, so a caller can set the reason and leave in one statement.
  static bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
  }

 private:
  std::string_view text_;
  std::shared_ptr<InputSource> input_;
  QPDFTokenizer tok_;
};

}  // namespace

bool split_dict(std::string_view text, std::vector<DictEntry>* out, std::string* error) {
  // Cleared before parsing starts; after a failure the list may hold the entries read so far, so
  // it is usable only when the result is true.
  out->clear();
  try {
    Reader r(text);
    size_t s = 0, e = 0;
    Tok open = r.next(&s, &e);
    if (open.getType() != QPDFTokenizer::tt_dict_open) return Reader::fail(error, "not a dictionary");
    for (;;) {
      Tok key = r.next(&s, &e);
      if (key.getType() == QPDFTokenizer::tt_dict_close) break;
      if (key.getType() != QPDFTokenizer::tt_name) {
        return Reader::fail(error, key.getType() == QPDFTokenizer::tt_eof ? "unexpected end of text"
                                                                          : "dictionary key is not a name");
      }
      size_t vs = 0, ve = 0;
      Tok first = r.next(&vs, &ve);
      if (first.getType() == QPDFTokenizer::tt_dict_close) {
        // "/Key >>": a key without a value reads as null, as PDF readers take it.
        set_entry(*out, key.getValue(), "null");
        // The closing bracket has already been consumed as the would-be value, so the loop must
        // end here and not read another key.
        break;
      }
      if (!r.value(first, vs, &ve, error)) return false;
      DictEntry entry{key.getValue(), key.getRawValue(), std::string(r.slice(vs, ve))};
      // Keys are compared decoded, so /A and /#41 are the same key. The first entry keeps its
      // place and its written name: "<< /A 1 /B 2 /#41 3 >>" gives /A 3, then /B 2.
      auto it = std::find_if(out->begin(), out->end(), [&](const DictEntry& d) { return d.key == entry.key; });
      if (it != out->end()) {
        it->value = std::move(entry.value);
      } else {
        out->push_back(std::move(entry));
      }
    }
    if (!r.at_end()) return Reader::fail(error, "text after the dictionary");
    return true;
  } catch (const std::exception& ex) {
    return Reader::fail(error, ex.what());
  }
}

bool split_array(std::string_view text, std::vector<std::string>* out, std::string* error) {
  out->clear();
  try {
    Reader r(text);
    size_t s = 0, e = 0;
    Tok open = r.next(&s, &e);
    if (open.getType() != QPDFTokenizer::tt_array_open) return Reader::fail(error, "not an array");
    for (;;) {
      size_t vs = 0, ve = 0;
      Tok first = r.next(&vs, &ve);
      if (first.getType() == QPDFTokenizer::tt_array_close) break;
      // A reference counts as one element: "[ 1 0 R 5 ]" gives "1 0 R" and "5".
      if (!r.value(first, vs, &ve, error)) return false;
      out->emplace_back(r.slice(vs, ve));
    }
    if (!r.at_end()) return Reader::fail(error, "text after the array");
    return true;
  } catch (const std::exception& ex) {
    return Reader::fail(error, ex.what());
  }
}

bool parse_ref(std::string_view value, QPDFObjGen* out) {
  try {
    Reader r(value);
    size_t s = 0, e = 0;
    Tok n = r.next(&s, &e);
    if (n.getType() != QPDFTokenizer::tt_integer) return false;
    Tok g = r.next(&s, &e);
    if (g.getType() != QPDFTokenizer::tt_integer) return false;
    Tok k = r.next(&s, &e);
    if (k.getType() != QPDFTokenizer::tt_word || k.getValue() != "R") return false;
    if (!r.at_end()) return false;
    // stoll throws on digits too long for a long long; the catch below turns that into false like
    // any other mismatch.
    const long long num = std::stoll(n.getValue()), gen = std::stoll(g.getValue());
    // Object 0 never names a real object in PDF, so "0 0 R" is refused. The upper bound on num
    // makes the casts to int lossless.
    if (num < 1 || num > INT32_MAX || gen < 0 || gen > 65535) return false;
    *out = QPDFObjGen(static_cast<int>(num), static_cast<int>(gen));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The pointer refers into the vector and is valid only until entries are added or removed.
const DictEntry* find_entry(const std::vector<DictEntry>& entries, std::string_view key) {
  for (const DictEntry& e : entries)
    if (e.key == key) return &e;
  return nullptr;
}

// Names are written from raw, so escapes in them survive; an empty list gives "<< >>".
std::string join_dict(const std::vector<DictEntry>& entries) {
  std::string out = "<<";
  for (const DictEntry& e : entries) {
    out += ' ';
    out += e.raw;
    out += ' ';
    out += e.value;
  }
  out += " >>";
  return out;
}

void set_entry(std::vector<DictEntry>& entries, std::string_view key, std::string value) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const DictEntry& d) { return d.key == key; });
  // Empty text means removal, so a key that should stay with a null value needs the text "null".
  // Removing an absent key does nothing.
  if (value.empty()) {
    if (it != entries.end()) entries.erase(it);
    return;
  }
  if (it != entries.end()) {
    it->value = std::move(value);
  } else {
    // The key doubles as the written name here, so it must be one that needs no escaping.
    // Replacing a value above leaves the existing spelling alone.
    entries.push_back(DictEntry{std::string(key), std::string(key), std::move(value)});
  }
}

}  // namespace pdfm
