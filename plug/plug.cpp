// The composed plug: putting a plug file's devices into the shared image,
// and stepping them on each register write. A write that changes no line a
// device reads costs a compare per device; one that changes nothing at all
// since the last (the same byte again, a read's step) returns the last
// answer at once. Every index and pin read from the image is masked before
// use: another process may have scribbled in the shared memory, and a step
// must still stay inside the image.
#include "plug.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "pins.h"
#include "sim.h"
#include "pluglist.h"

namespace {

// ---- pin sets

// D0 to D7 are pins 2 to 9: the data byte shifted by two.
constexpr int DataShift = 2;
constexpr bool DataPinsInARow() {
  for (int Bit = 0; Bit < 8; ++Bit) {
    const TPin& P = PinOf(DataShift + Bit);
    if (P.Register != TRegister::Data || P.Mask != (1u << Bit) || P.Inverted) return false;
  }
  return true;
}
static_assert(DataPinsInARow(), "D0 to D7 are pins 2 to 9, uninverted");
constexpr TPinSet DataPinSet = TPinSet{0xFF} << DataShift;
constexpr TPinSet DataLevels(std::uint8_t Data) { return TPinSet{Data} << DataShift; }

// Bit 0 is no pin: it marks the data lines turned around in a step's pins.
constexpr TPinSet TurnedAround = 1;

// The control pins' levels by the control register's low nibble.
constexpr std::array<TPinSet, 16> ControlLevels = [] {
  std::array<TPinSet, 16> T{};
  for (unsigned C = 0; C < T.size(); ++C)
    for (const TPin& P : Pins)
      if (P.Register == TRegister::Control && LevelOf(P, static_cast<std::uint8_t>(C))) T[C] |= PinSetBit(P.Pin);
  return T;
}();

constexpr TPinSet StatusPinSet = [] {
  TPinSet S = 0;
  for (const TPin& P : Pins)
    if (P.Register == TRegister::Status) S |= PinSetBit(P.Pin);
  return S;
}();
static_assert(StatusPinSet == (PinSetBit(10) | PinSetBit(11) | PinSetBit(12) | PinSetBit(13) | PinSetBit(15)));

// The five status pins' levels packed: pins 10 to 13 in bits 0 to 3, pin
// 15 in bit 4.
constexpr unsigned StatusIndex(TPinSet Levels) { return ((Levels >> 10) & 0x0F) | ((Levels >> 11) & 0x10); }

// Status bits 0 to 2 are not connected on an SPP and read high (io/sim.cpp).
constexpr std::uint8_t UnusedStatusBits = 0x07;

// The status register's byte by the packed levels: the one place the
// status pins' inversions are applied, through RegisterBit.
constexpr std::array<std::uint8_t, 32> StatusBytes = [] {
  std::array<std::uint8_t, 32> T{};
  for (unsigned Index = 0; Index < T.size(); ++Index) {
    TPinSet Levels = 0;
    for (int Pin : {10, 11, 12, 13, 15})
      if (StatusIndex(PinSetBit(Pin)) & Index) Levels |= PinSetBit(Pin);
    std::uint8_t Byte = UnusedStatusBits;
    for (const TPin& P : Pins)
      if (P.Register == TRegister::Status) Byte |= RegisterBit(P, (Levels & PinSetBit(P.Pin)) != 0);
    T[Index] = Byte;
  }
  return T;
}();
static_assert(StatusBytes[31] == 0x7F && StatusBytes[0] == 0x87, "all high: Busy's bit clear; all low: set");

constexpr TPinSet Bit(unsigned Pin) { return TPinSet{1} << (Pin & 31); }
constexpr unsigned LevelAt(TPinSet Levels, unsigned Pin) { return (Levels >> (Pin & 31)) & 1; }

// ---- composing

void CopyText(std::string_view From, std::span<char> Into) {
  const std::size_t N = std::min(From.size(), Into.size() - 1);
  std::memcpy(Into.data(), From.data(), N);
  Into[N] = '\0';
}

// The stepping view of a wiring: which pins it reads, which roles come
// from pins and which are fixed.
void Derive(const TKind& Kind, TDeviceWiring& W) {
  const std::span<const TRole> Roles = Kind.Roles.subspan(0, std::min(Kind.Roles.size(), MaxRoles));
  W.InputPins = W.WiredInputs = W.FixedInputs = W.WiredOutputs = W.Unwired = 0;
  W.FromData.fill(0);
  W.FromControl.fill(0);
  for (std::size_t R = 0; R < Roles.size(); ++R) {
    const TRoleWire& Wire = W.Roles[R];
    const TRoleLevels B = TRoleLevels{1} << R;
    if (Roles[R].Input) {
      if (Roles[R].UnwiredLevel) W.Unwired |= B;
      if (Wire.Held) {
        if (Wire.Level) W.FixedInputs |= B;
      } else if (Wire.Pin >= 1 && Wire.Pin <= LastSignalPin && PinOf(Wire.Pin).Register != TRegister::Status) {
        W.WiredInputs |= B;
        W.InputPins |= Bit(Wire.Pin);
        const TPin& P = PinOf(Wire.Pin);
        const unsigned Inverted = Wire.Inverted & 1u;
        if (P.Register == TRegister::Data) {
          for (unsigned Lines = 0; Lines < W.FromData.size(); ++Lines)
            if ((LevelOf(P, static_cast<std::uint8_t>(Lines)) ^ Inverted) != 0) W.FromData[Lines] |= B;
        } else {
          for (unsigned Control = 0; Control < W.FromControl.size(); ++Control)
            if ((LevelOf(P, static_cast<std::uint8_t>(Control)) ^ Inverted) != 0) W.FromControl[Control] |= B;
        }
      } else if (Wire.Pin == 0 && Roles[R].UnwiredLevel) {
        W.FixedInputs |= B;
      }
    }
    if (Roles[R].Output && Wire.Pin != 0) W.WiredOutputs |= B;
  }
  if (W.Gate.Pin != 0) W.InputPins |= Bit(W.Gate.Pin);
}

bool SameWires(std::vector<TPlugWire> A, std::vector<TPlugWire> B) {
  const auto Order = [](const TPlugWire& X, const TPlugWire& Y) {
    return std::tie(X.To, X.From, X.Inverted, X.Level) < std::tie(Y.To, Y.From, Y.Inverted, Y.Level);
  };
  std::sort(A.begin(), A.end(), Order);
  std::sort(B.begin(), B.end(), Order);
  return A == B;
}

// ---- stepping

TRoleLevels Gather(const TDeviceWiring& W, TPinSet Levels, std::uint8_t Control) {
  return W.FixedInputs | W.FromData[(Levels >> DataShift) & 0xFF] | W.FromControl[Control & 0x0F];
}

// Offsets into the pool, 8-byte aligned.
constexpr std::size_t Aligned(std::size_t N) { return (N + 7) & ~std::size_t{7}; }

// Device D's configuration and state, or null where its kind or its
// offsets are not sound: checked at every use, for another process may
// have scribbled in the shared image since it was mapped.
struct TSlot {
  const TKind* Kind = nullptr;
  std::uint8_t* Config = nullptr;
  std::uint8_t* State = nullptr;
};
TSlot SlotOf(const TPlugImage& I, const TPlugDevice& D) {
  const std::span<const TKind* const> All = Kinds();
  if (D.Kind >= All.size()) return {};
  const TKind& K = *All[D.Kind];
  const std::size_t Config = D.ConfigAt, State = D.StateAt;
  if (Config % 8 != 0 || State % 8 != 0 || Config > PlugPoolBytes - K.Model.ConfigBytes ||
      State > PlugPoolBytes - K.Model.StateBytes)
    return {};
  auto* Pool = const_cast<std::uint8_t*>(I.Pool.data());
  return {&K, Pool + Config, Pool + State};
}

bool IsStatus(int Pin) { return Pin >= 1 && Pin <= LastSignalPin && PinOf(Pin).Register == TRegister::Status; }

}  // namespace

std::size_t PoolBytesOf(std::span<const TKindId> Ids) {
  std::size_t Bytes = 0;
  for (const TKindId Id : Ids) Bytes += Aligned(KindOf(Id).Model.ConfigBytes) + Aligned(KindOf(Id).Model.StateBytes);
  return Bytes;
}

const void* DeviceConfig(const TPlugImage& Image, std::size_t N) {
  if (N >= std::min<std::size_t>(Image.DeviceCount, PlugMaxDevices)) return nullptr;
  return SlotOf(Image, Image.Devices[N]).Config;
}
const void* DeviceState(const TPlugImage& Image, std::size_t N) {
  if (N >= std::min<std::size_t>(Image.DeviceCount, PlugMaxDevices)) return nullptr;
  return SlotOf(Image, Image.Devices[N]).State;
}
void* DeviceState(TPlugImage& Image, std::size_t N) {
  return const_cast<void*>(DeviceState(static_cast<const TPlugImage&>(Image), N));
}

void ComposePlug(const TPlugSpec& Spec, TPlugImage& Image) {
  // In place: the image is large for a stack, and may be shared memory.
  std::memset(static_cast<void*>(&Image), 0, sizeof Image);
  Image.Magic = PlugImageMagic;
  Image.Version = PlugImageVersion;
  Image.Bytes = sizeof(TPlugImage);
  Image.KindCount = static_cast<std::uint32_t>(Kinds().size());
  Image.LastLines = TPlugLines{};
  std::array<std::uint8_t, 256> Counts{};
  std::size_t Used = 0;
  for (const TDeviceSpec& S : Spec.Devices) {
    if (S.Kind >= Kinds().size()) continue;
    const TKind& K = KindOf(S.Kind);
    const std::size_t Need = Aligned(K.Model.ConfigBytes) + Aligned(K.Model.StateBytes);
    std::uint8_t& Count = Counts[S.Kind];
    if (Count >= K.Max || Image.DeviceCount >= PlugMaxDevices || Used + Need > PlugPoolBytes ||
        S.Config.size() != K.Model.ConfigBytes)
      continue;
    TPlugDevice& D = Image.Devices[Image.DeviceCount++];
    D.Kind = S.Kind;
    D.Index = Count++;
    D.ConfigAt = static_cast<std::uint32_t>(Used);
    D.StateAt = static_cast<std::uint32_t>(Used + Aligned(K.Model.ConfigBytes));
    Used += Need;
    CopyText(S.Name.empty() ? DefaultDeviceName(S.Kind, D.Index) : S.Name, D.Name);
    CopyText(S.Cable, D.Cable);
    CopyText(S.Path, D.Path);
    D.Wiring.Roles = S.Wiring.Roles;
    D.Wiring.Gate = S.Wiring.Gate;
    Derive(K, D.Wiring);
    // Its configuration, then power-on.
    std::memcpy(Image.Pool.data() + D.ConfigAt, S.Config.data(), K.Model.ConfigBytes);
    K.Model.Reset(Image.Pool.data() + D.ConfigAt, Image.Pool.data() + D.StateAt);
  }
  Image.PoolUsed = static_cast<std::uint32_t>(Used);
  for (const TPlugWire& W : Spec.Wires)
    if (Image.WireCount < PlugMaxWires && IsStatus(W.To)) Image.Wires[Image.WireCount++] = W;
  for (std::size_t N = 0; N < Image.WireCount; ++N) {
    const TPlugWire& W = Image.Wires[N];
    const TPinSet To = Bit(W.To);
    Image.WiresDriven |= To;
    const unsigned Inverted = W.Inverted & 1u;
    if (W.From == 0) {
      if (W.Level) Image.WiresHeldHigh |= To;
    } else if (W.From <= LastSignalPin && PinOf(W.From).Register == TRegister::Data) {
      for (unsigned Lines = 0; Lines < Image.WiresFromData.size(); ++Lines)
        if ((LevelOf(PinOf(W.From), static_cast<std::uint8_t>(Lines)) ^ Inverted) != 0) Image.WiresFromData[Lines] |= To;
    } else if (W.From <= LastSignalPin && PinOf(W.From).Register == TRegister::Control) {
      for (unsigned Control = 0; Control < Image.WiresFromControl.size(); ++Control)
        if ((LevelOf(PinOf(W.From), static_cast<std::uint8_t>(Control)) ^ Inverted) != 0)
          Image.WiresFromControl[Control] |= To;
    }
  }
  // The loopback's wires, made here: the preload library carries this file
  // into other people's programs without the plug file's parser.
  std::vector<TPlugWire> Loopback;
  for (const auto& [From, To] : LoopbackPlug) Loopback.push_back({To, From, 0, 0});
  Image.Loopback = Image.DeviceCount == 0 && SameWires(Spec.Wires, Loopback) ? 1 : 0;
}

namespace {

// The port's pins: the control lines always, the data lines unless turned
// around (then bit 0 says so).
TPinSet PortPins(std::uint8_t DataLatch, std::uint8_t Control) {
  return ControlLevels[Control & 0x0F] | ((Control & DataInputBit) != 0 ? TurnedAround : DataLevels(DataLatch));
}

// StepPlug's work when something may have changed.
[[gnu::noinline]] TPlugLines Settle(TPlugImage& I, std::uint8_t DataLatch, std::uint8_t Control, std::uint64_t NowNs,
                                    std::span<TDeviceMemory> Memories) {
  const bool Around = (Control & DataInputBit) != 0;
  const TPinSet Port = PortPins(DataLatch, Control);
  const TPinSet Own = Port & ~TurnedAround;
  const std::size_t Count = std::min<std::size_t>(I.DeviceCount, PlugMaxDevices);
  // The data lines while turned around: what the devices drive, high where
  // none does.
  const auto Lines = [&] { return Around ? Own | (DataPinSet & ~(I.OutputsDriven & ~I.OutputsHigh)) : Own; };
  const auto Gathered = [&] {
    I.OutputsDriven = I.OutputsHigh = 0;
    for (std::size_t N = 0; N < Count; ++N) {
      I.OutputsDriven |= I.Devices[N].Run.DrivenPins;
      I.OutputsHigh |= I.Devices[N].Run.DrivenLevels;
    }
  };
  TPinSet Levels = Lines();
  bool Stepped = false, Moved = false;
  // A device that drives the turned-around data lines changes what the
  // others read: a few passes let the lines settle.
  for (int Pass = 0; Pass < 4; ++Pass) {
    bool DataMoved = false;
    for (std::size_t N = 0; N < Count; ++N) {
      TPlugDevice& D = I.Devices[N];
      const TDeviceWiring& W = D.Wiring;
      const bool Due = D.Run.NextChangeNs != 0 && NowNs >= D.Run.NextChangeNs;
      if (D.Run.Stepped && !Due && ((Levels ^ D.Run.Seen) & W.InputPins) == 0) continue;
      const bool Open = W.Gate.Pin == 0 || LevelAt(Levels, W.Gate.Pin) == (W.Gate.Level & 1u);
      const TRoleLevels In = Open || !W.Gate.Inputs ? Gather(W, Levels, Control) : W.Unwired;
      const TSlot Slot = SlotOf(I, D);
      if (!Slot.Kind) continue;
      const TDeviceOutputs Out =
          Slot.Kind->Model.Step(Slot.Config, Slot.State, In, NowNs, N < Memories.size() ? Memories[N] : TDeviceMemory{});
      const std::uint64_t Next = Slot.Kind->Model.NextChangeNs(Slot.Config, Slot.State);
      TPinSet Driven = 0, High = 0;
      for (TRoleLevels Bits = W.WiredOutputs; Bits != 0; Bits &= Bits - 1) {
        const unsigned R = static_cast<unsigned>(std::countr_zero(Bits));
        const TRoleWire& Wire = W.Roles[R];
        if (Wire.Pin > LastSignalPin) continue;
        if (!Open) {
          if (W.Gate.OutputsLow) Driven |= Bit(Wire.Pin);
          continue;
        }
        if (((Out.Driven >> R) & 1) == 0) continue;
        Driven |= Bit(Wire.Pin);
        if ((((Out.Levels >> R) & 1) ^ (Wire.Inverted & 1u)) != 0) High |= Bit(Wire.Pin);
      }
      High &= Driven;
      const TPinSet Change = (Driven ^ D.Run.DrivenPins) | (High ^ D.Run.DrivenLevels);
      Moved |= Change != 0;
      DataMoved |= (Change & DataPinSet) != 0;
      Stepped = true;
      D.Run.Seen = Levels;
      D.Run.DrivenPins = Driven;
      D.Run.DrivenLevels = High;
      D.Run.NextChangeNs = Next;
      D.Run.Stepped = 1;
    }
    if (!Around || !DataMoved) break;
    Gathered();
    Levels = Lines();
  }
  if (Moved) {
    Gathered();
    Levels = Lines();
  }
  if (Stepped) {
    std::uint64_t Next = 0;
    for (std::size_t N = 0; N < Count; ++N) {
      const std::uint64_t At = I.Devices[N].Run.NextChangeNs;
      if (At != 0 && (Next == 0 || At < Next)) Next = At;
    }
    I.NextChangeNs = Next;
  }

  // Pulled up where nothing drives; each status pin has one driver at most.
  const TPinSet Status = (StatusPinSet & ~(I.OutputsDriven | I.WiresDriven)) | (I.OutputsHigh & StatusPinSet) |
                         I.WiresHeldHigh | I.WiresFromData[(Levels >> DataShift) & 0xFF] |
                         I.WiresFromControl[Control & 0x0F];
  TPlugLines L;
  L.Status = StatusBytes[StatusIndex(Status)];
  L.Data = Around ? static_cast<std::uint8_t>(Levels >> DataShift) : DataLatch;
  L.DataDriven = Around ? static_cast<std::uint8_t>((I.OutputsDriven & DataPinSet) >> DataShift) : 0;
  I.LastPortPins = Port;
  I.LastLines = L;
  I.Settled = 1;
  return L;
}

}  // namespace

TPlugLines StepPlug(TPlugImage& I, std::uint8_t DataLatch, std::uint8_t Control, std::uint64_t NowNs,
                    std::span<TDeviceMemory> Memories) {
  if (I.Settled && PortPins(DataLatch, Control) == I.LastPortPins && (I.NextChangeNs == 0 || NowNs < I.NextChangeNs))
    return I.LastLines;
  return Settle(I, DataLatch, Control, NowNs, Memories);
}

std::uint64_t PlugNextChangeNs(const TPlugImage& Image) { return Image.NextChangeNs; }

void MarkDeviceDue(TPlugImage& Image, std::size_t N) {
  if (N >= Image.DeviceCount || N >= Image.Devices.size()) return;
  Image.Devices[N].Run.NextChangeNs = 1;  // the earliest time there is: due now
  Image.NextChangeNs = 1;
}

void RecoverPlug(TPlugImage& Image, std::span<TDeviceMemory> Memories) {
  const std::size_t Count = std::min<std::size_t>(Image.DeviceCount, PlugMaxDevices);
  for (std::size_t N = 0; N < Count; ++N) {
    const TSlot Slot = SlotOf(Image, Image.Devices[N]);
    if (Slot.Kind && Slot.Kind->Recover)
      Slot.Kind->Recover(Slot.Config, Slot.State, N < Memories.size() ? Memories[N] : TDeviceMemory{});
  }
}

bool PlugIsLoopback(const TPlugImage& Image) { return Image.Loopback != 0; }

std::string RoleWireText(const TRoleWire& Wire) {
  if (Wire.Held) return Wire.Level ? "high" : "low";
  if (Wire.Pin == 0) return "";
  const char* Signal = PinSignal(Wire.Pin);
  return (Wire.Inverted ? "!" : "") + std::string(Signal ? Signal : std::to_string(Wire.Pin));
}

std::vector<TPlugDeviceView> PlugDevices(const TPlugImage& Image) {
  std::vector<TPlugDeviceView> Views;
  const std::size_t Count = std::min<std::size_t>(Image.DeviceCount, PlugMaxDevices);
  const auto Text = [](std::span<const char> T) { return std::string(T.data(), strnlen(T.data(), T.size())); };
  for (std::size_t N = 0; N < Count; ++N) {
    const TPlugDevice& D = Image.Devices[N];
    const TSlot Slot = SlotOf(Image, D);
    if (!Slot.Kind) continue;
    TPlugDeviceView V{D.Kind, D.Index, N, Text(D.Name), Text(D.Cable), {}, Text(D.Path)};
    const std::span<const TRole> Roles = Slot.Kind->Roles;
    for (std::size_t R = 0; R < Roles.size() && R < MaxRoles; ++R) {
      const std::string Wire = RoleWireText(D.Wiring.Roles[R]);
      if (Wire.empty()) continue;
      if (!V.Wiring.empty()) V.Wiring += ' ';
      V.Wiring += std::string(Roles[R].Name) + "=" + Wire;
    }
    Views.push_back(std::move(V));
  }
  return Views;
}

bool ValidPlugImage(const TPlugImage& I) {
  if (I.Magic != PlugImageMagic || I.Version != PlugImageVersion || I.Bytes != sizeof(TPlugImage) ||
      I.KindCount != Kinds().size() || I.DeviceCount > PlugMaxDevices || I.WireCount > PlugMaxWires ||
      I.PoolUsed > PlugPoolBytes)
    return false;
  for (std::size_t N = 0; N < I.DeviceCount; ++N) {
    const TPlugDevice& D = I.Devices[N];
    const TSlot Slot = SlotOf(I, D);
    if (!Slot.Kind || D.Index >= Slot.Kind->Max || D.Name.back() != 0 || D.Cable.back() != 0 || D.Path.back() != 0)
      return false;
    if (Slot.Kind->Valid && !Slot.Kind->Valid(Slot.Config)) return false;
    for (const TRoleWire& W : D.Wiring.Roles)
      if (W.Pin > LastSignalPin) return false;
    if (D.Wiring.Gate.Pin > LastSignalPin) return false;
  }
  for (std::size_t N = 0; N < I.WireCount; ++N)
    if (I.Wires[N].To > LastSignalPin || I.Wires[N].From > LastSignalPin) return false;
  return true;
}

std::string PlugWiresText(const TPlugImage& Image) {
  std::string Text;
  for (std::size_t N = 0; N < std::min<std::size_t>(Image.WireCount, PlugMaxWires); ++N) {
    const TPlugWire& W = Image.Wires[N];
    if (!Text.empty()) Text += ' ';
    const char* To = PinSignal(W.To);
    Text += std::string(To ? To : "?") + "=";
    Text += W.From != 0 ? RoleWireText({W.From, W.Inverted, 0, 0}) : RoleWireText({0, 0, 1, W.Level});
  }
  return Text;
}
