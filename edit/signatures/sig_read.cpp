/*
 * Lists the unsigned and the signed signature fields of a PDF held in memory, and measures DER
 * objects. Both listings open the bytes through one helper, build the page tables once and let the
 * shared field walk hand nodes to a lambda that keeps or drops them by their /V. For a signed
 * field the byte range is checked against the raw file before covered bytes are copied, and one
 * memory budget runs through the whole walk. The DER scan then finds where the object in the
 * decoded /Contents ends.
 */
#include "edit/signatures/sig_read.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <set>

#include "edit/forms/field_walk.h"
#include "edit/signatures/sig_doc.h"
#include "pdf/interp/filter_chain.h"

namespace pdfsig {
namespace {

using detail::SigFieldNode;

const char kNoByteRange[] =
    "this signature has no usable /ByteRange: what it covers cannot be determined, so it cannot be checked";
const char kBadByteRange[] = "this signature's /ByteRange does not describe this file: it cannot be checked";
const char kOutsideContents[] =
    "this signature's /ByteRange leaves bytes outside its /Contents unsigned: it cannot be checked";
const char kNotDer[] = "this signature's /Contents does not begin with a DER object: it cannot be checked";
const char kNoContents[] = "this signature carries no /Contents: there is nothing to check";
const char kOverBudget[] =
    "this signature was not read: the document's signatures together cover more than 16 times its size";

// Covered bytes are a copy of most of the file per signature: a file of many fields that each
// claim the whole file would otherwise take memory without end.
constexpr int64_t kCoveredBudgetFactor = 16;

// Null means failure, and `error` may be null when the caller wants no text. Exceptions from
// opening stop here, so callers only test the pointer.
std::unique_ptr<QPDF> open_or_fail(const std::string& bytes, const char* tag, const std::string& password,
                                   std::string* error) {
  if (bytes.empty()) {
    if (error) *error = "no document bytes";
    return nullptr;
  }
  try {
    return detail::open_bytes(bytes, tag, password);
  } catch (const std::exception& e) {
    if (error) *error = std::string("the document could not be read: ") + e.what();
    return nullptr;
  }
}

// Bytes [from, to) are exactly one hexadecimal string; its decoded bytes into *out (an odd
// last digit reads as followed by 0).
bool hex_string_at(const std::string& bytes, size_t from, size_t to, std::string* out) {
  // The length test comes first, so both index accesses stay inside the gap. For `<3082>` at 10 to
  // 16, the four digits between the brackets are decoded.
  if (to < from + 2 || bytes[from] != '<' || bytes[to - 1] != '>') return false;
  const std::string_view inside(bytes.data() + from + 1, to - from - 2);
  // A `>` inside would close the string early and leave other bytes in the unsigned gap.
  return inside.find('>') == std::string_view::npos && pdfi::asciihex_decode(inside, out);
}

// The byte range, covered bytes, DER and problems of one signature dictionary.
void read_signature(const std::string& bytes, bool encrypted, QPDFObjectHandle sig, int64_t* budget, SigInfo& info) {
  const int64_t size = static_cast<int64_t>(bytes.size());
  QPDFObjectHandle br = pdfd::dict_get(sig, "/ByteRange");
  if (!br.isArray() || br.getArrayNItems() != 4) {
    info.problems.push_back(kNoByteRange);
    return;
  }
  bool integers = true;
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = br.getArrayItem(i);
    if (item.isInteger()) {
      info.byte_range[i] = item.getIntValue();
    } else {
      integers = false;
    }
  }
  const auto [a, b, c, d] = info.byte_range;
  // Range ends are tested by subtracting from the size, so huge values cannot overflow; `a + b` is
  // formed only once both are known to fit. With a size of 1000, [0 400 600 400] passes and leaves
  // the gap 400 to 600.
  if (!integers || a < 0 || b < 0 || c < 0 || d < 0 || a > size || b > size - a || c > size || d > size - c ||
      c < a + b) {
    info.problems.push_back(kBadByteRange);
    return;
  }
  // What the range claims follows from it alone, and tells a reader how much of the file it
  // names even when the signature is refused below.
  info.covers_whole_file = a == 0 && c + d == size;
  info.bytes_after = size - (c + d);
  // Only the /Contents string may lie outside what is signed. Its bytes are taken from the
  // file itself: the object layer decrypts every string of an encrypted file, and signature
  // contents are never encrypted.
  std::string contents;
  bool exact = a == 0 && hex_string_at(bytes, static_cast<size_t>(b), static_cast<size_t>(c), &contents);
  // In an unencrypted file the parsed /Contents must equal the bytes in the gap, which ties the
  // gap to this dictionary and not to some other hex string.
  if (exact && !encrypted) {
    QPDFObjectHandle stored = pdfd::dict_get(sig, "/Contents");
    exact = stored.isString() && stored.getStringValue() == contents;
  }
  if (!exact) {
    info.problems.push_back(kOutsideContents);
    return;
  }
  // The test runs before the copy and charges only a signature that passed the checks above, so a
  // refused one uses neither memory nor budget.
  if (b + d > *budget) {
    info.problems.push_back(kOverBudget);
    return;
  }
  *budget -= b + d;
  info.covered.reserve(static_cast<size_t>(b + d));
  info.covered.append(bytes, static_cast<size_t>(a), static_cast<size_t>(b));
  info.covered.append(bytes, static_cast<size_t>(c), static_cast<size_t>(d));
  const size_t length = der_length(contents);
  if (length > 0) {
    // Drops the padding after the object: 8192 decoded bytes holding an object of 1800 shrink to
    // 1800.
    contents.resize(length);
    info.der = std::move(contents);
  } else {
    info.problems.push_back(kNotDer);
  }
  if (info.der.empty()) info.problems.push_back(kNoContents);
}

}  // namespace

std::vector<SigField> fields(const std::string& bytes, std::string* error, const std::string& password) {
  std::vector<SigField> out;
  std::unique_ptr<QPDF> q = open_or_fail(bytes, "pdfsig::fields", password, error);
  if (!q) return out;
  const detail::PageTables tables = detail::page_tables(*q);
  detail::signature_fields(*q, [&](SigFieldNode& n) {
    // A direct field has no object number by which a signing request could name it. A /V that is
    // present but no dictionary also keeps the field out, and `read` skips it too.
    if (!n.field.isIndirect() || !n.v.isNull()) return;
    SigField f;
    f.object = n.field.getObjGen().getObj();
    f.name = n.full_name;
    std::array<double, 4> r{};
    if (detail::rect_numbers(pdfd::dict_get(n.widget, "/Rect"), &r)) {
      // Corners may be stored in either order: [200 50 100 80] becomes [100 50 200 80], an area of
      // 100 by 30.
      f.rect = {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
      f.has_area = f.rect[2] - f.rect[0] > 1 && f.rect[3] - f.rect[1] > 1;
    }
    f.page = detail::widget_page(n.widget, tables);
    out.push_back(std::move(f));
  });
  return out;
}

std::vector<SigInfo> read(const std::string& bytes, std::string* error, const std::string& password) {
  std::vector<SigInfo> out;
  std::unique_ptr<QPDF> q = open_or_fail(bytes, "pdfsig::read", password, error);
  if (!q) return out;
  const bool encrypted = q->isEncrypted();
  const detail::PageTables tables = detail::page_tables(*q);
  int64_t budget = static_cast<int64_t>(bytes.size()) * kCoveredBudgetFactor;
  detail::signature_fields(*q, [&](SigFieldNode& n) {
    if (!n.v.isDictionary()) return;
    SigInfo info;
    if (n.field.isIndirect()) info.object = n.field.getObjGen().getObj();
    info.name = n.full_name;
    info.signer_name = detail::utf8_text(pdfd::dict_get(n.v, "/Name"));
    info.reason = detail::utf8_text(pdfd::dict_get(n.v, "/Reason"));
    info.location = detail::utf8_text(pdfd::dict_get(n.v, "/Location"));
    info.contact = detail::utf8_text(pdfd::dict_get(n.v, "/ContactInfo"));
    info.time = detail::utf8_text(pdfd::dict_get(n.v, "/M"));
    info.subfilter = pdfd::name_or_empty(pdfd::dict_get(n.v, "/SubFilter"));
    info.filter = pdfd::name_or_empty(pdfd::dict_get(n.v, "/Filter"));
    info.page = detail::widget_page(n.widget, tables);
    detail::rect_numbers(pdfd::dict_get(n.widget, "/Rect"), &info.rect);
    // Comes after the descriptive entries because it returns early on a problem; the field is
    // listed either way.
    read_signature(bytes, encrypted, n.v, &budget, info);
    out.push_back(std::move(info));
  });
  return out;
}

std::string new_field_name(QPDF& qpdf) {
  std::set<std::string> taken;
  try {
    QPDFObjectHandle fields = pdfd::dict_get(pdfd::dict_get(qpdf.getRoot(), "/AcroForm"), "/Fields");
    if (fields.isArray()) {
      for (QPDFObjectHandle f : fields.aitems()) {
        QPDFObjectHandle t = pdfd::dict_get(f, "/T");
        if (t.isString()) taken.insert(detail::utf8_text(t));
      }
    }
  } catch (const std::exception&) {
    // The names gathered so far stand.
  }
  for (int n = 1; n <= 9999; ++n) {
    std::string name = "Signature" + std::to_string(n);
    // The lowest free number wins: with Signature1 and Signature3 taken, the result is Signature2.
    if (!taken.count(name)) return name;
  }
  return "Signature";
}

// Content of definite length is skipped, not examined; only the indefinite form recurses, bounded
// by `depth`. For 30 03 02 01 05 the length byte is at 1 and three content bytes start at 2, which
// gives 5.
size_t der_object_end(std::string_view bytes, size_t pos, int depth) {
  const size_t size = bytes.size();
  if (depth > 32 || pos >= size || size - pos < 2) return 0;
  const unsigned char tag = static_cast<unsigned char>(bytes[pos]);
  size_t p = pos + 1;
  // A tag number of 31 or more continues in further bytes, with the high bit set on all but the
  // last.
  if ((tag & 0x1F) == 0x1F) {
    while (p < size && (static_cast<unsigned char>(bytes[p]) & 0x80)) ++p;
    if (p >= size) return 0;
    ++p;
    if (p >= size) return 0;
  }
  const unsigned char len = static_cast<unsigned char>(bytes[p]);
  size_t s = p + 1;
  if (len < 0x80) {
    return len <= size - s ? s + len : 0;  // s <= size: the length byte lies inside
  }
  if (len == 0x80) {
    if (!(tag & 0x20) || size - p < 3) return 0;
    for (;;) {
      // Tested before recursing, since two zero bytes would otherwise parse as an empty element
      // and the end would be missed.
      if (s + 1 < size && bytes[s] == 0 && bytes[s + 1] == 0) return s + 2;
      const size_t end = der_object_end(bytes, s, depth + 1);
      if (end == 0 || end <= s || size - end < 2) return 0;
      s = end;
    }
  }
  const size_t n = len & 0x7F;
  if (n < 1 || n > 4 || s + n > size) return 0;
  uint64_t length = 0;
  // Big-endian: 82 01 00 gives n = 2 and a length of 256. Four bytes at most cannot overflow 64
  // bits.
  for (size_t i = 0; i < n; ++i) length = length << 8 | static_cast<unsigned char>(bytes[s + i]);
  const size_t content = s + n;
  if (length > size - content) return 0;
  return content + static_cast<size_t>(length);
}

size_t der_length(std::string_view bytes) { return der_object_end(bytes, 0, 0); }

}  // namespace pdfsig
