// A QPDF pipeline that keeps decoded bytes up to a cap: past it, it keeps what fits and stops
// the decoder by throwing. Used wherever content is decoded from untrusted streams.
#pragma once

#include <qpdf/Pipeline.hh>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace pdfm {

struct BudgetExceeded : std::runtime_error {
  BudgetExceeded() : std::runtime_error("content decoding budget exceeded") {}
};

class CappedSink : public Pipeline {
 public:
  CappedSink(std::string* out, size_t cap) : Pipeline("pdfm content", nullptr), out_(out), cap_(cap) {}
  void write(unsigned char const* data, size_t len) override {
    const size_t room = cap_ > out_->size() ? cap_ - out_->size() : 0;
    if (len > room) {
      out_->append(reinterpret_cast<const char*>(data), room);
      overflow_ = true;
      throw BudgetExceeded();
    }
    out_->append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  // True once more than the cap arrived (the first `cap` bytes are kept).
  bool overflow() const { return overflow_; }

 private:
  std::string* out_;
  size_t cap_;
  bool overflow_ = false;
};

}  // namespace pdfm
