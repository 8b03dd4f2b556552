/*
 * Signs a PDF by appending an incremental update to its bytes, never by rewriting them. The
 * request is checked first, then object numbers are handed out, and the signature dictionary is
 * written with blanks for /ByteRange and /Contents, followed by the appearance, field, page and
 * form objects. Once the cross-reference section fixes the file's length, the byte range is filled
 * in, the bytes around the gap go to the caller's signer, and its DER is written as hex into the
 * gap. Offsets measured early stay valid because both blanks are overwritten in place. A refusal
 * at any step returns only a message.
 */
#include "edit/signatures/sig_sign.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include <qpdf/QPDF.hh>

#include "edit/forms/field_walk.h"
#include "edit/save/incremental.h"
#include "edit/signatures/sig_doc.h"
#include "edit/signatures/sig_read.h"
#include "edit/signatures/sig_write.h"
#include "pdf/model/pdf_string.h"
#include "pdf/model/session_refs.h"

namespace pdfsig {
namespace {

// Bounds on the room for the DER object, counted in bytes; in the file it takes twice as many hex
// digits.
constexpr int64_t kMinReserved = 512;
constexpr int64_t kMaxReserved = 4194304;
// Room left above the highest object number for what signing allocates (at most eight).
constexpr int64_t kMaxObjectNumber = std::numeric_limits<int32_t>::max() - 16;

SignResult refusal(std::string message) {
  SignResult r;
  r.error = std::move(message);
  return r;
}

std::string ref_of(QPDFObjGen og) { return pdfm::objgen_ref(og); }

// The existing field a request names: the terminal signature field whose dictionary or widget
// is that object, found in the field tree (so /FT and /V are inherited); else the object alone.
struct Target {
  // `field` receives /V and `widget` receives /AP; both are the same object when the field is
  // drawn by its own dictionary.
  QPDFObjectHandle field;
  QPDFObjectHandle widget;
  std::string ft;
  QPDFObjectHandle v;
  std::string name;
};

// False when the object is not a dictionary. A field of the tree that is not a terminal
// signature field comes back with `parent` set when other fields hang below it.
bool find_target(QPDF& q, int32_t number, Target* t, bool* parent) {
  const QPDFObjGen wanted(number, 0);
  bool found = false;
  // Either number leads to the same target, so a caller may name the field or the widget it is
  // drawn by. The first match stands and later nodes are ignored.
  detail::signature_fields(q, [&](detail::SigFieldNode& n) {
    if (found) return;
    const bool is_field = n.field.isIndirect() && n.field.getObjGen() == wanted;
    const bool is_widget = n.widget.isIndirect() && n.widget.getObjGen() == wanted;
    if (!is_field && !is_widget) return;
    found = true;
    t->field = n.field;
    t->widget = n.widget;
    t->ft = "/Sig";
    t->v = n.v;
    t->name = n.full_name;
  });
  if (found) return true;
  // Reached when the walk found no terminal signature field with this number. The entries are read
  // without inheritance, so that `sign` can tell a wrong field type from an object that cannot be
  // read.
  QPDFObjectHandle f = q.getObject(number, 0);
  if (!f.isDictionary()) return false;
  t->field = f;
  t->widget = f;
  t->ft = pdfd::name_or_empty(pdfd::dict_get(f, "/FT"));
  t->v = pdfd::dict_get(f, "/V");
  t->name = detail::utf8_text(pdfd::dict_get(f, "/T"));
  // In the tree but not a terminal signature field: its /FT as inherited, or a parent.
  pdfd::detail::walk_fields(pdfd::dict_get(q.getRoot(), "/AcroForm"), [&](const pdfd::detail::FieldNode& n) {
    QPDFObjectHandle node = n.node;
    if (!node.isIndirect() || !(node.getObjGen() == wanted)) return;
    t->ft = n.ft;
    *parent = n.has_named_kid;
  });
  return true;
}

}  // namespace

SignResult sign(const std::string& bytes, const SignRequest& request, const Signer& signer) {
  // Checks before anything is built.
  if (bytes.empty()) return refusal("no document bytes to sign");
  if (!signer) return refusal("no signer was supplied");
  const int64_t reserved = request.reserved;
  if (reserved < kMinReserved || reserved > kMaxReserved) return refusal("the reserved /Contents size is out of range");
  int64_t prev = 0;
  // `prev` is where the input's newest cross-reference section starts; the appended section links
  // back to it, so without it there is nothing to chain to.
  if (!pdfm::find_startxref(bytes, &prev)) {
    return refusal(
        "no parseable startxref in the document's tail — it cannot be appended to, and signing must never rewrite what "
        "it signs");
  }
  // Remembered until the end, where the appended section takes the same form, table or stream.
  const bool table = pdfm::is_xref_table_at(bytes, prev);
  std::unique_ptr<QPDF> q;
  try {
    q = detail::open_bytes(bytes, "pdfsig::sign", "");
  } catch (const std::exception& e) {
    return refusal(std::string("the document could not be read for signing: ") + e.what());
  }
  // A file that opens with the empty password can still be encrypted, so opening it is not proof
  // enough.
  if (q->isEncrypted()) {
    return refusal(
        "this document is encrypted: appending a signature would require encrypting the appended objects with the "
        "file's own keys, which is not implemented — the document was not touched");
  }
  QPDFObjectHandle root;
  try {
    root = q->getRoot();
  } catch (const std::exception&) {
  }
  if (!root.isInitialized() || !root.isDictionary()) return refusal("the document has no usable catalog");

  // Numbering: new objects follow the highest number in use.
  int64_t highest = 0;
  // /Size is one more than the highest number, so 120 gives 119. The larger of this and the object
  // count is used, in case /Size is missing or too low.
  QPDFObjectHandle size_entry = q->getTrailer().getKey("/Size");
  if (size_entry.isInteger() && size_entry.getIntValue() - 1 > 0) highest = size_entry.getIntValue() - 1;
  highest = std::max<int64_t>(highest, static_cast<int64_t>(q->getObjectCount()));

  // Placement.
  std::vector<QPDFObjectHandle> pages;
  try {
    pages = q->getAllPages();
  } catch (const std::exception& e) {
    return refusal(std::string("the page tree could not be walked: ") + e.what());
  }
  // A page stored inside its parent is given an object number by the object layer: above the
  // file's, so new objects are numbered above it, and it is no object the update could rewrite.
  const int64_t file_highest = highest;
  highest = std::max<int64_t>(highest, static_cast<int64_t>(q->getObjectCount()));
  if (highest > kMaxObjectNumber) return refusal("the document's object numbers leave no room for a signature");
  int32_t next = static_cast<int32_t>(highest) + 1;
  // Tells objects the file itself holds from those numbered while the pages were walked; only the
  // former may be referred to or rewritten by the update.
  auto in_file = [file_highest](QPDFObjectHandle h) {
    return h.isIndirect() && h.getObjGen().getObj() <= file_highest;
  };
  // A copy, because the request is const. `r` refers into it, so ordering the corners here and
  // taking over an existing field's rectangle below both change what is built.
  SigAppearance look = request.appearance;
  std::array<double, 4>& r = look.rect;
  if (r[0] > r[2]) std::swap(r[0], r[2]);
  if (r[1] > r[3]) std::swap(r[1], r[3]);
  // A negative page means none was asked for and passes.
  if (look.page >= 0 && static_cast<size_t>(look.page) >= pages.size()) {
    return refusal("the signature was asked for on a page the document does not have");
  }
  const bool existing = request.field_object > 0;
  Target target;
  if (existing) {
    bool parent = false;
    if (!find_target(*q, request.field_object, &target, &parent)) {
      return refusal("the signature field this document declares could not be read");
    }
    // Tested before the type, since a parent may carry an /FT that its kids inherit and would
    // otherwise pass as a signature field.
    if (parent) return refusal("the field asked for holds other fields: a signature goes into one of them");
    if (target.ft != "/Sig") return refusal("the field asked for is not a signature field (/FT is not /Sig)");
    // /V may be inherited from a parent field, and that counts as signed too.
    if (!target.v.isNull()) {
      return refusal("that signature field is already signed — signing it again would overwrite somebody else's signature");
    }
    std::array<double, 4> own{};
    // An existing field keeps its own place: its /Rect replaces the requested one, which serves
    // only when /Rect is unusable.
    if (detail::rect_numbers(pdfd::dict_get(target.widget, "/Rect"), &own)) {
      r = {std::min(own[0], own[2]), std::min(own[1], own[3]), std::max(own[0], own[2]), std::max(own[1], own[3])};
    }
    QPDFObjectHandle p = pdfd::dict_get(target.widget, "/P");
    if (look.page < 0 && p.isIndirect()) {
      for (size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].isIndirect() && pages[i].getObjGen() == p.getObjGen()) {
          look.page = static_cast<int32_t>(i);
          break;
        }
      }
    }
  }
  const double box_w = r[2] - r[0];
  const double box_h = r[3] - r[1];
  // A new field also needs a page to be seen on, while an existing one already has its place. A
  // box of 1 or less in either direction gives an invisible signature.
  const bool visible = box_w > 1 && box_h > 1 && (existing || look.page >= 0);

  // Numbers are given out before anything is written, because bodies refer to objects written
  // later. With 119 as the highest, a new visible field with image, mask and text takes 120 for
  // the signature, 121 for the field and 122 to 125 for form, image, mask and font; a new form
  // dictionary gets 126 and a cross-reference stream 127.
  const int32_t sig_number = next++;
  const QPDFObjGen field_og = existing ? target.field.getObjGen() : QPDFObjGen(next++, 0);
  std::string field_name;
  if (existing && pdfd::dict_get(target.field, "/T").isString()) {
    field_name = target.name;
  } else if (!request.field_name.empty()) {
    field_name = request.field_name;
  } else {
    field_name = new_field_name(*q);
  }

  AppearanceParts parts;
  int32_t form_number = 0, image_number = 0, mask_number = 0, font_number = 0;
  if (visible) {
    std::string error;
    // Built before the output is assembled, since the parts decide which further numbers are
    // needed. A number left at 0 means that object is not written.
    if (!look.build(box_w, box_h, &parts, &error)) return refusal(error);
    form_number = next++;
    if (!parts.image.empty()) image_number = next++;
    if (!parts.mask.empty()) mask_number = next++;
    if (parts.text_drawn) font_number = next++;
  }

  // Writing the update.
  std::string out;
  out.reserve(bytes.size() + static_cast<size_t>(2 * reserved) + parts.image.size() + parts.mask.size() +
              parts.content.size() + 65536);
  out = bytes;
  // Keeps the first appended object off the input's last line; the added byte comes after the
  // original ones and leaves them as they were.
  if (out.back() != '\n' && out.back() != '\r') out += '\n';
  std::vector<XrefEntry> entries;

  std::string sig_body = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached";
  if (!request.signer_name.empty()) sig_body += " /Name " + text_string_hex(request.signer_name);
  if (!request.time.empty()) sig_body += " /M " + pdfm::pdf_literal_string(request.time);
  if (!request.reason.empty()) sig_body += " /Reason " + text_string_hex(request.reason);
  if (!request.location.empty()) sig_body += " /Location " + text_string_hex(request.location);
  if (!request.contact.empty()) sig_body += " /ContactInfo " + text_string_hex(request.contact);
  sig_body += " /ByteRange [";
  const size_t range_at = sig_body.size();
  // The four numbers are known only when the whole update has been written. The fixed width lets
  // them be filled in later without moving a byte.
  sig_body.append(46, ' ');
  sig_body += "] /Contents <";
  const size_t zeros_at = sig_body.size();
  // Two digits for each reserved byte. Whatever the signature leaves unused stays as zeros, which
  // the reading side cuts off by the DER length.
  sig_body.append(static_cast<size_t>(2 * reserved), '0');
  sig_body += "> >>";
  const int64_t sig_offset = write_object(out, entries, sig_number, 0, sig_body);
  // The placeholder can run to 8 MB and is already in `out`, so this copy is released early.
  sig_body.clear();
  sig_body.shrink_to_fit();
  const std::string sig_ref = pdfm::ref_string(sig_number);

  if (visible) {
    std::string error;
    std::string form_body;
    if (!form_object_body(parts, box_w, box_h, image_number, font_number, &form_body, &error)) return refusal(error);
    if (image_number) write_object(out, entries, image_number, 0, image_object_body(parts, mask_number));
    if (mask_number) write_object(out, entries, mask_number, 0, mask_object_body(parts));
    if (font_number) write_object(out, entries, font_number, 0, font_object_body());
    write_object(out, entries, form_number, 0, form_body);
  }
  std::vector<std::string> placement_notes;
  const std::string ap_text = form_number ? "<< /N " + pdfm::ref_string(form_number) + " >>" : "";
  const std::string field_ref = ref_of(field_og);

  if (existing) {
    std::map<std::string, std::string> overrides{{"/V", sig_ref}};
    const bool separate_widget = !(target.widget.getObjGen() == target.field.getObjGen());
    // When field and widget are one object, /V and /AP must go out in a single write; a second
    // write of that object would be refused below.
    if (form_number && !separate_widget) overrides["/AP"] = ap_text;
    write_object(out, entries, field_og.getObj(), field_og.getGen(), dict_text_with(target.field, overrides));
    if (form_number && separate_widget && target.widget.isIndirect()) {
      const QPDFObjGen w = target.widget.getObjGen();
      write_object(out, entries, w.getObj(), w.getGen(), dict_text_with(target.widget, {{"/AP", ap_text}}));
    }
  } else {
    QPDFObjectHandle page = look.page >= 0 ? pages[static_cast<size_t>(look.page)] : QPDFObjectHandle::newNull();
    std::string body = "<< /Type /Annot /Subtype /Widget /FT /Sig /T " + text_string_hex(field_name) + " /V " + sig_ref;
    body += " /F 132 /Rect [ ";
    body += visible ? number_text(r[0]) + " " + number_text(r[1]) + " " + number_text(r[2]) + " " + number_text(r[3])
                    : std::string("0 0 0 0");
    body += " ]";
    // A page numbered only by the object layer does not exist in the file, so a reference to it
    // would point at nothing.
    if (look.page >= 0 && in_file(page)) body += " /P " + ref_of(page.getObjGen());
    if (form_number) body += " /AP " + ap_text;
    body += " >>";
    write_object(out, entries, field_og.getObj(), 0, body);
    if (look.page >= 0 && !in_file(page)) {
      placement_notes.push_back("page " + std::to_string(look.page + 1) +
                      " is stored inside its parent, not as an object of its own: the field is not among its "
                      "annotations and shows on no page");
    } else if (look.page >= 0 && page.isDictionary()) {
      QPDFObjectHandle annots = pdfd::dict_get(page, "/Annots");
      const std::string annots_text = array_text_with(annots, field_ref);
      // An /Annots array that is its own object is rewritten alone and the page stays as it is.
      // Otherwise the array lives in the page dictionary, and the page has to be rewritten to hold
      // the longer one.
      if (annots.isIndirect()) {
        write_object(out, entries, annots.getObjGen().getObj(), annots.getObjGen().getGen(), annots_text);
      } else {
        write_object(out, entries, page.getObjGen().getObj(), page.getObjGen().getGen(),
                     dict_text_with(page, {{"/Annots", annots_text}}));
      }
    }
  }

  // The form catalogue.
  QPDFObjectHandle acro = pdfd::dict_get(root, "/AcroForm");
  const QPDFObjGen root_og = root.getObjGen();
  // Without a form, a new form dictionary is appended and the catalog rewritten to point at it.
  if (!acro.isDictionary()) {
    const int32_t acro_number = next++;
    write_object(out, entries, acro_number, 0, "<< /Fields [ " + field_ref + " ] /SigFlags 3 >>");
    write_object(out, entries, root_og.getObj(), root_og.getGen(),
                 dict_text_with(root, {{"/AcroForm", pdfm::ref_string(acro_number)}}));
  } else {
    QPDFObjectHandle flags = pdfd::dict_get(acro, "/SigFlags");
    // Bits already set are kept: 4 becomes 7.
    const long long sig_flags = (flags.isInteger() ? flags.getIntValue() : 0) | 3;
    std::map<std::string, std::string> overrides{{"/SigFlags", std::to_string(sig_flags)}};
    QPDFObjectHandle fields = pdfd::dict_get(acro, "/Fields");
    // The change goes to the nearest enclosing object that can be rewritten: the form dictionary
    // when it is indirect, else the catalog that holds it. An indirect /Fields array of an
    // indirect form is written on its own. Signing an existing field adds nothing to /Fields.
    if (acro.isIndirect()) {
      if (!existing) {
        if (fields.isIndirect()) {
          write_object(out, entries, fields.getObjGen().getObj(), fields.getObjGen().getGen(),
                       array_text_with(fields, field_ref));
        } else {
          overrides["/Fields"] = array_text_with(fields, field_ref);
        }
      }
      write_object(out, entries, acro.getObjGen().getObj(), acro.getObjGen().getGen(), dict_text_with(acro, overrides));
    } else {
      if (!existing) overrides["/Fields"] = array_text_with(fields, field_ref);
      write_object(out, entries, root_og.getObj(), root_og.getGen(),
                   dict_text_with(root, {{"/AcroForm", dict_text_with(acro, overrides)}}));
    }
  }

  std::set<int32_t> written;
  for (const XrefEntry& e : entries) {
    // One section cannot give an object two offsets. This stops an input where one object plays
    // two parts, such as an array serving as both /Annots and /Fields.
    if (!written.insert(e.number).second) {
      return refusal("object " + std::to_string(e.number) + " would be written twice — nothing was written");
    }
  }

  // The cross-reference section, of the input's own form.
  int32_t size = std::max<int32_t>(next, *written.rbegin() + 1);
  if (table) {
    std::string section;
    if (!xref_table_text(entries, size, prev, trailer_carry_text(*q), static_cast<int64_t>(out.size()), &section)) {
      return refusal("this document is too large to sign");
    }
    out += section;
  } else {
    // The stream is an object itself and lists itself, so it takes a number, and its entry is
    // added before its text is made. The size grows to cover that number.
    const int32_t stream_number = next++;
    const int64_t stream_at = static_cast<int64_t>(out.size());
    entries.push_back({stream_number, 0, stream_at});
    out += xref_stream_text(entries, stream_number, std::max(size, stream_number + 1), prev, trailer_carry_text(*q));
  }
  // Counted here so that a cross-reference stream is included; a table is no object and adds
  // nothing.
  const int32_t objects_appended = static_cast<int32_t>(entries.size());

  // Filling the gap and signing.
  const int64_t s = sig_offset + static_cast<int64_t>(zeros_at) - 1;
  // `s` is the offset of `<` and `e` is one past `>`. With the signature body at 10000, `zeros_at`
  // 200 and 512 bytes reserved, `s` is 10199 and `e` is 11225; in a file of 13000 bytes the range
  // becomes [0 10199 11225 1775].
  const int64_t e = s + 2 * reserved + 2;
  const int64_t length = static_cast<int64_t>(out.size());
  // Must precede the next test, which indexes up to `e - 1`.
  if (e > length) return refusal("internal: the /Contents gap ran past the end of the file");
  if (out[static_cast<size_t>(s)] != '<' || out[static_cast<size_t>(e - 1)] != '>') {
    return refusal("internal: the /Contents gap is not where it was measured");
  }
  const std::string range = byte_range_text(0, static_cast<uint64_t>(s), static_cast<uint64_t>(e),
                                            static_cast<uint64_t>(length - e));
  if (range.empty()) return refusal("this document is too large for a signature ByteRange");
  // Has to happen before the covered bytes are gathered, because the range text is itself signed.
  // It replaces as many blanks as it has characters, and spare blanks remain.
  out.replace(static_cast<size_t>(sig_offset) + range_at, range.size(), range);

  std::string covered;
  covered.reserve(static_cast<size_t>(s + (length - e)));
  // Everything except the /Contents string with its brackets, in file order, which is also what
  // `read` gathers for checking.
  covered.append(out, 0, static_cast<size_t>(s));
  covered.append(out, static_cast<size_t>(e), std::string::npos);
  std::string der, signer_error;
  const bool signed_ok = signer(covered, &der, &signer_error);
  covered.clear();
  covered.shrink_to_fit();
  if (!signed_ok) return refusal(signer_error.empty() ? "the document could not be signed" : signer_error);
  if (der.empty()) return refusal("the signer produced no signature — nothing was written");
  // A longer object cannot be given more room now: moving the bytes after the gap would break the
  // offsets and the signed range.
  if (static_cast<int64_t>(der.size()) > reserved) {
    return refusal("the signature is larger than the space reserved for it (" + std::to_string(der.size()) + " > " +
                   std::to_string(reserved) + " bytes) — the document was not touched");
  }
  const std::string hex = hex_upper(der);
  // Touches only the gap, so the signed bytes do not change. A DER object of 1800 bytes in 8192
  // reserved fills 3600 digits and leaves 12784 zeros.
  out.replace(static_cast<size_t>(s) + 1, hex.size(), hex);
  // A last check on the finished output: earlier signatures in the file hold only while the bytes
  // they cover stay the same.
  if (out.compare(0, bytes.size(), bytes) != 0) return refusal("internal: the original bytes were disturbed — nothing was written");

  SignResult result;
  result.ok = true;
  result.notes.push_back("incremental update: the original " + std::to_string(bytes.size()) +
                         " bytes are untouched and remain the file's prefix");
  result.notes.push_back("/ID kept unchanged (deterministic incremental save)");
  if (!visible) result.notes.push_back("invisible signature: the field signs the document and draws nothing");
  result.notes.insert(result.notes.end(), placement_notes.begin(), placement_notes.end());
  if (parts.unencodable > 0) {
    result.notes.push_back(std::to_string(parts.unencodable) +
                           " character(s) of the signature's text lines are not in the font's character set and were "
                           "drawn as \"?\"");
  }
  result.bytes = std::move(out);
  // The same four numbers as written in the file, so the caller can find the gap without parsing
  // the result.
  result.byte_range = {0, s, e, length - e};
  result.cms_size = static_cast<int64_t>(der.size());
  result.reserved = reserved;
  result.objects_appended = objects_appended;
  result.field_object = field_og.getObj();
  result.signature_object = sig_number;
  result.field_name = field_name;
  return result;
}

}  // namespace pdfsig
