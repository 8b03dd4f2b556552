// The host as velotool drives it, one process per run: the automation variables, read once per
// process and honoured only by a host with a window.
#include <sys/stat.h>

#include <iterator>
#include <vector>

#include "host_fixture.h"

namespace {

using hosttest::HostTest;

// Each test writes a document and a JSON script of steps to scratch files, lets run() start
// velotool on them, then judges the exit status, the printed JSON and the bytes left on disk. The
// paths and the default script are set up in SetUp(), and a test can pass a script of its own
// instead.
class VelotoolHostTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    tool = std::string(VELO_BINARY_DIR) + "/tools/velotool/velotool";
    struct stat st {};
    // A skip raised in SetUp() keeps the test body from running, so the bodies can take the tool
    // and the script for granted.
    if (stat(tool.c_str(), &st) != 0) GTEST_SKIP() << "velotool is not built";
    script = file("save.json", "{\"steps\":[{\"call\":\"save\"},{\"call\":\"undo_depth\"}]}");
  }
  // The JSON velotool printed; its exit status in *status.
  std::string run(const std::string& env, const std::string& args, int* status) {
    // Both env and args go to the shell as written, so callers quote their own paths and values.
    // The tool's error output is dropped to keep the captured text pure JSON.
    return testshell::capture(env + " '" + tool + "' host " + args + " 2>/dev/null", status);
  }
  std::string tool, script;
};

TEST_F(VelotoolHostTest, RotatePageAndUndoStepsServeAutomatedRuns) {
  const std::string original = hosttest::numbered_pages(2);
  struct Case {
    const char* env;
    bool owner;
    const char* kind;  // of the save step
  };
  // The page counts from 1 in a two-page file, so 0, -1 and 3 turn nothing. ' 2xyz' reads as 2:
  // leading space is skipped and the tail ignored. A host without an owner window ignores the
  // variable, and nine undo steps take the rotation back, so in both cases the save has nothing to
  // write.
  const Case cases[] = {
      {"VELO_ROTATE_PAGE=1", true, "\"kind\":1"},  {"VELO_ROTATE_PAGE=' 2xyz'", true, "\"kind\":1"},
      {"VELO_ROTATE_PAGE=1", false, "\"kind\":0"}, {"VELO_ROTATE_PAGE=0", true, "\"kind\":0"},
      {"VELO_ROTATE_PAGE=-1", true, "\"kind\":0"}, {"VELO_ROTATE_PAGE=abc", true, "\"kind\":0"},
      {"VELO_ROTATE_PAGE=3", true, "\"kind\":0"},  {"VELO_ROTATE_PAGE=1 VELO_UNDO_STEPS=9", true, "\"kind\":0"},
  };
  // 512 characters or more count as unset, although the number would read.
  const std::string long_value = "VELO_ROTATE_PAGE='" + std::string(600, ' ') + "1'";
  std::vector<Case> table(std::begin(cases), std::end(cases));
  // The entry holds a pointer into long_value, so that string must outlive the table. Its value is
  // 600 spaces and a digit, 601 characters, past the limit of 512.
  table.push_back({long_value.c_str(), true, "\"kind\":0"});
  for (const auto& c : table) {
    // Written afresh in every round, because the save of the round before may have changed the
    // file.
    const std::string path = file("doc.pdf", original);
    int status = -1;
    // Both variables are removed first so that a value set in the caller's environment cannot leak
    // in; the case's own assignments follow as further arguments of env.
    const std::string out = run(std::string("env -u VELO_ROTATE_PAGE -u VELO_UNDO_STEPS ") + c.env,
                                std::string(c.owner ? "" : "--no-owner ") + "'" + path + "' '" + script + "'", &status);
    EXPECT_EQ(status, 0) << c.env << out;
    EXPECT_NE(out.find(c.kind), std::string::npos) << c.env << " " << c.owner << "\n" << out;
    const std::string saved = hosttest::read_bytes(path);
    // A save appends to the file, so the original bytes must remain as its beginning even when a
    // page was turned. With kind 0 nothing is appended at all.
    EXPECT_EQ(saved.compare(0, original.size(), original), 0) << c.env;
    if (std::string(c.kind) == "\"kind\":0") {
      EXPECT_EQ(saved, original) << c.env;
    }
  }
}

// Status 2 means that the script itself is bad: an unknown call or an argument of the wrong type.
// Status 1 means that the script was sound but something was refused or could not be opened.
TEST_F(VelotoolHostTest, ExitStatusNamesRefusalsAndBadScripts) {
  const std::string path = file("doc.pdf", hosttest::numbered_pages(1));
  int status = -1;
  run("", "--new '" + file("bad.json", "{\"steps\":[{\"call\":\"no_such_slot\"}]}") + "'", &status);
  EXPECT_EQ(status, 2);
  run("", "--new '" + file("bad2.json", "{\"steps\":[{\"call\":\"save_as\",\"path\":7}]}") + "'", &status);
  EXPECT_EQ(status, 2);
  // A malformed argument stops the run as a bad one, naming the call and the argument; it is
  // never taken as a call that was refused.
  const struct {
    const char* step;
    const char* message;
  } malformed[] = {
      {R"({"call":"place_image","bytes_file":"/dev/null","page":1,"x":"10","y":10,"width":5,"height":5})",
       R"(host: place_image: "x" must be a number)"},
      {R"({"call":"crop_pages","pages":[1],"margins":[1,2,3,4]})", R"(host: crop_pages: "margins" must be an object)"},
      {R"({"call":"crop_pages","pages":[1],"margins":{"top":"1"}})", R"(host: crop_pages: "top" must be a number)"},
      {R"({"call":"restyle_markup","page":1,"object":4,"style":{"dash":"3 2"}})",
       R"(host: restyle_markup: "dash" must be a list of numbers)"},
      {R"({"call":"find_text","query":"x","page":1.5})", R"(host: find_text: "page" must be a whole number)"},
  };
  for (const auto& c : malformed) {
    const std::string bad = file("malformed.json", std::string(R"({"steps":[)") + c.step + "]}");
    // The order of the redirections matters: error output is first pointed at the pipe, then
    // normal output is sent to /dev/null. The other way round both would be discarded and err
    // would be empty.
    const std::string err = testshell::capture("'" + tool + "' host --new '" + bad + "' 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 2) << c.step;
    EXPECT_EQ(err, std::string(c.message) + "\n") << c.step;
  }
  // The script is valid, but a new document has no file to save to. The refusal is reported in the
  // JSON, so out can be searched for its reason.
  const std::string out = run("", "--new '" + file("refused.json", "{\"steps\":[{\"call\":\"save\"}]}") + "'", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("never been saved"), std::string::npos) << out;
  run("", "'" + dir + "/missing.pdf' '" + script + "'", &status);
  EXPECT_EQ(status, 1);
}

// The run is expected to end with 1, since the step with the empty page list is refused. The steps
// after it still execute, so the save happens and the file can be examined.
TEST_F(VelotoolHostTest, TurnedAndDuplicatedPageSavesAsAnAppendedUpdate) {
  for (const char* t : {"qpdf", "pdfinfo", "pdftoppm"})
    if (!testshell::tool_exists(t)) GTEST_SKIP() << t << " is not installed";
  const std::string original = hosttest::numbered_pages(2);
  const std::string path = file("doc.pdf", original);
  const std::string steps = file(
      "pages.json",
      "{\"steps\":[{\"call\":\"rotate_pages\",\"pages\":[1],\"degrees\":90},{\"call\":\"duplicate_pages\","
      "\"pages\":[1]},{\"call\":\"page_count\"},{\"call\":\"page_order_entry\",\"position\":2},"
      "{\"call\":\"rotate_pages\",\"pages\":[],\"degrees\":90},{\"call\":\"save\"}]}");
  int status = -1;
  const std::string out = run("", "'" + path + "' '" + steps + "'", &status);
  EXPECT_EQ(status, 1) << "the empty list is refused\n" << out;
  EXPECT_NE(out.find("\"result\":3"), std::string::npos) << out;
  EXPECT_NE(out.find("\"result\":90"), std::string::npos) << out;
  const std::string saved = hosttest::read_bytes(path);
  EXPECT_EQ(saved.compare(0, original.size(), original), 0) << "the original stays a prefix";
  EXPECT_EQ(std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str()), 0);
  std::string info;
  // pdfinfo pads its columns. Each run of spaces is cut down to one, so "Pages:" followed by many
  // spaces and 3 can be found as "Pages: 3".
  for (char c : testshell::capture("pdfinfo -f 1 -l 3 '" + path + "'", &status))
    if (c != ' ' || info.empty() || info.back() != ' ') info += c;
  EXPECT_NE(info.find("Pages: 3"), std::string::npos) << info;
  EXPECT_NE(info.find("Page 1 rot: 90"), std::string::npos) << info;
  EXPECT_NE(info.find("Page 2 rot: 90"), std::string::npos) << info;
  EXPECT_NE(info.find("Page 3 rot: 0"), std::string::npos) << info;
  // Page 2 draws as page 1.
  const std::string one = testshell::capture("pdftoppm -r 20 -gray -f 1 -l 1 '" + path + "'", &status);
  const std::string two = testshell::capture("pdftoppm -r 20 -gray -f 2 -l 2 '" + path + "'", &status);
  // Two failed renderings would both be empty and compare equal, so the picture has to hold
  // something first.
  EXPECT_FALSE(one.empty());
  EXPECT_EQ(one, two);

  // Undoing every step and saving gives the original bytes back.
  const std::string again = file("again.pdf", original);
  // The rotation and the duplication are one undo step each, so two undos return to the opened
  // state and the save leaves the file as it was.
  const std::string undone = file(
      "undone.json",
      "{\"steps\":[{\"call\":\"rotate_pages\",\"pages\":[1],\"degrees\":90},{\"call\":\"duplicate_pages\","
      "\"pages\":[1]},{\"call\":\"undo\"},{\"call\":\"undo\"},{\"call\":\"save\"}]}");
  run("", "'" + again + "' '" + undone + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(hosttest::read_bytes(again), original);
}

}  // namespace
