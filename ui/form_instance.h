#pragma once
// Default instances, as the windows expect them: a window is created, and its
// Load run, at its first use through Get(). A window with a control box is
// destroyed when the user closes it, and the next Get() creates it afresh; one
// without a control box lives until the program ends.
//
//   class Form3 : public ui::Window, public ui::FormInstance<Form3> { ... };
//   Form3::Get().Show();

#include <QPointer>
#include <functional>

#include "ui/window.h"

namespace ui {

namespace internal {
// Remembers how to destroy one kind of window, for DestroyAllForms.
void RegisterForm(std::function<void()> destroy);
}  // namespace internal

// Destroys every window created through Get(), shown or hidden, at once.
// The program calls it on the way out; tests call it between cases.
void DestroyAllForms();

template <class Form>
class FormInstance {
 public:
  static Form& Get() {
    QPointer<Form>& slot = Slot();
    if (!slot) {
      static const bool registered = (internal::RegisterForm([] { delete Slot().data(); }), true);
      (void)registered;
      slot = new Form();
      static_cast<Window&>(*slot).Load();
    }
    return *slot;
  }

  static bool Exists() { return !Slot().isNull(); }

 private:
  static QPointer<Form>& Slot() {
    static QPointer<Form> slot;
    return slot;
  }
};

}  // namespace ui
