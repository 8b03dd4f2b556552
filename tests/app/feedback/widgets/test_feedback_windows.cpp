// The feedback sheet on the dialog host (Qt's off-screen platform): its two variants, the send
// and its outcomes as the user sees them, the refusals, the well's six screenshots, dropped
// files and pastes, the drawn well and its hit test; and the Feedback palette driven through its
// events: typing, sending, the outcome, pasting and its tooltips.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <random>

#include "app/dialogs/host/controls.h"
#include "app/feedback/feedback_palette.h"
#include "app/feedback/feedback_sheet.h"
#include "common/shell.h"
#include "dialog_harness.h"
#include "foundation/clipboard.h"
#include "foundation/settings.h"
#include "foundation/translations.h"
#include "foundation/utf.h"
#include "platform/gfx/surface.h"
#include "services/feedback/attachments.h"

using namespace velowinui;
using velowin::FeedbackSheetState;

namespace {

using dialogharness::control;
using dialogharness::pump;
using dialogharness::shown;

QString label_of(const char* id) {
  auto* l = control<QLabel>(id);
  return l ? l->text() : QString("<none>");
}

// A picture of the given size as PNG bytes; `noise` makes it incompressible.
std::string png_of(int w, int h, bool noise) {
  std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = noise ? std::uint8_t(random()) : 30;
    rgba[i + 1] = noise ? std::uint8_t(random()) : 120;
    rgba[i + 2] = noise ? std::uint8_t(random()) : 200;
    rgba[i + 3] = 255;
  }
  std::string png;
  velofeedback::encode_png(gfx::Image::from_rgba(w, h, rgba.data(), std::size_t(w) * 4), &png);
  return png;
}

velofeedback::Attachment shot(const std::string& name) {
  velofeedback::Attachment a;
  a.name = name;
  a.mime = "image/png";
  a.data = png_of(40, 30, false);
  return a;
}

std::vector<std::string> names_of(const FeedbackSheetState& s) {
  std::vector<std::string> out;
  for (const auto& a : s.attachments) out.push_back(a.name);
  return out;
}

void put_on_clipboard(const std::vector<std::pair<std::string, std::string>>& entries) {
  velo::Clipboard& board = velo::clipboard();
  QVERIFY(board.open());
  board.empty();
  for (const auto& [format, bytes] : entries) {
    velo::ClipboardBlock block = std::make_unique<std::string>(bytes);
    board.set(format, block);
  }
  board.close();
}

struct SentReport {
  double id = 0;
  std::string message, category;
  std::size_t attachments = 0;
};

// The palette's host: a conversation kept in memory, sends recorded.
class FakeHost final : public veloui::FeedbackPaletteHost {
 public:
  std::string history;
  std::vector<SentReport> sent;
  bool hidden = false;
  int ai_reports = 0;
  std::string load_chat_history() override { return history; }
  void save_chat_history(const std::string& text) override { history = text; }
  bool send_feedback(double id, const std::string& text, const std::vector<velofeedback::Attachment>& a,
                     std::string*) override {
    sent.push_back({id, text, "", a.size()});
    return true;
  }
  bool intro_hidden() override { return hidden; }
  void set_intro_hidden(bool h) override { hidden = h; }
  std::string selection_svg() override { return {}; }
  void report_ai_content() override { ++ai_reports; }
};

// Paints the palette once so that its regions are recorded; the centre of the first region of
// a kind.
QPointF paint_and_find(veloui::FeedbackPalette& p, int kind) {
  auto surface = gfx::RasterSurface::make(310, 440);
  p.draw(surface->canvas(), 1, false);
  for (const veloui::FeedbackHitRegion& r : p.view.regions)
    if (r.kind == kind) return QPointF(r.x + r.width / 2, r.y + r.height / 2);
  return QPointF(-1, -1);
}

}  // namespace

class FeedbackWindows : public QObject {
  Q_OBJECT

 private:
  std::string root_;
  std::vector<SentReport> sent_;

  void close_everything() {
    abandon_dialogs();
    pump();
  }

  void install_recording_hook(bool accept, const std::string& refusal = "") {
    velowin::feedback_sheet_set_send_hook([this, accept, refusal](double id, const std::string& m,
                                                                  const std::vector<velofeedback::Attachment>& a,
                                                                  const std::string& c, std::string* error) {
      sent_.push_back({id, m, c, a.size()});
      if (!accept && error) *error = refusal;
      return accept;
    });
  }

 private slots:
  void initTestCase() {
    root_ = testshell::temp_dir("feedback-windows");
    settings_set_config_home_for_testing(root_ + "/config");
    dialogharness::start();
  }
  void cleanupTestCase() {
    dialogharness::stop();
    testshell::remove_dir(root_);
  }
  void init() { sent_.clear(); }
  void cleanup() { close_everything(); }

  void theTwoVariantsOpen() {
    velowin::feedback_sheet_open(kNoWindow);
    QVERIFY(shown());
    QCOMPARE(shown()->dialog->windowTitle(), QString("Send Feedback"));
    QCOMPARE(label_of("fb_title"), QString("Tell us what happened"));
    QCOMPARE(shown()->primary->text(), QString("Send"));
    QVERIFY(!shown()->primary->isEnabled());  // nothing to send yet
    QVERIFY(!control<QCheckBox>("fb_ai_content")->isChecked());
    QVERIFY(control<CanvasField>("fb_well"));
    QCOMPARE(label_of("fb_shots"), QString::fromUtf8("Screenshots (Ctrl+V to paste — up to 6)"));
    shown()->close->click();
    pump();
    QVERIFY(!velowin::feedback_sheet_current());  // the completion emptied the slot

    velowin::feedback_sheet_open_with_text(kNoWindow, "AI result: a cat with five legs");
    QVERIFY(shown());
    QCOMPARE(label_of("fb_title"), QString("Report AI-generated content"));
    QCOMPARE(label_of("fb_hint"), QString("This report is about a result the AI created. Say what is wrong with it."));
    QCOMPARE(control<QPlainTextEdit>("fb_message")->toPlainText(), QString("AI result: a cat with five legs"));
    QVERIFY(control<QCheckBox>("fb_ai_content")->isChecked());
    QVERIFY(shown()->primary->isEnabled());
    // Unticking files it without the category; the heading stays the AI one.
    install_recording_hook(true);
    control<QCheckBox>("fb_ai_content")->click();
    pump();
    shown()->primary->click();
    pump();
    QCOMPARE(int(sent_.size()), 1);
    QCOMPARE(sent_[0].category, std::string());
    QCOMPARE(label_of("fb_title"), QString("Report AI-generated content"));
  }

  void sendingFollowsTheOutcomes() {
    install_recording_hook(true);
    velowin::feedback_sheet_open(kNoWindow);
    QVERIFY(shown());
    auto* box = control<QPlainTextEdit>("fb_message");
    box->setPlainText(QString::fromUtf8("  \tFirst line\r\nsecond line\n\n "));
    pump();
    QVERIFY(shown()->primary->isEnabled());
    control<QCheckBox>("fb_ai_content")->click();
    pump();
    shown()->primary->click();
    pump();
    QCOMPARE(int(sent_.size()), 1);
    QCOMPARE(sent_[0].message, std::string("First line\nsecond line"));
    QCOMPARE(sent_[0].category, std::string("ai-content"));
    QCOMPARE(label_of("fb_status"), QString::fromUtf8("Sending…"));
    QVERIFY(!box->isEnabled());
    QVERIFY(!shown()->primary->isEnabled());
    QVERIFY(shown());  // the accept kept it open

    // An outcome of another report, then a failure without a detail.
    velowin::feedback_sheet_on_report_status(sent_[0].id + 1, 1, "");
    pump();
    QCOMPARE(label_of("fb_status"), QString::fromUtf8("Sending…"));
    velowin::feedback_sheet_on_report_status(sent_[0].id, 3, "");
    pump();
    QCOMPARE(label_of("fb_status"), QString("Could not send feedback"));
    QVERIFY(box->isEnabled());
    QVERIFY(shown()->primary->isEnabled());
    // A second outcome for the same id finds the sheet no longer sending.
    velowin::feedback_sheet_on_report_status(sent_[0].id, 1, "");
    pump();
    QCOMPARE(label_of("fb_status"), QString("Could not send feedback"));

    // Retry: a new report id; delivered, thanks, and the sheet goes about 0.8 s later.
    QTest::qWait(5);
    shown()->primary->click();
    pump();
    QCOMPARE(int(sent_.size()), 2);
    QVERIFY(sent_[1].id != sent_[0].id);
    velowin::feedback_sheet_on_report_status(sent_[1].id, 1, "ignored");
    pump();
    QCOMPARE(label_of("fb_status"), QString("Thanks! Your feedback was sent."));
    QTest::qWait(500);
    QVERIFY(shown());
    QTRY_VERIFY_WITH_TIMEOUT(!shown(), 1500);
    QVERIFY(!velowin::feedback_sheet_current());

    // Queued: the offline text, then the sheet goes about 1.8 s later.
    velowin::feedback_sheet_open(kNoWindow);
    control<QPlainTextEdit>("fb_message")->setPlainText("offline report");
    pump();
    shown()->primary->click();
    pump();
    velowin::feedback_sheet_on_report_status(sent_.back().id, 2, "HTTP 503");
    pump();
    QVERIFY(label_of("fb_status").startsWith(QString::fromUtf8("You’re offline — your feedback is queued")));
    QTest::qWait(1300);
    QVERIFY(shown());
    QTRY_VERIFY_WITH_TIMEOUT(!shown(), 1500);
  }

  void withoutAHookTheTransportIsOff() {
    velowin::feedback_sheet_set_send_hook({});
    velowin::feedback_sheet_open(kNoWindow);
    control<QPlainTextEdit>("fb_message")->setPlainText("hello");
    pump();
    shown()->primary->click();
    pump();
    QCOMPARE(label_of("fb_status"), QString("feedback transport is off"));
    QVERIFY(shown()->primary->isEnabled());
    // A refusing hook's reason is shown as it is.
    install_recording_hook(false, "feedback transport is shutting down");
    shown()->primary->click();
    pump();
    QCOMPARE(label_of("fb_status"), QString("feedback transport is shutting down"));
    // Blanks only: nothing to send.
    control<QPlainTextEdit>("fb_message")->setPlainText(" \n\t ");
    pump();
    QVERIFY(!shown()->primary->isEnabled());
    auto state = velowin::feedback_sheet_current();
    QVERIFY(state);
    velowin::feedback_sheet_send(*state);
    QCOMPARE(state->status, std::string("Add a message or a screenshot first."));
    QVERIFY(state->status_is_error);
    // With a screenshot the empty message goes.
    velowin::feedback_sheet_add_screenshots(*state, {shot("x.png")});
    sent_.clear();
    install_recording_hook(true);
    velowin::feedback_sheet_send(*state);
    QCOMPARE(int(sent_.size()), 1);
    QCOMPARE(sent_[0].message, std::string());
    QCOMPARE(int(sent_[0].attachments), 1);
  }

  void theWellTakesSixScreenshots() {
    FeedbackSheetState s;
    for (int i = 0; i < 3; ++i) QCOMPARE(int(velowin::feedback_sheet_add_screenshots(s, {shot("a.png")})), 1);
    s.attachments[1].name = "screenshot-2.jpg";
    // Four onto three: three go, numbered 4 to 6, one is reported.
    QCOMPARE(int(velowin::feedback_sheet_add_screenshots(s, {shot("p.png"), shot("q.jpg"), shot("r"), shot("s.png")})),
             3);
    QCOMPARE(names_of(s), (std::vector<std::string>{"screenshot-1.png", "screenshot-2.jpg", "screenshot-3.png",
                                                    "screenshot-4.png", "screenshot-5.jpg", "screenshot-6.png"}));
    QCOMPARE(s.status, std::string("Up to 6 screenshots per report — 1 were not added."));
    QVERIFY(s.status_is_error);
    // The seventh: nothing added.
    QCOMPARE(int(velowin::feedback_sheet_add_screenshots(s, {shot("t.png")})), 0);
    QCOMPARE(s.status, std::string("Up to 6 screenshots per report — nothing was added."));
    QCOMPARE(int(s.attachments.size()), 6);
    // In Russian the count left out takes its plural form.
    veloui::set_ui_language("ru");
    QCOMPARE(velowin::feedback_sheet_skipped_text(1),
             std::string("До 6 снимков экрана на отчёт — 1 не добавлен."));
    QCOMPARE(velowin::feedback_sheet_skipped_text(3),
             std::string("До 6 снимков экрана на отчёт — 3 не добавлены."));
    veloui::set_ui_language("en");
    // Removing renumbers and names every one .png; the status stays.
    velowin::feedback_sheet_remove_screenshot(s, 0);
    velowin::feedback_sheet_remove_screenshot(s, 9);
    QCOMPARE(names_of(s), (std::vector<std::string>{"screenshot-1.png", "screenshot-2.png", "screenshot-3.png",
                                                    "screenshot-4.png", "screenshot-5.png"}));
    QCOMPARE(s.status, std::string("Up to 6 screenshots per report — nothing was added."));
    // A complete addition clears it.
    velowin::feedback_sheet_add_screenshots(s, {shot("u.png")});
    QCOMPARE(s.status, std::string());
    QVERIFY(!s.status_is_error);
  }

  void droppedFilesArePicturesOnly() {
    const std::string dir = root_ + "/drops";
    std::filesystem::create_directories(dir);
    testshell::spit(dir + "/small.PNG", png_of(64, 48, false));
    testshell::spit(dir + "/photo.png", png_of(1600, 1400, true));  // its PNG is over 5 MB
    testshell::spit(dir + "/notes.txt", "just text");
    testshell::spit(dir + "/art.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'/>");
    testshell::spit(dir + "/empty.png", "");
    QVERIFY(testshell::slurp(dir + "/photo.png").size() > velofeedback::kAttachmentMaxBytes);
    FeedbackSheetState s;
    velowin::feedback_sheet_add_files(s, {dir + "/small.PNG", dir + "/photo.png", dir + "/notes.txt", dir + "/art.svg",
                                          dir + "/empty.png", dir + "/missing.png", dir});
    QCOMPARE(names_of(s), (std::vector<std::string>{"screenshot-1.png", "screenshot-2.jpg"}));
    QCOMPARE(s.attachments[0].mime, std::string("image/png"));
    QCOMPARE(s.attachments[1].mime, std::string("image/jpeg"));
    QVERIFY(s.attachments[1].data.size() <= velofeedback::kAttachmentMaxBytes);
    QCOMPARE(s.status, std::string());  // the skipped files say nothing
    // Through the dialog: a drop of the text file alone adds nothing and shows nothing.
    velowin::feedback_sheet_open(kNoWindow);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir + "/notes.txt")),
                  QUrl::fromLocalFile(QString::fromStdString(dir + "/small.PNG"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(shown()->dialog.data(), &enter);
    QCoreApplication::sendEvent(shown()->dialog.data(), &drop);
    pump();
    QCOMPARE(names_of(*velowin::feedback_sheet_current()), (std::vector<std::string>{"screenshot-1.png"}));
    QVERIFY(shown()->primary->isEnabled());  // a screenshot is enough
  }

  void pastingTakesAPictureButNotText() {
    velowin::feedback_sheet_open(kNoWindow);
    auto state = velowin::feedback_sheet_current();
    const std::string png = png_of(20, 10, false);
    put_on_clipboard({{"image/png", png}, {velo::kClipboardPlainText, "words"}});
    QTest::keyClick(control<QPlainTextEdit>("fb_message"), Qt::Key_V, Qt::ControlModifier);
    pump();
    QVERIFY(state->attachments.empty());
    put_on_clipboard({{"image/png", png}});
    QTest::keyClick(control<QPlainTextEdit>("fb_message"), Qt::Key_V, Qt::ControlModifier);
    pump();
    QCOMPARE(names_of(*state), (std::vector<std::string>{"screenshot-1.png"}));
    gfx::ImagePtr decoded;
    QVERIFY(velofeedback::decode_image_bytes(state->attachments[0].data, &decoded));
    QCOMPARE(decoded->width(), 20);
    // Seven pastes: the seventh is refused with the limit text.
    for (int i = 0; i < 6; ++i) velowin::feedback_sheet_paste(*state);
    QCOMPARE(int(state->attachments.size()), 6);
    QCOMPARE(state->status, std::string("Up to 6 screenshots per report — nothing was added."));
    put_on_clipboard({{velo::kClipboardPlainText, "only text"}});
    QVERIFY(!velowin::clipboard_image_png(nullptr));
  }

  void theWellIsDrawnAndHitAsDesigned() {
    FeedbackSheetState s;
    std::vector<std::uint32_t> px;
    QVERIFY(!velowin::feedback_sheet_draw_well(s, 0, 120, px));
    QVERIFY(velowin::feedback_sheet_draw_well(s, 840, 240, px));  // scale 2
    QCOMPARE(int(px.size()), 840 * 240);
    const auto at = [&px](int x, int y) { return px[std::size_t(y) * 840 + std::size_t(x)]; };
    QCOMPARE(at(420, 0) >> 24, 0xFFu);  // the frame along the top
    QCOMPARE(at(420, 30), 0u);          // transparent inside
    // Two screenshots: the second's badge at unit (8 + 80 + 68, 12), in the hovered colour when hovered.
    s.attachments = {shot("a.png"), shot("b.png")};
    s.hover_index = 1;
    QVERIFY(velowin::feedback_sheet_draw_well(s, 840, 240, px));
    QCOMPARE(at(2 * 156 + 8, 2 * 12) & 0xFFFFFFu, 0x3C3C3Cu);
    QCOMPARE(at(2 * 76 + 8, 2 * 12) & 0xFFFFFFu, 0x6E6E6Eu);
    QCOMPARE(at(2 * 40, 2 * 60) & 0xFFFFFFu, 0x1E78C8u);  // the thumbnail's colour (R 30, G 120, B 200)
    struct Hit {
      double x, y;
      int index;
      bool badge;
    };
    for (const Hit& h : {Hit{8, 8, 0, false}, Hit{79.9, 79.9, 0, false}, Hit{80, 40, -1, false}, Hit{76, 12, 0, true},
                         Hit{76 + 6.3, 12 + 4, -1, false}, Hit{79, 12 + 6, 0, true}, Hit{79, 22, 0, false}, Hit{76, 3, -1, false}, Hit{156, 12, 1, true},
                         Hit{390, 20, 4, false}, Hit{50, 81, -1, false}}) {
      bool badge = true;
      QCOMPARE(velowin::feedback_sheet_hit_test(h.x, h.y, &badge), h.index);
      QCOMPARE(badge, h.badge);
    }
    // Pointer events: a move onto the first thumbnail hovers it, a press on its badge removes it.
    velowin::DlgPointerEvent e;
    e.action = 1;
    e.x = 40 * 2;
    e.y = 40 * 2;
    e.width = 840;
    e.height = 240;
    velowin::feedback_sheet_pointer(s, e);
    QCOMPARE(s.hover_index, 0);
    e.action = 0;
    velowin::feedback_sheet_pointer(s, e);  // not on the badge
    QCOMPARE(int(s.attachments.size()), 2);
    e.x = 76 * 2;
    e.y = 12 * 2;
    velowin::feedback_sheet_pointer(s, e);
    QCOMPARE(names_of(s), (std::vector<std::string>{"screenshot-1.png"}));
    QCOMPARE(s.hover_index, -1);
    // Six: the well shifts so that the sixth and its badge show; its badge is hit where drawn.
    s.attachments.assign(6, shot("x.png"));
    velowin::feedback_sheet_pointer(s, velowin::DlgPointerEvent{0, (8 + 400 + 68 - 68) * 1.0, 12, 420, 120});
    QCOMPARE(int(s.attachments.size()), 5);
  }

  void thePaletteTypesSendsAndShowsTheOutcome() {
    FakeHost host;
    veloui::FeedbackPalette& p = veloui::FeedbackPalette::shared();
    p.set_host(&host);
    QCOMPARE(p.key, std::string("feedback"));
    QVERIFY(p.accept_files);
    QVERIFY(!p.no_activate);
    // Enter while not editing is left to others; typing begins editing.
    QVERIFY(!p.on_key_down(0x0D, false, false));
    QVERIFY(!p.on_char(8));
    for (const char c : std::string("Hi there")) QVERIFY(p.on_char(c));
    QVERIFY(p.text_field.editing);
    QVERIFY(p.on_key_down(0x0D, true, false));  // Shift+Enter: a line
    for (const char c : std::string("bye")) p.on_char(c);
    QCOMPARE(p.text_field.text, std::string("Hi there\nbye"));
    QVERIFY(p.on_key_down(0x0D, false, false));
    QCOMPARE(int(host.sent.size()), 1);
    QCOMPARE(host.sent[0].message, std::string("Hi there\nbye"));
    QVERIFY(p.text_field.editing);  // sending keeps the field in edit mode, empty
    QCOMPARE(p.text_field.text, std::string());
    QCOMPARE(int(p.composer.in_flight.size()), 1);
    paint_and_find(p, veloui::kHitSendingBadge);
    const QPointF badge = paint_and_find(p, veloui::kHitSendingBadge);
    QCOMPARE(p.tooltip_at(badge.x(), badge.y()), std::string("1 report sending in the background"));
    p.on_report_status(host.sent[0].id, 1, "");
    QCOMPARE(p.composer.messages.back().ok, 1);
    QVERIFY(p.composer.in_flight.empty());
    // Blanks only: nothing is sent and the text stays.
    p.on_char(' ');
    p.on_key_down(0x0D, true, false);
    p.on_key_down(0x0D, false, false);
    QCOMPARE(int(host.sent.size()), 1);
    QCOMPARE(p.text_field.text, std::string(" \n"));
    // Esc ends editing, the text becomes the draft; a click on the conversation too.
    QVERIFY(p.on_key_down(0x1B, false, false));
    QVERIFY(!p.text_field.editing);
    QCOMPARE(p.composer.draft, std::string(" \n"));
    // The menu: Clear Conversation, enabled while there is a message.
    auto items = p.menu_items();
    QCOMPARE(int(items.size()), 1);
    QVERIFY(items[0].enabled);
    p.on_menu_command(1);
    QVERIFY(p.composer.messages.empty());
    QVERIFY(!p.menu_items()[0].enabled);
    // The report link asks the host after the button's release.
    const QPointF link = paint_and_find(p, veloui::kHitReportAiLink);
    p.on_mouse_down(link.x(), link.y(), 1);
    QVERIFY(p.ai_report_pending);
    QCOMPARE(host.ai_reports, 0);
    p.on_mouse_up(link.x(), link.y());
    p.on_timer(2);
    QCOMPARE(host.ai_reports, 1);
    // The intro's dismissal is remembered by the host.
    const QPointF dismiss = paint_and_find(p, veloui::kHitIntroDismiss);
    p.on_mouse_down(dismiss.x(), dismiss.y(), 1);
    QVERIFY(host.hidden);
    p.on_hide();
    p.set_host(nullptr);
  }

  void thePalettePastesAndCounts() {
    FakeHost host;
    veloui::FeedbackPalette& p = veloui::FeedbackPalette::shared();
    p.set_host(&host);
    p.composer.attachments.clear();
    p.composer.draft.clear();
    // Files on the clipboard win over its text.
    const std::string dir = root_ + "/paste";
    std::filesystem::create_directories(dir);
    testshell::spit(dir + "/shot one.png", png_of(16, 16, false));
    testshell::spit(dir + "/b.png", png_of(30, 30, false));
    put_on_clipboard({{"text/uri-list", "file://" + dir + "/shot%20one.png\r\n# a comment\r\nfile://" + dir +
                                            "/b.png\r\nhttps://example.invalid/x.png\r\n"},
                      {velo::kClipboardPlainText, "ignored"}});
    p.paste();
    QCOMPARE(int(p.composer.attachments.size()), 2);
    QVERIFY(!p.text_field.editing);
    const QPointF count = paint_and_find(p, veloui::kHitAttachmentCount);
    QCOMPARE(p.tooltip_at(count.x(), count.y()), std::string("2 of 6 attachments used"));
    // A picture.
    put_on_clipboard({{"image/png", png_of(12, 12, false)}});
    p.paste();
    QCOMPARE(int(p.composer.attachments.size()), 3);
    // Text last: appended to the field, carriage returns gone, cut at 20000 bytes on a character.
    put_on_clipboard({{velo::kClipboardPlainText, "line\r\n" + std::string(19994, 'a') + "\xC3\xA9\xC3\xA9"}});
    p.paste();
    QVERIFY(p.text_field.editing);
    QCOMPARE(int(p.text_field.text.size()), 19999);
    QCOMPARE(p.text_field.text.substr(0, 5), std::string("line\n"));
    // Removing a chip.
    const QPointF chip = paint_and_find(p, veloui::kHitAttachmentChip);
    p.on_mouse_down(chip.x(), chip.y(), 1);
    QCOMPARE(int(p.composer.attachments.size()), 2);
    QCOMPARE(veloui::paths_of_uri_list("file:///a%2Fb\nfile://localhost/c\nfile://elsewhere/d\nfile:///e%00f\n"),
             (std::vector<std::string>{"/a/b", "/c"}));
    p.on_key_down(0x1B, false, false);
    p.composer.attachments.clear();
    p.composer.draft.clear();
    p.set_host(nullptr);
  }
};

QTEST_MAIN(FeedbackWindows)
#include "test_feedback_windows.moc"
