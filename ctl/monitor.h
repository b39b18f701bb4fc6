// dalvoctl monitor: edges on the status pins, found by polling. The edge
// finder is a pure class fed with status samples and their times, so that it
// runs the same under a test's script as under the clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TEdgeKind { Rising = 1, Falling = 2 };

struct TEdge {
  std::int64_t TimeNs;  // the sample that first saw the new level (monotonic)
  int Pin;
  TEdgeKind Kind;
  bool operator==(const TEdge&) const = default;
};

struct TEdgeFilter {
  bool Rising = true;
  bool Falling = true;
};

class TEdgeFinder {
public:
  // Pins: status pins (10, 11, 12, 13, 15). A new level counts once it has
  // stayed for DebounceNs (0: at once); shorter pulses are ignored. AsIs:
  // raw register bits instead of levels.
  TEdgeFinder(std::vector<int> Pins, TEdgeFilter Filter, std::int64_t DebounceNs, bool AsIs);

  // The first sample: the levels edges are measured from. No edge.
  void Start(std::uint8_t Status, std::int64_t NowNs);
  // Every later sample, in time order: the edges it confirms, in pin order.
  std::vector<TEdge> Sample(std::uint8_t Status, std::int64_t NowNs);

  int Level(int Pin) const;  // the last confirmed level
  const std::vector<int>& Pins() const { return Watched; }

private:
  struct TPinState {
    int Level = 0;
    int Pending = -1;  // a new level waiting out the debounce period; -1 none
    std::int64_t Since = 0;
  };
  int Read(int Pin, std::uint8_t Status) const;
  std::vector<int> Watched;
  std::vector<TPinState> States;
  TEdgeFilter Filter;
  std::int64_t Debounce;
  bool AsIs;
};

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
