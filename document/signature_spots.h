// Where a signature or initials belong on one page: the widgets of signature fields, and labels
// of the page's own text ("Signature:", "Initials", "Sign here", ...) with the writing area
// beside them found among the page's cells, underscores and ruled lines, plus a date area on
// the label's line. Pure functions of the document's current content, in PDF user space.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pdfm {
class Doc;
}
namespace pdfform {
struct Forms;
}

namespace velo {

struct PageTextModel;

enum SpotKind : std::int32_t { SpotWidget = 0, SpotCell = 1, SpotRuleRight = 2, SpotRuleBelow = 3, SpotUnderscores = 4 };

struct PageSpot {
  bool detected = false;  // false: a signature field's widget
  std::int32_t kind = SpotWidget;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::string label;
  std::string fieldName;
  std::int32_t confidence = 0;
  bool isField = false;
  bool initials = false;
  bool hasDate = false;
  double dateX1 = 0, dateY1 = 0, dateX2 = 0, dateY2 = 0;
  std::string dateLabel;
  std::string tooltip;
};

struct PageSpots {
  std::vector<PageSpot> spots;  // best first, near-duplicates removed
};

struct SpotWord {
  std::string text;
  std::string key;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double baseline = 0;
  double size = 0;
  std::int64_t line = -1;
  std::int64_t runPosition = 0;  // words directly before it in the same run on the line
  bool underscores = false;
  bool horizontal = false;
};

struct RuleBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool rule = false;
  bool box = false;
};

struct LabelPhrase {
  std::string phrase;
  std::int32_t score = 0;
  bool exact = false;
  bool initials = false;
};

struct FillArea {
  bool found = false;
  std::int32_t kind = 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The spots of page record `page`; with a null form model the form is read for this call.
PageSpots detect_signature_spots(pdfm::Doc& doc, int page, const pdfform::Forms* forms);
// The same from the page's text model built before (for a reader that builds it stepping aside).
PageSpots detect_signature_spots(pdfm::Doc& doc, int page, const pdfform::Forms* forms, const PageTextModel* text);
std::vector<SpotWord> build_spot_words(const PageTextModel& model);
// What the detection reads of a page's text model, read from it alone: a reader over many pages
// makes it with the document let go, then detects with the document held.
struct SpotText {
  bool glyphs = false;  // the page has text at all
  std::vector<SpotWord> words;
};
SpotText spot_text_of(const PageTextModel& model);
PageSpots detect_signature_spots(pdfm::Doc& doc, int page, const pdfform::Forms* forms, const SpotText& text);
std::vector<RuleBox> find_rules_and_boxes(pdfm::Doc& doc, int page, double pageWidth);
// The writing area of the label made of words[first..last] with box (x0, y0, x1, y1).
FillArea find_fill_area(const std::vector<RuleBox>& rules, const std::vector<SpotWord>& words, std::size_t first,
                        std::size_t last, double x0, double y0, double x1, double y1, double fontSize);
void attach_date_area(const std::vector<RuleBox>& rules, const std::vector<SpotWord>& words, std::size_t first,
                      std::size_t last, PageSpot& spot);
const std::vector<LabelPhrase>& signature_label_phrases();
// The words of a phrase split at spaces, empty words dropped.
std::vector<std::string> split_words(const std::string& text);

}  // namespace velo
