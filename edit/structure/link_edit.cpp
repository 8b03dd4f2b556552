/*
 * Checks a requested link change, spells the link as PDF text and records the result as one
 * journal step. Adding and editing share a path: the rectangle is tested, target_text spells the
 * target or refuses, write_link mints the objects, and the step is committed. All refusals come
 * before the first mint, so a refused request mints and commits nothing. Editing and deleting also
 * pass through hide_file_annotation for the old link, and an edit copies that link's remaining
 * keys as text.
 */
#include "edit/structure/link_edit.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "edit/annotations/annot_session.h"
#include "edit/structure/destinations.h"
#include "pdf/model/doc.h"
#include "pdf/model/format_number.h"
#include "pdf/model/pdf_string.h"

namespace pdfl {
namespace {

using pdfc::format_number;

pdfm::MarkupResult refused(const std::string& message) {
  pdfm::MarkupResult r;
  r.error = message;
  return r;
}

pdfm::MarkupResult done(const std::string& label, int64_t object) {
  pdfm::MarkupResult r;
  r.ok = true;
  r.label = label;
  r.object_number = object;
  return r;
}

bool record_exists(const pdfm::Doc& doc, int page_record) {
  return page_record >= 0 && static_cast<size_t>(page_record) < doc.model.pages.size();
}

// Puts the corners in order, so that clickable and the appearance get sides of zero or more: {50,
// 80, 10, 20} becomes {10, 20, 50, 80}.
std::array<double, 4> normalised(const std::array<double, 4>& r) {
  return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

bool clickable(const std::array<double, 4>& r) { return r[2] - r[0] > 0.5 && r[3] - r[1] > 0.5; }

// The widths 1, 2 and 3 fall inside the ranges that describe_link sorts into classes 0, 1 and 2,
// so a visible border reads back as the class it was written with.
double border_width(const LinkSpec& spec) { return spec.width_class == 1 ? 2 : spec.width_class == 2 ? 3 : 1; }

std::string rgb_text(const LinkSpec& spec) {
  return format_number(spec.colour[0]) + " " + format_number(spec.colour[1]) + " " + format_number(spec.colour[2]);
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool has_file_object(const Link& link) { return link.object_id[0] != 0 || link.object_id[1] != 0; }

// The page position's record, counting only pages not deleted; -1 when there is none.
int record_at(const pdfm::Doc& doc, int32_t position) {
  if (position < 0) return -1;
  int32_t seen = 0;
  for (int32_t record : doc.model.page_order) {
    // Entries that name no record or a deleted one take up no position: with the order 0, 1, 2 and
    // record 1 deleted, position 1 gives record 2.
    if (record < 0 || static_cast<size_t>(record) >= doc.model.pages.size()) continue;
    if (doc.model.pages[static_cast<size_t>(record)].tombstone) continue;
    if (seen++ == position) return record;
  }
  return -1;
}

}  // namespace

std::string object_ref(int32_t number, int32_t generation) {
  return std::to_string(number) + " " + std::to_string(generation) + " R";
}

// Decodes the UTF-8 by hand and writes one or two UTF-16 units for each code point. Malformed
// input does not fail the call: a stray byte or a broken sequence becomes U+FFFD, so C3 41 gives
// FFFD 0041.
std::string utf16be_hex_string(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "<FEFF";
  auto unit = [&](uint32_t u) {
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 15];
  };
  auto code_point = [&](uint32_t c) {
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c >= 0x10000) {
      // Above U+FFFF a surrogate pair is needed. U+1F600 less 0x10000 is 0xF600, whose upper bits
      // 0x3D give D83D; the low ten bits, 0x200, give DE00. They can come from c itself because
      // 0x10000 has those bits clear.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + (c & 0x3FF));
    } else {
      unit(c);
    }
  };
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    int more = 0;
    uint32_t c = 0;
    if (b < 0x80) {
      code_point(b);
      ++i;
      continue;
    }
    if ((b & 0xE0) == 0xC0) {
      more = 1, c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      more = 2, c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      more = 3, c = b & 0x07;
    } else {
      code_point(0xFFFD);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool complete = true;
    for (int k = 0; k < more; ++k, ++j) {
      if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
        complete = false;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    code_point(complete ? c : 0xFFFD);
    i = j;  // a broken sequence resumes at the byte that broke it
  }
  return out + ">";
}

std::string pdf_text_string(const std::string& s) {
  const bool printable = std::all_of(s.begin(), s.end(), [](char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    return b >= 0x20 && b <= 0x7E;
  });
  return printable ? pdfm::pdf_literal_string(s) : utf16be_hex_string(s);
}

std::string uri_ascii(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  static const std::string kReserved = "\"<>\\^`{|}";
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // Copying a complete escape keeps it from being encoded twice. A % with fewer than two
    // characters after it falls to the next branch: "a b%41%" becomes "a%20b%41%25".
    if (b == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out.append(s, i, 3);
      i += 2;
    } else if (b == '%' || b < 0x21 || b > 0x7E || kReserved.find(static_cast<char>(b)) != std::string::npos) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// Leading white space is skipped and case ignored, so " JavaScript:x" returns "javascript:". The
// colon is part of the comparison, so "database" does not match "data:".
std::string refused_uri_scheme(const std::string& uri) {
  static const char* const kSchemes[] = {"javascript:", "vbscript:", "data:", "file:"};
  size_t start = 0;
  while (start < uri.size() && (uri[start] == ' ' || uri[start] == '\t' || uri[start] == '\r' || uri[start] == '\n' ||
                                uri[start] == '\f' || uri[start] == '\v'))
    ++start;
  for (const char* scheme : kSchemes) {
    const std::string s = scheme;
    if (uri.size() - start < s.size()) continue;
    bool same = true;
    for (size_t k = 0; k < s.size() && same; ++k)
      same = std::tolower(static_cast<unsigned char>(uri[start + k])) == s[k];
    if (same) return s;
  }
  return "";
}

bool target_text(const pdfm::Doc& doc, const LinkSpec& spec, std::string* text, std::string* error) {
  text->clear();
  switch (spec.action) {
    case kActionPage: {
      const int record = record_at(doc, spec.target_page);
      if (record < 0) {
        *error = "pdf: the link's destination page is not in this document";
        return false;
      }
      const pdfm::PageRec& rec = doc.model.pages[static_cast<size_t>(record)];
      // /Dest refers to the page by object number and generation, so a page record whose object
      // has neither cannot be the target of a written link.
      if (rec.added_since_open || (rec.object.getObj() == 0 && rec.object.getGen() == 0)) {
        *error = "pdf: a link into a page added this session cannot be written yet (save first, then reopen)";
        return false;
      }
      std::string dest;
      if (!pdfo::destination_text(doc, record, fit_mode_code(spec.fit), spec.has_x, spec.x, spec.has_y, spec.y,
                                  spec.has_zoom, spec.zoom, dest)) {
        *error = "pdf: the link's destination could not be spelled for that page";
        return false;
      }
      *text = " /Dest [ " + object_ref(rec.object.getObj(), rec.object.getGen()) + " " + dest + " ]";
      return true;
    }
    case kActionUri: {
      if (spec.uri.empty()) {
        *error = "pdf: a web link needs an address";
        return false;
      }
      const std::string scheme = refused_uri_scheme(spec.uri);
      if (!scheme.empty()) {
        *error = "pdf: a web link cannot use the \"" + scheme + "\" scheme";
        return false;
      }
      // /URI is 7-bit ASCII: a text string (UTF-16) there is not an address readers follow.
      *text = " /A << /Type /Action /S /URI /URI " + pdfm::pdf_literal_string(uri_ascii(spec.uri)) + " >>";
      return true;
    }
    // Both succeed with empty text. For kActionOther the old /A or /Dest arrives through
    // carried_keys_text instead, which edit_link then calls with keep_action true.
    case kActionNone:
    case kActionOther:
      return true;
    default:
      *error = "pdf: unknown link action";
      return false;
  }
}

// The width goes into both /Border and /BS, and describe_link prefers /BS. In the dashed form "/S
// /D /D [ 3 ]" the first /D is the style's value and the second is the key of the dash array.
std::string border_text(const LinkSpec& spec) {
  if (spec.invisible == 1) return " /Border [ 0 0 0 ]";
  const std::string bw = format_number(border_width(spec));
  return " /Border [ 0 0 " + bw + " ] /BS << /Type /Border /W " + bw + " /S " +
         (spec.dashed == 1 ? "/D /D [ 3 ]" : "/S") + " >> /C [ " + rgb_text(spec) + " ]";
}

std::string appearance_content(double w, double h, const LinkSpec& spec) {
  const double bw = border_width(spec);
  std::string out = "q\n" + rgb_text(spec) + " RG\n" + format_number(bw) + " w\n";
  if (spec.dashed == 1) out += "[ 3 ] 0 d\n";
  // A stroke is centred on its path, so the rectangle is inset by half the width: 100 by 20 with
  // width 2 gives 1 1 98 18, and the stroke just reaches the edges. A box no larger than its
  // border, such as 1 by 1 with width 1, leaves no inner rectangle and is filled instead.
  if (w - bw > 0 && h - bw > 0) {
    out += format_number(bw / 2) + " " + format_number(bw / 2) + " " + format_number(w - bw) + " " +
           format_number(h - bw) + " re\nS\n";
  } else {
    out += rgb_text(spec) + " rg\n0 0 " + format_number(w) + " " + format_number(h) + " re\nf\n";
  }
  return out + "Q\n";
}

// `n` must be the exact byte count of the stream content, as it becomes /Length. The origin is the
// link's own corner, so the position on the page plays no part.
std::string appearance_dict(double w, double h, size_t n) {
  return "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [ 0 0 " + format_number(w) + " " + format_number(h) +
         " ] /Resources << /ProcSet [ /PDF ] >> /Length " + std::to_string(n) + " >>";
}

// `target` and `carried` are pasted in unchanged: each is empty or starts with a space, and they
// must not both hold /A or /Dest, or the dictionary would have a key twice. An appearance of 0
// means none, and /AP is left out.
std::string link_dict(const std::array<double, 4>& r, const LinkSpec& spec, int32_t appearance,
                      const std::string& target, const std::string& carried) {
  const char* h = spec.highlight == 0 ? "/N" : spec.highlight == 2 ? "/O" : spec.highlight == 3 ? "/P" : "/I";
  std::string out = "<< /Type /Annot /Subtype /Link /F 4 /Rect [ " + format_number(r[0]) + " " + format_number(r[1]) +
                    " " + format_number(r[2]) + " " + format_number(r[3]) + " ] /H " + h + border_text(spec);
  if (appearance > 0) out += " /AP << /N " + std::to_string(appearance) + " 0 R >>";
  return out + target + carried + " >>";
}

std::string carried_keys_text(QPDFObjectHandle a, bool keep_action, std::vector<std::string>* keys) {
  std::string out;
  if (!a.isDictionary()) return out;
  for (const std::string& key : a.getKeys()) {
    if (is_standard_link_key(key)) continue;
    // is_standard_link_key does not count these two, so they need their own test. Without it an
    // edit with a new target would write the old one beside it, and an edit that removes the
    // action would keep it.
    if (!keep_action && (key == "/A" || key == "/Dest")) continue;
    QPDFObjectHandle v = a.getKey(key);
    if (v.isNull()) continue;
    // QPDF's writer escapes line ends in strings, so no raw CR or LF reaches the text.
    out += " " + QPDFObjectHandle::newName(key).unparse() + " " + v.unparse();
    if (keys) keys->push_back(key);
  }
  return out;
}

// write_link uses the same entry kind for a new link; here annot_on_disk and the object id mark
// the file's own annotation. The commit is left to the caller.
void hide_file_annotation(int page_record, QPDFObjGen id, pdfm::JournalStep& step) {
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::AnnotListAdd;
  e.annot_page = page_record;
  e.annot_on_disk = true;
  e.annot_object = id;
  step.entries.push_back(std::move(e));
}

// Mints into the document at once but leaves the commit to the caller. The appearance is minted
// first because the link's /AP needs its object number.
int32_t write_link(pdfm::Doc& doc, int page_record, const std::array<double, 4>& r, const LinkSpec& spec,
                   const std::string& target, const std::string& carried, pdfm::JournalStep& step) {
  auto live = [&](int index) {
    pdfm::JournalEntry e;
    e.kind = pdfm::JournalEntry::MintedLive;
    e.mint_index = index;
    step.entries.push_back(std::move(e));
  };
  int32_t ap = 0;
  if (spec.invisible == 0) {
    const double w = r[2] - r[0], h = r[3] - r[1];
    std::string content = appearance_content(w, h, spec);
    // The length has to be taken before the next line moves the content away.
    const std::string dict = appearance_dict(w, h, content.size());
    const int index = doc.mint_object(dict, std::move(content), true);
    live(index);
    // mint_object returns an index into model.minted. Journal entries use that index, while PDF
    // text needs the object number.
    ap = doc.model.minted[static_cast<size_t>(index)].number;
  }
  const int index = doc.mint_object(link_dict(r, spec, ap, target, carried), "", false);
  live(index);
  pdfm::JournalEntry list;
  list.kind = pdfm::JournalEntry::AnnotListAdd;
  list.annot_page = page_record;
  list.annot_on_disk = false;
  list.annot_minted = index;
  step.entries.push_back(std::move(list));
  return doc.model.minted[static_cast<size_t>(index)].number;
}

pdfm::MarkupResult add_link(pdfm::Doc& doc, int page_record, const std::array<double, 4>& rect, const LinkSpec& spec) {
  if (!record_exists(doc, page_record)) return refused("pdf: link added to a page that does not exist");
  const pdfm::PageRec& rec = doc.model.pages[static_cast<size_t>(page_record)];
  if (rec.tombstone) return refused("pdf: link added to a deleted page");
  if (rec.added_since_open)
    return refused("pdf: links on session-added pages are not yet supported (save first, then reopen)");
  // target_text accepts kActionOther with empty text, so without this test the link would be
  // written with no target.
  if (spec.action == kActionOther) return refused("pdf: a new link has no previous action to keep");
  const std::array<double, 4> r = normalised(rect);
  if (!clickable(r)) return refused("pdf: the link rectangle is too small to click");
  std::string target, error;
  if (!target_text(doc, spec, &target, &error)) return refused(error);
  pdfm::JournalStep step;
  step.label = "Add Link";
  const int32_t object = write_link(doc, page_record, r, spec, target, "", step);
  doc.journal().commit(doc, std::move(step));
  return done("Add Link", object);
}

pdfm::MarkupResult edit_link(pdfm::Doc& doc, int page_record, const Link& link, const std::array<double, 4>* rect,
                             const LinkSpec& spec) {
  if (!record_exists(doc, page_record)) return refused("pdf: link edited on a page that does not exist");
  if (link.session)
    return refused(
        "pdf: a link created this session is changed by undo, not by replacement (save first, then reopen)");
  // The stored links of a page inserted from another file are not objects of this file: their
  // numbers would name other objects here.
  if (!has_file_object(link) || !pdfm::stored_annotations_in_file(doc, page_record))
    return refused("pdf: the link has no on-disk object to replace");
  const QPDFObjGen id(link.object_id[0], link.object_id[1]);
  QPDFObjectHandle old;
  try {
    // Reads the old link as the document now shows it, so the carried keys come from that state. A
    // read that throws becomes null and is refused below as not a dictionary.
    old = doc.mapped_object(doc.qpdf->getObject(id));
  } catch (const std::exception&) {
    old = QPDFObjectHandle::newNull();
  }
  if (!old.isDictionary()) return refused("pdf: the link's object is not a dictionary");
  const std::array<double, 4> r = rect ? normalised(*rect) : link.rect;
  if (!clickable(r)) return refused("pdf: the link rectangle is too small to click");
  std::string target, error;
  if (!target_text(doc, spec, &target, &error)) return refused(error);
  const std::string carried = carried_keys_text(old, spec.action == kActionOther);
  pdfm::JournalStep step;
  step.label = "Edit Link";
  hide_file_annotation(page_record, id, step);
  const int32_t object = write_link(doc, page_record, r, spec, target, carried, step);
  doc.journal().commit(doc, std::move(step));
  return done("Edit Link", object);
}

// Needs just the object id and does not read the annotation, so a link that edit_link refuses as
// not a dictionary can still be deleted. `error` may be null.
bool delete_link(pdfm::Doc& doc, int page_record, const Link& link, std::string* error) {
  auto refuse = [&](const char* message) {
    if (error) *error = message;
    return false;
  };
  if (!record_exists(doc, page_record)) return refuse("pdf: link deleted on a page that does not exist");
  if (link.session)
    return refuse("pdf: a link created this session is removed by undo, not by deletion (save first, then reopen)");
  if (!has_file_object(link) || !pdfm::stored_annotations_in_file(doc, page_record))
    return refuse("pdf: the link has no on-disk object to delete");
  pdfm::JournalStep step;
  step.label = "Delete Link";
  hide_file_annotation(page_record, QPDFObjGen(link.object_id[0], link.object_id[1]), step);
  doc.journal().commit(doc, std::move(step));
  return true;
}

}  // namespace pdfl
