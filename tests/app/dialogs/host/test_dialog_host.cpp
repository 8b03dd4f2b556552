// The dialog host on Qt's off-screen platform: every kind's control, the card, the
// synchronisation and collection tables, the queue, the root wait, the single finish, drops,
// ticks, the confirmation and password windows, the file dialog and the twin's reading.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

#include <fstream>

#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/dialog_host.h"
#include "app/dialogs/dialog_model.h"
#include "app/dialogs/file_dialog.h"
#include "app/dialogs/host/controls.h"
#include "app/dialogs/host/dialog_window.h"
#include "app/dialogs/host/host_qt.h"
#include "app/dialogs/host/twin.h"
#include "app/frame/frame.h"
#include "app/frame/qt/frame_qt.h"
#include "foundation/json.h"
#include "foundation/translations.h"

using namespace velowinui;
using velowin::DlgButton;
using velowin::DlgField;
using velowin::DlgSpec;
using velowin::DlgValues;

namespace {

// Filled by the write_dialog_dump hook while a test runs and cleared by init() before each one. A
// test proves that some step wrote a dump by comparing the counter before and after it;
// queued.back() is the queue length that the latest dump reported.
struct Seen {
  int dumps = 0;
  std::vector<int> queued;  // dialog_dump().queued at every dump
};
// The hooks carry no captures, so they reach the fixture's record through this pointer.
// initTestCase() sets it before the layer starts; while it is null the dump hook returns without
// doing anything.
Seen* g_seen = nullptr;
// The layer gets raw pointers to these ints. Each int has its own heap block, so a pointer handed
// out earlier stays valid when the vector grows and moves its elements. Nothing here removes an
// entry.
std::vector<std::unique_ptr<int>> g_states;

// Builds the two hooks these tests need and leaves the other members of ShellHooks at their
// defaults.
ShellHooks hooks() {
  ShellHooks h;
  h.acquire_window_state = []() -> void* {
    // The size is read before the push, so the first window state holds 1, the second 2, and each
    // window gets an address of its own.
    g_states.push_back(std::make_unique<int>(int(g_states.size()) + 1));
    return g_states.back().get();
  };
  h.write_dialog_dump = [] {
    if (!g_seen) return;
    ++g_seen->dumps;
    g_seen->queued.push_back(velowin::dialog_dump().queued);
  };
  return h;
}

// Opens a window and makes it the active one. With show false it stays hidden but is active all
// the same, which is the state theRootWait needs. A window that is not exposed in time gives a
// warning here rather than a failure, since QVERIFY cannot return from a function that has a
// result.
WindowId open_window(bool show = true) {
  const WindowId id = new_window(false);
  if (QWidget* w = window_widget(id)) {
    w->resize(900, 700);
    if (show) {
      w->show();
      if (!QTest::qWaitForWindowExposed(w)) qWarning("window not exposed");
    }
  }
  set_active_window(id);
  return id;
}

// The shown top-level window of that object name, or null.
QWidget* shown_window(const char* name) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == name && top->isVisible()) return top;
  return nullptr;
}

// A key pressed as the window system delivers it, which a window that a modal one holds never
// gets: whether it pressed that button (else the button is clicked, so that the window ends).
bool key_presses(QWidget* window, Qt::Key key, const char* button_name) {
  // Looked up before the key is sent, because a key that answers may close the window. After a
  // successful press the button is not touched again.
  auto* button = window->findChild<QPushButton*>(button_name);
  if (!button) return false;
  bool pressed = false;
  const QMetaObject::Connection c = QObject::connect(button, &QPushButton::clicked, [&pressed] { pressed = true; });
  QTest::keyClick(window->windowHandle(), key);
  // Cut before the fallback click, so that click() cannot turn the result into true; the connected
  // lambda also refers to a local that ends with this function.
  QObject::disconnect(c);
  if (!pressed) button->click();
  return pressed;
}

std::vector<std::string> buttons_of(const velowin::DlgDump& d) { return d.buttons; }

// The file dialog on the screen, or null.
QFileDialog* shown_file_dialog() {
  // The loop does not stop at the first match, so with several visible file dialogs the last one
  // listed is returned.
  QFileDialog* fd = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<QFileDialog*>(top); f && f->isVisible()) fd = f;
  return fd;
}

// Whatever fails in a check of a shown file dialog, the dialog closes.
struct RejectOnExit {
  // QVERIFY leaves the enclosing lambda with a plain return, and the modal call that opened the
  // dialog would then wait on. The destructor runs on every way out and ends that wait; a dialog
  // already accepted is hidden, so it is left alone.
  QFileDialog* fd;
  ~RejectOnExit() {
    if (fd && fd->isVisible()) fd->reject();
  }
};

// Lets the event loop turn for at least the given time. QTest::qWait also delivers deferred
// deletions, which processEvents alone may leave pending, so widgets given to deleteLater are gone
// afterwards.
void pump(int ms = 10) {
  QTest::qWait(ms);
  QCoreApplication::processEvents();
}

// Returns a shared pointer by value: a test that keeps it in a local can still read the record's
// rows and scroller while the host moves on. It is null whenever no hosted dialog is open, the
// time between two queued dialogs included.
std::shared_ptr<OpenDialog> shown() { return host_state().shown; }
// Null when no hosted dialog is open, so tests use it both to reach the widget and to ask whether
// a dialog shows.
HostDialog* dialog() { return shown() ? shown()->dialog.data() : nullptr; }
// The shown dialog's control for a field id, cast to the type the test expects. An id without a
// control, another type or no open dialog all give null, so a wrong kind of control shows up as a
// null pointer.
template <class T>
T* control(const char* id) {
  return shown() ? dynamic_cast<T*>(shown()->control(id)) : nullptr;
}

// Sets the kind, id and label and leaves every other member at its default, so a test spells out
// only what it is about. The kind is a plain int, which lets a test pass one that the host does
// not know.
DlgField make(int kind, const char* id, const char16_t* label = u"") {
  DlgField f;
  f.kind = kind;
  f.id = id;
  f.label = label;
  return f;
}

// What a completion callback delivered. The call count tells a callback that ran with
// DlgButton::none, as for a dropped request, from one that never ran, since the button starts at
// none too.
struct Result {
  int calls = 0;
  DlgButton button = DlgButton::none;
  DlgValues values;
};
// The callback writes through a reference, so the Result must outlive the dialog. A test that
// returns early leaves its dialog open with a dead reference in it; cleanup() then ends it by
// abandon_dialogs(), which runs no callback. The count adds up when one Result serves several
// dialogs.
velowin::DlgDone recorder(Result& r) {
  return [&r](DlgButton b, const DlgValues& v) {
    ++r.calls;
    r.button = b;
    r.values = v;
  };
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each test and the two TestCase slots around the whole run. Every test starts with one shown,
// active window and the dialog host installed. Helpers stand outside the slots sections so that
// they are not run as tests.
class DialogHost : public QObject {
  Q_OBJECT

 private:
  Seen seen_;

  // Dialogs go first, by the way that calls no callbacks, and then the windows they stand over.
  // The event loop turns after each step so that what was closed is really gone before the next
  // test opens its own window.
  void close_everything() {
    abandon_dialogs();
    pump();
    destroy_all_windows();
    pump();
  }

 private slots:
  void initTestCase() {
    // Set before start_layer, so that a dump written from the very start is already counted.
    g_seen = &seen_;
    start_layer(hooks());
  }
  void cleanupTestCase() {
    close_everything();
    stop_layer();
  }
  void init() {
    seen_ = Seen{};
    open_window();
    install_dialog_host();
    QVERIFY(velowin::dialog_host_installed());
  }
  void cleanup() { close_everything(); }

  // One dialog with a field of each kind, several given values out of range on purpose, to pin
  // what the host turns them into. The spec is shown once and then only read.
  void eachKindBuildsItsControl() {
    DlgSpec spec;
    spec.title = u"Kinds";
    DlgField combo = make(velowin::kDlgCombo, "combo", u"Size");
    combo.options = {u"a", u"b", u"c"};
    // Past the end of three options: a combo box falls back to its last one, index 2. The next
    // combo's -2 goes to index 0, and the one without options stays at -1, nothing selected.
    combo.index = 7;
    DlgField combo2 = make(velowin::kDlgCombo, "combo2");
    combo2.options = {u"a", u"b"};
    combo2.index = -2;
    DlgField empty_combo = make(velowin::kDlgCombo, "combo3");
    DlgField segment = make(velowin::kDlgSegment, "seg");
    segment.options = {u"x", u"y", u"z"};
    // Unlike a combo box, a segment row does not pull an index into range: 5 of three segments
    // selects none, read back as -1.
    segment.index = 5;
    DlgField slider = make(velowin::kDlgSlider, "slider");
    slider.min = 10;
    // A maximum below the minimum is raised to one above it, so 10 and 5 become the range 10 to
    // 11.
    slider.max = 5;
    DlgField progress = make(velowin::kDlgProgress, "progress");
    DlgField progress2 = make(velowin::kDlgProgress, "progress2");
    progress2.max = 50;
    progress2.index = 20;
    DlgField password = make(velowin::kDlgPassword, "pw", u"Password");
    // A stored password is not put into the box: the control must come up empty although the field
    // carries a text. What happens to the stored text is checked in passwordsAreKeptUntilTyped.
    password.text = u"preset";
    DlgField multi = make(velowin::kDlgText, "multi", u"Notes");
    multi.multiline = true;
    DlgField multi3 = make(velowin::kDlgText, "multi3");
    multi3.multiline = true;
    multi3.lines = 3;
    multi3.read_only = true;
    DlgField single = make(velowin::kDlgText, "single", u"Name");
    DlgField well = make(velowin::kDlgColorWell, "well");
    DlgField canvas = make(velowin::kDlgCanvas, "canvas");
    DlgField preview = make(velowin::kDlgPreview, "preview");
    DlgField heading = make(velowin::kDlgHeading, "heading", u"Head");
    heading.alert = true;
    DlgField radio = make(velowin::kDlgRadio, "radio", u"One");
    radio.group = "g";
    radio.checked = true;
    // A kind the host does not know: the dialog still opens with the other fields, and this id has
    // no control.
    DlgField bad = make(17, "bad");
    spec.fields = {combo,  combo2, empty_combo, segment, slider,  progress, progress2, password, multi,
                   multi3, single, well,        canvas,  preview, heading,  radio,     bad};
    // With no colour picker hooked in, the well must come up disabled, with a tooltip that gives
    // the reason. The hook is cleared before the dialog is built.
    veloui::set_pick_color_hook({});
    Result r;
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(r)));
    QVERIFY(dialog());
    QCOMPARE(control<QComboBox>("combo")->currentIndex(), 2);
    QCOMPARE(control<QComboBox>("combo2")->currentIndex(), 0);
    QCOMPARE(control<QComboBox>("combo3")->currentIndex(), -1);
    QCOMPARE(control<QComboBox>("combo")->minimumWidth(), 220);
    QCOMPARE(control<SegmentRow>("seg")->selected(), -1);
    QCOMPARE(control<QSlider>("slider")->minimum(), 10);
    QCOMPARE(control<QSlider>("slider")->maximum(), 11);
    QCOMPARE(control<QProgressBar>("progress")->maximum(), 0);  // indeterminate
    QCOMPARE(control<QProgressBar>("progress2")->maximum(), 50);
    QCOMPARE(control<QProgressBar>("progress2")->value(), 20);
    QCOMPARE(control<QLineEdit>("pw")->text(), QString());
    QCOMPARE(control<QLineEdit>("pw")->echoMode(), QLineEdit::Password);
    QCOMPARE(control<QPlainTextEdit>("multi")->height(), 130);
    // Three lines give a height of 73; the box above, which leaves the line count at its default,
    // gets 130.
    QCOMPARE(control<QPlainTextEdit>("multi3")->height(), 73);
    QVERIFY(control<QPlainTextEdit>("multi3")->isReadOnly());
    // Only a single-line text box shows its label as a header.
    QVERIFY(!control<QPlainTextEdit>("multi")->parentWidget()->findChild<QLabel*>("Header", Qt::FindDirectChildrenOnly));
    // The header is found through the box's parent, the cell that holds both. The multiline box is
    // checked above for having no such label in its own cell.
    auto* header = control<QLineEdit>("single")->parentWidget()->findChild<QLabel*>("Header");
    QVERIFY(header);
    QCOMPARE(header->text(), QString("Name"));
    auto* w = control<QPushButton>("well");
    QVERIFY(!w->isEnabled());
    QCOMPARE(w->toolTip(), QString::fromUtf8(veloui::color_picker_missing_text()));
    // The well has no label in the spec, so assistive tools get a general name; the labelled text
    // box further down is named by its label.
    QCOMPARE(w->accessibleName(), QString("Color"));
    QCOMPARE(control<CanvasField>("canvas")->size(), QSize(520, 220));
    QCOMPARE(control<QLabel>("preview")->size(), QSize(160, 120));
    // The id leads to the line edit and not to the header label beside it, so the cast to a label
    // gives null.
    QCOMPARE(control<QLabel>("single") , static_cast<QLabel*>(nullptr));
    QVERIFY(control<QRadioButton>("radio")->isChecked());
    QVERIFY(!shown()->control("bad"));
    QCOMPARE(control<QLineEdit>("single")->accessibleName(), QString("Name"));
    QCOMPARE(control<QLineEdit>("single")->objectName(), QString("single"));
    dialog_dismiss_for_test();
  }

  // The boxes drop an unfit character as it is typed and keep the rest, so the test types through
  // key events; setText would go past the filtering of keys.
  void numberBoxesRefuseOtherText() {
    DlgSpec spec;
    DlgField whole = make(velowin::kDlgNumber, "n");
    DlgField real = make(velowin::kDlgNumber, "r");
    real.real_number = true;
    spec.fields = {whole, real};
    Result r;
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(r)));
    QLineEdit* n = control<QLineEdit>("n");
    // The letter, the minus and the point are each refused in a whole-number box, and the digits
    // around them join up to 123.
    QTest::keyClicks(n, "1a-2.3");
    QCOMPARE(n->text(), QString("123"));
    QCOMPARE(n->alignment() & Qt::AlignRight, Qt::AlignRight);
    QLineEdit* re = control<QLineEdit>("r");
    // A real-number box takes a leading minus and one point. The second point and the minus at the
    // end are refused, which leaves -12.5.
    QTest::keyClicks(re, "-12.5.-");
    QCOMPARE(re->text(), QString("-12.5"));
    re->selectAll();
    // Emptying the box must stay possible, or the user could not clear a number to type another.
    QTest::keyClick(re, Qt::Key_Backspace);
    QCOMPARE(re->text(), QString());
    dialog_dismiss_for_test();
  }

  // Three cards in turn: rows with shared and hidden cells, a wider card, and one so long that it
  // scrolls.
  void theCardLaysOutRows() {
    DlgSpec spec;
    spec.message = u"Message";
    DlgField heading = make(velowin::kDlgHeading, "h", u"Section");
    DlgField text = make(velowin::kDlgText, "t", u"Name");
    DlgField action = make(velowin::kDlgAction, "a", u"Browse");
    action.same_row = true;
    DlgField number = make(velowin::kDlgNumber, "n", u"Copies");
    number.suffix = u"pcs";
    DlgField hidden = make(velowin::kDlgNote, "x", u"hidden");
    hidden.hidden = true;
    spec.fields = {heading, text, action, number, hidden};
    Result r;
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(r)));
    const auto d = shown();
    // Five fields make four rows: the heading, the name with its Browse button, the number, and
    // the hidden note. same_row puts the button in the row before it, and a hidden field still
    // takes a row of its own, so it can be shown later without building the card anew.
    QCOMPARE(int(d->rows.size()), 4);
    QCOMPARE(d->rows[0]->layout()->contentsMargins().top(), 12);  // after the message
    auto* row = static_cast<QGridLayout*>(d->rows[1]->layout());
    QCOMPARE(row->count(), 2);
    // The text box takes the spare width and the button keeps its own. The button sits at the
    // bottom of the row because the text cell is taller by the header above its box.
    QCOMPARE(row->columnStretch(0), 1);
    QCOMPARE(row->columnStretch(1), 0);
    QVERIFY(row->itemAt(1)->alignment() & Qt::AlignBottom);
    // The number's label sits in the cell's first column and its unit in the third.
    auto* cell = static_cast<QGridLayout*>(d->cell("n")->layout());
    QCOMPARE(qobject_cast<QLabel*>(cell->itemAtPosition(0, 0)->widget())->text(), QString("Copies"));
    QCOMPARE(qobject_cast<QLabel*>(cell->itemAtPosition(0, 2)->widget())->text(), QString("pcs"));
    QVERIFY(d->cell("x")->isHidden());
    // As tall as the card at its width (no scroll bar), within 460 or the screen's free height
    // less the title, margins and buttons when larger.
    const int screen_room = QGuiApplication::primaryScreen()->availableGeometry().height() - 200;
    // Equal minimum and maximum pin the area to one height, so the layout can neither squeeze the
    // card nor stretch it.
    QCOMPARE(d->scroller->maximumHeight(), d->scroller->minimumHeight());
    QVERIFY(d->scroller->maximumHeight() <= std::max(460, screen_room));
    QCOMPARE(d->scroller->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(dialog()->maximumWidth(), 548);
    dialog_dismiss_for_test();

    DlgSpec tall;
    DlgField seg = make(velowin::kDlgSegment, "s");
    seg.options = {u"A", u"B"};
    DlgField wide = make(velowin::kDlgPreview, "p");
    // This card has a segment row and a preview 481 wide. It may grow to 760 in width, where the
    // plain card above stops at 548, and its area is at least 460 high.
    wide.width = 481;
    tall.fields = {seg, wide};
    QVERIFY(velowin::dialog_show_spec_async(tall, recorder(r)));
    QCOMPARE(shown()->scroller->minimumHeight(), 460);
    QCOMPARE(dialog()->maximumWidth(), 760);
    dialog_dismiss_for_test();

    // A card that scrolls, its rows ending in units: each unit shows whole and leaves a gap
    // before the scroll bar.
    DlgSpec units;
    // Enough rows to outgrow the area on the test screen. A short Latin unit and a longer Japanese
    // one take turns, so the unit column must fit the wider of the two scripts.
    for (int i = 0; i < 24; ++i) {
      DlgField n = make(velowin::kDlgNumber, ("u" + std::to_string(i)).c_str(), u"Margin:");
      n.suffix = i % 2 ? u"pt" : u"\u30DD\u30A4\u30F3\u30C8";
      units.fields.push_back(n);
    }
    QVERIFY(velowin::dialog_show_spec_async(units, recorder(r)));
    const auto u = shown();
    // Widths and positions are final only after the window has been laid out and exposed; the
    // checks below would otherwise read provisional geometry.
    QVERIFY(QTest::qWaitForWindowExposed(dialog()));
    QVERIFY(u->scroller->verticalScrollBar()->isVisible());
    const QWidget* viewport = u->scroller->viewport();
    for (int i = 0; i < 24; ++i) {
      auto* grid = static_cast<QGridLayout*>(u->cell("u" + std::to_string(i))->layout());
      auto* unit = qobject_cast<QLabel*>(grid->itemAtPosition(0, 2)->widget());
      QVERIFY(unit);
      // Narrower than the advance of its text, the label would show a clipped unit.
      QVERIFY(unit->width() >= unit->fontMetrics().horizontalAdvance(unit->text()));
      // The unit's right edge in the viewport's coordinates. In a viewport 500 wide it may lie at
      // 494 at most, which leaves the 6 pixel gap before the scroll bar.
      const int right = unit->mapTo(viewport, QPoint(unit->width(), 0)).x();
      QVERIFY2(right <= viewport->width() - 6, qPrintable(QString::number(right) + " of " + QString::number(viewport->width())));
    }
    dialog_dismiss_for_test();
  }

  // The alert of a file with no readable PDF data, in English, German and Japanese: the whole
  // text shows, every line of it inside the area, without a scroll bar.
  void anAlertShowsItsWholeTextInEveryLanguage() {
    // Each language makes lines of a different length and breaks them in different places, so the
    // height that the host works out for the alert is tried on several texts.
    for (const char* language : {"en", "de", "ja", "ru"}) {
      veloui::set_ui_language(language);
      // The sentence is translated first and the file name filled in afterwards, so the name is
      // not part of the text looked up.
      const std::string text = veloui::fill_format(veloui::tr("\xE2\x80\x9C%s\xE2\x80\x9D could not be opened."),
                                                   {"text.pdf"}) +
                               "\n\n" + veloui::tr("The document carries no readable PDF data.") + "\n\n" +
                               veloui::tr("The file may not be a PDF, or it may be too damaged to open.");
      velowin::dialog_alert_async(0, std::string(veloui::tr("Could not open this file")), text);
      // Put back before the first check: a failing QVERIFY returns from the test at once and would
      // leave the tests after it in another language. The alert's texts are already made by then.
      veloui::set_ui_language("en");
      const auto d = shown();
      QVERIFY(d);
      QVERIFY(QTest::qWaitForWindowExposed(dialog()));
      pump();
      QVERIFY2(!d->scroller->verticalScrollBar()->isVisible(), language);
      const QWidget* viewport = d->scroller->viewport();
      int labels = 0;
      for (const QLabel* l : d->scroller->widget()->findChildren<QLabel*>()) {
        if (l->isHidden() || l->text().isEmpty()) continue;
        ++labels;
        // A label lower than the height its text needs at the present width would cut off its last
        // line, even with the label itself inside the area.
        QVERIFY2(l->height() >= l->heightForWidth(l->width()), language);
        const QPoint bottom_right = l->mapTo(viewport, QPoint(l->width(), l->height()));
        QVERIFY2(bottom_right.y() <= viewport->height() && bottom_right.x() <= viewport->width(),
                 qPrintable(QString(language) + ": " + l->text()));
      }
      // Guards against a loop that passes because it found no label to measure.
      QVERIFY(labels >= 1);
      dialog_dismiss_for_test();
    }
  }

  // The spec's update callback changes the fields, and dialog_refresh() carries the changes into
  // the controls already built. Each kind of field is changed once, along with the state of the
  // primary button.
  void synchronisationFollowsTheSpec() {
    DlgSpec spec;
    DlgField combo = make(velowin::kDlgCombo, "c");
    combo.options = {u"a", u"b"};
    DlgField text = make(velowin::kDlgText, "t");
    DlgField slider = make(velowin::kDlgSlider, "s");
    slider.max = 10;
    DlgField progress = make(velowin::kDlgProgress, "p");
    DlgField note = make(velowin::kDlgNote, "n", u"before");
    DlgField other = make(velowin::kDlgNote, "o", u"row mate");
    other.same_row = true;
    DlgField check = make(velowin::kDlgCheck, "k", u"Tick");
    DlgField seg = make(velowin::kDlgSegment, "g");
    seg.options = {u"One", u"Two"};
    spec.fields = {combo, text, slider, progress, note, other, check, seg};
    int step = 0;
    // While step is 0 the callback changes nothing, so the dialog opens with the fields as given
    // even when it is called during opening. The same changes are written again on each later
    // refresh, which the second refresh below relies on.
    spec.update = [&step](std::vector<DlgField>& f, bool* primary) {
      if (step == 1) {
        f[0].options = {u"a", u"B!"};
        // Beyond the two options; the box must end on the last one, index 1, just as when it is
        // first built.
        f[0].index = 9;
        f[1].text = u"from spec";
        f[2].index = 3;
        f[3].max = 50;
        f[3].index = 20;
        f[4].label = u"after";
        f[4].alert = true;
        // The note and its row mate are both hidden. A row disappears when no cell in it is left
        // to show, so hiding one of them would not hide row 4.
        f[4].hidden = true;
        f[5].hidden = true;
        f[6].checked = true;
        f[6].enabled = false;
        f[7].index = 1;
        *primary = false;
      }
    };
    Result r;
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(r)));
    const auto d = shown();
    // The card is too short to scroll by itself. A made-up range and a position of 50 make the
    // jump to the top visible when the refresh switches the segment.
    d->scroller->verticalScrollBar()->setRange(0, 100);
    d->scroller->verticalScrollBar()->setValue(50);
    // The focus marks the box as being typed in. A refresh must leave it alone, or the user's text
    // would be replaced in the middle of a word.
    control<QLineEdit>("t")->setFocus();
    pump();
    step = 1;
    velowin::dialog_refresh();
    QCOMPARE(control<QComboBox>("c")->itemText(1), QString("B!"));
    QCOMPARE(control<QComboBox>("c")->currentIndex(), 1);
    QCOMPARE(control<QLineEdit>("t")->text(), QString());  // focused: never overwritten
    QCOMPARE(control<QSlider>("s")->value(), 3);
    QCOMPARE(control<QProgressBar>("p")->maximum(), 50);
    QCOMPARE(control<QProgressBar>("p")->value(), 20);
    QCOMPARE(control<QLabel>("n")->text(), QString("after"));
    QVERIFY(d->rows[4]->isHidden());  // every cell of the row hidden
    QVERIFY(control<QCheckBox>("k")->isChecked());
    QVERIFY(!control<QCheckBox>("k")->isEnabled());
    QCOMPARE(control<SegmentRow>("g")->selected(), 1);
    QCOMPARE(d->scroller->verticalScrollBar()->value(), 0);  // the segment switch scrolled up
    QVERIFY(!d->primary->isEnabled());
    QVERIFY(!velowin::dialog_dump().primary_enabled);
    // Once the box lost the focus the spec's text shows.
    control<QComboBox>("c")->setFocus();
    pump();
    velowin::dialog_refresh();
    QCOMPARE(control<QLineEdit>("t")->text(), QString("from spec"));
    dialog_dismiss_for_test();
  }

  // Reading the controls back, first for the dump while the dialog is open and then for the values
  // passed to the completion, including controls that have nothing selected.
  void collectionReadsTheControls() {
    DlgSpec spec;
    DlgField combo = make(velowin::kDlgCombo, "c");
    DlgField slider = make(velowin::kDlgSlider, "s");
    // The range goes below zero to show that a negative position survives in both forms: -3 as the
    // index and "-3" as the text of the dump.
    slider.min = -10;
    slider.max = 10;
    DlgField seg = make(velowin::kDlgSegment, "g");
    seg.options = {u"One", u"Two"};
    seg.index = 7;
    DlgField text = make(velowin::kDlgText, "t");
    spec.fields = {combo, slider, seg, text};
    Result r;
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(r)));
    control<QSlider>("s")->setValue(-3);
    // Set without leaving the box or pressing Return: the text must be collected as it stands.
    control<QLineEdit>("t")->setText("typed, not confirmed");
    const velowin::DlgDump dump = velowin::dialog_dump();
    QCOMPARE(dump.fields[0].index, 0);  // no selection collects 0
    QCOMPARE(dump.fields[0].text, std::string());
    QCOMPARE(dump.fields[1].text, std::string("-3"));
    QCOMPARE(dump.fields[2].index, 7);  // nothing selected keeps the index
    QCOMPARE(dump.fields[3].text, std::string("typed, not confirmed"));
    QCOMPARE(dump.buttons, (std::vector<std::string>{"OK", "Cancel"}));
    QVERIFY(dump.open);
    // The click finishes the dialog within the call, so the result can be read on the next line
    // without turning the event loop.
    shown()->primary->click();
    QCOMPARE(r.button, DlgButton::primary);
    QCOMPARE(r.values.index("s"), -3);
    QCOMPARE(r.values.text("t"), std::u16string(u"typed, not confirmed"));
  }

  // Two password fields with a stored text: one stays untouched, the other gets new text. The
  // untouched one must hand back what was stored, since its box comes up empty, and an empty
  // result would wipe the value.
  void passwordsAreKeptUntilTyped() {
    DlgSpec spec;
    DlgField kept = make(velowin::kDlgPassword, "kept", u"Service key");
    kept.text = u"sk-secret";
    DlgField typed = make(velowin::kDlgPassword, "typed");
    typed.text = u"old";
    spec.fields = {kept, typed};
    Result r;
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(r)));
    // Five characters typed give five stars in the dump: it shows how much was typed but not what.
    QTest::keyClicks(control<QLineEdit>("typed"), "12345");
    const velowin::DlgDump dump = velowin::dialog_dump();
    QCOMPARE(dump.fields[0].text, std::string());  // the preset is never dumped
    QCOMPARE(dump.fields[1].text, std::string("*****"));
    // The written form is searched as well as the structure, so that a value leaking through
    // another member of the dump would be found too.
    const std::string json = velowin::dialog_dump_json(dump);
    QVERIFY(json.find("sk-secret") == std::string::npos);
    QVERIFY(json.find("12345") == std::string::npos);
    // Only the completion gets the real texts: the stored one for the first field, and for the
    // second the typed one in place of the old.
    shown()->primary->click();
    QCOMPARE(r.values.text("kept"), std::u16string(u"sk-secret"));
    QCOMPARE(r.values.text("typed"), std::u16string(u"12345"));
  }

  void threeQueuedDialogsOpenInOrder() {
    std::vector<std::string> order;
    auto spec_named = [](const char16_t* title) {
      DlgSpec s;
      s.title = title;
      return s;
    };
    // The first dialog opens at once and does not count as queued, so three more requests give a
    // queue of 3. It uses a recorder, and so the order list holds the other three titles only.
    Result first;
    QVERIFY(velowin::dialog_show_spec_async(spec_named(u"0"), recorder(first)));
    for (const char* t : {"1", "2", "3"})
      QVERIFY(velowin::dialog_show_spec_async(spec_named(t[0] == '1' ? u"1" : t[0] == '2' ? u"2" : u"3"),
                                              [&order, t](DlgButton, const DlgValues&) {
                                                order.push_back(t);
                                                // The next one opens only after this returned.
                                                QVERIFY(!host_state().shown);
                                              }));
    QCOMPARE(queued_dialog_count(), 3);
    QCOMPARE(velowin::dialog_dump().queued, 3);
    std::vector<int> queued_at_open;
    // Titles 0 to 3 come up in the order they were asked for, while the queue counts down 3, 2, 1,
    // 0.
    for (int i = 0; i < 4; ++i) {
      QVERIFY(dialog());
      queued_at_open.push_back(velowin::dialog_dump().queued);
      QCOMPARE(dialog()->windowTitle(), QString::number(i));
      shown()->close->click();
      // Closing one dialog does not open the next within the same call; that takes a turn of the
      // event loop, which the pump gives.
      QVERIFY(!host_state().shown);
      pump();
    }
    QCOMPARE(queued_at_open, (std::vector<int>{3, 2, 1, 0}));
    QCOMPARE(order, (std::vector<std::string>{"1", "2", "3"}));
    QVERIFY(!dialog());
    // The last dump written must show the empty queue, or a reader of the dump file would go on
    // seeing a waiting dialog.
    QCOMPARE(seen_.queued.back(), 0);
  }

  // A completion that asks for another dialog must not have it opened on top of its own stack. The
  // request is queued and opens on the next turn.
  void aRequestFromACompletionWaitsForTheNextTurn() {
    Result second;
    // Starts as true, so the check below fails as well when the completion does not run at all.
    bool opened_inside = true;
    DlgSpec a;
    a.title = u"a";
    QVERIFY(velowin::dialog_show_spec_async(a, [&](DlgButton, const DlgValues&) {
      DlgSpec b;
      b.title = u"b";
      velowin::dialog_show_spec_async(b, recorder(second));
      opened_inside = host_state().shown != nullptr;
    }));
    shown()->primary->click();
    QVERIFY(!opened_inside);
    QCOMPARE(queued_dialog_count(), 1);
    pump();
    QVERIFY(dialog());
    QCOMPARE(dialog()->windowTitle(), QString("b"));
    dialog_dismiss_for_test();
    // A dismissed dialog reports the close button, the same answer as its close button gives.
    QCOMPARE(second.button, DlgButton::close);
  }

  // A dialog needs a visible window to stand over. A request made while the window is hidden is
  // accepted and waits; it opens when the window shows, is dropped when the wait runs out, and is
  // refused when there is no window at all.
  void theRootWait() {
    // Removes the shown window that init() opened, so that the hidden one is the only root there
    // is.
    destroy_all_windows();
    const WindowId hidden = open_window(false);
    Result r;
    DlgSpec spec;
    spec.title = u"waits";
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(r)));
    QVERIFY(!host_state().shown);
    QCOMPARE(queued_dialog_count(), 1);
    // Time for the host to look for its root again; finding the window still hidden, it must go on
    // waiting.
    pump(120);
    QVERIFY(!host_state().shown);
    window_widget(hidden)->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_widget(hidden)));
    QTRY_VERIFY_WITH_TIMEOUT(dialog() != nullptr, 2000);
    QCOMPARE(queued_dialog_count(), 0);
    dialog_dismiss_for_test();
    QCOMPARE(r.button, DlgButton::close);

    // A root that never comes: dropped with no button after 200 ticks, the next one tried.
    destroy_all_windows();
    open_window(false);
    Result dropped, next;
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(dropped)));
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(next)));
    // The wait is counted in ticks whose real length varies with the load of the machine, hence
    // the wide limit of 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(dropped.calls, 1, 20000);
    QCOMPARE(dropped.button, DlgButton::none);
    QVERIFY(dropped.values.fields.empty());
    // Dropping the first request starts the wait of the second afresh: it is still queued and has
    // not been answered.
    QCOMPARE(next.calls, 0);
    QCOMPARE(queued_dialog_count(), 1);
    // Ends the second wait without a callback, so that it cannot reach into the last part of the
    // test.
    abandon_dialogs();
    // Without a window at all the request is refused and its callback never runs.
    destroy_all_windows();
    Result refused;
    QVERIFY(!velowin::dialog_show_spec_async(spec, recorder(refused)));
    pump();
    QCOMPARE(refused.calls, 0);
  }

  // However a dialog ends, the completion runs once and on_closed once after it. on_accept may
  // refuse the primary button; the other ways out do not ask it.
  void aDialogFinishesOnce() {
    std::vector<std::string> calls;
    int accepts = 0;
    DlgSpec spec;
    spec.other_label = u"Other";
    spec.fields = {make(velowin::kDlgText, "t")};
    // The counter goes up before it is compared, so the first click is refused whatever the text.
    // The second passes because the count is 2 and the box holds "x".
    spec.on_accept = [&accepts](std::vector<DlgField>& f) { return ++accepts > 1 && !f[0].text.empty(); };
    spec.on_closed = [&calls](DlgButton b) { calls.push_back("closed " + std::to_string(int(b))); };
    auto done = [&calls](DlgButton b, const DlgValues&) { calls.push_back("done " + std::to_string(int(b))); };
    QVERIFY(velowin::dialog_show_spec_async(spec, done));
    shown()->primary->click();
    QVERIFY(dialog());  // refused: stays open
    QVERIFY(calls.empty());
    control<QLineEdit>("t")->setText("x");
    // A guarded pointer turns null when the widget is destroyed, which is how the test sees that
    // the dialog is deleted and not merely hidden.
    QPointer<HostDialog> dlg = dialog();
    shown()->primary->click();
    // Number 1 is the primary button. The completion comes before on_closed, and code that uses
    // both may count on that order. In the loop below 3 stands for the secondary button and 2 for
    // close.
    QCOMPARE(calls, (std::vector<std::string>{"done 1", "closed 1"}));
    pump();
    QVERIFY(!dlg);  // gone, and its later events find nothing
    // The secondary button without consulting on_accept; Escape; dismiss.
    for (int way = 0; way < 3; ++way) {
      calls.clear();
      accepts = 0;
      // The box is empty again in each round. on_accept would refuse that, so an end reached here
      // also shows that it was not consulted.
      QVERIFY(velowin::dialog_show_spec_async(spec, done));
      if (way == 0) shown()->secondary->click();
      if (way == 1) QTest::keyClick(dialog(), Qt::Key_Escape);
      if (way == 2) velowin::dialog_dismiss();
      pump();
      const std::string b = way == 0 ? "3" : "2";
      QCOMPARE(calls, (std::vector<std::string>{"done " + b, "closed " + b}));
      QCOMPARE(accepts, 0);
    }
    // The canvas has the focus back.
    QVERIFY(canvas_widget(current_window_id())->hasFocus() || !QApplication::focusWidget() ||
            QApplication::focusWidget() == canvas_widget(current_window_id()));
  }

  void abandonedDialogsCallNothing() {
    Result a, b, c;
    DlgSpec spec;
    spec.on_closed = [](DlgButton) { QFAIL("on_closed after abandon"); };
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(a)));
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(b)));
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(c)));
    // One dialog is shown and two are queued at this point; none of the three may have its
    // completion or its on_closed run.
    abandon_dialogs();
    pump();
    QCOMPARE(a.calls + b.calls + c.calls, 0);
    QVERIFY(!host_state().shown);
    QCOMPARE(queued_dialog_count(), 0);
    // The dismiss and refresh hooks with nothing open do nothing.
    velowin::dialog_dismiss();
    velowin::dialog_refresh();
  }

  void postedWorkAndRefusals() {
    bool ran = false;
    // Posted work must not run inside the call that posts it, so a caller can still finish its own
    // changes first.
    velowin::dialog_post_ui([&] { ran = true; });
    QVERIFY(!ran);  // later, with a window
    pump();
    QVERIFY(ran);
    // A window error in posted work is contained and the next work still runs.
    bool next = false;
    // An exception that escaped from posted work would travel out through the event loop, which Qt
    // does not support. The host catches this one, and the work posted after it runs as usual.
    velowin::dialog_post_ui([] { throw WindowError(0x80004005, "boom"); });
    velowin::dialog_post_ui([&] { next = true; });
    pump();
    QVERIFY(next);
    // A second install changes nothing.
    install_dialog_host();
    QVERIFY(dialog_host_is_installed());
  }

  // on_drop hears of dropped files and of a paste, and on_tick runs on the spec's own timer for as
  // long as the dialog is open.
  void dropsPastesAndTicks() {
    std::vector<std::vector<std::u16string>> drops;
    int ticks = 0;
    DlgSpec spec;
    DlgField multi = make(velowin::kDlgText, "m");
    multi.multiline = true;
    DlgField progress = make(velowin::kDlgProgress, "p");
    progress.max = 100;
    spec.fields = {multi, progress};
    spec.on_drop = [&drops](const std::vector<std::u16string>& p) { drops.push_back(p); };
    spec.tick_ms = 20;
    // Each tick raises the progress field in the spec only. The bar must follow, which shows that
    // the controls are synchronised after a tick without a call to dialog_refresh().
    spec.on_tick = [&ticks](std::vector<DlgField>& f) {
      ++ticks;
      f[1].index += 1;
    };
    Result r;
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(r)));
    QMimeData mime;
    // Two local files and one web address: the callback gets the two local paths, in order, and
    // the address is left out.
    mime.setUrls({QUrl::fromLocalFile("/tmp/a.png"), QUrl::fromLocalFile("/tmp/b.pdf"), QUrl("https://x.example/c")});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The enter event goes first, as in a real drag: a window that does not accept it would not be
    // offered the drop.
    QCoreApplication::sendEvent(dialog(), &enter);
    QVERIFY(enter.isAccepted());
    QCoreApplication::sendEvent(dialog(), &drop);
    QCOMPARE(int(drops.size()), 1);
    QCOMPARE(drops[0], (std::vector<std::u16string>{u"/tmp/a.png", u"/tmp/b.pdf"}));
    // A paste is announced through the same callback with an empty list, which is how the receiver
    // tells it from dropped files.
    QTest::keyClick(control<QPlainTextEdit>("m"), Qt::Key_V, Qt::ControlModifier);
    // Announced once, though the box pastes the same key too.
    QCOMPARE(int(drops.size()), 2);
    QVERIFY(drops[1].empty());
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 2000);
    QTRY_VERIFY(control<QProgressBar>("p")->value() >= 3);
    shown()->close->click();
    const int at_close = ticks;
    // Five times the tick interval: a timer still running after the close would raise the count.
    pump(100);
    QCOMPARE(ticks, at_close);
  }

  void theFirstFieldTakesTheFocus() {
    DlgSpec spec;
    DlgField first = make(velowin::kDlgText, "t");
    first.text = u"select me";
    spec.fields = {first};
    Result r;
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(r)));
    QTRY_VERIFY(control<QLineEdit>("t")->hasFocus());
    // The whole text is selected with the focus, so typing replaces what was filled in.
    QCOMPARE(control<QLineEdit>("t")->selectedText(), QString("select me"));
    dialog_dismiss_for_test();
    // When the first field is disabled, the focus is not passed on to the next text box: it would
    // start the user in the middle of the form.
    spec.fields[0].enabled = false;
    spec.fields.push_back(make(velowin::kDlgText, "later"));
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(r)));
    pump(50);
    QVERIFY(!control<QLineEdit>("later")->hasFocus());
    dialog_dismiss_for_test();
  }

  // The open dialog comes back to the front when asked, over a window that took the focus.
  void theOpenDialogComesForward() {
    DlgSpec spec;
    spec.fields = {make(velowin::kDlgText, "t")};
    Result r;
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(r)));
    QTRY_VERIFY(dialog() && dialog()->isVisible());
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    // The other window must really be the active one first, or the check after the call would pass
    // without anything having come forward.
    QTRY_COMPARE(QApplication::activeWindow(), &other);
    velowin::dialog_bring_forward();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(dialog()));
    dialog_dismiss_for_test();
  }

  // A dialog is gone before its continuation runs: the question that the continuation opens is
  // the application's modal window, takes the keys, is the dump's open dialog with its texts and
  // buttons, and a dialog asked meanwhile waits behind it and opens once it has closed.
  void aContinuationsQuestionComesOnTop() {
    DlgSpec first;
    first.title = u"First";
    first.ok_label = u"Save";
    bool answer = false, checked = false;
    Result third;
    // Runs while the first dialog is finishing. It must find no hosted dialog on the screen,
    // because the question opened below is modal and would otherwise share the screen with a dead
    // window.
    auto done = [&](DlgButton, const DlgValues&) {
      QVERIFY(!dialog());
      for (QWidget* top : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<HostDialog*>(top) || !top->isVisible());
      // Queued before the question opens. run_confirm_window blocks in an event loop of its own,
      // and the timer fires inside that loop, with the question on the screen.
      QTimer::singleShot(0, [&] {
        QWidget* w = shown_window("VELOConfirmDialog");
        QVERIFY(w);
        QCOMPARE(QGuiApplication::modalWindow(), w->windowHandle());
        velowin::DlgDump d = velowin::dialog_dump();
        QVERIFY(d.open);
        QCOMPARE(d.title, std::string("Second"));
        QCOMPARE(d.message, std::string("Changed"));
        QCOMPARE(d.informative, std::string("Save it elsewhere"));
        QCOMPARE(buttons_of(d), (std::vector<std::string>{"Overwrite", "Save As"}));
        QCOMPARE(d.queued, 0);
        DlgSpec later;
        later.title = u"Third";
        // Accepted while the question shows, but only queued: the dump still describes the
        // question, and its queue count goes from 0 to 1.
        QVERIFY(velowin::dialog_show_spec_async(later, recorder(third)));
        d = velowin::dialog_dump();
        QCOMPARE(d.title, std::string("Second"));
        QCOMPARE(d.queued, 1);
        pump();
        QVERIFY(!dialog());  // it waits while the question shows
        // When Return does not answer, key_presses clicks the button itself, so the question ends
        // and the test fails with a message instead of hanging.
        QVERIFY(key_presses(w, Qt::Key_Return, "ConfirmOk"));
        checked = true;
      });
      answer = velowin::run_confirm_window(current_window_id(), u"Second", u"Changed", u"Save it elsewhere", u"Overwrite",
                                           u"Save As", false);
    };
    QVERIFY(velowin::dialog_show_spec_async(first, done));
    QTRY_VERIFY(dialog() && dialog()->isVisible());
    // The click returns only after the completion has returned, and so after the question was
    // answered; that is why both flags can be checked right away.
    shown()->primary->click();
    QVERIFY(checked);
    QVERIFY(answer);
    QTRY_VERIFY(dialog() && dialog()->windowTitle() == "Third");
    QCOMPARE(velowin::dialog_dump().queued, 0);
    dialog_dismiss_for_test();
    QCOMPARE(third.calls, 1);
  }

  // Return and keypad Enter press the push button that has the focus, and the dialog's own
  // default while the focus is on anything else; Space presses the focused button; Escape
  // answers as the close button does. The dump names the default and the focus as they move.
  void returnPressesTheFocusedButton() {
    // One key press on a fresh dialog: where the focus starts, how many Tabs move it, the key, the
    // answer, and what the dump must say just before the key.
    struct Case {
      const char* name;
      bool cancel_is_default;
      const char* start;  // what is given the focus first (a button or a field), then Tab
      int tabs;
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      DlgButton expected;
      const char* focus;       // the dump's focus before the key
      const char* default_to;  // and its default
    };
    const Case cases[] = {
        {"Return on the default", false, "primary", 0, Qt::Key_Return, {}, DlgButton::primary, "primary", "primary"},
        {"Return on the second", false, "primary", 1, Qt::Key_Return, {}, DlgButton::secondary, "secondary",
         "secondary"},
        {"Return on Cancel", false, "primary", 2, Qt::Key_Return, {}, DlgButton::close, "close", "close"},
        {"keypad Enter on Cancel", false, "primary", 2, Qt::Key_Enter, Qt::KeypadModifier, DlgButton::close, "close",
         "close"},
        {"Space on the second", false, "primary", 1, Qt::Key_Space, {}, DlgButton::secondary, "secondary",
         "secondary"},
        {"Escape on the second", false, "primary", 1, Qt::Key_Escape, {}, DlgButton::close, "secondary", "secondary"},
        {"Return in a check box", false, "c", 0, Qt::Key_Return, {}, DlgButton::primary, "c", "primary"},
        {"Return in a line", false, "t", 0, Qt::Key_Return, {}, DlgButton::primary, "t", "primary"},
        {"Return in a line, Cancel the default", true, "t", 0, Qt::Key_Return, {}, DlgButton::close, "t", "close"},
        {"Tab from the line to the first button", true, "t", 1, Qt::Key_Return, {}, DlgButton::primary, "primary",
         "primary"},
    };
    for (const Case& c : cases) {
      DlgSpec spec;
      spec.title = u"Keys";
      spec.ok_label = u"Save";
      spec.other_label = u"Don\u2019t Save";
      spec.cancel_label = u"Cancel";
      spec.cancel_is_default = c.cancel_is_default;
      spec.fields = {make(velowin::kDlgCheck, "c", u"Keep"), make(velowin::kDlgText, "t")};
      Result r;
      QVERIFY(velowin::dialog_show_spec_async(spec, recorder(r)));
      QTRY_VERIFY(dialog() && dialog()->isVisible());
      QVERIFY(QTest::qWaitForWindowActive(dialog()));
      // Keys go to the window and not to a widget, so Qt passes them to whatever has the focus.
      // Sent straight to a button, they would prove nothing about the focus.
      QWindow* window = dialog()->windowHandle();
      const std::string start = c.start;
      // Three names stand for the dialog's buttons; any other start is taken as a field id.
      QWidget* first = start == "primary"     ? shown()->primary.data()
                       : start == "secondary" ? shown()->secondary.data()
                       : start == "close"     ? shown()->close.data()
                                              : shown()->control(start);
      QVERIFY(first);
      // Starting from "primary", one Tab reaches the second button and two reach Cancel. Starting
      // from the text line, which is the last field, one Tab reaches the primary button.
      first->setFocus(Qt::TabFocusReason);
      for (int i = 0; i < c.tabs; ++i) {
        const int before = seen_.dumps;
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY2(seen_.dumps > before, c.name);  // each move is in the dump at once
      }
      const velowin::DlgDump d = velowin::dialog_dump();
      QVERIFY2(d.focus == c.focus, (std::string(c.name) + ": focus " + d.focus).c_str());
      QVERIFY2(d.default_button == c.default_to, (std::string(c.name) + ": default " + d.default_button).c_str());
      // Exactly one button is drawn as the default.
      int defaults = 0;
      // The default moves with the focus among the buttons. Two buttons drawn as default, or none,
      // would leave the user guessing what Return does.
      for (const QPushButton* b : dialog()->findChildren<QPushButton*>()) defaults += b->isDefault();
      QCOMPARE(defaults, 1);
      QTest::keyClick(window, c.key, c.modifiers);
      // Space gets time to answer after the key call has returned; the other keys must have
      // answered by then.
      if (c.key == Qt::Key_Space) QTRY_COMPARE(r.calls, 1);
      QVERIFY2(r.calls == 1, c.name);
      QVERIFY2(r.button == c.expected, c.name);
      // The next case asks for a dialog at once; with this one still closing it would be queued
      // instead of shown.
      QTRY_VERIFY(!dialog());
    }
    // A question with nothing to fill in starts on its default button, and Tab goes round its
    // buttons only.
    for (const bool cancel_default : {false, true}) {
      DlgSpec spec;
      spec.message = u"Do you want to save the changes?";
      spec.ok_label = u"Save";
      spec.other_label = u"Don\u2019t Save";
      spec.cancel_label = u"Cancel";
      spec.cancel_is_default = cancel_default;
      Result r;
      QVERIFY(velowin::dialog_show_spec_async(spec, recorder(r)));
      QTRY_VERIFY(dialog() && dialog()->isVisible());
      QVERIFY(QTest::qWaitForWindowActive(dialog()));
      // With no field to take the focus, the dialog starts on its own default, so the focus and
      // the default are the same button.
      const std::string own = cancel_default ? "close" : "primary";
      QCOMPARE(velowin::dialog_dump().focus, own);
      QCOMPARE(velowin::dialog_dump().default_button, own);
      std::vector<std::string> round;
      // Three buttons and three Tabs lead back to the start. Starting on the primary button that
      // gives secondary, close, primary; a further focus stop would shift the list.
      for (int i = 0; i < 3; ++i) {
        QTest::keyClick(dialog()->windowHandle(), Qt::Key_Tab);
        round.push_back(velowin::dialog_dump().focus);
      }
      QCOMPARE(round, cancel_default ? (std::vector<std::string>{"primary", "secondary", "close"})
                                     : (std::vector<std::string>{"secondary", "close", "primary"}));
      QTest::keyClick(dialog()->windowHandle(), Qt::Key_Escape);
      QCOMPARE(r.calls, 1);
      QCOMPARE(r.button, DlgButton::close);
      QTRY_VERIFY(!dialog());
    }
  }

  // Return in a multiline box starts a new line; the dialog stays open and Return goes on to
  // the default once the focus has left the box.
  void returnInAMultilineBoxStartsALine() {
    DlgSpec spec;
    spec.ok_label = u"OK";
    spec.cancel_label = u"Cancel";
    DlgField lines = make(velowin::kDlgText, "m");
    lines.multiline = true;
    lines.text = u"one";
    spec.fields = {lines};
    Result r;
    QVERIFY(velowin::dialog_show_spec_async(spec, recorder(r)));
    QTRY_VERIFY(dialog() && dialog()->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(dialog()));
    auto* box = control<QPlainTextEdit>("m");
    QVERIFY(box);
    // Return counts as text only while the box has the focus, so the test waits for it before
    // sending keys.
    QTRY_VERIFY(box->hasFocus());
    // Without this the new line could go in front of the text that the field already holds.
    box->moveCursor(QTextCursor::End);
    QTest::keyClick(dialog()->windowHandle(), Qt::Key_Return);
    QTest::keyClicks(box, "two");
    QCOMPARE(r.calls, 0);
    QCOMPARE(box->toPlainText(), QString("one\ntwo"));
    QCOMPARE(velowin::dialog_dump().focus, std::string("m"));
    // Tab leaves the box and moves to the primary button instead of typing a tab character; from
    // there Return answers the dialog.
    QTest::keyClick(dialog()->windowHandle(), Qt::Key_Tab);
    QCOMPARE(velowin::dialog_dump().focus, std::string("primary"));
    QTest::keyClick(dialog()->windowHandle(), Qt::Key_Return);
    QCOMPARE(r.calls, 1);
    QCOMPARE(r.button, DlgButton::primary);
    QCOMPARE(r.values.text("m"), std::u16string(u"one\ntwo"));
  }

  // The confirmation window takes the keys as the dialogs do: Return the focused button, Space
  // too, Escape "no"; it starts on its default.
  void theConfirmationWindowTakesTheFocusedButton() {
    // Takes the host out, so that the plain confirmation window is what gets tested; the hook is
    // put back at the end.
    velowin::set_dialog_show_hook({});
    struct Case {
      const char* name;
      bool cancel_is_default;
      int tabs;
      Qt::Key key;
      bool expected;
      const char* focus;
    };
    const Case cases[] = {
        {"Return on Cancel, the default", true, 0, Qt::Key_Return, false, "close"},
        {"Tab to OK, Return", true, 1, Qt::Key_Return, true, "primary"},
        {"Tab to OK, keypad Enter", true, 1, Qt::Key_Enter, true, "primary"},
        {"Tab to OK, Space", true, 1, Qt::Key_Space, true, "primary"},
        {"Tab to OK, Escape", true, 1, Qt::Key_Escape, false, "primary"},
        {"Return on OK, the default", false, 0, Qt::Key_Return, true, "primary"},
        {"Tab to Cancel, Return", false, 1, Qt::Key_Return, false, "close"},
        {"round to OK again", false, 2, Qt::Key_Return, true, "primary"},
    };
    for (const Case& c : cases) {
      std::string seen_focus, seen_default;
      bool acted = false;
      QTimer poll;
      poll.setInterval(5);
      // run_confirm_window does not return until it is answered, so the keys come from a timer
      // that fires inside its event loop. The timer looks every 5 ms until the window is active
      // and then acts once: a second round would send keys to a window already answered.
      QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = shown_window("VELOConfirmDialog");
        if (acted || !w || !w->isActiveWindow()) return;
        acted = true;
        for (int i = 0; i < c.tabs; ++i) QTest::keyClick(w->windowHandle(), Qt::Key_Tab);
        // Read after the Tabs and before the answering key, since the window may be gone after
        // that. With Cancel as default the focus starts on "close", and one Tab takes it to
        // "primary".
        const velowin::DlgDump d = velowin::dialog_dump();
        seen_focus = d.focus;
        seen_default = d.default_button;
        QTest::keyClick(w->windowHandle(), c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // A key that did not answer would leave the window up: the close box answers "no".
        QTimer::singleShot(0, [still = QPointer<QWidget>(w)] {
          if (still && still->isVisible()) still->close();
        });
      });
      poll.start();
      const bool answer = velowin::run_confirm_window(0, u"T", u"Changed on disk", u"", u"Overwrite", u"Save As",
                                                      c.cancel_is_default);
      poll.stop();
      QVERIFY2(acted, c.name);
      QVERIFY2(answer == c.expected, c.name);
      QVERIFY2(seen_focus == c.focus, (std::string(c.name) + ": focus " + seen_focus).c_str());
      // The focused button is the default.
      QVERIFY2(seen_default == c.focus, (std::string(c.name) + ": default " + seen_default).c_str());
    }
    install_dialog_host_for_test();
  }

  void theConfirmationWindow() {
    velowin::set_dialog_show_hook({});  // the window stands in without a host
    // Starts as the opposite of the expected answer, so that an untouched value fails the check.
    bool answer = true;
    QTimer::singleShot(100, [] {
      QWidget* w = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "VELOConfirmDialog" && top->isVisible()) w = top;
      QVERIFY(w);
      QVERIFY(w->findChild<QPushButton*>("ConfirmCancel")->hasFocus());
      // An empty second text makes no label at all, so it leaves no blank line in the window.
      QVERIFY(!w->findChild<QLabel*>("ConfirmInformative"));
      // A single ampersand in a button's text marks a shortcut letter in Qt and would vanish;
      // doubled, it shows as typed.
      QCOMPARE(w->findChild<QPushButton*>("ConfirmOk")->text(), QString("Yes && no"));
      QVERIFY(!window_widget(current_window_id())->isEnabled());  // the others are disabled
      QTest::keyClick(w->findChild<QPushButton*>("ConfirmCancel"), Qt::Key_Return);
    });
    velowin::dialog_confirm_async(0, u"T", u"A question", u"", u"Yes & no", nullptr, true,
                                  [&answer](bool ok) { answer = ok; });
    // The callback has run by the time the call returns: without a host the question blocks,
    // despite the name of the function.
    QVERIFY(!answer);
    // The main window, disabled while the question showed, must take input again once it is
    // answered.
    QVERIFY(window_widget(current_window_id())->isEnabled());
    QTimer::singleShot(100, [] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "VELOConfirmDialog" && top->isVisible())
          top->findChild<QPushButton*>("ConfirmOk")->click();
    });
    QVERIFY(velowin::run_confirm_window(0, u"T", u"M", u"I", u"OK", u"Cancel", false));
    install_dialog_host_for_test();
  }

  void thePasswordWindow() {
    // The starting value tells a password that was filled in from one that was left alone.
    std::string password = "untouched";
    QTimer::singleShot(100, [] {
      QWidget* w = QApplication::activeWindow();
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "VELOPasswordDialog" && top->isVisible()) w = top;
      QVERIFY(w && w->objectName() == "VELOPasswordDialog");
      QCOMPARE(w->findChild<QLabel*>("PasswordHeading")->text(), QString::fromUtf8("Enter the password for \xE2\x80\x9C" "a.pdf\xE2\x80\x9D."));
      // The heading asks; the first attempt's reason would ask again.
      QCOMPARE(w->findChild<QLabel*>("PasswordMessage")->text(), QString("This document is password protected."));
      auto* edit = w->findChild<QLineEdit*>("PasswordEdit");
      QVERIFY(edit->hasFocus());
      // Five letters, a Tab and four letters: the Tab neither moves the focus nor enters the text,
      // so nine stars show in the dump and "wrongpass" comes back.
      QTest::keyClicks(edit, "wrong\tpass");  // Tab stays in the box
      // The dump shows the window, the typed text as stars only.
      const velowin::DlgDump d = velowin::dialog_dump();
      QVERIFY(d.open);
      QCOMPARE(d.title, std::string("Velomark"));
      QCOMPARE(d.message, std::string("Enter the password for \xE2\x80\x9C" "a.pdf\xE2\x80\x9D."));
      QCOMPARE(d.informative, std::string("This document is password protected."));
      QCOMPARE(buttons_of(d), (std::vector<std::string>{"Open", "Cancel"}));
      QCOMPARE(int(d.fields.size()), 1);
      QCOMPARE(d.fields[0].kind, std::string("password"));
      QCOMPARE(d.fields[0].text, std::string("*********"));
      QTest::keyClick(edit, Qt::Key_Return);
    });
    QVERIFY(velowin::ask_password_window(0, "a.pdf", "Enter the password to open it.", &password));
    QCOMPARE(password, std::string("wrongpass"));
    QTimer::singleShot(100, [] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "VELOPasswordDialog" && top->isVisible()) {
          // From the second attempt on, the reason passed in is shown as it stands, since it tells
          // the user why the window is back.
          QCOMPARE(top->findChild<QLabel*>("PasswordMessage")->text(), QString("Incorrect password. Try again."));
          QTest::keyClicks(top->findChild<QLineEdit*>("PasswordEdit"), "x");
          QTest::keyClick(top->findChild<QLineEdit*>("PasswordEdit"), Qt::Key_Escape);
        }
    });
    password = "untouched";
    QVERIFY(!velowin::ask_password_window(0, "a.pdf", "Incorrect password. Try again.", &password));
    // Escape makes the call return false and leaves the caller's string as it was.
    QCOMPARE(password, std::string("untouched"));
    // A closed password window must no longer be reported as the open dialog.
    QVERIFY(!velowin::dialog_dump().open);
  }

  void theFileDialogAndItsPanel() {
    QTemporaryDir dir;
    // A name in capitals beside a lower-case filter: names must be matched without regard to case
    // for this file to be listed, which the check of the filter flags below covers.
    std::ofstream(dir.filePath("UPPER.PDF").toStdString()) << "x";
    veloui::FileDialogRequest request;
    request.title = "Save a copy";
    request.filters = {{"PDF Documents", {"pdf"}}};
    request.default_extension = "pdf";
    request.folder = dir.path().toStdString();
    veloui::FileDialogPanel panel;
    panel.combos[0].present = true;
    panel.combos[0].label = "Compression";
    panel.combos[0].items = {"None", "Some", "Most"};
    // Past the three items, so the box starts on the last one, index 2.
    panel.combos[0].selected = 7;
    panel.edits[0].present = true;
    panel.edits[0].label = "Quality";
    panel.edits[0].enabled = false;
    // Ties the edit to the first combo: it can be used only while item 1 is chosen there. It
    // starts disabled because the combo starts on 2, and it opens up when the combo is set to 1.
    panel.edits[0].enable_combo = 0;
    panel.edits[0].enable_item = 1;
    panel.check_present = true;
    panel.check_label = "Open after";
    request.panel = &panel;
    QTimer::singleShot(200, [] {
      QFileDialog* fd = shown_file_dialog();
      QVERIFY(fd);
      const RejectOnExit closer{fd};
      QCOMPARE(fd->nameFilters(), QStringList{"PDF Documents (*.pdf)"});
      QVERIFY(!(fd->filter() & QDir::CaseSensitive));
      auto* combo = fd->findChild<QComboBox*>("FileDialogPanel2001");
      auto* edit = fd->findChild<QLineEdit*>("FileDialogPanel2007");
      QVERIFY(combo && edit && fd->findChild<QCheckBox*>("FileDialogPanel2010"));
      QCOMPARE(combo->currentIndex(), 2);
      QVERIFY(!edit->isEnabled());
      combo->setCurrentIndex(1);
      QVERIFY(edit->isEnabled());
      edit->setText("0.9");
      auto* name = fd->findChild<QLineEdit*>("fileNameEdit");
      QVERIFY(name);
      // Typed without an extension; the default one is added, so the path that comes back ends in
      // report.pdf.
      name->setText("report");
      QTest::keyClick(name, Qt::Key_Return);
    });
    std::string path;
    bool created = false;
    QVERIFY(request.pick_save(&path, &created));
    QVERIFY(created);
    QCOMPARE(QString::fromStdString(path), dir.filePath("report.pdf"));
    // Accepting writes the controls back into the caller's panel: 1 replaces the 7 that was passed
    // in.
    QCOMPARE(panel.combos[0].selected, 1);
    QCOMPARE(panel.edits[0].text, std::string("0.9"));
    // Cancelling leaves the panel as it was and still reports a dialog.
    QTimer::singleShot(200, [] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<QFileDialog*>(top); f && f->isVisible()) f->reject();
    });
    // Reset, so that the second call has to report its dialog itself. The flag tells a cancelled
    // dialog from one that could not be made, as both return false.
    created = false;
    QVERIFY(!request.pick_open(&path, &created));
    QVERIFY(created);
    QCOMPARE(panel.combos[0].selected, 1);
  }

  // Saving over a file that exists asks first with the program's own question, over the file
  // dialog and in the dump: Cancel goes back to the file dialog, Replace chooses the file.
  void theFileDialogAsksBeforeReplacing() {
    QTemporaryDir dir;
    std::ofstream(dir.filePath("taken.pdf").toStdString()) << "x";
    veloui::FileDialogRequest request;
    request.title = "Save a copy";
    request.default_extension = "pdf";
    request.folder = dir.path().toStdString();
    std::vector<std::string> seen;
    // Each answer: Cancel first, then Replace.
    std::function<void(const char*)> answer_next = [&](const char* button) {
      QTimer::singleShot(0, [&, button] {
        QWidget* w = shown_window("VELOConfirmDialog");
        QVERIFY(w);
        const velowin::DlgDump d = velowin::dialog_dump();
        seen.push_back(d.title + "|" + d.message + "|" + d.informative);
        // Read before the click and checked after it: a check that failed earlier would return
        // from the lambda and leave the question open, with the file dialog waiting behind it.
        const bool on_top = QGuiApplication::modalWindow() == w->windowHandle();
        // The safe answer is the default.
        const bool cancel_first = w->focusWidget() == w->findChild<QPushButton*>("ConfirmCancel");
        w->findChild<QPushButton*>(button)->click();
        QVERIFY(on_top);
        QVERIFY(cancel_first);
        QCOMPARE(buttons_of(d), (std::vector<std::string>{"Replace", "Cancel"}));
      });
    };
    QTimer::singleShot(0, [&] {
      QFileDialog* fd = shown_file_dialog();
      QVERIFY(fd);
      const RejectOnExit closer{fd};
      auto* name = fd->findChild<QLineEdit*>("fileNameEdit");
      QVERIFY(name);
      name->setText("taken");
      // Must come before the Return key. That key opens the question and does not return until it
      // is answered, so only a timer already queued can click the button.
      answer_next("ConfirmCancel");
      QTest::keyClick(name, Qt::Key_Return);
      // After Cancel the file dialog is still open with the name in place, so a second Return asks
      // the same question again.
      QVERIFY(fd->isVisible());  // still choosing
      answer_next("ConfirmOk");
      QTest::keyClick(name, Qt::Key_Return);
      QVERIFY(!fd->isVisible());
    });
    std::string path;
    bool created = false;
    QVERIFY(request.pick_save(&path, &created));
    QCOMPARE(QString::fromStdString(path), dir.filePath("taken.pdf"));
    const std::string asked = "Save a copy|\xE2\x80\x9C" "taken.pdf\xE2\x80\x9D already exists. Do you want to replace it?|"
                              "Replacing it writes over what the file holds now.";
    // Two equal entries: the question came once for each Return, and Cancel did not make the
    // dialog remember an answer.
    QCOMPARE(seen, (std::vector<std::string>{asked, asked}));
  }

  // Without a panel too, the Size, Type and Date columns are as wide as their texts: the name
  // column gives way, not they.
  void theFileListKeepsItsColumnsWhole() {
    QTemporaryDir dir;
    std::ofstream(dir.filePath("a rather long name of a report for the board.pdf").toStdString()) << std::string(674000, 'x');
    std::ofstream(dir.filePath("notes.txt").toStdString()) << "x";
    // The toolkit keeps the list's header (its columns' modes and widths) from the last dialog
    // in its own settings: this test starts from none.
    QSettings(QSettings::UserScope, QStringLiteral("QtProject")).remove(QStringLiteral("FileDialog"));
    // A large font, as on a scaled desktop: the columns' texts outgrow any width set beforehand.
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPixelSize(24);
    QApplication::setFont(large);
    // Puts the application's font back on every way out, a failing check included, since the font
    // is shared by the tests that follow.
    struct Restore {
      QFont font;
      ~Restore() { QApplication::setFont(font); }
    } restore{before};
    for (const bool save : {true, false}) {
      veloui::FileDialogRequest request;
      request.title = save ? "Save As" : "Insert Pages";
      request.filters = {{"All Files", {}}};
      request.folder = dir.path().toStdString();
      // A failing QVERIFY inside the timer leaves only the timer's function. The flag is set after
      // the last check, so the test itself fails when one of them did not pass.
      bool checked = false;
      QTimer::singleShot(200, [&checked] {
        QFileDialog* fd = shown_file_dialog();
        QVERIFY(fd);
        // Nothing else closes this dialog: the guard's reject at the end of the lambda is what
        // lets the picking call return.
        const RejectOnExit closer{fd};
        auto* tree = fd->findChild<QTreeView*>("treeView");
        QVERIFY(tree);
        // The file list is filled in the background, so the columns have texts to measure only
        // once both files have arrived.
        QTRY_VERIFY(tree->model()->rowCount(tree->rootIndex()) >= 2);
        // As narrow as a dialog without a panel opens on a small screen.
        fd->resize(560, 420);
        pump(50);
        QHeaderView* header = tree->header();
        const QAbstractItemView* view = tree;  // the hint is public on the base
        QVERIFY(header->count() >= 4);
        // Sized by their texts rather than left at a width set before the list filled.
        QCOMPARE(header->sectionResizeMode(0), QHeaderView::Stretch);
        for (int c = 1; c < header->count(); ++c) QCOMPARE(header->sectionResizeMode(c), QHeaderView::ResizeToContents);
        // Checks the real widths as well as the mode: a column narrower than its widest text would
        // cut off a size or a date.
        for (int c = 1; c < header->count(); ++c)
          QVERIFY2(header->sectionSize(c) >= view->sizeHintForColumn(c),
                   qPrintable(QStringLiteral("column %1: %2 < %3").arg(c).arg(header->sectionSize(c)).arg(view->sizeHintForColumn(c))));
        checked = true;
      });
      std::string path;
      bool created = false;
      if (save)
        request.pick_save(&path, &created);
      else
        request.pick_open(&path, &created);
      QVERIFY(created);
      QVERIFY(checked);
    }
  }

  // The save question wraps at every width without a line ending inside the file's name, in
  // German too (whose question broke „tm- / de.pdf“ at the hyphen), and the name reads as typed.
  void theSaveQuestionKeepsTheNameWhole() {
    for (const char* language : {"de", "en"}) {
      veloui::set_ui_language(language);
      // Names with the characters at which a line may break: hyphens, spaces and a slash.
      for (const std::u16string name : {u"tm-de.pdf", u"Annual report 2026-final.pdf", u"a/b-c.pdf"}) {
        std::unique_ptr<QLabel> label(velowinui::make_text_block(velowin::save_changes_question(name), false, nullptr));
        QString shown = label->text();
        QString plain = shown;
        // The shown text holds word joiners and no-break spaces that keep the name together. With
        // the joiners removed and the spaces made plain, the name must read exactly as it was
        // given.
        plain.remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' '));
        const int from = plain.indexOf(QString::fromStdU16String(name));
        // Greater than zero and not merely found, because the question has text in front of the
        // name.
        QVERIFY2(from > 0, qPrintable(plain));
        // Where the name lies in the shown text, its joiners counted.
        int start = 0, seen = 0;
        while (seen < from) seen += shown[start++] == QChar(0x2060) ? 0 : 1;
        int end = start;
        // Ends one past the name's last character. The 9 characters of tm-de.pdf with 4 joiners
        // among them would put end at start + 13.
        for (int left = int(name.size()); left > 0; ++end) left -= shown[end] == QChar(0x2060) ? 0 : 1;
        // Small steps over a wide range move the line break through practically every place in the
        // sentence, so a name that can break does so at some width.
        for (int width = 60; width <= 700; width += 3) {
          // Laid out with the label's own font, so that the lines break where they would in the
          // dialog.
          QTextLayout layout(shown, label->font());
          QTextOption option;
          option.setWrapMode(QTextOption::WordWrap);
          layout.setTextOption(option);
          layout.beginLayout();
          std::vector<int> starts;
          for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the next line is made, because it decides where this
            // line ends. An invalid line means that the text is used up.
            line.setLineWidth(width);
            starts.push_back(line.textStart());
          }
          layout.endLayout();
          // A line may start right at the name or after its end. A start strictly between the two
          // means that the name was torn apart.
          for (const int at : starts)
            QVERIFY2(at <= start || at >= end, qPrintable(QStringLiteral("%1 at %2 px: %3").arg(plain).arg(width).arg(at)));
        }
      }
    }
    veloui::set_ui_language("en");
  }

  // A spec written as JSON becomes a DlgSpec: keys that are present replace the defaults, an
  // unknown kind is kept as a field, and the "require" id comes back through the second parameter.
  void theTwinReadsSpecs() {
    velowin::JsonValue v;
    std::string error;
    QVERIFY(velowin::json_parse(
        R"({"title":"T","ok":"Go","cancel":"","other":"Later","cancel_default":true,"warning":true,"tick_ms":5,
            "require":"name","fields":[{"kind":"combo","id":"c","options":["a","b"],"index":1,"same_row":true},
            {"kind":"color_well","id":"w","argb":"80FF0000"},{"kind":"nonsense","id":"x"}]})",
        &v, &error));
    std::string require;
    const DlgSpec s = twin_spec_from_json(v, &require);
    QCOMPARE(require, std::string("name"));
    // An empty "cancel" clears the label, which is not the same as leaving the key out; the end of
    // the test shows that "Cancel" stays then.
    QVERIFY(s.title == u"T" && s.ok_label == u"Go" && s.cancel_label.empty() && s.other_label == u"Later");
    QVERIFY(s.cancel_is_default && s.warning_icon);
    QCOMPARE(s.tick_ms, 5);
    QCOMPARE(int(s.fields.size()), 3);
    QCOMPARE(s.fields[0].kind, int(velowin::kDlgCombo));
    QVERIFY(s.fields[0].same_row);
    QCOMPARE(s.fields[0].index, 1);
    // Eight hex digits are read as one 32-bit number, with the first two in the highest byte.
    QCOMPARE(s.fields[1].argb, 0x80FF0000u);
    QCOMPARE(s.fields[2].kind, -1);  // gets no control
    // A spec without "cancel" keeps the default.
    QVERIFY(velowin::json_parse(R"({"title":"x"})", &v, &error));
    // The second parameter may be null when the caller has no use for the required id.
    QVERIFY(twin_spec_from_json(v, nullptr).cancel_label == u"Cancel");
  }

 private:
  // Dismisses the open dialog and lets the event loop turn, so that a request made right
  // afterwards opens at once instead of being queued behind the closing one.
  void dialog_dismiss_for_test() {
    velowin::dialog_dismiss();
    pump();
  }
  // Puts back the show hook that the confirmation tests cleared. It is set directly because init()
  // has already installed the host, and installing it a second time changes nothing.
  void install_dialog_host_for_test() {
    velowin::set_dialog_show_hook(
        [](const DlgSpec& spec, velowin::DlgDone done) { return request_dialog(spec, std::move(done)); });
  }
};

// The generated main creates a QApplication, which widgets need, and runs the slots. The class is
// declared in a source file, so the moc output with its slot table has to be included below.
QTEST_MAIN(DialogHost)
#include "test_dialog_host.moc"
