#include "document/font_inventory.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "document/limits.h"
#include "foundation/utf.h"
#include "pdf/interp/font_typeface.h"
#include "pdf/model/page_scan.h"
#include "pdf/model/walk_reader.h"
#include "pdf/text/cff_reader.h"
#include "pdf/text/cid_cmap.h"
#include "pdf/text/font_family.h"
#include "pdf/text/font_program.h"
#include "pdf/text/installed_font.h"
#include "pdf/text/page_text_model.h"
#include "pdf/text/stream_bytes.h"
#include "pdf/text/text_font.h"
#include "pdf/text/tounicode.h"
#include "projection/projector.h"
#include "scene/render/text/font_registry.h"

namespace pdfm {

class FontDictReader {
 public:
  // The font's dictionary as read from the bytes, without its width arrays (a /Type0 font's
  // descendants read the same way); `font` itself when it cannot be read so.
  QPDFObjectHandle read(const Doc& doc, QPDFObjectHandle font) {
    try {
      return read_object(doc, font, 0);
    } catch (const std::exception&) {
      return font;  // QPDF then reads it, and reports what is wrong with it, as before
    }
  }

  // An XObject written as a stream, read from the bytes without QPDF parsing it: whether it is a
  // form and, when it is, its /Resources. False when it is to be read through QPDF.
  bool read_xobject(const Doc& doc, QPDFObjectHandle x, bool* form, QPDFObjectHandle* resources) {
    try {
      size_t at = 0;
      ScannedDict scanned;
      if (!locate(doc, x, &at) || !scan_stream_dictionary(doc.read_bytes(), at, x.getObjGen(), &scanned)) return false;
      *form = scanned_value(*qpdf_, scanned, "/Subtype").isNameAndEquals("/Form");
      *resources = *form ? scanned_value(*qpdf_, scanned, "/Resources") : QPDFObjectHandle::newNull();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

 private:
  struct Written {
    int object = 0;
    int generation = 0;
    long long offset = 0;
    bool operator<(const Written& o) const {
      return object != o.object ? object < o.object : generation < o.generation;
    }
  };

  // The entries the listing reads. Others are left out, unparsed: the glyph widths, often
  // thousands of numbers, and the objects (encodings, ToUnicode streams) that QPDF would parse
  // and keep merely to put them in the copy.
  static bool kept(const std::string& key) {
    return key == "/Type" || key == "/Subtype" || key == "/BaseFont" || key == "/DescendantFonts" ||
           key == "/FontDescriptor";
  }

  // The objects written outside object streams, taken once per opened state of the document.
  // Only a sound, unencrypted file qualifies: what QPDF repaired, or strings it decrypts, it
  // reads differently from the bytes.
  bool index(const Doc& doc) {
    if (doc.qpdf.get() == qpdf_ && doc.serial == serial_ && doc.read_bytes().data() == data_ && doc.read_bytes().size() == size_)
      return usable_;
    qpdf_ = doc.qpdf.get();
    serial_ = doc.serial;
    data_ = doc.read_bytes().data();
    size_ = doc.read_bytes().size();
    usable_ = false;
    written_.clear();
    offsets_.clear();
    if (!qpdf_ || doc.bytes.empty() || doc.model.damaged || doc.model.tree_recovered || qpdf_->isEncrypted()) return false;
    base_ = offset_base(doc.read_bytes());
    const std::map<QPDFObjGen, QPDFXRefEntry> table = qpdf_->getXRefTable();
    written_.reserve(table.size());
    offsets_.reserve(table.size());
    for (const auto& [og, entry] : table) {
      if (entry.getType() != 1) continue;
      written_.push_back({og.getObj(), og.getGen(), entry.getOffset()});
      offsets_.push_back(entry.getOffset());
    }
    // The table is in object order already; the ends are wanted in file order.
    std::sort(offsets_.begin(), offsets_.end());
    usable_ = !written_.empty();
    return usable_;
  }

  // Where the indirect object `h` of the document's own file is written in the bytes, when it
  // is read from them at all.
  bool locate(const Doc& doc, QPDFObjectHandle h, size_t* at) {
    if (!h.isIndirect() || !index(doc) || h.getOwningQPDF() != qpdf_) return false;
    const QPDFObjGen og = h.getObjGen();
    if (doc.model.overrides.count({og.getObj(), og.getGen()})) return false;
    const auto it = std::lower_bound(written_.begin(), written_.end(), Written{og.getObj(), og.getGen(), 0});
    if (it == written_.end() || it->object != og.getObj() || it->generation != og.getGen()) return false;
    const long long size = static_cast<long long>(size_ - base_);
    if (it->offset <= 0 || it->offset >= size) return false;
    const auto next = std::upper_bound(offsets_.begin(), offsets_.end(), it->offset);
    const long long end = next == offsets_.end() ? size : std::min(*next, size);
    if (end - it->offset > static_cast<long long>(velo::limits::kMaxScannedFontBytes)) return false;
    *at = static_cast<size_t>(it->offset) + base_;
    return true;
  }

  QPDFObjectHandle read_object(const Doc& doc, QPDFObjectHandle font, int depth) {
    size_t at = 0;
    ScannedDict scanned;
    if (!locate(doc, font, &at) || !scan_dictionary_object(doc.read_bytes(), at, font.getObjGen(), &scanned)) return font;
    // Made from a map: replaceKey would resolve each reference it is given.
    std::map<std::string, QPDFObjectHandle> entries;
    for (const auto& [key, text] : scanned.values) {
      if (!kept(key)) continue;
      QPDFObjectHandle value = scanned_value(*qpdf_, scanned, key);
      if (key == "/DescendantFonts" && depth == 0 && value.isArray()) {
        std::vector<QPDFObjectHandle> items = value.getArrayAsVector();
        for (QPDFObjectHandle& item : items) item = read_object(doc, item, depth + 1);
        value = QPDFObjectHandle::newArray(items);
      }
      entries.emplace(key, value);
    }
    return QPDFObjectHandle::newDictionary(entries);
  }

  QPDF* qpdf_ = nullptr;
  std::uint64_t serial_ = 0;
  const char* data_ = nullptr;
  size_t size_ = 0;
  size_t base_ = 0;
  bool usable_ = false;
  std::vector<Written> written_;  // by object and generation
  std::vector<long long> offsets_;  // ascending: where each written object ends the one before
};

namespace {

const std::shared_ptr<pdft::PlatformFontMgr>& platform_mgr() {
  static const std::shared_ptr<pdft::PlatformFontMgr> mgr = pdft::PlatformFontMgr::shared();
  return mgr;
}

std::string name_of(QPDFObjectHandle h) {
  if (!h.isName()) return {};
  std::string n = h.getName();
  return n.size() > 1 && n[0] == '/' ? n.substr(1) : (n == "/" ? std::string() : n);
}

void put16(std::string& s, unsigned v) {
  s.push_back(char((v >> 8) & 0xFF));
  s.push_back(char(v & 0xFF));
}
void put32(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

bool is_sfnt(const std::vector<std::uint8_t>& b) {
  if (b.size() < 12) return false;
  const std::uint32_t v = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  return v == 0x00010000u || v == 0x74727565u /* true */ || v == 0x4F54544Fu /* OTTO */;
}

// Code point -> glyph id of a simple font's codes: codes 0-255 in order with a glyph and a
// one-code-point text.
UnicodeToGid simple_font_map(QPDFObjectHandle font) {
  UnicodeToGid map;
  auto tf = pdft::load_text_font(font);
  if (!tf || tf->kind != pdft::TextFont::Simple) return map;
  for (int code = 0; code < 256; ++code) {
    const std::uint16_t gid = tf->gids[std::size_t(code)];
    if (gid == 0) continue;
    const unsigned cp = single_code_point(tf->texts[std::size_t(code)]);
    if (cp == 0) continue;
    map.emplace(cp, gid);
  }
  return map;
}

// One walk over a page's fonts: the fonts listed and the forms walked, by object.
struct FontWalk {
  const Doc& doc;
  FontDictReader* reader;
  PageFonts& out;
  std::set<QPDFObjGen> listed;
  std::set<QPDFObjGen> walked;
  int forms = 0;
};

void add_font_use(FontWalk& walk, const std::string& name, QPDFObjectHandle font, bool in_form) {
  if (font.isIndirect() && walk.listed.count(font.getObjGen())) return;
  QPDFObjectHandle dict = walk.reader ? walk.reader->read(walk.doc, font) : font;
  // A form's null entries are no fonts, as its dictionary's key list leaves them out (a copy
  // read from the bytes is a dictionary, and asks QPDF nothing).
  if (in_form && dict.isNull()) return;
  if (font.isIndirect()) walk.listed.insert(font.getObjGen());
  PageFonts& out = walk.out;
  PageFontUse use;
  use.name = name;
  use.in_form = in_form;
  use.font = font;
  if (font.isIndirect()) {
    use.object = font.getObjectID();
    use.generation = font.getGeneration();
  }
  use.dict = dict;
  if (!dict.isDictionary()) {
    use.not_dictionary = true;
    ++out.unembedded_count;
    ++out.invalid_count;
    out.fonts.push_back(std::move(use));
    return;
  }
  use.base_font = name_of(dict.getKey("/BaseFont"));
  QPDFObjectHandle sub = dict.getKey("/Subtype");
  use.subtype = sub.isName() ? sub.getName() : std::string();
  if (use.subtype == "/Type3") {
    use.type3 = true;
    ++out.unembedded_count;
    ++out.type3_count;
    out.fonts.push_back(std::move(use));
    return;
  }
  const pdfp::FontProgram found = pdfp::font_program(dict, false);
  use.embedded = found.found;
  use.program_key = found.key;
  if (found.key == "/FontFile") {
    // A Type 1 program counts only when it converts: the renderer draws its CFF form. (A CFF
    // or TrueType program under this key is drawn as it is.)
    const pdfp::FontProgram read = pdfp::font_program(dict, true);
    if (!read.loaded || read.bytes.empty() || (read.type1 && !pdfp::convert_type1_cached(read.bytes)->ok)) {
      use.embedded = false;
      use.type1_unusable = true;
      ++out.type1_unusable_count;
    }
  }
  ++(use.embedded ? out.embedded_count : out.unembedded_count);
  out.fonts.push_back(std::move(use));
}

// The maps of one level of the walk as written: listing a dictionary's keys has QPDF parse every
// value to leave out nulls.
using Entries = std::vector<std::pair<std::string, QPDFObjectHandle>>;

Entries entries_of(QPDFObjectHandle map) {
  Entries out;
  if (map.isDictionary())
    for (auto& [key, value] : map.getDictAsMap()) out.emplace_back(key, std::move(value));
  return out;
}

}  // namespace

// One level of the walk: the page's own resources, or a form's.
struct PageFontWalk::Level {
  Entries fonts, xobjects;
  std::size_t font_at = 0, xobject_at = 0;
  std::string prefix;
  int depth = 1;  // of the forms this level lists
  bool in_form = false;
};

struct PageFontWalk::State {
  PageFonts out;
  FontWalk walk;
  std::vector<Level> levels;
  State(const Doc& doc, FontDictReader* reader) : walk{doc, reader, out, {}, {}, 0} {}
};

PageFontWalk::PageFontWalk(const Doc& doc, int page, FontDictReader* reader)
    : state_(std::make_unique<State>(doc, reader)) {
  state_->out.page = page;
  if (page < 0 || std::size_t(page) >= doc.model.pages.size()) return;
  const PageRec& rec = doc.model.pages[std::size_t(page)];
  Level top;
  // A report walks every page: their maps are read for it, not kept.
  pdfi::ResScope scratch;
  const pdfi::ResScope& resources = walk_resources(doc, rec, scratch) ? scratch : rec.resources_unkept(scratch);
  for (const auto& [name, ref] : resources.font) top.fonts.emplace_back(name, ref.handle);
  for (const auto& [name, ref] : resources.xobject) top.xobjects.emplace_back(name, ref.handle);
  state_->levels.push_back(std::move(top));
}

PageFontWalk::~PageFontWalk() = default;

bool PageFontWalk::done() const { return state_->levels.empty(); }

PageFonts& PageFontWalk::fonts() { return state_->out; }

void PageFontWalk::step() {
  FontWalk& walk = state_->walk;
  std::vector<Level>& levels = state_->levels;
  Level& level = levels.back();
  if (level.font_at < level.fonts.size()) {
    const auto& [key, font] = level.fonts[level.font_at++];
    add_font_use(walk, level.prefix + key, font, level.in_form);
    return;
  }
  // A form met again (each of a page's forms may list all the others) is known by its object
  // before its dictionary is read, and passed over as no step: reading it first made the walk
  // quadratic in the forms.
  while (level.xobject_at < level.xobjects.size()) {
    const QPDFObjectHandle& next = level.xobjects[level.xobject_at].second;
    if (!next.isIndirect() || !walk.walked.count(next.getObjGen())) break;
    ++level.xobject_at;
  }
  if (level.xobject_at >= level.xobjects.size()) {
    levels.pop_back();
    return;
  }
  auto [key, x] = level.xobjects[level.xobject_at++];
  bool form = false;
  QPDFObjectHandle resources;
  // An image's dictionary, read only to learn that it is no form, would stay parsed in QPDF.
  if (!walk.reader || !walk.reader->read_xobject(walk.doc, x, &form, &resources)) {
    form = x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Form");
    if (form) resources = x.getDict().getKey("/Resources");
  }
  if (!form) return;
  if (x.isIndirect()) walk.walked.insert(x.getObjGen());
  if (++walk.forms > velo::limits::kMaxFontFormsPerPage) return;
  if (level.depth > velo::limits::kMaxFontFormDepth || !resources.isDictionary()) return;
  Level inner;
  inner.prefix = level.prefix + key + ">";
  inner.depth = level.depth + 1;
  inner.in_form = true;
  inner.fonts = entries_of(resources.getKey("/Font"));
  inner.xobjects = entries_of(resources.getKey("/XObject"));
  levels.push_back(std::move(inner));
}

bool PageFontWalk::walk(int steps, std::chrono::steady_clock::time_point until) {
  try {
    for (int i = 0; !done(); ++i) {
      if (steps >= 0 && i >= steps) return false;
      if (i > 0 && until != std::chrono::steady_clock::time_point::max() && std::chrono::steady_clock::now() >= until)
        return false;
      step();
    }
  } catch (const std::exception&) {
    // What was listed before the damaged object stays.
    state_->levels.clear();
  }
  return true;
}

std::string font_family_name(const std::string& token_text, const std::string& name) {
  std::string out("pdf:");
  out.append(token_text).append(1, '/').append(name);
  return out;
}

long long unregister_document_fonts(int token) {
  svgscene::TextLayout layout;
  return layout.remove_family_prefix(font_family_name(std::to_string(token), ""));
}

namespace {

// Registers the fonts of one page that `state` has not met, under the names live text asks for
// (the projection writes them with the same functions); the first font a name meets keeps it.
void register_fonts_of(const PageRec& rec, int token, const pdft::PlatformFontMgr* mgr, FontRegistration& state,
                       pdfi::ResScope& scratch, svgscene::TextLayout& layout) {
  for (const auto& [name, ref] : rec.resources_unkept(scratch).font) {
    try {
      QPDFObjectHandle font = ref.handle;
      if (!font.isDictionary()) continue;
      const bool indirect = !ref.direct && ref.ref.getObj() != 0;
      const std::pair<int, int> key{ref.ref.getObj(), ref.ref.getGen()};
      if (state.names_done.count(name) && (!indirect || state.objects_done.count(key))) continue;
      gfx::TypefacePtr tf = typeface_for_font(font, mgr, state.cache);
      if (!tf) continue;
      if (indirect && state.objects_done.insert(key).second) {
        const std::string object_key = std::to_string(key.first) + "_" + std::to_string(key.second);
        layout.register_family(pdfp::object_family_name(token, object_key), tf);
        ++state.count;
      }
      if (state.names_done.insert(name).second) {
        layout.register_family(pdfp::resource_family_name(token, name), tf);
        ++state.count;
      }
    } catch (const std::exception&) {
      // A damaged font object is skipped like a font without a program.
    }
  }
}

}  // namespace

int register_document_fonts(Doc& doc, int token) {
  const auto& mgr = platform_mgr();
  if (!mgr) return 0;
  // A token re-used by a document that registers again keeps no stale family.
  unregister_document_fonts(token);
  FontRegistration state;
  svgscene::TextLayout layout;
  pdfi::ResScope scratch;  // the pages' maps, read for this walk and not kept
  for (const PageRec& rec : doc.model.pages) {
    if (rec.tombstone) continue;
    register_fonts_of(rec, token, mgr.get(), state, scratch, layout);
  }
  return state.count;
}

int register_page_fonts(Doc& doc, int token, const std::vector<int>& pages, FontRegistration& state) {
  // Pages shown again (every scroll asks) cost a look at their bits only.
  const bool all_done = std::all_of(pages.begin(), pages.end(), [&state](int page) {
    return page < 0 || (std::size_t(page) < state.pages_done.size() && state.pages_done[std::size_t(page)]);
  });
  if (all_done && state.started) return 0;
  const auto& mgr = platform_mgr();
  if (!mgr) return 0;
  if (!state.started) {
    unregister_document_fonts(token);
    state.started = true;
  }
  const int before = state.count;
  svgscene::TextLayout layout;
  pdfi::ResScope scratch;
  for (const int page : pages) {
    if (page < 0 || std::size_t(page) >= doc.model.pages.size()) continue;
    if (state.pages_done.size() <= std::size_t(page)) state.pages_done.resize(std::size_t(page) + 1, false);
    if (state.pages_done[std::size_t(page)]) continue;
    state.pages_done[std::size_t(page)] = true;
    const PageRec& rec = doc.model.pages[std::size_t(page)];
    if (!rec.tombstone) register_fonts_of(rec, token, mgr.get(), state, scratch, layout);
  }
  return state.count - before;
}

gfx::TypefacePtr typeface_for_font(QPDFObjectHandle font, const pdft::PlatformFontMgr* mgr, TypefaceCache& cache) {
  (void)mgr;  // typefaces of embedded programs come from their bytes, not from the system
  const bool indirect = font.isIndirect();
  const std::pair<int, int> key{indirect ? font.getObjectID() : 0, indirect ? font.getGeneration() : 0};
  if (indirect) {
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
  }
  gfx::TypefacePtr tf;
  pdfp::FontProgram prog = pdfp::font_program_of(font, true);
  if (prog.found && prog.loaded && !prog.bytes.empty()) {
    UnicodeToGid map;
    bool symbolic = false;
    if (prog.bare_cff && font.getKey("/Subtype").isNameAndEquals("/Type0")) {
      // A CID-keyed program has no glyph names for FreeType to make a character map from:
      // opened bare, no code point reaches a glyph and live text falls back to another face.
      // Wrapped into OpenType with the map from its ToUnicode, it draws its own glyphs.
      // The wrapper's character map holds the Basic Multilingual Plane only; rebuilt from the
      // whole map, mathematical letters and other code points beyond it reach their glyphs too.
      map = type0_unicode_to_gid(font, &prog.bytes);
      if (!map.empty())
        if (gfx::TypefacePtr wrapped = pdfi::typeface_from_cff(prog.bytes, name_of(font.getKey("/BaseFont")), &map)) {
          if (const auto& wb = wrapped->bytes())
            tf = typeface_from_embedded_program(std::vector<std::uint8_t>(wb->data(), wb->data() + wb->size()), &map, false);
          if (!tf) tf = wrapped;
        }
    } else if (prog.bare_cff) {
      // FreeType reaches a bare program's glyphs through their names alone: subsets that name
      // them "G6F" or "g12" reach none, and live text would fall back to another face. Wrapped
      // with the map the font's encoding gives, the program draws its own glyphs.
      map = simple_font_map(font);
      if (!map.empty()) tf = pdfi::typeface_from_cff(prog.bytes, name_of(font.getKey("/BaseFont")), &map);
    } else if (is_symbolic_truetype(font)) {
      map = simple_font_map(font);
      symbolic = true;
    } else {
      map = type0_unicode_to_gid(font);
    }
    if (!tf) tf = typeface_from_embedded_program(prog.bytes, map.empty() ? nullptr : &map, symbolic);
  }
  if (indirect) cache[key] = tf;
  return tf;
}

bool is_symbolic_truetype(QPDFObjectHandle font) {
  if (!font.isDictionary() || !font.getKey("/Subtype").isNameAndEquals("/TrueType")) return false;
  QPDFObjectHandle desc = font.getKey("/FontDescriptor");
  if (!desc.isDictionary()) return false;
  QPDFObjectHandle flags = desc.getKey("/Flags");
  if (!flags.isInteger()) return false;
  const long long f = flags.getIntValue();
  return (f & 4) != 0 && (f & 32) == 0;
}

UnicodeToGid type0_unicode_to_gid(QPDFObjectHandle font, const std::vector<std::uint8_t>* cff) {
  UnicodeToGid map;
  if (!font.isDictionary() || !font.getKey("/Subtype").isNameAndEquals("/Type0")) return map;
  // ToUnicode is keyed by character code; the /Encoding CMap (the one the page renderer
  // reads) takes each code to its CID.
  const pdft::CidCMapPtr cmap = pdft::cid_cmap_for_encoding(font.getKey("/Encoding"));
  if (!cmap || !cmap->usable()) return map;
  QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
  if (!descendants.isArray() || descendants.getArrayNItems() < 1) return map;
  QPDFObjectHandle desc = descendants.getArrayItem(0);
  if (!desc.isDictionary()) return map;
  const bool cid_cff = cff && desc.getKey("/Subtype").isNameAndEquals("/CIDFontType0");
  if (!cid_cff && !desc.getKey("/Subtype").isNameAndEquals("/CIDFontType2")) return map;

  bool identity = true;
  std::vector<std::uint16_t> table;
  // A CID-keyed CFF program finds its glyphs through its charset; any other CFF program under
  // a CIDFontType0 takes the CID as the glyph.
  pdft::CffGlyphMap charset;
  if (cid_cff) charset = pdft::read_cff_glyph_map(cff->data(), cff->size());
  QPDFObjectHandle c2g = desc.getKey("/CIDToGIDMap");
  if (cid_cff) {
    if (!charset.valid) return map;
  } else if (c2g.isStream()) {
    std::string bytes;
    if (pdft::read_stream_bounded(c2g, velo::limits::kMaxCidToGidBytes, &bytes) && !bytes.empty()) {
      identity = false;
      table.reserve(bytes.size() / 2);
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        table.push_back(std::uint16_t((std::uint8_t(bytes[i]) << 8) | std::uint8_t(bytes[i + 1])));
    }
  } else if (c2g.isName() && c2g.getName() != "/Identity") {
    return map;
  }

  QPDFObjectHandle tu = font.getKey("/ToUnicode");
  if (!tu.isStream()) return map;
  std::string data;
  if (!pdft::read_stream_bounded(tu, velo::limits::kMaxToUnicodeBytes, &data)) return map;
  const pdft::ToUnicodeMap parsed = pdft::parse_tounicode(data.data(), data.size());
  if (!parsed.ok) return map;
  const int code_bytes = std::clamp(int(parsed.code_bytes), 1, 4);
  parsed.for_each([&](std::uint32_t code, const std::string& text) {
    const unsigned cp = single_code_point(text);
    if (cp < 1 || cp > (cid_cff ? 0x10FFFFu : 65535u)) return;
    // A code as long as the map's longest first, then the code-space lengths it fits.
    std::uint32_t cid = cmap->cid_for(code, code_bytes);
    for (int b = 1; cid == 0 && b <= 4; ++b)
      if (b != code_bytes && (b == 4 || code < (1u << (8 * b)))) cid = cmap->cid_for(code, b);
    std::uint16_t gid = 0;
    if (cid_cff && charset.cid_keyed) {
      const auto it = charset.cid_to_gid.find(cid);
      if (it != charset.cid_to_gid.end()) gid = it->second;
    } else if (identity) {
      gid = cid > 65535 ? 0 : std::uint16_t(cid);
    } else if (cid < table.size()) {
      gid = table[cid];
    }
    if (gid == 0) return;
    map.emplace(cp, gid);
  });
  return map;
}

unsigned single_code_point(const std::string& utf8) {
  if (utf8.empty()) return 0;
  const auto b0 = std::uint8_t(utf8[0]);
  std::size_t len = 0;
  unsigned cp = 0;
  if (b0 < 0x80) {
    len = 1;
    cp = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (utf8.size() != len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = std::uint8_t(utf8[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

PageFonts page_font_uses(const Doc& doc, int page, FontDictReader* reader) {
  PageFontWalk walk(doc, page, reader);
  walk.walk();
  return std::move(walk.fonts());
}

std::shared_ptr<FontDictReader> font_dict_reader() { return std::make_shared<FontDictReader>(); }

namespace {

// What the family guess reads of a descriptor, copied out of the document: a need outlives the
// walk reader it was read through, and the document's own objects are not to be kept by it.
QPDFObjectHandle copied_descriptor(QPDFObjectHandle descriptor) {
  if (!descriptor.isDictionary()) return QPDFObjectHandle();
  std::map<std::string, QPDFObjectHandle> entries;
  for (const char* key : {"/Flags", "/FontWeight", "/StemV"}) {
    QPDFObjectHandle v = descriptor.getKey(key);
    if (v.isInteger()) {
      entries.emplace(key, QPDFObjectHandle::newInteger(v.getIntValue()));
    } else if (v.isReal()) {
      entries.emplace(key, QPDFObjectHandle::newReal(v.getRealValue()));
    }
  }
  return QPDFObjectHandle::newDictionary(entries);
}

}  // namespace

std::vector<PageFontNeed> page_font_needs(const PageFonts& walked) {
  std::vector<PageFontNeed> needs;
  std::map<std::string, std::size_t> at;  // key -> index in needs
  for (const PageFontUse& use : walked.fonts) {
    if (use.embedded) continue;
    std::string key = use.base_font.empty() ? use.name : use.base_font;
    auto [it, fresh] = at.try_emplace(key, needs.size());
    if (fresh) {
      PageFontNeed need;
      QPDFObjectHandle font = use.font, dict = use.dict;  // asked through handles of their own
      need.shown = use.base_font.empty() ? velo::pdf_name_to_utf8(use.name) : pdfp::font_display_name(use.base_font, font);
      if (dict.isDictionary()) {
        try {
          need.descriptor = copied_descriptor(pdfp::descendant_font(dict).getKey("/FontDescriptor"));
        } catch (const std::exception&) {
        }
      }
      need.key = std::move(key);
      needs.push_back(std::move(need));
    }
    PageFontNeed& need = needs[it->second];
    need.type3 |= use.type3;
    need.unreadable |= use.not_dictionary;
  }
  return needs;
}

// A need as kept: the guess it gives stands for its descriptor, so that needs guessed alike share
// an entry (the report reads the descriptor only through the guess).
struct FontNeedSets::Need {
  PageFontNeed need;
  pdfp::FontClass guess;
};

struct FontNeedSets::NeedKey {
  std::string key, shown;
  pdfp::FontClass guess;
  bool type3 = false, unreadable = false;
  bool operator<(const NeedKey& o) const {
    return std::tie(key, shown, guess.weight, guess.italic, guess.serif, guess.fixed_pitch, guess.script, type3,
                    unreadable) < std::tie(o.key, o.shown, o.guess.weight, o.guess.italic, o.guess.serif,
                                           o.guess.fixed_pitch, o.guess.script, o.type3, o.unreadable);
  }
};

FontNeedSets::FontNeedSets() = default;
FontNeedSets::~FontNeedSets() = default;

std::uint32_t FontNeedSets::intern(std::vector<PageFontNeed> needs) {
  std::vector<std::uint32_t> set;
  set.reserve(needs.size());
  for (PageFontNeed& need : needs) {
    const pdfp::FontClass guess = pdfp::guess_font_family(need.key, need.descriptor);
    NeedKey key{need.key, need.shown, guess, need.type3, need.unreadable};
    auto [it, fresh] = need_index_.try_emplace(std::move(key), std::uint32_t(needs_.size()));
    if (fresh) needs_.push_back({std::move(need), guess});
    set.push_back(it->second);
  }
  std::sort(set.begin(), set.end());
  const auto [it, fresh] = set_index_.try_emplace(set, std::uint32_t(sets_.size()));
  if (fresh) sets_.push_back(std::move(set));
  return it->second;
}

void FontNeedSets::clear() {
  needs_.clear();
  need_index_.clear();
  sets_.clear();
  set_index_.clear();
}

void FontNeedSets::keep_only(const std::vector<bool>& used, std::vector<std::int64_t>* renumbered) {
  renumbered->assign(sets_.size(), -1);
  std::vector<std::vector<std::uint32_t>> sets = std::move(sets_);
  std::vector<Need> needs = std::move(needs_);
  clear();
  std::vector<std::int64_t> need_at(needs.size(), -1);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (i >= used.size() || !used[i]) continue;
    std::vector<std::uint32_t> set;
    for (const std::uint32_t n : sets[i]) {
      if (need_at[n] < 0) {
        need_at[n] = std::int64_t(needs_.size());
        const Need& need = needs[n];
        need_index_.emplace(NeedKey{need.need.key, need.need.shown, need.guess, need.need.type3, need.need.unreadable},
                            std::uint32_t(needs_.size()));
        needs_.push_back(std::move(needs[n]));
      }
      set.push_back(std::uint32_t(need_at[n]));
    }
    std::sort(set.begin(), set.end());
    (*renumbered)[i] = std::int64_t(sets_.size());
    set_index_.emplace(set, std::uint32_t(sets_.size()));
    sets_.push_back(std::move(set));
  }
}

void FontNeedSets::Tally::add(std::uint32_t set) {
  if (at_.size() <= set) at_.resize(std::size_t(set) + 1, -1);
  std::int32_t& place = at_[set];
  if (place < 0) {
    place = std::int32_t(counts_.size());
    counts_.emplace_back(set, 0);
  }
  ++counts_[std::size_t(place)].second;
}

void FontNeedSets::Tally::clear() {
  counts_.clear();
  at_.clear();
}

std::vector<FontSubstitution> FontNeedSets::report(const Tally& pages) const {
  struct Acc {
    std::int32_t pages = 0;
    bool type3 = false;
    bool unreadable = false;
    const PageFontNeed* first = nullptr;  // of the first page using the name
  };
  std::map<std::string, Acc> names;
  for (const auto& [set, count] : pages.sets()) {
    if (set >= sets_.size()) continue;
    for (const std::uint32_t n : sets_[set]) {
      const PageFontNeed& need = needs_[n].need;
      Acc& a = names[need.key];
      if (!a.first) a.first = &need;
      a.pages += count;
      a.type3 |= need.type3;
      a.unreadable |= need.unreadable;
    }
  }
  std::vector<FontSubstitution> out;
  const auto& mgr = platform_mgr();
  for (const auto& [name, a] : names) {
    FontSubstitution s;
    s.requested = a.first->shown;
    s.pages = a.pages;
    s.type3 = a.type3;
    s.unreadable = a.unreadable;
    if (mgr && !a.type3 && !a.unreadable) {
      for (const auto& candidate : pdfp::standard_font_aliases(name, a.first->descriptor)) {
        if (auto face = mgr->match_face(candidate, pdft::FontStyle::normal())) {
          s.resolved = face->family;
          break;
        }
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

PageNeedsReader::PageNeedsReader() : reader_(font_dict_reader()) {}
PageNeedsReader::~PageNeedsReader() = default;

bool PageNeedsReader::read_part(const Doc& doc, int page, int steps, std::chrono::steady_clock::time_point until,
                                std::vector<PageFontNeed>* needs) {
  needs->clear();
  if (page < 0 || std::size_t(page) >= doc.model.pages.size() || doc.model.pages[std::size_t(page)].tombstone) {
    walk_.reset();
    walk_page_ = -1;
    return true;
  }
  if (!walk_ || walk_page_ != page) {
    walk_ = std::make_unique<PageFontWalk>(doc, page, reader_.get());
    walk_page_ = page;
  }
  if (!walk_->walk(steps, until)) return false;
  const std::unique_ptr<PageFontWalk> walked = std::move(walk_);
  walk_page_ = -1;
  *needs = page_font_needs(walked->fonts());
  return true;
}

FontReportBuilder::FontReportBuilder() = default;
FontReportBuilder::~FontReportBuilder() = default;

void FontReportBuilder::add_page(const Doc& doc, int page) {
  while (!add_page_part(doc, page, -1, std::chrono::steady_clock::time_point::max())) {
  }
}

bool FontReportBuilder::add_page_part(const Doc& doc, int page, int steps, std::chrono::steady_clock::time_point until) {
  std::vector<PageFontNeed> needs;
  if (!reader_.read_part(doc, page, steps, until, &needs)) return false;
  // A removed page counts nothing; one without a font left out is a page of the empty set.
  if (page >= 0 && std::size_t(page) < doc.model.pages.size() && !doc.model.pages[std::size_t(page)].tombstone)
    tally_.add(sets_.intern(std::move(needs)));
  return true;
}

std::vector<FontSubstitution> FontReportBuilder::finish() const { return sets_.report(tally_); }

std::uint32_t FontReportCache::keep(const Doc& doc, int page, std::vector<PageFontNeed> needs) {
  const std::uint64_t stamp =
      page >= 0 && std::size_t(page) < doc.model.pages.size() ? doc.model.pages[std::size_t(page)].change_stamp : 0;
  return cache_.keep(doc, page, stamp, std::move(needs));
}

std::vector<FontSubstitution> FontReportCache::report(const Doc& doc, const FontNeedSets::Tally& pages) {
  std::vector<FontSubstitution> out = cache_.sets().report(pages);
  std::vector<bool> used(cache_.sets().size(), false);
  for (const auto& [set, count] : pages.sets())
    if (set < used.size()) used[set] = true;
  cache_.let_unused_go(doc, used, pages.sets().size());
  return out;
}

std::vector<FontSubstitution> unembedded_fonts(const Doc& doc) {
  FontReportBuilder report;
  for (std::size_t i = 0; i < doc.model.pages.size(); ++i) report.add_page(doc, int(i));
  return report.finish();
}

std::string unicode_cmap_table(const UnicodeToGid& map) {
  struct Group {
    std::uint32_t start, end, gid;
  };
  std::vector<Group> groups;
  for (const auto& [cp, gid] : map) {
    if (!groups.empty() && groups.back().end + 1 == cp && groups.back().gid + (cp - groups.back().start) == gid) {
      groups.back().end = cp;
    } else {
      groups.push_back({cp, cp, gid});
    }
  }
  std::string t;
  put16(t, 0);   // version
  put16(t, 1);   // one encoding record
  put16(t, 3);   // Windows
  put16(t, 10);  // Unicode full repertoire
  put32(t, 12);
  put16(t, 12);  // format 12
  put16(t, 0);
  put32(t, std::uint32_t(16 + 12 * groups.size()));
  put32(t, 0);  // language
  put32(t, std::uint32_t(groups.size()));
  for (const auto& g : groups) {
    put32(t, g.start);
    put32(t, g.end);
    put32(t, g.gid);
  }
  return t;
}

gfx::TypefacePtr typeface_from_embedded_program(const std::vector<std::uint8_t>& program, const UnicodeToGid* map,
                                                bool symbolic) {
  if (program.empty()) return nullptr;
  if (is_sfnt(program) && map && !map->empty()) {
    // The program's own cmap is often missing, or symbolic (3,0), in subset fonts; the map
    // built from the PDF's encoding is what scene text can reach the glyphs by.
    auto tables = pdft::read_sfnt_tables(program.data(), program.size(), 0);
    if (!tables.empty()) {
      std::erase_if(tables, [](const pdft::SfntTable& t) { return t.tag == 0x636D6170u; /* cmap */ });
      tables.push_back({0x636D6170u, unicode_cmap_table(*map)});
      const std::string rebuilt = pdft::assemble_sfnt(std::move(tables));
      if (!rebuilt.empty()) {
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(rebuilt.begin(), rebuilt.end());
        if (auto tf = gfx::Typeface::from_data(bytes)) return tf;
      }
    }
  }
  (void)symbolic;  // a symbolic program without a map keeps its own (3,0) character map
  return gfx::Typeface::from_data(std::make_shared<const std::vector<std::uint8_t>>(program));
}

}  // namespace pdfm
