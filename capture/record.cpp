// Saving the window's record through the capture's writers.
#include "record.h"

#include <algorithm>
#include <climits>

#include "error.h"
#include "messages.h"
#include "writers.h"

TSampleRecord::TSampleRecord(std::size_t Capacity)
    : Cap(std::max<std::size_t>(Capacity, 1)),
      // Left uninitialised: pages are touched only as ticks arrive.
      Times(new std::int64_t[Cap]),
      Bytes(new std::uint8_t[Cap]) {}

TCaptureResult TSampleRecord::ToCapture(std::int64_t PeriodAskedNs) const {
  TCaptureResult C;
  for (std::size_t I = 0; I < StatusChannelCount; ++I) C.Channels.push_back(static_cast<int>(I));
  TSampleWord Mask = 0;
  for (int Ch : C.Channels) Mask |= ChannelMask(AllChannels[Ch]);
  const std::size_t N = Size();
  // Room for a record per tick: a change, or a time mark on either side of a late one.
  C.Changes = TChangeStore(std::max<std::size_t>(1, (N + TChangeStore::BlockSize - 1) / TChangeStore::BlockSize) *
                           TChangeStore::BlockBytes);
  C.PeriodNs = PeriodAskedNs;
  C.Samples = N;
  C.Reads = N;
  C.Dropped = Dropped();
  if (N == 0) return C;
  const std::size_t Oldest = Total < Cap ? 0 : Head;
  std::int64_t MinInterval = INT64_MAX, MaxInterval = 0, Previous = 0;
  TSampleWord Word = 0;
  for (std::size_t K = 0; K < N; ++K) {
    const std::size_t At = (Oldest + K) % Cap;
    const auto W = static_cast<TSampleWord>(Bytes[At] & Mask);
    // A change, or both sides of a tick that came late: the time marks that
    // let each sample's time be told.
    const bool Late = K > 0 && PeriodAskedNs > 0 && Times[At] - Previous > PeriodAskedNs + PeriodAskedNs / 2;
    if (Late && C.Changes.Back().Index + 1 < K) C.Changes.Push({K - 1, Previous, Word});
    if (K == 0 || W != Word || Late) C.Changes.Push({K, Times[At], W});
    if (K > 0) {
      MinInterval = std::min(MinInterval, Times[At] - Previous);
      MaxInterval = std::max(MaxInterval, Times[At] - Previous);
    }
    Word = W;
    Previous = Times[At];
  }
  C.StartNs = Times[Oldest];
  C.EndNs = Previous;
  C.RunNs = C.EndNs - C.StartNs;
  C.MinIntervalNs = N > 1 ? MinInterval : 0;
  C.MaxIntervalNs = MaxInterval;
  return C;
}

void TSampleRecord::Save(const std::string& Path, std::int64_t PeriodAskedNs, bool Vcd) const {
  if (Size() == 0)
    throw Exception(MessageText<TMessage::RecordEmpty>());
  const TCaptureResult C = ToCapture(PeriodAskedNs);
  TOutputFile File(Path);
  const TWriteInfo Info{FileDate()};
  if (Vcd) WriteVcd(C, Info, File);
  else WriteCsv(C, Info, File);
  File.Close();
}

void TSampleRecord::SaveVcd(const std::string& Path, std::int64_t PeriodAskedNs) const { Save(Path, PeriodAskedNs, true); }
void TSampleRecord::SaveCsv(const std::string& Path, std::int64_t PeriodAskedNs) const { Save(Path, PeriodAskedNs, false); }
