// The one way a virtual port is started, for run and device alike.
#include "start.h"

#include "clock.h"

TVirtualPortSetup VirtualPortSetup(const TPort& Port) {
  TVirtualPortSetup Setup;
  Setup.Base = Port.Base;
  Setup.HasIrq = EmulatesIrq(Port);
  return Setup;
}

std::unique_ptr<TRecorder> StartRecord(const std::string& Path, std::uint64_t Limit, const TPort& Port,
                                       std::function<void(const std::string&)> Say) {
  if (Path.empty()) return nullptr;
  TIoSpace& Io = *Port.Space;
  return std::make_unique<TRecorder>(Path, Limit, Io.In(RegisterAddress(Port.Base, TRegister::Data)),
                                     Io.In(RegisterAddress(Port.Base, TRegister::Control)),
                                     Io.In(RegisterAddress(Port.Base, TRegister::Status)), MonotonicNs(), std::move(Say));
}
