// The plug window: what is on the plug of the main window's port, seen live
// while the window is open. Each LCD is drawn as its glass, every device's
// state is given as `dalvoctl plug show` prints it, and a printer's page is
// the text of what it has printed (its output file, which the window keeps
// filled). What a user flips by hand on a device (a printer's paper-out)
// is a check box, as `dalvoctl plug set` flips it. Only a shared simulated
// port carries a plug; on any other port,
// and on one reached through the access log or an address map, the window
// says why there is nothing to show.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "forms.h"
#include "iospace.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class QWidget;
struct TDevicePicture;
class TGlassView;

// Ten refreshes a second: an LCD's cursor blinks at 1.2 Hz, and a program
// writing the glass is seen as it goes.
inline constexpr std::uint32_t PlugRefreshMs = 100;
// The most of a printer's output file the page shows: its end.
inline constexpr std::size_t PrintedPageBytes = 64 * 1024;

class TPlugForm : public TForm {
public:
  // Io is the main window's port; Base gives the address it works on now
  // (0: none), asked at each refresh, so the window follows the settings.
  TPlugForm(TComponent* Owner, TIoSpace& Io, std::function<std::uint16_t()> Base);

  // Refreshes and shows the window (an open one comes to the front); it is
  // refreshed every PlugRefreshMs until it is closed.
  void Open();
  // What each tick does: the plug read afresh and shown.
  void Refresh();
  void RefreshTimerTimer(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);

  TTimer* RefreshTimer;

  // What the window shows now, as the user reads it.
  std::string HeadingText() const;  // the port, or why there is no plug to show
  std::string StateText() const;    // the devices' state; empty when hidden
  std::string PageText() const;     // the printer's page; empty when there is none
  std::string PageCaption() const;
  // Each LCD's glass as drawn, and the widget that shows it.
  std::size_t GlassCount() const { return Glasses.size(); }
  const QImage& GlassPicture(std::size_t I) const;
  QWidget* GlassWidget(std::size_t I) const;
  // The check boxes of the devices' settings, captioned "printer0 paper-out".
  std::size_t SwitchCount() const { return Switches.size(); }
  QCheckBox* SwitchBox(std::size_t I) const { return Switches.at(I).Box; }

private:
  struct TGlass {
    QLabel* Caption;
    TGlassView* View;
  };
  struct TSwitch {
    QCheckBox* Box;
    std::string Device;
    std::string Setting;
  };
  struct TSwitchState {
    std::string Device;
    std::string Setting;
    bool On;
  };
  void ShowSwitches(const std::vector<TSwitchState>& Now);
  void Flip(std::size_t I, bool On);
  void ShowNothing(const std::string& Why, const std::string& State = {});
  void ShowGlasses(std::vector<std::pair<std::string, QImage>> Pictures);
  void ShowState(const std::string& Text);
  void ShowPage(const std::string& Caption, const std::string& Path);

  TIoSpace& Io;
  std::function<std::uint16_t()> Base;
  QLabel* Heading;
  QHBoxLayout* SwitchRow;
  std::vector<TSwitch> Switches;
  QVBoxLayout* GlassColumn;
  std::vector<TGlass> Glasses;
  QPlainTextEdit* State;
  QLabel* PageTitle;
  QPlainTextEdit* Page;
  // The output file as last read: read again only when it changed.
  std::string PagePath;
  std::int64_t PageSize = -1;
  std::int64_t PageChangedNs = -1;
  bool Shown = false;  // sized to its contents once, at the first showing
};

// The LCD's picture (plug/lcdpicture.h) as an image, pixel for pixel.
QImage GlassImage(const TDevicePicture& Picture);

// Printed bytes as text: ASCII text, tabs and valid UTF-8 as they are, a
// line end for LF, CR LF or a lone CR, and every other byte (an escape
// sequence's, a control byte) as ⟨XX⟩ in hex; a form feed also ends the
// line, the next page starting on a new one.
std::string PrintedText(std::string_view Bytes);
