// The table of kinds: a row each, defined in the kind's own file.
#include "kinds.h"

#include <array>

extern const TKind JtagKind, SpiFlashKind, Hd44780Kind, PrinterKind, RelayKind, LedKind;

namespace {

const std::array<const TKind*, 6> Table = {
    &JtagKind, &SpiFlashKind, &Hd44780Kind, &PrinterKind, &RelayKind, &LedKind,
};

}  // namespace

std::span<const TKind* const> Kinds() { return Table; }

const TKind& KindOf(TKindId Id) { return *Table[Id < Table.size() ? Id : 0]; }

std::optional<TKindId> FindKind(std::string_view Name) {
  for (std::size_t K = 0; K < Table.size(); ++K)
    if (Table[K]->Name == Name) return static_cast<TKindId>(K);
  return std::nullopt;
}

TKindId KindId(std::string_view Name) { return FindKind(Name).value_or(0); }

std::string DefaultDeviceName(TKindId Id, std::size_t Index) {
  const std::string_view Kind = KindOf(Id).Name;
  const bool Digit = !Kind.empty() && Kind.back() >= '0' && Kind.back() <= '9';
  return std::string(Kind) + (Digit ? "-" : "") + std::to_string(Index);
}

std::string KindNames() {
  std::string Names;
  for (const TKind* K : Table) Names += (Names.empty() ? "[[" : ", [[") + std::string(K->Name) + "]]";
  return Names;
}

int FindRoleIn(std::span<const TRole> Roles, std::string_view Name) {
  for (std::size_t R = 0; R < Roles.size(); ++R)
    if (Roles[R].Name == Name) return static_cast<int>(R);
  return -1;
}
