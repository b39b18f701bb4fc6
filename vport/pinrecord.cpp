// The pin record's VCD and CSV text.
#include "pinrecord.h"

#include <algorithm>
#include <vector>

#include "error.h"
#include "messages.h"
#include "say.h"
#include "writers.h"

namespace {

constexpr std::size_t ChunkBytes = 1 << 16;
// The spacing of the valid points inside a chunk: what a full disk may
// take back of the record beyond the last whole chunk.
constexpr std::size_t PointBytes = 1 << 12;

// A register's new byte in the word of all three.
TSampleWord WithRegister(TSampleWord Word, TRegister Register, std::uint8_t Value) {
  return (Word & ~RegisterMask(Register)) | static_cast<TSampleWord>(Value) << WordShift(Register);
}

}  // namespace

TPinRecord::TPinRecord(const std::string& Path, std::uint8_t Data, std::uint8_t Control, std::uint8_t Status,
                       std::int64_t Start, std::uint64_t TextLimit)
    : Registers(WithRegister(WithRegister(WithRegister(0, TRegister::Data, Data), TRegister::Control, Control),
                             TRegister::Status, Status)),
      StartNs(Start),
      Limit(TextLimit) {
  const std::string Format = FormatOfPath(Path);
  if (Format.empty()) throw Exception(MessageText<TMessage::RecordNeedsFormat>(Path));
  Vcd = Format == "vcd";
  TFileAdvice Advice;  // no standard output: the record is a file
  Advice.What = MessageText<TMessage::RecordNoun>();
  Advice.DoAgain = MessageText<TMessage::RecordAgain>();
  Advice.ChooseFile = MessageText<TMessage::RecordOption>();
  File = std::make_unique<TOutputFile>(Path, std::move(Advice));
  std::string& B = Buffer;
  if (Vcd) {
    const std::string Note = "every register write of the client and every status value it read";
    AppendVcdHeader(B, TWriteInfo{FileDate()}, std::span(&Note, 1), "1 ns", FileOrder, Registers);
  } else {
    const std::string Note = TWriteInfo{}.Version + ", record of a ppdev client: one row per register write or status read";
    AppendCsvHeader(B, std::span(&Note, 1), FileOrder);
  }
  Put();
}

TPinRecord::~TPinRecord() {
  try {
    Close();
  } catch (const Exception& E) {
    PrintLines(stderr, E.what());
  }
}

bool TPinRecord::Event(TRegister Register, std::uint8_t Value, std::int64_t TimeNs) {
  if (Closed || Failed || IsFull) return false;
  const std::uint8_t Before = RegisterByte(Registers, Register);
  const TSampleWord After = WithRegister(Registers, Register, Value);
  const std::uint64_t Ns = static_cast<std::uint64_t>(std::max<std::int64_t>(TimeNs - StartNs, 0));
  std::string& B = Buffer;
  const std::size_t Mark = B.size();
  std::uint64_t T = Ns;
  if (Vcd) {
    if (Before == Value) {
      ++Count;
      return true;
    }
    // Each event keeps a timestamp of its own: readers merge repeated ones.
    // The end mark of the last chunk is one the next event may take.
    T = Ns > LastT ? Ns : LastT + 1;
    if (T != EndT) AppendVcdTime(B, T);
    AppendVcdChanges(B, FileOrder, Registers, After);
  } else {
    AppendCsvRow(B, static_cast<std::int64_t>(Ns), FileOrder, After);
  }
  if (Limit && Written + B.size() > Limit) {
    B.resize(Mark);
    IsFull = true;
    return false;
  }
  Registers = After;
  LastT = T;
  EndT = 0;
  ++Count;
  if (B.size() - (Points.empty() ? 0 : Points.back().first) >= PointBytes) Points.emplace_back(B.size(), LastT);
  if (B.size() >= ChunkBytes) Put();
  return true;
}

std::string TPinRecord::EndMark(std::uint64_t T) const {
  std::string S;
  AppendVcdTime(S, T);
  return S;
}

void TPinRecord::Put() {
  if (Failed || Buffer.empty()) return;
  // A VCD's last change needs a later timestamp for sigrok to keep it.
  if (Vcd && Count > 0 && EndT == 0) {
    EndT = LastT + 1;
    Buffer += EndMark(EndT);
  }
  std::vector<TValidPoint> Valid;
  Valid.reserve(Points.size() + 1);
  for (const auto& [Offset, T] : Points)
    Valid.push_back({Offset, static_cast<std::int64_t>(T), Vcd ? EndMark(T + 1) : std::string()});
  // A chunk of events ends with its end mark; the header has none.
  Valid.push_back({Buffer.size(), static_cast<std::int64_t>(LastT), Vcd && EndT == 0 ? EndMark(LastT + 1) : std::string()});
  Points.clear();
  try {
    File->Put(Buffer, Valid);
  } catch (...) {
    // The file was ended where it was cut back: nothing more goes to it.
    Failed = true;
    Buffer.clear();
    throw;
  }
  Written += Buffer.size();
  Buffer.clear();
}

void TPinRecord::Flush() {
  if (!Closed) Put();
}

void TPinRecord::Close() { Close({}, 0); }

void TPinRecord::Close(const std::string& Note, std::int64_t EndNs) {
  if (Closed) return;
  Closed = true;
  if (!Failed) {
    if (Vcd) {
      const std::uint64_t End = std::max<std::uint64_t>(
          LastT + 1, static_cast<std::uint64_t>(std::max<std::int64_t>(EndNs - StartNs, 0)));
      if (End != EndT) Buffer += EndMark(End);
      EndT = End;
      // After the final timestamp: sigrok (libsigrok 0.5) stops reading a
      // VCD at a $comment among its value changes, so a note before the
      // final timestamp would lose it and the last event's changes.
      if (!Note.empty()) Buffer += "$comment " + Note + " $end\n";
    } else if (!Note.empty()) {
      Buffer += "; " + Note + "\n";
    }
    try {
      Put();
    } catch (const Exception&) {
      try {
        File->Close();
      } catch (const Exception&) {
        // The write's failure is the one to tell.
      }
      throw;
    }
  }
  File->Close();
}
