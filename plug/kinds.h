// The kinds of device a plug holds: one row each, in the order plug files'
// messages list them. A device's kind is its row's place here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kind.h"

using TKindId = std::uint8_t;

std::span<const TKind* const> Kinds();
// The row of Id; Id must be below Kinds().size().
const TKind& KindOf(TKindId Id);
// The kind the plug file calls Name (exactly), if any.
std::optional<TKindId> FindKind(std::string_view Name);
// The kind called Name, which must exist: for code that works on one kind.
TKindId KindId(std::string_view Name);
// The name of a device given none: its kind and its number among its kind,
// "printer0", with a dash after a kind that ends in a digit ("hd44780-0").
std::string DefaultDeviceName(TKindId Id, std::size_t Index);
// "[[jtag]], [[spi-flash]], ..." for messages.
std::string KindNames();
