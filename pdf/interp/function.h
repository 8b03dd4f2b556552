// PDF functions as the interpreter evaluates them: tint transforms, the separation preview and
// shadings. Types 2 and 3 and one-dimensional type 0 tables take one input and are evaluated
// here; type 4 runs on the interpreter's calculator with every input it is given; type 0
// tables of several dimensions are prepared and evaluated by the colour subsystem's function
// engine (colr::PreparedFn), so all inputs of a multi-input function are used.
//
// Loading never throws (a function that cannot be loaded is invalid and every evaluation of
// it fails); evaluation never throws. Loaded functions are immutable and may be evaluated
// from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace colr {
class PreparedFn;
}

namespace pdfi {

class PsCalc;

// The numeric elements of an array in order (integers and reals), others skipped; anything
// that is not an array reads as empty.
std::vector<double> number_array(QPDFObjectHandle value);

struct PdfFn {
  int type = -1;
  bool valid = false;
  double domain_lo = 0, domain_hi = 1;
  int output_count = 0;
  int input_count = 1;  // 2 or more only for type 4 and multi-dimensional type 0
  // Type 2.
  std::vector<double> c0, c1;
  double exponent = 1;
  // Type 3.
  std::vector<PdfFn> functions;
  std::vector<double> bounds;
  std::vector<double> stitch_encode;
  // Type 0 (one dimension).
  int size = 0;
  int bits_per_sample = 8;
  std::vector<double> encode;
  std::vector<double> decode;
  std::vector<std::uint32_t> samples;  // sample i of output j at j + i * output_count
  // Types 0 and 4.
  std::vector<double> range;
  // Type 4.
  std::shared_ptr<const PsCalc> calc;
  // Type 0 with several inputs.
  std::shared_ptr<const colr::PreparedFn> general;

  // `depth` is 0 for a top function and grows by one per stitching level.
  static PdfFn load(QPDFObjectHandle fn, int depth);
  // One input into out[0 .. n-1]. False when invalid, n <= 0 or the function needs more
  // inputs, or when a calculator fails (*budget_hit set when its step budget ran out).
  bool eval(double x, double* out, int n, bool* budget_hit = nullptr) const;
  // m inputs. A function of one input takes in[0]; a calculator takes all m; a
  // multi-dimensional table needs exactly its input count.
  bool eval_n(const double* in, int m, double* out, int n, bool* budget_hit = nullptr) const;
  // eval_n for `count` input tuples: tuple i at in[i * m], its results at out[i * n], ok[i]
  // what eval_n returns for it. A calculator runs them together.
  void eval_many(const double* in, int m, double* out, int n, int count, std::uint8_t* ok,
                 bool* budget_hit = nullptr) const;
};

// The function list of a shading's /Function (one function, or an array of them).
struct FnSet {
  std::vector<PdfFn> functions;
  int total_outputs = 0;
  bool valid = false;
  bool has_calculator = false;

  static FnSet load(QPDFObjectHandle value);
  bool eval1(double x, double* out, int n, bool* budget_hit = nullptr) const;
  bool eval(const double* in, int m, double* out, int n, bool* budget_hit = nullptr) const;
};

}  // namespace pdfi
