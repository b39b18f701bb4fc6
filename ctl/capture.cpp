// dalvoctl capture: the port as a logic analyser. A sampling thread of the
// capture library reads the pins asked for, inputs and outputs (read back
// from their latches where the port allows it), as fast as the port goes or
// at a rate, with an optional trigger; this
// file opens the output before anything is sampled, shows progress on a
// terminal, stops early on SIGINT, SIGTERM or SIGHUP with everything sampled
// kept, and prints a summary. A file is written as the capture runs, at
// least every second once it has begun, so that a capture killed outright
// leaves a valid file of what it sampled; at the end it is written again
// whole with its final timescale and notes. Standard output gets the file at
// the end; a reader that goes away ends the capture quietly. Nothing is
// written to the port, but for --input, which turns the data lines around
// and back.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <optional>

#include "capture.h"
#include "commands.h"
#include "direction.h"
#include "error.h"
#include "messages.h"
#include "say.h"
#include "units.h"
#include "writers.h"

namespace {

// A rate's unit, the same in every language.
constexpr const char* PerSecond = "samples/s";

// An option of capture, as messages name it: "capture: --memory".
std::string Option(const std::string& Name) { return MessageText<TMessage::About>("capture", Name); }

// How the capture ended, with what to do about it in capture's options;
// Held: the length its file holds.
std::string Outcome(const TCaptureResult& R, std::optional<std::int64_t> Held = std::nullopt) {
  const std::string Said = R.Message(Held);
  if (R.Reason == TStopReason::MemoryFull) return MessageText<TMessage::MemoryFullAdvice>(Said);
  if (R.Reason == TStopReason::TriggerTimeout) return MessageText<TMessage::TriggerTimeoutAdvice>(Said);
  return Said;
}

// "100k" samples per second as a period in ns.
std::int64_t ParseRate(const std::string& Text) {
  double Value = 0;
  const auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  const std::string Unit(End, Text.data() + Text.size());
  const double Scale = Unit.empty() ? 1 : Unit == "k" ? 1e3 : Unit == "M" ? 1e6 : 0;
  if (Ec != std::errc() || Scale == 0 || !(Value > 0))
    throw TUsageError(MessageText<TMessage::RateMalformed>(Text));
  const double Ns = 1e9 / (Value * Scale);
  if (Ns < 1) throw TUsageError(MessageText<TMessage::RateTooFast>(Text));
  return std::llround(Ns);
}

int ParsePercent(const std::string& Text) {
  int Value = -1;
  const auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  const std::string Rest(End, Text.data() + Text.size());
  if (Ec != std::errc() || (Rest != "%" && !Rest.empty()) || Value < 0 || Value > 100)
    throw TUsageError(MessageText<TMessage::PreMalformed>(Text));
  return Value;
}

// The file on the way is brought up to date this often.
constexpr std::int64_t FlushEveryNs = 500'000'000;

// One line, rewritten in place: elapsed time, samples, edges, achieved rate,
// and a bar when the length is known.
void ShowProgress(std::FILE* Err, const TCapture::TProgress& P, const TCaptureConfig& C) {
  double Done = -1;
  if (P.Triggered || C.Trigger.Empty()) {
    if (C.DurationNs > 0) Done = static_cast<double>(P.ElapsedNs) / static_cast<double>(C.DurationNs);
    else if (C.Samples > 0) Done = static_cast<double>(P.Samples) / static_cast<double>(C.Samples);
  }
  std::string Bar;
  if (Done >= 0) {
    const int Width = 20, Filled = static_cast<int>(std::min(1.0, Done) * Width);
    Bar = "[" + std::string(static_cast<std::size_t>(Filled), '#') + std::string(static_cast<std::size_t>(Width - Filled), '.') + "] ";
  }
  const double Rate = P.ElapsedNs > 0 ? static_cast<double>(P.Samples) * 1e9 / static_cast<double>(P.ElapsedNs) : 0;
  const std::string Line = MessageText<TMessage::ProgressLine>(Duration(P.ElapsedNs), std::to_string(P.Samples),
                                                               std::to_string(P.Edges), Quantity(Rate, PerSecond));
  const bool Waiting = !C.Trigger.Empty() && !P.Triggered;
  std::fprintf(Err, "\r\033[K%s%s", Bar.c_str(), (Waiting ? MessageText<TMessage::WaitingForTrigger>(Line) : Line).c_str());
  std::fflush(Err);
}

void PrintSummary(std::FILE* Err, const TCaptureResult& R, const std::string& Path, const std::string& Format,
                  std::optional<std::int64_t> Held) {
  std::fprintf(Err, "%s\n", Outcome(R, Held).c_str());
  const std::string Asked = R.PeriodNs > 0 ? Quantity(1e9 / static_cast<double>(R.PeriodNs), PerSecond)
                                           : MessageText<TMessage::AsFastAsPossible>();
  std::fprintf(Err, "%s\n",
               MessageText<TMessage::RateAchieved>(Quantity(R.AchievedRate(), PerSecond), Asked,
                                                   Duration(R.MinIntervalNs), Duration(R.MaxIntervalNs))
                   .c_str());
  if (R.Skipped) std::fprintf(Err, "%s\n", MessageText<TMessage::PlacesSkipped>(std::to_string(R.Skipped)).c_str());
  // "10(nAck)=3 11(Busy)=0": a figure per recorded pin, in the file's order;
  // with AllPins false, only the pins whose figure is not 0.
  const auto PerPin = [&R](const auto& Figure, bool AllPins) {
    std::string List;
    for (std::size_t I = 0; I < R.Channels.size(); ++I)
      if (const std::uint64_t N = Figure(I); AllPins || N)
        List += std::string(List.empty() ? "" : " ") + std::to_string(AllChannels[R.Channels[I]].Pin) + "(" +
                AllChannels[R.Channels[I]].Signal + ")=" + std::to_string(N);
    return List;
  };
  std::fprintf(Err, "%s\n",
               MessageText<TMessage::EdgesPerPin>(PerPin([&R](std::size_t I) { return R.Edges(R.Channels[I]); }, true)).c_str());
  if (!R.Unseen.empty()) {
    const std::string Missed = PerPin([&R](std::size_t I) { return R.Unseen[I]; }, false);
    std::uint64_t Total = 0;
    for (const std::uint64_t N : R.Unseen) Total += N;
    if (Total)
      std::fprintf(Err, "%s\n",
                   MessageText<TMessage::PulsesUnseen>(std::to_string(Total), Missed, Duration(R.MaxIntervalNs)).c_str());
    else
      std::fprintf(Err, "%s\n", MessageText<TMessage::NoPulseUnseen>().c_str());
  }
  if (R.TriggerIndex)
    std::fprintf(Err, "%s\n",
                 MessageText<TMessage::TriggerFired>(R.TriggerText, std::to_string(*R.TriggerIndex),
                                                     Duration(R.TriggerOffsetNs()))
                     .c_str());
  std::fprintf(Err, "%s\n",
               MessageText<TMessage::Wrote>(Path == "-" ? MessageText<TMessage::StandardOutput>() : Path, Format).c_str());
}

// What the command line asks for, checked for sense before the port opens.
struct TCaptureRequest {
  std::string Output;  // a path, or "-" for standard output
  std::string Format;  // "vcd" or "csv"
  TCaptureConfig Config;
  bool Quiet = false;
};

// The output and its format, from -o and --format.
void ParseOutput(const TArguments& A, TCaptureRequest& R) {
  if (!A.Operands.empty()) throw TUsageError(MessageText<TMessage::UnexpectedOperand>(A.Operands[0]));
  const auto Output = A.Value("output");
  if (!Output) throw TUsageError(MessageText<TMessage::OutputNeeded>());
  const std::string Named = FormatOfPath(*Output);
  std::string Format = A.Value("format").value_or(Named);
  if (Format != "vcd" && Format != "csv")
    throw TUsageError(A.Has("format") ? MessageText<TMessage::FormatUnknown>()
                                      : MessageText<TMessage::FormatUnnamed>(*Output));
  if (!Named.empty() && Named != Format)
    throw TUsageError(MessageText<TMessage::FormatDisagrees>(*Output, Named, Format));
  R.Output = *Output;
  R.Format = Format;
}

// The rate, the length and the memory.
void ParseTiming(const TArguments& A, TCaptureConfig& C) {
  if (A.Has("rate") && A.Has("period")) throw TUsageError(MessageText<TMessage::RateOrPeriod>());
  if (A.Has("rate")) C.PeriodNs = ParseRate(*A.Value("rate"));
  if (A.Has("period")) {
    C.PeriodNs = ParsePeriod(*A.Value("period"), Option("--period"));
    if (C.PeriodNs == 0) throw TUsageError(MessageText<TMessage::PeriodZero>());
  }
  if (A.Has("duration") && A.Has("samples")) throw TUsageError(MessageText<TMessage::DurationOrSamples>());
  if (A.Has("duration")) {
    C.DurationNs = ParsePeriod(*A.Value("duration"), Option("--duration"));
    if (C.DurationNs == 0) throw TUsageError(MessageText<TMessage::DurationZero>());
  }
  if (A.Has("samples")) C.Samples = ParseCount(*A.Value("samples"), Option("--samples"), false, MessageText<TMessage::CountsOfSamples>());
  if (A.Has("memory")) {
    const std::uint64_t Memory = ParseCount(*A.Value("memory"), Option("--memory"), true, MessageText<TMessage::CountsOfMemory>());
    if (Memory < LeastMemoryLimit)
      throw TUsageError(
          MessageText<TMessage::MemoryTooSmall>(*A.Value("memory"), MemorySize(Memory), MemorySize(LeastMemoryLimit)));
    C.MemoryLimit = static_cast<std::size_t>(std::min<std::uint64_t>(Memory, SIZE_MAX));
  }
}

// The pins, the trigger and what goes with it.
void ParsePinsAndTrigger(const TArguments& A, TCaptureConfig& C) {
  C.DataInput = A.Has("input");
  std::string Error;
  if (A.Has("pins") && A.Value("pins")->empty())
    throw TUsageError(MessageText<TMessage::PinsEmpty>());
  if (!ParseChannels(A.Value("pins").value_or(""), C.DataInput, C.Channels, Error)) throw TUsageError(MessageText<TMessage::About>(Option("--pins"), Error));
  if (A.Has("trigger") && !ParseTrigger(*A.Value("trigger"), C.Trigger, Error))
    throw TUsageError(MessageText<TMessage::About>(Option("--trigger"), Error));
  if (A.Has("pre")) {
    if (C.Trigger.Empty()) throw TUsageError(MessageText<TMessage::PreNeedsTrigger>());
    if (!C.DurationNs && !C.Samples) throw TUsageError(MessageText<TMessage::PreNeedsLength>());
    C.PrePercent = ParsePercent(*A.Value("pre"));
  }
  if (A.Has("timeout")) {
    if (C.Trigger.Empty()) throw TUsageError(MessageText<TMessage::TimeoutNeedsTrigger>());
    C.TriggerTimeoutNs = ParsePeriod(*A.Value("timeout"), Option("--timeout"));
    if (C.TriggerTimeoutNs == 0)
      throw TUsageError(MessageText<TMessage::TimeoutZero>());
  }
}

TCaptureRequest ParseRequest(const TArguments& A) {
  TCaptureRequest R;
  ParseOutput(A, R);
  ParseTiming(A, R.Config);
  ParsePinsAndTrigger(A, R.Config);
  R.Quiet = A.Has("quiet");
  return R;
}

// Refused before anything is sampled: data pins as inputs where the port
// can't turn them around, and output pins, in the pin list or the trigger,
// that it can't read back from the latches (the data pins with --input are
// inputs instead).
void CheckPins(const TPort& Port, const TCaptureConfig& C) {
  if (C.DataInput) {
    const std::string Refusal = DataInputRefusal(Port.Modes);
    if (!Refusal.empty()) throw Exception(MessageText<TMessage::CaptureInputRefused>(Refusal));
  }
  std::vector<int> Watched = C.Channels;
  for (const TTriggerCondition& T : C.Trigger.Conditions) Watched.push_back(T.Channel);
  for (int N : Watched) {
    const TChannel& Ch = AllChannels[N];
    if (!Ch.IsOutput() || (C.DataInput && Ch.Register == TRegister::Data)) continue;
    const std::string Refusal = OutputReadBackRefusal(Port, MessageText<TMessage::CapturePin>(std::to_string(Ch.Pin), Ch.Signal));
    if (!Refusal.empty()) throw Exception(Refusal);
  }
}

// How the sampling went.
struct TSampled {
  TCaptureResult Result;
  bool Streamed = false;    // the file was written as the capture ran
  std::string WriteFailed;  // why a write on the way failed; empty: none did
};

// Waits for the capture to end, bringing the file on the way up to date and
// showing progress; stops it on a signal, a reader gone or a failed write.
// Whether progress was shown.
bool Watch(TInvocation& I, const TCaptureRequest& R, TCapture& Capture, TStreamWriter* Stream, TOutputFile& File,
           std::string& WriteFailed) {
  const bool Progress = !R.Quiet && ::isatty(::fileno(I.Err));
  bool Shown = false;
  std::int64_t LastFlush = MonotonicNs();
  for (;;) {
    const bool Stopped = !SleepUntil(MonotonicNs() + 100'000'000);
    const TCapture::TProgress P = Capture.Progress();
    if (P.Done) break;
    if (Stopped || File.ReaderGone()) {
      Capture.Stop();
      break;
    }
    if (Stream && MonotonicNs() - LastFlush >= FlushEveryNs) {
      LastFlush = MonotonicNs();
      try {
        Stream->Flush();
      } catch (const Exception& E) {
        // Sampling stops at the first write that fails.
        WriteFailed = E.what();
        Capture.Stop();
        break;
      }
    }
    if (Progress && (Shown || P.ElapsedNs > 1'000'000'000)) {
      ShowProgress(I.Err, P, R.Config);
      Shown = true;
    }
  }
  return Shown;
}

// The capture itself, written to File as it runs where File is a file.
TSampled Sample(TInvocation& I, const TPort& Port, const TCaptureRequest& R, TOutputFile& File, const TWriteInfo& Info) {
  // A reader that goes away, or a file size limit, is an error on the write.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);

  CatchStopSignals();  // before the sampling thread starts, so that it inherits the blocked signals
  std::optional<TDataInput> Input;
  if (R.Config.DataInput) Input.emplace(*Port.Space, Port.Base);
  TCapture Capture(*Port.Space, R.Config);
  std::optional<TStreamWriter> Stream;
  if (File.IsFile()) Stream.emplace(Capture, R.Format == "vcd", Info, File);
  Capture.Start();
  TSampled S;
  const bool Shown = Watch(I, R, Capture, Stream ? &*Stream : nullptr, File, S.WriteFailed);
  Capture.Join();
  if (Stream && S.WriteFailed.empty()) {
    try {
      Stream->Flush();  // the rest, should the whole file fail to be written at the end
    } catch (const Exception& E) {
      S.WriteFailed = E.what();
    }
  }
  S.Result = Capture.Wait();
  S.Streamed = Stream.has_value();
  if (Input) Input->Restore();
  if (Shown) std::fputs("\r\033[K", I.Err);
  return S;
}

// The finished file and the summary; a capture that failed leaves no file.
int Report(TInvocation& I, const TCaptureRequest& Request, const TSampled& S, TOutputFile& File, const TWriteInfo& Info) {
  const TCaptureResult& R = S.Result;
  if (R.Failed()) {
    File.Remove();
    throw Exception(Option(Outcome(R)));
  }
  if (!S.WriteFailed.empty())
    throw Exception(MessageText<TMessage::WriteStoppedSampling>(std::to_string(R.Samples), S.WriteFailed));
  const bool Vcd = Request.Format == "vcd";
  const auto Write = [&](TSink& Sink) {
    if (Vcd) WriteVcd(R, Info, Sink);
    else WriteCsv(R, Info, Sink);
  };
  std::string Why;
  try {
    if (!S.Streamed) Write(File);
    else if (!File.Rewrite(Write, Why))
      throw Exception(MessageText<TMessage::FinishedFileUnwritten>(Why, Request.Output));
    File.Close();
  } catch (const Exception&) {
    if (File.ReaderGone()) return ExitOk;  // the reader took what it wanted, as with any pipe
    throw;
  }
  if (File.ReaderGone()) return ExitOk;
  if (!Request.Quiet)
    PrintSummary(I.Err, R, Request.Output, Vcd ? MessageText<TMessage::VcdTimescale>(ChooseTimescale(VcdResolution(R)).Text) : "CSV",
                 Vcd ? std::optional<std::int64_t>(VcdLengthNs(R)) : std::nullopt);
  // The file is written either way; the status tells a capture that never
  // triggered from one that did.
  return R.Reason == TStopReason::NoTrigger ? ExitNoTrigger : ExitOk;
}

}  // namespace

int RunCapture(TInvocation& I, const TArguments& A) {
  TCaptureRequest Request = ParseRequest(A);
  TPort Port = I.Open(I);
  Request.Config.Base = Port.Base;
  CheckPins(Port, Request.Config);
  // Refused here, before anything is sampled, when it can't be written.
  TFileAdvice Advice;  // the capture's own words, and the options that chose the file
  Advice.ChooseFile = MessageText<TMessage::OutputOption>();
  Advice.StandardOutput = "-o -";
  TOutputFile File(Request.Output, std::move(Advice));
  const TWriteInfo Info{FileDate()};
  const TSampled S = Sample(I, Port, Request, File, Info);
  return Report(I, Request, S, File, Info);
}
