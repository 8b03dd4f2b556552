/*
 * Turns the removal of annotations added in this session into journal entries, leaving the
 * document itself unchanged. The objects of an annotation are found by parsing its dictionary
 * text, then looked up on the page's list; list removals are appended first, death marks after
 * them. The page checks and the font family lookup stand apart from this and share no state with
 * it.
 */
#include "edit/annotations/annot_session.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "edit/annotations/annot_read.h"
#include "edit/annotations/annot_scratch.h"
#include "pdf/model/doc.h"

namespace pdfm {

namespace {

void set_error(std::string* error, const char* text) {
  if (error) *error = text;
}

bool live_index(const Doc& doc, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < doc.model.minted.size() && doc.model.minted[static_cast<size_t>(i)].alive;
}

}  // namespace

// The annotation comes first, dead or alive; an index out of range gives an empty list, and a text
// that is no dictionary gives the annotation alone.
std::vector<int32_t> session_annotation_objects(const Doc& doc, int32_t minted) {
  std::vector<int32_t> out;
  if (minted < 0 || static_cast<size_t>(minted) >= doc.model.minted.size()) return out;
  out.push_back(minted);
  try {
    ScratchPdf scratch;
    QPDFObjectHandle d = scratch.parse(doc.model.minted[static_cast<size_t>(minted)].text, "pdfm::annot");
    if (!d.isDictionary()) return out;
    QPDFObjectHandle ap = d.getKey("/AP");
    for (QPDFObjectHandle ref : {d.getKey("/Popup"), d.getKey("/Sound"),
                                 ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull()}) {
      // A direct value has no object number to look up; a reference to anything but a minted
      // object gives -1 below and is left out.
      if (!ref.isIndirect()) continue;
      const int32_t i = minted_index_of(doc, ref.getObjectID());
      if (i >= 0 && std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
    }
  } catch (const std::exception&) {
  }
  return out;
}

bool switch_off_session_annotations(const Doc& doc, int page, const std::vector<int32_t>& minted,
                                    std::vector<JournalEntry>* entries, std::string* error) {
  if (!entries) return false;
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) {
    set_error(error, "pdf: the session annotation is not on this page's /Annots");
    return false;
  }
  const std::vector<int32_t>& list = doc.model.pages[static_cast<size_t>(page)].added_annotations;
  // All indexes are checked before the first push, so a bad one late in `minted` leaves `entries`
  // as it was.
  std::vector<std::pair<int32_t, int32_t>> removals;  // position, minted index
  std::vector<int32_t> dead;
  for (int32_t index : minted) {
    if (!live_index(doc, index)) {
      set_error(error, "pdf: the session annotation has no live minted object to switch off");
      return false;
    }
    const std::vector<int32_t> objects = session_annotation_objects(doc, index);
    bool listed = false;
    for (size_t pos = 0; pos < list.size(); ++pos) {
      // Each listed object of the annotation gets its own removal, so a popup listed beside its
      // annotation goes too; one hit is enough.
      if (std::find(objects.begin(), objects.end(), list[pos]) == objects.end()) continue;
      removals.emplace_back(static_cast<int32_t>(pos), list[pos]);
      listed = true;
    }
    if (!listed) {
      set_error(error, "pdf: the session annotation is not on this page's /Annots");
      return false;
    }
    dead.insert(dead.end(), objects.begin(), objects.end());
  }
  // Highest position first, so that a removal does not shift those still to come: with positions 1
  // and 4, taking off 4 leaves 1 in place.
  std::stable_sort(removals.begin(), removals.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [pos, index] : removals) {
    JournalEntry e;
    e.kind = JournalEntry::AnnotListRemove;
    e.unlist_page = page;
    e.unlist_minted = index;
    e.unlist_position = pos;
    entries->push_back(std::move(e));
  }
  // Two annotations can name the same object; it must be marked dead once.
  std::sort(dead.begin(), dead.end());
  dead.erase(std::unique(dead.begin(), dead.end()), dead.end());
  for (int32_t index : dead) {
    // The annotations were found alive above, but a popup, sound or appearance may already be
    // dead.
    if (!live_index(doc, index)) continue;
    JournalEntry e;
    e.kind = JournalEntry::MintedDead;
    e.mint_index = index;
    entries->push_back(std::move(e));
  }
  return true;
}

bool check_markup_page(const Doc& doc, int page, std::string* error) {
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) {
    set_error(error, "pdf: markup added to a page that does not exist");
    return false;
  }
  // A deleted page keeps its record, so an index in range is not enough.
  if (doc.model.pages[static_cast<size_t>(page)].tombstone) {
    set_error(error, "pdf: markup added to a deleted page");
    return false;
  }
  return true;
}

bool stored_annotations_in_file(const Doc& doc, int page) {
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size() || !doc.qpdf) return false;
  const QPDFObjectHandle& h = doc.model.pages[static_cast<size_t>(page)].handle;
  return h.isInitialized() && h.getOwningQPDF() == doc.qpdf.get();
}

// Reduces the name to lower-case letters, matches a family prefix, then needs the rest to be style
// words throughout. "TimesNewRomanPS-BoldItalicMT" gives Times, then ps, bold, italic, mt:
// Times-BoldItalic / TiBI. An empty name means plain Helvetica; on failure both outputs stay
// untouched.
bool standard_font_for_family(const std::string& family, std::string* base_font, std::string* resource) {
  static const char* const kFaces[3][4][2] = {
      {{"Helvetica", "Helv"}, {"Helvetica-Bold", "HeBo"}, {"Helvetica-Oblique", "HeOb"},
       {"Helvetica-BoldOblique", "HeBO"}},
      {{"Times-Roman", "TiRo"}, {"Times-Bold", "TiBo"}, {"Times-Italic", "TiIt"}, {"Times-BoldItalic", "TiBI"}},
      {{"Courier", "Cour"}, {"Courier-Bold", "CoBo"}, {"Courier-Oblique", "CoOb"}, {"Courier-BoldOblique", "CoBO"}},
  };
  enum { Helvetica, Times, Courier };
  // The first match wins, so longer names come first: "times" tried before "timesnewroman" would
  // leave "newroman", which starts with no style word, and the family would be refused.
  static const std::pair<const char*, int> kPrefixes[] = {
      {"timesnewroman", Times}, {"couriernew", Courier}, {"helvetica", Helvetica},
      {"arial", Helvetica},     {"times", Times},        {"courier", Courier},
  };
  static const char* const kStyleWords[] = {"psmt", "ps",    "mt",    "std",  "regular", "roman",
                                            "plain", "normal", "bold", "italic", "oblique"};
  int face = Helvetica;
  bool bold = false, italic = false;
  if (!family.empty()) {
    std::string norm;
    for (char c : family) {
      if (c >= 'A' && c <= 'Z') norm += static_cast<char>(c - 'A' + 'a');
      else if (c >= 'a' && c <= 'z') norm += c;
    }
    size_t at = std::string::npos;
    for (const auto& [prefix, f] : kPrefixes) {
      const std::string p = prefix;
      if (norm.compare(0, p.size(), p) == 0) {
        face = f;
        at = p.size();
        break;
      }
    }
    if (at == std::string::npos) return false;
    while (at < norm.size()) {
      std::string best;
      for (const char* w : kStyleWords) {
        const std::string word = w;
        if (word.size() > best.size() && norm.compare(at, word.size(), word) == 0) best = word;
      }
      if (best.empty()) return false;
      if (best == "bold") bold = true;
      if (best == "italic" || best == "oblique") italic = true;
      at += best.size();
    }
  }
  // Column in kFaces: 0 regular, 1 bold, 2 italic, 3 both.
  const int style = (bold ? 1 : 0) + (italic ? 2 : 0);
  *base_font = kFaces[face][style][0];
  *resource = kFaces[face][style][1];
  return true;
}

}  // namespace pdfm
