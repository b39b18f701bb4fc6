// dalvoctl monitor: edges on any pins, found by polling the registers they
// live in (outputs by reading back the data and control registers), and on
// nAck by the port's interrupt too, where the back end can wait for it. The
// edge finder is a pure class fed with register samples, interrupt counts and
// their times, so that it runs the same under a test's script as under the
// clock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class TEdgeKind { Rising = 1, Falling = 2 };

struct TEdge {
  std::int64_t TimeNs;  // the sample that first saw the new level (monotonic)
  int Pin;
  TEdgeKind Kind;
  // Edges that came too close together to be told apart, shown as this one:
  // the interrupts counted between two samples.
  int Count = 1;
  bool operator==(const TEdge&) const = default;
};

// The three registers of a sample, by TRegister; those no watched pin needs
// are left 0.
using TRegisterBytes = std::array<std::uint8_t, 3>;

struct TEdgeFilter {
  bool Rising = true;
  bool Falling = true;
};

class TEdgeFinder {
public:
  // Pins: 1 to 17. A new level counts once it has stayed for DebounceNs
  // (0: at once); shorter pulses are ignored. AsIs: raw register bits
  // instead of levels.
  TEdgeFinder(std::vector<int> Pins, TEdgeFilter Filter, std::int64_t DebounceNs, bool AsIs);

  // Which registers the pins live in, by TRegister: the ones to read.
  std::array<bool, 3> Registers() const;

  // The first sample: the levels edges are measured from. No edge.
  void Start(const TRegisterBytes& Registers, std::int64_t NowNs);
  // Every later sample, in time order: the edges it confirms, in pin order.
  // Interrupts: the port's interrupts counted since the last sample (read
  // after it), each a rising edge of nAck (pin 10). One that the sample
  // shows (nAck found high after low) is that edge, not another; the rest
  // were pulses that came and went between samples: they become a rising
  // edge (and the falling edges around it that the levels call for), all
  // at NowNs, with Count the rises it stands for. With a debounce period
  // interrupts are not taken as edges: a pulse no sample saw may have been
  // shorter than it.
  std::vector<TEdge> Sample(const TRegisterBytes& Registers, std::int64_t NowNs, int Interrupts = 0);

  int Level(int Pin) const;  // the last confirmed level
  const std::vector<int>& Pins() const { return Watched; }

  // A rise that a sample saw before its interrupt was counted: the
  // interrupt taken within this long after it is the same edge.
  static constexpr std::int64_t LateInterruptNs = 2'000'000;

private:
  struct TPinState {
    int Level = 0;
    int Pending = -1;  // a new level waiting out the debounce period; -1 none
    std::int64_t Since = 0;
  };
  int Read(int Pin, const TRegisterBytes& Registers) const;
  bool Wanted(TEdgeKind Kind) const;
  std::vector<int> Watched;
  std::vector<TPinState> States;
  TEdgeFilter Filter;
  std::int64_t Debounce;
  bool AsIs;
  std::int64_t UncountedRiseUntil = -1;  // a rise seen and its interrupt not yet taken; -1 none
};

// The note for an edge that stands for several: "3 rising edges of nAck
// came too close together to be told apart (at 12.000000001); shown as one".
std::string FormatTooClose(const TEdge& Edge);

// One event line as -F writes it: %S seconds.nanoseconds, %e 1 rising / 2
// falling, %E rising/falling, %l the signal name, %o the pin number, %%;
// \t, \n and \\ escapes. The default is gpiomon's: "%S\t%E\t\"%l\"".
std::string FormatEdge(const std::string& Format, const TEdge& Edge);
// The line -I writes for a pin's level at start: %E is high or low, %e 1 or 0.
std::string FormatInitial(const std::string& Format, std::int64_t TimeNs, int Pin, int Level);

// Achieved polling periods: mean, 99th percentile and maximum, in
// nanoseconds, kept in a histogram of microseconds so that a long run costs
// no memory.
class TPeriodStats {
public:
  void Add(std::int64_t PeriodNs);
  std::int64_t Count() const { return N; }
  double MeanNs() const { return N ? static_cast<double>(Sum) / static_cast<double>(N) : 0.0; }
  std::int64_t P99Ns() const;
  std::int64_t MaxNs() const { return Max; }

private:
  std::vector<std::uint32_t> Histogram = std::vector<std::uint32_t>(100'000);  // 1 us bins up to 100 ms
  std::int64_t N = 0, Sum = 0, Max = 0;
};
