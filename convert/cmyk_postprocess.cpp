#include "convert/cmyk_postprocess.h"

#include <map>
#include <memory>
#include <set>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "convert/content_colours.h"
#include "pdf/model/doc.h"
#include "pdf/model/limits.h"
#include "pdf/text/stream_bytes.h"

namespace svgexport {

namespace {

// Forms inside forms are followed this deep; a deeper or cyclic form is left alone.
constexpr int kMaxFormDepth = 32;

bool is_form(QPDFObjectHandle x) {
  return x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Form");
}

class CmykRewriter {
 public:
  explicit CmykRewriter(const SwatchTable& table) : table_(table) {}

  // Every page's content, then every form drawn from a page; the total rewritten.
  std::int32_t run(QPDF& qpdf) {
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
      QPDFObjectHandle resources = page.getAttribute("/Resources", false);
      const ContentNames names = names_of(resources, 0);
      QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
      // Streams of an array share one graphics state: they are joined so the rewrite sees the
      // state each one starts in.
      if (contents.isArray() && contents.getArrayNItems() > 1) {
        page.coalesceContentStreams();
        contents = page.getObjectHandle().getKey("/Contents");
      }
      if (contents.isArray() && contents.getArrayNItems() == 1) contents = contents.getArrayItem(0);
      if (contents.isStream()) total_ += rewrite(contents, names, ColourStart{});
    }
    for (auto& [og, form] : forms_) {
      if (form.done) continue;
      form.done = true;
      total_ += rewrite(form.stream, form.names, ColourStart{SpaceFamily::other, SpaceFamily::other});
    }
    return total_;
  }

 private:
  struct Form {
    QPDFObjectHandle stream;
    ContentNames names;
    int inherits = 0;
    bool visiting = true;
    bool done = false;
  };

  static bool decoded(QPDFObjectHandle stream, std::string* data) {
    return pdft::read_stream_bounded(stream, pdfm::kPageContentBudget, data);
  }

  // The names of a resource dictionary, its forms analysed (and remembered) on the way.
  ContentNames names_of(QPDFObjectHandle resources, int depth) {
    ContentNames names;
    if (!resources.isDictionary()) return names;
    QPDFObjectHandle spaces = resources.getKey("/ColorSpace");
    if (spaces.isDictionary()) {
      for (const std::string& key : spaces.getKeys()) {
        QPDFObjectHandle cs = spaces.getKey(key);
        SpaceFamily family = SpaceFamily::other;
        if (cs.isNameAndEquals("/DeviceGray")) family = SpaceFamily::gray;
        else if (cs.isNameAndEquals("/DeviceRGB")) family = SpaceFamily::rgb;
        else if (cs.isNameAndEquals("/DeviceCMYK")) family = SpaceFamily::cmyk;
        names.spaces[key.substr(1)] = family;
      }
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (xobjects.isDictionary()) {
      for (const std::string& key : xobjects.getKeys()) {
        QPDFObjectHandle x = xobjects.getKey(key);
        if (!is_form(x)) continue;
        const int inherits = analyse_form(x, resources, depth + 1);
        if (inherits) names.inheriting_forms[key.substr(1)] = inherits;
      }
    }
    return names;
  }

  // The sides on which a form paints with the space it inherits (0 for one seen deeper than
  // the bound or while it is being analysed, which a cycle would be).
  int analyse_form(QPDFObjectHandle form, QPDFObjectHandle caller_resources, int depth) {
    if (depth > kMaxFormDepth || !form.isIndirect()) return 0;
    const QPDFObjGen og = form.getObjGen();
    const auto found = forms_.find(og);
    if (found != forms_.end()) return found->second.visiting ? 0 : found->second.inherits;
    forms_[og].stream = form;
    QPDFObjectHandle own = form.getDict().getKey("/Resources");
    ContentNames names = names_of(own.isDictionary() ? own : caller_resources, depth);
    std::string data;
    const int inherits = decoded(form, &data) ? inherited_colour_sides(data, &names) : 0;
    Form& entry = forms_[og];
    entry.names = std::move(names);
    entry.inherits = inherits;
    entry.visiting = false;
    return inherits;
  }

  std::int32_t rewrite(QPDFObjectHandle stream, const ContentNames& names, ColourStart start) {
    std::string data, out;
    if (!decoded(stream, &data)) return 0;
    std::int32_t count = 0;
    if (!rewrite_content_colours(data, table_, out, count, &names, start)) return 0;
    // Written without a filter: the writer compresses it again.
    stream.replaceStreamData(out, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    return count;
  }

  const SwatchTable& table_;
  std::map<QPDFObjGen, Form> forms_;
  std::int32_t total_ = 0;
};

}  // namespace

std::string postprocess_cmyk_pdf(const std::string& pdf, const std::string& svg, std::int32_t* rewritten) {
  if (rewritten) *rewritten = 0;
  const SwatchTable table = read_swatch_table(svg);
  if (table.empty()) return pdf;
  try {
    std::unique_ptr<QPDF> qpdf = pdfm::new_reader_qpdf();
    qpdf->processMemoryFile("export", pdf.data(), pdf.size());
    if (qpdf->isEncrypted()) return pdf;
    CmykRewriter rewriter(table);
    const std::int32_t total = rewriter.run(*qpdf);
    if (total <= 0) return pdf;
    QPDFWriter writer(*qpdf);
    writer.setOutputMemory();
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(true);
    writer.write();
    std::shared_ptr<Buffer> buffer(writer.getBuffer());
    if (!buffer || buffer->getSize() == 0) return pdf;
    std::string result(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    if (rewritten) *rewritten = total;
    return result;
  } catch (...) {
    return pdf;
  }
}

}  // namespace svgexport
