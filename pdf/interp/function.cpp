/*
 * Turns PDF function objects into PdfFn values and evaluates them at given inputs. PdfFn::load
 * fills the fields for one function type and settles array sizes and defaults, so evaluation can
 * index the tables without checking them again. A stitching function owns its loaded parts, and
 * eval walks down through them. FnSet puts several functions side by side and lays their outputs
 * one after another in a single result. Failure is reported through the valid flag after loading
 * and through a false return from evaluation.
 */
#include "pdf/interp/function.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <string>

#include "pdf/colour/function.h"
#include "pdf/colour/function_reader.h"
#include "pdf/colour/stream_data.h"
#include "pdf/interp/limits.h"
#include "pdf/interp/ps_calc.h"

namespace pdfi {

// Skipped elements close up, so [0 null 1] reads as two numbers, 0 and 1. The size checks of the
// callers therefore count numbers, not array elements.
std::vector<double> number_array(QPDFObjectHandle value) {
  std::vector<double> out;
  if (!value.isArray()) return out;
  const int n = value.getArrayNItems();
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle e = value.getArrayItem(i);
    if (e.isInteger()) out.push_back(static_cast<double>(e.getIntValue()));
    else if (e.isReal()) out.push_back(e.getNumericValue());
  }
  return out;
}

namespace {

bool is_number(QPDFObjectHandle h) { return h.isInteger() || h.isReal(); }

std::string stream_bytes(QPDFObjectHandle stream) {
  std::string data;
  colr::read_stream_data(stream, limits::kMaxStreamBytes, &data);
  return data;
}

// The number of /Size entries picks the path: two or more go to the colour engine, exactly one is
// unpacked here into f.samples, and none refuses the function.
bool load_sampled(PdfFn& f, QPDFObjectHandle fn, QPDFObjectHandle dict) {
  if (!fn.isStream()) return false;
  const std::vector<double> size = number_array(dict.getKey("/Size"));
  if (size.size() > 1) {
    // A table of several dimensions: the colour subsystem's engine evaluates it whole.
    colr::FnDesc desc;
    if (!colr::read_function(nullptr, fn, desc, nullptr)) return false;
    auto prepared = std::make_shared<colr::PreparedFn>(desc);  // throws FnParseError when refused
    f.input_count = prepared->inputs();
    f.output_count = prepared->outputs();
    f.range = number_array(dict.getKey("/Range"));
    f.general = std::move(prepared);
    return f.output_count > 0;
  }
  if (size.size() != 1) return false;
  // Written so that NaN fails too; the upper bound of 2^31 keeps the cast to int in range.
  if (!(size[0] >= 1 && size[0] < 2147483648.0)) return false;
  f.size = static_cast<int>(size[0]);
  QPDFObjectHandle bps = dict.getKey("/BitsPerSample");
  f.bits_per_sample = bps.isInteger() ? static_cast<int>(bps.getIntValue()) : 8;
  const int b = f.bits_per_sample;
  if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) return false;
  f.range = number_array(dict.getKey("/Range"));
  // Each output needs a low and a high value, and the number of pairs is the only source of the
  // output count: six numbers mean three outputs.
  if (f.range.size() < 2 || f.range.size() % 2 != 0) return false;
  f.output_count = static_cast<int>(f.range.size() / 2);
  f.encode = number_array(dict.getKey("/Encode"));
  // Without a usable /Encode the domain spans the whole table, from entry 0 to entry size - 1.
  // Like the /Decode fallback below, this guarantees the elements that eval indexes unchecked.
  if (f.encode.size() < 2) f.encode = {0.0, static_cast<double>(f.size - 1)};
  f.decode = number_array(dict.getKey("/Decode"));
  if (f.decode.size() < f.range.size()) f.decode = f.range;
  // Multiplied in 64 bits and checked before the stream is read or the table allocated, so a huge
  // /Size costs nothing.
  const std::uint64_t count = static_cast<std::uint64_t>(f.size) * static_cast<std::uint64_t>(f.output_count);
  if (count > limits::kMaxFnSamples) return false;
  const std::string data = stream_bytes(fn);
  f.samples.assign(static_cast<std::size_t>(count), 0);
  const std::uint64_t total_bits = static_cast<std::uint64_t>(data.size()) * 8;
  std::uint64_t pos = 0;
  for (std::size_t i = 0; i < f.samples.size(); ++i) {
    // pos does not move here, so once one sample does not fit, every later one stays 0 as well.
    if (pos + static_cast<std::uint64_t>(b) > total_bits) continue;  // missing samples are 0
    std::uint32_t v = 0;
    // Samples are packed without padding, highest bit first. With 4 bits each, the byte 0xA7 gives
    // 10 and then 7; a 16-bit sample takes its high byte first.
    for (int k = 0; k < b; ++k, ++pos) {
      const unsigned char byte = static_cast<unsigned char>(data[static_cast<std::size_t>(pos / 8)]);
      v = (v << 1) | ((byte >> (7 - pos % 8)) & 1u);
    }
    f.samples[i] = v;
  }
  return true;
}

bool load_into(PdfFn& f, QPDFObjectHandle fn, int depth) {
  // This also ends a stitching function that contains itself: the level past the limit fails, and
  // the failure passes up through each enclosing function.
  if (depth > limits::kMaxFunctionDepth) return false;
  QPDFObjectHandle dict = fn.isStream() ? fn.getDict() : fn;
  if (!dict.isDictionary()) return false;
  QPDFObjectHandle type = dict.getKey("/FunctionType");
  if (!type.isInteger()) return false;
  const long long t = type.getIntValue();
  // Values outside the range become 1000, which the switch refuses. A plain cast could wrap a
  // large number onto a supported type, as 4294967298 would become 2.
  f.type = (t >= -1 && t <= 1000) ? static_cast<int>(t) : 1000;
  const std::vector<double> domain = number_array(dict.getKey("/Domain"));
  if (domain.size() >= 2) {
    f.domain_lo = domain[0];
    f.domain_hi = domain[1];
  }
  switch (f.type) {
    case 2: {
      f.c0 = number_array(dict.getKey("/C0"));
      f.c1 = number_array(dict.getKey("/C1"));
      if (f.c0.empty()) f.c0 = {0.0};
      if (f.c1.empty()) f.c1 = {1.0};
      QPDFObjectHandle n = dict.getKey("/N");
      f.exponent = is_number(n) ? n.getNumericValue() : 1.0;
      // The longer array sets the output count and the shorter is filled with zeros: with no /C0
      // and a /C1 of three numbers, c0 grows from {0} to {0, 0, 0}.
      const std::size_t outs = std::max(f.c0.size(), f.c1.size());
      if (outs > limits::kMaxColorComponents * 16) return false;
      f.output_count = static_cast<int>(outs);
      f.c0.resize(outs, 0.0);
      f.c1.resize(outs, 0.0);
      return true;
    }
    case 3: {
      QPDFObjectHandle list = dict.getKey("/Functions");
      if (!list.isArray() || list.getArrayNItems() < 1) return false;
      const int k = list.getArrayNItems();
      if (static_cast<std::size_t>(k) > limits::kMaxSubFunctions) return false;
      for (int i = 0; i < k; ++i) {
        PdfFn sub = PdfFn::load(list.getArrayItem(i), depth + 1);
        // One part that cannot be loaded refuses the whole function, so eval finds no gaps in the
        // list.
        if (!sub.valid) return false;
        f.functions.push_back(std::move(sub));
      }
      f.bounds = number_array(dict.getKey("/Bounds"));
      f.stitch_encode = number_array(dict.getKey("/Encode"));
      // A short /Encode is replaced as a whole, not topped up: each part then gets 0 to 1. eval
      // reads two entries per part and relies on them being there.
      if (f.stitch_encode.size() < 2 * static_cast<std::size_t>(k)) {
        f.stitch_encode.clear();
        for (int i = 0; i < k; ++i) {
          f.stitch_encode.push_back(0.0);
          f.stitch_encode.push_back(1.0);
        }
      }
      f.output_count = f.functions[0].output_count;
      return true;
    }
    case 4: {
      if (!fn.isStream()) return false;
      f.range = number_array(dict.getKey("/Range"));
      if (f.range.size() < 2 || f.range.size() % 2 != 0) return false;
      f.output_count = static_cast<int>(f.range.size() / 2);
      // A calculator's input count comes from its /Domain pairs, at least 1 and capped; only the
      // first pair is kept as domain_lo and domain_hi.
      const std::size_t inputs = domain.size() / 2;
      f.input_count = inputs >= 1 ? static_cast<int>(std::min<std::size_t>(inputs, limits::kMaxColorComponents)) : 1;
      auto calc = std::make_shared<PsCalc>();
      if (!calc->parse(stream_bytes(fn))) return false;
      f.calc = std::move(calc);
      return true;
    }
    case 0:
      return load_sampled(f, fn, dict);
    default:
      return false;
  }
}

// Inlined: a tint transform's results go through it once per image sample.
[[gnu::always_inline]] inline void clip_to_range(const std::vector<double>& range, double* out, int n) {
  for (int i = 0; i < n; ++i) {
    const std::size_t k = 2 * static_cast<std::size_t>(i);
    // Outputs without a range pair of their own are left unclipped.
    if (k + 1 >= range.size()) break;
    if (out[i] < range[k]) out[i] = range[k];
    if (out[i] > range[k + 1]) out[i] = range[k + 1];
  }
}

}  // namespace

PdfFn PdfFn::load(QPDFObjectHandle fn, int depth) {
  PdfFn f;
  try {
    f.valid = load_into(f, fn, depth);
  } catch (const std::exception&) {
    f.valid = false;
  }
  if (!f.valid) {
    // Keep the type for statistics; drop what was half read.
    const int type = f.type;
    // The kept type lets FnSet::load notice a calculator even when it failed to load.
    f = PdfFn{};
    f.type = type;
  }
  return f;
}

// Stitching is followed in a loop, not by recursion: each type 3 level rescales x, moves f to the
// chosen part and goes round again. Loading accepts at most kMaxFunctionDepth + 1 nested
// functions, so the loop has enough turns for any loaded chain.
bool PdfFn::eval(double x, double* out, int n, bool* budget_hit) const {
  const PdfFn* f = this;
  for (int level = 0; level <= limits::kMaxFunctionDepth + 1; ++level) {
    if (!f->valid || n <= 0 || !out) return false;
    if (f->general) return f->input_count == 1 ? f->eval_n(&x, 1, out, n, budget_hit) : false;
    // Repeated at every level, since each part clamps the rescaled x to its own domain.
    if (x < f->domain_lo) x = f->domain_lo;
    if (x > f->domain_hi) x = f->domain_hi;
    switch (f->type) {
      case 2: {
        const double t = std::pow(x, f->exponent);
        for (int j = 0; j < n; ++j) {
          const std::size_t k = static_cast<std::size_t>(j);
          const double a = k < f->c0.size() ? f->c0[k] : 0.0;
          const double b = k < f->c1.size() ? f->c1[k] : 0.0;
          out[j] = a + t * (b - a);
        }
        return true;
      }
      case 3: {
        const int k = static_cast<int>(f->functions.size());
        const int nb = static_cast<int>(f->bounds.size());
        // An x equal to a bound belongs to the part on its right. With two parts, domain 0 to 1,
        // bounds {0.5} and encode 0 1 0 1, x = 0.5 picks part 1 and becomes 0, while x = 0.25
        // picks part 0 and becomes 0.5.
        int i = 0;
        while (i < nb && x >= f->bounds[static_cast<std::size_t>(i)]) ++i;
        const int e = std::min(i, k - 1);
        const double lo = e > 0 && e - 1 < nb ? f->bounds[static_cast<std::size_t>(e - 1)] : f->domain_lo;
        const double hi = e < nb ? f->bounds[static_cast<std::size_t>(e)] : f->domain_hi;
        const double e0 = f->stitch_encode[2 * static_cast<std::size_t>(e)];
        const double e1 = f->stitch_encode[2 * static_cast<std::size_t>(e) + 1];
        // An empty interval maps to e0, which avoids dividing by zero.
        x = e0 + (e1 - e0) * (lo < hi ? (x - lo) / (hi - lo) : 0.0);
        f = &f->functions[static_cast<std::size_t>(e)];
        continue;
      }
      case 4: {
        if (!f->calc->run(&x, 1, out, n, budget_hit)) return false;
        clip_to_range(f->range, out, n);
        return true;
      }
      case 0: {
        const double lo = f->domain_lo, hi = f->domain_hi;
        // e is a fractional table position. With 3 entries, default encode and domain 0 to 1, x =
        // 0.75 gives e = 1.5, halfway between entries 1 and 2. Samples of 100 and 200 at 8 bits
        // then give 150 / 255, about 0.588, before /Decode scales it.
        double e = f->encode[0] + (f->encode[1] - f->encode[0]) * (lo < hi ? (x - lo) / (hi - lo) : 0.0);
        // The negated test also turns NaN into 0, so the cast to an index below is defined.
        if (!(e >= 0)) e = 0;
        if (e > f->size - 1) e = f->size - 1;
        const int i0 = static_cast<int>(e);
        const int i1 = std::min(f->size - 1, i0 + 1);
        const double fr = e - i0;
        const double maxv = std::ldexp(1.0, f->bits_per_sample) - 1;
        const std::size_t oc = static_cast<std::size_t>(f->output_count);
        for (int j = 0; j < f->output_count && j < n; ++j) {
          const std::size_t jj = static_cast<std::size_t>(j);
          const double s0 = f->samples[jj + static_cast<std::size_t>(i0) * oc] / maxv;
          const double s1 = f->samples[jj + static_cast<std::size_t>(i1) * oc] / maxv;
          out[j] = (s0 + (s1 - s0) * fr) * (f->decode[2 * jj + 1] - f->decode[2 * jj]) + f->decode[2 * jj];
        }
        return true;
      }
      default:
        return false;
    }
  }
  return false;
}

bool PdfFn::eval_n(const double* in, int m, double* out, int n, bool* budget_hit) const {
  if (!valid || n <= 0 || !out || m <= 0 || !in) return false;
  if (type == 4 && calc) {
    if (!calc->run(in, m, out, n, budget_hit)) return false;
    clip_to_range(range, out, n);
    return true;
  }
  if (general) {
    // The engine's eval is given no length, so the tuple must match its input count exactly.
    if (m != input_count) return false;
    // A shading's grid evaluates the table thousands of times: its results go through the stack.
    const std::size_t outs = static_cast<std::size_t>(std::max(general->outputs(), 1));
    // The engine writes all its outputs, which may be more than the n the caller has room for; the
    // heap is used only above 32 outputs.
    double small[32];
    std::vector<double> large(outs > std::size(small) ? outs : 0);
    double* tmp = outs > std::size(small) ? large.data() : small;
    std::fill_n(tmp, outs, 0.0);
    if (!general->eval(in, tmp)) return false;
    for (int j = 0; j < n && j < general->outputs(); ++j) out[j] = tmp[static_cast<std::size_t>(j)];
    return true;
  }
  // The remaining types accept a tuple of exactly one value; any other length fails.
  if (m != 1) return false;
  return eval(in[0], out, n, budget_hit);
}

void PdfFn::eval_many(const double* in, int m, double* out, int n, int count, std::uint8_t* ok,
                      bool* budget_hit) const {
  if (count <= 0 || !ok) return;
  if (valid && n > 0 && out && m > 0 && in && type == 4 && calc) {
    calc->run_many(in, m, out, n, count, ok, budget_hit);
    for (int i = 0; i < count; ++i)
      if (ok[i]) clip_to_range(range, out + static_cast<std::size_t>(i) * static_cast<std::size_t>(n), n);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const std::size_t t = static_cast<std::size_t>(i);
    // A null array stays null instead of being offset, so eval_n refuses it and ok[i] becomes 0.
    // Negative m or n count as stride 0 and are refused there too.
    ok[i] = eval_n(in ? in + t * static_cast<std::size_t>(std::max(m, 0)) : nullptr, m,
                   out ? out + t * static_cast<std::size_t>(std::max(n, 0)) : nullptr, n, budget_hit);
  }
}

FnSet FnSet::load(QPDFObjectHandle value) {
  FnSet set;
  try {
    if (value.isArray()) {
      const int k = value.getArrayNItems();
      if (static_cast<std::size_t>(k) > limits::kMaxSubFunctions) return set;
      for (int i = 0; i < k; ++i) {
        PdfFn f = PdfFn::load(value.getArrayItem(i), 0);
        if (f.type == 4) set.has_calculator = true;
        if (!f.valid) {
          // Functions loaded before the bad one stay in the list, so valid must be checked before
          // the list is used.
          set.valid = false;
          return set;
        }
        set.total_outputs += f.output_count;
        set.functions.push_back(std::move(f));
      }
      set.valid = !set.functions.empty();
    } else if (!value.isNull()) {
      PdfFn f = PdfFn::load(value, 0);
      if (f.type == 4) set.has_calculator = true;
      if (f.valid) {
        set.total_outputs = f.output_count;
        set.functions.push_back(std::move(f));
        set.valid = true;
      }
    }
  } catch (const std::exception&) {
    set.valid = false;
  }
  return set;
}

bool FnSet::eval1(double x, double* out, int n, bool* budget_hit) const {
  return eval(&x, 1, out, n, budget_hit);
}

// Every function gets the same inputs and writes where the previous one stopped. Two functions of
// one output each with n = 3 fill out[0] and out[1], and out[2] is set to 0. On failure, results
// of earlier functions may already be in out.
bool FnSet::eval(const double* in, int m, double* out, int n, bool* budget_hit) const {
  if (!valid || !out) return false;
  int s = 0;
  for (const PdfFn& f : functions) {
    // The last function is cut to the room left; nothing more is evaluated once out is full.
    const int c = std::min(n - s, f.output_count);
    if (c < 1) break;
    if (!f.valid) return false;
    if (!f.eval_n(in, m, out + s, c, budget_hit)) return false;
    s += c;
  }
  for (int j = s; j < n; ++j) out[j] = 0;
  return true;
}

}  // namespace pdfi
