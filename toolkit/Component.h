// The component model the program's classes build on: objects, owned and
// named components, and events as bound callables.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// A component is owned by another and destroyed with it, last owned first.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  void SetName(std::string AName) { FName = std::move(AName); }
  std::size_t ComponentCount() const { return FComponents.size(); }
  TComponent* Components(std::size_t Index) const { return FComponents.at(Index); }

 private:
  TComponent* FOwner;
  std::string FName;
  std::vector<TComponent*> FComponents;
};

// Events are raised only when assigned; a handler receives the raising
// object first.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Binds an object and one of its methods into an event handler.
template <class T, class R, class... Args>
std::function<R(Args...)> Bind(T* Object, R (T::*Method)(Args...)) {
  return [Object, Method](Args... A) -> R { return (Object->*Method)(std::forward<Args>(A)...); };
}

// Where an error that escaped an event handler is reported. The application
// object installs its message box; until then errors are dropped, since they
// must never cross into system code.
using TExceptionHandler = void (*)() noexcept;
void SetExceptionHandler(TExceptionHandler Handler) noexcept;
// Call only inside a catch block.
void HandleException() noexcept;
