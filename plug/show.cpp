// The plug's devices and their state as text and as JSON: each device
// through its kind's row.
#include "show.h"

#include <algorithm>

#include "pins.h"
#include "sim.h"

namespace {

std::string LoopbackWires() {
  std::string T;
  for (std::size_t I = 0; I < LoopbackPlug.size(); ++I)
    T += std::string(I ? " " : "") + PinOf(LoopbackPlug[I].second).Signal + "=" + PinOf(LoopbackPlug[I].first).Signal;
  return T;
}

}  // namespace

std::string DeviceHeading(const TPlugDeviceView& D) {
  const TKind& K = KindOf(D.Kind);
  std::string T = std::string(K.Name) + " " + std::to_string(D.Index);
  if (D.Name != DefaultDeviceName(D.Kind, D.Index)) T += " \"" + D.Name + "\"";
  if (!D.Cable.empty()) T += " (" + D.Cable + ")";
  return T;
}

std::string DescribePlug(const TPlugImage& Image, std::uint64_t NowNs) {
  std::string T;
  for (const TPlugDeviceView& D : PlugDevices(Image)) {
    T += DeviceHeading(D) + "\t" + D.Wiring;
    if (!D.Path.empty()) T += "\t" + D.Path;
    T += "\n";
    const TKind& K = KindOf(D.Kind);
    if (K.Describe) K.Describe(T, DeviceConfig(Image, D.Number), DeviceState(Image, D.Number), NowNs);
  }
  const std::string Wires = PlugWiresText(Image);
  if (!Wires.empty()) T += "wires\t" + Wires + "\n";
  if (T.empty()) T = "nothing on the plug: every status pin reads high\n";
  return T;
}

std::string DescribeLoopback() { return "loopback\t" + LoopbackWires() + "\n"; }

std::string PlugJson(const TPlugImage* Image, std::uint64_t NowNs) {
  TJsonWriter J;
  J.BeginObject();
  J.Key("devices");
  J.BeginArray();
  if (Image) {
    for (const TPlugDeviceView& D : PlugDevices(*Image)) {
      const TKind& K = KindOf(D.Kind);
      J.BeginObject();
      J.Field("kind", K.Name);
      J.Field("name", D.Name);
      J.Field("index", static_cast<std::uint64_t>(D.Index));
      if (!D.Cable.empty()) J.Field("cable", D.Cable);
      J.Field("wiring", D.Wiring);
      if (!D.Path.empty()) J.Field(K.FileKey, D.Path);
      if (K.Json) K.Json(J, DeviceConfig(*Image, D.Number), DeviceState(*Image, D.Number), NowNs);
      J.EndObject();
    }
  }
  J.EndArray();
  J.Field("wires", Image ? PlugWiresText(*Image) : LoopbackWires());
  J.Field("loopback", Image == nullptr);
  J.EndObject();
  return J.Result() + "\n";
}
