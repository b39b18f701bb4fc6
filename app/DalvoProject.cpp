// The entry: port access is obtained first, while the process may still
// hold the privilege for it, then every privilege is given up; only then
// does the window layer start. The windows are created in a fixed order,
// each through its global pointer: the main window (which probes the
// ports), the about window, the settings window (which reads the probe).
#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "artwork.h"
#include "DalvoProject.h"
#include "choose.h"
#include "dalvo.h"
#include "dalvo2.h"
#include "dalvosetup.h"
#include "error.h"
#include "forms.h"
#include "iostatus.h"
#include "language.h"
#include "messages.h"
#include "options.h"
#include "pins.h"
#include "privileges.h"

namespace {

constexpr int UsageError = 2;

// A message of the table on stderr, under the program's name.
void PrintMessage(const std::string& Message) { std::fprintf(stderr, "dalvo: %s\n", Message.c_str()); }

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

  // Port permission (ioperm) covers this thread and the threads it starts
  // later, so it is asked for before anything starts a thread.
  std::string DirectWhy = "not tried";
  std::unique_ptr<TDirectIoSpace> Direct;
  if (WantsDirect(Options))
    Direct = TDirectIoSpace::Acquire(DirectAddresses(Options), DirectWhy);
  std::string Why;
  if (!DropPrivileges(Why)) {
    PrintMessage(Why);
    return 1;
  }

  TIoChoice Io;
  try {
    Io = ChooseIoSpace(Options, std::move(Direct), DirectWhy);
  } catch (const Exception& E) {
    PrintMessage(E.what());
    return UsageError;
  }
  PrintMessage(Io.Line);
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
