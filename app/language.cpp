// Choosing and loading the translations compiled into the program.
#include "language.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include "catalog.h"
#include "forms.h"
#include "messages.h"

namespace {

// Turns the desktop's first language into two switches, one for the windows and one for the
// messages, and sets up the matching translators. InstallTranslations also records the choice in
// WindowsInEnglish, which InWindowsLanguage reads later, so it has to run first. The translators
// start empty and live until the program exits.
QTranslator& WindowTexts() {
  static QTranslator Translator;
  return Translator;
}

QTranslator& MessageTexts() {
  static QTranslator Translator;
  return Translator;
}

std::string TranslatePattern(const char* Context, const char* Pattern) {
  return MessageTexts().translate(Context, Pattern).toStdString();
}

bool WindowsInEnglish = false;

}  // namespace

TLanguage ChooseLanguage(const QStringList& UiLanguages) {
  // value(0) yields an empty string for an empty list, which then counts as no language set.
  const QString First = UiLanguages.value(0);
  if (First.isEmpty() || First == u"C" || First == u"POSIX") return {};
  if (First == u"zh" || First.startsWith(u"zh-") || First.startsWith(u"zh_")) return {.ChineseMessages = true};
  return {.EnglishWindows = true};
}

TLanguage SystemLanguage() { return ChooseLanguage(QLocale::system().uiLanguages()); }

bool InstallTranslations(const TLanguage& Language) {
  WindowsInEnglish = Language.EnglishWindows;
  RememberMessages(!Language.EnglishWindows && !Language.ChineseMessages);
  if (Application) Application->WindowLanguage = &InWindowsLanguage;
  bool Loaded = true;
  // A second call finds the catalog filled and skips the load; after a failed load it is still
  // empty, so the load is tried again.
  if (Language.ChineseMessages && MessageTexts().isEmpty())
    Loaded &= MessageTexts().load(QStringLiteral(":/i18n/dalvo_zh_CN.qm"));
  SetMessageTranslator(Language.ChineseMessages && !MessageTexts().isEmpty() ? &TranslatePattern : nullptr);
  if (Language.EnglishWindows && WindowTexts().isEmpty())
    Loaded &= WindowTexts().load(QStringLiteral(":/i18n/dalvo_en.qm"));
  // Only the installing needs the application object; English window texts have had their load by
  // now.
  if (!QCoreApplication::instance()) return Loaded;
  if (Language.EnglishWindows && !WindowTexts().isEmpty()) QCoreApplication::installTranslator(&WindowTexts());
  else QCoreApplication::removeTranslator(&WindowTexts());
  return Loaded;
}

std::string InWindowsLanguage(const std::string& Message) {
  return SayAgain(Message, WindowsInEnglish ? nullptr : &ChinesePattern);
}
