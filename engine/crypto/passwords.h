#pragma once
// The passwords of one unzip instance: the one set by the caller, the one
// that last opened an entry, and the prompt that asks the user. A password is
// never logged, shown or put in a message, and its bytes are wiped when it is
// replaced or when the instance goes.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Text whose bytes are wiped when it goes or is replaced.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view text);
  ~Secret();
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  std::string_view view() const { return {bytes_.get(), size_}; }
  bool has_value() const { return bytes_ != nullptr; }
  void Clear();

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

// Wipes a string that held a password before it goes.
void Wipe(std::string& text);
// Wipes `size` bytes at `data` in a way the compiler keeps.
void WipeBytes(void* data, std::size_t size);

class Passwords {
 public:
  // The typed password, or std::nullopt when the user cancelled. `again`:
  // the password typed last for this entry was wrong.
  using Prompt = std::function<std::optional<Secret>(const std::string& entry_name, bool again)>;
  using Fits = std::function<bool(std::string_view password)>;

  // Empty: none.
  void Set(const std::string& password);
  // `ask_again`: a wrong answer asks again until one fits or the user
  // cancels; otherwise the prompt is asked once an entry.
  void SetPrompt(Prompt prompt, bool ask_again) {
    prompt_ = std::move(prompt);
    ask_again_ = ask_again;
  }
  // Another archive: the password that worked belongs to the last one.
  void ForgetWorking() { working_.Clear(); }

  // Gives `fits` the password that worked last, then the one set, then the
  // prompt's answers, until one fits. Throws common::Failure: kPasswordNeeded
  // when there is none (or the prompt was cancelled), kWrongPassword when
  // none fits. `entry_name` is for the prompt and the messages.
  void Find(const std::string& entry_name, const Fits& fits);

  // The password Find settled on opened the entry: it is tried first from now on.
  void Worked();

 private:
  Secret given_;
  Secret working_;
  Secret found_;  // what the last Find settled on
  Prompt prompt_;
  bool ask_again_ = false;
};

}  // namespace engine
