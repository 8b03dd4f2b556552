// The form-filling operations: fill a text field, set or toggle a check box, select a radio
// button or list options, run a Reset Form push button, and list a page's fields in tab order.
// Each reads the form afresh, refuses (changing nothing) or commits exactly one journal step.
#pragma once

#include <string>
#include <vector>

#include "edit/forms/form_model.h"

namespace pdfm {
class Doc;
}

namespace pdfform {

FillResult fill_field(pdfm::Doc& doc, const std::string& name, const std::string& value);
FillResult set_checkbox(pdfm::Doc& doc, const std::string& name, bool on);
FillResult toggle_checkbox(pdfm::Doc& doc, const std::string& name);
// `widget` counts among the group's widgets from 0.
FillResult set_radio(pdfm::Doc& doc, const std::string& name, int widget);
FillResult select_list_option(pdfm::Doc& doc, const std::string& name, std::vector<int> indices);
// Runs the /ResetForm action of push button `name`: the fields it names (or all but those, or
// all) return to their defaults in one step.
FillResult push_button(pdfm::Doc& doc, const std::string& name);
// Names of the fillable fields with a visible widget on live page `page` (from 1), in the page's
// tab order.
std::vector<std::string> tab_order(const Forms& forms, pdfm::Doc& doc, int page);

}  // namespace pdfform
