// What the forms and fill-spot members of velo::Document hand to the user interface: the form
// field under a point or by name, and the spot where a signature or initials belong.
#pragma once

#include <cstdint>
#include <optional>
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

struct SigSpot {
  Rect canvasRect;
  Rect pageRect;  // the page's y-down space
  std::uint64_t page = 0;  // placement index
  std::string source;      // "SigField" or "VisualLabel"
  std::string kind;        // "widget", "cell", "rule-right", "rule-below", "underscores", "?"
  std::string label;
  std::string tooltip;
  std::string fieldName;
  bool isField = false;
  bool initials = false;
  std::int64_t confidence = 0;
  bool hasDate = false;
  std::optional<Rect> dateCanvasRect;
  std::optional<Rect> datePageRect;
  std::string dateLabel;
};

struct SigSpotAt : SigSpot {
  bool found = false;
};

// "widget", "cell", "rule-right", "rule-below", "underscores" for 0 to 4; "?" otherwise.
const char* spot_kind_name(std::int32_t kind);

}  // namespace velo
