// The pin record's VCD and CSV text.
#include "pinrecord.h"

#include <charconv>
#include <cstdio>

#include "error.h"
#include "writers.h"

namespace {

constexpr std::size_t ChunkBytes = 1 << 16;

constexpr std::array<TRecordChannel, 17> MakeRecordChannels() {
  std::array<TRecordChannel, 17> C{};
  std::size_t N = 0;
  for (const TOutputPin& P : OutputPins) C[N++] = {P.Signal, P.Register, P.Weight, P.Inverted};
  for (const TInputPin& P : InputPins)
    C[N++] = {P.Signal, TRegister::Status, static_cast<std::uint8_t>(1u << P.Bit), P.Inverted};
  return C;
}

int Level(const TRecordChannel& C, std::uint8_t Register) {
  return ((Register & C.Mask) ? 1 : 0) ^ (C.Inverted ? 1 : 0);
}

void AppendInt(std::string& S, std::uint64_t V) {
  char B[24];
  const auto R = std::to_chars(B, B + sizeof B, V);
  S.append(B, R.ptr);
}

// The channel's VCD identifier: one printable character each.
char Id(std::size_t Index) { return static_cast<char>('!' + Index); }

}  // namespace

const std::array<TRecordChannel, 17> RecordChannels = MakeRecordChannels();

TPinRecord::TPinRecord(const std::string& Path, std::uint8_t Data, std::uint8_t Control, std::uint8_t Status,
                       std::int64_t Start)
    : Registers{Data, Status, Control}, StartNs(Start) {
  const std::string Format = FormatOfPath(Path);
  if (Format.empty())
    throw Exception("the record " + Path + " needs a name ending in .vcd or .csv, which says its format");
  Vcd = Format == "vcd";
  File = std::make_unique<TOutputFile>(Path);
  std::string& B = Buffer;
  if (Vcd) {
    B += "$date " + FileDate() + " $end\n$version Dalvo 1.0 $end\n";
    B += "$comment every register write of the client and every status value it read $end\n";
    B += "$timescale 1 ns $end\n$scope module lpt $end\n";
    for (std::size_t I = 0; I < RecordChannels.size(); ++I) {
      B += "$var wire 1 ";
      B += Id(I);
      B += ' ';
      B += RecordChannels[I].Signal;
      B += " $end\n";
    }
    B += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (std::size_t I = 0; I < RecordChannels.size(); ++I) {
      const TRecordChannel& C = RecordChannels[I];
      B += static_cast<char>('0' + Level(C, Registers[static_cast<int>(C.Register)]));
      B += Id(I);
      B += '\n';
    }
    B += "$end\n";
  } else {
    B += "; Dalvo 1.0, record of a ppdev client: one row per register write or status read\n";
    B += "time_s";
    for (const TRecordChannel& C : RecordChannels) B += std::string(",") + C.Signal;
    B += '\n';
  }
  Put(true);
}

TPinRecord::~TPinRecord() {
  try {
    Close();
  } catch (const Exception& E) {
    std::fprintf(stderr, "dalvo: %s\n", E.what());
  }
}

void TPinRecord::Event(TRegister Register, std::uint8_t Value, std::int64_t TimeNs) {
  if (Closed) return;
  ++Count;
  const std::uint8_t Before = Registers[static_cast<int>(Register)];
  Registers[static_cast<int>(Register)] = Value;
  const std::uint64_t Ns = static_cast<std::uint64_t>(std::max<std::int64_t>(TimeNs - StartNs, 0));
  std::string& B = Buffer;
  if (Vcd) {
    if (Before == Value) return;
    // Each event keeps a timestamp of its own: readers merge repeated ones.
    LastT = Ns > LastT ? Ns : LastT + 1;
    B += '#';
    AppendInt(B, LastT);
    B += '\n';
    for (std::size_t I = 0; I < RecordChannels.size(); ++I) {
      const TRecordChannel& C = RecordChannels[I];
      if (C.Register != Register || !((Before ^ Value) & C.Mask)) continue;
      B += static_cast<char>('0' + Level(C, Value));
      B += Id(I);
      B += '\n';
    }
  } else {
    char T[32];
    std::snprintf(T, sizeof T, "%llu.%09llu", static_cast<unsigned long long>(Ns / 1'000'000'000),
                  static_cast<unsigned long long>(Ns % 1'000'000'000));
    B += T;
    for (const TRecordChannel& C : RecordChannels) {
      B += ',';
      B += static_cast<char>('0' + Level(C, Registers[static_cast<int>(C.Register)]));
    }
    B += '\n';
  }
  if (B.size() >= ChunkBytes) Put(false);
}

void TPinRecord::Put(bool Force) {
  if (Buffer.empty() && !Force) return;
  std::string Tail;
  if (Vcd) {
    Tail = "#";
    AppendInt(Tail, LastT + 1);
    Tail += '\n';
  }
  const std::string Chunk = std::move(Buffer);
  Buffer.clear();
  // The chunk ends at an event: the one valid point in it.
  File->Put(Chunk, {TValidPoint{Chunk.size(), static_cast<std::int64_t>(LastT), Tail}});
}

void TPinRecord::Flush() {
  if (!Closed) Put(false);
}

void TPinRecord::Close() {
  if (Closed) return;
  Closed = true;
  if (Vcd) {
    Buffer += '#';
    AppendInt(Buffer, LastT + 1);
    Buffer += '\n';
  }
  Put(false);
  File->Close();
}
