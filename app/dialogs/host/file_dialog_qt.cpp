// The file dialog: the toolkit's own (non-native) file dialog, so that the request's panel of
// extra controls can sit below the file list, with its rules while it is open and its values
// read back when the user confirms.
#include <algorithm>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/dialogs/file_dialog.h"
#include "app/dialogs/host/host_qt.h"
#include "app/dialogs/internal.h"
#include "app/frame/qt/frame_qt.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace velowin::detail {

namespace {

QString panel_name(int id) { return QStringLiteral("FileDialogPanel%1").arg(id); }

// The panel's controls, kept for the rules and the read-back.
struct PanelWidgets {
  std::array<QComboBox*, 3> combos{};
  std::array<QLineEdit*, 2> edits{};
  QCheckBox* check = nullptr;
};

QWidget* build_panel(veloui::FileDialogPanel& panel, PanelWidgets& w, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName("FileDialogPanel");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 8, 0, 0);
  for (int i = 0; i < 3; ++i) {
    veloui::FileDialogPanelCombo& c = panel.combos[std::size_t(i)];
    if (!c.present) continue;
    auto* group = new QGroupBox(QString::fromStdString(c.label), box);
    group->setObjectName(panel_name(veloui::kPanelComboGroup0 + 2 * i));
    auto* g = new QVBoxLayout(group);
    auto* combo = new QComboBox(group);
    combo->setObjectName(panel_name(veloui::kPanelCombo0 + 2 * i));
    for (const std::string& item : c.items) combo->addItem(QString::fromStdString(item));
    combo->setCurrentIndex(c.items.empty() ? -1 : veloui::panel_initial_item(c));
    if (c.enable_combo >= 0 && c.enable_combo <= 2) combo->setEnabled(veloui::panel_combo_starts_enabled(panel, i));
    g->addWidget(combo);
    column->addWidget(group);
    w.combos[std::size_t(i)] = combo;
  }
  for (int i = 0; i < 2; ++i) {
    veloui::FileDialogPanelEdit& e = panel.edits[std::size_t(i)];
    if (!e.present) continue;
    auto* group = new QGroupBox(QString::fromStdString(e.label), box);
    group->setObjectName(panel_name(veloui::kPanelEditGroup0 + 2 * i));
    auto* g = new QVBoxLayout(group);
    auto* edit = new QLineEdit(QString::fromStdString(e.text), group);
    edit->setObjectName(panel_name(veloui::kPanelEdit0 + 2 * i));
    edit->setEnabled(e.enabled);
    g->addWidget(edit);
    column->addWidget(group);
    w.edits[std::size_t(i)] = edit;
  }
  if (panel.check_present) {
    w.check = new QCheckBox(QString::fromStdString(panel.check_label), box);
    w.check->setObjectName(panel_name(veloui::kPanelCheck));
    w.check->setChecked(panel.checked);
    column->addWidget(w.check);
  }
  if (!panel.note.empty()) {
    auto* note = new QLabel(QString::fromStdString(panel.note), box);
    note->setObjectName(panel_name(veloui::kPanelNote));
    note->setWordWrap(true);
    column->addWidget(note);
  }
  // A choice in a combo enables or disables the controls it governs: edits first, then combos.
  for (int changed = 0; changed < 3; ++changed) {
    QComboBox* source = w.combos[std::size_t(changed)];
    if (!source) continue;
    QObject::connect(source, &QComboBox::currentIndexChanged, box, [&panel, &w, changed](int item) {
      for (int i = 0; i < 2; ++i) {
        const veloui::FileDialogPanelEdit& e = panel.edits[std::size_t(i)];
        if (w.edits[std::size_t(i)] && e.enable_combo == changed)
          w.edits[std::size_t(i)]->setEnabled(veloui::panel_rule_enables(e.enable_combo, e.enable_item, changed, item));
      }
      for (int i = 0; i < 3; ++i) {
        const veloui::FileDialogPanelCombo& c = panel.combos[std::size_t(i)];
        if (w.combos[std::size_t(i)] && c.enable_combo == changed)
          w.combos[std::size_t(i)]->setEnabled(veloui::panel_rule_enables(c.enable_combo, c.enable_item, changed, item));
      }
    });
  }
  return box;
}

// The list's Size, Type and Date columns keep the width their texts need and the name column
// takes the rest; the dialog grows to hold them, within the screen's free area. A panel under
// the list would take its height from the list: with one, the list keeps room for ten rows.
void fit_list(QFileDialog& dialog, QWidget* owner, bool panel) {
  auto* tree = dialog.findChild<QTreeView*>("treeView");
  if (!tree) return;
  QHeaderView* header = tree->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c = 1; c < header->count(); ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  const int row = tree->fontMetrics().height() + 8;
  if (panel) tree->setMinimumHeight(header->sizeHint().height() + 10 * row);
  // The list fills in later: room for "1,023 KiB", "PDF Document" and a date and time beside a
  // name column of about forty characters, and the sidebar.
  const int ch = tree->fontMetrics().averageCharWidth();
  QSize want = dialog.sizeHint();
  want.setWidth(std::max(want.width(), ch * (12 + 18 + 20 + 40) + 24 * ch));
  QScreen* screen = owner ? owner->screen() : dialog.screen();
  if (screen) want = want.boundedTo(screen->availableGeometry().size() * 0.95);
  dialog.resize(want);
}

void read_panel(veloui::FileDialogPanel& panel, const PanelWidgets& w) {
  for (int i = 0; i < 3; ++i)
    if (panel.combos[std::size_t(i)].present && w.combos[std::size_t(i)] && w.combos[std::size_t(i)]->currentIndex() >= 0)
      panel.combos[std::size_t(i)].selected = w.combos[std::size_t(i)]->currentIndex();
  for (int i = 0; i < 2; ++i)
    if (panel.edits[std::size_t(i)].present && w.edits[std::size_t(i)])
      panel.edits[std::size_t(i)].text = w.edits[std::size_t(i)]->text().toStdString();
  if (panel.check_present && w.check) panel.checked = w.check->isChecked();
}

// The file dialog whose question before replacing a file is the program's own confirmation: it
// comes up over the file dialog, in the host's dump, in the program's words and language.
class VeloFileDialog : public QFileDialog {
 public:
  VeloFileDialog(QWidget* parent, velowinui::WindowId owner, std::function<std::string(const std::string&)> refusal)
      : QFileDialog(parent), owner_(owner), refusal_(std::move(refusal)) {}

  void accept() override {
    if (acceptMode() == AcceptSave && fileMode() == AnyFile && !testOption(DontConfirmOverwrite)) {
      const QStringList files = selectedFiles();
      auto* name = findChild<QLineEdit*>("fileNameEdit");
      // Back from a refusal or a Replace declined: the name is typed again at once.
      const auto choose_again = [this, name] {
        activateWindow();
        if (!name) return;
        name->setFocus(Qt::OtherFocusReason);
        name->selectAll();
      };
      // ".." typed goes up a folder, and a folder chosen is opened: neither replaces anything.
      const QFileInfo info(files.isEmpty() ? QString() : files.first());
      if (!files.isEmpty() && !(name && name->text() == "..") && !info.isDir()) {
        // Refused before anything is asked: a Replace answered and then refused would have asked
        // for nothing.
        if (refusal_) {
          const std::string refused = refusal_(files.first().toStdString());
          if (!refused.empty()) {
            velowinui::confirm_over(this, owner_, velowinui::u16(windowTitle()), velo::utf8_decode_to_utf16(refused),
                                    veloui::tr16("Choose another name or folder."), veloui::tr16("OK"), u"", false);
            choose_again();
            return;
          }
        }
        if (info.exists()) {
          const std::string question = veloui::fill_format(
              veloui::tr("\xE2\x80\x9C%s\xE2\x80\x9D already exists. Do you want to replace it?"),
              {info.fileName().toStdString()});
          if (!velowinui::confirm_over(this, owner_, velowinui::u16(windowTitle()),
                                       velo::utf8_decode_to_utf16(question),
                                       veloui::tr16("Replacing it writes over what the file holds now."),
                                       veloui::tr16("Replace"), veloui::tr16("Cancel"), true)) {
            choose_again();
            return;
          }
          // Asked once: the toolkit's own question is not asked again.
          setOption(DontConfirmOverwrite, true);
          QFileDialog::accept();
          setOption(DontConfirmOverwrite, false);
          return;
        }
      }
    }
    QFileDialog::accept();
  }

 private:
  velowinui::WindowId owner_;
  std::function<std::string(const std::string&)> refusal_;
};

}  // namespace

bool run_file_dialog(const veloui::FileDialogRequest& request, veloui::FileDialogRequest::Kind kind,
                     std::vector<std::string>* paths, bool* created) {
  paths->clear();
  *created = false;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  const velowinui::WindowId owner_id = request.owner != 0 ? request.owner : velowinui::current_window_id();
  // Behind the host's dialogs asked before it; those asked while it is open come after it.
  if (!velowinui::wait_file_dialog_turn(owner_id)) return false;
  struct EndTurn {
    ~EndTurn() { velowinui::end_file_dialog_turn(); }
  } end_turn;
  QWidget* owner = velowinui::window_widget(owner_id);
  // On the heap: a window closed while the dialog runs (the quit timer of a scripted run) deletes
  // its children, and the dialog with it; exec then returns and the guard tells.
  QPointer<QFileDialog> guard = new VeloFileDialog(owner, owner_id, request.refusal);
  std::unique_ptr<QFileDialog> owned(guard.data());
  QFileDialog& dialog = *guard;
  *created = true;
  dialog.setObjectName("VeloFileDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  if (!request.title.empty()) dialog.setWindowTitle(QString::fromStdString(request.title));
  switch (kind) {
    case veloui::FileDialogRequest::kOpen:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::ExistingFile);
      break;
    case veloui::FileDialogRequest::kOpenFiles:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
      break;
    case veloui::FileDialogRequest::kSave:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      break;
    case veloui::FileDialogRequest::kFolder:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly, true);
      break;
  }
  if (!request.ok_label.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.ok_label));
  if (!request.folder.empty() && QFileInfo(QString::fromStdString(request.folder)).isDir())
    dialog.setDirectory(QString::fromStdString(request.folder));
  if (!request.file_name.empty()) dialog.selectFile(QString::fromStdString(request.file_name));
  if (!request.filters.empty() && kind != veloui::FileDialogRequest::kFolder) {
    QStringList names;
    for (const veloui::FileDialogFilter& f : request.filters) names << QString::fromStdString(veloui::filter_display_text(f));
    dialog.setNameFilters(names);
    dialog.selectNameFilter(names.front());
  }
  // File types match in any letter case ("*.pdf" finds "REPORT.PDF").
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  if (!request.default_extension.empty()) {
    const std::string& e = request.default_extension;
    dialog.setDefaultSuffix(QString::fromStdString(e[0] == '.' ? e.substr(1) : e));
  }
  PanelWidgets widgets;
  veloui::FileDialogPanel working;
  if (request.panel) {
    working = *request.panel;
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
      grid->addWidget(build_panel(working, widgets, &dialog), grid->rowCount(), 0, 1, grid->columnCount());
  }
  fit_list(dialog, owner, request.panel != nullptr);
  velowinui::set_floating_windows_enabled(false);
  const int result = dialog.exec();
  velowinui::set_floating_windows_enabled(true);
  if (!guard) {
    owned.release();  // already deleted with its owner
    return false;
  }
  if (result != QDialog::Accepted) return false;
  if (request.panel) {
    read_panel(working, widgets);
    *request.panel = working;
  }
  for (const QString& file : dialog.selectedFiles())
    if (!file.isEmpty()) paths->push_back(file.toStdString());
  return !paths->empty();
}

}  // namespace velowin::detail
