// The document-info report: reading the host's texts, the entries, formats, sections and the
// copy text.
#include "app/palettes/doc_info_report.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <set>
#include <utility>

#include "host/document_host.h"
#include "foundation/clipboard.h"
#include "foundation/json.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

using velowin::JsonValue;

// Single gate for the typed readers below. A null parent, a parent that is not an object, a
// missing key and a value of another JSON type come back alike as null, so lookups can be chained
// on optional parts of the host's report without testing them first.
const JsonValue* info_member(const JsonValue* v, const char* key, int type) {
  if (!v || !v->is_object()) return nullptr;
  const JsonValue* m = velowin::json_find_member(*v, key);
  return m && m->type == type ? m : nullptr;
}
// Missing, mistyped and false read the same here. Where absence must be told from false, as for
// the tagged flag in build(), info_member is called directly.
bool info_bool(const JsonValue* v, const char* key) {
  const JsonValue* m = info_member(v, key, JsonValue::kBool);
  return m && m->boolean;
}
// Fractions are dropped towards zero, so 3.9 gives 3 and -3.9 gives -3. The 9e18 limit lies just
// under the largest long long (about 9.22e18); casting a double beyond that range is undefined
// behaviour, so such values become 0, like missing ones.
long long info_int(const JsonValue* v, const char* key) {
  const JsonValue* m = info_member(v, key, JsonValue::kNumber);
  if (!m || !std::isfinite(m->number) || std::abs(m->number) > 9e18) return 0;
  return (long long)std::trunc(m->number);
}
double info_number(const JsonValue* v, const char* key) {
  const JsonValue* m = info_member(v, key, JsonValue::kNumber);
  return m && std::isfinite(m->number) ? m->number : 0;
}
std::string info_string(const JsonValue* v, const char* key) {
  const JsonValue* m = info_member(v, key, JsonValue::kString);
  return m ? m->text : std::string();
}
// Elements that are not strings are skipped rather than failing the whole array, so the result can
// be shorter than the JSON array.
std::vector<std::string> info_strings(const JsonValue* v, const char* key) {
  std::vector<std::string> out;
  if (const JsonValue* a = info_member(v, key, JsonValue::kArray))
    for (const JsonValue& e : a->items)
      if (e.is_string()) out.push_back(e.text);
  return out;
}
const JsonValue* info_array(const JsonValue* v, const char* key) { return info_member(v, key, JsonValue::kArray); }

// Joins with a fixed separator that does not pass through translation, unlike joined_text. Empty
// parts leave no doubled separator: {"a", "", "b"} with " · " gives "a · b". Callers rely on this
// to pass optional facts as empty strings.
std::string join(const std::vector<std::string>& parts, const std::string& with) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += with;
    out += p;
  }
  return out;
}

std::string decimal(long long n) { return std::to_string(n); }

std::string pages_text(long long n) { return tr_count("%d page", "%d pages", n); }

// The non-empty parts joined two at a time by the language's own `pattern` of two places.
std::string joined_text(const std::vector<std::string>& parts, const std::string& pattern) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    // Each round feeds the text so far back in as the first place of the pattern. With "%s, %s",
    // the parts {"a", "", "b", "c"} give "a", then "a, b", then "a, b, c". A translated pattern
    // must therefore keep both places, or earlier parts are lost.
    out = out.empty() ? p : fill_format(pattern, {out, p});
  }
  return out;
}

// Whole sentences one after another, as the language writes them (no space between Chinese or
// Japanese sentences).
std::string sentences_text(const std::vector<std::string>& parts) { return joined_text(parts, tr("%s %s")); }

// The order is tied to the allowed[] array in doc_info_sections, which is indexed in step with
// this one; change both together. The labels stay untranslated here and go through tr() when a
// section is built, so they follow the language in use at that moment.
const char* kPermissionLabels[5] = {"Printing", "Copying Text or Graphics", "Inserting, Deleting or Rotating Pages",
                                    "Adding Annotations or Signatures", "Filling Existing Form Fields"};

}  // namespace

// -- Formats

std::string fixed_decimal(double value, int decimals) {
  // NaN and infinity are written as zero with the requested decimals, so 1 decimal gives "0.0".
  if (!std::isfinite(value)) value = 0;
  char buf[64];
  // to_chars ignores the locale, so the decimal mark is a point in every language. A number too
  // long for the 64-byte buffer, such as 1e70 in fixed notation, reports an error and ends as a
  // plain "0".
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

// Uses the two-form rule of English: 1 takes the singular, and 0 and everything else take the
// plural. Text that needs a language's own plural forms goes through tr_count or tr_plural
// instead.
std::string count_noun(long long n, const std::string& singular, const std::string& plural) {
  return decimal(n) + " " + (n == 1 ? singular : plural);
}

std::string list_text(const std::vector<std::string>& items) { return joined_text(items, tr("%s, %s")); }

// The root locale keeps the result independent of the user's language; under Turkish rules, for
// instance, "i" would become a dotted capital. ICU also handles letters outside ASCII, which a
// bytewise conversion of UTF-8 would not.
std::string upper_text(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// Rounds to hundredths first and then decides whether decimals are needed: 612.004 becomes 612 and
// prints "612", while 595.276 prints "595.28". The 9e15 bound keeps the cast to an integer well
// inside its range.
std::string format_points(double x) {
  const double r = std::round(100 * x) / 100;
  if (r == std::floor(r) && std::abs(r) < 9e15) return decimal((long long)r);
  return fixed_decimal(r, 2);
}

// The crop size replaces the media size separately for width and height, wherever it is above
// zero. Millimetres come from the unrounded points at 72 points to the inch: 612 × 792 pt gives
// 215.9 × 279.4 mm. A rotation is only stated in the text; width and height are not swapped for
// it.
std::string format_page_size(double w, double h, double cw, double ch, int rotate) {
  const double W = cw > 0 ? cw : w, H = ch > 0 ? ch : h;
  std::vector<std::string> args{format_points(W), format_points(H), fixed_decimal(W * 25.4 / 72, 1),
                                fixed_decimal(H * 25.4 / 72, 1)};
  if (rotate == 0) return fill_format(tr("%s × %s pt  (%s × %s mm)"), args);
  args.push_back(decimal(rotate));
  return fill_format(tr("%s × %s pt  (%s × %s mm), rotated %s°"), args);
}

std::string format_file_size(double bytes) {
  // The formats are translatable; their number is written in the C locale.
  if (bytes >= 1048576) return fill_format(tr("%.1f MB"), {fixed_decimal(bytes / 1048576, 1)});
  // The unit is chosen before rounding, so 1048575 bytes is still below the megabyte limit and
  // prints "1024 KB", while 1572864 prints "1.5 MB".
  if (bytes >= 1024) return fill_format(tr("%.0f KB"), {fixed_decimal(bytes / 1024, 0)});
  return tr_count("%d bytes", "%d bytes", (long long)bytes);
}

// Takes the PDF name with its leading slash. An unlisted subtype is shown as the file spells it,
// less the first character, and an empty one stays empty so that join() drops it.
std::string font_kind_name(const std::string& s) {
  if (s == "/Type1") return tr("Type 1");
  if (s == "/MMType1") return tr("Multiple Master");
  if (s == "/TrueType") return "TrueType";
  if (s == "/Type0") return tr("Type 0 (composite)");
  if (s == "/Type3") return tr("Type 3");
  return s.empty() ? std::string() : s.substr(1);
}

std::string cid_font_kind_name(const std::string& s) {
  if (s == "/CIDFontType0") return tr("CIDFontType0 (CFF)");
  if (s == "/CIDFontType2") return tr("CIDFontType2 (TrueType)");
  return s.empty() ? std::string() : s.substr(1);
}

// The order of the tests decides the wording. Unreadable and Type 3 come first because the
// embedded flag says nothing useful about them. Among fonts not embedded, a known replacement
// wins, then a font never requested from the font manager counts as an exact match, and the bare
// "NOT embedded" is left for one that was requested without a resolved name.
std::string font_description(const DocInfoFont& f) {
  std::string first;
  if (f.unreadable) first = tr("unreadable resource");
  else if (f.type3) first = tr("Type 3 — glyphs are content streams, there is no program");
  else if (f.embedded) first = tr("embedded");
  else if (!f.shown_as.empty()) first = fill_format(tr("NOT embedded — shown as %s"), {f.shown_as});
  else if (!f.substituted) first = tr("NOT embedded — exact system match");
  else first = tr("NOT embedded");
  return join({first, f.detail, f.encoding, pages_text(f.pages)}, " \xC2\xB7 ");
}

std::string font_tooltip(const DocInfoFont& f) {
  std::string t = f.name + "\n" + font_description(f);
  // The explanation is added just for fonts whose missing program affects how the text is drawn.
  // Both texts begin with their own newline, which separates them from the description, so
  // translations have to keep it.
  if (!f.embedded && !f.type3 && !f.unreadable)
    t += f.substituted ? tr("\nThis font is not in the file: it is being substituted, and a substitution is never "
                            "exactly the author’s type.")
                       : tr("\nThis font is not in the file, but this computer has the exact face the document asks "
                            "for and draws it — the text looks as the author intended, so it is not counted as a "
                            "substitution.");
  return t;
}

// A component count of zero or less, which is also what a missing value reads as, leaves that part
// out instead of showing "0 components".
std::string colour_space_description(const DocInfoColourSpace& c) {
  return join({c.components > 0 ? tr_count("%d component", "%d components", c.components) : std::string(), c.detail,
               pages_text(c.pages), c.from_image ? std::string(tr("images")) : std::string()},
              " \xC2\xB7 ");
}

std::string colour_space_tooltip(const DocInfoColourSpace& c) {
  return fill_format(c.from_image ? tr("%s — named by an image XObject’s /ColorSpace.")
                                   : tr("%s — named by a page’s /Resources /ColorSpace."),
                     {c.name});
}

// -- Reading

void DocInfoModel::clear() {
  // Drops the report and what was laid out from it, including the scroll position. The flags and
  // counters that reload() steers by (has_document, loaded, has_data, generation, host_serial) are
  // left alone, so callers set them themselves.
  document.clear();
  metadata.clear();
  images.clear();
  fonts.clear();
  colour_spaces.clear();
  spot_inks.clear();
  security = PdfSecurityState();
  summary.clear();
  scan_note.clear();
  rows.clear();
  layout_width = 0;
  content_height = 0;
  has_edit_button = false;
  for (double& v : edit_button) v = 0;
  scroll.offset = 0;
}

// Brings the model in step with the current document and does nothing when the report already
// matches its generation, unless forced. The outcome is left in has_document, loaded and the entry
// lists, which status_text() turns into a message.
void DocInfoModel::reload(bool force) {
  DocumentHost* host = document_host();
  if (!host->has_document()) {
    has_document = document_open = false;
    clear();
    generation = 0;
    host_serial = 0;
    // Having no document is a finished state, not a pending one. With the stored serial back at 0,
    // a later host with a nonzero serial takes the reset branch below and starts afresh.
    loaded = true;
    return;
  }
  has_document = document_open = true;
  // Read before the texts are requested. Should the document change in between, the report is
  // stamped with the older generation, and the next call sees a difference and reads again.
  const std::uint64_t g = std::uint64_t(host->model_generation());
  // Generations are compared within one host; the serial tells hosts apart. Without this test, two
  // documents that happen to have equal generation numbers would share one report.
  if (host->host_serial() != host_serial) {
    // Another window's document: the last one's report is not shown while this one's is read.
    clear();
    has_data = false;
    generation = 0;
    host_serial = host->host_serial();
  }
  // Loaded alone is not enough, because it is also set when there is no document. has_data
  // confirms that a report was really built for this host.
  if (!force && loaded && has_data && g == generation) return;
  DocumentHost::DocInfoTexts texts;
  if (!host->document_info_texts(&texts)) {
    // A worker reads them and the window hears when they land: meanwhile the last state's
    // report stands, or none is shown yet.
    loaded = has_data;
    // The generation is left as it was, so a newer state of the document still looks unread to the
    // next call.
    return;
  }
  generation = g;
  // has_data becomes true even when build() could not use the info text. The lists are then empty,
  // and status_text() reports that there are no properties rather than that reading is still going
  // on.
  build(texts.info, texts.fonts, texts.inks, texts.security, texts.forms);
  has_data = true;
  layout_width = 0;
  loaded = true;
}

void DocInfoModel::build(const std::string& info_text, const std::string& fonts_text, const std::string& inks_text,
                         const std::string& security_text, const std::string& forms_text) {
  // Clearing first means that an info text which fails to parse, or lacks a true "ok", leaves an
  // empty report and not the previous one. The other four texts are optional: when one of the JSON
  // texts among them is unusable, just the facts drawn from it are missing.
  clear();
  JsonValue info_root;
  if (!velowin::json_parse(info_text, &info_root, nullptr) || !info_root.is_object() || !info_bool(&info_root, "ok"))
    return;
  const JsonValue* info = &info_root;
  // Fonts the font manager was asked for, and what it chose.
  std::set<std::string> requested;
  // Kept as a list in the host's order, since the lookup further down takes the first match for a
  // name.
  std::vector<std::pair<std::string, std::string>> resolutions;
  JsonValue fonts_root;
  if (velowin::json_parse(fonts_text, &fonts_root, nullptr))
    if (const JsonValue* list = info_array(&fonts_root, "fonts"))
      for (const JsonValue& e : list->items) {
        const std::string req = info_string(&e, "requested"), res = info_string(&e, "resolved");
        // An entry without a requested name cannot be matched to a font. One without a resolved
        // name still enters the set, so its font counts as substituted although its replacement is
        // unknown.
        if (req.empty()) continue;
        requested.insert(req);
        if (!res.empty()) resolutions.emplace_back(req, res);
      }
  JsonValue inks_root;
  // An ink counts as a spot ink unless it is flagged as a process ink, so a missing flag also puts
  // it in the list. Inks without a name are left out.
  if (velowin::json_parse(inks_text, &inks_root, nullptr) && inks_root.is_array())
    for (const JsonValue& e : inks_root.items)
      if (!info_bool(&e, "process") && !info_string(&e, "name").empty()) spot_inks.push_back(info_string(&e, "name"));
  security = read_pdf_security_state(security_text);
  JsonValue forms_root;
  bool forms_present = false;
  const bool forms_parsed = !forms_text.empty() && velowin::json_parse(forms_text, &forms_root, nullptr) && forms_root.is_object();
  if (forms_parsed) forms_present = info_bool(&forms_root, "acroForm");

  // Document entries.
  const std::string header = info_string(info, "headerVersion"), catalog = info_string(info, "catalogVersion");
  const std::string version = info_string(info, "version");
  // The note needs both versions and a difference between them: header 1.4 with catalog 1.7
  // explains the raise, while equal values or a missing one give no note. An unknown version keeps
  // an empty value, which doc_info_line writes as a dash.
  document.push_back({tr("Version"), version.empty() ? std::string() : "PDF " + version,
                      !header.empty() && !catalog.empty() && header != catalog
                          ? fill_format(tr("The %%PDF header says %s; the catalog’s /Version raises it to %s."),
                                        {header, catalog})
                          : std::string()});
  const long long pages = info_int(info, "pageCount");
  document.push_back({tr("Pages"), decimal(pages), ""});
  if (const JsonValue* sizes = info_array(info, "sizes")) {
    const std::size_t n = sizes->items.size();
    for (std::size_t i = 0; i < n; ++i) {
      const JsonValue* s = &sizes->items[i];
      const double w = info_number(s, "w"), h = info_number(s, "h"), cw = info_number(s, "cropW"), ch = info_number(s, "cropH");
      std::string value = format_page_size(w, h, cw, ch, int(info_int(s, "rotate")));
      // A document with one page size shows the bare size. With two or more, the value also says
      // how many pages have it and where it first occurs, such as "…  — 3 pages, from page 5", and
      // the labels are numbered from 1.
      if (n >= 2) {
        const long long count = info_int(s, "count");
        value = fill_format(tr_plural("%s  — %d page, from page %s", "%s  — %d pages, from page %s", count),
                            {value, decimal(count), decimal(info_int(s, "firstPage"))});
      }
      const std::string note =
          cw > 0 && ch > 0 ? fill_format(tr("Crop box %s × %s pt on a media box of %s × %s pt."),
                                         {format_points(cw), format_points(ch), format_points(w), format_points(h)})
                           : std::string();
      const std::string label =
          n == 1 ? std::string(tr("Page Size")) : fill_format(tr("Page Size %s"), {decimal((long long)i + 1)});
      document.push_back({label, value, note});
    }
  }
  if (const long long cropped = info_int(info, "croppedPages"); cropped > 0)
    document.push_back({tr("Cropped Pages"), decimal(cropped),
                        tr("Pages whose crop box differs from their media box: the page is shown smaller than the sheet "
                           "it is defined on.")});
  const double file_size = info_number(info, "fileSize");
  // Whole bytes, reused in the signature notes below. A size whose magnitude reaches 9e18 becomes
  // 0, as it would not fit the cast reliably.
  const long long Z = std::abs(file_size) < 9e18 ? (long long)std::trunc(file_size) : 0;
  document.push_back({tr("File Size"), format_file_size(double(Z)), ""});
  document.push_back({tr("Objects"), decimal(info_int(info, "objects")), tr("The highest object number the original file uses.")});
  document.push_back({tr("Fast Web View"), info_bool(info, "linearized") ? tr("Yes (linearized)") : tr("No"), ""});
  {
    // Three outcomes are kept apart: true, false, and no statement in the file. The last has an
    // empty value and a note, which info_bool could not have distinguished from "No".
    const JsonValue* tagged = info_member(info, "tagged", JsonValue::kBool);
    document.push_back({tr("Tagged PDF"), tagged ? (tagged->boolean ? tr("Yes") : tr("No")) : std::string(),
                        tagged ? std::string() : tr("The file states no /MarkInfo /Marked.")});
  }
  const std::string pdfa = info_string(info, "pdfa");
  document.push_back({"PDF/A", pdfa.empty() ? std::string() : fill_format(tr("Part %s"), {pdfa}),
                      pdfa.empty() ? tr("The file’s XMP claims no PDF/A conformance.") : tr("As claimed by the file’s own XMP (pdfaid).")});
  if (const auto intents = info_strings(info, "outputIntents"); !intents.empty())
    document.push_back({tr("Output Intent"), list_text(intents), ""});
  document.push_back({tr("XMP Metadata"), info_bool(info, "xmp") ? tr("Present") : tr("None"), ""});
  const bool outline = info_bool(info, "outline");
  document.push_back({tr("Bookmarks"), outline ? tr("Present") : tr("None"), outline ? tr("See the Bookmarks palette.") : ""});
  {
    // The detailed row needs a parsed forms text that declares a form and lists at least one
    // field. Otherwise the row falls back to the acroForm flag of the info text, so a form can
    // still be reported as present without a field count.
    const JsonValue* fields = forms_parsed ? info_array(&forms_root, "fields") : nullptr;
    if (forms_present && fields && !fields->items.empty()) {
      const long long T = (long long)fields->items.size();
      long long F = 0;
      for (const JsonValue& f : fields->items)
        if (info_bool(&f, "fillable")) ++F;
      // The plural form follows the total, not the fillable count: 5 fields of which 3 can be
      // filled give "5 fields, 3 fillable". tr_plural only picks the pattern, and fill_format puts
      // in both numbers.
      const std::string value =
          F == T ? tr_count("%d field, all fillable", "%d fields, all fillable", T)
                 : fill_format(tr_plural("%d field, %s fillable", "%d fields, %s fillable", T), {decimal(T), decimal(F)});
      std::string note = tr("Click a field on the page to fill it. Text fields and check boxes can be filled; radio "
                            "groups, drop-downs, list boxes, buttons and signature fields cannot yet.");
      const bool xfa = info_bool(&forms_root, "xfa"), calc = info_bool(&forms_root, "calcOrder");
      // Conditions that do not hold contribute empty strings, which sentences_text skips, so the
      // note has no stray spaces.
      note = sentences_text({note, xfa ? tr("This document also carries an XFA form, which is not read.") : "",
                             calc ? tr("Its JavaScript calculations are never run.") : ""});
      if (const auto std14 = info_strings(&forms_root, "std14"); !std14.empty()) {
        // Appended directly because it is a separate block with its own blank line, not another
        // sentence. The newline goes before each bullet except the first, since the heading
        // already ends in one.
        note += tr("\n\nStandard-font resolutions:\n");
        for (std::size_t i = 0; i < std14.size(); ++i) note += (i ? "\n" : "") + std::string("\xE2\x80\xA2 ") + std14[i];
      }
      document.push_back({tr("Form Fields"), value, note});
    } else {
      document.push_back({tr("Form Fields"), info_bool(info, "acroForm") ? tr("Present") : tr("None"), ""});
    }
  }
  document.push_back({tr("Attachments"), info_bool(info, "attachments") ? tr("Present") : tr("None"), ""});
  if (const JsonValue* S = info_member(info, "signatures", JsonValue::kObject)) {
    const std::string R = tr("This app reads the signature from the file’s /AcroForm; it does not validate it.");
    const long long C = info_int(S, "count");
    // Without signatures, empty signature fields are reported first, and the form's declaration
    // that signatures exist is consulted only when there are none. If neither holds, no summary
    // row is added.
    if (C < 1) {
      if (const long long E = info_int(S, "emptyFields"); E > 0)
        document.push_back({tr("Signature Fields"), tr_count("%d, unsigned", "%d, unsigned", E),
                            tr("The form carries signature fields that were never signed, so there is no signature in "
                               "this document.")});
      else if (info_bool(S, "signaturesExist"))
        document.push_back({tr("Digital Signatures"), tr("Declared, none found"),
                            tr("The /AcroForm sets /SigFlags SignaturesExist, but no signature field in the form "
                               "carries a signature. Fields held in XFA form data are not read.")});
    } else {
      const bool doc_level = info_bool(S, "documentLevel");
      document.push_back(
          {tr("Digital Signatures"),
           doc_level ? tr_count("%d signature — document level", "%d signatures — document level", C)
                     : tr_count("%d signature", "%d signatures", C),
           sentences_text({doc_level ? tr("The signature digests the bytes of this file, so Save As / Export a Copy (which "
                                          "rebuilds the file and renumbers its objects) invalidates it; Save keeps it.")
                                     : tr("No signature field here digests this file’s own bytes."),
                           R})});
    }
    // Runs apart from the count above, so listed fields get their rows whatever the summary said.
    if (const JsonValue* fields = info_array(S, "fields")) {
      long long i = 0;
      for (const JsonValue& f : fields->items) {
        ++i;
        const long long page = info_int(&f, "page");
        // Missing parts vanish together with their dash, and a page below 1 counts as unknown.
        // With just a date and page 3 the value is the date, a dash and "page 3"; with nothing at
        // all it becomes "Unnamed".
        std::string value = join({info_string(&f, "signer"), info_string(&f, "date"),
                                  page > 0 ? fill_format(tr("page %s"), {decimal(page)}) : std::string()},
                                 " \xE2\x80\x94 ");
        if (value.empty()) value = tr("Unnamed");
        std::vector<std::string> note;
        if (const std::string n = info_string(&f, "field"); !n.empty())
          note.push_back(fill_format(tr("Field “%s”."), {n}));
        if (const std::string n = info_string(&f, "subFilter"); !n.empty()) note.push_back("/SubFilter " + n + ".");
        if (const std::string n = info_string(&f, "reason"); !n.empty())
          note.push_back(fill_format(tr("Reason: %s."), {n}));
        // A missing number and a real zero both read as 0 here, so presence is tested separately
        // first. Running past the end is then checked before full coverage. The remaining case is
        // partial coverage: 900 covered bytes in a file of 1000 reads "the first 900 of 1000
        // bytes".
        const long long B = info_int(&f, "coveredBytes");
        if (!info_member(&f, "coveredBytes", JsonValue::kNumber))
          note.push_back(tr("It states no /ByteRange."));
        else if (info_bool(&f, "beyondEndOfFile"))
          note.push_back(fill_format(tr_plural("Its /ByteRange ends at byte %s, past the end of the %d-byte file — the file "
                                               "changed after it was signed.",
                                               "Its /ByteRange ends at byte %s, past the end of the %d-byte file — the file "
                                               "changed after it was signed.",
                                               Z),
                                     {decimal(B), decimal(Z)}));
        else if (info_bool(&f, "coversWholeFile"))
          note.push_back(tr_count("Its /ByteRange covers all %d bytes of the file.",
                                  "Its /ByteRange covers all %d bytes of the file.", B));
        else
          note.push_back(fill_format(tr_plural("Its /ByteRange covers the first %s of %d bytes: the file was updated after "
                                               "it was signed.",
                                               "Its /ByteRange covers the first %s of %d bytes: the file was updated after "
                                               "it was signed.",
                                               Z),
                                     {decimal(B), decimal(Z)}));
        note.push_back(tr("The signer name is the file’s own claim."));
        note.push_back(R);
        document.push_back({C == 1 ? std::string(tr("Signed By")) : fill_format(tr("Signature %s"), {decimal(i)}), value,
                            sentences_text(note)});
      }
    }
  }
  // Metadata.
  if (const JsonValue* meta = info_array(info, "meta"))
    for (const JsonValue& m : meta->items) {
      // Two date keys get readable, translated labels; other keys are shown exactly as the host
      // gives them.
      std::string key = info_string(&m, "key");
      if (key == "CreationDate") key = tr("Created");
      else if (key == "ModDate") key = tr("Modified");
      metadata.push_back({key, info_string(&m, "value"), ""});
    }
  // Fonts.
  if (const JsonValue* list = info_array(info, "fonts"))
    for (const JsonValue& e : list->items) {
      DocInfoFont f;
      f.embedded = info_bool(&e, "embedded");
      // The kind of font program is added for embedded fonts alone, because the others have no
      // program in the file to describe. The parts are joined here once, so both the description
      // and the copy text can use them as a single fact.
      f.detail = join({font_kind_name(info_string(&e, "subtype")), cid_font_kind_name(info_string(&e, "cidSubtype")),
                       info_string(&e, "ordering"), f.embedded ? info_string(&e, "programKind") : std::string()},
                      " \xC2\xB7 ");
      const std::string name = info_string(&e, "name");
      f.name = name.empty() ? std::string(tr("(unnamed font resource)")) : name;
      f.encoding = info_string(&e, "encoding");
      f.subset = info_bool(&e, "subset");
      f.type3 = info_bool(&e, "type3");
      f.unreadable = info_bool(&e, "unreadable");
      f.pages = int(info_int(&e, "pages"));
      std::string family = info_string(&e, "family");
      // Uses the raw name, which may be empty, and not the placeholder stored in f.name; the
      // placeholder could not match a request.
      if (family.empty()) family = name;
      auto resolution = [&resolutions](const std::string& n) {
        for (const auto& [req, res] : resolutions)
          if (req == n) return res;
        return std::string();
      };
      // The full name is tried before the family, so the more specific request wins. The
      // substituted flag accepts either one and does not need a resolved name, which is why it can
      // be true while shown_as is empty.
      f.shown_as = resolution(name);
      if (f.shown_as.empty()) f.shown_as = resolution(family);
      f.substituted = requested.count(name) || requested.count(family);
      fonts.push_back(std::move(f));
    }
  if (const JsonValue* list = info_array(info, "colorSpaces"))
    for (const JsonValue& e : list->items) {
      DocInfoColourSpace c;
      c.name = info_string(&e, "family");
      if (c.name.empty()) c.name = tr("Unknown");
      c.detail = info_string(&e, "detail");
      c.components = int(info_int(&e, "components"));
      c.pages = int(info_int(&e, "pages"));
      c.from_image = info_bool(&e, "fromImage");
      colour_spaces.push_back(std::move(c));
    }
  // Images and transparency.
  const JsonValue* I = info_member(info, "images", JsonValue::kObject);
  const JsonValue* T = info_member(info, "transparency", JsonValue::kObject);
  // The images and transparency objects may both be null. The readers then return zero or false,
  // so the report still states 0 images and no transparency.
  const long long count = info_int(I, "count");
  images.push_back({tr("Images"), decimal(count), ""});
  if (count > 0) {
    images.push_back({tr("Colour Spaces"), list_text(info_strings(I, "spaces")), ""});
    // Values that are not finite numbers are skipped, and 8 is written as "8-bit". With nothing
    // usable the row remains, with an empty value.
    std::vector<std::string> bpc;
    if (const JsonValue* a = info_array(I, "bpc"))
      for (const JsonValue& b : a->items)
        if (b.is_number() && std::isfinite(b.number) && std::abs(b.number) < 9e18)
          bpc.push_back(fill_format(tr("%s-bit"), {decimal((long long)b.number)}));
    images.push_back({tr("Bit Depth"), list_text(bpc), ""});
    images.push_back({tr("Compression"), list_text(info_strings(I, "filters")), ""});
    if (const long long v = info_int(I, "withAlpha"); v > 0)
      images.push_back({tr("With Transparency"), decimal(v), tr("Images carrying an /SMask or a /Mask.")});
    if (const long long v = info_int(I, "stencilMasks"); v > 0) images.push_back({tr("Stencil Masks"), decimal(v), ""});
    if (const long long v = info_int(I, "maxPixels"); v > 0) images.push_back({tr("Largest Image"), tr_count("%d pixels", "%d pixels", v), ""});
  }
  images.push_back({tr("Transparency"), info_bool(T, "any") ? tr("Yes") : tr("No"), ""});
  if (const long long v = info_int(T, "pageGroups"); v > 0)
    images.push_back({tr("Page Groups"), decimal(v), tr("Pages carrying a /Group with /S /Transparency.")});
  if (const long long v = info_int(T, "softMasks"); v > 0)
    images.push_back({tr("Soft Masks"), decimal(v), tr("Graphics states setting an /SMask other than /None.")});
  if (const long long v = info_int(T, "constantAlpha"); v > 0)
    images.push_back({tr("Constant Alpha"), decimal(v), tr("Graphics states whose /CA or /ca is below 1.")});
  if (const auto modes = info_strings(T, "blendModes"); !modes.empty())
    images.push_back({tr("Blend Modes"), list_text(modes), ""});
  // Scan note and summary.
  const long long scanned = info_int(info, "scannedPages");
  // Warns that facts gathered page by page may be incomplete. When the scan reached every page,
  // scan_note stays empty from clear().
  if (scanned < pages)
    scan_note = fill_format(
        tr_plural("Only the first %s of %d pages were examined.", "Only the first %s of %d pages were examined.", pages),
        {decimal(scanned), decimal(pages)});
  // The total comes from the list built above, but the number not embedded is the host's own
  // figure. The page phrase is pluralised by itself and the sentence by the font total, as in "12
  // pages · 5 fonts, 2 NOT embedded."
  const long long N = (long long)fonts.size(), M = info_int(info, "fontsNotEmbedded");
  if (N > 0 && M <= 0)
    summary = fill_format(tr_plural("%s · %d fonts, all embedded.", "%s · %d fonts, all embedded.", N),
                          {pages_text(pages), decimal(N)});
  else if (N > 0)
    summary = fill_format(tr_plural("%s · %d fonts, %s NOT embedded.", "%s · %d fonts, %s NOT embedded.", N),
                          {pages_text(pages), decimal(N), decimal(M)});
  else
    summary = fill_format(tr("%s · no fonts declared."), {pages_text(pages)});
}

// An empty result means the report can be shown. The order matters: an unread document also has no
// entries, so loaded is tested before emptiness. An empty document list then means build() gave up
// early, because a successful build adds at least the version row.
std::string DocInfoModel::status_text() const {
  if (!has_document) return tr("No open document.");
  if (!loaded) return tr("Reading this document’s properties…");
  if (document.empty()) return tr("This document has no properties to show.");
  return std::string();
}

// -- Sections and the copy text

std::vector<DocInfoSection> doc_info_sections(const DocInfoModel& m) {
  std::vector<DocInfoSection> out;
  // While its report is read there is nothing to tell yet, not even that it declares no fonts.
  if (m.has_document && !m.loaded) return out;
  if (!m.document.empty()) out.push_back({tr("Document"), m.document, "", false});
  // When the security state is not known the section is left out altogether, so the report does
  // not claim that the file is unencrypted.
  if (m.security.known) {
    DocInfoSection s{tr("SECURITY"), {}, "", true};
    const PdfSecurityState& sec = m.security;
    s.entries.push_back({tr("Encrypted"),
                         sec.encrypted ? (sec.method.empty() ? std::string(tr("Yes")) : fill_format(tr("Yes (%s)"), {sec.method}))
                                       : tr("No"),
                         ""});
    if (sec.encrypted) {
      // Same order as kPermissionLabels. The permission rows appear for encrypted files alone;
      // otherwise the single "Encrypted" row says it.
      const bool allowed[5] = {sec.allow_print, sec.allow_copy, sec.allow_assemble, sec.allow_annotate, sec.allow_forms};
      for (int i = 0; i < 5; ++i) s.entries.push_back({tr(kPermissionLabels[i]), allowed[i] ? tr("allowed") : tr("not allowed"), ""});
      // The empty label makes doc_info_line print the sentence by itself, without a colon.
      if (sec.requires_open_password) s.entries.push_back({"", tr("Requires a password to open"), ""});
    }
    out.push_back(std::move(s));
  }
  if (!m.metadata.empty()) out.push_back({tr("Metadata"), m.metadata, "", false});
  // Unlike the document, metadata and image sections, fonts and colour are added even when they
  // have no entries, and carry a sentence for that case.
  DocInfoSection fonts{tr("Fonts"), {}, tr("This document declares no fonts."), false};
  for (const DocInfoFont& f : m.fonts) {
    // The name, then its facts as a list, then how many pages use it.
    std::vector<std::string> facts{f.embedded ? tr("embedded") : tr("NOT embedded"), f.subset ? tr("subset") : "",
                                   f.detail, f.encoding};
    if (!f.shown_as.empty()) facts.push_back(fill_format(tr("shown as %s"), {f.shown_as}));
    else if (!f.embedded && !f.type3 && !f.unreadable && !f.substituted) facts.push_back(tr("exact system match"));
    // The whole fact sheet goes into the label, so value and note stay empty. For a Type 1 font
    // that is not embedded and was never requested, this gives "Helvetica — NOT embedded, Type 1,
    // exact system match (3 pages)"; the empty subset and encoding facts are dropped by list_text.
    const std::string label = f.name + " \xE2\x80\x94 " + list_text(facts) + " (" + pages_text(f.pages) + ")";
    fonts.entries.push_back({label, "", ""});
  }
  out.push_back(std::move(fonts));
  DocInfoSection colour{tr("Colour"), {}, tr("No colour space is named by this document’s resources."), false};
  // Optional parts are appended in a fixed order, for example "ICCBased (3 comp.) · 4 pages ·
  // images" when there is no detail.
  for (const DocInfoColourSpace& c : m.colour_spaces) {
    std::string label = c.name;
    if (c.components > 0) label += " (" + tr_count("%d comp.", "%d comp.", c.components) + ")";
    if (!c.detail.empty()) label += " \xE2\x80\x94 " + c.detail;
    label += " \xC2\xB7 " + pages_text(c.pages);
    if (c.from_image) label += " \xC2\xB7 " + std::string(tr("images"));
    colour.entries.push_back({label, "", ""});
  }
  if (!m.spot_inks.empty()) colour.entries.push_back({tr("Spot inks"), list_text(m.spot_inks), ""});
  out.push_back(std::move(colour));
  if (!m.images.empty()) out.push_back({tr("Images & Transparency"), m.images, "", false});
  return out;
}

// An empty value is written as a dash, so an unknown version reads "Version: —" and does not look
// cut off.
std::string doc_info_line(const DocInfoEntry& e) {
  if (e.label.empty()) return e.value;
  return fill_format(tr("%s: %s"), {e.label, e.value.empty() ? std::string("\xE2\x80\x94") : e.value});
}

std::string doc_info_text(const DocInfoModel& m) {
  std::string out;
  for (const DocInfoSection& s : doc_info_sections(m)) {
    // Sections without entries are skipped, so their "declares no fonts" kind of sentence does not
    // reach the copied text.
    if (s.entries.empty()) continue;
    out += upper_text(s.title) + "\n";
    for (const DocInfoEntry& e : s.entries) out += "  " + doc_info_line(e) + "\n";
    out += "\n";
  }
  return out;
}

bool DocInfoModel::copy_to_clipboard() const {
  const std::string text = doc_info_text(*this);
  // With nothing to copy, the clipboard keeps what it held and the caller gets false, the same
  // result as a failed write.
  if (text.empty()) return false;
  return velo::clipboard_write_text(text);
}

}  // namespace veloui
