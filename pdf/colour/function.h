// PDF functions of types 0 (sampled), 2 (exponential), 3 (stitching) and 4 (calculator).
//
// A function arrives as an FnDesc, the raw content of its dictionary and stream. PreparedFn
// validates it once, throwing FnParseError with a message naming the first defect, and then
// evaluates it any number of times. Evaluation never throws and never allocates; one prepared
// function may be evaluated from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace colr {

// A refused function description; what() is the message.
class FnParseError : public std::runtime_error {
 public:
  explicit FnParseError(const std::string& message) : std::runtime_error(message) {}
};

// The raw description of a PDF function, as read from the file (no checking).
struct FnDesc {
  std::int32_t type = -1;            // /FunctionType
  std::vector<double> domain;        // 2m numbers
  std::vector<double> range;         // 2n numbers, or empty
  std::vector<std::int32_t> size;    // type 0: samples per input
  std::int32_t bits_per_sample = 0;  // type 0
  std::vector<double> encode;        // type 0: 2m or empty; type 3: 2k
  std::vector<double> decode;        // type 0: 2n or empty
  std::vector<std::uint8_t> samples; // type 0: decoded sample stream
  std::vector<double> c0, c1;        // type 2
  double exponent = 1.0;             // type 2: /N
  std::vector<FnDesc> functions;     // type 3: the k subfunctions
  std::vector<double> bounds;        // type 3: k - 1 numbers
  std::string program;               // type 4: program text
};

// A validated function ready for evaluation. Not copyable; share it through a shared_ptr.
class PreparedFn {
 public:
  // Validates and prepares; throws FnParseError on the first defect, in the order of the
  // checks. Also refuses trees beyond the node and data budgets of limits.h.
  explicit PreparedFn(const FnDesc& desc);
  ~PreparedFn();
  PreparedFn(const PreparedFn&) = delete;
  PreparedFn& operator=(const PreparedFn&) = delete;

  // Reads inputs() doubles from `in`, writes outputs() doubles to `out`. False when the
  // function cannot be evaluated: more than 16 inputs (outputs untouched), a calculator
  // failure or an exhausted work budget (outputs 0, clamped to Range).
  bool eval(const double* in, double* out) const;

  int inputs() const;
  int outputs() const;

  struct Impl;

 private:
  explicit PreparedFn(std::unique_ptr<Impl> impl);
  friend struct PreparedFnBuilder;
  std::unique_ptr<Impl> impl_;
};

// Clamp that maps NaN to `lo`, so no NaN leaves it (infinities clamp normally).
inline double clamp_finite(double x, double lo, double hi) {
  if (!(x >= lo)) return lo;  // NaN lands here too
  if (x > hi) return hi;
  return x;
}

}  // namespace colr
