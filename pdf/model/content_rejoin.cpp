/*
 * Decodes each recorded stream part again, up to its recorded length, and appends it to one
 * string, giving up at the first part that does not fit.
 */
#include "pdf/model/content_rejoin.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <exception>

#include "pdf/model/capped_sink.h"

namespace pdfm {

bool rejoin_content_parts(Doc& doc, const pdfc::ContentList& list, std::string* out) {
  for (const pdfc::StreamPart& part : list.parts) {
    if (!out->empty()) out->push_back('\n');  // parts are joined by one line feed
    // After a first part of 10 bytes at offset 0, the second must start at 11, the line feed
    // taking one.
    if (out->size() != part.offset) return false;
    std::string data;
    try {
      QPDFObjectHandle stream = doc.qpdf->getObjectByID(part.objnum, part.gen);
      bool decoded = false;
      // Only the recorded length is compared: a hostile stream stops decoding there.
      CappedSink sink(&data, part.length);
      try {
        bool filtered = false;
        const bool ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true, false);
        QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
        const bool has_filter = filter.isName() || (filter.isArray() && filter.getArrayNItems() > 0);
        // Bytes that come through unfiltered are still encoded, which is right only for a stream
        // naming no filter.
        decoded = ok && (filtered || !has_filter);
      } catch (const std::exception&) {
        // An overflow means the recorded length was reached, so this exception counts as success.
        decoded = sink.overflow();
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
