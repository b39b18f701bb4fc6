// The one exception type for platform errors: a register access the system
// refused, a timer it could not give, a device that went away. The window
// layer catches it in one place and shows its message in the error box.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
};
