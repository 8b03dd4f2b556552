// Reading the controls back into the spec's fields, and the dump of the shown dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "app/dialogs/dialog_rules.h"
#include "app/dialogs/host/controls.h"
#include "app/dialogs/host/dialog_window.h"
#include "app/dialogs/host/window_keys.h"
#include "foundation/utf.h"

namespace velowinui {

std::string utf8(const std::u16string& s) { return s.empty() ? std::string() : velo::utf16_to_utf8(s); }

// Overwrites the values in the record's spec in place. A null record, and fields for which no
// control was recorded, are left alone.
void collect_values(const std::shared_ptr<OpenDialog>& d) {
  if (!d) return;
  for (velowin::DlgField& f : d->spec.fields) {
    QWidget* control = d->control(f.id);
    if (!control) continue;
    switch (f.kind) {
      case velowin::kDlgPassword:
        // An untouched box keeps the secret the spec was given.
        if (!d->password_edited(f.id)) break;
        // From here an edited password is read like any text, even if the user has emptied the box
        // again.
        [[fallthrough]];
      case velowin::kDlgText:
      case velowin::kDlgNumber:
        // build_field makes either widget for these kinds, depending on `multiline`, so the
        // widget's type decides how the text is read.
        if (auto* line = qobject_cast<QLineEdit*>(control))
          f.text = u16(line->text());
        else if (auto* multi = qobject_cast<QPlainTextEdit*>(control))
          f.text = u16(multi->toPlainText());
        break;
      case velowin::kDlgCombo:
        // Qt reports -1 for a combo box with no current item; the field then stores 0.
        if (auto* combo = qobject_cast<QComboBox*>(control)) f.index = std::max(0, combo->currentIndex());
        break;
      case velowin::kDlgCheck:
      case velowin::kDlgRadio:
        if (auto* b = qobject_cast<QAbstractButton*>(control)) f.checked = b->isChecked();
        break;
      case velowin::kDlgSlider:
        if (auto* s = qobject_cast<QSlider*>(control)) f.index = s->value();
        break;
      case velowin::kDlgSegment:
        // With no segment checked selected() is -1, and the field keeps the index it had.
        if (auto* row = dynamic_cast<SegmentRow*>(control); row && row->selected() >= 0) f.index = row->selected();
        break;
      default:
        break;
    }
  }
}

// Describes what is in front: a small window if one is open, else the shown dialog, else just the
// number of queued dialogs.
velowin::DlgDump dump_dialog() {
  HostState& h = host_state();
  velowin::DlgDump dump;
  dump.queued = int(h.pending.size());
  if (!h.small_windows.empty()) {
    // The innermost small window is the one in front, over any dialog that shows.
    const SmallWindowShown& small = *h.small_windows.back();
    // The assignment replaces the whole record, including the count set above, so the count is
    // written again.
    dump = small.dump;
    dump.queued = int(h.pending.size());
    if (small.password)
      for (velowin::DlgDumpField& f : dump.fields)
        if (f.kind == "password") f.text.assign(std::size_t(small.password->text().size()), '*');
    dump.default_button = default_button_name(small.window, small.named);
    dump.focus = focus_name(small.window, small.named);
    return dump;
  }
  // This copy of the shared pointer keeps the record alive until the dump is finished.
  const std::shared_ptr<OpenDialog> d = h.shown;
  if (!d || !d->dialog) return dump;
  dump.open = true;
  dump.title = d->dialog->windowTitle().toStdString();
  dump.message = utf8(d->spec.message);
  dump.informative = utf8(d->spec.informative);
  for (const std::u16string* label : {&d->spec.ok_label, &d->spec.other_label, &d->spec.cancel_label})
    if (!label->empty()) dump.buttons.push_back(utf8(*label));
  dump.primary_enabled = d->primary && d->primary->isEnabled();
  // The default button and the focus are reported by these names: fixed ones for the three
  // buttons, the field id for each control.
  NamedWidgets named = {{"primary", d->primary.data()}, {"secondary", d->secondary.data()}, {"close", d->close.data()}};
  for (const auto& [id, control] : d->controls) named.emplace_back(id, control);
  dump.default_button = default_button_name(d->dialog, named);
  dump.focus = focus_name(d->dialog, named);
  // dump_field reads the spec and not the widgets, so the current values must be collected first.
  // Taking a dump therefore also updates the spec.
  collect_values(d);
  for (const velowin::DlgField& f : d->spec.fields) {
    velowin::DlgDumpField e = velowin::dump_field(f);
    // A secret the spec preset is never dumped, not even by its length.
    if (f.kind == velowin::kDlgPassword && !d->password_edited(f.id)) e.text.clear();
    dump.fields.push_back(std::move(e));
  }
  return dump;
}

}  // namespace velowinui
