// Pop-up menus: a menu of items, each with a caption and a click event, that
// a control shows where the user right-clicks it. The item's event runs as
// one event of the message loop, like every other control's.
#pragma once

#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <string>
#include <vector>

#include "classes.h"


class TMenuItem : public TComponent {
public:
  TMenuItem(TComponent* Owner, const char* Caption);
  std::string Caption;
  bool Enabled = true;
  TNotifyEvent OnClick;
  void Click();  // as a choice of the item: nothing while disabled
};

class TPopupMenu : public TComponent {
public:
  explicit TPopupMenu(TComponent* Owner);
  ~TPopupMenu() override;
  TMenuItem* Add(const char* Caption, TNotifyEvent OnClick);
  const std::vector<TMenuItem*>& Items() const { return FItems; }
  // Shows the menu at a point of the screen and returns at once; a chosen
  // item raises its click later, from the message loop.
  void Popup(QPoint Screen);
  // The menu on the screen, while one is shown.
  QMenu* Shown() const { return FMenu.data(); }

private:
  std::vector<TMenuItem*> FItems;
  QPointer<QMenu> FMenu;
};
