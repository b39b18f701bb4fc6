// The main window's stored layout and its handlers. The handlers only hand
// each event to the parallel interface operations.
#include "dalvo.h"

#include <QtGlobal>
#include <string>

#include "artwork.h"
#include "clock.h"
#include "dalvo2.h"
#include "dalvosetup.h"
#include "plugwindow.h"

TDalvoForm1* DalvoForm1 = nullptr;

namespace {

using F = TDalvoForm1;

const TStoredFont FontA{-14, "宋体", 0};
const TStoredFont FontB{-14, "宋体", qRgb(0, 0, 160)};  // dark blue

const TStoredForm MainWindow{"TDalvoForm1", "Dalvo 1.0", 70, 48, 506, 332, TBorderStyle::bsSingle,
                             {-11, "MS Sans Serif", 0}};

// Creation order. The data row reads as the data byte, bit 7 on the left;
// each control-row box stands under the data box of the same bit number.
const TLayoutRow<F> MainLayout[] = {
    {.Member = &F::DalvoImage, .Name = "DalvoImage", .Left = 416, .Top = 8, .Width = 81, .Height = 73,
     .Event = &F::DalvoImageClick, .Cursor = Qt::WhatsThisCursor},
    {.Member = &F::OutBox, .Name = "OutBox", .Left = 0, .Top = 8, .Width = 401, .Height = 105,
     .Caption = QT_TRANSLATE_NOOP("TDalvoForm1", "输出"), .Font = &FontA, .TabOrder = 0},
    {.Member = &F::Label1, .Name = "Label1", .Parent = "OutBox", .Left = 16, .Top = 80, .Width = 140, .Height = 14,
     .Caption = QT_TRANSLATE_NOOP("TDalvoForm1", "数字为并口的对应引脚"), .Font = &FontB},
    {.Member = &F::OutButton1, .Name = "OutButton1", .Parent = "OutBox", .Left = 336, .Top = 32, .Width = 57,
     .Height = 25, .Caption = QT_TRANSLATE_NOOP("TDalvoForm1", "清 零"), .TabOrder = 0, .Event = &F::OutButton1Click},
    {.Member = &F::OutButton2, .Name = "OutButton2", .Parent = "OutBox", .Left = 336, .Top = 72, .Width = 57,
     .Height = 25, .Caption = QT_TRANSLATE_NOOP("TDalvoForm1", "清 零"), .TabOrder = 1, .Event = &F::OutButton2Click},
    {.Member = &F::Out2, .Name = "Out2", .Parent = "OutBox", .Left = 296, .Top = 40, .Width = 33, .Height = 17,
     .Caption = "2", .TabOrder = 2, .Event = &F::Out2Click},
    {.Member = &F::Out3, .Name = "Out3", .Parent = "OutBox", .Left = 256, .Top = 40, .Width = 33, .Height = 17,
     .Caption = "3", .TabOrder = 3, .Event = &F::Out3Click},
    {.Member = &F::Out4, .Name = "Out4", .Parent = "OutBox", .Left = 217, .Top = 40, .Width = 33, .Height = 17,
     .Caption = "4", .TabOrder = 4, .Event = &F::Out4Click},
    {.Member = &F::Out5, .Name = "Out5", .Parent = "OutBox", .Left = 176, .Top = 40, .Width = 33, .Height = 17,
     .Caption = "5", .TabOrder = 5, .Event = &F::Out5Click},
    {.Member = &F::Out6, .Name = "Out6", .Parent = "OutBox", .Left = 136, .Top = 40, .Width = 33, .Height = 17,
     .Caption = "6", .TabOrder = 6, .Event = &F::Out6Click},
    {.Member = &F::Out7, .Name = "Out7", .Parent = "OutBox", .Left = 96, .Top = 40, .Width = 33, .Height = 17,
     .Caption = "7", .TabOrder = 7, .Event = &F::Out7Click},
    {.Member = &F::Out8, .Name = "Out8", .Parent = "OutBox", .Left = 56, .Top = 40, .Width = 33, .Height = 17,
     .Caption = "8", .TabOrder = 8, .Event = &F::Out8Click},
    {.Member = &F::Out9, .Name = "Out9", .Parent = "OutBox", .Left = 16, .Top = 40, .Width = 33, .Height = 17,
     .Caption = "9", .TabOrder = 9, .Event = &F::Out9Click},
    {.Member = &F::Out1, .Name = "Out1", .Parent = "OutBox", .Left = 296, .Top = 72, .Width = 33, .Height = 17,
     .Caption = "1", .TabOrder = 10, .Event = &F::Out1Click},
    {.Member = &F::Out14, .Name = "Out14", .Parent = "OutBox", .Left = 256, .Top = 72, .Width = 33, .Height = 17,
     .Caption = "14", .TabOrder = 11, .Event = &F::Out14Click},
    {.Member = &F::Out16, .Name = "Out16", .Parent = "OutBox", .Left = 216, .Top = 72, .Width = 33, .Height = 17,
     .Caption = "16", .TabOrder = 12, .Event = &F::Out16Click},
    {.Member = &F::Out17, .Name = "Out17", .Parent = "OutBox", .Left = 176, .Top = 72, .Width = 33, .Height = 17,
     .Caption = "17", .TabOrder = 13, .Event = &F::Out17Click},
    {.Member = &F::SetupButton, .Name = "SetupButton", .Left = 416, .Top = 88, .Width = 81, .Height = 25,
     .Caption = QT_TRANSLATE_NOOP("TDalvoForm1", "设 置"), .Font = &FontA, .TabOrder = 1, .Event = &F::SetupButtonClick},
    {.Member = &F::InputBox, .Name = "InputBox", .Left = 0, .Top = 128, .Width = 505, .Height = 201,
     .Caption = QT_TRANSLATE_NOOP("TDalvoForm1", "输入"), .Font = &FontA, .TabOrder = 2},
    {.Member = &F::InputImage, .Name = "InputImage", .Parent = "InputBox", .Left = 64, .Top = 24, .Width = 417,
     .Height = 129},
    {.Member = &F::CDL, .Name = "CDL", .Parent = "InputBox", .Left = 48, .Top = 168, .Width = 266, .Height = 14,
     .Caption = QT_TRANSLATE_NOOP("TDalvoForm1", "Dalvo 项目  dalvo@example.org"), .Font = &FontB},
    {.Member = &F::InputOnButton, .Name = "InputOnButton", .Parent = "InputBox", .Left = 336, .Top = 168,
     .Width = 57, .Height = 25, .Caption = QT_TRANSLATE_NOOP("TDalvoForm1", "开 始"), .TabOrder = 0,
     .Event = &F::InputOnButtonClick},
    {.Member = &F::InputOffButton, .Name = "InputOffButton", .Parent = "InputBox", .Left = 424, .Top = 168,
     .Width = 57, .Height = 25, .Caption = QT_TRANSLATE_NOOP("TDalvoForm1", "停 止"), .TabOrder = 1,
     .Event = &F::InputOffButtonClick},
    {.Member = &F::Input11, .Name = "Input11", .Parent = "InputBox", .Left = 16, .Top = 40, .Width = 33,
     .Height = 17, .Caption = "11", .TabOrder = 2, .Enabled = false},
    {.Member = &F::Input10, .Name = "Input10", .Parent = "InputBox", .Left = 16, .Top = 64, .Width = 33,
     .Height = 17, .Caption = "10", .TabOrder = 3, .Enabled = false},
    {.Member = &F::Input12, .Name = "Input12", .Parent = "InputBox", .Left = 16, .Top = 88, .Width = 33,
     .Height = 17, .Caption = "12", .TabOrder = 4, .Enabled = false},
    {.Member = &F::Input13, .Name = "Input13", .Parent = "InputBox", .Left = 16, .Top = 112, .Width = 33,
     .Height = 17, .Caption = "13", .TabOrder = 5, .Enabled = false},
    {.Member = &F::Input15, .Name = "Input15", .Parent = "InputBox", .Left = 16, .Top = 136, .Width = 33,
     .Height = 17, .Caption = "15", .TabOrder = 6, .Enabled = false},
    // Created enabled with 1000 ms; the creation handler sets the period.
    {.Member = &F::Timer1, .Name = "Timer1", .Event = &F::Timer1Timer},
};

}  // namespace

TDalvoForm1::TDalvoForm1(TComponent* Owner, TIoSpace& Io) : TForm(Owner, MainWindow), TParallelInterface(Io), PortIo(Io) {
  LoadLayout<F>(*this, MainLayout);
  DalvoImage->SetPicture(DalvoEmblem());
  // The interface reaches its controls by pin, from the pin tables.
  for (std::size_t I = 0; I < OutputPins.size(); ++I)
    Controls.Out[I] = static_cast<TCheckBox*>(FindComponent("Out" + std::to_string(OutputPins[I].Pin)));
  for (std::size_t I = 0; I < InputPins.size(); ++I)
    Controls.Input[I] = static_cast<TCheckBox*>(FindComponent("Input" + std::to_string(InputPins[I].Pin)));
  Controls.InputOnButton = InputOnButton;
  Controls.InputOffButton = InputOffButton;
  Controls.Timer1 = Timer1;
  Controls.InputCanvas = InputImage->Canvas();
  OnCreate = [this](TObject* S) { FormCreate(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };

  InputImageMenu = new TPopupMenu(this);
  InputImageMenu->Name = "InputImageMenu";
  SaveRecordItem = InputImageMenu->Add(Translate(QT_TRANSLATE_NOOP("TDalvoForm1", "保存记录…")).c_str(),
                                       [this](TObject* S) { SaveRecordItemClick(S); });
  SaveRecordItem->Name = "SaveRecordItem";
  ClearRecordItem = InputImageMenu->Add(Translate(QT_TRANSLATE_NOOP("TDalvoForm1", "清除记录")).c_str(),
                                        [this](TObject* S) { ClearRecordItemClick(S); });
  ClearRecordItem->Name = "ClearRecordItem";
  PlugItem = InputImageMenu->Add(Translate(QT_TRANSLATE_NOOP("TDalvoForm1", "查看插头")).c_str(),
                                 [this](TObject* S) { PlugItemClick(S); });
  PlugItem->Name = "PlugItem";
  InputImage->PopupMenu = InputImageMenu;
  SaveRecordDialog = new TSaveDialog(this);
  SaveRecordDialog->Name = "SaveRecordDialog";
  SaveRecordDialog->Title = Translate(QT_TRANSLATE_NOOP("TDalvoForm1", "保存记录"));
  SaveRecordDialog->Types = {{"VCD (*.vcd)", "vcd"}, {"CSV (*.csv)", "csv"}};
  SaveRecordDialog->FileName = "dalvo.vcd";
}

namespace {

// The raw status byte that the sampled levels came from: the record keeps
// what the port presented, and its writers decode it from the pin table.
std::uint8_t StatusOf(const std::array<std::uint8_t, InputPins.size()>& Levels) {
  std::uint8_t Status = 0;
  for (std::size_t C = 0; C < InputPins.size(); ++C) Status |= RegisterBit(PinOf(InputPins[C].Pin), Levels[C]);
  return Status;
}

}  // namespace

void TDalvoForm1::DalvoImageClick(TObject*) { DalvoForm2->Show(); }
void TDalvoForm1::SetupButtonClick(TObject*) { DalvoSetupForm->Show(); }
void TDalvoForm1::FormCreate(TObject*) { SetStartValues(); }
void TDalvoForm1::Out2Click(TObject*) { SetOutputPin(2); }
void TDalvoForm1::Out3Click(TObject*) { SetOutputPin(3); }
void TDalvoForm1::Out4Click(TObject*) { SetOutputPin(4); }
void TDalvoForm1::Out5Click(TObject*) { SetOutputPin(5); }
void TDalvoForm1::Out6Click(TObject*) { SetOutputPin(6); }
void TDalvoForm1::Out7Click(TObject*) { SetOutputPin(7); }
void TDalvoForm1::Out8Click(TObject*) { SetOutputPin(8); }
void TDalvoForm1::Out9Click(TObject*) { SetOutputPin(9); }
void TDalvoForm1::Out1Click(TObject*) { SetOutputPin(1); }
void TDalvoForm1::Out14Click(TObject*) { SetOutputPin(14); }
void TDalvoForm1::Out16Click(TObject*) { SetOutputPin(16); }
void TDalvoForm1::Out17Click(TObject*) { SetOutputPin(17); }
void TDalvoForm1::OutButton1Click(TObject*) { ClearOutputRow(TRegister::Data); }
void TDalvoForm1::OutButton2Click(TObject*) { ClearOutputRow(TRegister::Control); }
void TDalvoForm1::InputOnButtonClick(TObject*) { StartSampling(); }
void TDalvoForm1::InputOffButtonClick(TObject*) { StopSampling(); }
void TDalvoForm1::Timer1Timer(TObject*) {
  const std::int64_t Now = MonotonicNs();
  TickPeriods.Add(Now);
  const bool Sampled = Sampling == 1;
  SampleTick();
  if (Sampled) Record.Add(Now, StatusOf(Levels));
}

void TDalvoForm1::SaveRecordItemClick(TObject*) {
  if (!SaveRecordDialog->Execute()) return;
  const std::int64_t PeriodAskedNs = std::int64_t(SampleInterval) * 1'000'000;
  if (SaveRecordDialog->TypeIndex == 1) Record.SaveCsv(SaveRecordDialog->FileName, PeriodAskedNs);
  else Record.SaveVcd(SaveRecordDialog->FileName, PeriodAskedNs);
}

void TDalvoForm1::ClearRecordItemClick(TObject*) { Record.Clear(); }
void TDalvoForm1::FormClose(TObject*, TCloseAction&) { ResetAllInterfaces(); }

void TDalvoForm1::PlugItemClick(TObject*) {
  if (!PlugForm) PlugForm = new TPlugForm(this, PortIo, [this] { return BaseAddress; });
  PlugForm->Open();
}
