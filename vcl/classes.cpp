// Ownership of components, and the error guard of every event.
#include "classes.h"

#include <algorithm>
#include <exception>

#include "forms.h"

TComponent::TComponent(TComponent* Owner) : FOwner(Owner) {
  if (FOwner) FOwner->Owned.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (FOwner) {
    auto& Siblings = FOwner->Owned;
    Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), this), Siblings.end());
  }
}

void TComponent::DestroyComponents() {
  while (!Owned.empty()) {
    TComponent* Last = Owned.back();
    Owned.pop_back();
    Last->FOwner = nullptr;
    delete Last;
  }
}

TComponent* TComponent::FindComponent(const std::string& ComponentName) const {
  for (TComponent* C : Owned)
    if (C->Name == ComponentName) return C;
  return nullptr;
}

namespace {
int DispatchDepth = 0;
}

void Dispatch(const std::function<void()>& Handler) {
  // Once the main window has closed, no handler runs: the events still
  // queued in the loop's last pass (a tick that fell due) are dropped, so
  // nothing reaches a register after the exit writes.
  if (Application && Application->Terminated()) return;
  if (DispatchDepth > 0) {
    Handler();
    return;
  }
  struct TDepth {
    TDepth() { ++DispatchDepth; }
    ~TDepth() { --DispatchDepth; }
  };
  std::exception_ptr Error;
  {
    TDepth Depth;
    try {
      Handler();
    } catch (...) {
      Error = std::current_exception();
    }
  }
  // Shown outside the guard: the error box runs a message loop of its own,
  // whose events are outermost again.
  if (Error) Application->HandleException(Error);
}

void Raise(const TNotifyEvent& Event, TObject* Sender) {
  if (Event) Dispatch([&] { Event(Sender); });
}
