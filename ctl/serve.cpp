// The port and record that run and device serve, set up one way for both.
#include "serve.h"

#include <optional>

#include "commands.h"
#include "error.h"
#include "messages.h"
#include "plugfile.h"
#include "plugload.h"
#include "say.h"
#include "sim.h"
#include "start.h"
#include "writers.h"

TRecordOption ReadRecordOption(const std::string& Command, const TArguments& A) {
  TRecordOption R;
  const auto Path = A.Value("record");
  // An absent --record and an empty one differ: the first leaves Path empty, which makes
  // StartServing skip the path check, while an empty value is refused here.
  if (Path && Path->empty()) throw TUsageError(MessageText<TMessage::RecordOptionEmpty>(Command));
  R.Path = Path.value_or("");
  // Standard output is the served program's, not the record's.
  if (!R.Path.empty() && (FormatOfPath(R.Path).empty() || R.Path == "-"))
    throw TUsageError(MessageText<TMessage::RecordOptionFormat>(Command, R.Path));
  R.Limit = RecordLimit(Command, A);
  return R;
}

TServing StartServing(TInvocation& I, const TArguments& A, const std::string& Command, const TRecordOption& Record) {
  if (!Record.Path.empty()) CheckRecordPath(Command, Record.Path);
  const std::optional<TPlugSpec> Plug =
      A.Value("plug") ? std::optional<TPlugSpec>(ReadPlugOption(*A.Value("plug"))) : std::nullopt;
  TServing S;
  S.Port = I.Open(I);
  TPort& Port = S.Port;
  if (Plug) {
    // SharedSimOf needs the opened port, so this refusal, unlike the ones above, comes after the
    // open; the throw destroys S and the port with it.
    TSimIoSpace* Sim = SharedSimOf(Port);
    if (!Sim) throw TUsageError(MessageText<TMessage::PlugNeedsSim>());
    // The devices go on before StartRecord, so the registers the record starts from already show
    // them.
    LoadPlug(*Sim, Port.Base, *Plug);
    Port.Name = MessageText<TMessage::ThroughSim>(MessageText<TMessage::SimAtPlugged>(HexAddress(Port.Base)));
  }
  // The callback is kept past this call, so it captures a copy of the stream pointer rather than a
  // reference to I; the stream must stay open while the record lives.
  std::FILE* Err = I.Err;
  S.Record = StartRecord(Record.Path, Record.Limit, Port, [Err](const std::string& Line) { PrintError(Err, Line); });
  S.Drain = PrinterDrain(Port, Err);
  return S;
}
