// Looking patterns up in the compiled-in catalog, and the user's language.
#include "catalog.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "messages.h"

std::string ChinesePattern(const char* Context, const char* Pattern) {
  // A program makes a message or two: a scan costs less than an index.
  for (const TCatalogEntry& E : ChineseCatalog)
    if (std::strcmp(E.Source, Pattern) == 0 && std::strcmp(E.Context, Context) == 0) return E.Translation;
  return {};
}

bool ChineseWanted(const char* (*GetEnv)(const char*)) {
  const auto Set = [&](const char* Name) -> std::string_view {
    const char* Value = GetEnv(Name);
    return Value ? Value : "";
  };
  std::string_view Language = Set("LANGUAGE");
  if (!Language.empty()) {
    Language = Language.substr(0, Language.find(':'));  // the first of the list
  } else {
    for (const char* Name : {"LC_ALL", "LC_MESSAGES", "LANG"})
      if (!(Language = Set(Name)).empty()) break;
  }
  // zh, zh_CN.UTF-8, zh-TW, zh@...: the language before its territory,
  // codeset and modifier.
  const std::string_view Code = Language.substr(0, Language.find_first_of("_-.@"));
  return Code == "zh";
}

bool InstallUserLanguage() {
  const bool Chinese = ChineseWanted([](const char* Name) -> const char* { return std::getenv(Name); });
  SetMessageTranslator(Chinese ? &ChinesePattern : nullptr);
  return Chinese;
}
