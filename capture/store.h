// Edge-compressed storage of a capture: one record per sample whose word
// differs from the previous sample's, so a steady input costs nothing per
// sample. The records live in fixed blocks, allocated when first needed and
// counted against a byte limit; records can be dropped from the front, which
// makes the store a ring for the changes before a trigger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "channels.h"

struct TChange {
  std::uint64_t Index;   // the sample's number
  std::int64_t TimeNs;   // when it was read, on the monotonic clock
  TSampleWord Word;      // every sampled bit, raw
};

class TChangeStore {
public:
  static constexpr std::size_t BlockSize = 2048;  // changes per block: 48 kB
  static constexpr std::size_t BlockBytes = BlockSize * sizeof(TChange);

  explicit TChangeStore(std::size_t LimitBytes = BlockBytes * 1024) : Limit(LimitBytes) {}

  // False, with nothing stored, when the limit leaves no room for it.
  bool Push(const TChange& C) {
    const std::size_t At = Begin + Count;
    if (At == Blocks.size() * BlockSize && !Grow()) return false;
    Blocks[At / BlockSize][At % BlockSize] = C;
    ++Count;
    return true;
  }
  void PopFront() {
    ++Begin, --Count;
    if (Begin == BlockSize) {
      Spare = std::move(Blocks.front());
      Blocks.pop_front();
      Begin = 0;
    }
  }
  std::size_t Size() const { return Count; }
  bool Empty() const { return Count == 0; }
  TChange& operator[](std::size_t I) {
    const std::size_t At = Begin + I;
    return Blocks[At / BlockSize][At % BlockSize];
  }
  const TChange& operator[](std::size_t I) const { return const_cast<TChangeStore&>(*this)[I]; }
  TChange& Front() { return (*this)[0]; }
  TChange& Back() { return (*this)[Count - 1]; }
  const TChange& Back() const { return (*this)[Count - 1]; }
  std::size_t Bytes() const { return (Blocks.size() + (Spare ? 1 : 0)) * BlockBytes; }
  std::size_t LimitBytes() const { return Limit; }

private:
  bool Grow() {
    if (Spare) {
      Blocks.push_back(std::move(Spare));
      return true;
    }
    if ((Blocks.size() + 1) * BlockBytes > Limit) return false;
    Blocks.emplace_back(new TChange[BlockSize]);
    return true;
  }

  std::deque<std::unique_ptr<TChange[]>> Blocks;
  std::unique_ptr<TChange[]> Spare;  // the last block freed at the front, reused before a new one
  std::size_t Begin = 0;             // the first record's place in the first block
  std::size_t Count = 0;
  std::size_t Limit;
};
