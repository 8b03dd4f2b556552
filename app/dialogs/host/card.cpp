// The card: message, informative text and the fields in rows of cells (label, control, suffix),
// laid out by the card rules; the controls, cells and rows are recorded by field id.
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/dialogs/dialog_rules.h"
#include "app/dialogs/host/controls.h"
#include "app/frame/qt/frame_qt.h"

namespace velowinui {

// Returns the card without a parent, so the caller has to take it over. On the way it fills the
// lists in the dialog record through which later steps, such as collect_values, find the widgets
// by field id.
QWidget* build_card(const std::shared_ptr<OpenDialog>& d) {
  auto* card = new QWidget();
  card->setObjectName("DialogCard");
  card->setMinimumWidth(360);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  const velowin::DlgSpec& spec = d->spec;
  if (!spec.message.empty()) {
    QLabel* m = make_text_block(spec.message, false, card);
    m->setObjectName("DialogMessage");
    QFont f = m->font();
    f.setWeight(QFont::DemiBold);
    m->setFont(f);
    column->addWidget(m);
  }
  if (!spec.informative.empty()) {
    QLabel* i = make_text_block(spec.informative, false, card);
    i->setObjectName("DialogInformative");
    column->addWidget(i);
  }
  const std::vector<velowin::CardRow> layout =
      velowin::card_layout(spec.fields, !spec.message.empty() || !spec.informative.empty());
  for (const velowin::CardRow& row_plan : layout) {
    QWidget* row = nullptr;
    QGridLayout* row_grid = nullptr;
    int column_index = 0;
    bool any_shown = false;
    for (const velowin::CardCell& cell_plan : row_plan.cells) {
      // The plan holds indexes into spec.fields, so it is valid only for the field list it was
      // computed from.
      const velowin::DlgField& field = spec.fields[cell_plan.field];
      // The row widget is made with its first cell, so a planned row without cells leaves no
      // widget behind.
      if (!row) {
        row = new QWidget(card);
        row->setObjectName("DialogRow");
        row_grid = new QGridLayout(row);
        row_grid->setHorizontalSpacing(8);
        row_grid->setContentsMargins(0, row_plan.top_margin ? 12 : 0, 0, 0);
      }
      auto* cell = new QWidget(row);
      cell->setObjectName(QStringLiteral("Cell_") + QString::fromStdString(field.id));
      BuiltField built = build_field(d, field, cell);
      // A kind that build_field does not know has no control. Its cell is deleted before any list
      // or layout holds it, and column_index stays put, so no gap opens in the row.
      if (!built.control) {
        delete cell;
        continue;
      }
      QWidget* control = built.control;
      control->setObjectName(QString::fromStdString(field.id));
      // A name that build_field has already given, as it does for a colour well, is kept. The
      // property marks the names that were taken from the label.
      if (!field.label.empty() && control->accessibleName().isEmpty()) {
        control->setAccessibleName(qstr(field.label));
        control->setProperty("velo_named_by_label", true);
      }
      // The inner control is recorded, not built.outer: under a header the outer widget is a plain
      // box, and the casts in collect_values would fail on it.
      d->controls.emplace_back(field.id, control);
      auto* grid = new QGridLayout(cell);
      grid->setContentsMargins(0, 0, 0, 0);
      grid->setHorizontalSpacing(8);
      // The control's column takes the spare width, while the caption in column 0 and the suffix
      // in column 2 keep their natural width.
      grid->setColumnStretch(1, 1);
      if (velowin::label_in_first_column(field)) {
        QLabel* label = make_text_block(field.label, false, cell);
        label->setObjectName(QStringLiteral("Caption_") + QString::fromStdString(field.id));
        label->setWordWrap(false);
        label->setBuddy(control);
        grid->addWidget(label, 0, 0, Qt::AlignVCenter);
      }
      // With an alignment the control keeps its own size at the left; without one the grid
      // stretches it across the column.
      if (velowin::kind_aligns_left(field.kind) || field.kind == velowin::kDlgPreview)
        grid->addWidget(built.outer, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
      else
        grid->addWidget(built.outer, 0, 1);
      if (!field.suffix.empty()) {
        QLabel* suffix = make_text_block(field.suffix, true, cell);
        suffix->setWordWrap(false);
        grid->addWidget(suffix, 0, 2, Qt::AlignVCenter);
      }
      // A hidden field is still built, recorded and given its column, so it can be shown later
      // without rebuilding the card.
      if (field.hidden)
        cell->setVisible(false);
      else
        any_shown = true;
      d->cells.emplace_back(field.id, cell);
      row_grid->setColumnStretch(column_index, cell_plan.star ? 1 : 0);
      row_grid->addWidget(cell, 0, column_index, cell_plan.align_bottom ? Qt::AlignBottom : Qt::AlignVCenter);
      ++column_index;
    }
    if (row) {
      // Every cell of this row was dropped. The row goes before it is recorded, so positions in
      // d->rows need not match those in the layout plan.
      if (column_index == 0) {
        delete row;
        continue;
      }
      column->addWidget(row);
      // A row of hidden fields takes no room from the start, as synchronisation leaves it.
      if (!any_shown) row->setVisible(false);
      d->rows.emplace_back(row);
    }
  }
  // Spare height collects below the last row instead of spreading the rows apart.
  column->addStretch(1);
  return card;
}

}  // namespace velowinui
