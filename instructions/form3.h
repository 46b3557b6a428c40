#pragma once
// Form3: the instructions. It has a control box, so closing it destroys it and
// the next "&Instructions" builds the same text again.

#include <QPlainTextEdit>

#include "ui/form_instance.h"
#include "ui/window.h"

namespace instructions {

class Form3 : public ui::Window, public ui::FormInstance<Form3> {
  Q_OBJECT

 public:
  Form3();

  QPlainTextEdit& Text1() { return *text1_; }

  // The whole instructions text, pieces separated by an empty line.
  static QString InstructionsText();

 protected:
  void Load() override;

 private:
  QPlainTextEdit* text1_;
};

}  // namespace instructions
