/*
 * Decodes a stream into a string through a pipeline end that throws once the budget would be
 * passed; the caller gets complete data or an empty string.
 */
#include "pdf/text/stream_bytes.h"

#include <stdexcept>

#include <qpdf/Pipeline.hh>

namespace pdft {

namespace {

class CappedSink : public Pipeline {
 public:
  CappedSink(std::string& out, std::size_t limit) : Pipeline("text stream", nullptr), out_(out), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    // The string starts empty and grows only here, so its size never passes the limit and the
    // subtraction cannot wrap.
    if (over_ || len > limit_ - out_.size()) {
      over_ = true;
      throw std::length_error("decoded stream larger than its budget");
    }
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool over() const { return over_; }

 private:
  std::string& out_;
  std::size_t limit_;
  bool over_ = false;
};

}  // namespace

bool read_stream_bounded(QPDFObjectHandle stream, std::size_t limit, std::string* out,
                         qpdf_stream_decode_level_e level, bool* too_large) {
  out->clear();
  if (too_large) *too_large = false;
  CappedSink sink(*out, limit);
  try {
    if (!stream.isStream()) return false;
    bool filtered = false;
    const bool ok = stream.pipeStreamData(&sink, &filtered, 0, level, true, false);
    // The flag is tested too, so the outcome does not depend on the exception travelling through
    // the pipeline.
    if (ok && filtered && !sink.over()) return true;
  } catch (const std::exception&) {
  }
  if (too_large) *too_large = sink.over();
  out->clear();
  return false;
}

}  // namespace pdft
