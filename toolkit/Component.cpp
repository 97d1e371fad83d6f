/*
 * Keeps the ownership tree, in which a component registers with its owner and deletes what it
 * owns, and holds the one handler for escaped errors.
 */
#include "Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  while (!FComponents.empty()) {
    TComponent* Last = FComponents.back();
    FComponents.pop_back();
    // Already off the list, so its destructor need not search this one again.
    Last->FOwner = nullptr;
    delete Last;
  }
  if (FOwner) {
    auto& Siblings = FOwner->FComponents;
    Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), this), Siblings.end());
  }
}

namespace {
TExceptionHandler g_ExceptionHandler = nullptr;
}

void SetExceptionHandler(TExceptionHandler Handler) noexcept { g_ExceptionHandler = Handler; }

void HandleException() noexcept {
  if (g_ExceptionHandler) g_ExceptionHandler();
}
