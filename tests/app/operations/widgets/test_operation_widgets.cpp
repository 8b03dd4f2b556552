// The operation dialogs' windows on Qt's off-screen platform: a note bubble on the window
// layer's pop-up surface (its shape, keys, paste, Done and Escape, the commit rules, the
// transient bubble losing the focus, the bubble that will not write into another document) and
// the Crop Pages dialog through the real dialog host (its preview picture, typed margins, OK).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <map>

#include "app/dialogs/dialog_host.h"
#include "app/dialogs/host/dialog_window.h"
#include "app/dialogs/host/host_qt.h"
#include "app/frame/frame.h"
#include "app/frame/qt/frame_qt.h"
#include "app/operations/batch_marks.h"
#include "app/operations/crop_pages.h"
#include "app/operations/note_bubbles.h"
#include "app/operations/permissions.h"
#include "app/operations/recognize_text.h"
#include "common/json_file.h"
#include "marks_fixture.h"

using namespace velowinui;

namespace {

std::vector<std::unique_ptr<int>> g_states;

ShellHooks quiet_hooks() {
  ShellHooks h;
  h.acquire_window_state = []() -> void* {
    g_states.push_back(std::make_unique<int>(int(g_states.size()) + 1));
    return g_states.back().get();
  };
  return h;
}

void pump(int ms = 20) {
  QTest::qWait(ms);
  QCoreApplication::processEvents();
}

// The dialog the host shows now, once it is on screen.
std::shared_ptr<OpenDialog> shown_dialog() {
  for (int i = 0; i < 100 && !(host_state().shown && host_state().shown->dialog); ++i) pump(10);
  return host_state().shown;
}

QPushButton* button_labelled(const OpenDialog& d, const QString& text) {
  for (QPushButton* b : d.dialog->findChildren<QPushButton*>())
    if (b->text().remove('&') == text) return b;
  return nullptr;
}

void type_into(const OpenDialog& d, const char* id, const char* text) {
  auto* edit = qobject_cast<QLineEdit*>(d.control(id));
  QVERIFY2(edit, id);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
  pump();
}

std::vector<QWidget*> bubble_widgets() {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::allWidgets())
    if (w->objectName() == "VELONoteBubbleWindow" && w->isVisible()) out.push_back(w);
  return out;
}

QWidget* newest_bubble() {
  const std::vector<QWidget*> all = bubble_widgets();
  return all.empty() ? nullptr : all.back();
}

}  // namespace

class OperationWidgets : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  WindowId main_ = kNoWindow;
  optest::RecordingHost host_;
  std::unique_ptr<optest::HostScope> scope_;

 private slots:
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
    qputenv("LC_ALL", "C");
    start_layer(quiet_hooks());
    main_ = new_window(false);
    set_active_window(main_);
    QWidget* w = window_widget(main_);
    w->setGeometry(20, 20, 700, 500);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    veloui::note_bubbles_attach_shell(main_);
    scope_ = std::make_unique<optest::HostScope>(&host_);
  }
  void cleanupTestCase() {
    veloui::note_bubbles_destroy_all();
    scope_.reset();
    velowinui::abandon_dialogs();
    destroy_all_windows();
    pump();
    stop_layer();
  }
  void init() {
    host_.log.clear();
    host_.name = "Report.pdf";
    host_.annotations = "[]";
    host_.notes = "[]";
    host_.notes_later = false;
  }
  void cleanup() {
    veloui::note_bubbles_destroy_all();
    pump();
  }

  // A new note: the bubble's outline, typing, Return and Backspace, select-all, paste with CRLF,
  // and Done writing the text once.
  void aNewNoteTypedPastedAndDone() {
    veloui::note_bubble_new_at(2, 72, 72);
    pump();
    QWidget* bubble = newest_bubble();
    QVERIFY(bubble);
    QCOMPARE(veloui::note_bubbles_count(), 1);
    QCOMPARE(bubble->size(), QSize(413, 240));
    const QRegion mask = bubble->mask();
    QVERIFY(mask.contains(QPoint(200, 120)));
    QVERIFY(mask.contains(QPoint(2, 30)));      // the tail
    QVERIFY(!mask.contains(QPoint(2, 100)));    // beside it
    QVERIFY(!mask.contains(QPoint(13, 0)));     // the body's rounded corner
    const QRect frame = bubble->frameGeometry();
    const PixelRect main = window_frame_rect(main_);
    QCOMPARE(frame.left(), main.left + 84);     // the first of the cascade
    QTest::keyClicks(bubble, "ab");
    QTest::keyClick(bubble, Qt::Key_Return);
    QTest::keyClicks(bubble, "cd");
    QTest::keyClick(bubble, Qt::Key_Backspace);
    QApplication::clipboard()->setText(QString::fromUtf8("e\r\nf \xC3\xA9"));
    QTest::keyClick(bubble, Qt::Key_V, Qt::ControlModifier);
    pump();
    QVERIFY(host_.log.empty());  // nothing is written while the bubble is open
    // Done, at its place in the bubble (the tail is on the left).
    QTest::mouseClick(bubble, Qt::LeftButton, Qt::NoModifier, QPoint(13 + 350, 220));
    pump();
    QCOMPARE(veloui::note_bubbles_count(), 0);
    QVERIFY(bubble_widgets().empty());
    QCOMPARE(QString::fromStdString(host_.last()), QString::fromUtf8("add_note 2 72,72 ab\nce\nf \xC3\xA9"));
    QCOMPARE(host_.log.size(), std::size_t(1));
  }

  // Ctrl+A then a character replaces the text; Escape keeps the edit; an unchanged note writes
  // nothing; an emptied note is deleted; opening an open note raises it.
  void anExistingNotesCommits() {
    host_.notes =
        "[{\"objNum\":12,\"author\":\"Ann\",\"date\":\"D:20240131142503\","
        "\"contents\":\"old text\"}]";
    QVERIFY(veloui::note_bubble_open(1, 12, PixelRect{300, 200, 320, 220}, false));
    pump();
    QVERIFY(veloui::note_bubble_open(1, 12, PixelRect{}, false));
    QCOMPARE(veloui::note_bubbles_count(), 1);
    QVERIFY(!veloui::note_bubble_open(1, 99, PixelRect{}, false));
    QWidget* bubble = newest_bubble();
    QVERIFY(bubble);
    QCOMPARE(bubble->frameGeometry().left(), 322);  // beside the anchor
    QTest::keyClick(bubble, Qt::Key_Escape);
    pump();
    QCOMPARE(veloui::note_bubbles_count(), 0);
    QVERIFY(host_.log.empty());

    QVERIFY(veloui::note_bubble_open(1, 12, PixelRect{}, false));
    pump();
    bubble = newest_bubble();
    QTest::keyClick(bubble, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(bubble, "new");
    QTest::keyClick(bubble, Qt::Key_Escape);
    pump();
    QCOMPARE(QString::fromStdString(host_.last()), QString("edit_note 1 12 new"));

    QVERIFY(veloui::note_bubble_open(1, 12, PixelRect{}, false));
    pump();
    bubble = newest_bubble();
    QTest::keyClick(bubble, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(bubble, Qt::Key_Backspace);
    veloui::note_bubbles_destroy_all();
    pump();
    QCOMPARE(QString::fromStdString(host_.last()), QString("delete 1 12"));
  }

  // A host that reads the notes on a worker: nothing new shows until the read lands, a read of a
  // state an edit left behind (or answered once the document changed) opens nothing, and only a
  // read of the state asked at opens the note, or the page's notes.
  void notesReadOnAWorkerOpenWhenTheyLand() {
    host_.notes = "[{\"objNum\":12,\"author\":\"Ann\",\"contents\":\"landed text\"}]";
    host_.notes_later = true;
    host_.note_asks.clear();
    host_.generation = 5;
    QVERIFY(veloui::note_bubble_open(1, 12, PixelRect{}, false));
    pump();
    QCOMPARE(veloui::note_bubbles_count(), 0);
    QCOMPARE(host_.note_asks.size(), std::size_t(1));
    host_.note_asks[0](host_.notes, 4);  // of an older state
    pump();
    QCOMPARE(veloui::note_bubbles_count(), 0);

    QVERIFY(veloui::note_bubble_open(1, 12, PixelRect{}, false));
    host_.generation = 6;  // an edit before the read landed
    host_.note_asks[1](host_.notes, 5);
    pump();
    QCOMPARE(veloui::note_bubbles_count(), 0);

    QVERIFY(veloui::note_bubble_open(1, 12, PixelRect{}, false));
    host_.note_asks[2](host_.notes, 6);
    pump();
    QCOMPARE(veloui::note_bubbles_count(), 1);
    QWidget* bubble = newest_bubble();
    QVERIFY(bubble);
    QTest::keyClick(bubble, Qt::Key_Escape);
    pump();
    QVERIFY(host_.log.empty());  // the landed text, unchanged: nothing written

    QVERIFY(veloui::note_bubbles_open_page(1));
    pump();
    QCOMPARE(veloui::note_bubbles_count(), 0);
    host_.note_asks[3](host_.notes, 6);
    pump();
    QCOMPARE(veloui::note_bubbles_count(), 1);
    host_.notes_later = false;
  }

  // All notes of a page cascade; a transient bubble closes when the focus goes elsewhere.
  void pagesOfNotesAndTransientFocus() {
    std::string json = "[";
    for (int i = 0; i < 7; ++i)
      json += std::string(i ? "," : "") + "{\"objNum\":" + std::to_string(20 + i) + ",\"contents\":\"n" +
              std::to_string(i) + "\"}";
    host_.notes = json + "]";
    QVERIFY(veloui::note_bubbles_open_page(0));
    pump();
    QCOMPARE(veloui::note_bubbles_count(), 7);
    const std::vector<QWidget*> all = bubble_widgets();
    QCOMPARE(all.size(), std::size_t(7));
    // The cascade, 60 + 24 x (n mod 6): six places 24 apart, the seventh on the first's.
    std::map<int, int> lefts;
    for (QWidget* b : all) ++lefts[b->frameGeometry().left()];
    QCOMPARE(lefts.size(), std::size_t(6));
    QCOMPARE(lefts.rbegin()->first - lefts.begin()->first, 120);
    const int first = lefts.begin()->first + 24;
    QCOMPARE(lefts[first], 2);
    QVERIFY(veloui::note_bubbles_open_page(0));  // none more: each is open already
    QCOMPARE(veloui::note_bubbles_count(), 7);
    QCOMPARE(veloui::note_bubbles_newest_rect().left, first);
    veloui::note_bubbles_destroy_all();
    pump();
    QVERIFY(host_.log.empty());  // nothing changed, nothing written

    veloui::note_bubble_new_at(0, 10, 10);  // transient
    pump();
    QWidget* bubble = newest_bubble();
    QVERIFY(bubble);
    bubble->activateWindow();
    bubble->setFocus();
    pump();
    QTest::keyClicks(bubble, "gone");
    QWidget* w = window_widget(main_);
    w->activateWindow();
    w->setFocus();
    pump(80);
    QCOMPARE(veloui::note_bubbles_count(), 0);
    QCOMPARE(QString::fromStdString(host_.last()), QString("add_note 0 10,10 gone"));
  }

  // The document the bubble was opened on was replaced: the text is not written into the new
  // one.
  void aBubbleWritesOnlyIntoItsDocument() {
    veloui::note_bubble_new_at(0, 5, 5);
    pump();
    QTest::keyClicks(newest_bubble(), "mine");
    host_.name = "Other.pdf";  // the window opened another file meanwhile
    veloui::note_bubbles_destroy_all();
    pump();
    QVERIFY(host_.log.empty());
    host_.name = "Report.pdf";
    veloui::note_bubble_new_at(0, 5, 5);
    pump();
    QTest::keyClicks(newest_bubble(), "kept");
    veloui::note_bubbles_destroy_for_host(&host_);
    pump();
    QCOMPARE(QString::fromStdString(host_.last()), QString("add_note 0 5,5 kept"));
  }

  // Crop Pages through the real dialog host: its preview shows the page picture with the crop
  // rectangle; typed margins reach the host on OK.
  void cropPagesThroughTheDialogHost() {
    const std::string path = (dir_.path() + "/four.pdf").toStdString();
    testshell::spit(path, optest::numbered_pages(4));
    veloui::VeloDocumentHost real;
    std::string error;
    QVERIFY(real.open_file(path, &error));
    optest::HostScope scope(&real);
    install_dialog_host();
    bool result = false;
    int calls = 0;
    veloui::run_crop_pages_async(main_, 0, [&](bool ok) {
      result = ok;
      ++calls;
    });
    for (int i = 0; i < 100 && !(host_state().shown && host_state().shown->dialog); ++i) pump(10);
    std::shared_ptr<OpenDialog> shown = host_state().shown;
    QVERIFY(shown && shown->dialog);
    QLabel* preview = nullptr;
    for (QLabel* label : shown->dialog->findChildren<QLabel*>())
      if (!label->pixmap().isNull() && label->pixmap().width() >= 100) preview = label;
    QVERIFY(preview);
    const QImage picture = preview->pixmap().toImage();
    QCOMPARE(picture.width(), 116);
    auto* top = qobject_cast<QLineEdit*>(shown->control("crop_top"));
    QVERIFY(top);
    top->selectAll();
    QTest::keyClicks(top, "72");
    pump();
    QTest::mouseClick(shown->primary, Qt::LeftButton);
    for (int i = 0; i < 100 && calls == 0; ++i) pump(10);
    QCOMPARE(calls, 1);
    QVERIFY(result);
    for (int page = 0; page < 4; ++page) QCOMPARE(real.crop_margins(page).top, 72.0);
    abandon_dialogs();
  }

  // Bates Numbering through the real dialog host: a typed prefix shows in the live preview, and
  // Apply numbers the real document's pages.
  void batesNumberingThroughTheDialogHost() {
    const std::string path = (dir_.path() + "/three.pdf").toStdString();
    testshell::spit(path, optest::numbered_pages(3));
    veloui::VeloDocumentHost real;
    std::string error;
    QVERIFY(real.open_file(path, &error));
    optest::HostScope scope(&real);
    install_dialog_host();
    int calls = 0;
    bool result = false;
    veloui::run_batch_op_async(main_, veloui::BatchKind::bates, 0, [&](bool ok) {
      result = ok;
      ++calls;
    });
    std::shared_ptr<OpenDialog> shown = shown_dialog();
    QVERIFY(shown && shown->dialog);
    type_into(*shown, "batch_prefix", "INV-");
    auto* preview = qobject_cast<QLabel*>(shown->control("batch_preview"));
    QVERIFY(preview);
    QCOMPARE(preview->text(), QString("INV-000001 \u2026 INV-000003"));
    QVERIFY(shown->primary->isEnabled());
    QTest::mouseClick(shown->primary, Qt::LeftButton);
    for (int i = 0; i < 100 && calls == 0; ++i) pump(10);
    QCOMPARE(calls, 1);
    QVERIFY(result);
    QVERIFY(real.is_modified());
    abandon_dialogs();
  }

  // Permissions through the real dialog host: the open password's boxes follow their check, typed
  // passwords that differ keep Apply disabled, matching ones let it through to the host.
  void permissionsWithTypedPasswords() {
    optest::MarksHost marks;
    marks.security = "{\"encrypted\":false}";
    optest::HostScope scope(&marks);
    install_dialog_host();
    int calls = 0;
    bool result = false;
    veloui::run_pdf_permissions_async(main_, [&](bool ok) {
      result = ok;
      ++calls;
    });
    std::shared_ptr<OpenDialog> shown = shown_dialog();
    QVERIFY(shown && shown->dialog);
    QWidget* user = shown->control("user_pw");
    QVERIFY(user && !user->isEnabled());
    QVERIFY(!shown->primary->isEnabled());
    auto* require = qobject_cast<QAbstractButton*>(shown->control("require_open"));
    QVERIFY(require);
    require->click();
    pump();
    QVERIFY(user->isEnabled());
    type_into(*shown, "user_pw", "open-1");
    type_into(*shown, "user_verify", "open-2");
    type_into(*shown, "owner_pw", "owner-1");
    type_into(*shown, "owner_verify", "owner-1");
    QVERIFY(!shown->primary->isEnabled());
    type_into(*shown, "user_verify", "open-1");
    QVERIFY(shown->primary->isEnabled());
    QTest::mouseClick(shown->primary, Qt::LeftButton);
    for (int i = 0; i < 100 && calls == 0; ++i) pump(10);
    QCOMPARE(calls, 1);
    QVERIFY(result);
    velowin::JsonValue request;
    QVERIFY(velowin::json_parse(marks.last_security_request, &request, nullptr));
    QCOMPARE(QString::fromStdString(testshell::at(request, "userPassword").text), QString("open-1"));
    QCOMPARE(QString::fromStdString(testshell::at(request, "ownerPassword").text), QString("owner-1"));
    abandon_dialogs();
  }

  // Recognize Text on every page: the choice dialog's button, the progress sheet following the
  // run, the user closing it, and the summary shown at the end all the same.
  void recognitionProgressClosedByTheUser() {
    optest::MarksHost marks;
    optest::HostScope scope(&marks);
    install_dialog_host();
    int calls = 0;
    veloui::run_recognize_text_async(main_, 0, [&](bool) { ++calls; });
    std::shared_ptr<OpenDialog> choice = shown_dialog();
    QVERIFY(choice && choice->dialog);
    QPushButton* all = button_labelled(*choice, "All Pages");
    QVERIFY(all);
    QTest::mouseClick(all, Qt::LeftButton);
    for (int i = 0; i < 100 && !marks.ocr_done; ++i) pump(10);
    QVERIFY(marks.ocr_done);
    std::shared_ptr<OpenDialog> sheet = shown_dialog();
    QVERIFY(sheet && sheet->dialog && sheet != choice);
    marks.ocr_progress(2, marks.pages, 4);
    pump(50);
    bool line_follows = false;
    for (QLabel* label : sheet->dialog->findChildren<QLabel*>())
      line_follows = line_follows || label->text() == QString("Page 2 of %1").arg(marks.pages);
    QVERIFY(line_follows);
    QTest::keyClick(sheet->dialog, Qt::Key_Escape);
    for (int i = 0; i < 100 && sheet->dialog && sheet->dialog->isVisible(); ++i) pump(10);
    QVERIFY(!sheet->dialog || !sheet->dialog->isVisible());
    marks.ocr_done(veloui::DocumentHost::OcrResult{true, 2, 7, 30, 0, 0, 0, "", ""});
    std::shared_ptr<OpenDialog> summary = shown_dialog();
    QVERIFY(summary && summary->dialog && summary != sheet);
    QCOMPARE(QString::fromStdString(optest::n(summary->spec.title)), QString("Recognized 30 words on 2 pages"));
    QCOMPARE(calls, 1);
    abandon_dialogs();
  }
};

QTEST_MAIN(OperationWidgets)
#include "test_operation_widgets.moc"
