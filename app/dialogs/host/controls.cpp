// Every field kind as its control: what it is made with and which events run which host step.
#include "app/dialogs/host/controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabletEvent>
#include <QVBoxLayout>

#include <cmath>

#include "app/dialogs/dialog_rules.h"
#include "app/dialogs/file_dialog.h"
#include "app/frame/qt/frame_qt.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace velowinui {

using velowin::DlgField;

// The length is passed along, so a null character inside the text does not cut it short.
QString qstr(const std::u16string& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

std::u16string u16(const QString& text) {
  // Both sides hold UTF-16 in 16-bit units, so the cast changes only the pointer type and
  // surrogate pairs pass through unchanged.
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
}

namespace {

void set_foreground(QWidget* w, const char* key) {
  // A key without a theme colour leaves the palette as it is. Both text roles are set, because
  // labels draw with WindowText and input widgets with Text.
  if (const auto c = theme_color(key)) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, to_qcolor(*c));
    p.setColor(QPalette::Text, to_qcolor(*c));
    w->setPalette(p);
  }
}

QFont mono_font(const QFont& base) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Qt reports a point size of -1 for a font sized in pixels; the system's fixed font then keeps
  // its own size.
  f.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() : f.pointSizeF());
  return f;
}

// The label as a header above the control, as the toolkit of the specification draws it.
QWidget* with_header(QWidget* control, const std::u16string& label, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(4);
  auto* header = new QLabel(qstr(label), box);
  header->setObjectName("Header");
  header->setBuddy(control);
  v->addWidget(header);
  // The control was created as a child of the cell and moves into the box here. The box then
  // becomes the field's `outer` widget, while `control` still means the input itself.
  control->setParent(box);
  v->addWidget(control);
  return box;
}

}  // namespace

QLabel* make_text_block(const std::u16string& text, bool secondary, QWidget* parent) {
  auto* label = new QLabel(qstr(text), parent);
  label->setWordWrap(true);
  // By default QLabel guesses the format, and a text containing something like "<b>" could be
  // drawn as markup.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  if (secondary) set_foreground(label, "TextFillColorSecondaryBrush");
  return label;
}

QString color_well_style(std::uint32_t argb) {
  const QColor c = to_qcolor(argb);
  // HexArgb writes #AARRGGBB, which keeps the alpha value in the style sheet.
  return QStringLiteral("QPushButton{background-color:%1;border:1px solid palette(mid);border-radius:4px;}")
      .arg(c.name(QColor::HexArgb));
}

QValidator::State NumberValidator::validate(QString& input, int&) const {
  // There is no Intermediate answer, so a refused text blocks the keystroke at once.
  // number_text_allowed must therefore accept the unfinished texts a user passes through on the
  // way to a number.
  return velowin::number_text_allowed(u16(input), real_) ? Acceptable : Invalid;
}

void MultilineEdit::insertFromMimeData(const QMimeData* source) {
  const std::shared_ptr<OpenDialog> d = dialog_.lock();
  // The flag covers a single insertion: it is cleared here without calling on_drop, and the next
  // insertion calls on_drop again unless the flag has been set anew. The callback runs before the
  // text goes in, and the text is inserted in every case, even when the dialog record is gone.
  if (d && d->paste_announced) d->paste_announced = false;
  else if (d && !d->closed && d->spec.on_drop) d->spec.on_drop({});
  QPlainTextEdit::insertFromMimeData(source);
}

CanvasField::CanvasField(std::weak_ptr<OpenDialog> dialog, std::string id, int width, int height, QWidget* parent)
    : QWidget(parent), dialog_(std::move(dialog)), id_(std::move(id)) {
  setFixedSize(width, height);
  // With both kinds of tracking on, moves also arrive while no button is pressed and the pen only
  // hovers, so on_pointer gets action 1 outside a stroke too.
  setAttribute(Qt::WA_TabletTracking);
  setMouseTracking(true);
  image_ = new QLabel(this);
  image_->setGeometry(0, 0, width, height);
  image_->setScaledContents(true);
  // The picture covers the whole field, so it has to let mouse events through to the field itself.
  image_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Sends one pointer event to the spec's callback: action 0 is a press, 1 a move, 2 a release and 3
// a lost mouse grab. Positions are in the field's own pixels, and the field's size goes with them
// so that the receiver can scale them.
void CanvasField::dispatch(int action, QPointF position, bool pen, double pressure) {
  const std::shared_ptr<OpenDialog> d = dialog_.lock();
  // The locked pointer keeps the record alive while the callback runs. Once the dialog is closed,
  // events are dropped.
  if (!d || d->closed || !d->spec.on_pointer) return;
  velowin::DlgPointerEvent e;
  e.action = action;
  e.x = position.x();
  e.y = position.y();
  // The constructor's setFixedSize also sets the minimum size, which stands in while the widget
  // has no width or height.
  e.width = width() > 0 ? width() : minimumWidth();
  e.height = height() > 0 ? height() : minimumHeight();
  e.pen = pen;
  e.pressure = velowin::pointer_pressure(pen, pressure);
  d->spec.on_pointer(id_, e);
}

void CanvasField::mousePressEvent(QMouseEvent* event) {
  // Qt can turn pen input into mouse events as well. While the pen is down such a press is
  // ignored, so that one stroke is not reported twice.
  if (event->source() != Qt::MouseEventNotSynthesized && pen_down_) return;
  pressed_ = true;
  // With the grab, moves and the release still arrive here after the pointer has left the field.
  // Losing it during a press is handled in event().
  grabMouse();
  dispatch(0, event->position(), false, 1.0);
  event->accept();
}

void CanvasField::mouseMoveEvent(QMouseEvent* event) {
  if (pen_down_) return;
  dispatch(1, event->position(), false, 1.0);
}

void CanvasField::mouseReleaseEvent(QMouseEvent* event) {
  if (pen_down_) return;
  dispatch(2, event->position(), false, 1.0);
  if (pressed_) releaseMouse();
  pressed_ = false;
  event->accept();
}

void CanvasField::tabletEvent(QTabletEvent* event) {
  switch (event->type()) {
    case QEvent::TabletPress:
      // The flag is set before the press is sent and cleared after the release is sent, so it
      // spans the whole stroke and the mouse handlers' checks hold throughout.
      pen_down_ = true;
      dispatch(0, event->position(), true, event->pressure());
      break;
    case QEvent::TabletMove:
      dispatch(1, event->position(), true, event->pressure());
      break;
    case QEvent::TabletRelease:
      dispatch(2, event->position(), true, event->pressure());
      pen_down_ = false;
      break;
    default:
      break;
  }
  // Qt makes mouse events out of tablet events that nobody accepts, so accepting them here keeps
  // the pen from coming in a second time as a mouse.
  event->accept();
}

bool CanvasField::event(QEvent* event) {
  // The grab was taken away while the button was down, so no normal release may follow. Clearing
  // `pressed_` first means one press is cancelled at most once. The event carries no position, so
  // the cursor's is used.
  if (event->type() == QEvent::UngrabMouse && pressed_) {
    pressed_ = false;
    dispatch(3, mapFromGlobal(QCursor::pos()), false, 1.0);
  }
  return QWidget::event(event);
}

SegmentRow::SegmentRow(const std::vector<std::u16string>& options, QWidget* parent) : QWidget(parent) {
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  // The layout must exist by now, because set_items fetches it through layout().
  set_items(options);
  QObject::connect(group_, &QButtonGroup::idToggled, this, [this](int, bool on) {
    // Moving from segment 0 to 2 fires twice, once for 0 going off and once for 2 going on.
    // Reacting to the second alone gives one `changed` call per choice.
    if (on && changed) changed();
  });
}

// Replaces all segments. The new buttons start unchecked, so selected() is -1 until select() or a
// click. Each button's id in the group is its option's index.
void SegmentRow::set_items(const std::vector<std::u16string>& options) {
  for (QAbstractButton* b : buttons_) {
    group_->removeButton(b);
    delete b;
  }
  buttons_.clear();
  auto* row = static_cast<QHBoxLayout*>(layout());
  for (std::size_t i = 0; i < options.size(); ++i) {
    auto* b = new QPushButton(qstr(options[i]), this);
    b->setCheckable(true);
    // Push buttons in a QDialog are auto-default, so without this the Return key could press a
    // segment.
    b->setAutoDefault(false);
    b->setObjectName(QStringLiteral("Segment%1").arg(i));
    group_->addButton(b, int(i));
    row->addWidget(b);
    buttons_.push_back(b);
  }
}

int SegmentRow::selected() const {
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]->isChecked()) return int(i);
  return -1;
}

void SegmentRow::select(int index) {
  // An index out of range keeps the current selection. A valid one that is not yet checked also
  // runs `changed`, just as a click does.
  if (index < 0 || index >= count()) return;
  buttons_[std::size_t(index)]->setChecked(true);
}

QString SegmentRow::item_text(int index) const {
  return index >= 0 && index < count() ? buttons_[std::size_t(index)]->text() : QString();
}

// Makes the control for one field as a child of `parent`. Each case sets the starting values
// before it connects `change`, so that building a dialog does not run change_step; keep that order
// when adding a kind.
BuiltField build_field(const std::shared_ptr<OpenDialog>& dialog, const DlgField& f, QWidget* parent) {
  BuiltField out;
  // The handlers hold the record weakly, so the widgets' connections do not keep a finished dialog
  // alive.
  const std::weak_ptr<OpenDialog> weak = dialog;
  auto change = [weak] { change_step(weak); };
  switch (f.kind) {
    case velowin::kDlgHeading: {
      QLabel* l = make_text_block(f.label, false, parent);
      QFont font = l->font();
      font.setWeight(QFont::DemiBold);
      l->setFont(font);
      out.control = l;
      break;
    }
    case velowin::kDlgNote: {
      QLabel* l = make_text_block(f.label, !f.alert, parent);
      if (f.alert) set_foreground(l, "SystemFillColorCriticalBrush");
      out.control = l;
      break;
    }
    case velowin::kDlgError: {
      QLabel* l = make_text_block(f.label, false, parent);
      set_foreground(l, "SystemFillColorCriticalBrush");
      out.control = l;
      break;
    }
    case velowin::kDlgSeparator: {
      auto* line = new QFrame(parent);
      line->setFixedHeight(1);
      // The line is nothing but its background: the Window colour set below is painted only
      // because auto-fill is on.
      line->setAutoFillBackground(true);
      if (const auto c = theme_color("DividerStrokeColorDefaultBrush")) {
        QPalette p = line->palette();
        p.setColor(QPalette::Window, to_qcolor(*c));
        line->setPalette(p);
      }
      line->setContentsMargins(0, 4, 0, 4);
      out.control = line;
      break;
    }
    case velowin::kDlgText:
    case velowin::kDlgNumber: {
      if (f.multiline) {
        auto* edit = new MultilineEdit(weak, parent);
        if (!f.placeholder.empty()) edit->setPlaceholderText(qstr(f.placeholder));
        edit->setEnabled(f.enabled);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->setFixedHeight(velowin::multiline_height(f.lines));
        edit->setMinimumWidth(f.kind == velowin::kDlgNumber ? 84 : 340);
        edit->setReadOnly(f.read_only);
        // Tab moves on to the next control instead of typing a tab character, so the keyboard can
        // leave the box.
        edit->setTabChangesFocus(true);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        edit->setPlainText(qstr(f.text));
        if (f.monospace) edit->setFont(mono_font(edit->font()));
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, change);
        out.control = edit;
        break;
      }
      auto* edit = new QLineEdit(parent);
      if (!f.placeholder.empty()) edit->setPlaceholderText(qstr(f.placeholder));
      edit->setEnabled(f.enabled);
      if (f.kind == velowin::kDlgNumber) {
        edit->setAlignment(Qt::AlignRight);
        edit->setMinimumWidth(84);
        edit->setValidator(new NumberValidator(f.real_number, edit));
      } else {
        edit->setMinimumWidth(220);
      }
      edit->setText(qstr(f.text));
      if (f.monospace) edit->setFont(mono_font(edit->font()));
      QObject::connect(edit, &QLineEdit::textChanged, edit, change);
      out.control = edit;
      // A single-line text field gets its label as a header here. A number field, or a multi-line
      // one, which has left the switch above, comes back without its label drawn.
      if (f.kind == velowin::kDlgText && !f.label.empty()) {
        out.outer = with_header(edit, f.label, parent);
        out.label_above = true;
      }
      break;
    }
    case velowin::kDlgPassword: {
      auto* edit = new QLineEdit(parent);
      edit->setEchoMode(QLineEdit::Password);
      edit->setEnabled(f.enabled);
      edit->setMinimumWidth(220);
      // The box starts empty whatever the spec holds; its text is collected once the user typed.
      const std::string id = f.id;
      // textEdited fires for the user's own changes and not for setText. The id recorded here is
      // what lets collect_values replace the preset secret; it is stored once however much is
      // typed.
      QObject::connect(edit, &QLineEdit::textEdited, edit, [weak, id](const QString&) {
        if (const std::shared_ptr<OpenDialog> d = weak.lock(); d && !d->password_edited(id))
          d->edited_passwords.push_back(id);
      });
      QObject::connect(edit, &QLineEdit::textChanged, edit, change);
      out.control = edit;
      if (!f.label.empty()) {
        out.outer = with_header(edit, f.label, parent);
        out.label_above = true;
      }
      break;
    }
    case velowin::kDlgCombo: {
      auto* combo = new QComboBox(parent);
      for (const std::u16string& o : f.options) combo->addItem(qstr(o));
      combo->setCurrentIndex(velowin::combo_selection(f.index, int(f.options.size())));
      combo->setEnabled(f.enabled);
      combo->setMinimumWidth(220);
      combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      QObject::connect(combo, &QComboBox::currentIndexChanged, combo, change);
      out.control = combo;
      if (!f.label.empty()) {
        out.outer = with_header(combo, f.label, parent);
        out.label_above = true;
      }
      break;
    }
    case velowin::kDlgCheck: {
      auto* check = new QCheckBox(qstr(f.label), parent);
      check->setChecked(f.checked);
      check->setEnabled(f.enabled);
      check->setMinimumHeight(26);
      QObject::connect(check, &QCheckBox::toggled, check, change);
      out.control = check;
      break;
    }
    case velowin::kDlgRadio: {
      auto* radio = new QRadioButton(qstr(f.label), parent);
      // Qt's own exclusion works among radio buttons with the same parent, but build_card puts
      // each field in a cell of its own. The group name stored below does the job instead.
      radio->setAutoExclusive(false);
      radio->setChecked(f.checked);
      radio->setEnabled(f.enabled);
      radio->setMinimumHeight(26);
      radio->setProperty("velo_group", QString::fromStdString(f.group));
      QObject::connect(radio, &QRadioButton::toggled, radio, [change, radio](bool on) {
        // Clearing the other radios runs this handler for each of them with `on` false, and it
        // returns here. So `change` runs once per choice, after the others are off.
        if (!on) return;
        // Radios of one group exclude each other.
        const QString group = radio->property("velo_group").toString();
        if (!group.isEmpty())
          if (QWidget* card = radio->window())
            for (QRadioButton* other : card->findChildren<QRadioButton*>())
              if (other != radio && other->property("velo_group").toString() == group && other->isChecked())
                other->setChecked(false);
        change();
      });
      out.control = radio;
      break;
    }
    case velowin::kDlgColorWell: {
      auto* well = new QPushButton(parent);
      well->setFixedSize(60, 28);
      well->setAutoDefault(false);
      well->setStyleSheet(color_well_style(f.argb));
      // Without a picker the well still shows its colour, but it is disabled and its tooltip says
      // why.
      const bool available = veloui::color_picker_available();
      well->setEnabled(f.enabled && available);
      if (!available) well->setToolTip(QString::fromUtf8(veloui::color_picker_missing_text()));
      well->setAccessibleName(f.label.empty() ? QString::fromUtf8(veloui::tr("Color")) : qstr(f.label));
      const std::string id = f.id;
      QObject::connect(well, &QPushButton::clicked, well, [weak, id] { action_step(weak, id); });
      out.control = well;
      break;
    }
    case velowin::kDlgAction: {
      auto* button = new QPushButton(qstr(f.label), parent);
      button->setEnabled(f.enabled);
      button->setMinimumWidth(78);
      button->setAutoDefault(false);
      const std::string id = f.id;
      QObject::connect(button, &QPushButton::clicked, button, [weak, id] { action_step(weak, id); });
      out.control = button;
      break;
    }
    case velowin::kDlgPreview: {
      auto* image = new QLabel(parent);
      int w = 0, h = 0;
      velowin::built_picture_size(f, &w, &h);
      image->setFixedSize(w, h);
      // A picture of any resolution is stretched to the fixed size, without regard to its
      // proportions.
      image->setScaledContents(true);
      out.control = image;
      break;
    }
    case velowin::kDlgSlider: {
      auto* slider = new QSlider(Qt::Horizontal, parent);
      // The slider moves in whole numbers, so the ends are rounded outwards to keep the full range
      // reachable: a minimum of 0.5 becomes 0. The range must be set before the value, because Qt
      // clamps to the current range; under the default of 0 to 99 a value of 150 would end up as
      // 99.
      slider->setMinimum(int(std::floor(f.min)));
      slider->setMaximum(int(std::ceil(velowin::slider_maximum(f.min, f.max))));
      slider->setValue(f.index);
      slider->setEnabled(f.enabled);
      slider->setMinimumWidth(200);
      slider->setSingleStep(1);
      // A page step is a tenth of the range: 0 to 100 gives 10. For 0 to 5 the division gives 0,
      // which is raised to 1 so that the page keys still move it.
      slider->setPageStep(std::max(1, (slider->maximum() - slider->minimum()) / 10));
      slider->setFocusPolicy(Qt::StrongFocus);
      QObject::connect(slider, &QSlider::valueChanged, slider, change);
      out.control = slider;
      break;
    }
    case velowin::kDlgProgress: {
      auto* bar = new QProgressBar(parent);
      if (velowin::progress_indeterminate(f.max)) {
        // An empty range makes QProgressBar show its busy animation instead of a share done.
        bar->setRange(0, 0);
      } else {
        // The range comes first because QProgressBar ignores a value outside it: 150 would be lost
        // under the default of 0 to 100.
        bar->setRange(0, int(std::lround(velowin::progress_maximum(f.max))));
        bar->setValue(f.index);
      }
      // Keeps the unrounded maximum, which cannot be read back from the bar's integer range.
      bar->setProperty("velo_maximum", velowin::progress_maximum(f.max));
      bar->setMinimumWidth(300);
      bar->setTextVisible(false);
      out.control = bar;
      break;
    }
    case velowin::kDlgCanvas: {
      int w = 0, h = 0;
      velowin::built_picture_size(f, &w, &h);
      out.control = new CanvasField(weak, f.id, w, h, parent);
      break;
    }
    case velowin::kDlgSegment: {
      auto* row = new SegmentRow(f.options, parent);
      row->select(velowin::segment_selection(f.index, int(f.options.size())));
      row->setEnabled(f.enabled);
      // Assigned after select(), so the starting selection is not reported as a change.
      row->changed = change;
      out.control = row;
      break;
    }
    default:
      // Both pointers are still null, which tells build_card to drop the cell.
      return out;
  }
  // Without a header the control is its own outer widget, so build_card can place `outer` in
  // either case.
  if (!out.outer) out.outer = out.control;
  return out;
}

}  // namespace velowinui
