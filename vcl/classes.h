// The base classes of the window layer: objects, components with an owner
// and a name, event types, and Dispatch, the one place where an error that
// escapes a handler is caught and shown.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TObject {
public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A component owns the components created with it as owner and destroys
// them, last created first, when it is destroyed.
class TComponent : public TObject {
public:
  explicit TComponent(TComponent* Owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  std::string Name;
  TComponent* Owner() const { return FOwner; }
  TComponent* FindComponent(const std::string& ComponentName) const;
  const std::vector<TComponent*>& Components() const { return Owned; }

protected:
  // Destroys the owned components now, last created first.
  void DestroyComponents();

private:
  TComponent* FOwner;
  std::vector<TComponent*> Owned;
};

// Runs Handler as one event of the message loop. An error that escapes it
// is shown in the error box and goes no further: the rest of the handler is
// skipped, the loop goes on. Nested inside another handler, the error
// travels on to the outermost one, so that handler is skipped too. After
// the application has been told to end, no handler runs.
void Dispatch(const std::function<void()>& Handler);

// Raises Event for Sender as one event of the message loop, where it is set.
void Raise(const TNotifyEvent& Event, TObject* Sender);
