// The plug's devices and their state as text.
#include "show.h"

#include <algorithm>
#include <cstdio>

#include "pins.h"
#include "sim.h"

namespace {

std::string Hex(std::uint64_t Value, unsigned Digits) {
  char B[24];
  std::snprintf(B, sizeof B, "0x%0*llx", static_cast<int>(std::min(Digits, 16u)), static_cast<unsigned long long>(Value));
  return B;
}

const char* YesNo(bool B) { return B ? "yes" : "no"; }

constexpr const char* OutcomeNames[] = {"none", "running", "done", "unknown opcode, ignored", "ignored: busy",
                                        "ignored: no WREN", "cut short"};

void DescribeJtag(std::string& T, const TJtagSlot& J) {
  for (std::size_t Tap = 0; Tap < J.Config.TapCount; ++Tap) {
    const TJtagTapView V = JtagDescribe(J.Config, J.State, Tap);
    const TJtagTapConfig& C = J.Config.Taps[Tap];
    T += "  tap " + std::to_string(Tap) + "\tidcode " + (C.Idcode ? Hex(C.Idcode, 8) : std::string("none")) +
         "\tir " + std::to_string(V.IrLength) + "\tstate " + std::string(JtagControllerNames[static_cast<std::size_t>(V.Controller)]) +
         "\tinstruction " + Hex(V.Ir, (V.IrLength + 3) / 4) + " " +
         std::string(JtagInstructionNames[static_cast<std::size_t>(V.Instruction)]) + "\n";
  }
}

void DescribeFlash(std::string& T, const TSpiFlashSlot& F, std::uint64_t NowNs) {
  const TSpiFlashShow S = Show(F.Config, F.State, NowNs);
  const auto& Id = F.Config.JedecId;
  T += "  jedec " + Hex(static_cast<std::uint64_t>(Id[0]) << 16 | Id[1] << 8 | Id[2], 6) + "\tsize " +
       std::to_string(F.Config.SizeBytes) + "\tstatus " + Hex(S.Status, 2) + "\tbusy " + YesNo(S.Busy) + "\tselected " +
       YesNo(S.Selected) + "\n";
  const auto Outcome = static_cast<std::size_t>(S.LastOutcome);
  T += "  last command\t" +
       (S.LastOutcome == TSpiFlashOutcome::None
            ? std::string("none")
            : Hex(S.LastOpcode, 2) + " " + (S.LastName ? S.LastName : "?") + ", " +
                  (Outcome < std::size(OutcomeNames) ? OutcomeNames[Outcome] : "?")) +
       "\n";
}

void DescribeLcd(std::string& T, const THd44780Slot& L, std::uint64_t NowNs) {
  const THd44780Screen S = Hd44780Screen(L.Config, L.State, NowNs);
  for (std::size_t C = 0; C < S.Controllers.size(); ++C) {
    const THd44780Status& St = S.Controllers[C];
    T += "  controller " + std::to_string(C) + "\tdisplay " + (St.DisplayOn ? "on" : "off") + "\tbusy " +
         YesNo(St.Busy) + "\tinterface " + (St.EightBit ? "8-bit" : "4-bit") + "\taddress " +
         (St.AddressInCgram ? "cgram " : "ddram ") + Hex(St.Address, 2) + "\n";
  }
  // The glass, framed, a row per line.
  std::size_t Width = 0;
  for (const std::string& Line : S.Lines) {
    std::size_t Cells = 0;
    for (unsigned char Ch : Line) Cells += (Ch & 0xC0) != 0x80;
    Width = std::max(Width, Cells);
  }
  std::string Bar;
  for (std::size_t I = 0; I < Width; ++I) Bar += "─";
  T += "  ┌" + Bar + "┐\n";
  for (const std::string& Line : S.Lines) T += "  │" + Line + "│\n";
  T += "  └" + Bar + "┘\n";
  for (const THd44780Cursor& C : S.Cursors)
    T += "  cursor\trow " + std::to_string(C.Row) + " column " + std::to_string(C.Column) +
         (C.Underline ? " underline" : "") + (C.Blink ? " blink" : "") + "\n";
  for (const THd44780CustomGlyph& G : S.Glyphs) {
    T += "  glyph " + std::string(Hd44780CharText(static_cast<std::uint8_t>(G.Slot))) + "\tcgram " +
         std::to_string(G.Slot) + "\n";
    for (const std::string& Row : Hd44780GlyphPicture(G.Rows)) T += "    " + Row + "\n";
  }
}

void DescribePrinter(std::string& T, const TPrinterSlot& P) {
  const TPrinterShow S = Show(P.Config, P.State);
  T += "  printed " + std::to_string(S.Printed) + " bytes\twaiting " + std::to_string(S.Waiting) + "\tbusy " +
       YesNo(S.Busy) + "\tpaper out " + YesNo(S.PaperOut) + "\toffline " + YesNo(S.Offline) + "\terror " +
       YesNo(S.Error) + "\n";
}

}  // namespace

std::string DescribePlug(const TPlugImage& Image, std::uint64_t NowNs) {
  std::string T;
  for (const TPlugDeviceView& D : PlugDevices(Image)) {
    T += std::string(DeviceKindName(D.Kind)) + " " + std::to_string(D.Index);
    if (!D.Cable.empty()) T += " (" + D.Cable + ")";
    T += "\t" + D.Wiring;
    if (!D.Path.empty()) T += "\t" + D.Path;
    T += "\n";
    switch (D.Kind) {
      case TDeviceKind::Jtag: DescribeJtag(T, Image.Jtag[D.Index]); break;
      case TDeviceKind::SpiFlash: DescribeFlash(T, Image.SpiFlash[D.Index], NowNs); break;
      case TDeviceKind::Hd44780: DescribeLcd(T, Image.Hd44780[D.Index], NowNs); break;
      case TDeviceKind::Printer: DescribePrinter(T, Image.Printer[D.Index]); break;
    }
  }
  const std::string Wires = PlugWiresText(Image);
  if (!Wires.empty()) T += "wires\t" + Wires + "\n";
  if (T.empty()) T = "nothing on the plug: every status pin reads high\n";
  return T;
}

std::string DescribeLoopback() {
  std::string T = "loopback\t";
  for (std::size_t I = 0; I < LoopbackPlug.size(); ++I)
    T += std::string(I ? " " : "") + PinOf(LoopbackPlug[I].second).Signal + "=" + PinOf(LoopbackPlug[I].first).Signal;
  return T + "\n";
}
