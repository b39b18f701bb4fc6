// Edge-compressed storage of a capture: one record per sample whose word
// differs from the previous sample's, so a steady input costs nothing per
// sample. The records live in fixed blocks, allocated when first needed and
// counted against a byte limit; records can be dropped from the front, which
// makes the store a ring for the changes before a trigger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <vector>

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

  // The blocks' places are set here once, so that a reader in another
  // thread may read the records below a count the writer published while
  // the writer appends (never while it drops records from the front).
  explicit TChangeStore(std::size_t LimitBytes = BlockBytes * 1024)
      : Limit(LimitBytes), Ring(std::max<std::size_t>(1, LimitBytes / BlockBytes) + 1) {}

  // False, with nothing stored, when the limit leaves no room for it.
  bool Push(const TChange& C) {
    const std::size_t At = Begin + Count;
    if (At == Blocks * BlockSize && !Grow()) return false;
    Block(At)[At % BlockSize] = C;
    ++Count;
    return true;
  }
  void PopFront() {
    ++Begin, --Count;
    if (Begin == BlockSize) {
      Spare = std::move(Ring[First]);
      First = (First + 1) % Ring.size();
      --Blocks;
      Begin = 0;
    }
  }
  std::size_t Size() const { return Count; }
  bool Empty() const { return Count == 0; }
  TChange& operator[](std::size_t I) {
    const std::size_t At = Begin + I;
    return Block(At)[At % BlockSize];
  }
  const TChange& operator[](std::size_t I) const { return const_cast<TChangeStore&>(*this)[I]; }
  TChange& Front() { return (*this)[0]; }
  TChange& Back() { return (*this)[Count - 1]; }
  const TChange& Back() const { return (*this)[Count - 1]; }
  std::size_t Bytes() const { return (Blocks + (Spare ? 1 : 0)) * BlockBytes; }
  std::size_t LimitBytes() const { return Limit; }

private:
  std::unique_ptr<TChange[]>& Block(std::size_t At) { return Ring[(First + At / BlockSize) % Ring.size()]; }
  bool Grow() {
    if ((Blocks + 1) * BlockBytes > Limit || Blocks + 1 >= Ring.size()) return false;
    std::unique_ptr<TChange[]>& Place = Ring[(First + Blocks) % Ring.size()];
    if (!Place) Place = Spare ? std::move(Spare) : std::unique_ptr<TChange[]>(new TChange[BlockSize]);
    ++Blocks;
    return true;
  }

  std::size_t Limit;
  std::vector<std::unique_ptr<TChange[]>> Ring;  // the blocks in use, from First on, wrapping
  std::unique_ptr<TChange[]> Spare;  // the last block freed at the front, reused before a new one
  std::size_t First = 0;             // the first block's place in Ring
  std::size_t Blocks = 0;            // blocks in use
  std::size_t Begin = 0;             // the first record's place in the first block
  std::size_t Count = 0;
};
