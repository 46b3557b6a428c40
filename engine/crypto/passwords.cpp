#include "engine/crypto/passwords.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

#include "common/failure.h"
#include "engine/archive/entry_path.h"

namespace engine {

Secret::Secret(std::string_view text) : bytes_(new char[text.size() + 1]), size_(text.size()) {
  std::memcpy(bytes_.get(), text.data(), text.size());
}

Secret::~Secret() { Clear(); }

Secret::Secret(Secret&& other) noexcept : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    Clear();
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void Secret::Clear() {
  if (bytes_) OPENSSL_cleanse(bytes_.get(), size_ + 1);
  bytes_.reset();
  size_ = 0;
}

void Wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

void WipeBytes(void* data, std::size_t size) {
  if (size != 0) OPENSSL_cleanse(data, size);
}

void Passwords::Set(const std::string& password) {
  given_ = password.empty() ? Secret() : Secret(password);
}

void Passwords::Find(const std::string& entry_name, const Fits& fits) {
  found_.Clear();
  bool tried = false;
  for (const Secret* candidate : {&working_, &given_}) {
    if (!candidate->has_value()) continue;
    if (candidate == &given_ && working_.has_value() && given_.view() == working_.view()) continue;
    tried = true;
    if (fits(candidate->view())) {
      found_ = Secret(candidate->view());
      return;
    }
  }
  for (bool again = false; prompt_; again = true) {
    std::optional<Secret> answer = prompt_(entry_name, again);
    if (!answer) {
      throw common::Failure(common::kPasswordNeeded,
                            "The entry " + QuotedName(entry_name) + " needs a password, and none was given.");
    }
    Secret typed = std::move(*answer);
    if (fits(typed.view())) {
      found_ = std::move(typed);
      return;
    }
    tried = true;
    if (!ask_again_) break;
  }
  if (!tried) {
    throw common::Failure(common::kPasswordNeeded, "The entry " + QuotedName(entry_name) + " needs a password.");
  }
  throw common::Failure(common::kWrongPassword, "The password for " + QuotedName(entry_name) + " is wrong.");
}

void Passwords::Worked() {
  if (found_.has_value()) working_ = std::move(found_);
}

}  // namespace engine
