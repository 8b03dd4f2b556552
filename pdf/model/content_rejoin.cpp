#include "pdf/model/content_rejoin.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <exception>

namespace pdfm {
namespace {

// Keeps the first `limit` bytes and stops the decoder once it has them: only the part's
// recorded length is compared, and a hostile stream must not decode past it.
class PrefixSink : public Pipeline {
 public:
  struct Full : std::exception {};
  PrefixSink(std::string* out, size_t limit) : Pipeline("pdfm rejoin", nullptr), out_(out), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    const size_t room = limit_ - out_->size();
    out_->append(reinterpret_cast<const char*>(data), len < room ? len : room);
    if (len > room) {
      full_ = true;
      throw Full();
    }
  }
  void finish() override {}
  bool full() const { return full_; }

 private:
  std::string* out_;
  size_t limit_;
  bool full_ = false;
};

}  // namespace

bool rejoin_content_parts(Doc& doc, const pdfc::ContentList& list, std::string* out) {
  for (const pdfc::StreamPart& part : list.parts) {
    if (!out->empty()) out->push_back('\n');  // parts are joined by one line feed
    if (out->size() != part.offset) return false;
    std::string data;
    try {
      QPDFObjectHandle stream = doc.qpdf->getObjectByID(part.objnum, part.gen);
      bool decoded = false;
      PrefixSink sink(&data, part.length);
      try {
        bool filtered = false;
        const bool ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true, false);
        QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
        const bool has_filter = filter.isName() || (filter.isArray() && filter.getArrayNItems() > 0);
        decoded = ok && (filtered || !has_filter);
      } catch (const std::exception&) {
        decoded = sink.full();
      }
      if (!decoded) {
        data.clear();
        salvage_flate(stream, &data, part.length);
      }
    } catch (const std::exception&) {
      return false;
    }
    if (data.size() < part.length) return false;
    out->append(data, 0, part.length);
  }
  return true;
}

}  // namespace pdfm
