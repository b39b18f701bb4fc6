// A 25-series SPI NOR flash on the plug (Winbond W25Q64FV by default): the
// chip that flashrom's rayer_spi and bit-banging scripts find, identify,
// read, erase and program. SPI mode 0: MOSI is sampled on SCK's rising
// edge and MISO shifts on the falling edge, so the first bit of an answer
// is on MISO from the falling edge after the command's last bit, where
// flashrom's bitbang_spi.c (SCK low, SCK high, read) and a script reading
// before or after its rising edge all find it. Write commands act when /CS
// rises on a byte boundary, and only with WEL set, as on the chip.
//
// The contents are the image file mapped as the device's memory. A page
// program or an erase is written to State first (address, data and a
// committing flag) and then applied to the image; both are idempotent (AND,
// fill with 0xFF), so whoever takes the port's lock after a process died
// holding it calls Recover and every page ends either as before or fully
// done.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device.h"

enum class TSpiFlashRole : unsigned { Cs, Sck, Mosi, Miso };

// A role's name in the plug file, its direction, and the level an input
// takes wired to nothing: /CS pulled up (deselected, as boards pull it),
// SCK and MOSI low.
// Indexed by TSpiFlashRole.
inline constexpr std::array<TRole, 4> SpiFlashRoles = {{
    {"cs", true, false, true},
    {"sck", true, false, false},
    {"mosi", true, false, false},
    {"miso", false, true, true, false, "cs", false},  // driven only while /CS is low and an answer is shifted out
}};

// The commands the model knows; a configuration picks those its chip has.
enum class TSpiFlashCommand : std::uint8_t {
  Rdid, Rdsr, Wrsr, Wren, Wrdi, Read, FastRead, PageProgram,
  SectorErase, Block32Erase, Block64Erase, ChipErase, Res, Rems,
};
constexpr std::uint32_t SpiFlashCommandBit(TSpiFlashCommand C) { return std::uint32_t{1} << static_cast<unsigned>(C); }
inline constexpr std::uint32_t SpiFlashAllCommands = (std::uint32_t{1} << 14) - 1;

struct TSpiFlashCommandInfo {
  std::uint8_t Opcode;
  const char* Name;  // the datasheets' mnemonic
  TSpiFlashCommand Command;
};
// The opcodes understood, with their names (two opcodes erase the chip).
inline constexpr std::array<TSpiFlashCommandInfo, 15> SpiFlashCommands = {{
    {0x9F, "RDID", TSpiFlashCommand::Rdid},
    {0x05, "RDSR", TSpiFlashCommand::Rdsr},
    {0x01, "WRSR", TSpiFlashCommand::Wrsr},
    {0x06, "WREN", TSpiFlashCommand::Wren},
    {0x04, "WRDI", TSpiFlashCommand::Wrdi},
    {0x03, "READ", TSpiFlashCommand::Read},
    {0x0B, "FAST_READ", TSpiFlashCommand::FastRead},
    {0x02, "PP", TSpiFlashCommand::PageProgram},
    {0x20, "SE", TSpiFlashCommand::SectorErase},
    {0x52, "BE32", TSpiFlashCommand::Block32Erase},
    {0xD8, "BE64", TSpiFlashCommand::Block64Erase},
    {0x60, "CE", TSpiFlashCommand::ChipErase},
    {0xC7, "CE", TSpiFlashCommand::ChipErase},
    {0xAB, "RES", TSpiFlashCommand::Res},
    {0x90, "REMS", TSpiFlashCommand::Rems},
}};
// The row of Opcode, null for an opcode the model does not know.
constexpr const TSpiFlashCommandInfo* FindSpiFlashCommand(std::uint8_t Opcode) {
  for (const TSpiFlashCommandInfo& C : SpiFlashCommands)
    if (C.Opcode == Opcode) return &C;
  return nullptr;
}

// Status register bits.
inline constexpr std::uint8_t SpiFlashWip = 0x01;
inline constexpr std::uint8_t SpiFlashWel = 0x02;

inline constexpr std::uint32_t SpiFlashPageBytes = 256;

// The chip. Defaults: a Winbond W25Q64FV (8 MiB, JEDEC EF 40 17, RES and
// REMS device ID 16). Its busy times are a tenth of the datasheet's
// typical ones (page program 0.7 ms, 4K sector 45 ms, 32K block 120 ms,
// 64K block 150 ms, chip 20 s, status write 10 ms): each still outlasts
// the few bit-banged bytes a program sends next, so one that never polls
// WIP loses its next command as on the chip, while flashrom's runs are not
// held up (its WIP polling sleeps 10 ms per erase anyway) and a chip erase
// takes 2 s instead of 20.
struct TSpiFlashConfig {
  std::uint32_t SizeBytes = 8u << 20;  // must equal the image's size
  std::array<std::uint8_t, 3> JedecId = {0xEF, 0x40, 0x17};  // RDID: manufacturer, type, capacity
  std::uint8_t DeviceId = 0x16;        // RES's signature, REMS's device byte
  std::uint8_t StatusWritable = 0xFC;  // the bits WRSR may set (BP0-2, TB, SEC, SRP)
  std::array<std::uint8_t, 3> Reserved = {};
  std::uint32_t Commands = SpiFlashAllCommands;  // SpiFlashCommandBit of each command the chip has
  std::uint64_t ProgramNs = 70'000;
  std::uint64_t SectorEraseNs = 4'500'000;
  std::uint64_t Block32EraseNs = 12'000'000;
  std::uint64_t Block64EraseNs = 15'000'000;
  std::uint64_t ChipEraseNs = 2'000'000'000;
  std::uint64_t WriteStatusNs = 1'000'000;
};
static_assert(PlugBytes<TSpiFlashConfig> && sizeof(TSpiFlashConfig) == 64);

// True when Config describes a chip the model can be: a power-of-two size
// from 4 KiB to 16 MiB (three address bytes).
bool ValidSpiFlashConfig(const TSpiFlashConfig& Config);
// True when Memory is an image of Config's size; with any other memory the
// chip reads 0xFF and programs nothing.
bool SpiFlashMemoryFits(const TSpiFlashConfig& Config, TDeviceMemory Memory);

// How the last command ended, for plug show.
enum class TSpiFlashOutcome : std::uint8_t {
  None,         // nothing since power-on
  Running,      // /CS still low
  Done,
  Unknown,      // an opcode this chip does not have: ignored
  IgnoredBusy,  // arrived while WIP was set
  IgnoredNoWel, // a write command without WREN first
  CutShort,     // /CS rose mid-byte or after the wrong number of bytes
};

// What is being applied to the image (State::Committing).
enum class TSpiFlashCommit : std::uint8_t { None, Program, Erase };

struct TSpiFlashState {
  // The page program being received, then applied: data in page order,
  // 0xFF where nothing was sent.
  std::array<std::uint8_t, SpiFlashPageBytes> Page;
  std::uint32_t CommitAddress;  // page or erase start
  std::uint32_t CommitLength;   // bytes an erase sets to 0xFF
  std::uint8_t Committing;      // TSpiFlashCommit while the image changes
  std::uint8_t Status;          // status register, WIP aside (see SpiFlashStatus)
  std::uint8_t Phase;           // of the transaction (spiflash.cpp)
  std::uint8_t Opcode;          // of the transaction
  std::uint8_t Shift;           // bits received of the current byte
  std::uint8_t BitCount;        // how many
  std::uint8_t OutByte;         // the byte being shifted out
  std::uint8_t OutReady;        // this byte slot has an answer
  std::uint8_t MisoDriven;
  std::uint8_t Miso;
  std::uint8_t WriteData;       // WRSR's byte
  std::uint8_t LastOpcode;
  std::uint8_t LastOutcome;     // TSpiFlashOutcome
  std::array<std::uint8_t, 3> Reserved;
  TRoleLevels Inputs;           // as last stepped
  std::uint32_t Address;        // collected, then the next byte read
  std::uint32_t Bytes;          // whole bytes since /CS fell (saturating)
  std::uint32_t Reserved2;
  std::uint64_t BusyUntilNs;    // WIP until then
};
static_assert(PlugBytes<TSpiFlashState> && sizeof(TSpiFlashState) == 304);

void Reset(const TSpiFlashConfig& Config, TSpiFlashState& State);
TDeviceOutputs Step(const TSpiFlashConfig& Config, TSpiFlashState& State, TRoleLevels Inputs, std::uint64_t NowNs,
                    TDeviceMemory Memory);
// Always 0: WIP changes no wire, RDSR reads it when it is asked.
std::uint64_t NextChangeNs(const TSpiFlashConfig& Config, const TSpiFlashState& State);

// Finishes a program or erase that a process killed while holding the
// port's lock left half applied (robust mutex EOWNERDEAD): the lock's next
// owner calls it before anything else. Doing it twice does no harm. Step
// does it too, first thing, for a caller that forgot.
void Recover(const TSpiFlashConfig& Config, TSpiFlashState& State, TDeviceMemory Memory);

// The status register as RDSR reads it at NowNs (WIP and WEL while busy).
std::uint8_t SpiFlashStatus(const TSpiFlashState& State, std::uint64_t NowNs);

// What plug show prints about the chip.
struct TSpiFlashShow {
  std::uint8_t Status;      // as RDSR would read it now
  bool Busy;
  std::uint64_t BusyLeftNs;
  bool Selected;            // /CS low
  std::uint8_t LastOpcode;
  const char* LastName;     // its mnemonic, null when unknown
  TSpiFlashOutcome LastOutcome;
};
TSpiFlashShow Show(const TSpiFlashConfig& Config, const TSpiFlashState& State, std::uint64_t NowNs);
