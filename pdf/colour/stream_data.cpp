#include "pdf/colour/stream_data.h"

#include <stdexcept>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>

namespace colr {
namespace {

class CappedSink : public Pipeline {
 public:
  CappedSink(std::string* out, std::size_t limit) : Pipeline("capped sink", nullptr), out_(out), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > limit_ - out_->size()) {
      over_ = true;
      throw std::runtime_error("decoded stream larger than " + std::to_string(limit_) + " bytes");
    }
    out_->append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool over() const { return over_; }

 private:
  std::string* out_;
  std::size_t limit_;
  bool over_ = false;
};

}  // namespace

void read_stream_data(QPDFObjectHandle stream, std::size_t limit, std::string* out, std::uint64_t* work) {
  out->clear();
  CappedSink sink(out, limit);
  bool attempted = false;
  const bool ok = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_all, true, false);
  if (work) {
    // A pass over the cap costs the cap; a failed pass costs twice, as the message is fetched
    // by decoding again.
    if (sink.over()) *work += limit;
    else *work += ok ? out->size() : 2 * static_cast<std::uint64_t>(out->size());
  }
  if (sink.over()) {
    out->clear();
    throw std::runtime_error("decoded stream larger than " + std::to_string(limit) + " bytes");
  }
  if (ok && (attempted || !stream.getDict().hasKey("/Filter"))) return;
  out->clear();
  // The first pass stayed within the cap, so decoding again fails at the same point and
  // yields QPDF's own message.
  stream.getStreamData(qpdf_dl_all);
  throw std::runtime_error("stream data cannot be decoded");
}

}  // namespace colr
