// Minted annotations (created in this session, not yet saved) materialized into a scratch QPDF
// for drawing, and the popup relations of file and minted annotations.
#include <exception>

#include "pdf/interp/annot.h"
#include "pdf/model/doc.h"

namespace pdfi {

namespace {

QPDFObjectHandle minted_null() { return QPDFObjectHandle::newNull(); }

// A minted stream record as a new stream of the scratch document: its bytes, its dictionary
// (without /Length, which the bytes decide) and the minted objects its dictionary refers to.
QPDFObjectHandle materialize_stream(const pdfm::Doc& doc, const pdfm::MintedObject& rec, QPDF& scratch) {
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&scratch, rec.stream);
  QPDFObjectHandle dict = QPDFObjectHandle::parse(&scratch, rec.text, "pdfi::sessionannotAP");
  if (dict.isDictionary()) {
    QPDFObjectHandle own = stream.getDict();
    for (const std::string& key : dict.getKeys())
      if (key != "/Length") own.replaceKey(key, dict.getKey(key));
  }
  std::map<int, QPDFObjectHandle> cache;
  doc.resolve_minted_refs(stream.getDict(), scratch, cache, 0);
  return stream;
}

// The stream to put in place of a reference to a minted stream; null otherwise.
QPDFObjectHandle minted_stream_for(const pdfm::Doc& doc, QPDFObjectHandle ref, QPDF& scratch) {
  if (!ref.isIndirect()) return QPDFObjectHandle();
  const pdfm::MintedObject* rec = doc.live_minted(ref.getObjectID());
  if (!rec || !rec->is_stream) return QPDFObjectHandle();
  return materialize_stream(doc, *rec, scratch);
}

}  // namespace

std::vector<const pdfm::MintedObject*> minted_annotations(const pdfm::Doc& doc, int page) {
  return doc.minted_annotation_records(page);
}

QPDFObjectHandle resolve_minted(const pdfm::Doc& doc, int number, QPDF& scratch,
                                std::map<int, QPDFObjectHandle>& cache, int depth) {
  return doc.resolve_minted(number, scratch, cache, depth);
}

QPDFObjectHandle minted_annotation(const pdfm::Doc& doc, const pdfm::MintedObject& rec, QPDF& scratch) {
  QPDFObjectHandle annot;
  try {
    doc.reserve_minted_numbers(scratch);
    annot = QPDFObjectHandle::parse(&scratch, rec.text, "pdfi::sessionannot");
    if (!annot.isDictionary()) return minted_null();
  } catch (const std::exception&) {
    return minted_null();
  }
  try {
    QPDFObjectHandle ap = annot.getKey("/AP");
    if (!ap.isDictionary()) return annot;
    QPDFObjectHandle n = ap.getKey("/N");
    if (n.isIndirect()) {
      QPDFObjectHandle s = minted_stream_for(doc, n, scratch);
      if (s.isInitialized()) ap.replaceKey("/N", s);
    } else if (n.isDictionary()) {
      // Appearance states (a check box's /Yes and /Off) are minted streams as well.
      for (const std::string& state : n.getKeys()) {
        QPDFObjectHandle s = minted_stream_for(doc, n.getKey(state), scratch);
        if (s.isInitialized()) n.replaceKey(state, s);
      }
    }
  } catch (const std::exception&) {
    // The annotation stays as parsed.
  }
  return annot;
}

QPDFObjectHandle minted_popup_parent(const pdfm::Doc& doc, int page, const pdfm::MintedObject& popup,
                                     QPDF& scratch) {
  if (popup.number <= 0) return minted_null();
  for (const pdfm::MintedObject* m : doc.minted_annotation_records(page)) {
    if (m == &popup) continue;
    try {
      QPDFObjectHandle cand = QPDFObjectHandle::parse(&scratch, m->text, "pdfi::sessionpopupparent");
      if (!cand.isDictionary()) continue;
      QPDFObjectHandle p = cand.getKey("/Popup");
      if (p.isIndirect() && p.getObjectID() == popup.number) return cand;
    } catch (const std::exception&) {
    }
  }
  return minted_null();
}

QPDFObjectHandle popup_parent(QPDFObjectHandle popup, QPDFObjectHandle annots) {
  try {
    if (!popup.isDictionary()) return minted_null();
    QPDFObjectHandle parent = popup.getKey("/Parent");
    if (parent.isDictionary()) return parent;
    if (!popup.isIndirect() || !annots.isArray()) return minted_null();
    const QPDFObjGen og = popup.getObjGen();
    const int n = annots.getArrayNItems();
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle a = annots.getArrayItem(i);
      if (!a.isDictionary()) continue;
      QPDFObjectHandle p = a.getKey("/Popup");
      if (p.isIndirect() && p.getObjGen() == og) return a;
    }
  } catch (const std::exception&) {
  }
  return minted_null();
}

bool popup_is_open(QPDFObjectHandle popup, QPDFObjectHandle parent) {
  try {
    if (parent.isDictionary()) {
      QPDFObjectHandle o = parent.getKey("/Open");
      if (o.isBool()) return o.getBoolValue();
    }
    if (popup.isDictionary()) {
      QPDFObjectHandle o = popup.getKey("/Open");
      if (o.isBool()) return o.getBoolValue();
    }
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace pdfi
