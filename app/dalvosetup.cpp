// The settings window's stored layout and handlers.
#include "dalvosetup.h"

#include <QtGlobal>
#include <QString>
#include <array>
#include <string>

#include "dalvo.h"

TDalvoSetupForm* DalvoSetupForm = nullptr;

namespace {

using F = TDalvoSetupForm;

const TStoredFont FrameFont{-13, "MS Sans Serif", 0};

const TStoredForm SetupWindow{"TDalvoSetupForm", QT_TRANSLATE_NOOP("TDalvoSetupForm", "Dalvo 1.0 设置"), 387, 121, 160,
                              209, TBorderStyle::bsToolWindow, {-11, "MS Sans Serif", 0}};

// The radio buttons belong to the window, not to the titled frame around
// them: they exclude each other as siblings.
const TLayoutRow<F> SetupLayout[] = {
    {.Member = &F::DalvoSetupBox, .Name = "DalvoSetupBox", .Left = 8, .Top = 96, .Width = 145, .Height = 105,
     .Caption = QT_TRANSLATE_NOOP("TDalvoSetupForm", "并行打印端口设置"), .Font = &FrameFont, .TabOrder = 0},
    {.Member = &F::TimeSetupBox, .Name = "TimeSetupBox", .Left = 8, .Top = 8, .Width = 145, .Height = 73,
     .Caption = QT_TRANSLATE_NOOP("TDalvoSetupForm", "数据读入时间间隔"), .Font = &FrameFont, .TabOrder = 1},
    {.Member = &F::TimeShow, .Name = "TimeShow", .Parent = "TimeSetupBox", .Left = 16, .Top = 24, .Width = 7,
     .Height = 16, .Caption = "0"},
    {.Member = &F::TimeScrollBar, .Name = "TimeScrollBar", .Parent = "TimeSetupBox", .Left = 16, .Top = 48,
     .Width = 121, .Height = 13, .TabOrder = 0, .Event = &F::TimeScrollBarChange, .Min = 1, .Max = 1000,
     .Position = 5},
    {.Member = &F::DalvoLPT1, .Name = "DalvoLPT1", .Left = 16, .Top = 120, .Width = 97, .Height = 17,
     .Caption = "LPT1 378H", .TabOrder = 2, .Event = &F::DalvoLPT1Click},
    {.Member = &F::DalvoLPT2, .Name = "DalvoLPT2", .Left = 16, .Top = 144, .Width = 97, .Height = 17,
     .Caption = "LPT2 278H", .TabOrder = 3, .Event = &F::DalvoLPT2Click},
    {.Member = &F::DalvoLPT3, .Name = "DalvoLPT3", .Left = 16, .Top = 168, .Width = 89, .Height = 17,
     .Caption = "LPT3 3BCH", .TabOrder = 4, .Event = &F::DalvoLPT3Click},
    {.Member = &F::SetupOffButton, .Name = "SetupOffButton", .Left = 104, .Top = 176, .Width = 41, .Height = 17,
     .Caption = QT_TRANSLATE_NOOP("TDalvoSetupForm", "关闭"), .TabOrder = 5, .Event = &F::SetupOffButtonClick},
};

// The measured period sits right of TimeShow ("1" to "1000"), in the
// window's smaller font, on two lines above the scroll bar.
constexpr int MeasuredLeft = 52, MeasuredTop = 18, MeasuredWidth = 88, MeasuredHeight = 28;
constexpr std::uint32_t MeasureRefreshMs = 250;

const char* const MeasuredPattern = QT_TRANSLATE_NOOP("TDalvoSetupForm", "实测 %1 ms\np99 %2 ms");

}  // namespace

std::string MeasuredPeriodText(const std::optional<TTickFigures>& Figures, const std::string& Pattern) {
  if (!Figures) return "";
  return QString::fromStdString(Pattern).arg(Figures->MeanMs, 0, 'f', 2).arg(Figures->P99Ms, 0, 'f', 2).toStdString();
}

TDalvoSetupForm::TDalvoSetupForm(TComponent* Owner) : TForm(Owner, SetupWindow) {
  LoadLayout<F>(*this, SetupLayout);
  OnCreate = [this](TObject* S) { FormCreate(S); };

  TimeMeasured = new TLabel(this, TimeSetupBox->Widget(), "");
  TimeMeasured->Name = "TimeMeasured";
  TimeMeasured->SetFont(SetupWindow.Font);
  TimeMeasured->SetBounds(MeasuredLeft, MeasuredTop, MeasuredWidth, MeasuredHeight);
  MeasureTimer = new TTimer(this);
  MeasureTimer->Name = "MeasureTimer";
  MeasureTimer->OnTimer = [this](TObject* S) { MeasureTimerTimer(S); };
  MeasureTimer->SetInterval(MeasureRefreshMs);
}

void TDalvoSetupForm::MeasureTimerTimer(TObject*) {
  if (!Visible()) return;
  TimeMeasured->SetCaption(MeasuredPeriodText(DalvoForm1->TickPeriods.Figures(), Translate(MeasuredPattern)));
  TimeMeasured->SetBounds(MeasuredLeft, MeasuredTop, MeasuredWidth, MeasuredHeight);
}

void TDalvoSetupForm::FormCreate(TObject*) {
  TimeShow->SetCaption(std::to_string(DalvoForm1->SampleInterval));
  TimeScrollBar->SetPosition(DalvoForm1->SampleInterval);
  // One button per candidate, in table order: each that passed is selected
  // in turn, so the last one that passed ends up checked and chosen.
  const auto Buttons = AddressButtons();
  for (std::size_t I = 0; I < Buttons.size(); ++I) {
    if (DalvoForm1->ProbeOk[I] == ProbeTestByte) Buttons[I]->SetChecked(true);
    else Buttons[I]->SetEnabled(false);
  }
}

void TDalvoSetupForm::TimeScrollBarChange(TObject*) {
  DalvoForm1->SampleInterval = TimeScrollBar->GetPosition();
  TimeShow->SetCaption(std::to_string(TimeScrollBar->GetPosition()));
  DalvoForm1->Timer1->SetInterval(static_cast<std::uint32_t>(DalvoForm1->SampleInterval));
}

std::array<TRadioButton*, CandidateAddresses.size()> TDalvoSetupForm::AddressButtons() const {
  return {DalvoLPT1, DalvoLPT2, DalvoLPT3};
}

void TDalvoSetupForm::SelectCandidate(std::size_t Index) {
  if (AddressButtons()[Index]->GetEnabled()) DalvoForm1->SelectBaseAddress(CandidateAddresses[Index]);
}

void TDalvoSetupForm::DalvoLPT1Click(TObject*) { SelectCandidate(0); }
void TDalvoSetupForm::DalvoLPT2Click(TObject*) { SelectCandidate(1); }
void TDalvoSetupForm::DalvoLPT3Click(TObject*) { SelectCandidate(2); }
void TDalvoSetupForm::SetupOffButtonClick(TObject*) { Close(); }
