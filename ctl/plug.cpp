// dalvoctl plug: what is on the simulated port's plug. `plug load FILE`
// puts the devices of a plug file there for every later program, until
// `plug clear` puts the loopback back; `plug show` prints each device's
// state (and draws an LCD as a picture with --png). A plug file with
// anything wrong is refused before anything changes, with exit status 2.
#include <cstring>
#include <utility>

#include "clock.h"
#include "commands.h"
#include "error.h"
#include "lcdpicture.h"
#include "messages.h"
#include "plugfile.h"
#include "say.h"
#include "plugload.h"
#include "show.h"
#include "simplug.h"

namespace {

// The shared simulated port under Port, or a refusal.
TSimIoSpace& SimOf(TPort& Port) {
  TSimIoSpace* Sim = SharedSimOf(Port);
  if (!Sim) throw TUsageError(MessageText<TMessage::PlugNeedsSim>());
  return *Sim;
}

// The first LCD of the plug, drawn into Path.
void DrawFirstLcd(const TPlugImage& Image, const std::string& Path) {
  for (const TPlugDeviceView& D : PlugDevices(Image)) {
    if (D.Kind != TDeviceKind::Hd44780) continue;
    const THd44780Slot& Lcd = Image.Hd44780[D.Index];
    const int Error = WriteLcdPng(DrawLcd(Lcd.Config, Lcd.State, static_cast<std::uint64_t>(MonotonicNs())), Path.c_str());
    if (Error != 0) throw Exception(MessageText<TMessage::PictureUnwritable>(Path, std::strerror(Error)));
    return;
  }
  throw Exception(MessageText<TMessage::PlugNoLcd>());
}

}  // namespace

TSimIoSpace* SharedSimOf(TPort& Port) {
  auto* Sim = Port.Kind == TBackEndKind::Sim ? dynamic_cast<TSimIoSpace*>(Port.Space.get()) : nullptr;
  return Sim && !Sim->FilePath().empty() ? Sim : nullptr;
}

std::function<void()> PrinterDrain(TPort& Port, std::FILE* Err) {
  TSimIoSpace* Sim = SharedSimOf(Port);
  if (!Sim) return {};
  return [Sim, Base = Port.Base, Err, Said = false]() mutable {
    try {
      DrainPrinters(*Sim, Base);
    } catch (const Exception& E) {
      if (!std::exchange(Said, true)) PrintError(Err, E.what());
    }
  };
}

// A plug file read and checked, or a refusal of the command line naming
// the file's line.
TPlugSpec ReadPlugOption(const std::string& Path) {
  try {
    return ReadPlugFile(Path);
  } catch (const Exception& E) {
    throw TUsageError(E.what());
  }
}

int RunPlug(TInvocation& I, const TArguments& A) {
  const std::string Action = A.Operands.empty() ? "" : A.Operands[0];
  const std::size_t Operands = Action == "load" ? 2 : 1;
  if ((Action != "load" && Action != "show" && Action != "clear") || A.Operands.size() != Operands)
    throw TUsageError(MessageText<TMessage::PlugActionNeeded>());
  if (A.Has("png") && Action != "show") throw TUsageError(MessageText<TMessage::PlugPngNeedsShow>());
  // The file first: a wrong one changes nothing, not even the port.
  const TPlugSpec Spec = Action == "load" ? ReadPlugOption(A.Operands[1]) : TPlugSpec{};
  TPort Port = I.Open(I);
  TSimIoSpace& Sim = SimOf(Port);
  if (Action == "load") {
    LoadPlug(Sim, Port.Base, Spec);
    // The port as it is now, not as it was opened.
    PrintLines(I.Err, MessageText<TMessage::PlugLoaded>(Spec.File, MessageText<TMessage::SimAtPlugged>(HexAddress(Port.Base))));
    return ExitOk;
  }
  if (Action == "clear") {
    DrainPrinters(Sim, Port.Base);
    ClearPlug(Sim, Port.Base);
    PrintLines(I.Err, MessageText<TMessage::PlugCleared>(MessageText<TMessage::SimAt>(HexAddress(Port.Base))));
    return ExitOk;
  }
  DrainPrinters(Sim, Port.Base);
  const std::unique_ptr<TPlugImage> Image = SnapshotPlug(Sim, Port.Base);
  if (A.Has("png")) {
    if (!Image) throw Exception(MessageText<TMessage::PlugNoLcd>());
    DrawFirstLcd(*Image, *A.Value("png"));
  }
  const std::string Text = Image ? DescribePlug(*Image, static_cast<std::uint64_t>(MonotonicNs())) : DescribeLoopback();
  std::fputs(Text.c_str(), I.Out);
  return ExitOk;
}
