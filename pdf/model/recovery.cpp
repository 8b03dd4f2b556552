// Page-tree recovery by object scan: when the file cannot be opened or its page tree lists no
// usable page, every object whose dictionary says /Type /Page becomes a kid of a new tree.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/model/capped_sink.h"
#include "pdf/model/doc.h"
#include "pdf/model/limits.h"
#include "pdf/model/page_scan.h"
#include "pdf/model/pdf_chars.h"

namespace pdfm {
namespace {

bool is_pdf_delim(char c) { return is_pdf_delimiter(c); }
bool is_scan_space(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool is_digit_byte(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads 1..10 digits ending just before `pos` (moving backwards); false when there are none or
// more than ten.
bool digits_before(std::string_view b, size_t* pos, int64_t* value) {
  size_t p = *pos;
  size_t count = 0;
  while (p > 0 && is_digit_byte(b[p - 1]) && count <= 10) {
    --p;
    ++count;
  }
  if (count == 0 || count > 10) return false;
  int64_t v = 0;
  for (size_t i = p; i < *pos; ++i) v = v * 10 + (b[i] - '0');
  *value = v;
  *pos = p;
  return true;
}

void skip_back_space(std::string_view b, size_t* pos) {
  while (*pos > 0 && is_scan_space(b[*pos - 1])) --(*pos);
}

using PageSet = std::map<int64_t, std::pair<int64_t, int32_t>>;

// Bounds of unpacking object streams for a scan: streams looked at, bytes decoded in all, and
// objects taken out of one stream.
constexpr size_t kMaxScannedObjectStreams = 4096;
constexpr size_t kMaxUnpackedBytes = size_t{64} << 20;
constexpr int64_t kMaxObjectsPerStream = 100000;

// The non-negative integer after `key` in `dict` (as "/N 9"); -1 when there is none.
int64_t int_after(std::string_view dict, std::string_view key) {
  for (size_t at = dict.find(key); at != std::string_view::npos; at = dict.find(key, at + 1)) {
    size_t p = at + key.size();
    if (p < dict.size() && !is_pdf_space(dict[p])) continue;  // "/N" of "/Name"
    while (p < dict.size() && is_pdf_space(dict[p])) ++p;
    int64_t v = 0;
    size_t digits = 0;
    while (p < dict.size() && is_digit_byte(dict[p]) && digits < 12) v = v * 10 + (dict[p++] - '0'), ++digits;
    if (digits > 0) return v;
  }
  return -1;
}

// The decoded data of the object stream whose dictionary starts at `start` (before `end`):
// raw or Flate-coded only; empty when it is not an object stream or cannot be read.
std::string object_stream_data(std::string_view b, size_t start, size_t end, size_t* budget) {
  std::string_view region(b.data() + start, end - start);
  const size_t kw = region.find("stream");
  if (kw == std::string_view::npos) return "";
  const std::string_view dict = region.substr(0, kw);
  const size_t type = dict.find("/ObjStm");
  if (type == std::string_view::npos || dict.find("/Type") == std::string_view::npos) return "";
  size_t data_at = kw + 6;
  if (data_at < region.size() && region[data_at] == '\r') ++data_at;
  if (data_at < region.size() && region[data_at] == '\n') ++data_at;
  size_t data_end = region.find("endstream", data_at);
  if (data_end == std::string_view::npos) data_end = region.size();
  const int64_t length = int_after(dict, "/Length");
  if (length >= 0 && data_at + size_t(length) <= data_end) data_end = data_at + size_t(length);
  const std::string_view raw = region.substr(data_at, data_end - data_at);
  const bool flate = dict.find("/FlateDecode") != std::string_view::npos;
  if (!flate && dict.find("/Filter") != std::string_view::npos) return "";
  std::string out;
  if (!flate) {
    if (raw.size() > *budget) return "";
    out.assign(raw);
  } else {
    try {
      CappedSink sink(&out, *budget);
      Pl_Flate inflate("pdfm objstm", &sink, Pl_Flate::a_inflate);
      inflate.write(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
      inflate.finish();
    } catch (const std::exception&) {
      // A damaged or oversized stream gives what decoded before the damage.
    }
  }
  *budget -= std::min(*budget, out.size());
  return out;
}

// The objects that only object streams hold, written out as plain objects: a file whose
// cross-reference streams are lost names them nowhere else. A number the file defines as a
// plain object keeps that definition; of two streams holding a number, the later one counts.
std::string unpacked_object_streams(std::string_view b, const std::vector<ObjectHeader>& headers) {
  std::map<int64_t, bool> plain;
  for (const ObjectHeader& h : headers) plain[h.number] = true;
  std::map<int64_t, std::string> taken;
  size_t budget = kMaxUnpackedBytes, streams = 0;
  for (size_t i = 0; i < headers.size() && streams < kMaxScannedObjectStreams && budget > 0; ++i) {
    const size_t end = i + 1 < headers.size() ? headers[i + 1].after_obj : b.size();
    if (end <= headers[i].after_obj) continue;
    std::string_view head(b.data() + headers[i].after_obj, std::min<size_t>(end - headers[i].after_obj, 4096));
    if (head.find("/ObjStm") == std::string_view::npos) continue;
    ++streams;
    const std::string_view dict = head.substr(0, head.find("stream"));
    const int64_t n = int_after(dict, "/N"), first = int_after(dict, "/First");
    if (n <= 0 || n > kMaxObjectsPerStream || first < 0) continue;
    const std::string data = object_stream_data(b, headers[i].after_obj, end, &budget);
    if (data.empty() || size_t(first) > data.size()) continue;
    // The header: n pairs of object number and offset from /First.
    std::vector<std::pair<int64_t, size_t>> entries;
    size_t p = 0;
    auto next_int = [&](int64_t* v) {
      while (p < size_t(first) && is_pdf_space(data[p])) ++p;
      size_t digits = 0;
      *v = 0;
      while (p < size_t(first) && is_digit_byte(data[p]) && digits < 12) *v = *v * 10 + (data[p++] - '0'), ++digits;
      return digits > 0;
    };
    for (int64_t k = 0; k < n; ++k) {
      int64_t num = 0, off = 0;
      if (!next_int(&num) || !next_int(&off)) break;
      if (size_t(first) + size_t(off) > data.size()) break;
      entries.emplace_back(num, size_t(first) + size_t(off));
    }
    for (size_t k = 0; k < entries.size(); ++k) {
      const auto [num, at] = entries[k];
      const size_t stop = k + 1 < entries.size() ? std::max(at, entries[k + 1].second) : data.size();
      if (num <= 0 || num > kMaxRecoveryObjectNumber || plain.count(num)) continue;
      taken[num] = data.substr(at, stop - at);
    }
  }
  std::string out;
  for (const auto& [num, text] : taken) {
    if (out.size() + text.size() > kMaxUnpackedBytes) break;
    out += "\n" + std::to_string(num) + " 0 obj\n" + text + "\nendobj\n";
  }
  return out;
}

// Page objects of the scan, a later definition of a number deciding; `max_number` receives
// the highest object number seen.
PageSet scan_pages(std::string_view bytes, int64_t* max_number) {
  PageSet pages;
  const std::vector<ObjectHeader> headers = scan_object_headers(bytes);
  // Numbers beyond the recovery range (a stray 2147483647 0 obj) are passed over rather than
  // ending the scan: the new tree's objects are numbered after the highest one kept.
  int64_t max = 0;
  for (const ObjectHeader& h : headers)
    if (h.number <= kMaxRecoveryObjectNumber) max = std::max(max, h.number);
  *max_number = max;
  if (headers.empty() || max == 0) return {};
  for (size_t i = 0; i < headers.size(); ++i) {
    const ObjectHeader& h = headers[i];
    if (h.number == 0 || h.number > kMaxRecoveryObjectNumber) continue;
    const size_t end = i + 1 < headers.size() ? headers[i + 1].after_obj : bytes.size();
    if (is_page_object(bytes, h.after_obj, end)) {
      pages[h.number] = {h.number, h.generation};
    } else {
      pages.erase(h.number);
    }
  }
  return pages;
}

// End of the PDF value starting at or after `p` (bounded by `end`); nested dictionaries,
// arrays and strings are skipped whole, and "n g R" counts as one value.
size_t skip_value(std::string_view b, size_t p, size_t end, int depth = 0);

// Nesting followed inside a copied trailer; deeper values are not real trailers.
constexpr int kMaxTrailerDepth = 32;

size_t skip_space_and_comments(std::string_view b, size_t p, size_t end) {
  while (p < end) {
    if (is_pdf_space(b[p])) {
      ++p;
    } else if (b[p] == '%') {
      while (p < end && b[p] != '\n' && b[p] != '\r') ++p;
    } else {
      break;
    }
  }
  return p;
}

size_t skip_token(std::string_view b, size_t p, size_t end) {
  while (p < end && !is_pdf_space(b[p]) && !is_pdf_delim(b[p])) ++p;
  return p;
}

size_t skip_value(std::string_view b, size_t p, size_t end, int depth) {
  if (depth > kMaxTrailerDepth) return end;
  p = skip_space_and_comments(b, p, end);
  if (p >= end) return end;
  const char c = b[p];
  if (c == '(') {
    int depth = 0;
    for (; p < end; ++p) {
      if (b[p] == '\\') {
        ++p;
      } else if (b[p] == '(') {
        ++depth;
      } else if (b[p] == ')' && --depth == 0) {
        return p + 1;
      }
    }
    return end;
  }
  if (c == '<' && p + 1 < end && b[p + 1] == '<') {
    p += 2;
    for (;;) {
      p = skip_space_and_comments(b, p, end);
      if (p >= end) return end;
      if (b[p] == '>' && p + 1 < end && b[p + 1] == '>') return p + 2;
      const size_t next = skip_value(b, p, end, depth + 1);
      if (next <= p) return end;
      p = next;
    }
  }
  if (c == '<') {
    const size_t close = b.find('>', p);
    return close == std::string::npos || close >= end ? end : close + 1;
  }
  if (c == '[') {
    ++p;
    for (;;) {
      p = skip_space_and_comments(b, p, end);
      if (p >= end) return end;
      if (b[p] == ']') return p + 1;
      const size_t next = skip_value(b, p, end, depth + 1);
      if (next <= p) return end;
      p = next;
    }
  }
  if (c == '/') return skip_token(b, p + 1, end);
  if (c == ')' || c == '>' || c == ']' || c == '{' || c == '}') return p + 1;
  size_t q = skip_token(b, p, end);
  // An indirect reference: integer, integer, R.
  if (q > p && is_digit_byte(b[p])) {
    size_t r = skip_space_and_comments(b, q, end);
    size_t r_end = skip_token(b, r, end);
    if (r_end > r && is_digit_byte(b[r])) {
      size_t k = skip_space_and_comments(b, r_end, end);
      if (k < end && b[k] == 'R' && (k + 1 >= end || is_pdf_space(b[k + 1]) || is_pdf_delim(b[k + 1]))) return k + 1;
    }
  }
  return q;
}

// " /Encrypt ... /ID ... /Info ..." as written in the dictionary that starts at or after `p`.
std::string copy_trailer_entries(std::string_view b, size_t p) {
  const size_t end = std::min(b.size(), p + kMaxTrailerScan);
  p = b.find("<<", p);
  if (p == std::string::npos || p >= end) return "";
  p += 2;
  std::string out;
  for (;;) {
    p = skip_space_and_comments(b, p, end);
    if (p >= end || b[p] != '/') break;
    const size_t key_end = skip_token(b, p + 1, end);
    const std::string key(b.substr(p, key_end - p));
    const size_t value_end = skip_value(b, key_end, end);
    if (value_end <= key_end) break;
    if (value_end >= end) break;  // unterminated or too deep: not a trailer worth copying
    if (key == "/Encrypt" || key == "/ID" || key == "/Info") {
      const size_t value_start = skip_space_and_comments(b, key_end, end);
      out += " " + key + " ";
      out += b.substr(value_start, value_end - value_start);
    }
    p = value_end;
  }
  return out;
}

// The entries to carry over from the file's last trailer (a "trailer" dictionary or the
// dictionary of the last cross-reference stream).
std::string last_trailer_entries(std::string_view bytes) {
  const size_t t = bytes.rfind("trailer");
  const size_t x = bytes.rfind("/XRef");
  if (t == std::string::npos && x == std::string::npos) return "";
  if (t != std::string::npos && (x == std::string::npos || t > x)) return copy_trailer_entries(bytes, t + 7);
  // The cross-reference stream's dictionary opens after the last "obj" before "/XRef".
  const size_t obj = bytes.rfind("obj", x);
  if (obj == std::string::npos) return "";
  return copy_trailer_entries(bytes, obj + 3);
}

std::unique_ptr<QPDF> open_qpdf(std::string_view bytes, const std::string& password, bool hex_key) {
  auto q = std::make_unique<QPDF>();
  q->setSuppressWarnings(true);
  q->setAttemptRecovery(true);
  if (hex_key) q->setPasswordIsHexKey(true);
  q->processMemoryFile("pdfm::Doc", bytes.data(), bytes.size(), password.empty() ? nullptr : password.c_str());
  return q;
}

// The value of `key` on the page or the nearest ancestor that has it; null when none does.
QPDFObjectHandle inherited(QPDFObjectHandle page, const char* key) {
  QPDFObjectHandle node = page.getKey("/Parent");
  for (int level = 0; level < kMaxParentDepth && node.isDictionary(); ++level) {
    QPDFObjectHandle v = node.getKey(key);
    if (!v.isNull()) return v;
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

// Makes the pages found by the scan the document's page tree, in memory. Attributes the pages
// inherited from their old tree are copied onto them first, since their parent changes.
bool install_page_tree(QPDF& q, const PageSet& found) {
  std::vector<QPDFObjectHandle> kids;
  for (const auto& [number, og] : found) {
    if (og.first > INT32_MAX) continue;
    QPDFObjectHandle h = q.getObjectByID(static_cast<int>(og.first), og.second);
    if (!h.isDictionary()) continue;
    QPDFObjectHandle type = h.getKey("/Type");
    if (!type.isName() || type.getName() != "/Page") continue;
    kids.push_back(h);
  }
  if (kids.empty()) return false;
  for (QPDFObjectHandle& kid : kids) {
    for (const char* key : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"}) {
      if (kid.hasKey(key)) continue;
      QPDFObjectHandle v = inherited(kid, key);
      if (!v.isNull()) kid.replaceKey(key, v);
    }
  }
  QPDFObjectHandle pages = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
  pages.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
  pages.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
  pages.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kids.size())));
  for (QPDFObjectHandle& kid : kids) kid.replaceKey("/Parent", pages);
  QPDFObjectHandle trailer = q.getTrailer();
  QPDFObjectHandle root = trailer.getKey("/Root");
  if (root.isDictionary()) {
    root.replaceKey("/Pages", pages);
  } else {
    root = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
    root.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
    root.replaceKey("/Pages", pages);
    trailer.replaceKey("/Root", root);
  }
  return true;
}

bool finish(Doc& doc, size_t listed) {
  char note[kRecoveryNoteMax + 1];
  std::snprintf(note, sizeof note,
                "the page tree was unusable — %zu page(s) recovered by scanning the file's objects, in "
                "object-number order",
                listed);
  doc.model.notes.push_back(note);
  doc.model.tree_recovered = true;
  return true;
}

}  // namespace

namespace {

// The number at `*pos` after PDF white space and comments; false when there is none.
bool read_number_at(std::string_view b, size_t* pos, int64_t* value) {
  size_t p = *pos;
  for (;;) {
    while (p < b.size() && is_pdf_space(b[p])) ++p;
    if (p >= b.size() || b[p] != '%') break;
    while (p < b.size() && b[p] != '\n' && b[p] != '\r') ++p;
  }
  const size_t start = p;
  int64_t v = 0;
  while (p < b.size() && is_digit_byte(b[p]) && p - start < 18) v = v * 10 + (b[p++] - '0');
  if (p == start || (p < b.size() && !is_pdf_space(b[p]) && !is_pdf_delim(b[p]))) return false;
  *value = v;
  *pos = p;
  return true;
}

// "number generation obj" at `pos`, as a reader looks for it there.
bool object_header_at(std::string_view b, size_t pos, QPDFObjGen og) {
  int64_t number = 0, generation = 0;
  if (!read_number_at(b, &pos, &number) || !read_number_at(b, &pos, &generation)) return false;
  while (pos < b.size() && is_pdf_space(b[pos])) ++pos;
  if (b.compare(pos, 3, "obj") != 0) return false;
  pos += 3;
  if (pos < b.size() && !is_pdf_space(b[pos]) && !is_pdf_delim(b[pos])) return false;
  return number == og.getObj() && generation == og.getGen();
}

}  // namespace

std::vector<QPDFObjGen> misplaced_objects(const XrefTable& table, std::string_view bytes,
                                          size_t limit) {
  std::vector<QPDFObjGen> out;
  const size_t base = offset_base(bytes);
  // Each header lies on a line of memory of its own: the ones a few entries ahead are asked for
  // while this one is read, or the check waits on memory for every object of a large file.
  constexpr std::size_t kAhead = 16;
  const auto ahead = [&](XrefTable::const_iterator it) {
    if (it->second.getType() != 1) return;
    const qpdf_offset_t at = it->second.getOffset();
    if (at > 0 && static_cast<uint64_t>(at) < bytes.size() - base) __builtin_prefetch(bytes.data() + base + static_cast<size_t>(at));
  };
  auto next = table.begin();
  for (std::size_t i = 0; i < kAhead && next != table.end(); ++i, ++next) ahead(next);
  for (const auto& [og, entry] : table) {
    if (next != table.end()) ahead(next++);
    if (out.size() >= limit) break;
    if (entry.getType() != 1) continue;
    const qpdf_offset_t offset = entry.getOffset();
    // An entry at offset 0 reads as the null object, without a rebuild of the table.
    if (offset == 0) continue;
    if (offset < 0 || static_cast<uint64_t>(offset) >= bytes.size() - base ||
        !object_header_at(bytes, base + static_cast<size_t>(offset), og)) {
      out.push_back(og);
    }
  }
  return out;
}

bool is_xref_warning(const std::string& text) {
  for (const char* word : {"reconstruct", "file is damaged", "xref", "cross-reference"}) {
    if (text.find(word) != std::string::npos) return true;
  }
  // "expected 12 0 obj": an object that is not where the table says
  for (size_t at = text.find(" obj"); at != std::string::npos; at = text.find(" obj", at + 1)) {
    const size_t after = at + 4;
    if (after >= text.size() || !std::isalpha(static_cast<unsigned char>(text[after]))) return true;
  }
  return false;
}

std::vector<ObjectHeader> scan_object_headers(std::string_view b) {
  std::vector<ObjectHeader> out;
  size_t pos = 0;
  while ((pos = b.find("obj", pos)) != std::string::npos) {
    const size_t o = pos;
    pos += 3;
    if (pos < b.size() && !is_pdf_space(b[pos]) && !is_pdf_delim(b[pos])) continue;
    size_t p = o;
    skip_back_space(b, &p);
    int64_t gen = 0, num = 0;
    if (!digits_before(b, &p, &gen)) continue;
    skip_back_space(b, &p);
    if (!digits_before(b, &p, &num)) continue;
    if (num < 0 || gen > 65535) continue;
    out.push_back({num, static_cast<int32_t>(gen), o + 3});
  }
  return out;
}

bool is_page_object(std::string_view bytes, size_t start, size_t end) {
  end = std::min(end, bytes.size());
  if (start >= end) return false;
  // Searches stay inside the object: a scan over every object must remain linear.
  std::string_view b(bytes.data(), end);
  const size_t stream = b.find("stream", start);
  if (stream != std::string_view::npos) {
    end = stream;
    b = b.substr(0, end);
  }
  size_t pos = start;
  for (;;) {
    const size_t t = b.find("/Type", pos);
    if (t == std::string_view::npos || t + 5 >= end) return false;
    size_t p = t + 5;
    while (p < end && (b[p] == ' ' || b[p] == '\r' || b[p] == '\n' || b[p] == '\t')) ++p;
    pos = t + 5;
    if (end - p < 5) continue;
    if (b.compare(p, 5, "/Page") != 0) continue;
    if (p + 5 == end) return true;
    const unsigned char after = b[p + 5];
    if (is_pdf_space(after) || is_pdf_delim(after)) return true;
  }
}

std::string rebuild_page_tree(std::string_view bytes, size_t* page_count) {
  int64_t max = 0;
  const PageSet pages = scan_pages(bytes, &max);
  if (pages.empty()) return "";
  std::string kids;
  char buf[256];
  for (const auto& [number, og] : pages) {
    std::snprintf(buf, sizeof buf, "%lld %d R ", static_cast<long long>(og.first), og.second);
    kids += buf;
  }
  const std::string extras = last_trailer_entries(bytes);
  std::string out;
  out.reserve(bytes.size() + kids.size() + extras.size() + 256);
  out = bytes;
  out += "\n%% pdfm: page tree recovered by object scan (CO-931)\n";
  std::snprintf(buf, sizeof buf, "%lld 0 obj\n<< /Type /Pages /Count %zu /Kids [ ", static_cast<long long>(max + 1),
                pages.size());
  out += buf;
  out += kids;
  out += "] >>\nendobj\n";
  std::snprintf(buf, sizeof buf, "%lld 0 obj\n<< /Type /Catalog /Pages %lld 0 R >>\nendobj\ntrailer\n<< /Root %lld 0 R /Size %lld",
                static_cast<long long>(max + 2), static_cast<long long>(max + 1), static_cast<long long>(max + 2),
                static_cast<long long>(max + 3));
  out += buf;
  out += extras;
  out += " >>\nstartxref\n0\n%%EOF\n";
  *page_count = pages.size();
  return out;
}

bool recover_page_tree(Doc& doc, std::unique_ptr<QPDF>& working, const std::string& password, bool hex_key) {
  try {
    // Objects that only object streams hold are written out first, so that pages kept there
    // are found as well.
    const std::string extra = unpacked_object_streams(doc.bytes, scan_object_headers(doc.bytes));
    const std::string unpacked = extra.empty() ? std::string() : doc.bytes.str() + extra;
    const std::string_view source = extra.empty() ? doc.bytes.view() : std::string_view(unpacked);
    int64_t max = 0;
    const PageSet found = scan_pages(source, &max);
    if (found.empty()) return false;

    // Work on a fresh object so that `working` is untouched when recovery fails. QPDF keeps
    // the first trailer it meets when it reconstructs a file, so a trailer appended by text is
    // not enough: the new tree is installed through QPDF and the file written out whole.
    std::string appended;
    std::unique_ptr<QPDF> fresh;
    if (working) {
      try {
        fresh = open_qpdf(doc.bytes, password, hex_key);
        if (!install_page_tree(*fresh, found)) fresh.reset();
      } catch (const std::exception&) {
        fresh.reset();
      }
    }
    // QPDF could not open the file, or its cross-reference data hides the page objects: let it
    // rebuild the table from the text with the new tree appended.
    if (!fresh) {
      size_t count = 0;
      appended = rebuild_page_tree(source, &count);
      if (appended.empty() || count == 0) return false;
      fresh = open_qpdf(appended, password, hex_key);
      bool installed = false;
      try {
        installed = install_page_tree(*fresh, found);
      } catch (const std::exception&) {
        // No object number is left for a new tree (the file uses 2147483647): the tree the
        // appended text carries is the only trailer QPDF saw, and it lists the same pages.
        installed = QPDFPageDocumentHelper(*fresh).getAllPages().size() == found.size();
      }
      if (!installed) return false;
    }

    if (hex_key) {
      // Opened with a key derived from a damaged encryption dictionary: QPDF's writer would
      // encrypt again from the password rather than the key, and such a document is never
      // saved, so the repaired tree stays in memory over bytes that QPDF already read.
      if (!appended.empty()) {
        // `fresh` reads lazily from `appended`: reopen over the document's own copy.
        fresh.reset();
        working.reset();
        doc.bytes = std::move(appended);
        doc.model.bytes_rewritten = true;
        fresh = open_qpdf(doc.bytes, password, hex_key);
        if (!install_page_tree(*fresh, found)) return false;
      }
      const size_t listed = QPDFPageDocumentHelper(*fresh).getAllPages().size();
      if (listed == 0) return false;
      working = std::move(fresh);
      return finish(doc, listed);
    }

    QPDFWriter writer(*fresh);
    writer.setOutputMemory();
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setLinearization(false);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    std::string rebuilt(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    buffer.reset();
    fresh.reset();
    appended.clear();

    working.reset();
    doc.bytes = std::move(rebuilt);
    doc.model.bytes_rewritten = true;
    std::unique_ptr<QPDF> reopened = open_qpdf(doc.bytes, password, hex_key);
    const size_t listed = QPDFPageDocumentHelper(*reopened).getAllPages().size();
    if (listed == 0) return false;
    working = std::move(reopened);
    return finish(doc, listed);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace pdfm
