// The main window: the output and input check boxes, the clear, start and
// stop buttons, the trace picture, the emblem and the settings button. It
// owns the parallel interface state and binds its controls to it.
#pragma once

#include "dialogs.h"
#include "forms.h"
#include "interface.h"
#include "menus.h"
#include "record.h"
#include "tickperiods.h"

class TPlugForm;

class TDalvoForm1 : public TForm, public TParallelInterface {
public:
  // Components, in declaration order.
  TGroupBox* OutBox;
  TButton* OutButton1;
  TButton* OutButton2;
  TButton* SetupButton;
  TImage* DalvoImage;
  TGroupBox* InputBox;
  TButton* InputOnButton;
  TButton* InputOffButton;
  TImage* InputImage;
  TCheckBox* Out2;
  TCheckBox* Out3;
  TCheckBox* Out4;
  TCheckBox* Out5;
  TCheckBox* Out6;
  TCheckBox* Out7;
  TCheckBox* Out8;
  TCheckBox* Out9;
  TCheckBox* Out1;
  TCheckBox* Out14;
  TCheckBox* Out16;
  TCheckBox* Out17;
  TCheckBox* Input11;
  TCheckBox* Input10;
  TCheckBox* Input12;
  TCheckBox* Input13;
  TCheckBox* Input15;
  TTimer* Timer1;
  TLabel* CDL;
  TLabel* Label1;

  // Event handlers.
  void DalvoImageClick(TObject* Sender);
  void SetupButtonClick(TObject* Sender);
  void FormCreate(TObject* Sender);
  void Out2Click(TObject* Sender);
  void Out3Click(TObject* Sender);
  void Out4Click(TObject* Sender);
  void Out5Click(TObject* Sender);
  void Out6Click(TObject* Sender);
  void Out7Click(TObject* Sender);
  void Out8Click(TObject* Sender);
  void Out9Click(TObject* Sender);
  void Out1Click(TObject* Sender);
  void Out14Click(TObject* Sender);
  void Out16Click(TObject* Sender);
  void Out17Click(TObject* Sender);
  void OutButton1Click(TObject* Sender);
  void OutButton2Click(TObject* Sender);
  void InputOnButtonClick(TObject* Sender);
  void InputOffButtonClick(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);

  TDalvoForm1(TComponent* Owner, TIoSpace& Io);

  // Beyond the stored layout: the trace picture's pop-up menu, which saves
  // or clears the record of every sampled column, and the file dialog it
  // saves through.
  TPopupMenu* InputImageMenu;
  TMenuItem* SaveRecordItem;
  TMenuItem* ClearRecordItem;
  TSaveDialog* SaveRecordDialog;
  void SaveRecordItemClick(TObject* Sender);
  void ClearRecordItemClick(TObject* Sender);

  // The menu's way to the plug window, made at its first opening: the
  // devices on the plug of this window's port.
  TMenuItem* PlugItem;
  TPlugForm* PlugForm = nullptr;
  void PlugItemClick(TObject* Sender);

  // Every sampled column with its tick time, oldest dropped when full.
  TSampleRecord Record;
  // The start time of every tick, for the measured period.
  TTickPeriods TickPeriods;

private:
  TIoSpace& PortIo;  // the port the interface works on, for the plug window
};

extern TDalvoForm1* DalvoForm1;

// The maker's contact address, shown in the about window.
inline constexpr const char* MakerAddress = "dalvo@example.org";
