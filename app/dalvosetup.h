// The settings window: the sampling period (1 to 1000 ms) on a scroll bar,
// and the choice among the standard addresses that passed the probe. It
// keeps no state: it reads and writes the main window's fields.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "forms.h"
#include "pins.h"
#include "tickperiods.h"

class TDalvoSetupForm : public TForm {
public:
  TGroupBox* TimeSetupBox;
  TScrollBar* TimeScrollBar;
  TLabel* TimeShow;
  TRadioButton* DalvoLPT1;
  TRadioButton* DalvoLPT2;
  TRadioButton* DalvoLPT3;
  TButton* SetupOffButton;
  TRadioGroup* DalvoSetupBox;

  void SetupOffButtonClick(TObject* Sender);
  void TimeScrollBarChange(TObject* Sender);
  void DalvoLPT1Click(TObject* Sender);
  void DalvoLPT2Click(TObject* Sender);
  void DalvoLPT3Click(TObject* Sender);
  void FormCreate(TObject* Sender);

  explicit TDalvoSetupForm(TComponent* Owner);

  // Beyond the stored layout: the measured tick period beside the requested
  // one, refreshed a few times a second while the window is shown.
  TLabel* TimeMeasured;
  TTimer* MeasureTimer;
  void MeasureTimerTimer(TObject* Sender);

private:
  // The address buttons in the order of CandidateAddresses.
  std::array<TRadioButton*, CandidateAddresses.size()> AddressButtons() const;
  void SelectCandidate(std::size_t Index);
};

extern TDalvoSetupForm* DalvoSetupForm;

// The measured tick period as the settings window shows it: Pattern (the
// window's language) with the mean for %1 and the 99th percentile for %2, in
// milliseconds; empty until two ticks have come.
std::string MeasuredPeriodText(const std::optional<TTickFigures>& Figures, const std::string& Pattern);
