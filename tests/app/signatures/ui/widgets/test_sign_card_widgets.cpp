// The Digitally Sign card through the real dialog host on Qt's off-screen platform, opened by the
// signing runner over a real document and a certificate store in a folder of the test's own: an
// empty store opens the card in create mode; an ID made from the typed name, email and
// organisation turns it to sign mode with that ID listed and Sign… enabled; going back to create
// mode and cancelling there writes nothing (no second ID, no signed file, no staged copy left).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "app/dialogs/dialog_host.h"
#include "app/dialogs/host/dialog_window.h"
#include "app/dialogs/host/host_qt.h"
#include "app/frame/frame.h"
#include "app/frame/qt/frame_qt.h"
#include "host/velo_document_host.h"
#include "app/signatures/ui/digital_sign.h"
#include "common/shell.h"
#include "common/signature_form.h"

using namespace velowinui;

namespace {

std::vector<std::unique_ptr<int>> g_card_states;

ShellHooks card_hooks() {
  ShellHooks h;
  h.acquire_window_state = []() -> void* {
    g_card_states.push_back(std::make_unique<int>(int(g_card_states.size()) + 1));
    return g_card_states.back().get();
  };
  return h;
}

void settle(int ms = 20) {
  QTest::qWait(ms);
  QCoreApplication::processEvents();
}

std::shared_ptr<OpenDialog> card_on_screen() {
  for (int i = 0; i < 100 && !(host_state().shown && host_state().shown->dialog); ++i) settle(10);
  return host_state().shown;
}

// The ids of the card's fields whose cells show, in the card's order.
QString showing(const OpenDialog& d) {
  QStringList out;
  for (const velowin::DlgField& f : d.spec.fields)
    if (QWidget* cell = d.cell(f.id); cell && cell->isVisibleTo(d.dialog)) out << QString::fromStdString(f.id);
  return out.join(' ');
}

// The field's cell lies wholly inside the scroll area's view, with nothing scrolled.
bool in_view(const OpenDialog& d, const char* id) {
  QWidget* cell = d.cell(id);
  if (!cell || !d.scroller || d.scroller->verticalScrollBar()->value() != 0) return false;
  const QRect r(cell->mapTo(d.scroller->viewport(), QPoint(0, 0)), cell->size());
  return d.scroller->viewport()->rect().contains(r);
}

int top_in_card(const OpenDialog& d, const char* id) {
  QWidget* cell = d.cell(id);
  return cell && d.scroller ? cell->mapTo(d.scroller->widget(), QPoint(0, 0)).y() : -1;
}

QPushButton* action(const OpenDialog& d, const char* id) { return qobject_cast<QPushButton*>(d.control(id)); }

void type_text(const OpenDialog& d, const char* id, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(d.control(id));
  QVERIFY2(edit, id);
  edit->setFocus();
  edit->selectAll();
  // QTest's key table is ASCII only: other letters go as key events carrying their text, as an
  // input method delivers them.
  for (const QChar c : text) {
    if (c.unicode() < 0x80)
      QTest::keyClick(edit, char(c.unicode()));
    else
      QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
  settle();
}

void press(const OpenDialog& d, const char* id) {
  QPushButton* b = action(d, id);
  QVERIFY2(b && b->isVisibleTo(d.dialog) && b->isEnabled(), id);
  QTest::mouseClick(b, Qt::LeftButton);
  settle();
}

// Every file under a folder with its bytes and mode.
std::map<std::string, std::string> tree_of(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string path = it->path().string();
    out[path] = std::to_string(testshell::mode_of(path)) + ":" + testshell::slurp(path);
  }
  return out;
}

}  // namespace

class SignCardWidgets : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  WindowId main_ = kNoWindow;
  std::string data_, runtime_, document_;
  std::unique_ptr<veloui::VeloDocumentHost> host_;

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    const std::string root = dir_.path().toStdString();
    data_ = root + "/data";
    runtime_ = root + "/run";
    QCOMPARE(::mkdir(runtime_.c_str(), 0700), 0);
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root + "/config"));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data_));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime_));
    qputenv("LC_ALL", "C");
    start_layer(card_hooks());
    main_ = new_window(false);
    set_active_window(main_);
    QWidget* w = window_widget(main_);
    w->setGeometry(20, 20, 800, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    document_ = root + "/Contract.pdf";
    testshell::spit(document_, testpdf::signature_form());
    host_ = std::make_unique<veloui::VeloDocumentHost>();
    std::string error;
    QVERIFY2(host_->open_file(document_, &error), error.c_str());
    veloui::set_document_host_provider([this] { return host_.get(); });
    install_dialog_host();
  }
  void cleanupTestCase() {
    abandon_dialogs();
    veloui::set_document_host_provider(nullptr);
    destroy_all_windows();
    settle();
    host_.reset();
    stop_layer();
  }

  void switchingModesAndCancellingInCreateMode() {
    const std::string original = testshell::slurp(document_);
    int calls = 0;
    bool result = true;
    veloui::run_sign_document_async(main_, [&](bool ok) {
      result = ok;
      ++calls;
    });
    std::shared_ptr<OpenDialog> card = card_on_screen();
    QVERIFY(card && card->dialog);
    QCOMPARE(card->dialog->windowTitle(), QString("Digitally Sign"));
    // The document as it stands is staged privately while the card is open.
    const std::map<std::string, std::string> staged = tree_of(runtime_);
    QCOMPARE(staged.size(), std::size_t(1));
    QCOMPARE(testshell::mode_of(staged.begin()->first), mode_t(0600));

    // No ID in the store: create mode, with no way back and nothing to sign with.
    QCOMPARE(showing(*card), QString("sign_title sign_no_identity sign_self_signed sign_new_name sign_new_email "
                                     "sign_new_org sign_create sign_error sign_divider sign_permanence"));
    QVERIFY(!card->primary->isEnabled());
    QVERIFY(!action(*card, "sign_create")->isEnabled());
    // The card opens laid out as every later update leaves it: the rows of the hidden sign-mode
    // fields take no room under the heading.
    const int opened = top_in_card(*card, "sign_no_identity");
    velowin::dialog_refresh();
    settle();
    QCOMPARE(top_in_card(*card, "sign_no_identity"), opened);
    type_text(*card, "sign_new_name", "   ");  // a line box takes no tab
    QVERIFY(!action(*card, "sign_create")->isEnabled());
    type_text(*card, "sign_new_name", QString::fromUtf8("Ana P\xC3\xA9rez"));
    type_text(*card, "sign_new_email", "ana@example.org");
    type_text(*card, "sign_new_org", "Studio Rossi");
    QVERIFY(!card->primary->isEnabled());
    press(*card, "sign_create");

    // The new ID is in the store, listed, selected and ready to sign with.
    std::vector<velo::signing::DigitalId> ids;
    std::string error;
    QVERIFY2(host_->list_digital_ids(&ids, &error, ""), error.c_str());
    QCOMPARE(ids.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(ids[0].name), QString::fromUtf8("Ana P\xC3\xA9rez"));
    QCOMPARE(QString::fromStdString(ids[0].email), QString("ana@example.org"));
    QCOMPARE(showing(*card), QString("sign_title sign_identity sign_notice sign_reason sign_location sign_field "
                                     "sign_ink sign_draw_name sign_draw_date sign_create_link sign_error "
                                     "sign_divider sign_permanence"));
    auto* identity = qobject_cast<QComboBox*>(card->control("sign_identity"));
    QVERIFY(identity);
    QCOMPARE(identity->count(), 1);
    QCOMPARE(identity->currentIndex(), 0);
    QVERIFY2(identity->currentText().startsWith(QString::fromUtf8("Ana P\xC3\xA9rez (self-signed) \xC2\xB7 until ")),
             qPrintable(identity->currentText()));
    auto* notice = qobject_cast<QLabel*>(card->control("sign_notice"));
    QVERIFY(notice && notice->text().startsWith("This is a self-signed digital ID."));
    QVERIFY(card->primary->isEnabled());
    // The dialog grew with the card: its last note shows without scrolling.
    QVERIFY(in_view(*card, "sign_permanence"));
    QVERIFY(qobject_cast<QLabel*>(card->control("sign_error"))->text().isEmpty());
    const std::map<std::string, std::string> store = tree_of(data_);
    QVERIFY(!store.empty());
    for (const auto& [path, entry] : store) QVERIFY2(testshell::mode_of(path) == 0600, path.c_str());
    // openssl reads the typed name, organisation and email in the certificate.
    if (testshell::tool_exists("openssl")) {
      QString subject;
      for (const auto& [path, entry] : store)
        if (path.ends_with(".crt"))
          subject += QString::fromStdString(testshell::capture(
              "openssl x509 -noout -subject -nameopt utf8,sep_comma_plus -in " + testshell::q(path) + " 2>&1"));
      for (const char* part : {"CN=Ana P\xC3\xA9rez", "O=Studio Rossi", "emailAddress=ana@example.org"})
        QVERIFY2(subject.contains(QString::fromUtf8(part)), qPrintable(subject));
    } else {
      qInfo("openssl is not installed: the certificate's subject is not checked");
    }

    // Create mode again, now with a way back; Back returns to the ID.
    press(*card, "sign_create_link");
    QCOMPARE(showing(*card), QString("sign_title sign_self_signed sign_new_name sign_new_email sign_new_org "
                                     "sign_back sign_create sign_error sign_divider sign_permanence"));
    QVERIFY(!card->primary->isEnabled());
    press(*card, "sign_back");
    QVERIFY(!identity->isHidden() && identity->isVisibleTo(card->dialog));
    QCOMPARE(identity->currentIndex(), 0);
    QVERIFY(card->primary->isEnabled());

    // Create mode with a second name typed, then Cancel: nothing is made or written.
    press(*card, "sign_create_link");
    type_text(*card, "sign_new_name", "Bruno");
    QVERIFY(action(*card, "sign_create")->isEnabled());
    QPushButton* cancel = card->close;
    QVERIFY(cancel && cancel->isEnabled());
    QCOMPARE(cancel->text(), QString("Cancel"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    for (int i = 0; i < 100 && calls == 0; ++i) settle(10);
    QCOMPARE(calls, 1);
    QVERIFY(!result);
    settle(50);
    QCOMPARE(calls, 1);
    QVERIFY(!host_state().shown);
    QVERIFY(tree_of(data_) == store);
    QVERIFY2(tree_of(runtime_).empty(), "the staged copy is gone");
    QCOMPARE(testshell::slurp(document_), original);
    QVERIFY(!host_->is_modified());
    // No signed copy was written beside the document.
    QStringList pdfs = QDir(dir_.path()).entryList({"*.pdf"}, QDir::Files);
    QCOMPARE(pdfs, QStringList{"Contract.pdf"});
  }
};

QTEST_MAIN(SignCardWidgets)
#include "test_sign_card_widgets.moc"
