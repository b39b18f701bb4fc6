// dalvoctl plug: what is on the simulated port's plug. `plug load FILE`
// puts the devices of a plug file there for every later program, until
// `plug clear` puts the loopback back; `plug show` prints each device's
// state (as JSON with --json, and draws an LCD as a picture with --png);
// `plug set NAME=VALUE` flips what a user flips by hand on a device. A
// plug file with anything wrong is refused before anything changes, with
// exit status 2.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "commands.h"
#include "error.h"
#include "messages.h"
#include "picturefile.h"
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

// The first device with a picture (an LCD's glass), drawn into Path.
void DrawFirstPicture(const TPlugImage& Image, const std::string& Path) {
  for (const TPlugDeviceView& D : PlugDevices(Image)) {
    const TKind& K = KindOf(D.Kind);
    if (!K.Draw) continue;
    const TDevicePicture Picture =
        K.Draw(DeviceConfig(Image, D.Number), DeviceState(Image, D.Number), static_cast<std::uint64_t>(MonotonicNs()));
    const int Error = WritePng(Picture, Path.c_str());
    if (Error != 0) throw Exception(MessageText<TMessage::PictureUnwritable>(Path, std::strerror(Error)));
    return;
  }
  throw Exception(MessageText<TMessage::PlugNoLcd>());
}

// The words every setting takes for its two levels, as typed (no text to
// translate), the first of each as said back; and each setting's own.
constexpr std::string_view OnWords[] = {"on", "true", "1", "yes"};
constexpr std::string_view OffWords[] = {"off", "false", "0", "no"};

bool LevelOf(const TSetting& S, std::string_view Word, bool& On) {
  const auto Among = [&](std::span<const std::string_view> Words, std::string_view Own) {
    return Word == Own || std::find(Words.begin(), Words.end(), Word) != Words.end();
  };
  if (Among(OnWords, S.On)) return On = true, true;
  if (Among(OffWords, S.Off)) return On = false, true;
  return false;
}

std::string LevelWords(const TSetting& S) {
  return std::string(OnWords[0]) + ", " + std::string(OffWords[0]) + ", " + std::string(S.On) + ", " +
         std::string(S.Off);
}

// NAME=VALUE or NAME.SETTING=VALUE, each checked against the plug before
// any is set.
struct TSetItem {
  std::string Device, Setting, Value;
  bool On = false;
};
std::vector<TSetItem> ReadSetItems(const TPlugImage* Image, std::span<const std::string> Items) {
  std::vector<TSetItem> Out;
  const std::vector<TPlugDeviceView> Devices = Image ? PlugDevices(*Image) : std::vector<TPlugDeviceView>{};
  for (const std::string& Text : Items) {
    const std::size_t Equals = Text.find('=');
    if (Equals == std::string::npos || Equals == 0 || Equals + 1 == Text.size())
      throw TUsageError(MessageText<TMessage::PlugSetMalformed>(Text));
    TSetItem I;
    const std::string Name = Text.substr(0, Equals);
    I.Value = Text.substr(Equals + 1);
    const std::size_t Dot = Name.find('.');
    I.Device = Name.substr(0, Dot);
    if (Dot != std::string::npos) I.Setting = Name.substr(Dot + 1);
    const TPlugDeviceView* Found = nullptr;
    for (const TPlugDeviceView& D : Devices)
      if (D.Name == I.Device) Found = &D;
    if (!Found) throw TUsageError(MessageText<TMessage::PlugNoSuchDevice>(I.Device));
    const TKind& K = KindOf(Found->Kind);
    if (K.Settings.empty()) throw TUsageError(MessageText<TMessage::PlugNothingToSet>(I.Device));
    const TSetting* Setting = nullptr;
    std::string Names;
    for (const TSetting& S : K.Settings) {
      Names += (Names.empty() ? "" : ", ") + std::string(S.Name);
      if (I.Setting.empty() ? K.Settings.size() == 1 : S.Name == I.Setting) Setting = &S;
    }
    if (!Setting && I.Setting.empty()) throw TUsageError(MessageText<TMessage::PlugNameASetting>(I.Device, Names));
    if (!Setting) throw TUsageError(MessageText<TMessage::PlugNoSuchSetting>(I.Device, I.Setting, Names));
    if (!LevelOf(*Setting, I.Value, I.On))
      throw TUsageError(MessageText<TMessage::PlugNotALevel>(Name, I.Value, LevelWords(*Setting)));
    I.Setting = Setting->Name;
    Out.push_back(std::move(I));
  }
  return Out;
}

// A plug whose generation is set but whose file can't be had is said, not
// shown as the loopback.
void CheckUsable(TSimIoSpace& Sim, std::uint16_t Base, const TPlugImage* Image) {
  const std::uint32_t Generation = Sim.PlugGeneration(Base);
  if (!Image && Generation != 0)
    throw Exception(
        MessageText<TMessage::PlugUnusable>(HexAddress(Base), PlugFilePath(Sim.FilePath(), Base, Generation)));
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
  const bool Fits = (Action == "load" && A.Operands.size() == 2) ||
                    ((Action == "show" || Action == "clear") && A.Operands.size() == 1) ||
                    (Action == "set" && A.Operands.size() >= 2);
  if (!Fits) throw TUsageError(MessageText<TMessage::PlugActionNeeded>());
  if ((A.Has("png") || A.Has("json")) && Action != "show") throw TUsageError(MessageText<TMessage::PlugPngNeedsShow>());
  // The file first: a wrong one changes nothing, not even the port.
  const TPlugSpec Spec = Action == "load" ? ReadPlugOption(A.Operands[1]) : TPlugSpec{};
  TPort Port = I.Open(I);
  TSimIoSpace& Sim = SimOf(Port);
  std::vector<TKeptBytes> Kept;
  const auto SayKept = [&] {
    for (const TKeptBytes& K : Kept)
      PrintLines(I.Err, MessageText<TMessage::PrinterBytesKept>(std::to_string(K.Bytes), K.Output, K.Kept));
  };
  if (Action == "load") {
    LoadPlug(Sim, Port.Base, Spec, &Kept);
    SayKept();
    // The port as it is now, not as it was opened.
    PrintLines(I.Err, MessageText<TMessage::PlugLoaded>(Spec.File, MessageText<TMessage::SimAtPlugged>(HexAddress(Port.Base))));
    return ExitOk;
  }
  if (Action == "clear") {
    ClearPlug(Sim, Port.Base, &Kept);
    SayKept();
    PrintLines(I.Err, MessageText<TMessage::PlugCleared>(MessageText<TMessage::SimAt>(HexAddress(Port.Base))));
    return ExitOk;
  }
  if (Action == "set") {
    const std::unique_ptr<TPlugImage> Image = SnapshotPlug(Sim, Port.Base);
    CheckUsable(Sim, Port.Base, Image.get());
    const std::vector<TSetItem> Items =
        ReadSetItems(Image.get(), std::span<const std::string>(A.Operands).subspan(1));
    for (const TSetItem& Item : Items) {
      if (SetOnPlug(Sim, Port.Base, Item.Device, Item.Setting, Item.On) != TSetOutcome::Done)
        throw TUsageError(MessageText<TMessage::PlugNoSuchDevice>(Item.Device));
      const std::string_view Level = Item.On ? OnWords[0] : OffWords[0];
      PrintLines(I.Err, MessageText<TMessage::PlugSetDone>(Item.Device + "." + Item.Setting, std::string(Level)));
    }
    return ExitOk;
  }
  // A printer whose output can't be written is said after the state,
  // which is shown all the same.
  std::string Unwritten;
  try {
    DrainPrinters(Sim, Port.Base);
  } catch (const Exception& E) {
    Unwritten = E.what();
  }
  const std::unique_ptr<TPlugImage> Image = SnapshotPlug(Sim, Port.Base);
  CheckUsable(Sim, Port.Base, Image.get());
  const auto Now = static_cast<std::uint64_t>(MonotonicNs());
  if (A.Has("png")) {
    if (!Image) throw Exception(MessageText<TMessage::PlugNoLcd>());
    DrawFirstPicture(*Image, *A.Value("png"));
  }
  const std::string Text =
      A.Has("json") ? PlugJson(Image.get(), Now) : Image ? DescribePlug(*Image, Now) : DescribeLoopback();
  std::fputs(Text.c_str(), I.Out);
  if (!Unwritten.empty()) {
    std::fflush(I.Out);
    PrintError(I.Err, Unwritten);
    return ExitPort;
  }
  return ExitOk;
}
