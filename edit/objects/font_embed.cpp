/*
 * Makes fonts that edits can write text with, either a standard face described by a dictionary
 * alone or an installed face whose program is embedded. Each font is built twice: as live QPDF
 * objects, which are read back to prove the font usable and bound for the session, and as minted
 * objects, which are recorded for the save. The minting functions hand back journal entries and
 * leave applying them to the caller. A journal step can then be passed on to report its new fonts
 * to one process-wide listener.
 */
#include "edit/objects/font_embed.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

#include <qpdf/QPDF.hh>

#include "edit/objects/authoring.h"
#include "edit/objects/text_support.h"
#include "pdf/text/installed_font.h"

namespace pdfw {

namespace {

// load_system_face compares the hook's message with this text to tell a missing lookup from a
// missing font, so the two must stay identical to the byte; any difference turns kNoFontLookup
// into kNoFontProgram.
constexpr const char* kNoLookupSentence =
    "this build cannot read the font programs installed on the machine, so it cannot be embedded";

// Nearest integer, halves away from zero.
std::string rounded(double v) { return std::to_string(std::llround(std::isfinite(v) ? v : 0)); }

// Returns false in every case so that a caller can fail in a single return statement; either
// pointer may be null.
bool refuse_embed(int32_t* reason, std::string* error, int32_t code, std::string text) {
  if (reason) *reason = code;
  if (error) *error = std::move(text);
  return false;
}

// The mutex guards `listener` for both the setter and the reader.
struct ListenerSlot {
  std::mutex mutex;
  MintedFontListener listener;
};
ListenerSlot& listener_slot() {
  // Allocated on first use and not deleted, so the slot stays valid even for calls made while
  // static objects are being destroyed.
  static ListenerSlot* slot = new ListenerSlot();
  return *slot;
}

bool set_refusal(WbResult* refusal, Refusal code, const std::string& detail) {
  if (refusal) *refusal = WbResult::refused(code, detail);
  return false;
}

}  // namespace

// Fetches the program, validates it, then settles the name. `*out` is assigned only once all of
// that has succeeded, so a failure leaves the caller's face untouched; `out` itself must not be
// null.
bool load_system_face(const std::string& family, EmbeddedFace* out, int32_t* reason, std::string* error) {
  std::string program, face_name, why;
  if (!pdft::fetch_program_through_hook(family, &program, &face_name, &why))
    return refuse_embed(reason, error, why == kNoLookupSentence ? kNoFontLookup : kNoFontProgram, why);
  EmbeddedFace face;
  if (!validate_font_program(program, &face.info, &why)) return refuse_embed(reason, error, kFontProgramInvalid, why);
  // Prefers the name inside the program, then the one the hook reported, then the requested
  // family. The cleaned result goes into both name fields so that they agree.
  const std::string& raw = !face.info.postscript_name.empty() ? face.info.postscript_name
                           : !face_name.empty()               ? face_name
                                                              : family;
  face.name = embedded_font_base_name(raw);
  face.info.postscript_name = face.name;
  *out = std::move(face);
  if (reason) *reason = kFaceLoaded;
  return true;
}

void write_font_objects(const FontProgramInfo& info, const std::string& name, int64_t program_object,
                        int64_t descriptor_object, std::string* program_dict, std::string* program_bytes,
                        std::string* descriptor_dict, std::string* font_dict) {
  // The byte count serves as /Length and, for a TrueType program, as /Length1 too: 1000 bytes give
  // "<< /Length 1000 /Length1 1000 >>". The references below are plain text, so the caller must
  // mint the program and descriptor under exactly the numbers it passed in.
  const std::string n = std::to_string(info.program.size());
  *program_dict = "<< /Length " + n + (info.is_cff ? " /Subtype /OpenType" : " /Length1 " + n) + " >>";
  *program_bytes = info.program;
  *descriptor_dict =
      "<< /Type /FontDescriptor /FontName /" + name + " /Flags " + std::to_string(info.flags) + " /FontBBox [ " +
      rounded(info.bbox[0]) + " " + rounded(info.bbox[1]) + " " + rounded(info.bbox[2]) + " " + rounded(info.bbox[3]) +
      " ] /ItalicAngle " + rounded(info.italic_angle) + " /Ascent " + rounded(info.ascent) + " /Descent " +
      rounded(info.descent) + " /CapHeight " + rounded(info.cap_height) + " /StemV " + rounded(info.stem_v) +
      (info.is_cff ? " /FontFile3 " : " /FontFile2 ") + std::to_string(program_object) + " 0 R >>";
  std::string f = "<< /Type /Font /Subtype /TrueType /BaseFont /" + name + " /FirstChar " +
                  std::to_string(info.first_char) + " /LastChar " + std::to_string(info.last_char) + " /Widths [";
  // PDF expects one width per code from /FirstChar to /LastChar, so info.widths must hold
  // last_char - first_char + 1 values; codes 32 to 255 need 224.
  for (int32_t w : info.widths) f += " " + std::to_string(w);
  f += " ] /Encoding /WinAnsiEncoding /FontDescriptor " + std::to_string(descriptor_object) + " 0 R >>";
  *font_dict = std::move(f);
}

WbResult& coverage_refusal(WbResult& out, int32_t code_point, const std::string& context) {
  char hex[16];
  // Pads to at least four digits, as in U+00E9, and lets larger code points run longer; 16 bytes
  // hold even eight hex digits.
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code_point));
  out = WbResult::refused(Refusal::font_mint_unavailable,
                          std::string(hex) + " is in no usable /Font of the page (" + context +
                              "), and no standard face can spell it either (a standard face over WinAnsiEncoding "
                              "holds only the Western European characters)");
  return out;
}

// Accepts horizontal simple fonts whose advances are known, either from a parsed program with
// widths or from the standard metrics.
bool authorable_font(const pdft::TextFont& f) {
  if (f.kind != pdft::TextFont::Simple || f.vertical) return false;
  return (f.program_parsed && f.has_widths) || f.standard_metrics;
}

// Every check that can refuse runs before mint_object, so a refusal adds no minted object and no
// journal entry. `refusal` may be null; `out` and `entries` may not.
bool mint_standard_font(pdfm::Doc& doc, int page, const Prepared& prep, const std::vector<int32_t>& code_points,
                        bool check_metrics, const std::string& context, const std::string& base_font,
                        FontChoice* out, std::vector<pdfm::JournalEntry>* entries, WbResult* refusal) {
  // A given base_font must carry its leading slash, since it is pasted into the dictionary text
  // and also passed to newName.
  const std::string base = base_font.empty() ? "/Helvetica" : base_font;
  const std::string text = "<< /Type /Font /Subtype /Type1 /BaseFont " + base + " /Encoding /WinAnsiEncoding >>";
  std::string bytes;
  for (int32_t cp : code_points) {
    // One byte is stored per code point, so bytes[i] always belongs to code_points[i]; the metric
    // check below depends on this. The euro sign U+20AC, for example, is code 128 in
    // WinAnsiEncoding.
    const int32_t code = winansi_code(cp);
    if (code < 0) {
      if (refusal) coverage_refusal(*refusal, cp, context);
      return false;
    }
    bytes += static_cast<char>(code);
  }
  pdfm::ResourceRef binding;
  try {
    // This live dictionary must keep the same keys and values as `text`, or the font tested here
    // would differ from the one saved.
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    dict.replaceKey("/BaseFont", QPDFObjectHandle::newName(base));
    dict.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
    binding.handle = doc.import_target().makeIndirectObject(dict);
    binding.ref = binding.handle.getObjGen();
  } catch (const std::exception& e) {
    return set_refusal(refusal, Refusal::verify_failed, std::string("session font object failed: ") + e.what());
  }
  std::shared_ptr<pdft::TextFont> font = pdft::load_text_font(binding.handle);
  if (!font || !font->standard_metrics)
    return set_refusal(refusal, Refusal::verify_failed, "minted standard font did not read back as authorable");
  if (check_metrics) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      // A negative width means no metric. The cast matters because codes from 128 up would be
      // negative indexes where char is signed.
      if (font->widths[static_cast<unsigned char>(bytes[i])] < 0) {
        if (refusal)
          coverage_refusal(*refusal, code_points[i],
                           "the standard tables carry no metric for it and the pen after the span must be compensated");
        return false;
      }
    }
  }
  const int32_t index = doc.mint_object(text, "", false);
  // Pushing entries does not change the page's map, so apply them before naming another font, or
  // both would get the same name.
  const std::string name = free_resource_name(page_resource_map(*prep.page, pdfm::kResFont), kFontNamePrefix);
  entries->push_back(minted_live_entry(index));
  entries->push_back(resource_entry(*prep.page, page, pdfm::kResFont, name, binding, index));
  out->resource = name;
  out->font = std::move(font);
  out->bytes = std::move(bytes);
  return true;
}

bool embed_system_face(pdfm::Doc& doc, int page, const Prepared& prep, const std::string& family, EmbeddedFace* out,
                       std::vector<pdfm::JournalEntry>* entries, WbResult* refusal) {
  EmbeddedFace face;
  int32_t reason = 0;
  std::string why;
  if (!load_system_face(family, &face, &reason, &why))
    return set_refusal(refusal, Refusal::face_unavailable,
                       "'" + family + "' cannot be used for the page's own text — " + why);
  // The descriptor and font texts need object numbers before anything is minted, so the numbers
  // are predicted. With 120 base objects and 3 minted, the program is 124, the descriptor 125 and
  // the font 126.
  const int64_t first = static_cast<int64_t>(doc.base_object_count) + static_cast<int64_t>(doc.model.minted.size()) + 1;
  std::string program_dict, program_bytes, descriptor_dict, font_dict;
  write_font_objects(face.info, face.name, first, first + 1, &program_dict, &program_bytes, &descriptor_dict,
                     &font_dict);
  pdfm::ResourceRef binding;
  try {
    QPDF& q = doc.import_target();
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&q, face.info.program);
    if (face.info.is_cff)
      stream.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/OpenType"));
    else
      stream.getDict().replaceKey("/Length1",
                                  QPDFObjectHandle::newInteger(static_cast<long long>(face.info.program.size())));
    QPDFObjectHandle descriptor = QPDFObjectHandle::parse(&q, descriptor_dict, "pdfw::face-desc");
    // The parsed text refers to objects by their numbers in the saved file, which mean nothing in
    // the import target. The program and descriptor references are therefore replaced with the
    // live objects.
    descriptor.replaceKey(face.info.is_cff ? "/FontFile3" : "/FontFile2", stream);
    QPDFObjectHandle dict = QPDFObjectHandle::parse(&q, font_dict, "pdfw::face-font");
    dict.replaceKey("/FontDescriptor", q.makeIndirectObject(descriptor));
    binding.handle = q.makeIndirectObject(dict);
    binding.ref = binding.handle.getObjGen();
  } catch (const std::exception& e) {
    return set_refusal(refusal, Refusal::verify_failed, std::string("session font object failed: ") + e.what());
  }
  std::shared_ptr<pdft::TextFont> font = pdft::load_text_font(binding.handle);
  if (!font || !authorable_font(*font))
    return set_refusal(refusal, Refusal::verify_failed,
                       "'" + family + "' was embedded but did not read back as a font this page can be written with");
  // The minting order must match the prediction: program at `first`, descriptor at `first` + 1.
  const int program = doc.mint_object(std::move(program_dict), std::move(program_bytes), true);
  const int descriptor = doc.mint_object(std::move(descriptor_dict), std::string(), false);
  const int dict = doc.mint_object(std::move(font_dict), std::string(), false);
  const auto number = [&doc](int index) { return static_cast<int64_t>(doc.model.minted[static_cast<size_t>(index)].number); };
  // A mismatch would leave the texts pointing at the wrong objects. It is caught before any entry
  // is pushed, so nothing just minted is brought to life. The font's own number needs no check
  // because neither text refers to it.
  if (number(program) != first || number(descriptor) != first + 1)
    return set_refusal(refusal, Refusal::verify_failed, "minted font numbering drifted from the plan");
  const std::string name = free_resource_name(page_resource_map(*prep.page, pdfm::kResFont), kFontNamePrefix);
  // All three objects need a live entry, though the page binds just the font dictionary, which
  // leads to the other two.
  for (int index : {program, descriptor, dict}) entries->push_back(minted_live_entry(index));
  entries->push_back(resource_entry(*prep.page, page, pdfm::kResFont, name, binding, dict));
  // Here the field holds the page's resource name, such as /LM_F0, not the font name that
  // load_system_face stores in it.
  out->name = name;
  out->info = std::move(face.info);
  return true;
}

// Replaces the previous listener; an empty function turns announcements off.
void set_minted_font_listener(MintedFontListener listener) {
  ListenerSlot& slot = listener_slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.listener = std::move(listener);
}

int announce_minted_fonts(pdfm::Doc& doc, const pdfm::JournalStep& step) {
  MintedFontListener listener;
  {
    ListenerSlot& slot = listener_slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    // Copied under the lock and called after its release, so a listener may itself call
    // set_minted_font_listener without deadlock. An announcement already under way can still reach
    // the old listener after a replacement.
    listener = slot.listener;
  }
  if (!listener) return 0;
  int announced = 0;
  for (const pdfm::JournalEntry& e : step.entries) {
    // Passes over entries that bind no font or bind one without a minted object, whose index is
    // negative.
    if (e.kind != pdfm::JournalEntry::PageResource || e.res_category != pdfm::kResFont || e.res_minted_after < 0)
      continue;
    listener(doc, e.res_page, e.res_name, e.res_after.handle);
    ++announced;
  }
  return announced;
}

}  // namespace pdfw
