// The parallel interface state and every operation on it: register access,
// the start-up probe and address choice, the exit reset, the output pins and
// the input sampling with its trace. The main window derives from this class
// and binds its controls; tests bind small fakes instead.
#pragma once

#include <array>
#include <cstdint>

#include "controls.h"
#include "iospace.h"
#include "pins.h"

// The controls that the operations reach. The output boxes are in the order
// of OutputPins, the input boxes in channel order (InputPins).
struct TInterfaceControls {
  std::array<ICheckBoxState*, OutputPins.size()> Out{};
  std::array<ICheckBoxState*, InputPins.size()> Input{};
  IEnabledFlag* InputOnButton = nullptr;
  IEnabledFlag* InputOffButton = nullptr;
  ITimerControl* Timer1 = nullptr;
  IDrawingSurface* InputCanvas = nullptr;
};

inline constexpr std::int32_t StartSampleInterval = 1;  // milliseconds
inline constexpr std::uint8_t ProbeTestByte = 0x01;     // the only read-back that passes
inline constexpr std::uint8_t ExitDataValue = 0x04;
inline constexpr std::uint8_t ExitControlValue = 0x0C;

class TParallelInterface {
public:
  explicit TParallelInterface(TIoSpace& Io) : Io(Io) {}
  TParallelInterface(const TParallelInterface&) = delete;
  TParallelInterface& operator=(const TParallelInterface&) = delete;

  // Interface state, in this order; every field is 0 until first set.
  std::uint16_t BaseAddress = 0;
  std::array<std::uint8_t, CandidateAddresses.size()> ProbeOk{};
  std::int32_t SampleInterval = 0;
  std::uint8_t DataByte = 0;
  std::uint8_t ControlByte = 0;
  std::uint8_t Sampling = 0;
  std::array<std::uint8_t, InputPins.size()> Levels{};
  std::array<std::uint8_t, InputPins.size()> PrevLevels{};
  std::uint32_t SweepColumn = 0;

  // Register access: the only two places that reach the I/O space.
  void WriteRegister(std::uint16_t Address, std::uint8_t Value) { Io.Out(Address, Value); }
  std::uint8_t ReadRegister(std::uint16_t Address) { return Io.In(Address); }
  void WriteOutputs();
  void ReadStatus(std::uint16_t Address);

  // Start-up and exit.
  void SetStartValues();  // the whole of the main window's creation handler
  void ProbeCandidates();
  void SelectBaseAddress(std::uint16_t Address);
  void ResetAllInterfaces();

  // Output pins.
  void SetOutputPin(int Pin);
  void ClearOutputRow(TRegister Register);  // what the two clear buttons do

  // Input sampling.
  void StartSampling();
  void StopSampling();
  void SampleTick();  // what each tick of Timer1 does
  void DrawTraceStep(std::uint32_t Column, int Row, int Channel);

protected:
  TInterfaceControls Controls;

private:
  TIoSpace& Io;
};
