/*
 * Validates a PDF function description, copies it into a prepared form, then evaluates that form
 * on demand. Preparation throws FnParseError on the first broken rule, so evaluation reads tables
 * and operand arrays without checking their lengths again. Type 3 functions own their prepared
 * subfunctions, giving a tree that shares one size budget while it is built. Evaluation dispatches
 * on the type and passes one work counter down that tree; it reports trouble by returning false
 * rather than throwing.
 */
#include "pdf/colour/function.h"

#include <algorithm>
#include <cmath>

#include "pdf/colour/calculator.h"
#include "pdf/colour/limits.h"

namespace colr {

struct PreparedFn::Impl {
  FnDesc desc;  // without `functions`: the prepared subfunctions hold those
  int m = 0;
  int n = 0;
  PsProgram code;
  std::vector<std::unique_ptr<PreparedFn>> subfns;
  // Encode and Decode after defaults are filled in, so eval0 never has to test for a missing
  // array. Set for type 0 alone.
  std::vector<double> encode_eff, decode_eff;
  // Distance in grid points between neighbours along each input; the first input varies fastest.
  std::vector<std::int64_t> strides;
  double max_sample = 1.0;
  std::uint64_t corner_work = 0;  // type 0: work units of one evaluation

  bool eval(const double* in, double* out, std::uint64_t& work) const;
  bool eval0(const double* in, double* out, std::uint64_t& work) const;
  bool eval3(const double* in, double* out, std::uint64_t& work) const;
  bool eval4(const double* in, double* out, std::uint64_t& work) const;
  // Needs n output values. Does nothing when Range is shorter than 2n numbers, which is how types
  // 2 and 3 without a Range keep their raw results.
  void clamp_range(double* out) const {
    if (desc.range.size() < 2 * static_cast<std::size_t>(n)) return;
    for (int j = 0; j < n; ++j) out[j] = clamp_finite(out[j], desc.range[2 * j], desc.range[2 * j + 1]);
  }
};

// Counts the nodes and payload bytes of one preparation.
struct PrepBudget {
  std::size_t nodes = 0;
  std::size_t payload = 0;
};

// Gives eval3 the Impl of a subfunction, so it can hand on the running work counter; the public
// eval would start again from zero.
struct PreparedFnBuilder {
  static std::unique_ptr<PreparedFn> build(const FnDesc& d, PrepBudget& budget);
  static std::unique_ptr<PreparedFn::Impl> prepare(const FnDesc& d, PrepBudget& budget);
  static const PreparedFn::Impl& impl(const PreparedFn& f) { return *f.impl_; }
};

namespace {

void check_range(const FnDesc& d, const char* label) {
  if (d.range.empty() || d.range.size() % 2 != 0)
    throw FnParseError(std::string(label) + ": Range must hold 2n numbers");
  // The comparison is negated so that a NaN endpoint is rejected too. Equal endpoints pass and pin
  // that output to one value.
  for (std::size_t i = 0; i + 1 < d.range.size(); i += 2)
    if (!(d.range[i + 1] >= d.range[i])) throw FnParseError(std::string(label) + ": Range interval reversed");
}

// Unsigned integer of `bps` bits at bit `pos`, most significant bit first.
std::uint32_t read_sample(const std::uint8_t* data, std::uint64_t pos, int bps) {
  const std::uint64_t byte = pos >> 3;
  const int shift = static_cast<int>(pos & 7);
  // Bytes touched by the sample, counting the bits skipped in the first one. For 12 bits at
  // position 12: byte 1, shift 4, two bytes, nothing to drop. At position 0 it is also two bytes,
  // with the low 4 bits dropped.
  const int nbytes = (shift + bps + 7) / 8;
  std::uint64_t acc = 0;
  for (int i = 0; i < nbytes; ++i) acc = (acc << 8) | data[byte + static_cast<std::uint64_t>(i)];
  const int drop = nbytes * 8 - shift - bps;
  acc >>= drop;
  const std::uint64_t mask = (bps >= 64) ? ~std::uint64_t{0} : ((std::uint64_t{1} << bps) - 1);
  return static_cast<std::uint32_t>(acc & mask);
}

}  // namespace

std::unique_ptr<PreparedFn> PreparedFnBuilder::build(const FnDesc& d, PrepBudget& budget) {
  return std::unique_ptr<PreparedFn>(new PreparedFn(prepare(d, budget)));
}

// Budget checks come before the copying, so an oversized tree is refused before its samples are
// duplicated. The order inside each case matters as well: n must be known before the lengths that
// depend on it are compared.
std::unique_ptr<PreparedFn::Impl> PreparedFnBuilder::prepare(const FnDesc& d, PrepBudget& budget) {
  // Shared subfunction objects arrive as copies; the budget keeps the tree's total bounded.
  if (++budget.nodes > limits::kFnMaxNodes)
    throw FnParseError("function too large: more than " + std::to_string(limits::kFnMaxNodes) + " function nodes");
  budget.payload += d.samples.size() + d.program.size();
  if (budget.payload > limits::kFnMaxPayloadBytes)
    throw FnParseError("function too large: more than " + std::to_string(limits::kFnMaxPayloadBytes) +
                       " bytes of samples and programs");

  auto p = std::make_unique<PreparedFn::Impl>();
  FnDesc& f = p->desc;
  // Copied field by field because `functions` has to stay behind; assigning the whole description
  // would duplicate the complete subtree at each level.
  f.type = d.type;
  f.domain = d.domain;
  f.range = d.range;
  f.size = d.size;
  f.bits_per_sample = d.bits_per_sample;
  f.encode = d.encode;
  f.decode = d.decode;
  f.samples = d.samples;
  f.c0 = d.c0;
  f.c1 = d.c1;
  f.exponent = d.exponent;
  f.bounds = d.bounds;
  f.program = d.program;

  if (f.domain.empty() || f.domain.size() % 2 != 0) throw FnParseError("function: Domain must hold 2m numbers");
  for (std::size_t i = 0; i + 1 < f.domain.size(); i += 2)
    if (!(f.domain[i + 1] >= f.domain[i])) throw FnParseError("function: Domain interval reversed");
  p->m = static_cast<int>(std::min<std::size_t>(f.domain.size() / 2, INT32_MAX));
  const int m = p->m;

  switch (f.type) {
    case 2: {
      if (m != 1) throw FnParseError("type 2: exactly one input (Domain of 2 numbers)");
      // An absent C0 or C1 becomes a single number, so a description with neither is a one-output
      // function running from 0 to 1.
      if (f.c0.empty()) f.c0 = {0.0};
      if (f.c1.empty()) f.c1 = {1.0};
      if (f.c0.size() != f.c1.size()) throw FnParseError("type 2: C0 and C1 must have the same length");
      if (!f.range.empty()) check_range(f, "type 2");
      p->n = static_cast<int>(std::min<std::size_t>(f.c0.size(), INT32_MAX));
      if (!f.range.empty() && f.range.size() != 2 * f.c0.size())
        throw FnParseError("type 2: Range length disagrees with C0/C1");
      break;
    }
    case 3: {
      if (m != 1) throw FnParseError("type 3: exactly one input (Domain of 2 numbers)");
      const std::size_t k = d.functions.size();
      if (k == 0) throw FnParseError("type 3: Functions must not be empty");
      if (f.bounds.size() != k - 1) throw FnParseError("type 3: Bounds must hold k-1 numbers");
      for (std::size_t i = 1; i < f.bounds.size(); ++i)
        if (!(f.bounds[i] >= f.bounds[i - 1])) throw FnParseError("type 3: Bounds must be non-decreasing");
      // With ordered bounds inside Domain, the intervals eval3 picks from never run backwards.
      for (double b : f.bounds)
        if (!(b >= f.domain[0] && b <= f.domain[1])) throw FnParseError("type 3: Bounds outside Domain");
      if (f.encode.size() != 2 * k) throw FnParseError("type 3: Encode must hold 2k numbers (no spec default)");
      if (!f.range.empty()) check_range(f, "type 3");
      p->subfns.reserve(k);
      // Recursion goes through the same budget, and each level costs a node, so nesting depth is
      // bounded along with total size.
      for (const FnDesc& sub : d.functions) {
        p->subfns.push_back(build(sub, budget));
        if (p->subfns.back()->inputs() != 1) throw FnParseError("type 3: subfunction is not 1-in");
      }
      p->n = p->subfns[0]->outputs();
      // The chosen subfunction writes straight into the caller's buffer, so all must produce the
      // same number of outputs.
      for (const auto& s : p->subfns)
        if (s->outputs() != p->n) throw FnParseError("type 3: subfunctions disagree on output arity");
      if (!f.range.empty() && f.range.size() != 2 * static_cast<std::size_t>(p->n))
        throw FnParseError("type 3: Range length disagrees with subfunctions");
      break;
    }
    case 4: {
      check_range(f, "type 4");
      p->n = static_cast<int>(std::min<std::size_t>(f.range.size() / 2, INT32_MAX));
      if (f.program.empty()) throw FnParseError("type 4: empty program");
      if (f.program.size() > limits::kPsMaxProgramBytes)
        throw FnParseError("type 4: program longer than " + std::to_string(limits::kPsMaxProgramBytes) + " bytes");
      p->code = ps_compile(f.program);
      break;
    }
    case 0: {
      check_range(f, "type 0");
      p->n = static_cast<int>(std::min<std::size_t>(f.range.size() / 2, INT32_MAX));
      const int n = p->n;
      if (f.size.size() != static_cast<std::size_t>(m)) throw FnParseError("type 0: Size needs one entry per input");
      for (std::int32_t s : f.size)
        if (s < 1) throw FnParseError("type 0: Size entries must be >= 1");
      const int bps = f.bits_per_sample;
      if (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 12 && bps != 16 && bps != 24 && bps != 32)
        throw FnParseError("type 0: BitsPerSample must be 1/2/4/8/12/16/24/32");
      if (!f.encode.empty() && f.encode.size() != 2 * static_cast<std::size_t>(m))
        throw FnParseError("type 0: Encode must hold 2m numbers");
      if (!f.decode.empty() && f.decode.size() != 2 * static_cast<std::size_t>(n))
        throw FnParseError("type 0: Decode must hold 2n numbers");
      if (f.encode.empty()) {
        p->encode_eff.reserve(2 * static_cast<std::size_t>(m));
        // The default maps Domain onto the whole grid: a size of 4 gives 0 to 3.
        for (std::int32_t s : f.size) {
          p->encode_eff.push_back(0.0);
          p->encode_eff.push_back(static_cast<double>(s) - 1.0);
        }
      } else {
        p->encode_eff = f.encode;
      }
      p->decode_eff = f.decode.empty() ? f.range : f.decode;
      // Every product is checked, the last one included, so no wrap can shrink the table.
      std::uint64_t product = 1;
      for (std::int32_t s : f.size) {
        if (product > limits::kFnSizeProductMax) throw FnParseError("type 0: Size product overflows");
        if (__builtin_mul_overflow(product, static_cast<std::uint64_t>(s), &product) ||
            product > limits::kFnSizeProductMax)
          throw FnParseError("type 0: Size product overflows");
      }
      // eval0 indexes the samples without bounds checks and relies on this test. A 2 by 2 grid
      // with 3 outputs of 8 bits needs 96 bits, hence 12 bytes; surplus bytes are accepted.
      std::uint64_t bits = 0;
      const bool too_many = __builtin_mul_overflow(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(bps), &bits) ||
                            __builtin_mul_overflow(bits, product, &bits);
      if (too_many || (bits + 7) / 8 > f.samples.size())
        throw FnParseError("type 0: sample stream shorter than Size×n×BitsPerSample");
      p->strides.assign(static_cast<std::size_t>(m), 1);
      // Sizes 4 and 3 give strides 1 and 4, so grid point (2, 1) is number 6.
      for (int i = 1; i < m; ++i) p->strides[i] = p->strides[i - 1] * f.size[i - 1];
      p->max_sample = std::ldexp(1.0, bps) - 1.0;
      // One evaluation visits 2^(inputs of size > 1) corners, each reading n samples.
      std::uint64_t corners = 1;
      // Doubling stops at 2^40, which keeps the count from wrapping when there are very many
      // inputs. Sizes 4, 1 and 3 give 4 corners, and with 3 outputs a cost of 12.
      for (std::int32_t s : f.size)
        if (s > 1) corners = corners >= (std::uint64_t{1} << 40) ? corners : corners * 2;
      std::uint64_t work = 0;
      if (__builtin_mul_overflow(corners, static_cast<std::uint64_t>(std::max(n, 1)), &work)) work = UINT64_MAX;
      p->corner_work = work;
      break;
    }
    default:
      throw FnParseError("FunctionType must be 0, 2, 3 or 4 (got " + std::to_string(f.type) + ")");
  }
  if (f.type != 0) p->max_sample = 1.0;
  return p;
}

PreparedFn::PreparedFn(const FnDesc& desc) {
  PrepBudget budget;
  impl_ = PreparedFnBuilder::prepare(desc, budget);
}

PreparedFn::PreparedFn(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
PreparedFn::~PreparedFn() = default;

int PreparedFn::inputs() const { return impl_->m; }
int PreparedFn::outputs() const { return impl_->n; }

// Each outside call starts with a fresh work allowance. `in` must hold inputs() numbers and `out`
// must have room for outputs().
bool PreparedFn::eval(const double* in, double* out) const {
  std::uint64_t work = 0;
  return impl_->eval(in, out, work);
}

bool PreparedFn::Impl::eval(const double* in, double* out, std::uint64_t& work) const {
  switch (desc.type) {
    case 0: return eval0(in, out, work);
    case 2: {
      const double x = clamp_finite(in[0], desc.domain[0], desc.domain[1]);
      const double t = std::pow(x, desc.exponent);
      // With C0 0, C1 1 and exponent 2, an input of 0.5 gives 0.25.
      for (int j = 0; j < n; ++j) out[j] = desc.c0[j] + t * (desc.c1[j] - desc.c0[j]);
      work += static_cast<std::uint64_t>(n);
      if (!desc.range.empty()) clamp_range(out);
      return true;
    }
    case 3: return eval3(in, out, work);
    case 4: return eval4(in, out, work);
    default: return false;
  }
}

bool PreparedFn::Impl::eval0(const double* in, double* out, std::uint64_t& work) const {
  // The two local arrays below have kFnMaxInputs entries, and preparation accepts more inputs than
  // that, so this test has to come first.
  if (m > limits::kFnMaxInputs) return false;
  // The inner min keeps the unsigned subtraction from wrapping once the counter has passed the
  // limit. On refusal the counter is set to the limit and the outputs become zeros clamped into
  // Range.
  if (corner_work > limits::kFnMaxEvalWork - std::min(work, limits::kFnMaxEvalWork)) {
    work = limits::kFnMaxEvalWork;
    for (int j = 0; j < n; ++j) out[j] = 0;
    clamp_range(out);
    return false;
  }
  work += corner_work;
  std::int64_t cell[limits::kFnMaxInputs];
  double frac[limits::kFnMaxInputs];
  unsigned trivial = 0;  // inputs of size 1: their corners are skipped
  for (int i = 0; i < m; ++i) {
    const double dlo = desc.domain[2 * i], dhi = desc.domain[2 * i + 1];
    const double x = clamp_finite(in[i], dlo, dhi);
    const double elo = encode_eff[2 * i], ehi = encode_eff[2 * i + 1];
    // A Domain of a single point would divide by zero, so it maps to the start of Encode.
    double e = (dhi == dlo) ? elo : elo + (ehi - elo) * (x - dlo) / (dhi - dlo);
    const std::int32_t size = desc.size[i];
    e = clamp_finite(e, 0.0, static_cast<double>(size) - 1.0);  // finite from here on
    if (size == 1) {
      cell[i] = 0;
      frac[i] = 0;
      trivial |= 1u << i;
    } else {
      // Capped at size - 2 so that the upper neighbour exists. With size 4, e = 1.5 gives cell 1
      // and fraction 0.5, while the top edge e = 3 gives cell 2 and fraction 1.
      cell[i] = std::min(static_cast<std::int64_t>(std::floor(e)), static_cast<std::int64_t>(size) - 2);
      frac[i] = e - static_cast<double>(cell[i]);
    }
  }
  for (int j = 0; j < n; ++j) out[j] = 0;
  const int bps = desc.bits_per_sample;
  const std::uint32_t corners = 1u << m;
  // Multilinear interpolation: bit i of c selects the lower or upper neighbour along input i, and
  // the weights of the visited corners add up to 1.
  for (std::uint32_t c = 0; c < corners; ++c) {
    // The upper neighbour of a size 1 input does not exist; reading it would land on another grid
    // point or past the table.
    if (c & trivial) continue;
    double w = 1.0;
    std::int64_t offset = 0;
    for (int i = 0; i < m; ++i) {
      const bool bit = (c >> i) & 1u;
      // With fractions 0.25 and 0.5, corner 1 (upper, lower) weighs 0.25 * 0.5 = 0.125.
      w *= bit ? frac[i] : 1.0 - frac[i];
      offset += (cell[i] + (bit ? 1 : 0)) * strides[i];
    }
    if (w == 0) continue;
    // Offsets count grid points, and each point stores its n samples consecutively.
    const std::uint64_t base = static_cast<std::uint64_t>(offset) * static_cast<std::uint64_t>(n);
    const std::uint8_t* data = desc.samples.data();
    // Whole-byte samples are read directly: a shading's grid evaluates the table thousands of times.
    if (bps == 8) {
      const std::uint8_t* at = data + base;
      for (int j = 0; j < n; ++j) out[j] += w * at[j] / max_sample;
    } else if (bps == 16) {
      const std::uint8_t* at = data + 2 * base;
      for (int j = 0; j < n; ++j) {
        const std::uint32_t v = static_cast<std::uint32_t>(at[2 * j]) << 8 | at[2 * j + 1];
        out[j] += w * v / max_sample;
      }
    } else {
      for (int j = 0; j < n; ++j) {
        const std::uint64_t pos = static_cast<std::uint64_t>(bps) * (base + static_cast<std::uint64_t>(j));
        out[j] += w * read_sample(data, pos, bps) / max_sample;
      }
    }
  }
  // Until here each output is a weighted mean in 0..1. A mean of 0.75 with Decode -1 to 1 becomes
  // 0.5.
  for (int j = 0; j < n; ++j) out[j] = decode_eff[2 * j] + out[j] * (decode_eff[2 * j + 1] - decode_eff[2 * j]);
  clamp_range(out);
  return true;
}

bool PreparedFn::Impl::eval3(const double* in, double* out, std::uint64_t& work) const {
  const double lo = desc.domain[0], hi = desc.domain[1];
  const double x = clamp_finite(in[0], lo, hi);
  const std::size_t k = subfns.size();
  // The last subfunction is the default, taken when x lies below none of the bounds.
  std::size_t i = k - 1;
  for (std::size_t b = 0; b + 1 < k; ++b) {
    // Strict, so an input equal to a bound belongs to the interval on its right: with a bound at
    // 0.5, x = 0.5 picks the second subfunction.
    if (x < desc.bounds[b]) {
      i = b;
      break;
    }
  }
  const double low = i == 0 ? lo : desc.bounds[i - 1];
  const double high = i == k - 1 ? hi : desc.bounds[i];
  const double e0 = desc.encode[2 * i], e1 = desc.encode[2 * i + 1];
  // The interval is empty when Domain is a single point or the last bound equals its end and x is
  // there; the division is then avoided. Encode may run backwards: x = 0.75 in 0.5..1 with Encode
  // 1 to 0 gives 0.5.
  const double e = (low == high) ? e0 : e0 + (e1 - e0) * (x - low) / (high - low);
  ++work;
  const bool ok = PreparedFnBuilder::impl(*subfns[i]).eval(&e, out, work);
  // Applied on failure as well, so the outputs are clamped to this function's own Range whatever
  // the subfunction returned.
  if (!desc.range.empty()) clamp_range(out);
  return ok;
}

bool PreparedFn::Impl::eval4(const double* in, double* out, std::uint64_t& work) const {
  if (m > limits::kFnMaxInputs) return false;
  PsMachine vm(code);
  const std::uint64_t left = limits::kFnMaxEvalWork - std::min(work, limits::kFnMaxEvalWork);
  // The program gets the smaller of its own step limit and what remains of the evaluation's shared
  // allowance.
  vm.set_step_limit(std::min(limits::kPsMaxSteps, left));
  bool ok = true;
  // Inputs are pushed in order, leaving the last on top of the stack; a refused push ends the loop
  // and the program is not run.
  for (int i = 0; i < m && ok; ++i) ok = vm.push_number(clamp_finite(in[i], desc.domain[2 * i], desc.domain[2 * i + 1]));
  ok = ok && vm.run(0, 0);
  work += vm.steps();
  // The results are the top n entries, the last output uppermost. Extra entries beneath them are
  // ignored, but too few, or a boolean among them, count as failure.
  if (ok && vm.size() >= n) {
    for (int j = 0; j < n && ok; ++j) ok = !vm.at(vm.size() - n + j).boolean;
  } else {
    ok = false;
  }
  // The stack is read only on success, since after a failure it may hold fewer than n entries.
  for (int j = 0; j < n; ++j) out[j] = ok ? vm.at(vm.size() - n + j).v : 0.0;
  clamp_range(out);
  return ok;
}

}  // namespace colr
