// The server's pin record: the file's faults turned into one line for the
// user, and the limit on its size.
#include "recorder.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "error.h"
#include "messages.h"
#include "pinrecord.h"
#include "units.h"

namespace {

// A size as the user gave it: whole MiB or KiB where it is one.
std::string SizeText(std::uint64_t Bytes) {
  if (Bytes >= (1u << 20) && Bytes % (1u << 20) == 0) return std::to_string(Bytes >> 20) + " MiB";
  if (Bytes >= (1u << 10) && Bytes % (1u << 10) == 0) return std::to_string(Bytes >> 10) + " KiB";
  return MessageText<TMessage::Bytes>(std::to_string(Bytes));
}

// What the user is told when the record stops while the program goes on.
std::string GoesOn(const std::string& Line) { return MessageText<TMessage::RecordGoesOn>(Line); }

}  // namespace

TRecorder::TRecorder(const std::string& Path, std::uint64_t TextLimit, std::uint8_t Data, std::uint8_t Control,
                     std::uint8_t Status, std::int64_t Start, std::function<void(const std::string&)> SayLine)
    : Name(Path),
      Limit(TextLimit),
      StartNs(Start),
      Say(std::move(SayLine)),
      Record(std::make_unique<TPinRecord>(Path, Data, Control, Status, Start, TextLimit)) {}

TRecorder::~TRecorder() { Close(); }

std::string TRecorder::Failure(const std::string& Why) {
  Stopped = true;
  if (Record) {
    try {
      Record->Close();  // after a failed write: only the file closed
    } catch (...) {
      // The first failure is the one to tell.
    }
    Record.reset();
  }
  return MessageText<TMessage::RecordStopped>(Name, Why);
}

void TRecorder::Tell(const std::string& Line) noexcept {
  if (!Say) return;
  try {
    Say(Line);
  } catch (...) {
    // Telling the user must not take the server down either.
  }
}

void TRecorder::Event(TRegister Register, std::uint8_t Value, std::int64_t TimeNs) noexcept {
  std::vector<std::string> Lines;
  {
    std::lock_guard<std::mutex> Hold(Lock);
    if (Closed) return;
    ++Count;
    if (!Record) {
      ++Lost;
      return;
    }
    try {
      if (!Record->Event(Register, Value, TimeNs)) {
        // Full: the file ends before this event, with a note saying why.
        ++Lost;
        Stopped = true;
        Lines.push_back(GoesOn(MessageText<TMessage::RecordLimitReached>(Name, SizeText(Limit))));
        const std::string Note = "the record stopped at its limit of " + std::to_string(Limit) +
                                 " bytes (--record-limit) at " + Seconds(std::max<std::int64_t>(TimeNs - StartNs, 0)) +
                                 " s from its start; the events after that are not in it";
        std::unique_ptr<TPinRecord> Ended = std::move(Record);
        try {
          Ended->Close(Note, TimeNs);
        } catch (const std::exception& E) {
          Lines.push_back(GoesOn(MessageText<TMessage::RecordStopped>(Name, E.what())));
        }
      }
    } catch (const std::exception& E) {
      ++Lost;  // the event this write was for is not in the file
      Lines.push_back(GoesOn(Failure(E.what())));
    } catch (...) {
      ++Lost;
      Lines.push_back(GoesOn(Failure(MessageText<TMessage::UnknownError>())));
    }
  }
  for (const std::string& L : Lines) Tell(L);
}

void TRecorder::Flush() noexcept {
  std::string Line;
  {
    std::lock_guard<std::mutex> Hold(Lock);
    if (!Record) return;
    try {
      Record->Flush();
      return;
    } catch (const std::exception& E) {
      Line = GoesOn(Failure(E.what()));
    } catch (...) {
      Line = GoesOn(Failure(MessageText<TMessage::UnknownError>()));
    }
  }
  Tell(Line);
}

void TRecorder::Close() noexcept {
  std::vector<std::string> Lines;
  {
    std::lock_guard<std::mutex> Hold(Lock);
    if (Closed) return;
    Closed = true;
    if (Stopped) {
      Lines.push_back(MessageText<TMessage::RecordEndedEarly>(Name, std::to_string(Lost), std::to_string(Count)));
    } else if (Record) {
      try {
        Record->Close();
        Record.reset();
      } catch (const std::exception& E) {
        Lines.push_back(Failure(E.what()));
      } catch (...) {
        Lines.push_back(Failure(MessageText<TMessage::UnknownError>()));
      }
    }
  }
  for (const std::string& L : Lines) Tell(L);
}

bool TRecorder::Recording() const {
  std::lock_guard<std::mutex> Hold(Lock);
  return Record != nullptr && !Closed;
}

std::uint64_t TRecorder::Events() const {
  std::lock_guard<std::mutex> Hold(Lock);
  return Count;
}

std::uint64_t TRecorder::Unrecorded() const {
  std::lock_guard<std::mutex> Hold(Lock);
  return Lost;
}

const std::string& TRecorder::Path() const { return Name; }
