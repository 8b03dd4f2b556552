// The dumps' one escaper and one writer: every byte class of the escaping rule, the text read
// back by python's json as the string it was, and the file replaced whole (a shorter text leaves
// no tail, a failed write keeps the old file and leaves nothing beside it).
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "app/shell/dump_writer.h"
#include "common/scoped_env.h"
#include "common/shell.h"

TEST(DumpWriter, TheEscapingRuleByteByByte) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"line\nbreak\r\ttab", "line break  tab"},
      {std::string("nul\0x\x1F", 6), "nul x "},
      {"del\x7F", "del\x7F"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x93\x84", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x93\x84"},
      // Bytes of a Latin-1 file name, a lone continuation byte, a cut sequence, a surrogate.
      {"r\xE9sum\xE9.pdf", "r\xEF\xBF\xBDsum\xEF\xBF\xBD.pdf"},
      {"a\x80z", "a\xEF\xBF\xBDz"},
      {"cut\xE2\x80", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(json_quote_escape(c.in), c.out) << c.in;
  EXPECT_EQ(json_string_array({}), "[]");
  EXPECT_EQ(json_string_array({"a", "b\"c"}), "[\"a\",\"b\\\"c\"]");
  EXPECT_EQ(json_argb_hex(0xFF0078D4u), "FF0078D4");
  EXPECT_EQ(json_argb_hex(0x0000000Au), "0000000A");
  EXPECT_EQ(json_fixed2(1.005), "1.00");
  EXPECT_EQ(json_fixed2(-0.5), "-0.50");
  EXPECT_EQ(json_fixed4(96), "96.0000");
}

TEST(DumpWriter, PythonReadsEveryEscapedTextBack) {
  if (!testshell::tool_exists("python3")) GTEST_SKIP() << "no python3";
  const std::string dir = testshell::temp_dir("velo-dump-escape");
  std::string all;
  for (int c = 1; c < 256; ++c) all += char(c);
  const std::string json = "{\"t\":" + json_quoted(all) + ",\"n\":" + json_quoted("r\xE9sum\xE9") + "}";
  ASSERT_TRUE(write_dump_file(dir + "/d.json", json));
  const std::string check = testshell::capture(
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1],encoding=\"utf-8\",errors=\"strict\")); "
      "e=\" \"*31+\"\".join(map(chr,range(32,128)))+\"\\ufffd\"*128; "
      "print(d[\"t\"]==e, d[\"n\"]==\"r\\ufffdsum\\ufffd\")' '" +
      dir + "/d.json'");
  // 31 controls as spaces, printable ASCII and DEL as they are, 128 bytes that are not UTF-8.
  EXPECT_EQ(check, "True True\n");
  testshell::remove_dir(dir);
}

TEST(DumpWriter, FilesAreReplacedWholeAndAFailedWriteKeepsTheOld) {
  const std::string dir = testshell::temp_dir("velo-dump-write");
  const std::string path = dir + "/menu.json";
  ASSERT_TRUE(write_dump_file(path, "[{\"id\":40000,\"title\":\"a long text\"}]"));
  ASSERT_TRUE(write_dump_file(path, "[]"));
  EXPECT_EQ(testshell::slurp(path), "[]");
  // A folder that does not exist, and an empty path: nothing happens, nothing is reported.
  EXPECT_FALSE(write_dump_file(dir + "/missing/menu.json", "[]"));
  EXPECT_FALSE(write_dump_file("", "[]"));
  // The target made a folder: the write fails and the folder and its file stay.
  std::filesystem::create_directory(dir + "/busy");
  testshell::spit(dir + "/busy/keep", "k");
  EXPECT_FALSE(write_dump_file(dir + "/busy", "{}"));
  EXPECT_EQ(testshell::slurp(dir + "/busy/keep"), "k");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 2u) << "a temporary file was left beside the dumps";
  testshell::remove_dir(dir);
}

// A reader polling a dump tells a new write by the file's inode; a dump named by a link goes to
// the file the link names; a name as long as the folder allows still gets its temporary beside it.
TEST(DumpWriter, EachWriteIsANewFileWhereverTheNameLeads) {
  const std::string dir = testshell::temp_dir("velo-dump-targets");
  struct stat before {}, after {};
  const std::string plain = dir + "/status.json";
  ASSERT_TRUE(write_dump_file(plain, "{\"a\":1}"));
  ASSERT_EQ(::stat(plain.c_str(), &before), 0);
  ASSERT_TRUE(write_dump_file(plain, "{\"a\":1}"));
  ASSERT_EQ(::stat(plain.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "the same text written again is still a new file";

  std::filesystem::create_directory(dir + "/real");
  std::filesystem::create_symlink(dir + "/real/menu.json", dir + "/menu.json");
  ASSERT_TRUE(write_dump_file(dir + "/menu.json", "[1]"));
  ASSERT_TRUE(write_dump_file(dir + "/menu.json", "[2]"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/menu.json"));
  EXPECT_EQ(testshell::slurp(dir + "/real/menu.json"), "[2]");

  const std::string longest = dir + "/" + std::string(255 - 5, 'd') + ".json";
  ASSERT_TRUE(write_dump_file(longest, "{}"));
  EXPECT_EQ(testshell::slurp(longest), "{}");

  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 4u) << "a temporary file was left beside the dumps";
  std::size_t inside = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir + "/real")) ++inside;
  EXPECT_EQ(inside, 1u);
  testshell::remove_dir(dir);
}

// The window's dumps are written on a thread of their own: once the queue is finished each path
// holds the last text asked for it, a write made at once comes after every queued one, and no
// temporary file is left whatever the interleaving.
TEST(DumpWriter, QueuedWritesLandNewestLastAndBeforeAWriteMadeAtOnce) {
  const std::string dir = testshell::temp_dir("velo-dump-queue");
  const std::string names[] = {dir + "/menu.json", dir + "/header.json", dir + "/palettes.json"};
  for (int round = 0; round < 300; ++round)
    post_dump_file(names[round % 3], "{\"round\":" + std::to_string(round) + "}");
  post_dump_file("", "{}");  // no file: nothing
  finish_dump_writes();
  EXPECT_EQ(testshell::slurp(names[0]), "{\"round\":297}");
  EXPECT_EQ(testshell::slurp(names[1]), "{\"round\":298}");
  EXPECT_EQ(testshell::slurp(names[2]), "{\"round\":299}");
  // Queued, then written at once with nothing finished in between: the later text stays.
  for (int round = 0; round < 50; ++round) {
    post_dump_file(names[0], "[\"queued\"]");
    post_dump_file(names[1], "[\"queued\"]");
    ASSERT_TRUE(write_dump_file(names[0], "[\"at once\"]"));
    EXPECT_EQ(testshell::slurp(names[0]), "[\"at once\"]") << round;
    EXPECT_EQ(testshell::slurp(names[1]), "[\"queued\"]") << "an earlier queued write lands first";
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 3u) << "a temporary file was left beside the dumps";
  testshell::remove_dir(dir);
}

// A dump whose text is made on the writers' thread keeps the queue's rules: a newer one for its
// path takes the waiting one's place (whose text is then never made), written and made texts of
// one path follow each other in the order asked, and a write made at once still comes last.
TEST(DumpWriter, TextsMadeOnTheWritersThreadKeepTheQueuesOrder) {
  const std::string dir = testshell::temp_dir("velo-dump-made");
  const std::string held = dir + "/held.json", pages = dir + "/pages.json";
  // The writer held inside the making of another path's text, so what follows waits in the queue.
  std::mutex m;
  std::condition_variable cv;
  bool making = false, go = false;
  std::atomic<int> made_first{0}, made_second{0};
  post_dump_made(held, [&] {
    std::unique_lock lock(m);
    making = true;
    cv.notify_all();
    cv.wait(lock, [&] { return go; });
    return std::string("{\"held\":true}");
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return making; });
  }
  post_dump_made(pages, [&] {
    ++made_first;
    return std::string("{\"n\":1}");
  });
  post_dump_made(pages, [&] {
    ++made_second;
    return std::string("{\"n\":2}");
  });
  post_dump_made("", [] { return std::string("{}"); });  // no file: nothing
  {
    std::lock_guard lock(m);
    go = true;
  }
  cv.notify_all();
  finish_dump_writes();
  EXPECT_EQ(testshell::slurp(held), "{\"held\":true}");
  EXPECT_EQ(testshell::slurp(pages), "{\"n\":2}");
  EXPECT_EQ(made_first.load(), 0) << "a text replaced while it waited was made";
  EXPECT_EQ(made_second.load(), 1);
  // Made, then written as a text, then made again: the last asked lands; at once after them, it.
  for (int round = 0; round < 50; ++round) {
    post_dump_made(pages, [] { return std::string("[\"made\"]"); });
    post_dump_file(pages, "[\"text\"]");
    finish_dump_writes();
    EXPECT_EQ(testshell::slurp(pages), "[\"text\"]") << round;
    post_dump_file(pages, "[\"text\"]");
    post_dump_made(pages, [] { return std::string("[\"made\"]"); });
    finish_dump_writes();
    EXPECT_EQ(testshell::slurp(pages), "[\"made\"]") << round;
    post_dump_made(held, [] { return std::string("[\"queued\"]"); });
    ASSERT_TRUE(write_dump_file(held, "[\"at once\"]"));
    EXPECT_EQ(testshell::slurp(held), "[\"at once\"]") << round;
  }
  testshell::remove_dir(dir);
}

TEST(DumpWriter, AVariableNamesAFileOnlyWhenItHasOneTo1023Bytes) {
  {
    testenv::ScopedEnv unset("VELO_MENU_DUMP", std::nullopt);
    EXPECT_EQ(dump_target("VELO_MENU_DUMP"), "");
  }
  {
    testenv::ScopedEnv empty("VELO_MENU_DUMP", "");
    EXPECT_EQ(dump_target("VELO_MENU_DUMP"), "");
  }
  {
    testenv::ScopedEnv longest("VELO_MENU_DUMP", std::string(1023, 'a'));
    EXPECT_EQ(dump_target("VELO_MENU_DUMP").size(), 1023u);
  }
  {
    testenv::ScopedEnv too_long("VELO_MENU_DUMP", std::string(1024, 'a'));
    EXPECT_EQ(dump_target("VELO_MENU_DUMP"), "");
  }
}

// The window's thread wakes the dumps' writer at every menu state: the writer is of the batch
// class, which takes no running thread's core when woken.
TEST(DumpWriter, TheWriterTheWindowWakesTakesNoCoreFromIt) {
  if (sched_getscheduler(0) != SCHED_OTHER) GTEST_SKIP() << "the test runs in another scheduling class";
  const std::string dir = testshell::temp_dir("velo-dump-class");
  post_dump_file(dir + "/menu.json", "{}");
  finish_dump_writes();  // the writer has run, so it has set itself up
  int writers = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != "velo-dumps") continue;
    ++writers;
    EXPECT_EQ(sched_getscheduler(std::stoi(task.path().filename().string())), SCHED_BATCH);
  }
  EXPECT_EQ(writers, 1);
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "the window's thread changed class";
  testshell::remove_dir(dir);
}
