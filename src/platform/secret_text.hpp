// SecretText: text that holds a secret (a desktop token). Its bytes live on
// the heap from the start, so a move hands the buffer over without copying,
// and they are overwritten with zeros before the memory is released.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace torvek {

// Overwrites `size` bytes with zeros in a way the compiler cannot drop.
inline void secure_zero(void* data, std::size_t size) noexcept {
  auto* bytes = static_cast<volatile unsigned char*>(data);
  while (size--) *bytes++ = 0;
}

class SecretText {
 public:
  SecretText() { value_.reserve(kMinCapacity); }
  explicit SecretText(std::string_view text) {
    value_.reserve(std::max(text.size(), kMinCapacity));
    value_.assign(text);
  }
  // A secret of at most `size` bytes, appended by `fill(std::string&)`,
  // which must not append more (that could move the bytes unseen).
  template <class Fill>
  static SecretText build(std::size_t size, Fill fill) {
    SecretText secret;
    secret.value_.reserve(std::max(size, kMinCapacity));
    fill(secret.value_);
    return secret;
  }

  SecretText(SecretText&& other) noexcept : value_(std::move(other.value_)) {}
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      wipe();
      value_ = std::move(other.value_);
    }
    return *this;
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe(); }

  std::string_view view() const noexcept { return value_; }
  const char* c_str() const noexcept { return value_.c_str(); }
  std::size_t size() const noexcept { return value_.size(); }
  bool empty() const noexcept { return value_.empty(); }

  friend bool operator==(const SecretText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  // Beyond the small-string buffer, so the bytes are never stored inline.
  static constexpr std::size_t kMinCapacity = 32;

  void wipe() noexcept {
    secure_zero(value_.data(), value_.capacity());
    value_.clear();
  }

  std::string value_;
};

}  // namespace torvek
