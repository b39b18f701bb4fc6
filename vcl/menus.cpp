// Pop-up menus on QMenu: the menu is built afresh at each showing from the
// items as they stand then, and kept until the next showing: a chosen item's
// event is queued on its action, which must still exist when the event runs.
#include "menus.h"

#include <QAction>
#include <QMenu>

TMenuItem::TMenuItem(TComponent* Owner, const char* Caption) : TComponent(Owner), Caption(Caption) {}

void TMenuItem::Click() {
  if (Enabled) Raise(OnClick, this);
}

TPopupMenu::TPopupMenu(TComponent* Owner) : TComponent(Owner) {}

TPopupMenu::~TPopupMenu() { delete FMenu.data(); }

TMenuItem* TPopupMenu::Add(const char* Caption, TNotifyEvent OnClick) {
  auto* Item = new TMenuItem(this, Caption);
  Item->OnClick = std::move(OnClick);
  FItems.push_back(Item);
  return Item;
}

void TPopupMenu::Popup(QPoint Screen) {
  delete FMenu.data();
  FMenu = new QMenu;
  for (TMenuItem* Item : FItems) {
    QAction* A = FMenu->addAction(QString::fromStdString(Item->Caption));
    A->setEnabled(Item->Enabled);
    // Queued: the item's event runs once the menu has closed, from the loop.
    QObject::connect(A, &QAction::triggered, A, [Item] { Item->Click(); }, Qt::QueuedConnection);
  }
  FMenu->popup(Screen);
}
