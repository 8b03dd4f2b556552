// What the palettes show of an open document: the signature listing and the document
// report, read from the document as edited, with tolerant reads of loose PDF values (a missing
// or mistyped value reads as empty) and hand-written JSON.
#pragma once

#include <array>
#include <cstdint>
#include <compare>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "document/page_stamp_cache.h"
#include "edit/forms/field_walk.h"

namespace pdfm {
class Doc;
}

namespace pdfd {

// -- Tolerant reads and small helpers

// A PDF text string as UTF-8; empty for any other value.
std::string string_text(QPDFObjectHandle h);
// D:YYYYMMDDHHmmSSOHH'mm' as "YYYY-MM-DD HH:mm:SS +HH:mm", as far as the date has digits; a
// text that does not begin with four digits comes back unchanged.
std::string readable_pdf_date(const std::string& text);
// The nearest usable box of the key on the dictionary or its /Parent chain (64 dictionaries at
// most), normalised to (x0, y0, x1, y1).
bool inherited_box(QPDFObjectHandle dict, const std::string& key, std::array<double, 4>* out);
// ABCDEF+Name: true with the family Name; any other name is its own family.
bool split_subset_prefix(const std::string& name, std::string* family);

// JSON members sharing a first-member flag; a text member with an empty value writes nothing.
void json_member_bool(std::string& out, bool& first, const char* name, bool value);
void json_member_int(std::string& out, bool& first, const char* name, std::int64_t value);
void json_member_number(std::string& out, bool& first, const char* name, double value);
void json_member_text(std::string& out, bool& first, const char* name, const std::string& value);

// -- Signatures

struct SignatureField {
  std::string field;
  std::string subFilter;
  std::string signer;
  std::string date;
  std::string reason;
  std::int32_t page = 0;  // from 1; 0 when it cannot be told
  bool hasRange = false;
  std::int64_t coveredBytes = 0;
  bool coversWholeFile = false;
  bool beyondEndOfFile = false;
};

struct Signatures {
  bool sigFlagsPresent = false;
  std::int32_t sigFlags = 0;
  bool signaturesExist = false;
  bool appendOnly = false;
  std::int32_t count = 0;
  std::int32_t emptyFields = 0;
  bool documentLevel = false;
  std::vector<SignatureField> fields;
  bool has_any() const { return count > 0 || emptyFields > 0 || signaturesExist; }
};

// The end of a /ByteRange (the largest offset + length), or -1 when the range is unusable: not
// an array of at least one pair of integers 0 or more, or a pair whose end passes int64.
std::int64_t byte_range_end(QPDFObjectHandle range);
Signatures read_signatures(pdfm::Doc& doc);
// The same, `safe_point` asked before each field node; nothing when it answered false, which
// `stopped` then tells.
Signatures read_signatures(pdfm::Doc& doc, const std::function<bool()>& safe_point, bool* stopped);
std::string signatures_json(const Signatures& s);
// Whether the signatures report is worth making ahead of its asking: the document has no form
// (the report is made at once), or its form carries /SigFlags, as one a signer wrote or
// prepared does. A form without it, nearly always of text fields only, costs a walk of them all.
bool signatures_worth_reading_ahead(pdfm::Doc& doc);

// -- The document report

struct SizeGroup {
  double w = 0, h = 0, cropW = 0, cropH = 0;
  std::int32_t rotate = 0, count = 0, firstPage = 0;
};

struct FontEntry {
  std::string name, family, subtype, cidSubtype, encoding, ordering, program, programKind;
  bool subset = false, embedded = false, type3 = false, unreadable = false, inForm = false;
  std::int32_t pages = 0;
};

struct ColorSpaceEntry {
  std::string family, detail;
  std::int32_t components = 0, pages = 0;
  bool fromImage = false;
};

struct DocReport {
  bool valid = false;
  std::string version, headerVersion, catalogVersion;
  std::int64_t fileSize = 0;
  std::int32_t objects = 0;
  bool linearized = false, xmp = false;
  std::string pdfa;
  std::int32_t tagged = -1;
  bool outline = false, acroForm = false, attachments = false;
  Signatures signatures;
  std::vector<std::string> outputIntents;
  bool encrypted = false;
  std::int32_t R = 0, P = 0, V = 0;
  std::string streamMethod, stringMethod;
  bool print = false, printHighRes = false, extract = false, accessibility = false, modify = false,
       annotate = false, fillForms = false, assemble = false;
  std::int32_t pageCount = 0, scannedPages = 0, croppedPages = 0;
  std::vector<SizeGroup> sizes;
  std::vector<std::pair<std::string, std::string>> meta;
  std::vector<FontEntry> fonts;
  std::int32_t fontsEmbedded = 0, fontsNotEmbedded = 0;
  std::vector<ColorSpaceEntry> colorSpaces;
  struct {
    std::int32_t count = 0, withAlpha = 0, stencilMasks = 0;
    std::int64_t maxPixels = 0;
    std::set<std::int32_t> bpc;
    std::set<std::string> filters, spaces;
  } images;
  struct {
    bool any = false;
    std::int32_t pageGroups = 0, softMasks = 0, constantAlpha = 0;
    std::set<std::string> blendModes;
  } transparency;
  std::vector<std::string> notes;
};

// Decoded XMP past this many bytes is not read.
inline constexpr std::size_t kMaxXmpBytes = std::size_t{16} << 20;

// What one page brings to the report's fonts, colour spaces, images and transparency, as indices
// into the tables of PageFactSets: a long document's pages share a few of these.
struct PageFacts {
  struct Use {
    std::uint32_t variant = 0;
    std::int32_t num = 0, gen = 0;  // the object counted once across the pages; 0 0 when direct
    bool indirect = false;
    auto operator<=>(const Use&) const = default;
  };
  bool sized = true;  // the page's dictionary was read
  bool group = false;  // a transparency group
  std::vector<std::pair<std::uint32_t, bool>> fonts;  // font variant, all its uses in forms; a name once
  std::vector<std::uint32_t> spaces;                  // the resources' colour spaces, each once
  std::vector<Use> images, states;
  std::string failure;  // why the page could not be read to its end
  auto operator<=>(const PageFacts&) const = default;
};

// The facts of pages, each kept once, and the tables of what they name.
class PageFactSets {
 public:
  struct Image {
    bool bpcKnown = false, stencil = false, alpha = false, pixelsKnown = false;
    std::int32_t bpc = 0, space = -1;
    std::int64_t pixels = 0;
    std::vector<std::string> filters;
    auto operator<=>(const Image&) const = default;
  };
  struct State {
    bool softMask = false;
    std::int32_t alphas = 0;
    std::vector<std::string> blendModes;
    auto operator<=>(const State&) const = default;
  };
  struct Font {
    FontEntry entry;       // without pages or inForm
    std::uint32_t key = 0;  // what the report groups by
  };

  std::uint32_t intern(PageFacts facts);
  const PageFacts& facts(std::uint32_t set) const { return sets_[set]; }
  std::size_t size() const { return sets_.size(); }
  void clear();
  void keep_only(const std::vector<bool>& used, std::vector<std::int64_t>* renumbered);

  std::uint32_t font(const std::string& key, FontEntry entry);
  std::uint32_t space(const std::string& key, ColorSpaceEntry entry);
  std::uint32_t image(Image image);
  std::uint32_t state(State state);
  const Font& font_at(std::uint32_t i) const { return fonts_[i]; }
  std::size_t font_keys() const { return font_keys_.size(); }
  const ColorSpaceEntry& space_at(std::uint32_t i) const { return spaces_[i].second; }
  std::size_t spaces() const { return spaces_.size(); }
  const Image& image_at(std::uint32_t i) const { return images_[i]; }
  const State& state_at(std::uint32_t i) const { return states_[i]; }
  std::size_t bytes() const;

 private:
  struct Less {
    const std::vector<PageFacts>* sets;
    bool operator()(std::uint32_t a, std::uint32_t b) const { return (*sets)[a] < (*sets)[b]; }
  };
  std::vector<PageFacts> sets_;
  std::set<std::uint32_t, Less> set_index_{Less{&sets_}};
  std::vector<Font> fonts_;
  std::map<std::string, std::uint32_t> font_keys_;
  std::map<std::pair<std::uint32_t, std::string>, std::uint32_t> font_index_;  // key, entry's texts
  std::vector<std::pair<std::string, ColorSpaceEntry>> spaces_;
  std::map<std::string, std::uint32_t> space_index_;
  std::vector<Image> images_;
  std::map<Image, std::uint32_t> image_index_;
  std::vector<State> states_;
  std::map<State, std::uint32_t> state_index_;
};

// What the report read of each page, kept between reports of one document: after an edit only
// the pages it changed are read again. Used under the document's lock.
class ReportPageCache {
 public:
  pdfm::PageSetCache<PageFactSets> pages;
  std::int64_t pages_read = 0;  // over its life
};

DocReport build_report(pdfm::Doc& doc, std::int32_t pageLimit);
// The same, `safe_point` asked before each page and each signature field node; an invalid report
// when it answered false, which `stopped` then tells. With `cache`, the pages it knows as they are
// are not read, and those read are kept in it; an edit let in by `safe_point` while a page was
// read also ends it so.
DocReport build_report(pdfm::Doc& doc, std::int32_t pageLimit, const std::function<bool()>& safe_point, bool* stopped,
                       ReportPageCache* cache = nullptr);
std::string report_json(const DocReport& r);
std::string pdfa_claim(const std::string& xmp);
std::string encryption_method_name(int method);
std::string font_encoding_text(QPDFObjectHandle font);

}  // namespace pdfd
