// The annotation pass: after a page's content, each annotation is classified (hidden, closed
// popup, appearance stream, appearance of our own, nothing) and drawn from its normal
// appearance stream placed into its /Rect, or by the appearance synthesis. Also the single
// annotation entry of the write-back and the per-annotation record of the projection.
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <set>

#include "pdf/interp/annot.h"
#include "pdf/interp/form_draw.h"
#include "pdf/interp/function.h"
#include "pdf/interp/interp.h"
#include "pdf/interp/widget_appearance.h"
#include "pdf/model/format_number.h"
#include "pdf/model/page_scan.h"
#include "pdf/model/session_refs.h"

namespace pdfi {

namespace {

constexpr std::int64_t kFlagHidden = 2;
constexpr std::int64_t kFlagNoZoom = 8;
constexpr std::int64_t kFlagNoRotate = 16;
constexpr std::int64_t kFlagNoView = 32;

QPDFObjectHandle pass_null() { return QPDFObjectHandle::newNull(); }

bool page_in_range(const pdfm::Doc& doc, int page) {
  return page >= 0 && static_cast<std::size_t>(page) < doc.model.pages.size();
}

QPDF* new_scratch(std::unique_ptr<QPDF>& holder) {
  holder = std::make_unique<QPDF>();
  holder->setSuppressWarnings(true);
  holder->emptyPDF();
  return holder.get();
}

// Parents of the file popups that name no /Parent, found through the /Annots array. Built on
// the first such popup of a page, so a page of thousands of popups is not searched once per
// popup.
class PopupParents {
 public:
  explicit PopupParents(QPDFObjectHandle annots) : annots_(annots) {}

  QPDFObjectHandle parent_of(QPDFObjectHandle popup) {
    try {
      if (!popup.isDictionary()) return pass_null();
      QPDFObjectHandle parent = popup.getKey("/Parent");
      if (parent.isDictionary()) return parent;
      if (!popup.isIndirect() || !annots_.isArray()) return pass_null();
      if (!built_) build();
      auto it = by_popup_.find(popup.getObjGen());
      if (it != by_popup_.end()) return it->second;
    } catch (const std::exception&) {
    }
    return pass_null();
  }

 private:
  void build() {
    built_ = true;
    const int n = annots_.getArrayNItems();
    for (int i = 0; i < n; ++i) {
      try {
        QPDFObjectHandle a = annots_.getArrayItem(i);
        if (!a.isDictionary()) continue;
        QPDFObjectHandle p = a.getKey("/Popup");
        if (p.isIndirect()) by_popup_.emplace(p.getObjGen(), a);  // the first parent wins
      } catch (const std::exception&) {
      }
    }
  }

  QPDFObjectHandle annots_;
  bool built_ = false;
  std::map<QPDFObjGen, QPDFObjectHandle> by_popup_;
};

// One annotation of a page picked by index, with what it is drawn from. A minted annotation,
// and the minted objects an override refers to, live in a scratch document, which therefore
// outlives the handles (declared first).
struct PickedAnnotation {
  std::unique_ptr<QPDF> scratch;
  QPDFObjectHandle annot;
  QPDFObjectHandle parent;
};

bool pick_annotation(const pdfm::Doc& doc, int page, int index, PickedAnnotation* out) {
  if (!page_in_range(doc, page) || index < 0) return false;
  const int file_count = doc.file_annotation_count(page);
  try {
    if (index < file_count) {
      const int pos = doc.file_annotation_position(page, index);
      QPDFObjectHandle annots = page_annots(doc.page(page));
      if (pos < 0 || !annots.isArray()) return false;
      QPDFObjectHandle entry = annots.getArrayItem(pos);
      out->parent = annotation_subtype(entry) == "/Popup" ? popup_parent(entry, annots) : pass_null();
      out->annot = pdfm::shown_object(doc, entry, out->scratch);
      return true;
    }
    const std::vector<const pdfm::MintedObject*> minted = minted_annotations(doc, page);
    const std::size_t at = static_cast<std::size_t>(index - file_count);
    if (at >= minted.size()) return false;
    QPDF* scratch = new_scratch(out->scratch);
    out->annot = minted_annotation(doc, *minted[at], *scratch);
    if (out->annot.isNull()) return false;
    out->parent = annotation_subtype(out->annot) == "/Popup" ? minted_popup_parent(doc, page, *minted[at], *scratch)
                                                             : pass_null();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// -- Readers

QPDFObjectHandle page_annots(const pdfm::PageRec& page) { return pdfm::page_annots_array(page); }

std::string annotation_subtype(QPDFObjectHandle annot) {
  try {
    if (!annot.isDictionary()) return {};
    QPDFObjectHandle s = annot.getKey("/Subtype");
    if (s.isName()) return s.getName();
  } catch (const std::exception&) {
  }
  return {};
}

std::int64_t annotation_flags(QPDFObjectHandle annot) {
  try {
    // An absent key is asked first: looking it up makes a null object, and pages of many links
    // without flags or appearances asked for two per link.
    if (!annot.isDictionary() || !annot.hasKey("/F")) return 0;
    QPDFObjectHandle f = annot.getKey("/F");
    if (f.isInteger()) return f.getIntValue();
  } catch (const std::exception&) {
  }
  return 0;
}

bool annotation_rect(QPDFObjectHandle annot, double out[4]) {
  try {
    if (!annot.isDictionary()) return false;
    QPDFObjectHandle r = annot.getKey("/Rect");
    if (!r.isArray() || r.getArrayNItems() != 4) return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
      QPDFObjectHandle x = r.getArrayItem(i);
      if (!x.isInteger() && !x.isReal()) return false;
      v[i] = x.getNumericValue();
      // A coordinate that overflows would place the appearance nowhere sensible.
      if (!std::isfinite(v[i])) return false;
    }
    out[0] = std::min(v[0], v[2]);
    out[1] = std::min(v[1], v[3]);
    out[2] = std::max(v[0], v[2]);
    out[3] = std::max(v[1], v[3]);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

QPDFObjectHandle appearance_stream(QPDFObjectHandle annot) {
  try {
    if (!annot.isDictionary() || !annot.hasKey("/AP")) return pass_null();
    QPDFObjectHandle ap = annot.getKey("/AP");
    if (!ap.isDictionary()) return pass_null();
    QPDFObjectHandle n = ap.getKey("/N");
    if (n.isStream()) return n;
    if (!n.isDictionary()) return pass_null();
    QPDFObjectHandle as = annot.getKey("/AS");
    QPDFObjectHandle chosen;
    if (as.isName()) {
      chosen = n.getKey(as.getName());
    } else {
      const std::set<std::string> keys = n.getKeys();
      if (keys.size() != 1) return pass_null();
      chosen = n.getKey(*keys.begin());
    }
    if (chosen.isStream()) return chosen;
  } catch (const std::exception&) {
  }
  return pass_null();
}

bool appearance_placement(const double bbox[4], const double matrix[6], const double rect[4], gfx::Matrix* out) {
  const double rx0 = std::min(rect[0], rect[2]), rx1 = std::max(rect[0], rect[2]);
  const double ry0 = std::min(rect[1], rect[3]), ry1 = std::max(rect[1], rect[3]);
  if (!(rx0 < rx1) || !(ry0 < ry1)) return false;
  const double bx0 = std::min(bbox[0], bbox[2]), bx1 = std::max(bbox[0], bbox[2]);
  const double by0 = std::min(bbox[1], bbox[3]), by1 = std::max(bbox[1], bbox[3]);
  const double a = matrix[0], b = matrix[1], c = matrix[2], d = matrix[3], e = matrix[4], f = matrix[5];
  const double corners[4][2] = {{bx0, by0}, {bx1, by0}, {bx0, by1}, {bx1, by1}};
  double tx0 = 0, tx1 = 0, ty0 = 0, ty1 = 0;
  for (int i = 0; i < 4; ++i) {
    const double x = a * corners[i][0] + c * corners[i][1] + e;
    const double y = b * corners[i][0] + d * corners[i][1] + f;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    if (i == 0) {
      tx0 = tx1 = x;
      ty0 = ty1 = y;
    } else {
      tx0 = std::min(tx0, x);
      tx1 = std::max(tx1, x);
      ty0 = std::min(ty0, y);
      ty1 = std::max(ty1, y);
    }
  }
  const double sx = tx1 - tx0 > 0 ? (rx1 - rx0) / (tx1 - tx0) : 1;
  const double sy = ty1 - ty0 > 0 ? (ry1 - ry0) / (ty1 - ty0) : 1;
  const gfx::Matrix m{sx, 0, 0, sy, rx0 - tx0 * sx, ry0 - ty0 * sy};
  // A vanishing box under a huge rectangle scales past what a double holds.
  if (!m.is_finite()) return false;
  *out = m;
  return true;
}

bool can_synthesize(const std::string& subtype, QPDFObjectHandle parent) {
  if (subtype == "/Text" || subtype == "/Square" || subtype == "/Circle" || subtype == "/Line" ||
      subtype == "/Highlight" || subtype == "/Polygon" || subtype == "/PolyLine" || subtype == "/Ink" ||
      subtype == "/FreeText")
    return true;
  if (subtype == "/Popup") {
    try {
      return parent.isInitialized() && parent.isDictionary();
    } catch (const std::exception&) {
      return false;
    }
  }
  return false;
}

bool classify_annotation(QPDFObjectHandle annot, AnnotInfo* info, QPDFObjectHandle* appearance,
                         gfx::Matrix* placement, int* kind, QPDFObjectHandle parent) {
  AnnotInfo local;
  AnnotInfo& out = info ? *info : local;
  int local_kind = kAnnotNoAppearance;
  int& k = kind ? *kind : local_kind;
  k = kAnnotNoAppearance;
  try {
    if (!annot.isInitialized() || !annot.isDictionary()) return false;
    out.subtype = annotation_subtype(annot);
    out.is_highlight = out.subtype == "/Highlight";
    const std::int64_t flags = annotation_flags(annot);
    out.no_zoom = (flags & kFlagNoZoom) != 0;
    out.no_rotate = (flags & kFlagNoRotate) != 0;
    if (flags & (kFlagHidden | kFlagNoView)) {
      k = kAnnotHidden;
      return false;
    }
    if (out.subtype == "/Popup" && !popup_is_open(annot, parent)) {
      k = kAnnotPopupClosed;
      return false;
    }
    double rect[4];
    QPDFObjectHandle ap = appearance_stream(annot);
    if (ap.isStream()) {
      if (!annotation_rect(annot, rect)) return false;
      std::copy(rect, rect + 4, out.rect);
      std::copy(rect, rect + 4, out.extent);
      QPDFObjectHandle dict = ap.getDict();
      const std::vector<double> bbox = number_array(dict.getKey("/BBox"));
      if (bbox.size() != 4) return false;
      std::vector<double> m = number_array(dict.getKey("/Matrix"));
      if (m.size() != 6) m = {1, 0, 0, 1, 0, 0};
      gfx::Matrix p;
      if (!appearance_placement(bbox.data(), m.data(), rect, &p)) return false;
      if (appearance) *appearance = ap;
      if (placement) *placement = p;
      k = kAnnotAppearance;
      out.drawable = true;
      return true;
    }
    if (can_synthesize(out.subtype, parent) && annotation_rect(annot, rect)) {
      std::copy(rect, rect + 4, out.rect);
      std::copy(rect, rect + 4, out.extent);
      synthesized_extent(annot, out.subtype, out.extent);
      out.note_window = out.subtype == "/Popup";
      k = kAnnotSynthesize;
      out.drawable = true;
      return false;
    }
    if (out.subtype == "/Popup") k = kAnnotPopupWithoutAppearance;
  } catch (const std::exception&) {
  }
  return false;
}

int unparsed_link_kind(const pdfm::Doc& doc, QPDFObjectHandle entry) {
  pdfm::ScannedDict dict;
  if (!pdfm::scan_file_dictionary(doc, entry, &dict)) return -1;
  auto subtype = dict.values.find("/Subtype");
  if (subtype == dict.values.end() || subtype->second != "/Link" || dict.has("/AP")) return -1;
  std::int64_t flags = 0;
  auto f = dict.values.find("/F");
  if (f != dict.values.end()) {
    // A plain integer only; anything else is read by QPDF.
    const std::string_view v = f->second;
    if (v.empty() || v.size() > 9) return -1;
    for (char c : v) {
      if (c < '0' || c > '9') return -1;
      flags = flags * 10 + (c - '0');
    }
  }
  return (flags & (kFlagHidden | kFlagNoView)) ? kAnnotHidden : kAnnotNoAppearance;
}

AnnotInfo annotation_info(pdfm::Doc& doc, int page, int index) {
  if (index < 0 || index >= doc.annotation_count(page)) return AnnotInfo{};
  PickedAnnotation picked;
  if (!pick_annotation(doc, page, index, &picked)) return AnnotInfo{};
  AnnotInfo info;
  QPDFObjectHandle ap;
  gfx::Matrix placement;
  int kind = kAnnotNoAppearance;
  classify_annotation(picked.annot, &info, &ap, &placement, &kind, picked.parent);
  return info;
}

void draw_annotation(pdfm::Doc& doc, int page, int index, gfx::Canvas* canvas, const RenderOptions* options,
                     RenderInfo* info) {
  if (!canvas || !page_in_range(doc, page) || index < 0 || index >= doc.annotation_count(page)) return;
  const RenderOptions opts = options ? *options : RenderOptions{};
  Interp in(doc, canvas, opts);
  if (!in.try_begin_page(page)) return;
  PickedAnnotation picked;
  if (!pick_annotation(doc, page, index, &picked)) return;
  Resources scope;
  scope.assign_page(doc.page(page));
  const int saved = canvas->save_count();
  canvas->save();
  in.paint_annotation(picked.annot, scope, picked.parent);
  canvas->restore_to_count(saved);
  canvas->set_matrix(in.device_matrix);
  if (info) *info = in.stats;
}

// -- The pass

gfx::Matrix Interp::note_icon_matrix(const AnnotInfo& info) const {
  const double want = options.min_note_px;
  if (!(want > 0) || info.subtype != "/Text") return gfx::Matrix{};
  const gfx::Rect r = page_matrix.map_rect(gfx::Rect{info.rect[0], info.rect[1], info.rect[2], info.rect[3]});
  const double side = std::max(r.width(), r.height());
  if (!(side > 0) || !(side < want)) return gfx::Matrix{};
  const double k = want / side;
  const double cx = (info.rect[0] + info.rect[2]) / 2, cy = (info.rect[1] + info.rect[3]) / 2;
  return gfx::Matrix::translate(cx, cy) * gfx::Matrix::scale(k, k) * gfx::Matrix::translate(-cx, -cy);
}

namespace {

WidgetAppearanceBuilder& builder_slot() {
  static WidgetAppearanceBuilder builder;
  return builder;
}

}  // namespace

void set_widget_appearance_builder(WidgetAppearanceBuilder builder) { builder_slot() = std::move(builder); }
const WidgetAppearanceBuilder& widget_appearance_builder() { return builder_slot(); }

// A widget given its appearance by the forms layer (one without a usable appearance, or whose
// form says its appearances are out of date): its dictionary (as a form's) and content, and where
// it goes on the page; false, with nothing changed, when the builder gives none.
bool Interp::built_widget_appearance(QPDFObjectHandle annot, AnnotInfo& info, QPDFObjectHandle* dict,
                                     std::shared_ptr<const pdfc::ContentList>* list, gfx::Matrix* placement) {
  const WidgetAppearanceBuilder& builder = widget_appearance_builder();
  if (!builder || !doc || !qpdf || info.subtype != "/Widget") return false;
  try {
    WidgetAppearance wa;
    if (!builder(*doc, annot, &wa) || !(wa.width > 0) || !(wa.height > 0)) return false;
    double rect[4];
    if (!annotation_rect(annot, rect)) return false;
    std::string text = "<< /Type /XObject /Subtype /Form /BBox [0 0 " + pdfc::format_number(wa.width) + " " +
                       pdfc::format_number(wa.height) + "]";
    if (!wa.matrix.empty()) text += " /Matrix " + wa.matrix;
    if (!wa.resources.empty()) text += " /Resources " + wa.resources;
    text += " >>";
    QPDFObjectHandle form = QPDFObjectHandle::parse(qpdf, text, "pdfi::widgetvalue");
    const double bbox[4] = {0, 0, wa.width, wa.height};
    std::vector<double> m = number_array(form.getKey("/Matrix"));
    if (m.size() != 6) m = {1, 0, 0, 1, 0, 0};
    gfx::Matrix at;
    if (!appearance_placement(bbox, m.data(), rect, &at)) return false;
    *list = std::make_shared<const pdfc::ContentList>(pdfc::parse_content(wa.content));
    *dict = form;
    *placement = at;
    std::copy(rect, rect + 4, info.rect);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// The font a widget's appearance falls back to for a font its resources lack: a button's marks
// are ZapfDingbats glyphs, other fields' text Helvetica; none for other annotations.
std::string widget_font_fallback(QPDFObjectHandle annot) {
  try {
    if (!annot.isDictionary() || !annot.getKey("/Subtype").isNameAndEquals("/Widget")) return {};
    QPDFObjectHandle node = annot;
    for (int depth = 0; depth < 32 && node.isDictionary(); ++depth) {
      QPDFObjectHandle ft = node.getKey("/FT");
      if (ft.isName()) return ft.getName() == "/Btn" ? "ZapfDingbats" : "Helvetica";
      node = node.getKey("/Parent");
    }
    return "Helvetica";
  } catch (const std::exception&) {
    return {};
  }
}

// Whether an appearance placed into `rect` (page space), which it is clipped to, lies wholly
// outside the pixels the canvas may still change under `to_device`: it would draw nothing, so
// its stream need not be read (a widget off the part of the page a tile shows).
bool misses_canvas(const gfx::Canvas& canvas, const gfx::Matrix& to_device, const double rect[4]) {
  const gfx::Rect r = to_device.map_rect(gfx::Rect{rect[0], rect[1], rect[2], rect[3]});
  if (!r.is_finite()) return false;
  return gfx::IRect::round_out(r).intersected(canvas.device_clip_bounds()).is_empty();
}

}  // namespace

void Interp::paint_annotation(QPDFObjectHandle annot, const Resources& page_scope, QPDFObjectHandle parent) {
  AnnotInfo info;
  QPDFObjectHandle ap;
  gfx::Matrix placement;
  int kind = kAnnotNoAppearance;
  classify_annotation(annot, &info, &ap, &placement, &kind, parent);
  if (kind == kAnnotSynthesize && info.note_window) kind = kAnnotPopupWithoutAppearance;
  QPDFObjectHandle built_dict;
  std::shared_ptr<const pdfc::ContentList> built;
  // A widget's own appearance goes too when the forms layer replaces it (its value changed after
  // the appearance was made).
  if ((kind == kAnnotNoAppearance || kind == kAnnotAppearance) &&
      built_widget_appearance(annot, info, &built_dict, &built, &placement))
    kind = kAnnotAppearance;
  switch (kind) {
    case kAnnotHidden: bump(stats.annots_hidden); return;
    case kAnnotPopupClosed: bump(stats.annots_popup_closed); return;
    case kAnnotPopupWithoutAppearance: bump(stats.annots_popup_no_appearance); return;
    case kAnnotAppearance:
    case kAnnotSynthesize: break;
    default: bump(stats.annots_no_appearance); return;
  }
  try {
    QPDFObjectHandle oc = annot.getKey("/OC");
    if (oc.isDictionary() && oc_hidden(oc)) {
      bump(stats.annots_oc_hidden);
      return;
    }
  } catch (const std::exception&) {
  }
  if (info.no_zoom || info.no_rotate) bump(stats.annots_nozoom_norotate);
  const gfx::Matrix note = note_icon_matrix(info);
  if (!note.is_identity()) bump(stats.annots_icon_scaled);
  if (!canvas) return;
  if (kind == kAnnotAppearance && misses_canvas(*canvas, device_matrix * page_matrix * note, info.rect)) {
    bump(built ? stats.annots_synthesized : stats.annots_drawn);
    return;
  }

  // Each annotation starts from a fresh state: nothing the page content (or the annotation
  // before) left open, hidden marked content included, carries over.
  gstate_stack.clear();
  gstate = default_gstate();
  path.clear();
  path_open = false;
  pending_clip = 0;
  in_text = false;
  text_clip_pending = false;
  mc_stack.clear();
  hidden_depth = 0;
  base_matrix = page_matrix;

  const int saved = canvas->save_count();
  missing_font_fallback = widget_font_fallback(annot);
  try {
    if (kind == kAnnotSynthesize) {
      synthesize_appearance(annot, info, parent);
      bump(stats.annots_synthesized);
    } else {
      canvas->save();
      canvas->set_matrix(device_matrix);
      gstate.ctm = page_matrix * note * placement;
      if (built) {
        draw_form_content(*this, built_dict, built, page_scope);
        bump(stats.annots_synthesized);
      } else {
        draw_form(*this, ap, page_scope);
        bump(stats.annots_drawn);
      }
    }
  } catch (const std::exception&) {
    bump(stats.errors);
  }
  missing_font_fallback.clear();
  pop_soft_masks(0);
  canvas->restore_to_count(saved);
  canvas->set_matrix(device_matrix);
}

void Interp::annotation_pass(int page) {
  const pdfm::PageRec& rec = doc->page(page);
  Resources scope;
  scope.assign_page(rec);

  QPDFObjectHandle annots = page_annots(rec);
  if (annots.isArray()) {
    PopupParents parents(annots);
    int n = 0;
    try {
      n = annots.getArrayNItems();
    } catch (const std::exception&) {
      n = 0;
    }
    for (int i = 0; i < n && !stopped; ++i) {
      // A page of many annotations takes long to go through, even those that draw nothing.
      if (options.safe_point && !options.safe_point()) {
        stopped = true;
        break;
      }
      try {
        std::unique_ptr<QPDF> minted_scratch;  // what an override refers to; outlives the handles
        QPDFObjectHandle entry = annots.getArrayItem(i);
        if (pdfm::annotation_removed(rec, entry)) continue;  // taken off the page in this session
        // A link without an appearance draws nothing: counted from the bytes, it is not parsed.
        // A page of 32,768 such links spent two thirds of its drawing having QPDF parse them.
        const int unparsed = unparsed_link_kind(*doc, entry);
        if (unparsed == kAnnotHidden) {
          bump(stats.annots_hidden);
          continue;
        }
        if (unparsed == kAnnotNoAppearance) {
          bump(stats.annots_no_appearance);
          continue;
        }
        QPDFObjectHandle parent = annotation_subtype(entry) == "/Popup" ? parents.parent_of(entry) : pass_null();
        paint_annotation(pdfm::shown_object(*doc, entry, minted_scratch), scope, parent);
      } catch (const std::exception&) {
        // An unreadable entry is skipped.
      }
    }
  }

  for (const pdfm::MintedObject* m : minted_annotations(*doc, page)) {
    if (stopped) break;
    try {
      std::unique_ptr<QPDF> holder;  // declared first: it goes after every handle into it
      QPDF* scratch = new_scratch(holder);
      QPDFObjectHandle a = minted_annotation(*doc, *m, *scratch);
      if (a.isNull()) continue;
      QPDFObjectHandle parent =
          annotation_subtype(a) == "/Popup" ? minted_popup_parent(*doc, page, *m, *scratch) : pass_null();
      paint_annotation(a, scope, parent);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace pdfi
