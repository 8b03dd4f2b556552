// PDF objects written back as text with their references renumbered: the form in which objects
// copied from elsewhere become minted objects.
#pragma once

#include <cstddef>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pdfm {

// Direct values nest at most this deep in written text (the values of a top-level dictionary or
// array are at depth 1).
inline constexpr int kMaxWrittenDepth = 256;

// Writes dictionaries as "<< /Key value ... >>" with keys in ascending byte order ("<< >>" when
// empty), arrays as "[ v ... ]" ("[ ]" when empty), other direct values as QPDF unparses them.
// Every indirect reference is written by `reference`. After the first failure every write
// yields "" and `error` keeps that failure.
class ObjectTextWriter {
 public:
  virtual ~ObjectTextWriter() = default;

  bool ok = true;
  std::string error;

  // A top-level object that is not a stream (a stream writes its dictionary).
  std::string object(QPDFObjectHandle h);
  // A stream's dictionary without its /Length, then " /Length <raw_length>".
  std::string stream_dict(QPDFObjectHandle stream, size_t raw_length);
  std::string value(QPDFObjectHandle v, int depth);

 protected:
  // The text of an indirect reference; false (after calling fail) when it cannot be written.
  virtual bool reference(QPDFObjectHandle ref, std::string* out) = 0;
  void fail(std::string message);

 private:
  std::string dictionary(QPDFObjectHandle d, int depth, const size_t* stream_length);
  std::string array(QPDFObjectHandle a, int depth);
};

// Parses PDF text in `scratch` so that every reference in it stays a reference: QPDF drops a
// dictionary entry whose reference names no object of its document, so each number the text
// refers to (up to the PDF limit) first gets a placeholder object in `scratch` when it has none.
// Throws what QPDF's parser throws.
QPDFObjectHandle parse_keeping_refs(QPDF& scratch, const std::string& text, const std::string& description);

}  // namespace pdfm
