// The message table's translations for the programs without Qt (dalvoctl,
// the virtual port's preload library and CUSE device), made at build time
// from app/translations/dalvo_zh_CN.ts, the file the window loads through
// Qt; and the user's language, read from the environment as the window
// reads it. A program installs the translator at its start, before any
// thread makes a message.
#pragma once

#include <span>
#include <string>

struct TCatalogEntry {
  const char* Context;
  const char* Source;  // the English pattern
  const char* Translation;
};

// Every finished translation of dalvo_zh_CN.ts (catalog_zh_CN.cpp, made by
// cmake/MessageCatalog.cmake).
extern const std::span<const TCatalogEntry> ChineseCatalog;

// Pattern's Chinese, or an empty string where the catalog has none: the
// message table's translator for Chinese.
std::string ChinesePattern(const char* Context, const char* Pattern);

// Whether the user reads Chinese, as Qt reads the locale for the window
// (QLocale::uiLanguages on Unix): the first language LANGUAGE lists, else
// the first of LC_ALL, LC_MESSAGES and LANG that is set. zh and zh_* are
// Chinese; C, POSIX, nothing and every other language are English. GetEnv
// is getenv, or a test's.
bool ChineseWanted(const char* (*GetEnv)(const char* Name));

// The message table's translator for the user's language: Chinese under
// zh*, the English patterns otherwise. True for Chinese.
bool InstallUserLanguage();
