// The relay and the LED: one model, two kinds of the plug file
// ([[relay]] and [[led]]), told apart by their name and how they are shown.
#include "relay.h"

#include <cstring>
#include <string>

#include "kind.h"

void Reset(const TRelayConfig&, TRelayState& State) { State = TRelayState{}; }

TDeviceOutputs Step(const TRelayConfig& Config, TRelayState& State, TRoleLevels Inputs, std::uint64_t, TDeviceMemory) {
  const bool On = RoleLevel(Inputs, TRelayRole::Pin) == ((Config.ActiveHigh & 1) != 0);
  if (State.Stepped && (State.On != 0) != On) ++State.Switchings;
  State.On = On ? 1 : 0;
  State.Stepped = 1;
  return {};
}

namespace {

constexpr TKey RelayKeys[] = {{"active", TKeyType::String, "\"high\""}};

void ReadRelay(TKindReader& R, void* Out) {
  TRelayConfig C;
  if (const auto Level = R.Word("active")) {
    if (*Level != "high" && *Level != "low")
      RefuseKey<TMessage::PlugNotOneOf>(R, "active", std::string("active"), *R.String("active"), std::string("high, low"));
    C.ActiveHigh = *Level == "high" ? 1 : 0;
  }
  std::memcpy(Out, &C, sizeof C);
}

using TOps = TModelOps<TRelayConfig, TRelayState>;

void DescribeRelay(std::string& T, const void* Config, const void* State, std::uint64_t) {
  const TRelayState& S = TOps::S(State);
  T += std::string("  ") + (S.On ? "on" : "off") + "\tswitchings " + std::to_string(S.Switchings) + "\tactive " +
       ((TOps::C(Config).ActiveHigh & 1) ? "high" : "low") + "\n";
}

void RelayJson(TJsonWriter& J, const void*, const void* State, std::uint64_t) {
  const TRelayState& S = TOps::S(State);
  J.Field("on", S.On != 0);
  J.Field("switchings", S.Switchings);
}

constexpr TKind Row(std::string_view Name, std::string_view Description) {
  return {
      .Name = Name,
      .Description = Description,
      .Roles = RelayRoles,
      .Keys = RelayKeys,
      .Max = 8,
      .Model = ModelOf<TRelayConfig, TRelayState>(),
      .Read = ReadRelay,
      .Describe = DescribeRelay,
      .Json = RelayJson,
  };
}

}  // namespace

extern const TKind RelayKind = Row("relay", "a relay");
extern const TKind LedKind = Row("led", "an LED");
