// The entry: the port is opened first (OpenIo: port access while the
// process may still hold the privilege for it, then every privilege given
// up); only then does the window layer start. The windows are created in a fixed order,
// each through its global pointer: the main window (which probes the
// ports), the about window, the settings window (which reads the probe).
#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "artwork.h"
#include "DalvoProject.h"
#include "dalvo.h"
#include "dalvo2.h"
#include "dalvosetup.h"
#include "error.h"
#include "forms.h"
#include "iostatus.h"
#include "language.h"
#include "messages.h"
#include "open.h"
#include "options.h"
#include "pins.h"
#include "say.h"
#include "simplug.h"

namespace {

constexpr int UsageError = 2;

// A message of the table on stderr, a line each under the program's name.
void PrintMessage(const std::string& Message) { PrintLines(stderr, Message); }

// Whether Qt can have a platform to show the windows on: one named with
// -platform or QT_QPA_PLATFORM, or an X11 or Wayland display. Without any,
// Qt aborts where it finds no display.
bool HasPlatform(const TOptions& Options) {
  for (const char* Name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* Value = std::getenv(Name); Value && *Value) return true;
  for (const std::string& A : Options.QtArguments)
    if (A == "-platform" || A == "--platform" || A == "-display" || A == "--display") return true;
  return false;
}

}  // namespace

int DalvoProject(int argc, char** argv, TRunWatch* Watch) {
  // The messages' language first: even a bad option is reported in it.
  const TLanguage Language = SystemLanguage();
  const bool Translated = InstallTranslations(Language);
  const TParseResult Parsed = ParseOptions(std::vector<std::string>(argv, argv + argc));
  const std::string Program = argc > 0 ? argv[0] : "dalvo";
  if (!Parsed.Ok) {
    PrintMessage(Parsed.Error);
    std::fputs(UsageText(Program).c_str(), stderr);
    return UsageError;
  }
  const TOptions& Options = Parsed.Options;
  if (Options.Help) {
    std::fputs(UsageText(Program).c_str(), stdout);
    return 0;
  }
  if (Options.Version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }

  // Said before any port is opened: nothing else can be done without one.
  if (!HasPlatform(Options)) {
    PrintMessage(MessageText<TMessage::NoDisplay>(Program));
    return UsageError;
  }

  // The window steps the devices it finds on a simulated port's plug too.
  InstallPlugs();
  // Before anything starts a thread, and before Qt reads anything.
  TIoChoice Io;
  try {
    Io = OpenIo(Options);
  } catch (const Exception& E) {
    PrintMessage(E.what());
    return UsageError;
  }
  if (!Io.Warning.empty()) PrintMessage(Io.Warning);
  PrintMessage(Io.Line);
  if (Io.PrivilegesKept) return 1;
  if (!Io.Space) return UsageError;

  std::vector<std::string> QtArguments = Options.QtArguments;
  std::vector<char*> QtArgv;
  for (std::string& A : QtArguments) QtArgv.push_back(A.data());
  QtArgv.push_back(nullptr);
  int QtArgc = static_cast<int>(QtArguments.size());

  TApplication App(QtArgc, QtArgv.data());
  QApplication::setWindowIcon(DalvoIcon());
  // Again, now that the windows' translation has an application to go to.
  if (!InstallTranslations(Language) || !Translated)
    PrintMessage(MessageText<TMessage::TranslationMissing>());
  App.HandleTerminationSignals();
  try {
    Application->Initialize();
    Application->Title = "Dalvo 1.0";
    Application->CreateForm(DalvoForm1, *Io.Space);
    Application->CreateForm(DalvoForm2);
    Application->CreateForm(DalvoSetupForm);
    ShowIoStatus(Io, QCoreApplication::applicationFilePath().toStdString());
    if (Watch) Watch->Started(*DalvoForm1);
    Application->Run();
    if (Watch) {
      const std::string Failed = Watch->Ended();
      if (!Failed.empty()) {
        PrintMessage(Failed);
        return 1;
      }
    }
  } catch (...) {
    Application->HandleException(std::current_exception());
  }
  return 0;
}
