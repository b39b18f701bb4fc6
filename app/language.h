// The language the program speaks, from the desktop's locale as Qt reads it
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). The windows' own texts are Chinese
// and English is their translation; the messages on stderr are English and
// Chinese is theirs. A machine with no language set (C, POSIX) sees both as
// they stand.
#pragma once

#include <QStringList>
#include <string>

struct TLanguage {
  bool EnglishWindows = false;   // else the Chinese texts of the windows
  bool ChineseMessages = false;  // else the English messages
};

// From the user's languages in order of preference, as QLocale gives them.
TLanguage ChooseLanguage(const QStringList& UiLanguages);
TLanguage SystemLanguage();

// Loads the translations for Language: the messages' at once (they are
// printed before the application object exists), the windows' into the
// application object once there is one. Call again after it is made.
// False when a translation is missing from the build: the texts then stay
// as they stand.
bool InstallTranslations(const TLanguage& Language);

// Whether the Chinese messages are installed, and a message pattern's
// Chinese (the pattern itself where it has none).
bool MessagesTranslated();
std::string TranslateMessagePattern(const char* Context, const char* Source);
