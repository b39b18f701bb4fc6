// The few control properties that the parallel interface logic reaches, and
// nothing more. The window layer's controls implement them; tests implement
// them with small fakes.
#pragma once

#include <cstdint>

// A two-state check box. SetChecked follows the click rule: when the state
// really changes, the new state is stored first and then the box's click
// event runs; setting the state it already has runs nothing.
class ICheckBoxState {
public:
  virtual bool GetChecked() const = 0;
  virtual void SetChecked(bool Value) = 0;
protected:
  ~ICheckBoxState() = default;
};

// A button's enabled flag.
class IEnabledFlag {
public:
  virtual bool GetEnabled() const = 0;
  virtual void SetEnabled(bool Value) = 0;
protected:
  ~IEnabledFlag() = default;
};

// A periodic timer. Setting a property to the value it already has does
// nothing; a different value cancels the pending period and, when the timer
// is enabled with a non-zero interval, starts a new full one.
class ITimerControl {
public:
  virtual bool GetEnabled() const = 0;
  virtual void SetEnabled(bool Value) = 0;
  virtual std::uint32_t GetInterval() const = 0;
  virtual void SetInterval(std::uint32_t Milliseconds) = 0;
protected:
  ~ITimerControl() = default;
};

// A drawing surface with one pen (solid black, 1 pixel) and one brush (solid
// white). Rectangle frames the outermost pixels with the pen and fills the
// inside with the brush, right and bottom excluded. LineTo paints from the pen
// position towards the end point, the end point excluded, and leaves the pen
// there.
class IDrawingSurface {
public:
  virtual void Rectangle(int X1, int Y1, int X2, int Y2) = 0;
  virtual void MoveTo(int X, int Y) = 0;
  virtual void LineTo(int X, int Y) = 0;
protected:
  ~IDrawingSurface() = default;
};
