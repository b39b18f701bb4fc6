// Runs a dalvoctl subcommand as main does, on a recording back end, with its
// output and errors captured: every register access it makes is in Io.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "core_fakes.h"
#include "error.h"
#include "fake_system.h"
#include "recording.h"

// Passes every access on to the fixture's recording space, which outlives
// the port the subcommand opens. A write also lands in the register image,
// so that a later read sees it, as on a port's latch.
class TForwardIoSpace : public TIoSpace {
public:
  explicit TForwardIoSpace(TRecordingIoSpace& To) : To(To) {}
  std::uint8_t In(std::uint16_t Address) override { return To.In(Address); }
  void Out(std::uint16_t Address, std::uint8_t Value) override {
    To.Out(Address, Value);
    To.Image[Address] = Value;
  }
  std::uint8_t Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) override {
    const std::uint8_t Old = In(Address);
    Out(Address, MergeBits(Old, Mask, Bits));
    return Old;
  }

private:
  TRecordingIoSpace& To;
};

// A captured stream: a FILE* whose text can be read back.
class TCapturedStream {
public:
  TCapturedStream() : File(::open_memstream(&Buffer, &Size)) {}
  ~TCapturedStream() {
    std::fclose(File);
    std::free(Buffer);
  }
  std::string Text() {
    std::fflush(File);
    return std::string(Buffer, Size);
  }
  std::FILE* File;

private:
  char* Buffer = nullptr;
  std::size_t Size = 0;
};

struct TCtlRun {
  int Status = -1;
  std::string Out, Err;
};

class CtlTest : public ::testing::Test {
protected:
  // Runs "dalvoctl Name Args..." as main does, on Io at Base with these modes.
  TCtlRun Run(const std::string& Name, std::vector<std::string> Args, const std::string& InputText = "") {
    Args.insert(Args.begin(), Name);
    return RunLine(Args, InputText);
  }

  // Runs the whole command line "dalvoctl Line...".
  TCtlRun RunLine(const std::vector<std::string>& Line, const std::string& InputText = "") {
    TCapturedStream Out, Err;
    // The commands come through a pipe, as from a shell.
    int Pipe[2];
    if (::pipe(Pipe) != 0) throw std::runtime_error("pipe");
    if (::write(Pipe[1], InputText.data(), InputText.size()) != static_cast<ssize_t>(InputText.size()))
      throw std::runtime_error("write to pipe");
    ::close(Pipe[1]);
    std::FILE* In = ::fdopen(Pipe[0], "r");
    TInvocation I;
    I.Out = Out.File;
    I.Err = Err.File;
    I.In = In;
    // ports asks for port permission itself: never the test process's own.
    I.Environment.Privileged = &Privileges;
    I.Open = [this](TInvocation& Invocation) {
      ++Opened;
      LastIo = Invocation.Io;
      LastPortSpec = Invocation.PortSpec;
      TPort P;
      P.Space = std::make_unique<TForwardIoSpace>(Io);
      P.Base = Base;
      P.Modes = Modes;
      P.Kind = Kind;
      P.Name = Kind == TBackEndKind::Ppdev ? "/dev/parport0 at 0x378" : "0x378";
      return P;
    };
    TCtlRun R;
    R.Status = RunCommandLine(Line, I);
    std::fclose(In);
    R.Out = Out.Text();
    R.Err = Err.Text();
    return R;
  }

  TRecordingIoSpace Io;
  std::uint16_t Base = 0x378;
  std::string Modes = "PCSPP,TRISTATE,EPP";
  TBackEndKind Kind = TBackEndKind::Direct;
  int Opened = 0;
  TOptions LastIo;
  std::string LastPortSpec;
  TFakePrivileges Privileges;
};
