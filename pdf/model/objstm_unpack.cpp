#include "pdf/model/objstm_unpack.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "pdf/model/page_scan.h"
#include "pdf/model/pdf_chars.h"

namespace pdfm {
namespace {

// The most decoded object-stream data unpacked; it is held once more beside the file.
constexpr size_t kMaxDecodedBytes = size_t{256} << 20;
// The largest file unpacked: the rewrite holds the whole file once more in memory, where a
// mapped file is only paged in as read.
constexpr size_t kMaxFileBytes = size_t{512} << 20;
// QPDF looks for "startxref" this far from the end.
constexpr size_t kTailSearch = 1054;

void append_number(std::string& out, unsigned long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// An unsigned decimal at `at` of `s` (at most 18 digits), `at` moved past it.
bool read_number(std::string_view s, size_t* at, unsigned long long* v) {
  const size_t from = *at;
  unsigned long long n = 0;
  while (*at < s.size() && is_pdf_digit(s[*at]) && *at - from < 18) n = n * 10 + static_cast<unsigned>(s[(*at)++] - '0');
  if (*at == from || (*at < s.size() && is_pdf_regular(s[*at]))) return false;
  *v = n;
  return true;
}

void skip_white(std::string_view s, size_t* at) {
  while (*at < s.size() && is_pdf_space(s[*at])) ++*at;
}

// The offset the file's last "startxref" names; 0 when there is none.
unsigned long long last_startxref(std::string_view bytes) {
  const size_t from = bytes.size() > kTailSearch ? bytes.size() - kTailSearch : 0;
  const size_t at = bytes.rfind("startxref");
  if (at == std::string_view::npos || at < from) return 0;
  size_t p = at + 9;
  skip_white(bytes, &p);
  unsigned long long v = 0;
  if (!read_number(bytes, &p, &v) || v >= bytes.size()) return 0;
  return v;
}

// Whether the value a scanned entry holds can be read without another object stream's help:
// a direct value, or a reference to a plain object.
bool reads_plainly(std::string_view value, const XrefTable& table) {
  size_t at = 0;
  unsigned long long num = 0, gen = 0;
  if (!read_number(value, &at, &num)) return true;
  skip_white(value, &at);
  if (at == value.size()) return true;  // a number
  if (!read_number(value, &at, &gen)) return true;
  skip_white(value, &at);
  if (at >= value.size() || value[at] != 'R') return true;
  auto it = table.find(QPDFObjGen(static_cast<int>(num), static_cast<int>(gen)));
  return it == table.end() || it->second.getType() == 1;
}

// Whether `body` reads alone as exactly one object, the same written plainly as packed: one
// value or one "n g R", brackets and strings closed, no keyword but true, false, null and R
// (a "stream" or "endobj" token would end or change a plain object), and nesting no deeper
// than a reader allows.
bool one_object(std::string_view s) {
  constexpr size_t kMaxDepth = 500;
  std::string open;  // the brackets open: '<' for a dictionary, '[' for an array
  std::string top;   // top-level tokens: 'v' a value, 'i' an unsigned integer, 'R'
  size_t at = 0;
  while (at < s.size()) {
    const char c = s[at];
    bool completed = false;  // a value ends here
    char kind = 'v';
    if (is_pdf_space(c)) {
      ++at;
      continue;
    }
    if (c == '%') {
      while (at < s.size() && s[at] != '\n' && s[at] != '\r') ++at;
      continue;
    }
    if (c == '(') {
      int parens = 0;
      for (; at < s.size(); ++at) {
        if (s[at] == '\\') {
          ++at;
        } else if (s[at] == '(') {
          ++parens;
        } else if (s[at] == ')' && --parens == 0) {
          break;
        }
      }
      if (at >= s.size()) return false;
      ++at;
      completed = true;
    } else if (c == '<' && at + 1 < s.size() && s[at + 1] == '<') {
      if (open.size() >= kMaxDepth) return false;
      open.push_back('<');
      at += 2;
    } else if (c == '>' && at + 1 < s.size() && s[at + 1] == '>') {
      if (open.empty() || open.back() != '<') return false;
      open.pop_back();
      at += 2;
      completed = true;
    } else if (c == '<') {
      for (++at; at < s.size() && s[at] != '>'; ++at) {
        const char h = s[at];
        if (!is_pdf_space(h) && !std::isxdigit(static_cast<unsigned char>(h))) return false;
      }
      if (at >= s.size()) return false;
      ++at;
      completed = true;
    } else if (c == '[') {
      if (open.size() >= kMaxDepth) return false;
      open.push_back('[');
      ++at;
    } else if (c == ']') {
      if (open.empty() || open.back() != '[') return false;
      open.pop_back();
      ++at;
      completed = true;
    } else if (c == '/') {
      for (++at; at < s.size() && is_pdf_regular(s[at]); ++at) {
      }
      completed = true;
    } else if (is_pdf_regular(c)) {
      const size_t from = at;
      while (at < s.size() && is_pdf_regular(s[at])) ++at;
      const std::string_view word = s.substr(from, at - from);
      const bool digits = std::all_of(word.begin(), word.end(), [](char d) { return is_pdf_digit(d); });
      const bool number = std::all_of(word.begin(), word.end(),
                                       [](char d) { return is_pdf_digit(d) || d == '+' || d == '-' || d == '.'; });
      if (digits) {
        kind = 'i';
      } else if (word == "R") {
        kind = 'R';
      } else if (!number && word != "true" && word != "false" && word != "null") {
        return false;
      }
      completed = true;
    } else {
      return false;  // ')', a lone '>', '{' or '}'
    }
    if (completed && open.empty()) {
      if (top.size() >= 3) return false;
      top.push_back(kind);
    }
  }
  if (!open.empty()) return false;
  return (top.size() == 1 && top[0] != 'R') || top == "iiR";
}

struct Unpacked {
  int number;
  std::string_view text;
};

// The objects of object stream `stream` that the table places in it, their texts pointing
// into `data`. False when the stream is not read exactly as QPDF would read it.
bool stream_objects(QPDF& q, std::string_view bytes, const XrefTable& table, int stream,
                    std::shared_ptr<Buffer>* data, std::vector<Unpacked>* out) {
  auto entry = table.find(QPDFObjGen(stream, 0));
  if (entry == table.end() || entry->second.getType() != 1) return false;
  const qpdf_offset_t offset = entry->second.getOffset();
  if (offset < 0 || static_cast<unsigned long long>(offset) >= bytes.size()) return false;
  // The stream's /Length, when it is a reference into an object stream, would have QPDF parse
  // that stream whole just to find where this one ends.
  ScannedDict dict;
  if (!scan_stream_dictionary(bytes, static_cast<size_t>(offset), QPDFObjGen(stream, 0), &dict)) return false;
  auto length = dict.values.find("/Length");
  if (length == dict.values.end() || !reads_plainly(length->second, table)) return false;
  for (const char* key : {"/N", "/First", "/Filter", "/DecodeParms"}) {
    auto it = dict.values.find(key);
    if (it != dict.values.end() && !reads_plainly(it->second, table)) return false;
  }
  QPDFObjectHandle s = q.getObject(stream, 0);
  if (!s.isStream()) return false;
  QPDFObjectHandle d = s.getDict();
  if (!d.getKey("/Type").isNameAndEquals("/ObjStm")) return false;
  QPDFObjectHandle n_obj = d.getKey("/N"), first_obj = d.getKey("/First");
  if (!n_obj.isInteger() || !first_obj.isInteger()) return false;
  const long long n = n_obj.getIntValue(), first = first_obj.getIntValue();
  if (n <= 0 || first <= 0) return false;
  *data = s.getStreamData(qpdf_dl_specialized);
  if (!*data || (*data)->getSize() > kMaxDecodedBytes) return false;
  const std::string_view text(reinterpret_cast<const char*>((*data)->getBuffer()), (*data)->getSize());
  if (static_cast<unsigned long long>(first) > text.size()) return false;
  // The offset table: n pairs of object number and offset from /First. Where a number comes
  // twice, the later pair is the one read.
  std::map<int, size_t> offsets;
  std::vector<size_t> starts;
  const std::string_view header = text.substr(0, static_cast<size_t>(first));
  // Each pair takes at least four characters of the header: /N cannot size more than those.
  starts.reserve(static_cast<size_t>(std::min<long long>(n, static_cast<long long>(header.size() / 4 + 1))));
  size_t at = 0;
  for (long long i = 0; i < n; ++i) {
    unsigned long long num = 0, off = 0;
    skip_white(header, &at);
    if (!read_number(header, &at, &num)) return false;
    skip_white(header, &at);
    if (!read_number(header, &at, &off)) return false;
    if (num == 0 || num > 0x7fffffffULL || off >= text.size() - static_cast<size_t>(first)) return false;
    offsets[static_cast<int>(num)] = static_cast<size_t>(first) + static_cast<size_t>(off);
    starts.push_back(static_cast<size_t>(first) + static_cast<size_t>(off));
  }
  std::sort(starts.begin(), starts.end());
  starts.push_back(text.size());
  for (const auto& [num, start] : offsets) {
    auto it = table.find(QPDFObjGen(num, 0));
    if (it == table.end() || it->second.getType() != 2 || it->second.getObjStreamNumber() != stream) continue;
    const size_t end = *std::upper_bound(starts.begin(), starts.end(), start);
    std::string_view body = text.substr(start, end - start);
    // The packed object is read up to where its last token ends, which may be past the next
    // object's offset: a token running on over `end` would be cut here.
    if (!body.empty() && end < text.size() && is_pdf_regular(body.back()) && is_pdf_regular(text[end])) return false;
    while (!body.empty() && is_pdf_space(body.back())) body.remove_suffix(1);
    if (!one_object(body)) return false;
    out->push_back({num, body});
  }
  return true;
}

std::map<int, size_t> objects_per_stream(const XrefTable& table) {
  std::map<int, size_t> counts;
  for (const auto& [og, entry] : table)
    if (entry.getType() == 2) ++counts[entry.getObjStreamNumber()];
  return counts;
}

}  // namespace

bool worth_unpacking(const XrefTable& table, size_t file_bytes, size_t min_objects) {
  // What QPDF held for each object of a stream of 65,000 links parsed at once.
  constexpr size_t kParsedBytesPerObject = 4096;
  for (const auto& [stream, count] : objects_per_stream(table))
    if (count >= min_objects && count >= file_bytes / kParsedBytesPerObject) return true;
  return false;
}

std::string unpack_object_streams(QPDF& q, std::string_view bytes, const XrefTable& table,
                                  size_t min_objects) {
  if (q.isEncrypted() || offset_base(bytes) != 0 || bytes.size() > kMaxFileBytes) return {};
  const std::map<int, size_t> counts = objects_per_stream(table);
  std::vector<std::shared_ptr<Buffer>> decoded;
  std::vector<Unpacked> objects;
  size_t decoded_bytes = 0;
  for (const auto& [stream, count] : counts) {
    if (count < min_objects) continue;
    std::shared_ptr<Buffer> data;
    std::vector<Unpacked> found;
    try {
      if (!stream_objects(q, bytes, table, stream, &data, &found)) return {};
    } catch (const std::exception&) {
      return {};
    }
    decoded_bytes += data->getSize();
    if (decoded_bytes > kMaxDecodedBytes) return {};
    decoded.push_back(std::move(data));
    objects.insert(objects.end(), found.begin(), found.end());
  }
  if (objects.empty()) return {};
  const unsigned long long prev = last_startxref(bytes);
  if (prev == 0) return {};
  QPDFObjectHandle trailer = q.getTrailer();
  QPDFObjectHandle root = trailer.getKey("/Root");
  if (!root.isIndirect()) return {};
  std::sort(objects.begin(), objects.end(), [](const Unpacked& a, const Unpacked& b) { return a.number < b.number; });

  size_t text_bytes = 0;
  for (const Unpacked& o : objects) text_bytes += o.text.size() + 40;
  std::string out;
  out.reserve(bytes.size() + text_bytes + objects.size() * 20 + 4096);
  out.append(bytes);
  out.push_back('\n');
  std::vector<size_t> at;
  at.reserve(objects.size());
  for (const Unpacked& o : objects) {
    at.push_back(out.size());
    append_number(out, static_cast<unsigned long long>(o.number));
    out.append(" 0 obj\n");
    out.append(o.text);
    out.append("\nendobj\n");
  }
  const size_t xref = out.size();
  out.append("xref\n");
  long long highest = 0;
  for (size_t i = 0; i < objects.size();) {
    size_t j = i + 1;
    while (j < objects.size() && objects[j].number == objects[j - 1].number + 1) ++j;
    append_number(out, static_cast<unsigned long long>(objects[i].number));
    out.push_back(' ');
    append_number(out, j - i);
    out.push_back('\n');
    for (; i < j; ++i) {
      char entry[21];
      std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", at[i]);
      out.append(entry, 20);
    }
    highest = objects[j - 1].number;
  }
  long long size = highest + 1;
  QPDFObjectHandle old_size = trailer.getKey("/Size");
  if (old_size.isInteger()) size = std::max(size, old_size.getIntValue());
  out.append("trailer\n<< /Size ");
  append_number(out, static_cast<unsigned long long>(size));
  out.append(" /Root ");
  out.append(root.unparse());
  for (const char* key : {"/Info", "/ID"}) {
    // A reference is written as it stands: resolving /Info could parse its object stream.
    QPDFObjectHandle v = trailer.getKey(key);
    if (!v.isIndirect() && v.isNull()) continue;
    out.append(" ");
    out.append(key);
    out.append(" ");
    out.append(v.isIndirect() ? v.unparse() : v.unparseResolved());
  }
  out.append(" /Prev ");
  append_number(out, prev);
  out.append(" >>\nstartxref\n");
  append_number(out, xref);
  out.append("\n%%EOF\n");
  return out;
}

}  // namespace pdfm
