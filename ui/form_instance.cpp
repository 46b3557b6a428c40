#include "ui/form_instance.h"

#include <vector>

namespace ui {

namespace {
std::vector<std::function<void()>>& Destroyers() {
  static std::vector<std::function<void()>> destroyers;
  return destroyers;
}
}  // namespace

namespace internal {
void RegisterForm(std::function<void()> destroy) { Destroyers().push_back(std::move(destroy)); }
}  // namespace internal

void DestroyAllForms() {
  for (const auto& destroy : Destroyers()) destroy();
}

}  // namespace ui
