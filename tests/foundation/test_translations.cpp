/*
 * Checks the interface texts in three steps: the sorted English message table, the choice of a
 * language from codes, environment and settings, and the texts and numbers given back in that
 * language. The chosen language is state shared by the whole process, so a test first calls
 * set_ui_language and then reads through the tr functions, and the Translations fixture puts
 * English back afterwards. Expected values are written by hand where that is practical. For plural
 * forms and byte sizes they come from a referee instead: msgfmt compiles the PO files and a small
 * Python script reads them, so both tools must be installed for those tests to pass.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "foundation/settings.h"
#include "foundation/translations.h"

namespace {

// Saves and restores the locale variables the language choice reads.
class LocaleEnv {
 public:
  // Each value is copied into a string before it is unset, because the pointer from getenv need
  // not stay valid once the environment changes. A variable that was not set is kept as nullopt,
  // which differs from one set to an empty text.
  LocaleEnv() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
  }
  // Entry i of saved_ belongs to kNames[i]. Variables that were absent at the start are unset
  // again, so values a test added do not reach the next test.
  ~LocaleEnv() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) ::setenv(kNames[i], saved_[i]->c_str(), 1);
      else ::unsetenv(kNames[i]);
    }
  }
  static void set(const char* name, const char* value) { ::setenv(name, value, 1); }

 private:
  // The order ties these names to saved_, which the constructor fills and the destructor reads by
  // the same index.
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

class Translations : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so a failure in the middle of a German or Russian
  // test does not leave that language to the tests after it.
  void TearDown() override { veloui::set_ui_language("en"); }
};

}  // namespace

TEST_F(Translations, MessageTableIsStrictlySortedForBinarySearch) {
  const int n = veloui::english_message_count();
  // Which messages there are is checked against the sources (Translations.keys_are_the_shown_texts).
  ASSERT_GE(n, 3);
  // The comparison is strict, so a duplicate message fails as well as a wrong order. strcmp
  // compares bytes as unsigned values, which makes this byte order and not the order of any
  // locale.
  for (int i = 1; i < n; ++i)
    ASSERT_LT(std::strcmp(veloui::english_message(i - 1), veloui::english_message(i)), 0)
        << "at " << i << ": " << veloui::english_message(i);
  // A newline is byte 0x0A, lower than any printable character, so messages that begin with line
  // breaks come first.
  EXPECT_EQ(std::strncmp(veloui::english_message(0), "\n\n", 2), 0);
  // These three begin with byte 0xE2, above all ASCII, so they sort last. Among themselves the
  // next bytes decide: 8F B3 for the hourglass, then 9C 93 for the tick and 9C 97 for the cross.
  EXPECT_STREQ(veloui::english_message(n - 3), "⏳ queued");
  EXPECT_STREQ(veloui::english_message(n - 2), "✓ sent");
  EXPECT_STREQ(veloui::english_message(n - 1), "✗ failed");
  // Positions just outside 0 to n - 1 answer with null, so a caller may probe the ends without
  // checking first.
  EXPECT_EQ(veloui::english_message(n), nullptr);
  EXPECT_EQ(veloui::english_message(-1), nullptr);
  // Every message is found at its own position, including ones whose order a rename changed.
  for (int i = 0; i < n; ++i) ASSERT_EQ(veloui::english_index(veloui::english_message(i)), i);
  EXPECT_GE(veloui::english_index("Velomark is still running, so the update was not installed. "
                                  "Quit Velomark and check for updates again."), 0);
  EXPECT_GE(veloui::english_index("\n\nRelease notes: "), 0);
  EXPECT_EQ(veloui::english_index(""), -1);
  EXPECT_EQ(veloui::english_index(nullptr), -1);
  // Only the exact text matches: one trailing space is enough to miss, although "Save" is a
  // message.
  EXPECT_EQ(veloui::english_index("Save "), -1);
}

TEST_F(Translations, EnglishReturnsTheArgumentItself) {
  veloui::set_ui_language("en");
  const char* save = "Save";
  // Both sides are char pointers, so this compares addresses, not letters. English hands back what
  // it was given, without a copy.
  EXPECT_EQ(veloui::tr(save), save);
  const std::string s = "Save";
  // The reference must be to s itself, so the result lives only as long as the caller's string.
  // Passing a temporary and keeping the reference would leave it dangling.
  EXPECT_EQ(&veloui::tr_string(s), &s);
  const char16_t* w = u"Save";
  EXPECT_EQ(veloui::tr_wide(w), w);
  EXPECT_EQ(veloui::tr_wstring(u"Save"), u"Save");
  // tr_lookup tells "no translation" apart from "same text" by returning null, where tr falls back
  // to its argument.
  EXPECT_EQ(veloui::tr_lookup("Save"), nullptr);
  EXPECT_EQ(veloui::active_ui_language(), "en");
}

TEST_F(Translations, GermanFrenchJapaneseRows) {
  veloui::set_ui_language("de");
  EXPECT_STREQ(veloui::tr("Save"), "Sichern");
  EXPECT_STREQ(veloui::tr("Open"), "Öffnen");
  EXPECT_STREQ(veloui::tr("Add Note"), "Notiz hinzufügen");
  const char* unknown = "Not a message of this program";
  EXPECT_EQ(veloui::tr(unknown), unknown);
  EXPECT_EQ(veloui::tr(nullptr), nullptr);

  // The region is dropped when no closer language exists, and active_ui_language reports the
  // language chosen, "fr", not the tag that was asked for.
  veloui::set_ui_language("fr-CA");
  EXPECT_EQ(veloui::active_ui_language(), "fr");
  EXPECT_STREQ(veloui::tr("Cancel"), "Annuler");
  veloui::set_ui_language("ja");
  EXPECT_STREQ(veloui::tr("Find"), "検索");
  EXPECT_EQ(veloui::tr_wstring(u"Open"), u"開く");

  // A message a language leaves untranslated shows English, the argument itself.
  for (const char* code : {"es", "it", "nl", "pt-BR", "ru", "ko", "zh-Hans", "zh-Hant"}) {
    veloui::set_ui_language(code);
    // Looks for the first message without a row in this language and stops there, as one such
    // message is enough to show the fallback.
    for (int i = 0; i < veloui::english_message_count(); ++i)
      if (!veloui::tr_lookup(veloui::english_message(i))) {
        const char* english = veloui::english_message(i);
        EXPECT_EQ(veloui::tr(english), english) << code;
        const std::string text(english);
        EXPECT_EQ(&veloui::tr_string(text), &text) << code;
        break;
      }
  }
  const char* save = "Save";

  // The loop above ended in zh-Hant, so the answer "en" shows that an unknown code switches to
  // English and does not just keep the previous language.
  veloui::set_ui_language("xx-unknown");
  EXPECT_EQ(veloui::active_ui_language(), "en");
  EXPECT_EQ(veloui::tr(save), save);
}

TEST_F(Translations, CachedTextsOutliveALanguageChange) {
  veloui::set_ui_language("de");
  // A named string, because tr_string may return a reference to its argument.
  const std::string key = "Save";
  const std::string& first = veloui::tr_string(key);
  const std::string& again = veloui::tr_string(key);
  EXPECT_EQ(first, "Sichern");
  // Equal addresses show that the second call reuses the stored text and does not build another.
  EXPECT_EQ(&first, &again);
  const char16_t* wide_de = veloui::tr_wide(u"Cancel");
  EXPECT_EQ(std::u16string(wide_de), u"Abbrechen");

  veloui::set_ui_language("fr");
  EXPECT_EQ(veloui::tr_string(key), "Enregistrer");
  // What was handed out before the change is still there (another thread may be using it).
  EXPECT_EQ(first, "Sichern");
  EXPECT_EQ(std::u16string(wide_de), u"Abbrechen");

  // An empty text and a null pointer come back as they are, and an unknown text comes back as the
  // caller's own object, even while French is active.
  const char16_t* empty = u"";
  EXPECT_EQ(veloui::tr_wide(empty), empty);
  EXPECT_EQ(veloui::tr_wide(nullptr), nullptr);
  const std::string unknown = "nothing like a message";
  EXPECT_EQ(&veloui::tr_string(unknown), &unknown);
}

TEST_F(Translations, ConcurrentReadersAndLanguageChanges) {
  // The flag ends the readers and the counter collects their findings. The threads count bad texts
  // themselves, and one EXPECT after the join reports them.
  std::atomic<bool> stop{false};
  std::atomic<long> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      const std::string key = "Save";
      while (!stop.load()) {
        const std::string& s = veloui::tr_string(key);
        const char16_t* w = veloui::tr_wide(u"Open");
        const char* n = veloui::tr("Find");
        // Gives the switching thread a chance to run between fetching the three texts and reading
        // them, the moment when a text freed by a language change would show.
        std::this_thread::yield();
        // Read after the switcher may have changed language: must still be a valid text.
        if (s != "Save" && s != "Sichern" && s != "Enregistrer" && s != "保存" && s != "Guardar") ++bad;
        // Each text is checked on its own against its form in all five languages, since the
        // language may change between the three calls and they need not agree.
        const std::u16string ws(w);
        if (ws != u"Open" && ws != u"Öffnen" && ws != u"Ouvrir" && ws != u"開く" && ws != u"Abrir") ++bad;
        if (std::strlen(n) == 0) ++bad;
      }
    });
  }
  const char* langs[] = {"de", "fr", "ja", "en", "es"};
  // 2000 switches go through the five languages 400 times. The last has i = 1999, and 1999 % 5 =
  // 4, so the run ends in Spanish.
  for (int i = 0; i < 2000; ++i) veloui::set_ui_language(langs[i % 5]);
  // Must come before the joins: the readers loop until they see it, so joining first would wait
  // for ever.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(Translations, LanguageIndexOfCodesAndTags) {
  // Turns the index back into its code, so the expectations do not depend on the order of the
  // language table. The negative answer is caught first because it must not be used as an index.
  auto pos = [](const char* code) {
    const int i = veloui::language_index(code);
    return i < 0 ? std::string("-1") : std::string(veloui::kUiLanguageCodes[i]);
  };
  EXPECT_EQ(pos("DE-at"), "de");
  EXPECT_EQ(pos("zh-Hant-TW"), "zh-Hant");
  // For Chinese the region decides the script: CN and SG give simplified, HK and MO traditional.
  // With no region, or an unknown one, nothing is guessed and the answer is -1.
  EXPECT_EQ(pos("zh-CN"), "zh-Hans");
  EXPECT_EQ(pos("zh-SG"), "zh-Hans");
  EXPECT_EQ(pos("ZH-hk"), "zh-Hant");
  EXPECT_EQ(pos("zh-MO"), "zh-Hant");
  EXPECT_EQ(pos("zh-hans"), "zh-Hans");
  EXPECT_EQ(pos("zh"), "-1");
  EXPECT_EQ(pos("zh-XX"), "-1");
  // Brazilian is the only Portuguese offered, so European and plain Portuguese both lead to it.
  EXPECT_EQ(pos("pt-PT"), "pt-BR");
  EXPECT_EQ(pos("pt"), "pt-BR");
  EXPECT_EQ(pos("sv-SE"), "-1");
  EXPECT_EQ(pos("sv"), "-1");
  EXPECT_EQ(pos(""), "-1");
  EXPECT_EQ(pos("EN"), "en");
  EXPECT_EQ(pos("ko"), "ko");
  EXPECT_EQ(pos("nl-BE"), "nl");
  // Names and codes are parallel arrays: the index found for a code must pick the same language's
  // own name.
  EXPECT_STREQ(veloui::kUiLanguageNames[veloui::language_index("ru")], "Русский");
}

TEST_F(Translations, EnvironmentLanguages) {
  LocaleEnv env;
  EXPECT_EQ(veloui::os_ui_language(), "");
  // Swedish is a well-formed locale but not an interface language, so the system counts as having
  // no preference, and resolve_language then ends at "en".
  LocaleEnv::set("LANG", "sv_SE.UTF-8");
  EXPECT_EQ(veloui::os_ui_language(), "");
  EXPECT_EQ(veloui::resolve_language("xx"), "en");
  // "C" names no language, so it does not stop the search although LC_ALL is set: LC_MESSAGES is
  // reached and gives Japanese, ahead of the Swedish LANG.
  LocaleEnv::set("LC_ALL", "C");
  LocaleEnv::set("LC_MESSAGES", "ja_JP.UTF-8");
  EXPECT_EQ(veloui::os_ui_language(), "ja");
  // LANGUAGE is a list in order of preference and comes before the other variables. "sv" is passed
  // over, zh_TW is the first usable entry, and "de" is never needed.
  LocaleEnv::set("LANGUAGE", "sv:zh_TW:de");
  EXPECT_EQ(veloui::os_ui_language(), "zh-Hant");
  // The part after @ is ignored like the region, which leaves "de".
  LocaleEnv::set("LANGUAGE", "de_DE@euro");
  EXPECT_EQ(veloui::os_ui_language(), "de");
  // A usable request wins over the system's German; only an unusable one, as on the next line,
  // falls back to it.
  EXPECT_EQ(veloui::resolve_language("it-CH"), "it");
  EXPECT_EQ(veloui::resolve_language("xx"), "de");
}

TEST_F(Translations, SavedLanguageIsApplied) {
  LocaleEnv env;
  // The process id keeps test processes running at the same time out of each other's directory,
  // and the removal below clears leftovers from an earlier run with the same id.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("velo-tr-" + std::to_string(::getpid()));
  std::filesystem::remove_all(home);
  // Has to come before the first settings call, so that the writes and deletes below go to this
  // directory.
  settings_set_config_home_for_testing(home);

  LocaleEnv::set("LANG", "sv_SE.UTF-8");
  ASSERT_TRUE(settings_write_string(u"velo_ui_language", "xx"));
  EXPECT_EQ(apply_saved_ui_language(), "en");  // unknown saved language, Swedish system

  ASSERT_TRUE(settings_write_string(u"velo_ui_language", "nl"));
  EXPECT_EQ(apply_saved_ui_language(), "nl");
  EXPECT_EQ(veloui::active_ui_language(), "nl");

  // With nothing saved the system language decides, so LANG now counts where the saved "nl"
  // overrode it before.
  ASSERT_TRUE(settings_delete_value(u"velo_ui_language"));
  LocaleEnv::set("LANG", "fr_FR.UTF-8");
  EXPECT_EQ(apply_saved_ui_language(), "fr");
  EXPECT_STREQ(veloui::tr("Open"), "Ouvrir");

  // The settings stop pointing at the directory before it is deleted.
  settings_set_config_home_for_testing({});
  std::filesystem::remove_all(home);
}

// Formats are filled by position without printf: whatever conversion a translation writes, it
// gets the next text, and malformed endings keep their characters.
TEST(FillFormat, ConversionsTakeTheTextsInOrder) {
  // Every conversion takes exactly one text, so "%.*f" is filled by "7" alone, where printf would
  // also want a precision. "%%" takes none. When the texts run out a conversion becomes empty, and
  // "%5.2", which never reaches its letter, is copied unchanged and leaves its text unused.
  struct Case {
    const char* format;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {"%d of %d", {"2", "5"}, "2 of 5"},
      {"%llu annotation%s on %llu page%s.", {"3", "s", "1", ""}, "3 annotations on 1 page."},
      {"%.1f pt", {"12.5"}, "12.5 pt"},
      {"%.*f", {"7"}, "7"},
      {"100%% of %s", {"it"}, "100% of it"},
      {"%s and %s", {"one"}, "one and "},
      {"ends with %", {}, "ends with %"},
      {"%5.2", {"x"}, "%5.2"},
  };
  for (const Case& c : cases) EXPECT_EQ(veloui::fill_format(c.format, c.args), c.expected) << c.format;
}

namespace {

// Returns what the command writes to standard output. A command that cannot be started gives an
// empty text, and the exit status is not reported, so callers notice a failure by comparing the
// output.
std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The language's PO file compiled by msgfmt into `dir`, or empty when msgfmt refuses it.
std::string compiled_catalogue(const std::string& po_dir, const std::string& dir, int language) {
  // The PO files are named with underscores: "pt-BR" is read from pt_BR.po.
  std::string file = veloui::kUiLanguageCodes[language];
  for (char& c : file)
    if (c == '-') c = '_';
  const std::string mo = dir + "/" + file + ".mo";
  if (std::system(("msgfmt --check -o " + mo + " " + po_dir + "/" + file + ".po 2>/dev/null").c_str()) != 0) return {};
  return mo;
}

}  // namespace

// The counted messages pick the form GNU gettext picks: each PO file compiled by msgfmt and read
// by Python's gettext (which evaluates the file's Plural-Forms) is the referee, count by count.
TEST_F(Translations, CountedMessagesTakeTheFormGettextTakes) {
  const std::string po_dir = std::string(VELO_SOURCE_DIR) + "/foundation/po";
  const std::string dir = ::testing::TempDir() + "velo-plurals-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  // 0 to 125 covers every pair of last digits, including the teens both below and above 100. The
  // larger counts repeat endings such as 11 and 21, which rules based on the last two digits must
  // treat alike at any size.
  std::vector<long long> counts;
  for (long long n = 0; n <= 125; ++n) counts.push_back(n);
  for (long long n : {211LL, 1001LL, 1011LL, 1021LL, 1000000LL}) counts.push_back(n);
  std::string list;
  for (long long n : counts) list += (list.empty() ? "" : ",") + std::to_string(n);
  const char* singular = "%d page";
  const char* plural = "%d pages";
  for (int language = 1; language < veloui::kUiLanguageCount; ++language) {
    const std::string mo = compiled_catalogue(po_dir, dir, language);
    ASSERT_FALSE(mo.empty()) << veloui::kUiLanguageCodes[language];
    const std::string script = dir + "/forms.py";
    if (FILE* f = std::fopen(script.c_str(), "w")) {
      // ngettext picks the form and % n then fills in the count. print ends each line, which is
      // why the loop building `ours` adds a newline after each count.
      std::fputs(("import gettext, sys\nt = gettext.GNUTranslations(open(sys.argv[1], 'rb'))\n"
                  "for n in [" + list + "]:\n    print(t.ngettext('%d page', '%d pages', n) % n)\n").c_str(), f);
      std::fclose(f);
    }
    const std::string referee = run_output("python3 " + script + " " + mo);
    veloui::set_ui_language(veloui::kUiLanguageCodes[language]);
    std::string ours;
    for (long long n : counts) ours += veloui::tr_count(singular, plural, n) + "\n";
    EXPECT_EQ(ours, referee) << veloui::kUiLanguageCodes[language];
  }
  veloui::set_ui_language("en");
  EXPECT_EQ(veloui::tr_count(singular, plural, 1), "1 page");
  EXPECT_EQ(veloui::tr_count(singular, plural, 0), "0 pages");
  EXPECT_STREQ(veloui::tr_plural("%d unknown", "%d unknowns", 2), "%d unknowns");
  veloui::set_ui_language("ru");
  // 14 ends in 4 but is a teen, so Russian uses the form for many. Below, -3 takes the form of 3
  // and keeps its sign.
  EXPECT_EQ(veloui::tr_count(singular, plural, 14), "14 страниц");
  EXPECT_EQ(veloui::tr_count(singular, plural, -3), "-3 страницы");
  // This pair has no Russian row, so the English arguments are used, chosen by the English rule.
  // tr_plural returns the format unfilled, unlike tr_count.
  EXPECT_STREQ(veloui::tr_plural("%d unknown", "%d unknowns", 1), "%d unknown");
  veloui::set_ui_language("en");
  std::filesystem::remove_all(dir);
}

namespace {

// The catalogue makes the table of the language in use when it is first read, not of all twelve:
// English makes none, each language one, once, and each answers as its rows say.
TEST(TranslationTables, OnlyTheLanguagesInUseAreMadeAndEachAnswers) {
  // In a fresh process of its own: this one's other tests have read many languages.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the test program again for this statement, so the table count starts
  // at 0. Expectations recorded in that child would not reach the parent; the faults are counted
  // instead and reported through the exit status.
  EXPECT_EXIT(
      {
        int faults = 0;
        const auto check = [&faults](bool ok, const char* what) {
          if (!ok) {
            std::fprintf(stderr, "%s\n", what);
            ++faults;
          }
        };
        veloui::set_ui_language("en");
        check(std::strcmp(veloui::tr("Save"), "Save") == 0, "English");
        check(veloui::translation_tables_made() == 0, "English made a table");
        veloui::set_ui_language("de");
        check(std::strcmp(veloui::tr("Save"), "Sichern") == 0, "German");
        check(veloui::tr_string("Open") == "\xC3\x96""ffnen", "German string");
        check(veloui::translation_tables_made() == 1, "German made other tables");
        veloui::set_ui_language("ja");
        check(veloui::tr_wstring(u"Open") == u"\u958B\u304F", "Japanese");
        check(veloui::translation_tables_made() == 2, "Japanese");
        veloui::set_ui_language("de");
        check(std::strcmp(veloui::tr("Cancel"), "Abbrechen") == 0, "German again");
        check(veloui::translation_tables_made() == 2, "German made again");
        std::_Exit(faults == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

// Byte counts read in every language as the catalogue's forms give them: the counted byte form
// and the unit formats, each filled as gettext (msgfmt's table read by Python) fills it, and the
// numbers the same whatever the locale.
TEST_F(Translations, ByteSizesReadInEveryLanguageAsTheCatalogueGivesThem) {
  // The values sit around the steps: 999 is still bytes and 1000 is 1 KB. 999999 is 999.999 KB,
  // below 1000, so the unit is settled before rounding and the text is "1000 KB", not "1.0 MB".
  const long long counts[] = {0, 1, 2, 5, 21, 22, 111, 999, 1000, 1024, 999999, 1048576, 1500000, 2500000000LL,
                              7000000000000LL, 3000000000000000LL, 9000000000000000000LL, -1, -2048};
  // English, by hand: decimal units, no carry into the next unit.
  const char* const english[] = {"Zero KB", "1 byte", "2 bytes", "5 bytes", "21 bytes", "22 bytes", "111 bytes",
                                 "999 bytes", "1 KB", "1 KB", "1000 KB", "1.0 MB", "1.5 MB", "2.50 GB", "7.00 TB",
                                 "3.00 PB", "9.00 EB", "-1 byte", "-2 KB"};
  veloui::set_ui_language("en");
  for (std::size_t i = 0; i < std::size(counts); ++i) EXPECT_EQ(veloui::format_byte_size(counts[i]), english[i]) << counts[i];

  const std::string po_dir = std::string(VELO_SOURCE_DIR) + "/foundation/po";
  const std::string dir = ::testing::TempDir() + "velo-sizes-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string script = dir + "/sizes.py";
  if (FILE* f = std::fopen(script.c_str(), "w")) {
    // The same rules written a second time in Python. For -2048 the sign is set aside, 2048 / 1000
    // = 2.048 stays in the first unit and prints as "2", and "-2" replaces the first four
    // characters of "%.0f KB", the conversion itself. Byte counts choose their plural form without
    // the sign.
    std::fputs("import gettext, sys\n"
               "t = gettext.GNUTranslations(open(sys.argv[1], 'rb'))\n"
               "units = ['%.0f KB', '%.1f MB', '%.2f GB', '%.2f TB', '%.2f PB', '%.2f EB']\n"
               "def size(n):\n"
               "    if n == 0: return t.gettext('Zero KB')\n"
               "    sign, x = ('-', -n) if n < 0 else ('', n)\n"
               "    if x < 1000: return t.ngettext('%d byte', '%d bytes', x).replace('%d', sign + str(x))\n"
               "    x, unit = x / 1000, 0\n"
               "    while x >= 1000 and unit < 5: x, unit = x / 1000, unit + 1\n"
               "    f = units[unit]\n"
               "    number = '%.*f' % ([0, 1, 2, 2, 2, 2][unit], x)\n"
               "    return t.gettext(f).replace(f[:4], sign + number)\n"
               "for n in sys.argv[2:]: print(size(int(n)))\n",
               f);
    std::fclose(f);
  }
  std::string args;
  for (long long n : counts) args += " " + std::to_string(n);
  // Copied into a string because the next setlocale call may overwrite the text this pointer
  // refers to.
  std::string old_locale = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a decimal comma, where installed: sizes keep the point
  for (int language = 1; language < veloui::kUiLanguageCount; ++language) {
    const std::string mo = compiled_catalogue(po_dir, dir, language);
    ASSERT_FALSE(mo.empty()) << veloui::kUiLanguageCodes[language];
    // LC_ALL=C fixes the referee's locale, whatever the environment of the test run says.
    const std::string referee = run_output("LC_ALL=C python3 " + script + " " + mo + args);
    veloui::set_ui_language(veloui::kUiLanguageCodes[language]);
    std::string ours;
    for (long long n : counts) ours += veloui::format_byte_size(n) + "\n";
    EXPECT_EQ(ours, referee) << veloui::kUiLanguageCodes[language];
  }
  std::setlocale(LC_NUMERIC, old_locale.c_str());
  veloui::set_ui_language("ru");
  // 1 and 21 share the singular form, 2 takes the form for few, and 5 the form for many, which is
  // spelled like the singular here.
  EXPECT_EQ(veloui::format_byte_size(1), "1 байт");
  EXPECT_EQ(veloui::format_byte_size(2), "2 байта");
  EXPECT_EQ(veloui::format_byte_size(5), "5 байт");
  EXPECT_EQ(veloui::format_byte_size(21), "21 байт");
  EXPECT_EQ(veloui::format_byte_size(1024), "1 КБ");
  EXPECT_EQ(veloui::format_byte_size(1048576), "1.0 МБ");
  veloui::set_ui_language("fr");
  // Zero is a message of its own and does not go through the counted byte form.
  EXPECT_EQ(veloui::format_byte_size(0), "Zéro Ko");
  EXPECT_EQ(veloui::format_byte_size(1), "1 octet");
  EXPECT_EQ(veloui::format_byte_size(2), "2 octets");
  veloui::set_ui_language("en");
  std::filesystem::remove_all(dir);
}
