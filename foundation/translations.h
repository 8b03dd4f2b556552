// User-interface translations and the active language.
//
// The English text of a message is its key. One language is active per process; English is
// shown whenever the message, its translation or the language is missing. Every text returned
// here stays valid for the life of the process, across language changes: translations live in
// immutable tables and the converted copies are cached per language and never freed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veloui {

inline constexpr int kUiLanguageCount = 12;
// Codes and display names in list order: en, de, es, fr, it, nl, pt-BR, ru, ja, ko, zh-Hans,
// zh-Hant.
extern const char* const kUiLanguageCodes[kUiLanguageCount];
extern const char* const kUiLanguageNames[kUiLanguageCount];

// The active language's text, or the argument itself (English active, unknown message, no
// translation). Null gives null. Takes no lock.
const char* tr(const char* english);
// A cached std::string of the translation, or the argument itself.
const std::string& tr_string(const std::string& english);
// UTF-16 forms: a cached translation, or the argument itself (null and empty included).
const char16_t* tr_wide(const char16_t* english);
std::u16string tr_wstring(const std::u16string& english);
// The active language's text of a UTF-8 message, as UTF-16 (what dialog specs hold).
std::u16string tr16(const char* english);

// A translated format filled without printf, so a translation cannot misuse an argument: each
// conversion ("%d", "%llu", "%s", "%.1f", "%.*f" and the like) is replaced by the next text of
// `args`, in order ("%%" is a percent sign, a conversion without an argument left becomes empty,
// a lone "%" at the end is kept).
std::string fill_format(const std::string& format, const std::vector<std::string>& args);

// Counted messages. `singular` and `plural` are the English forms (the catalogue's msgid and
// msgid_plural): the active language's form for n by its plural rule, or, when the message, its
// translation or the language is missing, the English one (singular for n == 1).
const char* tr_plural(const char* singular, const char* plural, long long n);
// tr_plural's text filled by fill_format with n (in decimal) first and then `more`.
std::string tr_count(const char* singular, const char* plural, long long n, const std::vector<std::string>& more = {});
// The plural rule of the language at a list position (0 English .. 11 zh-Hant; others count as
// English): how many forms its counted messages have, and which one serves n.
int plural_form_count(int language);
int plural_form(int language, long long n);

// A byte count as the user reads it, in the active language: "Zero KB" for 0; below 1000 the
// counted "%d byte"/"%d bytes"; then KB, MB, GB, TB, PB, EB in steps of 1000 with 0, 1 and from
// GB on 2 decimals (no carry: 999,999 reads 1000 KB). The number is written the same whatever the
// locale; a negative count reads with a leading "-".
std::string format_byte_size(long long bytes);

// The active language's entry for the message, or null (English active, unknown message, no
// translation).
const char* tr_lookup(const char* english);

// A text shown in the language of `from` (a code) as the language of `to` shows it: a message's
// text in `from` gives its text in `to`, and a filled format's (each blank taken back out of the
// text) gives the `to` format filled with the same blanks. Any other text comes back unchanged.
// For what was made before a language change and shows after it (a dialog waiting its turn).
std::string retranslate(const std::string& text, std::string_view from, std::string_view to);

// The languages whose table of translations was made so far: each is made the first time the
// language is read (English needs none), never all of them at once.
int translation_tables_made();

// Position of the message among the sorted English messages, or -1 (null and empty never match).
int english_index(const char* text);
int english_message_count();
// The message at a position (0 .. english_message_count() - 1), else null.
const char* english_message(int index);

// Position 0 to 11 in the language list of a code or tag ("DE-at" gives de, "zh-TW" zh-Hant,
// "pt-PT" pt-BR), or -1. ASCII letters compare without regard to case.
int language_index(std::string_view code);

// The language tags the environment names, in order: LANGUAGE (a colon-separated list), then
// LC_ALL, LC_MESSAGES and LANG, each POSIX name as its tag ("de_DE.UTF-8" gives "de-DE"); "C" and
// "POSIX" give an empty tag (no language named). Unset and empty variables give nothing.
std::vector<std::string> environment_language_tags();

// Code of the first language of the user's environment that the program supports, or empty:
// LANGUAGE (a colon-separated list), then LC_ALL, LC_MESSAGES and LANG; POSIX names such as
// "de_DE.UTF-8" count as their language tag.
std::string os_ui_language();

// A supported code: the tag's language, else the environment's, else "en".
std::string resolve_language(std::string_view code);

// Makes the language of the code active (unknown codes mean English).
void set_ui_language(std::string_view code);

// The active language's code ("en" until another is set).
std::string active_ui_language();

}  // namespace veloui

// Reads the saved language (settings value velo_ui_language), falls back to the environment's
// and then to English, makes it active and returns its code.
std::string apply_saved_ui_language();
