// The updater's dialogs on the dialog host (Qt's off-screen platform): the manual check against a
// feed on 127.0.0.1 ends in the window's alert; the offer shows its release notes and answers
// with the button; the progress sheet follows a real staging run of a signed package into the
// "Ready to Install" question; closing the sheet cancels a download; a sheet still queued behind
// another dialog is closed without touching that dialog.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "app/dialogs/async_dialogs.h"
#include "app/feedback/widgets/dialog_harness.h"
#include "app/updater/updater_dialogs.h"
#include "common/mock_process.h"
#include "common/shell.h"
#include "foundation/json.h"
#include "foundation/settings.h"
#include "services/updater/check.h"
#include "services/updater/handoff.h"
#include "services/updater/staging.h"
#include "services/updater/state.h"

using namespace velowinui;

namespace {

using dialogharness::control;
using dialogharness::pump;
using dialogharness::shown;
using dialogharness::title;

std::string make_package_py() { return std::string(VELO_SOURCE_DIR) + "/tests/updater/make_package.py"; }

}  // namespace

// The slots run in the order they are declared and share one server, feed, key and window. They
// also share the updater's global state and its log, which nothing here empties between tests, so
// a test that expects a log line to be absent has to come before the one that causes it.
class UpdaterDialogs : public QObject {
  Q_OBJECT

 private:
  // `site_` is the folder the server hands out and `key_` the text of the public key. Everything
  // the tests write lies below `root_`, so removing that one folder at the end clears it all.
  std::string root_, site_, key_;
  std::unique_ptr<testshell::MockProcess> server_;
  WindowId window_ = kNoWindow;

  // The port is known only once the server runs, so nothing may call this before `server_` is set;
  // that includes `publish`, which writes the package's address into the feed.
  std::string url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + "/" + name;
  }
  // A signed package of version 26.15 (build 18) holding a program, and a feed offering it.
  velowin::JsonValue publish() {
    testshell::spit(root_ + "/velomark", "#!/bin/sh\nexit 0\n");
    // The tool prints a JSON object about the zip it wrote. Its length and signature are copied
    // into the feed item below, so the feed describes the very bytes the server will send.
    const std::string out = testshell::capture("python3 " + testshell::q(make_package_py()) + " package --key " +
                                               testshell::q(root_ + "/keys/private.pem") +
                                               " --version 26.15 --build 18 --top app -o " +
                                               testshell::q(site_ + "/update-26.15.zip") + " velomark=" +
                                               testshell::q(root_ + "/velomark"));
    velowin::JsonValue info;
    velowin::json_parse(out, &info, nullptr);
    velowin::JsonValue item = velowin::JsonValue::object();
    // `version` carries the build number 18, while `short_version` carries the 26.15 that the
    // dialogs show.
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"title", "Velomark 26.15"}, {"version", "18"}, {"short_version", "26.15"}, {"os", "linux"},
             {"url", url("update-26.15.zip")}, {"description", "<ul><li>Faster</li><li>Smaller</li></ul>"}})
      velowin::json_set_member(item, k, velowin::JsonValue(v));
    velowin::json_set_member(item, "length", velowin::JsonValue(*velowin::json_find_member(info, "length")));
    velowin::json_set_member(item, "signature", velowin::JsonValue(*velowin::json_find_member(info, "signature")));
    // The whole item travels as one command-line argument; quoting it keeps the shell from reading
    // the quotes and angle brackets of the release notes.
    testshell::capture("python3 " + testshell::q(make_package_py()) + " feed -o " + testshell::q(site_ + "/appcast.xml") +
                       " " + testshell::q(velowin::json_dump(item)));
    return info;
  }
  std::string log_text() const { return testshell::slurp(root_ + "/data/velomark/updates/updater.log"); }

 private slots:
  // The order matters: the folders and the config and data homes come first, then the keys, then
  // the server, and `publish` last because it needs both the private key and the server's port.
  void initTestCase() {
    root_ = testshell::temp_dir("updater-dialogs");
    site_ = root_ + "/site";
    std::filesystem::create_directories(site_);
    settings_set_config_home_for_testing(root_ + "/config");
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    testshell::capture("python3 " + testshell::q(make_package_py()) + " key " + testshell::q(root_ + "/keys"));
    // The file ends in a line break that is not part of the key, so it is cut off before the text
    // is used as `public_key`.
    key_ = testshell::slurp(root_ + "/keys/public.b64");
    while (!key_.empty() && (key_.back() == '\n' || key_.back() == '\r')) key_.pop_back();
    server_ = std::make_unique<testshell::MockProcess>(
        std::vector<std::string>{std::string(VELO_SOURCE_DIR) + "/tests/updater/serve_folder.py", site_,
                                 root_ + "/port"},
        root_ + "/port");
    QVERIFY(server_->port() > 0);
    setenv("VELO_UPDATE_FEED", url("appcast.xml").c_str(), 1);
    window_ = dialogharness::start();
    // The window's message reaches the updater on a later turn, as the window procedure's would.
    veloupdate::updater_ui().post = [](veloupdate::WindowId w, std::uint64_t wparam, std::int64_t lparam) {
      // The values are captured by copy because the posted call runs after this lambda has
      // returned.
      velowin::dialog_post_ui([=] { veloupdate::on_message(w, wparam, lparam); });
    };
    // The alerts and questions as the commands fill them in the program.
    veloupdate::updater_ui().alert = [](veloupdate::WindowId w, const std::string& t, const std::string& text) {
      velowin::dialog_alert_async(w, t, text, {});
    };
    veloupdate::updater_ui().confirm = [](veloupdate::WindowId w, const veloupdate::ConfirmRequest& r,
                                          std::function<void(bool)> done) {
      velowin::dialog_confirm_async(w, r.title, r.message, r.informative, r.ok_label, r.cancel_label,
                                    r.cancel_is_default, std::move(done));
    };
    veloupdate::install_updater_dialogs();
    publish();
  }
  // The updater stops first, while the dialog host and the server it may still be using exist; the
  // folder goes last, since the server reads from it and the log is written there.
  void cleanupTestCase() {
    veloupdate::shutdown();
    dialogharness::stop();
    server_.reset();
    testshell::remove_dir(root_);
  }
  // Runs after a failed test too. A failing QVERIFY leaves its slot at once, perhaps with a dialog
  // still up, which would otherwise be the one `shown` finds in the next test.
  void cleanup() {
    abandon_dialogs();
    pump();
  }

  void aManualCheckEndsInTheWindow() {
    // This build carries no update key: the check finds 26.15 and says why it is not offered.
    veloupdate::check_for_updates(window_, true);
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 15000);
    const velowin::DlgDump dump = velowin::dialog_dump();
    QCOMPARE(dump.title, std::string("Velomark"));
    // Both parts are joined so that the searches below hold whichever of the two carries a
    // sentence.
    const std::string text = dump.message + "|" + dump.informative;
    QVERIFY2(text.find("A new version of Velomark is available!") != std::string::npos, text.c_str());
    QVERIFY(text.find("Velomark 26.15 is now available \xE2\x80\x94 you have 26.14.") != std::string::npos);
    QVERIFY(text.find("This build has no update key: updates are disabled.") != std::string::npos);
    QVERIFY(log_text().find("update available but This build has no update key") != std::string::npos);
  }

  void theOfferShowsItsNotesAndAnswers() {
    veloupdate::CheckResult feed = veloupdate::read_feed(url("appcast.xml"));
    QVERIFY2(feed.ok, feed.error.c_str());
    QCOMPARE(int(feed.items.size()), 1);
    // The count stands beside the answer so that a callback run twice, or not at all, is caught as
    // well as a wrong answer.
    int answers = 0;
    bool answer = false;
    veloupdate::offer_update(window_, feed.items[0], [&](bool install) {
      ++answers;
      answer = install;
    });
    QVERIFY(shown());
    QCOMPARE(title(), QString("Velomark"));
    const velowin::DlgDump dump = velowin::dialog_dump();
    QCOMPARE(dump.message, std::string("A new version of Velomark is available!"));
    QVERIFY(dump.informative.find("\nWould you like to install it now?") != std::string::npos);
    QCOMPARE(dump.buttons, (std::vector<std::string>{"Install Update", "Later"}));
    auto* notes = control<QPlainTextEdit>("release_notes");
    QVERIFY(notes);
    QVERIFY(notes->isReadOnly());
    QVERIFY(notes->toPlainText().contains("Faster"));
    QVERIFY(notes->toPlainText().contains("Smaller"));
    // Closing the dialog without choosing a button has to count as Later: one call, with false.
    shown()->close->click();
    pump();
    QCOMPARE(answers, 1);
    QVERIFY(!answer);
    // Without notes but with a link: the plain question names the link.
    veloupdate::AppcastItem item = feed.items[0];
    // The same item is offered again with its notes removed. The link is only compared as text,
    // and a name under .invalid never resolves.
    item.description.clear();
    item.release_notes_link = "https://example.invalid/notes";
    veloupdate::offer_update(window_, item, [&](bool install) {
      ++answers;
      answer = install;
    });
    QVERIFY(shown());
    QVERIFY(!control<QPlainTextEdit>("release_notes"));
    QVERIFY(velowin::dialog_dump().informative.find("\n\nRelease notes: https://example.invalid/notes") !=
            std::string::npos);
    shown()->primary->click();
    pump();
    QCOMPARE(answers, 2);
    QVERIFY(answer);
  }

  void theProgressSheetFollowsAStagingRunToTheInstallQuestion() {
    const veloupdate::CheckResult feed = veloupdate::read_feed(url("appcast.xml"));
    QVERIFY(feed.ok);
    // What start_staging does, with the test's key in place of the build's.
    veloupdate::staging_busy = true;
    veloupdate::cancel_requested = false;
    veloupdate::progress_phase = 0;
    veloupdate::bytes_done = 0;
    veloupdate::bytes_total = feed.items[0].length;
    // The sheet goes up before the worker starts, so that even a very quick outcome finds a sheet
    // to close.
    veloupdate::show_progress(window_);
    QVERIFY(veloupdate::sheet_shown);
    QVERIFY(shown());
    QCOMPARE(title(), QString("Velomark Update"));
    QVERIFY(!shown()->primary);  // only Cancel
    QVERIFY(control<QProgressBar>("update_progress"));
    veloupdate::StageOptions options;
    options.public_key = key_;
    const veloupdate::AppcastItem item = feed.items[0];
    // The thread works on its own copies of the item and options. Assigning to a `std::thread`
    // that is still joinable ends the program, so no earlier worker may be left unjoined here.
    veloupdate::worker_thread = std::thread([item, options, this] { veloupdate::stage_update(window_, item, options); });
    // The outcome closes the sheet and asks whether to install.
    QTRY_VERIFY_WITH_TIMEOUT(shown() && title() == "Velomark" && !veloupdate::sheet_shown, 20000);
    const velowin::DlgDump dump = velowin::dialog_dump();
    QCOMPARE(dump.message, std::string("Ready to Install"));
    QCOMPARE(dump.informative, std::string("Velomark 26.15 has been downloaded and verified. Velomark will quit and "
                                           "relaunch with the new version."));
    QCOMPARE(dump.buttons, (std::vector<std::string>{"Install and Relaunch", "Later"}));
    shown()->close->click();
    pump();
    const std::string log = log_text();
    QVERIFY(log.find("signature OK (Ed25519, ") != std::string::npos);
    QVERIFY(log.find("ready to install: ") != std::string::npos);
    QVERIFY(log.find("install postponed by the user (Later)") != std::string::npos);
    // The outcome closes the sheet by itself, and that must not be logged as the user cancelling.
    QVERIFY(log.find("download cancelled by the user (sheet)") == std::string::npos);
    // By the time the question has been answered the updater has joined its worker, leaving the
    // variable free for another run.
    QVERIFY(!veloupdate::worker_thread.joinable());
  }

  // No worker runs here; the test plays its part by writing the shared progress values and calling
  // `refresh_progress`.
  void closingTheSheetCancelsTheDownload() {
    veloupdate::staging_busy = true;
    veloupdate::cancel_requested = false;
    veloupdate::progress_phase = 0;
    veloupdate::bytes_done = 0;
    veloupdate::bytes_total = 0;
    veloupdate::show_progress(window_);
    QVERIFY(shown());
    auto* bar = control<QProgressBar>("update_progress");
    QCOMPARE(bar->maximum(), 0);  // size unknown: indeterminate
    // The bar counts in thousandths: 1000000 of 4000000 bytes gives 250 of 1000. The label counts
    // a megabyte as 1000000 bytes; with 1048576 the total would read 3.8.
    veloupdate::bytes_total = 4000000;
    veloupdate::bytes_done = 1000000;
    veloupdate::refresh_progress();
    pump();
    QCOMPARE(bar->maximum(), 1000);
    QCOMPARE(bar->value(), 250);
    QCOMPARE(control<QLabel>("update_progress_line")->text(), QString("1.0 MB of 4.0 MB"));
    // The byte counts still say a quarter, yet the bar must be full: in this phase it no longer
    // follows them.
    veloupdate::progress_phase = 1;
    veloupdate::refresh_progress();
    pump();
    QCOMPARE(bar->value(), 1000);
    QCOMPARE(control<QLabel>("update_progress_line")->text(), QString::fromUtf8("Verifying update…"));
    // Back to the download phase, so that the close below happens during a download.
    veloupdate::progress_phase = 0;
    shown()->close->click();
    pump();
    QVERIFY(veloupdate::cancel_requested);
    QVERIFY(!veloupdate::sheet_shown);
    QVERIFY(log_text().find("download cancelled by the user (sheet)") != std::string::npos);
    // With no worker to finish the run, the flags are put back by hand; being global, they would
    // carry over into the next test.
    veloupdate::staging_busy = false;
    veloupdate::cancel_requested = false;
  }

  void aQueuedSheetClosesWithoutClosingTheDialogBeforeIt() {
    int alerts = 0;
    velowin::dialog_alert_async(window_, std::string("Another"), std::string("Still here"), [&] { ++alerts; });
    QVERIFY(shown());
    veloupdate::staging_busy = true;
    veloupdate::show_progress(window_);
    // The flag is already true while the sheet is only queued, so it means that the sheet was
    // asked for, not that it is on the screen.
    QVERIFY(veloupdate::sheet_shown);
    QCOMPARE(title(), QString("Another"));  // the sheet waits behind the alert
    veloupdate::staging_busy = false;
    veloupdate::close_progress();
    // The pause gives a wrongly aimed close time to take effect; the alert must still be there
    // with its callback not yet run.
    pump(50);
    QCOMPARE(title(), QString("Another"));
    QCOMPARE(alerts, 0);
    // Answering the alert gives the queued sheet its turn.
    shown()->primary->click();
    pump(50);
    QCOMPARE(alerts, 1);
    // The sheet opened and closed itself at once.
    QTRY_VERIFY_WITH_TIMEOUT(!shown(), 2000);
  }
};

QTEST_MAIN(UpdaterDialogs)
#include "test_updater_dialogs.moc"
