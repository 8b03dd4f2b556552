// A refused retyping in the real program: a word whose letters the file places in two pieces (a
// Td between them) is selected with the text tool and a word typed over it under the virtual X
// server (xdotool). One alert opens, with the reason in the catalogue's words, and nothing is
// queued behind it; Enter after it adds none; a new attempt is a new action with its own alert.
// The dialog dump (VELO_DIALOG_DUMP) is each step's handshake, the log counts the alerts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/pdf_builder.h"
#include "common/shell.h"
#include "xrun.h"

namespace {

using opsx::XRun;

// The driver's waits on the dialog dump `d`, each bounded by the drivers' shared limits: the
// first dump, the dialog open, the dialog gone.
std::string waits(const XRun& run, const std::string& d) {
  return "wait_for() { " + opsx::kXWait + " --limit $1 --log " + testshell::q(run.path("driver.log")) + " json " + d +
         " \"$2\"; }\n"
         "dumped() { wait_for show True; }\n"
         "shown() { wait_for step \"d['open']\"; }\n"
         "gone() { wait_for step \"not d['open']\"; }\n";
}

}  // namespace

TEST(TextRefusalX, ATypedWordGivesOneAlertWithItsReason) {
  if (!opsx::have_x_tools()) GTEST_SKIP() << "xvfb-run, xdotool or poppler is missing";
  XRun run;
  const std::string doc = run.path("pieces.pdf"), dump = run.path("dialog.json");
  std::ofstream(doc, std::ios::binary) << testpdf::one_page_pdf(
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>",
      "BT /F1 20 Tf 100 700 Td (Hel) Tj 30 0 Td (lo world) Tj ET");
  // Each wait is bounded by the drivers' shared limits; the dump is rewritten whole on every
  // change of the open dialog.
  const std::string d = testshell::q(dump);
  const std::string driver =
      waits(run, d) +
      "dumped\n"
      "xdotool type --delay 20 Howdy\n"
      "shown && cp " + d + " " + testshell::q(run.path("first.json")) + "\n"
      "xdotool key Return\n"
      "gone\n"
      "xdotool key Return\n"
      "xdotool type q\n"
      "shown && cp " + d + " " + testshell::q(run.path("second.json")) + "\n"
      "kill $PROGRAM_PID\n";
  run.go({{"VELO_OPEN_DOC", doc},
          // A drag across "Hello" with the text tool: the selection spans both pieces.
          {"VELO_TOOL_GESTURE", "tool_text;101,85;144,85"},
          {"VELO_DIALOG_DUMP", dump}},
         driver);
  const std::string reason =
      "The selection crosses a point where the file places its text anew, so it can\u2019t be rewritten in one piece. "
      "Edit the words on each side of it separately.";
  const opsx::JsonValue first = opsx::read_json(run.path("first.json")), second = opsx::read_json(run.path("second.json"));
  EXPECT_EQ(opsx::at(first, "title").text, "Text cannot be edited") << run.log << testshell::slurp(run.path("driver.log"));
  EXPECT_EQ(opsx::at(first, "informative").text, reason);
  EXPECT_EQ(opsx::at(first, "queued").number, 0) << "no second alert behind the first";
  EXPECT_EQ(opsx::at(second, "informative").text, reason);
  EXPECT_EQ(opsx::at(second, "queued").number, 0);
  // Two actions, two alerts: the typed word and the later "q"; the Enter between them none.
  const std::string line = "PDF alert (CO-1209): Text cannot be edited \xE2\x80\x94 " + reason;
  size_t count = 0;
  for (size_t at = run.log.find(line); at != std::string::npos; at = run.log.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << run.log;
  EXPECT_EQ(run.log.find("PDF alert (CO-1209): Text cannot be edited \xE2\x80\x94 This text can"), std::string::npos);
}

// The rest of a typed phrase, its spaces among them, reaches the alert that its first letter
// opened: it answers nothing (a space does not press OK, so the letters after it start no second
// attempt with an alert of its own), and the Return the user gives after reading it closes it.
TEST(TextRefusalX, TheTypingAfterARefusalDoesNotAnswerItsAlert) {
  if (!opsx::have_x_tools()) GTEST_SKIP() << "xvfb-run, xdotool or poppler is missing";
  XRun run;
  const std::string doc = run.path("pieces.pdf"), dump = run.path("dialog.json");
  std::ofstream(doc, std::ios::binary) << testpdf::one_page_pdf(
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>",
      "BT /F1 20 Tf 100 700 Td (Hel) Tj 30 0 Td (lo world) Tj ET");
  const std::string d = testshell::q(dump);
  const std::string driver =
      waits(run, d) +
      "dumped\n"
      // The phrase typed on once its first letter's alert is up: one invocation, so that nothing
      // but the typing's own delay parts its keys.
      "xdotool key H\n"
      "shown && cp " + d + " " + testshell::q(run.path("during.json")) + "\n"
      "xdotool key --delay 30 o w d y space t h e r e comma space s o space s o\n"
      // The pause of one who reads it; the typing has reached the program by then, or the alert
      // is simply found open either way.
      "sleep 1\n"
      "cp " + d + " " + testshell::q(run.path("read.json")) + "\n"
      "xdotool key Return\n"
      "gone && cp " + d + " " + testshell::q(run.path("after.json")) + "\n"
      "kill $PROGRAM_PID\n";
  run.go({{"VELO_OPEN_DOC", doc},
          {"VELO_TOOL_GESTURE", "tool_text;101,85;144,85"},
          {"VELO_DIALOG_DUMP", dump}},
         driver);
  const std::string reason =
      "The selection crosses a point where the file places its text anew, so it can\u2019t be rewritten in one piece. "
      "Edit the words on each side of it separately.";
  const opsx::JsonValue during = opsx::read_json(run.path("during.json"));
  EXPECT_EQ(opsx::at(during, "informative").text, reason) << run.log << testshell::slurp(run.path("driver.log"));
  EXPECT_TRUE(opsx::at(opsx::read_json(run.path("read.json")), "open").boolean) << "the typing answered it";
  EXPECT_FALSE(opsx::at(opsx::read_json(run.path("after.json")), "open").boolean) << "the Return after it closes it";
  const std::string line = "PDF alert (CO-1209): Text cannot be edited \xE2\x80\x94 " + reason;
  size_t count = 0;
  for (size_t at = run.log.find(line); at != std::string::npos; at = run.log.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << "one alert for the whole phrase: " << run.log;
}
