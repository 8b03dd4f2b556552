// What the forms members of velo::Document hand to the user interface: the form field under a
// point or by name.
#pragma once

#include <cstdint>
#include <string>

#include "document/document.h"

namespace velo {

struct FormFieldInfo {
  std::string name;
  std::string kind;   // pdfform::kind_name
  std::string value;  // a name keeps its slash; empty when absent
  bool fillable = false;
  std::string refusal;
  Rect rect;              // canvas
  std::int64_t page = 0;  // of the first widget, from 1; 0 without widgets
  bool multiline = false;
  bool doNotScroll = false;
  std::int64_t alignment = 0;  // 0 left, 1 centred, 2 right
  std::int64_t maxLength = -1;
  std::string onState;  // of the first widget
  bool checked = false;
  std::uint64_t widget = 0;
  bool found = false;
};

// The field's description with the given canvas rectangle and widget index, marked found.
FormFieldInfo describe_form_field(const pdfform::Field& field, const Rect& rect, std::uint64_t widget);

}  // namespace velo
