// PDF functions and the PostScript calculator. The first byte chooses the mode:
//  even: a calculator program. Next byte: inputs (low 3 bits) and outputs (next 3 bits); the
//        rest is the program text.
//  odd:  a set of objects, each "dictionary text NUL stream data NUL" (a missing or empty
//        data part makes a plain object). They become objects 3, 4, ... of a document, so
//        "4 0 R" reaches the second; the first is loaded as a function and as a shading's
//        function list, and both are evaluated across their domain.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/interp/function.h"
#include "pdf/interp/ps_calc.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr double kInputs[] = {0.0, 1.0, 0.5, -1.0, 0.25, 1e9, -0.0001, 0.999};

void run_calculator(velofuzz::Input& in) {
  const std::uint8_t shape = in.u8();
  const int m = shape & 7;
  const int n = (shape >> 3) & 7;
  pdfi::PsCalc calc;
  if (!calc.parse(in.rest())) return;
  double out[8];
  for (int i = 0; i < 3 && i + m <= 8; ++i) {
    bool budget = false;
    calc.run(kInputs + i, m, out, n, &budget);
  }
}

std::vector<std::string> split_nul(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = s.find('\0', start);
    if (end == std::string::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
}

void evaluate(const pdfi::PdfFn& fn) {
  double out[32];
  for (double x : kInputs) {
    bool budget = false;
    fn.eval(x, out, 32, &budget);
    fn.eval_n(kInputs, 3, out, 32, &budget);
  }
}

void run_objects(velofuzz::Input& in) {
  const std::vector<std::string> parts = split_nul(in.rest());
  if (parts.size() > 32) return;
  QPDF pdf;
  std::vector<QPDFObjGen> ids;
  try {
    pdf.setSuppressWarnings(true);
    pdf.emptyPDF();
    for (std::size_t i = 0; i < parts.size(); i += 2)
      ids.push_back(pdf.makeIndirectObject(QPDFObjectHandle::newNull()).getObjGen());
    for (std::size_t i = 0; i < parts.size(); i += 2) {
      QPDFObjectHandle obj;
      try {
        obj = QPDFObjectHandle::parse(&pdf, parts[i], "fuzz");
      } catch (const std::exception&) {
        continue;
      }
      if (i + 1 < parts.size() && !parts[i + 1].empty() && obj.isDictionary()) {
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, parts[i + 1]);
        for (const auto& key : obj.getKeys()) stream.getDict().replaceKey(key, obj.getKey(key));
        obj = stream;
      }
      pdf.replaceObject(ids[i / 2], obj);
    }
  } catch (const std::exception&) {
    return;
  }
  if (ids.empty()) return;
  QPDFObjectHandle top = pdf.getObject(ids[0]);
  evaluate(pdfi::PdfFn::load(top, 0));
  const pdfi::FnSet set = pdfi::FnSet::load(top);
  double out[64];
  for (double x : kInputs) {
    bool budget = false;
    set.eval1(x, out, 64, &budget);
    set.eval(kInputs, 2, out, 64, &budget);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velofuzz::Input in(data, size);
  const std::uint8_t mode = in.u8();
  // Loading and evaluation never throw: an exception escaping here is a finding.
  if (mode & 1) run_objects(in);
  else run_calculator(in);
  return 0;
}
