// Files that Dalvo wrote, fed to the readers users have: sigrok-cli (the
// engine of PulseView) imports the VCD and the CSV, GTKWave's vcd2fst and
// fst2vcd round-trip the VCD. What each reader makes of a file must be the
// levels and edge times that were sampled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "capture.h"
#include "record.h"
#include "recording.h"
#include "vcd_reader.h"
#include "writers.h"

namespace {

// Standard output of a shell command, and whether it exited with 0.
std::pair<std::string, bool> RunCommand(const std::string& Command) {
  std::string Out;
  FILE* P = ::popen(Command.c_str(), "r");
  if (!P) return {"", false};
  char B[4096];
  std::size_t N;
  while ((N = std::fread(B, 1, sizeof B, P)) > 0) Out.append(B, N);
  const int Status = ::pclose(P);
  return {Out, WIFEXITED(Status) && WEXITSTATUS(Status) == 0};
}

bool Have(const std::string& Program) { return RunCommand("command -v " + Program + " >/dev/null").second; }

// The status byte for levels of nAck and Busy (the others low), from the pin table.
std::uint8_t Status(int Ack, int Busy) {
  std::uint8_t S = 0;
  for (const TInputPin& P : InputPins)
    S |= RegisterBit(PinOf(P.Pin), P.Signal == std::string("nAck") ? Ack : P.Signal == std::string("Busy") ? Busy : 0);
  return S;
}

// nAck toggles every 37th read and Busy every 101st: edges apart, and together now and then.
std::uint8_t Scripted(std::uint64_t Read) { return Status(static_cast<int>(Read / 37 % 2), static_cast<int>(Read / 101 % 2)); }

TCaptureResult CaptureScripted(std::int64_t PeriodNs, std::uint64_t Samples) {
  TRecordingIoSpace Io;
  std::uint64_t N = 0;
  Io.OnRead = [&](std::uint16_t) { return Scripted(N++); };
  TCaptureConfig C;
  C.PeriodNs = PeriodNs;
  C.Samples = Samples;
  TCapture Capture(Io, C);
  return Capture.Run();
}

// A window's record: 1 ms ticks that come up to 0.3 ms late, 500 of them
// kept after 20 were dropped.
TCaptureResult FromRecord() {
  TSampleRecord Record(500);
  std::int64_t T = 5'000'000'000;
  for (std::uint64_t I = 0; I < 520; ++I, T += 1'000'000 + static_cast<std::int64_t>(I * 7919 % 300'000))
    Record.Add(T, Scripted(I));
  return Record.ToCapture(1'000'000);
}

enum class TSource { Paced, Fast, Record };
enum class TReader { SigrokVcd, SigrokCsv, Gtkwave };

struct TReaderRow {
  const char* Name;
  TSource Source;
  TReader Reader;
};

// Per channel, the capture's levels with the time each starts, in ns from
// sample 0, taken straight from its changes: their times, or with NsPerRow
// their sample numbers as rows of a CSV.
std::map<std::string, std::vector<std::pair<std::int64_t, int>>> Sampled(const TCaptureResult& R, double NsPerRow) {
  std::map<std::string, std::vector<std::pair<std::int64_t, int>>> Out;
  for (int Ch : R.Channels) {
    auto& L = Out[AllChannels[Ch].Signal];
    for (std::size_t I = 0; I < R.Changes.Size(); ++I) {
      const int Level = ChannelLevel(AllChannels[Ch], R.Changes[I].Word);
      const std::int64_t T = NsPerRow > 0 ? std::llround(static_cast<double>(R.Changes[I].Index) * NsPerRow)
                                          : R.Changes[I].TimeNs - R.StartNs;
      if (L.empty() || L.back().second != Level) L.emplace_back(I == 0 ? 0 : T, Level);
    }
  }
  return Out;
}

class Readers : public ::testing::TestWithParam<TReaderRow> {};

TEST_P(Readers, ReadWhatWasSampled) {
  const TReaderRow& Row = GetParam();
  const bool Gtk = Row.Reader == TReader::Gtkwave;
  if (!Have(Gtk ? "vcd2fst" : "sigrok-cli") || (Gtk && !Have("fst2vcd")))
    GTEST_SKIP() << (Gtk ? "GTKWave's vcd2fst and fst2vcd" : "sigrok-cli") << " not installed (make deps installs it)";

  const TCaptureResult R = Row.Source == TSource::Paced ? CaptureScripted(20'000, 3000)
                           : Row.Source == TSource::Fast ? CaptureScripted(0, 200'000)
                                                         : FromRecord();
  const bool Csv = Row.Reader == TReader::SigrokCsv;
  const auto Dir = std::filesystem::temp_directory_path() / ("dalvo-readers-" + std::to_string(::getpid()) + "-" + Row.Name);
  std::filesystem::create_directories(Dir);
  const auto File = Dir / (Csv ? "c.csv" : "c.vcd");
  {
    TOutputFile Out(File);
    if (Csv) WriteCsv(R, {"2026-12-15T10:00:00"}, Out);
    else WriteVcd(R, {"2026-12-15T10:00:00"}, Out);
    Out.Close();
  }
  const std::string Command =
      Row.Reader == TReader::Gtkwave
          ? "vcd2fst " + File.string() + " " + (Dir / "c.fst").string() + " >/dev/null && fst2vcd " + (Dir / "c.fst").string()
          : "sigrok-cli -I " + (Csv ? SigrokCsvOption(R) : std::string("vcd")) + " -i " + File.string() + " -O vcd";
  const auto [Output, Ok] = RunCommand(Command + " 2>&1");
  std::filesystem::remove_all(Dir);
  ASSERT_TRUE(Ok) << Command << "\n" << Output;
  const TVcdTrace Read = ReadVcd(Output);
  ASSERT_TRUE(Read.Ok) << Read.Error << "\n" << Output.substr(0, 2000);

  // sigrok is told the rows' rate in whole samples per second: it spaces them evenly at that.
  const std::string Option = SigrokCsvOption(R);
  const double Rate = std::stod(Option.substr(Option.find("samplerate=") + 11));
  const auto Expected = Sampled(R, Csv ? 1e9 / Rate : 0);
  EXPECT_EQ(Read.Names.size(), R.Channels.size());
  for (const auto& [Name, Levels] : Expected) {
    ASSERT_TRUE(Read.Levels.count(Name)) << Name << " missing";
    const auto& Got = Read.Levels.at(Name);
    ASSERT_EQ(Got.size(), Levels.size()) << Name;
    for (std::size_t I = 0; I < Levels.size(); ++I) {
      EXPECT_EQ(Got[I].second, Levels[I].second) << Name << " level " << I;
      // Within one unit of the file's timescale: the file's resolution.
      EXPECT_LE(std::llabs(Got[I].first * Read.UnitNs - Levels[I].first), Read.UnitNs) << Name << " edge " << I;
    }
    // A CSV's rows are the samples' places on their schedule, a VCD's times are when they were read.
    const std::int64_t Length = Csv ? std::llround(static_cast<double>(R.Samples) * 1e9 / Rate) : R.EndNs - R.StartNs;
    EXPECT_GE(Read.End * Read.UnitNs + (Csv ? Read.UnitNs : 0), Length) << "the reader ends before the last sample";
  }
  if (!Csv) {
    EXPECT_EQ(Read.UnitNs, ChooseTimescale(VcdResolution(R)).UnitNs);
  }
}

INSTANTIATE_TEST_SUITE_P(Capture, Readers,
                         ::testing::Values(TReaderRow{"PacedSigrokVcd", TSource::Paced, TReader::SigrokVcd},
                                           TReaderRow{"PacedSigrokCsv", TSource::Paced, TReader::SigrokCsv},
                                           TReaderRow{"PacedGtkwave", TSource::Paced, TReader::Gtkwave},
                                           TReaderRow{"FastSigrokVcd", TSource::Fast, TReader::SigrokVcd},
                                           TReaderRow{"FastGtkwave", TSource::Fast, TReader::Gtkwave},
                                           TReaderRow{"RecordSigrokVcd", TSource::Record, TReader::SigrokVcd},
                                           TReaderRow{"RecordSigrokCsv", TSource::Record, TReader::SigrokCsv},
                                           TReaderRow{"RecordGtkwave", TSource::Record, TReader::Gtkwave}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
