// Small stand-ins for the controls that the parallel interface logic reaches,
// and a fixture that binds them to a TParallelInterface over a recording I/O
// space. One journal keeps control events and register accesses in the order
// they happened, so tests can check that a timer is switched off before the
// first access of a tick.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "interface.h"
#include "recording.h"
#include "trace.h"

// Accesses print in the access log's format in failure messages.
inline void PrintTo(const TAccess& A, std::ostream* Os) { *Os << FormatAccess(A); }

// A test parameter's text for its name in test listings: only characters
// that every runner keeps as they are.
inline std::string ParamName(std::string Text) {
  for (char& C : Text)
    if (!std::isalnum(static_cast<unsigned char>(C)) && std::string("_.,=:+-").find(C) == std::string::npos) C = '_';
  return Text.empty() ? "none" : Text;
}

inline std::string Hex2(unsigned V) {
  const char* Digits = "0123456789ABCDEF";
  return std::string("0x") + Digits[(V >> 4) & 15] + Digits[V & 15];
}

inline std::string FormatAccesses(const std::vector<TAccess>& List) {
  std::string Text;
  for (const TAccess& A : List) Text += "  " + FormatAccess(A) + "\n";
  return Text;
}

// Ordered record of everything that happened: "write 0x0378 0x01",
// "timer enabled 0", "off button 0", "rect 0 0 417 129", ...
struct TJournal {
  std::vector<std::string> Events;
  void Add(std::string E) { Events.push_back(std::move(E)); }
};

// A recording I/O space whose accesses also go to the journal.
class TJournalIoSpace : public TRecordingIoSpace {
public:
  explicit TJournalIoSpace(TJournal& J) : Journal(J) {}
  std::uint8_t In(std::uint16_t Address) override {
    const std::uint8_t V = TRecordingIoSpace::In(Address);
    Journal.Add(FormatAccess(Accesses.back()));
    return V;
  }
  void Out(std::uint16_t Address, std::uint8_t Value) override {
    TRecordingIoSpace::Out(Address, Value);
    Journal.Add(FormatAccess(Accesses.back()));
  }
  // The value last written to Address, or -1 when it was never written.
  int LastWritten(std::uint16_t Address) const {
    for (auto It = Accesses.rbegin(); It != Accesses.rend(); ++It)
      if (It->Kind == TAccess::Write && It->Address == Address) return It->Value;
    return -1;
  }
  TJournal& Journal;
};

// A check box that follows the click rule: a real change stores the new state
// and then runs the click handler; setting the same state runs nothing.
class TFakeCheckBox : public ICheckBoxState {
public:
  bool GetChecked() const override { return Checked; }
  void SetChecked(bool Value) override {
    if (Value == Checked) return;
    Checked = Value;
    ++Changes;
    if (OnClick) OnClick();
  }
  void Click() { SetChecked(!Checked); }  // mouse click or space bar

  bool Checked = false;
  int Changes = 0;
  std::function<void()> OnClick;
};

class TFakeFlag : public IEnabledFlag {
public:
  TFakeFlag(TJournal& J, std::string Name) : Journal(J), Name(std::move(Name)) {}
  bool GetEnabled() const override { return Enabled; }
  void SetEnabled(bool Value) override {
    Enabled = Value;
    Journal.Add(Name + " " + (Value ? "1" : "0"));
  }
  bool Enabled = true;
  TJournal& Journal;
  std::string Name;
};

// Same value does nothing; a different one is journalled.
class TFakeTimer : public ITimerControl {
public:
  explicit TFakeTimer(TJournal& J) : Journal(J) {}
  bool GetEnabled() const override { return Enabled; }
  void SetEnabled(bool Value) override {
    if (Value == Enabled) return;
    Enabled = Value;
    Journal.Add(std::string("timer enabled ") + (Value ? "1" : "0"));
  }
  std::uint32_t GetInterval() const override { return Interval; }
  void SetInterval(std::uint32_t Milliseconds) override {
    if (Milliseconds == Interval) return;
    Interval = Milliseconds;
    Journal.Add("timer interval " + std::to_string(Milliseconds));
  }
  bool Enabled = true;
  std::uint32_t Interval = 1000;  // a creation default other than the start value
  TJournal& Journal;
};

// A 417 x 129 picture painted as the pen and brush would paint it. Pixels
// that nothing painted yet hold Unpainted.
class TFakeCanvas : public IDrawingSurface {
public:
  enum TPixel : std::uint8_t { Unpainted, White, Black };
  explicit TFakeCanvas(TJournal& J) : Journal(J) {
    for (auto& Row : Pixels) Row.fill(Unpainted);
  }
  void Rectangle(int X1, int Y1, int X2, int Y2) override {
    Journal.Add("rect " + std::to_string(X1) + " " + std::to_string(Y1) + " " + std::to_string(X2) + " " +
                std::to_string(Y2));
    ++Rectangles;
    for (int Y = Y1; Y < Y2; ++Y)
      for (int X = X1; X < X2; ++X)
        Set(X, Y, (X == X1 || X == X2 - 1 || Y == Y1 || Y == Y2 - 1) ? Black : White);
  }
  void MoveTo(int X, int Y) override {
    PenX = X;
    PenY = Y;
  }
  void LineTo(int X, int Y) override {
    LastLine.clear();
    RasterizeLine(PenX, PenY, X, Y, [&](int Px, int Py) {
      LastLine.push_back({Px, Py});
      Set(Px, Py, Black);
    });
    PenX = X;
    PenY = Y;
  }
  TPixel At(int X, int Y) const { return Pixels[static_cast<std::size_t>(Y)][static_cast<std::size_t>(X)]; }
  using TImage = std::array<std::array<TPixel, TraceWidth>, TraceHeight>;
  const TImage& Image() const { return Pixels; }
  int CountBlack() const {
    int N = 0;
    for (const auto& Row : Pixels)
      for (TPixel P : Row) N += P == Black;
    return N;
  }

  struct TPoint {
    int X, Y;
    bool operator==(const TPoint&) const = default;
  };
  std::vector<TPoint> LastLine;  // pixels of the last LineTo, in order
  int Rectangles = 0;
  int PenX = 0, PenY = 0;
  TJournal& Journal;

private:
  void Set(int X, int Y, TPixel P) {
    if (X < 0 || Y < 0 || X >= TraceWidth || Y >= TraceHeight) {
      ADD_FAILURE() << "painted outside the picture at (" << X << ", " << Y << ")";
      return;
    }
    Pixels[static_cast<std::size_t>(Y)][static_cast<std::size_t>(X)] = P;
  }
  TImage Pixels;
};

inline void PrintTo(const TFakeCanvas::TPoint& P, std::ostream* Os) { *Os << "(" << P.X << ", " << P.Y << ")"; }

// A TParallelInterface with every control bound to a fake. Output box i runs
// SetOutputPin(OutputPins[i].Pin) when it changes, as the main window binds it.
class TInterfaceFixture : public TParallelInterface {
public:
  TInterfaceFixture() : TParallelInterface(Io), Io(Journal) {
    for (std::size_t I = 0; I < OutputPins.size(); ++I) {
      Out[I].OnClick = [this, I] { SetOutputPin(OutputPins[I].Pin); };
      Controls.Out[I] = &Out[I];
    }
    for (std::size_t I = 0; I < InputPins.size(); ++I) Controls.Input[I] = &Input[I];
    OffButton.Enabled = true;
    Controls.InputOnButton = &OnButton;
    Controls.InputOffButton = &OffButton;
    Controls.Timer1 = &Timer;
    Controls.InputCanvas = &Canvas;
  }

  TFakeCheckBox& Box(int Pin) { return Out[static_cast<std::size_t>(OutputIndex(Pin))]; }
  void Forget() {
    Io.Accesses.clear();
    Journal.Events.clear();
  }

  TJournal Journal;
  TJournalIoSpace Io;
  std::array<TFakeCheckBox, OutputPins.size()> Out;
  std::array<TFakeCheckBox, InputPins.size()> Input;
  TFakeFlag OnButton{Journal, "on button"};
  TFakeFlag OffButton{Journal, "off button"};
  TFakeTimer Timer{Journal};
  TFakeCanvas Canvas{Journal};
};
