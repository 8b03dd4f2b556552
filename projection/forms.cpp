// Form XObjects: the census of uses on a page, the parsed-content cache, resource scopes of
// forms, the expansion test and the expansion itself.
#include <algorithm>
#include <exception>
#include <optional>

#include "pdf/interp/limits.h"
#include "pdf/model/content_runs.h"
#include "pdf/text/stream_bytes.h"
#include "projection/projector.h"

namespace pdfp {
namespace {

// Deepest census walk and expansion test; deeper forms are not walked or not expanded.
constexpr int32_t kMaxCensusDepth = 8;
constexpr int32_t kMaxExpansionTestDepth = 4;
// The dispatcher bakes forms met at this content depth or deeper.
constexpr int32_t kMaxExpansionDepth = 4;
constexpr size_t kFormRunOps = 512;

bool read_form(QPDFObjectHandle form, std::string* data) {
  try {
    return pdft::read_stream_bounded(form, pdfi::limits::kMaxStreamBytes, data, qpdf_dl_generalized);
  } catch (const std::exception&) {
    return false;
  }
}

bool form_key(QPDFObjectHandle form, FormKey* key) {
  try {
    *key = {form.getObjectID(), form.getGeneration()};
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The name a Do paints: its last operand when that is a name.
std::string do_name(const pdfc::Op& op) {
  if (op.operands.empty() || op.operands.back().kind != pdfc::OperandKind::Name) return {};
  return op.operands.back().value;
}

bool plain_compositing(const pdfc::GStateSnapshot& st) {
  return st.fill_alpha == 1 && st.stroke_alpha == 1 && (st.blend_mode == "/Normal" || st.blend_mode == "/Compatible");
}

// A form that is a transparency group composites its objects with one another first and then
// the result with the page. Written in place, each object would meet the page itself: the same
// picture while the Do neither blends nor is translucent, and, in an isolated group (which
// starts from nothing rather than from the page), while nothing inside does either. A
// non-isolated knockout group's translucent objects meet its initial backdrop rather than one
// another: baked, as they would be alone over the page while none blends (a baked picture
// holds no page to blend with, where in place each object at least blends with the page).
//
// Over the first `settled` segments of the form; undecided when they end without telling and are
// not all of them (`complete`).
std::optional<bool> group_changes_compositing(QPDFObjectHandle form, const pdfc::GStateSnapshot& at_do,
                                              const std::vector<pdfc::Segment>& inner, size_t settled,
                                              bool complete) {
  bool isolated = false, knockout = false;
  try {
    QPDFObjectHandle group = form.getDict().getKey("/Group");
    if (!group.isDictionary()) return false;
    QPDFObjectHandle s = group.getKey("/S");
    if (!s.isName() || s.getName() != "/Transparency") return false;
    QPDFObjectHandle i = group.getKey("/I"), k = group.getKey("/K");
    isolated = i.isBool() && i.getBoolValue();
    knockout = k.isBool() && k.getBoolValue();
  } catch (const std::exception&) {
    return false;
  }
  if (!plain_compositing(at_do)) return true;
  if (!isolated && !knockout) return false;
  bool changes = false;
  for (size_t i = 0; i < settled; ++i) {
    const pdfc::Segment& seg = inner[i];
    if (seg.kind != pdfc::SegmentKind::Path && seg.kind != pdfc::SegmentKind::FormRef) continue;
    if (!isolated && seg.state.blend_mode != "/Normal" && seg.state.blend_mode != "/Compatible") return false;
    if (!plain_compositing(seg.state)) changes = true;
  }
  if (!complete) return std::nullopt;
  return changes;
}

// A form whose objects composite with the page one by one (it is no transparency group, or a
// non-isolated one without knockout), drawn plainly: baked, its picture holds the objects
// alone on a transparent raster, where their blend mode has nothing to blend with. When all
// the objects share one mode other than Normal, the picture meets the page with that mode,
// which is the page renderer's result for one object and for objects that do not overlap.
// Empty otherwise; undecided as group_changes_compositing.
std::optional<std::string> shared_blend_of_objects(QPDFObjectHandle form, const pdfc::GStateSnapshot& at_do,
                                                   const std::vector<pdfc::Segment>& inner, size_t settled,
                                                   bool complete) {
  if (!plain_compositing(at_do)) return std::string();
  try {
    QPDFObjectHandle group = form.getDict().getKey("/Group");
    if (group.isDictionary() && group.getKey("/S").isNameAndEquals("/Transparency")) {
      QPDFObjectHandle i = group.getKey("/I"), k = group.getKey("/K");
      if ((i.isBool() && i.getBoolValue()) || (k.isBool() && k.getBoolValue())) return std::string();
    }
  } catch (const std::exception&) {
    return std::string();
  }
  using K = pdfc::SegmentKind;
  std::string shared;
  for (size_t i = 0; i < settled; ++i) {
    const pdfc::Segment& s = inner[i];
    if (s.kind == K::ClipChange || s.kind == K::GStateRun || s.kind == K::MarkedContentBoundary) continue;
    const std::string& mode = s.state.blend_mode == "/Compatible" ? std::string("/Normal") : s.state.blend_mode;
    if (shared.empty()) shared = mode;
    else if (mode != shared) return std::string();
    // Normal shared by all is no blend of their own, and one object apart from it is none either.
    if (shared == "/Normal") return std::string();
  }
  if (!complete) return std::nullopt;
  return shared == "/Normal" ? std::string() : shared;
}

}  // namespace

void fill_resource_scope(QPDFObjectHandle resources, ResScope& scope) {
  if (!resources.isDictionary()) return;
  fill_scope_map(resources, "/XObject", scope.xobjects);
  fill_scope_map(resources, "/Font", scope.fonts);
  fill_scope_map(resources, "/ExtGState", scope.ext_gstates);
  fill_scope_map(resources, "/ColorSpace", scope.color_spaces);
  fill_scope_map(resources, "/Shading", scope.shadings);
  fill_scope_map(resources, "/Pattern", scope.patterns);
  fill_scope_map(resources, "/Properties", scope.properties);
}

std::shared_ptr<const pdfc::ContentList> Projector::parse_long_form(const std::string& data, LongParse what,
                                                                    bool* ended) {
  auto list = std::make_unique<pdfc::ContentList>();
  size_t bytes = 0;
  bool refused = false;
  const size_t run_ops =
      what == LongParse::Opening ? std::clamp<size_t>(form_opening_ops, 2, kFormRunOps) : kFormRunOps;
  const bool done = pdfc::parse_content_runs(data.data(), data.size(), run_ops, [&](pdfc::ContentList& part) {
    if (what == LongParse::Calls)
      std::erase_if(part.ops, [](const pdfc::Op& op) { return op.code != pdfc::OpCode::Do; });
    const size_t run = part.approx_bytes();
    if (form_bytes_held + bytes + run > form_bytes_budget) {
      refused = true;
      return false;
    }
    bytes += run;
    form_bytes_peak = std::max(form_bytes_peak, form_bytes_held + bytes);
    for (pdfc::Op& op : part.ops) list->ops.push_back(std::move(op));
    list->problems += part.problems;
    if (what != LongParse::Calls) list->tail += part.tail;
    return what != LongParse::Opening || list->ops.size() < form_opening_ops;
  });
  if (ended) *ended = done;
  if (refused) {
    ++form_parses_refused;
    // A census counts what it read; a form is not drawn from part of its content.
    if (what != LongParse::Calls) return nullptr;
  }
  if (what == LongParse::Calls) return std::shared_ptr<const pdfc::ContentList>(std::move(list));
  form_bytes_held += bytes;
  return std::shared_ptr<const pdfc::ContentList>(list.release(), [this, bytes](const pdfc::ContentList* l) {
    form_bytes_held -= bytes;
    delete l;
  });
}

namespace {

// A short form parsed whole at once.
std::shared_ptr<const pdfc::ContentList> parse_short_form(const std::string& data) {
  try {
    return std::make_shared<const pdfc::ContentList>(pdfc::parse_content(data));
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

std::shared_ptr<const pdfc::ContentList> Projector::form_content(QPDFObjectHandle form) {
  FormKey key{0, 0};
  if (!form_key(form, &key)) return nullptr;
  auto it = form_contents.find(key);
  if (it != form_contents.end()) return it->second;
  std::string data;
  if (!read_form(form, &data)) {
    form_contents.emplace(key, nullptr);
    return nullptr;
  }
  if (data.size() > short_form_bytes) return parse_long_form(data, LongParse::Whole, nullptr);
  std::shared_ptr<const pdfc::ContentList> list = parse_short_form(data);
  const size_t bytes = list ? list->approx_bytes() : 0;
  if (form_contents_bytes + bytes <= kFormContentsKept) {
    form_contents_bytes += bytes;
    form_contents.emplace(key, list);
  }
  return list;
}

std::shared_ptr<const pdfc::ContentList> Projector::form_calls_of(QPDFObjectHandle form) {
  FormKey key{0, 0};
  if (!form_key(form, &key)) return nullptr;
  if (auto it = form_contents.find(key); it != form_contents.end()) return it->second;
  if (auto it = form_calls.find(key); it != form_calls.end()) return it->second;
  std::string data;
  if (!read_form(form, &data)) {
    form_contents.emplace(key, nullptr);
    return nullptr;
  }
  if (data.size() <= short_form_bytes) return form_content(form);
  std::shared_ptr<const pdfc::ContentList> calls = parse_long_form(data, LongParse::Calls, nullptr);
  const size_t bytes = calls->approx_bytes();
  if (form_contents_bytes + bytes <= kFormContentsKept) {
    form_contents_bytes += bytes;
    form_calls.emplace(key, calls);
  }
  return calls;
}

std::shared_ptr<const pdfc::ContentList> Projector::form_opening(QPDFObjectHandle form, bool* whole) {
  *whole = true;
  FormKey key{0, 0};
  if (!form_key(form, &key)) return nullptr;
  if (auto it = form_contents.find(key); it != form_contents.end()) return it->second;
  std::string data;
  if (!read_form(form, &data)) {
    form_contents.emplace(key, nullptr);
    return nullptr;
  }
  if (data.size() <= short_form_bytes) return form_content(form);
  bool ended = false;
  std::shared_ptr<const pdfc::ContentList> opening = parse_long_form(data, LongParse::Opening, &ended);
  *whole = ended;
  return opening;
}

Projector::FormTrial Projector::try_form(QPDFObjectHandle form, FormKey key, const pdfc::GStateSnapshot& at_do,
                                         const ResScope& form_scope, int32_t depth, OpenForms& open_forms,
                                         bool want_blend) {
  FormTrial t;
  bool whole = false;
  std::shared_ptr<const pdfc::ContentList> list = form_opening(form, &whole);
  for (;;) {
    if (!list) return t;
    const pdfc::SegmentContext ctx = make_ctx(*doc, "t", &form_scope);
    const pdfc::Segmentation segs = pdfc::segment(*list, ctx);
    // Of an opening, only the segments it ends before its last operator are as the whole
    // content makes them.
    size_t settled = segs.segments.size();
    if (!whole) {
      settled = 0;
      while (settled < segs.segments.size() && size_t(segs.segments[settled].end_op) < list->ops.size()) ++settled;
    }
    const std::optional<bool> changes = group_changes_compositing(form, at_do, segs.segments, settled, whole);
    std::optional<bool> expandable;
    std::optional<std::string> blend;
    if (changes == false) {
      open_forms.insert(key);
      expandable = form_is_expandable(segs, settled, whole, *list, form_scope, depth, open_forms);
      open_forms.erase(key);
      if (expandable == false && want_blend)
        blend = shared_blend_of_objects(form, at_do, segs.segments, settled, whole);
    }
    const bool decided =
        changes == true || (changes == false && expandable && (*expandable || !want_blend || blend.has_value()));
    if (decided || whole) {
      t.readable = true;
      t.changes_compositing = changes.value_or(false);
      t.expandable = expandable.value_or(false);
      t.blend = blend.value_or(std::string());
      if (whole) t.whole = std::move(list);
      return t;
    }
    // Let go before the whole is parsed.
    list.reset();
    list = form_content(form);
    whole = true;
  }
}

QPDFObjectHandle Projector::resolve_form(const pdfc::ContentList& content, const pdfc::Segment& seg,
                                         const ResScope& chain, FormKey* key) {
  if (seg.first_op < 0 || static_cast<size_t>(seg.first_op) >= content.ops.size()) return {};
  const std::string name = do_name(content.ops[static_cast<size_t>(seg.first_op)]);
  if (name.empty()) return {};
  const pdfm::ResourceRef* ref = find_in_scopes(chain, ScopeMap::XObjects, name);
  if (!ref) return {};
  try {
    QPDFObjectHandle form = doc->mapped_object(ref->handle);
    if (!form.isStream()) return {};
    *key = {form.getObjectID(), form.getGeneration()};
    return form;
  } catch (const std::exception&) {
    return {};
  }
}

void Projector::count_form_uses(const pdfc::ContentList& content, const ResScope& chain, FormUses& uses,
                                OpenForms& open_forms, int32_t depth) {
  if (depth > kMaxCensusDepth) return;
  for (const pdfc::Op& op : content.ops) {
    if (op.code != pdfc::OpCode::Do) continue;
    const std::string name = do_name(op);
    if (name.empty()) continue;
    const pdfm::ResourceRef* ref = find_in_scopes(chain, ScopeMap::XObjects, name);
    if (!ref) continue;
    QPDFObjectHandle form;
    FormKey key;
    try {
      form = doc->mapped_object(ref->handle);
      if (!form.isStream()) continue;
      QPDFObjectHandle subtype = form.getDict().getKey("/Subtype");
      if (!subtype.isName() || subtype.getName() != "/Form") continue;
      key = {form.getObjectID(), form.getGeneration()};
    } catch (const std::exception&) {
      continue;
    }
    // Counts matter only as far as "more than once". A form met a third time is not walked
    // again: the two walks before already counted everything below it twice. This keeps forms
    // that draw each other many times over from multiplying the work.
    if (++uses[key] > 2 || open_forms.count(key)) continue;
    std::shared_ptr<const pdfc::ContentList> inner = form_calls_of(form);
    if (!inner) continue;
    ResScope form_scope;
    form_scope.parent = &chain;
    try {
      fill_resource_scope(form.getDict().getKey("/Resources"), form_scope);
    } catch (const std::exception&) {
    }
    open_forms.insert(key);
    count_form_uses(*inner, form_scope, uses, open_forms, depth + 1);
    open_forms.erase(key);
  }
}

std::optional<bool> Projector::form_is_expandable(const pdfc::Segmentation& segs, size_t settled, bool complete,
                                                  const pdfc::ContentList& content, const ResScope& chain,
                                                  int32_t depth, OpenForms& open_forms) {
  if (depth > kMaxExpansionTestDepth) return false;
  using K = pdfc::SegmentKind;
  for (size_t i = 0; i < std::min(settled, segs.segments.size()); ++i) {
    const pdfc::Segment& seg = segs.segments[i];
    switch (seg.kind) {
      case K::Path: {
        if (seg.state.soft_mask) return false;
        if (pdfc::paint_op_fills(seg.paint_op) && seg.state.fill.kind == pdfc::CsSpace::Pattern) return false;
        if (pdfc::paint_op_strokes(seg.paint_op) && seg.state.stroke.kind == pdfc::CsSpace::Pattern) return false;
        break;
      }
      case K::FormRef: {
        if (seg.state.soft_mask) return false;
        // This content is written at `depth`: a form the dispatcher would bake there (too deep,
        // or painted more than once on the page) cannot be expanded in place, because a picture
        // of an object inside a form has no renderer; the enclosing form is baked whole instead.
        if (depth >= kMaxExpansionDepth) return false;
        FormKey key;
        QPDFObjectHandle form = resolve_form(content, seg, chain, &key);
        if (!form.isInitialized() || !form.isStream() || open_forms.count(key)) return false;
        if (page_uses_) {
          auto it = page_uses_->find(key);
          if (it != page_uses_->end() && it->second > 1) return false;
        }
        ResScope form_scope;
        form_scope.parent = &chain;
        try {
          fill_resource_scope(form.getDict().getKey("/Resources"), form_scope);
        } catch (const std::exception&) {
        }
        const FormTrial inner = try_form(form, key, seg.state, form_scope, depth + 1, open_forms, false);
        if (!inner.readable || inner.changes_compositing || !inner.expandable) return false;
        break;
      }
      case K::Text:
      case K::ImageXObject:
      case K::InlineImage:
      case K::Shading:
        return false;
      default:
        break;
    }
  }
  if (!complete) return std::nullopt;
  return true;
}

const char* Projector::project_form(const pdfc::ContentList& content, const pdfc::Segmentation& segs, size_t index,
                                    const ResScope& chain, const FormUses& uses,
                                    const std::vector<std::string>& chain_ids, int32_t depth, OpenForms& open_forms,
                                    std::string& out) {
  const pdfc::Segment& seg = segs.segments[index];
  const pdfc::Segmentation* box_source = depth == 0 ? &segs : nullptr;
  FormKey key;
  QPDFObjectHandle form;
  if (!seg.state.soft_mask) form = resolve_form(content, seg, chain, &key);
  auto bake = [&] {
    write_baked(seg, chain_ids, out, box_source);
    return "baked";
  };
  if (!form.isInitialized() || !form.isStream()) return bake();
  auto counted = uses.find(key);
  if (counted != uses.end() && counted->second > 1) return bake();
  if (depth >= kMaxExpansionDepth || open_forms.count(key)) return bake();

  ResScope form_scope;
  form_scope.parent = &chain;
  try {
    fill_resource_scope(form.getDict().getKey("/Resources"), form_scope);
  } catch (const std::exception&) {
    form_scope = ResScope{};
    form_scope.parent = &chain;
  }
  std::shared_ptr<const pdfc::ContentList> inner;
  {
    FormTrial trial = try_form(form, key, seg.state, form_scope, depth + 1, open_forms, true);
    if (!trial.readable || trial.changes_compositing) return bake();
    if (!trial.expandable) {
      if (trial.blend.empty()) return bake();
      write_baked(seg, chain_ids, out, box_source, &trial.blend);
      return "baked";
    }
    inner = std::move(trial.whole);
  }
  if (!inner) return bake();

  const pdfc::XObjInfo info = pdfc::read_xobject(form);
  const size_t cut = seg.oid.rfind('/');
  const std::string form_key =
      seg.oid.substr(0, cut) + "/f" + std::to_string(key.first) + "_" + std::to_string(key.second);
  pdfc::GStateSnapshot start = seg.state;
  start.ctm = pdfc::concat(info.matrix, seg.state.ctm);
  start.clip_id = 0;
  const pdfc::SegmentContext ctx = make_ctx(*doc, form_key, &form_scope, &start);
  const pdfc::Segmentation inner_segs = pdfc::segment(*inner, ctx);

  std::vector<std::string> inner_stack = chain_ids;
  if (info.has_bbox) inner_stack.push_back(form_box_clip(seg.oid, info.bbox, start.ctm));
  open_forms.insert(key);
  // The form's own entry comes before its objects in the report.
  if (report) report_object(segs, index, "none");
  project_segments(*inner, inner_segs, form_scope, uses, inner_stack, depth + 1, open_forms, out);
  open_forms.erase(key);
  return nullptr;
}

}  // namespace pdfp
