// The language the program speaks, from the desktop's locale as Qt reads it
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). The windows' own texts are Chinese
// and English is their translation; the messages on stderr (io/messages.h)
// are English and Chinese is theirs. A machine with no language set (C,
// POSIX) sees both as they stand.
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

// Loads the translations for Language: the messages' at once, as the
// message table's translator (they are made before the application object
// exists), the windows' into the application object once there is one. Call
// again after it is made. False when a translation is missing from the
// build: the texts then stay as they stand. Under C and POSIX, where the
// windows are Chinese and the messages English, the messages are
// remembered as they are made, to be said again in the windows (below),
// and the application object shows its error boxes that way.
bool InstallTranslations(const TLanguage& Language);

// A message made for stderr, said in the windows' language: what a window
// shows of it, the fallback notice's reasons and the error box alike.
std::string InWindowsLanguage(const std::string& Message);
