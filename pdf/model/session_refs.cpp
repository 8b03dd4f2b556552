/*
 * Carries references to minted objects through QPDF's parser and back. parse_session_text rewrites
 * them as marker names before parsing, and session_ref_marker recognizes such a name and recovers
 * its numbers. shown_object takes the other direction: a Shower walks the parsed value and puts
 * the minted object in place of each marker it swaps, parsing that object's text the same way and
 * walking it in turn. Writing and recognizing must agree on the marker's form and number ranges.
 */
#include "pdf/model/session_refs.h"

#include <charconv>
#include <exception>
#include <string_view>
#include <vector>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "pdf/model/doc.h"
#include "pdf/model/limits.h"

namespace pdfm {

namespace {

// Characters regular in a PDF name, so the marker is one name token.
constexpr std::string_view kMarker = "/Velomark:session-ref:";

// Nesting followed while swapping markers: a direct value costs 1, a minted object 2, so a chain
// of minted objects ends after a few links and a hostile nesting cannot exhaust the stack.
constexpr int kMaxShownDepth = 24;

// The raw text is kept so that strings and names go back into the rebuilt text exactly as they
// were written.
struct Token {
  QPDFTokenizer::token_type_e type;
  std::string raw;
};

bool read_int(std::string_view s, int64_t* out) {
  // Ten digits hold any 32-bit object number and cannot overflow int64_t. The whole string must be
  // a number, so "12x" fails; a minus sign passes, and callers check the range.
  if (s.empty() || s.size() > 10) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The text with every reference above `base` written as a marker; false when there is none (or
// the text does not tokenize: QPDF's parser then reports it).
bool mark_session_refs(const std::string& text, int64_t base, std::string* out) {
  std::vector<Token> tokens;
  try {
    auto input = std::make_shared<BufferInputSource>("pdfm::session-text", text);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    for (;;) {
      // With `true` a bad token is returned instead of thrown, so it can be told apart below.
      QPDFTokenizer::Token t = tokenizer.readToken(input, "pdfm::session-text", true);
      if (t.getType() == QPDFTokenizer::tt_eof) break;
      if (t.getType() == QPDFTokenizer::tt_bad) return false;
      tokens.push_back({t.getType(), t.getRawValue()});
    }
  } catch (const std::exception&) {
    return false;
  }
  bool marked = false;
  std::string result;
  for (size_t i = 0; i < tokens.size(); ++i) {
    int64_t number = 0, generation = 0;
    // Looks at three tokens at a time. With base 40, "[12 0 R 45 0 R]" becomes "[ 12 0 R
    // /Velomark:session-ref:45:0 ]": 12 is an object of the file and stays a reference. In "7 45 0
    // R" the window at 7 fails and the next one matches.
    if (i + 2 < tokens.size() && tokens[i].type == QPDFTokenizer::tt_integer &&
        tokens[i + 1].type == QPDFTokenizer::tt_integer && tokens[i + 2].type == QPDFTokenizer::tt_word &&
        tokens[i + 2].raw == "R" && read_int(tokens[i].raw, &number) && read_int(tokens[i + 1].raw, &generation) &&
        number > base && number <= kMaxPdfObjectNumber && generation >= 0 && generation <= 65535) {
      if (!result.empty()) result += ' ';
      result += kMarker;
      result += std::to_string(number) + ":" + std::to_string(generation);
      marked = true;
      // Skips the generation and the R; the loop itself steps past the number.
      i += 2;
      continue;
    }
    if (!result.empty()) result += ' ';
    result += tokens[i].raw;
  }
  // Without a marker `*out` stays untouched and the caller parses the original text, not the
  // re-spaced tokens.
  if (marked) *out = std::move(result);
  return marked;
}

// Lives for one shown_object call. The cache goes with it, while the streams it made stay in the
// caller's scratch QPDF.
class Shower {
 public:
  Shower(const Doc& doc, std::unique_ptr<QPDF>& scratch) : doc_(doc), scratch_(scratch) {}

  // `v` with its markers swapped; `*changed` tells whether anything was.
  QPDFObjectHandle show(QPDFObjectHandle v, int depth, bool* changed) {
    *changed = false;
    if (depth > kMaxShownDepth) return v;
    QPDFObjGen ref;
    if (session_ref_marker(v, &ref)) {
      *changed = true;
      return minted(ref, depth + 1);
    }
    // Must come before the container tests: an indirect dictionary would pass them too, and the
    // walk would run on into the file's object graph.
    if (v.isIndirect()) return v;  // an object of the file: it carries no markers
    if (v.isDictionary()) {
      std::vector<std::pair<std::string, QPDFObjectHandle>> items;
      bool any = false;
      for (const std::string& key : v.getKeys()) {
        bool c = false;
        items.emplace_back(key, show(v.getKey(key), depth + 1, &c));
        any = any || c;
      }
      // Only containers on the way to a marker are copied; the rest are handed back as the same
      // objects. This keeps the override's parsed value unchanged.
      if (!any) return v;
      QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
      for (auto& [key, value] : items) copy.replaceKey(key, value);
      *changed = true;
      return copy;
    }
    if (v.isArray()) {
      std::vector<QPDFObjectHandle> items;
      bool any = false;
      const int n = v.getArrayNItems();
      for (int i = 0; i < n; ++i) {
        bool c = false;
        items.push_back(show(v.getArrayItem(i), depth + 1, &c));
        any = any || c;
      }
      if (!any) return v;
      *changed = true;
      return QPDFObjectHandle::newArray(items);
    }
    return v;
  }

 private:
  // Asked for by minted streams only, as a stream must belong to a QPDF. emptyPDF has to run
  // before the QPDF can take new objects.
  QPDF& scratch() {
    if (!scratch_) {
      scratch_ = std::make_unique<QPDF>();
      scratch_->setSuppressWarnings(true);
      scratch_->emptyPDF();
    }
    return *scratch_;
  }

  QPDFObjectHandle minted(QPDFObjGen ref, int depth) {
    // Minted objects have generation 0 only. If each one's text is just a reference to the next,
    // they enter at depths 1, 3, 5 and so on: the twelfth at 23 is built, the thirteenth at 25
    // becomes null.
    if (ref.getGen() != 0 || depth > kMaxShownDepth) return QPDFObjectHandle::newNull();
    auto hit = cache_.find(ref.getObj());
    // Two markers of one object get the same handle, so a stream used twice is built once.
    if (hit != cache_.end()) return hit->second;
    const MintedObject* rec = doc_.live_minted(ref.getObj());
    if (!rec) return QPDFObjectHandle::newNull();
    // A minted object met again while it is being built (a cycle) reads as null there.
    cache_[ref.getObj()] = QPDFObjectHandle::newNull();
    try {
      QPDFObjectHandle parsed = parse_session_text(doc_, rec->text, "pdfm::minted");
      QPDFObjectHandle result;
      if (rec->is_stream) {
        // The dictionary is built apart and handed over whole: QPDF refuses objects of the
        // document's QPDF as values put one by one into an object of the scratch.
        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        if (parsed.isDictionary()) {
          for (const std::string& key : parsed.getKeys()) {
            // The length written in the text is dropped; the real one is set below from the bytes
            // held.
            if (key == "/Length") continue;
            bool c = false;
            dict.replaceKey(key, show(parsed.getKey(key), depth + 1, &c));
          }
        }
        result = QPDFObjectHandle::newStream(&scratch(), rec->stream);
        dict.replaceKey("/Length", QPDFObjectHandle::newInteger(static_cast<long long>(rec->stream.size())));
        result.replaceDict(dict);
      } else {
        bool c = false;
        result = show(parsed, depth + 1, &c);
      }
      cache_[ref.getObj()] = result;
      return result;
    } catch (const std::exception&) {
      // The null put in the cache above stays, so later markers of this object read as null
      // without another try.
      return QPDFObjectHandle::newNull();
    }
  }

  const Doc& doc_;
  std::unique_ptr<QPDF>& scratch_;
  std::map<int, QPDFObjectHandle> cache_;
};

}  // namespace

std::string ref_string(int n) { return std::to_string(n) + " 0 R"; }

QPDFObjectHandle parse_session_text(const Doc& doc, const std::string& text, const std::string& description) {
  std::string marked;
  // The file's object count divides the two kinds: numbers up to it are resolved by the document's
  // QPDF, those above it become markers.
  const std::string& source = mark_session_refs(text, doc.base_object_count, &marked) ? marked : text;
  return QPDFObjectHandle::parse(doc.qpdf.get(), source, description);
}

JournalEntry override_set_entry(const Doc& doc, QPDFObjGen ref, const std::string& text,
                                const std::string& description) {
  JournalEntry e;
  e.kind = JournalEntry::OverrideSet;
  e.ovr_object = ref.getObj();
  e.ovr_generation = ref.getGen();
  auto it = doc.model.overrides.find({ref.getObj(), ref.getGen()});
  if (it != doc.model.overrides.end()) {
    e.ovr_had_before = true;
    e.ovr_before = it->second;
  } else {
    e.ovr_before.parsed = QPDFObjectHandle::newNull();
  }
  // The text is stored as given, with ordinary references. Markers occur only in the parsed value.
  e.ovr_after.text = text;
  try {
    e.ovr_after.parsed = parse_session_text(doc, text, description);
  } catch (const std::exception&) {
    e.ovr_after.parsed = QPDFObjectHandle::newNull();
  }
  return e;
}

bool session_ref_marker(QPDFObjectHandle h, QPDFObjGen* ref) {
  try {
    if (!h.isName()) return false;
    const std::string name = h.getName();
    if (name.size() <= kMarker.size() || name.compare(0, kMarker.size(), kMarker) != 0) return false;
    const std::string_view rest = std::string_view(name).substr(kMarker.size());
    const size_t colon = rest.find(':');
    int64_t number = 0, generation = 0;
    // The generation is all that follows the first colon, so "45:0" gives 45 and 0 while "45:0:1"
    // is refused. The limits are those applied when markers are written, apart from the base,
    // which is not known here.
    if (colon == std::string_view::npos || !read_int(rest.substr(0, colon), &number) ||
        !read_int(rest.substr(colon + 1), &generation) || number <= 0 || number > kMaxPdfObjectNumber ||
        generation < 0 || generation > 65535)
      return false;
    if (ref) *ref = QPDFObjGen(static_cast<int>(number), static_cast<int>(generation));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

QPDFObjectHandle shown_object(const Doc& doc, QPDFObjectHandle h, std::unique_ptr<QPDF>& scratch) {
  QPDFObjectHandle mapped = doc.mapped_object(h);
  if (mapped.isIndirect()) return mapped;  // no override: the file's object
  try {
    Shower shower(doc, scratch);
    bool changed = false;
    return shower.show(mapped, 0, &changed);
  } catch (const std::exception&) {
    // If the swap fails the mapped value is returned with its markers still in it.
    return mapped;
  }
}

}  // namespace pdfm
