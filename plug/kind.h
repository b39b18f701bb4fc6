// A kind of device on the plug, described once: its name in plug files,
// its keys, its roles, its presets, its model on plain bytes, its memory
// (an image file) or output file, what `plug show`, `--json` and the plug
// window give of it, and what a user sets on it by hand. Composing,
// stepping, reading the plug file, showing and drawing all go through the
// kind's row (kinds.h), so a new kind is its own file and one row there.
//
// The model's part of the row (Reset, Step, NextChangeNs, Recover) runs
// inside other people's programs, under the port's plug lock: it works on
// the bytes of shared memory, allocates nothing and throws nothing. The
// rest (Read, Describe, Json, Draw) runs in Dalvo's own programs only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"
#include "error.h"
#include "json.h"
#include "messages.h"
#include "text.h"

struct TPreset;  // presets.h

// A key of a plug file's table, beyond a kind's roles: its name, the type
// of its value, and an example of a value for messages ("size takes a
// quoted size such as "8M"").
enum class TKeyType { String, Integer, Boolean, TableList, Table, Size, Number };
struct TKey {
  std::string_view Name;
  TKeyType Type;
  std::string_view Example;
};

// One table of the plug file as a kind reads it: each value checked
// against its key's type, refusals naming the file and the line. The TOML
// layer implements it; kinds never see TOML.
class TKindReader {
public:
  virtual ~TKindReader() = default;
  // The plug file, for messages.
  virtual const std::string& File() const = 0;
  // The line of Key's value, or of the table for a key not given.
  virtual int Line(std::string_view Key = {}) const = 0;
  virtual bool Has(std::string_view Key) const = 0;
  virtual std::optional<std::string> String(std::string_view Key) = 0;
  // A keyword: the string trimmed, in lower case.
  virtual std::optional<std::string> Word(std::string_view Key) = 0;
  virtual std::optional<bool> Boolean(std::string_view Key) = 0;
  // A whole number within Low..High (shown in hex in a refusal with Hex).
  virtual std::optional<std::int64_t> Integer(std::string_view Key, std::int64_t Low, std::int64_t High,
                                              bool Hex = false) = 0;
  // A number, whole or not.
  virtual std::optional<double> Number(std::string_view Key) = 0;
  // A size, "8M", "4k" or a number of bytes: the value and the text as written.
  virtual std::optional<std::uint64_t> Size(std::string_view Key, std::string& Written) = 0;
  // The tables of a list of tables, each read by Keys; and one table.
  virtual std::vector<std::unique_ptr<TKindReader>> Tables(std::string_view Key, std::span<const TKey> Keys) = 0;
  virtual std::unique_ptr<TKindReader> Table(std::string_view Key, std::span<const TKey> Keys) = 0;
};

// A refusal of Key's value (or of the table, for an empty Key): the
// message Id with the file and the line first.
// Every part as Shown: a value from the file can be any bytes.
template <TMessage Id, class... TParts>
[[noreturn]] void RefuseKey(const TKindReader& R, std::string_view Key, const TParts&... Parts) {
  throw Exception(MessageText<Id>(R.File(), std::to_string(R.Line(Key)), Shown(Parts, 400)...));
}

// A file a device keeps apart from the image: none, its memory (a flash's
// contents, mapped shared by every process), or its output (a printer's
// page, appended to by whoever drains it).
enum class TDeviceFileUse : std::uint8_t { None, Memory, Output };

// A level a user sets by hand on a device (a printer's paper-out, a free
// switch's closed): `dalvoctl plug set NAME.SETTING=VALUE`, or NAME=VALUE
// for a kind with one setting. On and Off are the words for its two levels
// besides the plain ones (on/off, true/false, 1/0, yes/no).
struct TSetting {
  std::string_view Name;
  std::string_view On;
  std::string_view Off;
};

// The model on bytes: its sizes and device.h's shape (ModelOf below).
struct TKindModel {
  std::uint32_t ConfigBytes = 0;
  std::uint32_t StateBytes = 0;
  void (*Reset)(const void* Config, void* State) = nullptr;
  TDeviceOutputs (*Step)(const void* Config, void* State, TRoleLevels Inputs, std::uint64_t NowNs,
                         TDeviceMemory Memory) = nullptr;
  std::uint64_t (*NextChangeNs)(const void* Config, const void* State) = nullptr;
};

// A row: what a kind leaves out, it has none of.
struct TKind {
  std::string_view Name = {};         // [[Name]] in the plug file
  std::string_view Description = {};  // for messages and help
  std::span<const TRole> Roles = {};  // indexed by the model's role enum
  std::span<const TKey> Keys = {};    // its own keys, beyond name, the roles, PresetKey and FileKey
  // The keys of the tables within its own (a JTAG chain's taps and their
  // opcodes), for a message about a value TOML can't read there.
  std::span<const std::span<const TKey>> InnerKeys = {};
  std::string_view PresetKey = {};    // "cable", "wiring"; empty: takes no preset
  std::string_view PresetExample = {};  // a value of it for messages: "\"wiggler\""
  std::string_view DefaultPreset = {};  // the preset it is wired by when the file names none; may be empty
  std::uint8_t Max = 1;          // the most of it on one plug
  TDeviceFileUse FileUse = TDeviceFileUse::None;
  std::string_view FileKey = {};      // "image", "output"
  std::string_view FileExample = {};  // a value of it for messages: "\"flash.bin\""
  bool KeepsTime = false;        // steps need the clock (busy times, pulses)

  TKindModel Model = {};
  // Finishes what a process killed mid-step left half done.
  void (*Recover)(const void* Config, void* State, TDeviceMemory Memory) = nullptr;
  // The size its memory file must have; used with TDeviceFileUse::Memory.
  std::uint64_t (*MemoryBytes)(const void* Config) = nullptr;
  // Whether Config, read from shared memory, is one Read could have made.
  bool (*Valid)(const void* Config) = nullptr;

  // The plug file's table into Config (ConfigBytes, zeroed).
  void (*Read)(TKindReader& Reader, void* Config) = nullptr;
  // `plug show`'s lines under the device's heading, each starting "  ".
  void (*Describe)(std::string& Text, const void* Config, const void* State, std::uint64_t NowNs) = nullptr;
  // Its state's fields, added to the device's JSON object.
  void (*Json)(TJsonWriter& Json, const void* Config, const void* State, std::uint64_t NowNs) = nullptr;
  // A picture, for --png and the plug window.
  TDevicePicture (*Draw)(const void* Config, const void* State, std::uint64_t NowNs) = nullptr;

  // Output (TDeviceFileUse::Output): the bytes waiting, copied into Into
  // (up to its size), and dropping them once they are in the file.
  std::size_t (*PeekOutput)(const void* State, std::span<std::uint8_t> Into) = nullptr;
  void (*DropOutput)(void* State, std::size_t Count) = nullptr;
  std::uint64_t (*OutputDone)(const void* State) = nullptr;  // bytes put out so far

  // Set by hand: Settings, Set(setting's index, level) on the bytes, and
  // Get, the level it is at now.
  std::span<const TSetting> Settings = {};
  void (*Set)(void* Config, void* State, std::size_t Setting, bool On) = nullptr;
  bool (*Get)(const void* Config, const void* State, std::size_t Setting) = nullptr;
};

// The model's part of a row, from a model of device.h's shape (overloads
// of Reset, Step and NextChangeNs on TConfig and TState).
template <class TConfig, class TState>
struct TModelOps {
  static_assert(PlugBytes<TConfig> && PlugBytes<TState>);
  static constexpr std::uint32_t ConfigBytes = sizeof(TConfig);
  static constexpr std::uint32_t StateBytes = sizeof(TState);
  static const TConfig& C(const void* P) { return *static_cast<const TConfig*>(P); }
  static const TState& S(const void* P) { return *static_cast<const TState*>(P); }
  static TState& S(void* P) { return *static_cast<TState*>(P); }
  static void ResetOf(const void* Config, void* State) { Reset(C(Config), S(State)); }
  static TDeviceOutputs StepOf(const void* Config, void* State, TRoleLevels In, std::uint64_t NowNs, TDeviceMemory M) {
    return Step(C(Config), S(State), In, NowNs, M);
  }
  static std::uint64_t NextOf(const void* Config, const void* State) { return NextChangeNs(C(Config), S(State)); }
};

template <class TConfig, class TState>
constexpr TKindModel ModelOf() {
  using TOps = TModelOps<TConfig, TState>;
  return {TOps::ConfigBytes, TOps::StateBytes, TOps::ResetOf, TOps::StepOf, TOps::NextOf};
}

// The role called Name in Roles, or -1.
int FindRoleIn(std::span<const TRole> Roles, std::string_view Name);
