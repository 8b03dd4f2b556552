// Bringing the controls in line with the spec's fields, touching a control only where it
// differs, and rendering the pictures through the spec's render callback.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>

#include <algorithm>
#include <cstring>

#include "app/dialogs/dialog_rules.h"
#include "app/dialogs/file_dialog.h"
#include "app/dialogs/host/controls.h"
#include "app/frame/qt/frame_qt.h"

namespace velowinui {

namespace {

// sync_controls is the full pass: it looks up the cell and control of a field by its id, corrects
// visibility, enabled state and captions, and leaves the value to sync_field, which picks the
// widget type by the field's kind. Rows, scroll position, primary button and scroller height
// follow, because they depend on what the field loop has changed. The syncing flag of the
// OpenDialog stays raised during the whole pass, so signals sent by the setters arrive while it is
// set. Pictures go through render_picture, which render_field_picture also uses to redraw one
// field without a full pass.
void set_text_colour(QWidget* w, const char* key) {
  // A key without a theme colour leaves the palette as it is.
  if (const auto c = theme_color(key)) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, to_qcolor(*c));
    w->setPalette(p);
  }
}

// Brings one control's value in line with its field. A control whose type does not fit the kind is
// passed over silently, and d is needed just for the kinds that render a picture.
void sync_field(const std::shared_ptr<OpenDialog>& d, const velowin::DlgField& f, QWidget* control) {
  switch (f.kind) {
    case velowin::kDlgHeading:
    case velowin::kDlgNote:
    case velowin::kDlgError: {
      auto* l = qobject_cast<QLabel*>(control);
      if (!l) return;
      if (l->text() != qstr(f.label)) l->setText(qstr(f.label));
      // An error label takes the new text but keeps the colour it already has.
      if (f.kind == velowin::kDlgError) return;
      set_text_colour(l, f.alert                        ? "SystemFillColorCriticalBrush"
                         : f.kind == velowin::kDlgNote ? "TextFillColorSecondaryBrush"
                                                        : "TextFillColorPrimaryBrush");
      return;
    }
    case velowin::kDlgText:
    case velowin::kDlgNumber:
      // A box the user is typing in is never overwritten.
      if (control->hasFocus()) return;
      if (auto* line = qobject_cast<QLineEdit*>(control)) {
        if (line->text() != qstr(f.text)) line->setText(qstr(f.text));
      } else if (auto* multi = qobject_cast<QPlainTextEdit*>(control)) {
        // setPlainText drops the undo history and resets the cursor even when the text is equal,
        // hence the comparison first.
        if (multi->toPlainText() != qstr(f.text)) multi->setPlainText(qstr(f.text));
      }
      return;
    case velowin::kDlgCombo: {
      auto* combo = qobject_cast<QComboBox*>(control);
      if (!combo) return;
      // The list is rebuilt when the count or an entry's text differs. Rebuilding loses the
      // selection, so the index is compared and set only after it.
      bool same = combo->count() == int(f.options.size());
      for (int i = 0; same && i < combo->count(); ++i) same = combo->itemText(i) == qstr(f.options[std::size_t(i)]);
      if (!same) {
        combo->clear();
        for (const std::u16string& o : f.options) combo->addItem(qstr(o));
      }
      const int want = velowin::combo_selection(f.index, int(f.options.size()));
      if (combo->currentIndex() != want) combo->setCurrentIndex(want);
      return;
    }
    case velowin::kDlgCheck:
      if (auto* check = qobject_cast<QCheckBox*>(control)) {
        if (check->text() != qstr(f.label)) check->setText(qstr(f.label));
        if (check->isChecked() != f.checked) check->setChecked(f.checked);
      }
      return;
    case velowin::kDlgRadio:
      if (auto* radio = qobject_cast<QRadioButton*>(control)) {
        if (radio->text() != qstr(f.label)) radio->setText(qstr(f.label));
        // A radio button is switched on but not off: Qt refuses to uncheck the checked button of
        // an exclusive group, and checking another one clears it.
        if (f.checked && !radio->isChecked()) radio->setChecked(true);
      }
      return;
    case velowin::kDlgColorWell:
      if (auto* well = qobject_cast<QPushButton*>(control)) well->setStyleSheet(color_well_style(f.argb));
      return;
    case velowin::kDlgAction:
      if (auto* b = qobject_cast<QPushButton*>(control); b && b->text() != qstr(f.label)) b->setText(qstr(f.label));
      return;
    case velowin::kDlgPreview:
      if (auto* image = qobject_cast<QLabel*>(control)) render_picture(d, f, image);
      return;
    case velowin::kDlgSlider:
      if (auto* s = qobject_cast<QSlider*>(control); s && s->value() != f.index) s->setValue(f.index);
      return;
    case velowin::kDlgProgress: {
      auto* bar = qobject_cast<QProgressBar*>(control);
      if (!bar) return;
      const bool indeterminate = velowin::progress_indeterminate(f.max);
      // Qt shows a bar as busy when its range is 0 to 0, so that range tells which state the bar
      // is in. For a busy bar and a determinate maximum of 99.6, the states differ and the range
      // becomes 0 to 100; on the next pass 100 equals the rounded maximum and nothing is touched.
      const bool was = bar->maximum() == 0 && bar->minimum() == 0;
      if (indeterminate != was || (!indeterminate && bar->maximum() != int(std::lround(f.max))))
        bar->setRange(0, indeterminate ? 0 : int(std::lround(f.max)));
      // The range has to be set before this, since QProgressBar ignores a value outside its
      // current range.
      if (!indeterminate && bar->value() != f.index) bar->setValue(f.index);
      return;
    }
    case velowin::kDlgCanvas:
      if (auto* canvas = dynamic_cast<CanvasField*>(control)) render_picture(d, f, canvas->image());
      return;
    case velowin::kDlgSegment:
      if (auto* row = dynamic_cast<SegmentRow*>(control)) {
        // A negative index selects the first segment; one past the end leaves the selection alone.
        const int i = f.index < 0 ? 0 : f.index;
        if (i < row->count() && row->selected() != i) row->select(i);
      }
      return;
    default:
      return;
  }
}

// Rows a change shows make the scroll area taller, up to its maximum, as the dialog opened: the
// card's new rows are not left below the fold. It never shrinks, so the buttons do not jump about.
void fit_scroller_to_card(const std::shared_ptr<OpenDialog>& d) {
  if (!d->scroller || !d->dialog) return;
  QWidget* card = d->scroller->widget();
  if (!card) return;
  // Redoes the layout now rather than at the next event, so that the size hint below counts rows
  // shown a moment ago.
  if (QLayout* column = card->layout()) column->activate();
  const int want = std::min(scroll_max_height(d->dialog->parentWidget()), card->sizeHint().height());
  // The minimum height serves as the memory of how far it has grown. With a minimum of 300, a card
  // of 420 and a limit of 380 it becomes 380; a later card of 350 then changes nothing.
  if (want <= d->scroller->minimumHeight()) return;
  d->scroller->setMinimumHeight(want);
  // The dialog's size hint must take in the scroller's new minimum before it is read. The width is
  // kept, and a dialog already tall enough is not resized.
  if (QLayout* outer = d->dialog->layout()) outer->activate();
  const int height = d->dialog->sizeHint().height();
  if (d->dialog->height() < height) d->dialog->resize(d->dialog->width(), height);
}

}  // namespace

// The scale of the active window's root, or 1.0 without one, passed through the clamp in either
// case.
double picture_scale() {
  ShellWindow* w = active_window();
  double scale = 1.0;
  if (w && w->root) scale = w->root->devicePixelRatioF();
  return velowin::clamp_picture_scale(scale);
}

// Here w and h are the size on the label and pw and ph the size in pixels to render. When the
// callback declines or delivers too few pixels, the label keeps the picture it had.
void render_picture(const std::shared_ptr<OpenDialog>& d, const velowin::DlgField& f, QLabel* image) {
  if (!d->spec.render || !image) return;
  int w = 0, h = 0, pw = 0, ph = 0;
  velowin::picture_pixel_size(f, picture_scale(), &w, &h, &pw, &ph);
  std::vector<std::uint32_t> pixels;
  if (!d->spec.render(f.id, pw, ph, pixels)) return;
  // The copy below reads pw times ph values, so a shorter buffer would be read past its end.
  if (pixels.size() < std::size_t(pw) * std::size_t(ph)) return;
  QImage picture(pw, ph, QImage::Format_ARGB32_Premultiplied);
  // The source rows are packed without gaps, while scanLine finds the start of each row in the
  // image's own memory.
  for (int y = 0; y < ph; ++y)
    std::memcpy(picture.scanLine(y), pixels.data() + std::size_t(y) * std::size_t(pw), std::size_t(pw) * 4);
  QPixmap pixmap = QPixmap::fromImage(picture);
  // The ratio comes from the two sizes rather than from picture_scale, so that the pixmap fills
  // the label after rounding: 300 pixels on a width of 200 give 1.5.
  pixmap.setDevicePixelRatio(double(pw) / double(w));
  image->setPixmap(pixmap);
  image->setFixedSize(w, h);
  image->setProperty("velo_pixels", QSize(pw, ph));
}

// Headings and notes are labels too, and a pixmap would replace their text, so a plain label must
// also be of the preview kind. An id without a control does nothing.
void render_field_picture(const std::shared_ptr<OpenDialog>& d, const velowin::DlgField& f) {
  QWidget* control = d->control(f.id);
  if (auto* canvas = dynamic_cast<CanvasField*>(control))
    render_picture(d, f, canvas->image());
  else if (auto* image = qobject_cast<QLabel*>(control); image && f.kind == velowin::kDlgPreview)
    render_picture(d, f, image);
}

void sync_controls(const std::shared_ptr<OpenDialog>& d) {
  if (!d) return;
  d->syncing = true;
  // Lowers the flag on every way out of the function, an exception included.
  struct Clear {
    OpenDialog* d;
    ~Clear() { d->syncing = false; }
  } clear{d.get()};
  for (const velowin::DlgField& f : d->spec.fields) {
    // isHidden reads the widget's own state, whereas isVisible would also be false while the
    // dialog or a parent is not shown. This runs before the control is looked up, so a cell
    // without a control is still shown or hidden.
    if (QWidget* cell = d->cell(f.id); cell && cell->isHidden() != f.hidden) cell->setVisible(!f.hidden);
    QWidget* control = d->control(f.id);
    if (!control) continue;
    // The kinds listed here only display something; their enabled state is left alone.
    const bool has_enabled = f.kind != velowin::kDlgHeading && f.kind != velowin::kDlgNote &&
                             f.kind != velowin::kDlgError && f.kind != velowin::kDlgSeparator &&
                             f.kind != velowin::kDlgPreview && f.kind != velowin::kDlgProgress &&
                             f.kind != velowin::kDlgCanvas;
    // A colour well stays disabled while no picker is installed.
    const bool want = f.kind == velowin::kDlgColorWell ? f.enabled && veloui::color_picker_available() : f.enabled;
    if (has_enabled && control->isEnabled() != want) control->setEnabled(want);
    // A caption follows its field's label (the language may have changed while the card is open).
    QLabel* caption = nullptr;
    // The caption is first sought by name inside the cell. Failing that, a "Header" label beside
    // the control is taken, provided its buddy is this control, so that another control's header
    // is not renamed.
    if (QWidget* cell = d->cell(f.id))
      caption = cell->findChild<QLabel*>(QStringLiteral("Caption_") + QString::fromStdString(f.id));
    if (!caption && control->parentWidget())
      if (auto* header = control->parentWidget()->findChild<QLabel*>(QStringLiteral("Header"), Qt::FindDirectChildrenOnly);
          header && header->buddy() == control)
        caption = header;
    if (caption && !f.label.empty() && caption->text() != qstr(f.label)) caption->setText(qstr(f.label));
    // Only controls marked with this property take their accessible name from the label. An empty
    // label leaves the old name.
    if (control->property("velo_named_by_label").toBool() && !f.label.empty() &&
        control->accessibleName() != qstr(f.label))
      control->setAccessibleName(qstr(f.label));
    sync_field(d, f, control);
  }
  // A row shows while at least one of its child widgets is not hidden, so this must follow the
  // loop that sets the cells. If one cell of a hidden row has just been shown, any and isHidden
  // are both true and the row appears.
  for (const QPointer<QWidget>& row : d->rows) {
    if (!row) continue;
    bool any = false;
    for (QObject* child : row->children())
      if (auto* w = qobject_cast<QWidget*>(child); w && !w->isHidden()) any = true;
    if (row->isHidden() == any) row->setVisible(any);
  }
  // Only the first segment field counts. When its index has changed, the new page starts at the
  // top instead of at the old page's scroll position.
  for (const velowin::DlgField& f : d->spec.fields) {
    if (f.kind != velowin::kDlgSegment) continue;
    if (f.index != d->last_segment && d->scroller) d->scroller->verticalScrollBar()->setValue(0);
    d->last_segment = f.index;
    break;
  }
  if (d->primary) d->primary->setEnabled(d->primary_enabled);
  // Comes last, because the card's height depends on the cells and rows shown or hidden above.
  fit_scroller_to_card(d);
}

}  // namespace velowinui
