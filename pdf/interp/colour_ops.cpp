// The colour operators (CS cs SC SCN sc scn G g RG rg K k) and the interpreter's colour
// caches.
#include <exception>

#include "pdf/interp/colour.h"
#include "pdf/interp/limits.h"

namespace pdfi {

namespace {

// Assigning a fresh PaintState drops the space, pattern and tint together, so nothing of the
// previous colour survives into the next.
void reset_paint(PaintState& p) { p = PaintState{}; }

}  // namespace

// Looks a function up by object number and generation if owns_object accepts it, or by address if
// it is written in place; anything else is loaded at each call. The loaded function is cached as
// it comes, valid or not, so a broken one is not parsed again.
std::shared_ptr<const PdfFn> Interp::load_function(QPDFObjectHandle fn) {
  const bool cacheable = owns_object(fn);
  std::pair<int, int> key;
  if (cacheable) {
    key = {fn.getObjectID(), fn.getGeneration()};
    auto it = function_cache.find(key);
    if (it != function_cache.end()) return it->second;
  }
  // A function written inside its shading or colour space is the same object at every use of
  // it: read once, not at each of a page's thousands of shaded clips.
  const bool direct = !cacheable && fn.isInitialized() && !fn.isIndirect() && (fn.isDictionary() || fn.isStream());
  if (direct) {
    auto it = direct_function_cache.find(fn.getObjectPtr());
    if (it != direct_function_cache.end()) return it->second.fn;
  }
  auto loaded = std::make_shared<const PdfFn>(PdfFn::load(fn, 0));
  if (cacheable) function_cache.emplace(key, loaded);
  // The entry also stores fn.getObj(). This keeps the object alive, so its address cannot be
  // reused by another object and bring back the wrong function. Once the cache is full, further
  // functions are still loaded, just not kept.
  if (direct && direct_function_cache.size() < limits::kMaxDirectFunctions)
    direct_function_cache.emplace(fn.getObjectPtr(), DirectFunction{fn.getObj(), loaded});
  return loaded;
}

// The value may be one function or an array of them, and the whole set is cached under the address
// of that value. As with direct functions, the entry holds the object so that its address stays
// unique.
std::shared_ptr<const FnSet> Interp::shading_functions(QPDFObjectHandle value) {
  const bool keyed = value.isInitialized() && (value.isDictionary() || value.isStream() || value.isArray());
  if (keyed) {
    auto it = fn_set_cache.find(value.getObjectPtr());
    if (it != fn_set_cache.end()) return it->second.set;
  }
  auto loaded = std::make_shared<const FnSet>(FnSet::load(value));
  if (keyed && fn_set_cache.size() < limits::kMaxDirectFunctions)
    fn_set_cache.emplace(value.getObjectPtr(), CachedFnSet{value.getObj(), loaded});
  return loaded;
}

// Serves as the IccProvider of convert_color. The key is the stream's, not the array's, so
// separate [/ICCBased stream] arrays naming one stream share one registration.
unsigned Interp::icc_profile_id(QPDFObjectHandle arr) {
  bool cacheable = false;
  std::pair<int, int> key;
  try {
    if (arr.isArray() && arr.getArrayNItems() > 1) {
      QPDFObjectHandle stream = arr.getArrayItem(1);
      if (owns_object(stream)) {
        cacheable = true;
        key = {stream.getObjectID(), stream.getGeneration()};
        auto it = icc_cache.find(key);
        if (it != icc_cache.end()) return it->second;
      }
    }
  } catch (const std::exception&) {
    return 0;
  }
  unsigned index = 0;
  std::string bytes;
  if (read_icc_profile(arr, &bytes) && !bytes.empty()) {
    index = shared_converter().register_profile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  // A 0 is stored as well, so an unreadable profile is read once and not again for every colour
  // that uses it.
  if (cacheable) icc_cache[key] = index;
  return index;
}

gfx::Color4f Interp::convert_color(const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs,
                                   const std::vector<double>& comps, int depth, bool direct_cmyk) {
  // Separation preview: every colour is the grey of its ink on the previewed plate.
  if (separation_preview && depth == 0) {
    // Only the outermost call is replaced by the plate's value. The comparisons below clamp it to
    // 0..1 and send NaN to 0.
    const double v = plate_value(ref, cs, comps, 0);
    const float g = v > 0 ? (v < 1 ? static_cast<float>(v) : 1.0f) : 0.0f;
    return gfx::Color4f{g, g, g, 1};
  }
  bool budget_hit = false;
  const gfx::Color4f c = color_to_rgba(
      qpdf, &stats, [this](QPDFObjectHandle f) { return load_function(f); },
      [this](QPDFObjectHandle a) { return icc_profile_id(a); }, ref, cs, comps, depth, &budget_hit, direct_cmyk);
  // The colour is still returned after a calculator runs out of steps; stop() is what records the
  // spent budget.
  if (budget_hit) stop(stats.budget_calculator);
  return c;
}

// paint.space and paint.space_obj must already be set, as the components are read in that space.
void Interp::resolve_paint_color(PaintState& paint, const std::vector<double>& comps) {
  if (separation_preview) return preview_paint_color(paint, comps);  // ops_separation.cpp
  paint.color = convert_color(paint.space, paint.space_obj, comps, 0);
}

gfx::Color4f Interp::color_of(const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs, const std::vector<double>& comps) {
  return convert_color(ref, cs, comps, 0);
}

void Interp::set_color_space(PaintState& paint, const pdfc::Op& op, const Resources& scope) {
  // The paint is reset only after this test, so a malformed operator leaves the current colour in
  // place.
  if (op.operands.empty() || op.operands.back().kind != pdfc::OperandKind::Name) {
    bump(stats.errors);
    return;
  }
  const std::string& name = op.operands.back().value;
  reset_paint(paint);
  QPDFObjectHandle obj;
  // These four names are taken as they are; any other name must be found among the scope's
  // ColorSpace resources.
  if (name == "/DeviceGray" || name == "/DeviceRGB" || name == "/DeviceCMYK" || name == "/Pattern") {
    obj = QPDFObjectHandle::newName(name);
  } else {
    const pdfm::ResourceRef* r = lookup_resource(&scope, kResColorSpace, name);
    if (!r) {
      bump(stats.unresolved_spaces);
      // The reset has already happened, so an unresolved name leaves a default paint marked
      // unknown, not the previous colour.
      paint.unknown_space = true;
      return;
    }
    obj = r->handle;
  }
  paint.space = pdfm::parse_color_space(qpdf, obj, nullptr);
  paint.space_obj = obj;
  paint.has_space = true;
  paint.is_pattern = paint.space.family == pdfm::CsFamily::Pattern;
  paint.none_colorant = paints_nothing(obj);
  // A pattern space has no initial colour to work out: set_color supplies the pattern by name
  // later.
  if (paint.is_pattern) return;
  std::vector<double> comps;
  const std::size_t n = static_cast<std::size_t>(
      std::clamp(paint.space.ncomps, 1, static_cast<int>(limits::kMaxColorComponents)));
  // The initial colour of the new space: black for DeviceCMYK, full tint for each colorant, and 0
  // for every component elsewhere, which for an Indexed space means entry 0.
  switch (paint.space.family) {
    case pdfm::CsFamily::DeviceCMYK: comps = {0, 0, 0, 1}; break;
    case pdfm::CsFamily::Separation:
    case pdfm::CsFamily::DeviceN: comps.assign(n, 1.0); break;
    default: comps.assign(n, 0.0); break;
  }
  resolve_paint_color(paint, comps);
  if (paint.space.family == pdfm::CsFamily::Unknown) bump(stats.unresolved_spaces);
}

void Interp::set_color(PaintState& paint, const pdfc::Op& op, const Resources& scope) {
  std::vector<double> nums;
  for (const pdfc::Operand& o : op.operands) {
    // Numbers beyond the component limit are dropped, and other operands are ignored here; a
    // trailing name is handled next.
    if (o.kind == pdfc::OperandKind::Number && nums.size() < limits::kMaxColorComponents) nums.push_back(o.number);
  }
  if (!op.operands.empty() && op.operands.back().kind == pdfc::OperandKind::Name) {
    const pdfm::ResourceRef* r = lookup_resource(&scope, kResPattern, op.operands.back().value);
    if (!r) {
      bump(stats.unresolved_spaces);
      paint.is_pattern = false;
      paint.color = kNeutralGrey;
      return;
    }
    paint.is_pattern = true;
    paint.pattern = r->handle;
    paint.has_tint = false;
    // An uncoloured pattern takes its colour from the numbers, read in the second item of
    // [/Pattern base]. With a /DeviceRGB base, "0.2 0.4 0.6 /P1 scn" stores that RGB as the tint;
    // without numbers or a base, has_tint stays false.
    if (!nums.empty() && paint.space_obj.isArray() && paint.space_obj.getArrayNItems() > 1) {
      QPDFObjectHandle base_obj = paint.space_obj.getArrayItem(1);
      const pdfm::ColorSpaceRef base = pdfm::parse_color_space(qpdf, base_obj, nullptr);
      paint.tint = convert_color(base, base_obj, nums, 0);
      paint.has_tint = true;
    }
    return;
  }
  if (nums.empty()) {
    bump(stats.errors);
    return;
  }
  if (paint.has_space) {
    resolve_paint_color(paint, nums);
    return;
  }
  // With no space chosen by a cs or CS operator, the number of components decides: 3 is RGB, 4 is
  // CMYK, and any other count uses the first as grey.
  if (nums.size() == 3) set_device_color(paint, 1, nums.data());
  else if (nums.size() == 4) set_device_color(paint, 2, nums.data());
  else set_device_color(paint, 0, nums.data());
}

// `c` must hold 1 number for kind 0, 3 for kind 1 and 4 for any other kind. The reset also forgets
// an earlier space, so the device colour stands on its own.
void Interp::set_device_color(PaintState& paint, int kind, const double* c) {
  if (separation_preview) return preview_device_color(paint, kind, c);  // ops_separation.cpp
  reset_paint(paint);
  auto clamp01 = [](double v) -> float { return v < 0 ? 0.f : v > 1 ? 1.f : static_cast<float>(v); };
  switch (kind) {
    case 0: {
      const float g = clamp01(c[0]);
      paint.color = {g, g, g, 1};
      break;
    }
    case 1: paint.color = {clamp01(c[0]), clamp01(c[1]), clamp01(c[2]), 1}; break;
    default: {
      gfx::Color4f out;
      // CMYK goes unclamped through the same memoised conversion as DeviceCMYK in color_to_rgba,
      // so "k" and "scn" give equal colours for equal numbers.
      cmyk_to_rgb(c[0], c[1], c[2], c[3], &out.r, &out.g, &out.b);
      paint.color = out;
      bump(stats.cmyk_converted);
      break;
    }
  }
}

}  // namespace pdfi
