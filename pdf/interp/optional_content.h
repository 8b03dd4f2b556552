// pdfi::OptionalContent: whether an /OC value (a group or a membership dictionary) hides what
// it governs, under the document's default configuration. The page renderer asks it for marked
// content, XObjects and annotations; the projection asks it the same questions so that the
// scene leaves out exactly what a rendered page leaves out.
//
// The configuration is read from the catalog on the first question and kept for the object's
// life: make a new one to see a changed catalog.
#pragma once

#include <set>
#include <string>
#include <utility>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pdfi {

class OptionalContent {
 public:
  explicit OptionalContent(QPDF* qpdf = nullptr) : qpdf_(qpdf) {}

  // True when the content governed by `oc` is hidden; never throws (a broken value shows).
  bool hidden(QPDFObjectHandle oc);
  // A BDC's properties: hidden when the tag is /OC and the properties are a dictionary that
  // `hidden` hides.
  bool hides_marked_content(const std::string& tag, QPDFObjectHandle properties) {
    return tag == "/OC" && properties.isDictionary() && hidden(properties);
  }

 private:
  void load();
  bool group_on(QPDFObjectHandle group) const;
  bool expression_on(QPDFObjectHandle expression, int depth) const;

  QPDF* qpdf_ = nullptr;
  bool loaded_ = false;
  bool base_off_ = false;                  // default configuration's /BaseState /OFF
  std::set<std::pair<int, int>> off_, on_;  // groups the default configuration lists
};

}  // namespace pdfi
