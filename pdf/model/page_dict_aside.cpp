/*
 * Moves a long page dictionary from the file's bytes into QPDF in three steps that share one
 * PageDictionaryText: copy the object's text, scan it and collect its reference arrays, then build
 * the objects and replace the page's. The first and last steps use the document and the middle one
 * only the copy, so the page may change in between. The record's dictionary_read flag guards both
 * ends: once it is set, the copy step declines and the install step returns true without building
 * anything.
 */
#include "pdf/model/page_dict_aside.h"

#include <climits>
#include <exception>
#include <string_view>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/model/pdf_chars.h"

namespace pdfm {
namespace {

// The most text looked through for the dictionary's end.
constexpr std::size_t kMaxDictionaryText = std::size_t{64} << 20;

// An unsigned decimal of at most `max_digits` digits at `at`, followed by a space or a delimiter.
bool read_unsigned(std::string_view s, std::size_t* at, std::size_t max_digits, long long* out) {
  const std::size_t from = *at;
  long long v = 0;
  while (*at < s.size() && is_pdf_digit(s[*at])) {
    // With a limit of 10, an eleventh digit is refused before it is multiplied in, so the value
    // stays within 9999999999 and cannot overflow.
    if (*at - from == max_digits) return false;
    v = v * 10 + (s[(*at)++] - '0');
  }
  if (*at == from || (*at < s.size() && is_pdf_regular(s[*at]))) return false;
  *out = v;
  return true;
}

void skip_space(std::string_view s, std::size_t* at) {
  while (*at < s.size() && is_pdf_space(s[*at])) ++*at;
}

// "[n g R n g R ...]" and nothing else (no comment, no other item): the references, as QPDF's
// parser makes them of such an array. False for any other text, which QPDF then reads.
bool reference_array(std::string_view s, std::vector<QPDFObjGen>* out) {
  std::size_t at = 0;
  skip_space(s, &at);
  if (at >= s.size() || s[at] != '[') return false;
  ++at;
  std::vector<QPDFObjGen> refs;
  for (;;) {
    skip_space(s, &at);
    if (at >= s.size()) return false;
    if (s[at] == ']') {
      ++at;
      skip_space(s, &at);
      if (at != s.size()) return false;
      *out = std::move(refs);
      return true;
    }
    long long number = 0, generation = 0;
    // The range checks keep the casts to int below exact. "[12 0 R 15 0 R]" gives two references;
    // "[]" gives an empty list and still succeeds.
    if (!read_unsigned(s, &at, 10, &number) || number <= 0 || number > INT_MAX) return false;
    skip_space(s, &at);
    if (!read_unsigned(s, &at, 10, &generation) || generation > INT_MAX) return false;
    skip_space(s, &at);
    if (at >= s.size() || s[at] != 'R') return false;
    ++at;
    if (at < s.size() && is_pdf_regular(s[at])) return false;
    refs.emplace_back(static_cast<int>(number), static_cast<int>(generation));
  }
}

}  // namespace

bool page_dictionary_text(Doc& doc, int page, PageDictionaryText* out) {
  if (!doc.qpdf || page < 0 || static_cast<std::size_t>(page) >= doc.model.pages.size()) return false;
  PageRec& rec = doc.model.pages[static_cast<std::size_t>(page)];
  if (rec.dictionary_read || rec.added_since_open || rec.import_index >= 0 || !rec.handle.isInitialized() ||
      !rec.handle.isIndirect() || rec.handle.getOwningQPDF() != doc.qpdf.get() || !(rec.handle.getObjGen() == rec.object))
    return false;
  std::size_t offset = 0;
  const std::string_view bytes = doc.read_bytes();
  if (!doc.plain_object_offset(rec.object, &offset) || offset >= bytes.size()) {
    // Set although nothing was read, so that later calls stop at the check above instead of
    // searching again.
    rec.dictionary_read = true;
    return false;
  }
  // A short dictionary QPDF reads quickly itself.
  const std::string_view rest = bytes.substr(offset, kMaxDictionaryText);
  // An "endobj" wholly inside the first aside_dictionary_bytes marks a short dictionary: with
  // 1000, one starting at 994 is short and one at 995 is not. Short and unterminated texts then
  // leave by the same exit.
  const std::size_t short_end = rest.substr(0, doc.aside_dictionary_bytes).find("endobj");
  const std::size_t end = short_end != std::string_view::npos ? std::string_view::npos : rest.find("endobj");
  if (end == std::string_view::npos) {
    rec.dictionary_read = true;
    return false;
  }
  out->page = page;
  out->object = rec.object;
  // The 6 keeps "endobj" itself, which the scan requires after the dictionary. If the match lay
  // inside a string, the cut text fails the scan.
  out->text.assign(rest.substr(0, end + 6));
  out->dict = ScannedDict();
  out->references.clear();
  return true;
}

bool scan_page_dictionary(PageDictionaryText* text) {
  if (!scan_dictionary_object(text->text, 0, text->object, &text->dict)) return false;
  for (const auto& [key, value] : text->dict.values) {
    std::vector<QPDFObjGen> refs;
    if (reference_array(value, &refs)) text->references.emplace(key, std::move(refs));
  }
  return true;
}

bool install_page_dictionary(Doc& doc, const PageDictionaryText& text, const std::function<bool()>& between) {
  if (!doc.qpdf || text.page < 0 || static_cast<std::size_t>(text.page) >= doc.model.pages.size()) return false;
  QPDF& q = *doc.qpdf;
  if (doc.model.pages[static_cast<std::size_t>(text.page)].dictionary_read) return true;
  try {
    std::map<std::string, QPDFObjectHandle> entries;
    std::size_t made = 0;
    for (const auto& [key, value] : text.dict.values) {
      const auto refs = text.references.find(key);
      if (refs == text.references.end()) {
        entries[key] = scanned_value(q, text.dict, key);
        continue;
      }
      std::vector<QPDFObjectHandle> items;
      items.reserve(refs->second.size());
      for (const QPDFObjGen& og : refs->second) {
        // The count runs across all entries: 5000 references ask at 2048 and 4096. Stopping here
        // drops only local objects.
        if (++made % kPageDictionaryPart == 0 && between && !between()) return false;
        items.push_back(q.getObjectByObjGen(og));
      }
      entries[key] = QPDFObjectHandle::newArray(items);
    }
    // Let in before the page takes the dictionary: whoever came meanwhile may have changed it.
    if (between && !between()) return false;
    // Looked up only now, because `between` may have let others change the pages.
    PageRec& rec = doc.model.pages[static_cast<std::size_t>(text.page)];
    if (rec.dictionary_read || !(rec.object == text.object)) return true;
    q.replaceObject(text.object, QPDFObjectHandle::newDictionary(entries));
    rec.dictionary_read = true;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace pdfm
