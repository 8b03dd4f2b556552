/*
 * Writes QPDF objects out as PDF text and parses such text back with its references intact. The
 * two public entry points start at depth 1, and `dictionary` and `array` pass each child to
 * `value`, which recurses into direct containers and leaves references to the subclass. Once
 * `fail` clears `ok`, each level returns "" after the child that failed, so no partial text gets
 * out.
 */
#include "pdf/model/object_text.h"
#include "pdf/model/pdf_chars.h"

#include <cctype>
#include <cstdint>
#include <string>

#include "pdf/model/limits.h"

namespace pdfm {

void ObjectTextWriter::fail(std::string message) {
  if (!ok) return;
  ok = false;
  error = std::move(message);
}

std::string ObjectTextWriter::object(QPDFObjectHandle h) {
  if (!ok) return "";
  if (h.isDictionary()) return dictionary(h, 1, nullptr);
  if (h.isArray()) return array(h, 1);
  // Plain `unparse` would give just "n g R" for an indirect handle, not its contents.
  return h.unparseResolved();
}

std::string ObjectTextWriter::stream_dict(QPDFObjectHandle stream, size_t raw_length) {
  if (!ok) return "";
  return dictionary(stream.getDict(), 1, &raw_length);
}

std::string ObjectTextWriter::value(QPDFObjectHandle v, int depth) {
  if (!ok) return "";
  if (depth > kMaxWrittenDepth) {
    fail("the copied object nests deeper than the declared limit");
    return "";
  }
  // Tested before the container types, because QPDF's type tests look through a reference: its
  // target would otherwise be written inline, and a loop of references followed down to the depth
  // limit.
  if (v.isIndirect()) {
    std::string text;
    if (!reference(v, &text)) return "";
    return text;
  }
  if (v.isDictionary()) return dictionary(v, depth + 1, nullptr);
  if (v.isArray()) return array(v, depth + 1);
  return v.unparse();
}

// `depth` is that of the values inside.
std::string ObjectTextWriter::dictionary(QPDFObjectHandle d, int depth, const size_t* stream_length) {
  std::string out = "<<";
  for (const std::string& key : d.getKeys()) {  // std::set: ascending byte order
    if (stream_length && key == "/Length") continue;
    out += ' ';
    // `getKeys` returns names decoded, so they are escaped again here: a key "/A B" is written
    // "/A#20B".
    out += QPDFObjectHandle::newName(key).unparse();
    out += ' ';
    out += value(d.getKey(key), depth);
    if (!ok) return "";
  }
  if (stream_length) {
    out += " /Length ";
    out += std::to_string(*stream_length);
  }
  out += " >>";
  return out;
}

std::string ObjectTextWriter::array(QPDFObjectHandle a, int depth) {
  std::string out = "[";
  const int n = a.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    out += ' ';
    out += value(a.getArrayItem(i), depth);
    if (!ok) return "";
  }
  out += " ]";
  return out;
}

namespace {

bool is_space(char c) { return is_pdf_space(c); }
bool is_digit(char c) { return is_pdf_digit(c); }
bool is_regular(char c) { return is_pdf_regular(c); }

// Reads a run of digits at `i` (at most 9: larger numbers are beyond every limit).
bool read_number(const std::string& t, size_t& i, int64_t* out) {
  const size_t start = i;
  int64_t v = 0;
  while (i < t.size() && is_digit(t[i])) {
    // Accumulation stops at ten digits, which cannot overflow, while `i` still passes the whole
    // run. A run of ten or more yields -1, which the caller's range checks reject.
    if (i - start < 10) v = v * 10 + (t[i] - '0');
    ++i;
  }
  *out = i - start > 9 ? -1 : v;
  return i > start;
}

}  // namespace

QPDFObjectHandle parse_keeping_refs(QPDF& scratch, const std::string& text, const std::string& description) {
  // A loose scan: "N G R" inside a string also gets a placeholder, which is harmless.
  for (size_t i = 0; i < text.size();) {
    if (!is_digit(text[i]) || (i > 0 && is_regular(text[i - 1]))) {
      ++i;
      continue;
    }
    int64_t number = 0, generation = 0;
    read_number(text, i, &number);
    // `i` stays behind the first number while `j` and `k` look ahead, so a failed match retries
    // from the next number: in "7 12 0 R", 7 fails and 12 0 R is then found.
    size_t j = i;
    while (j < text.size() && is_space(text[j])) ++j;
    if (j == i || j >= text.size() || !read_number(text, j, &generation)) continue;
    size_t k = j;
    while (k < text.size() && is_space(text[k])) ++k;
    if (k == j || k >= text.size() || text[k] != 'R' || (k + 1 < text.size() && is_regular(text[k + 1]))) continue;
    if (number > 0 && number <= kMaxPdfObjectNumber && generation >= 0 && generation <= 65535) {
      const int n = static_cast<int>(number), g = static_cast<int>(generation);
      // The placeholder is a dictionary since a null one would still count as absent. Objects
      // already in `scratch` keep their value.
      if (scratch.getObject(n, g).isNull()) scratch.replaceObject(n, g, QPDFObjectHandle::newDictionary());
    }
    i = k + 1;
  }
  return QPDFObjectHandle::parse(&scratch, text, description);
}

}  // namespace pdfm
