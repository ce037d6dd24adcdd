#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// A text with a fixed capacity and a length. Assigning or appending a longer
// text cuts it to the capacity, so no input outgrows the room kept for it.
// Places after the length are always zero bytes.
template <std::size_t N>
class fixed_text {
 public:
  static constexpr std::size_t capacity = N;

  constexpr fixed_text() = default;
  constexpr fixed_text(std::string_view text) { assign(text); }  // NOLINT: cuts like an assignment
  constexpr fixed_text(const char* text) { assign(text); }        // NOLINT

  constexpr fixed_text& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  constexpr fixed_text& operator=(const char* text) {
    assign(text);
    return *this;
  }

  constexpr void assign(std::string_view text) {
    const std::size_t old_length = length_;
    length_ = std::min(text.size(), N);
    std::copy_n(text.begin(), length_, chars_.begin());
    // Only the places the old text used can hold anything but zero bytes.
    if (old_length > length_) {
      std::fill(chars_.begin() + static_cast<std::ptrdiff_t>(length_),
                chars_.begin() + static_cast<std::ptrdiff_t>(old_length), '\0');
    }
  }

  constexpr void append(std::string_view text) {
    const std::size_t room = N - length_;
    const std::size_t n = std::min(text.size(), room);
    std::copy_n(text.begin(), n, chars_.begin() + static_cast<std::ptrdiff_t>(length_));
    length_ += n;
  }

  constexpr void clear() { assign({}); }

  [[nodiscard]] constexpr std::size_t size() const { return length_; }
  [[nodiscard]] constexpr bool empty() const { return length_ == 0; }
  [[nodiscard]] constexpr std::string_view view() const { return {chars_.data(), length_}; }
  [[nodiscard]] std::string str() const { return std::string(view()); }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
  // All N places: the text, then zero bytes.
  [[nodiscard]] constexpr const std::array<char, N>& places() const { return chars_; }
  // Positions from 0; a place past the length reads as a zero byte.
  [[nodiscard]] constexpr char operator[](std::size_t i) const { return i < N ? chars_[i] : '\0'; }

  friend constexpr bool operator==(const fixed_text& a, const fixed_text& b) {
    return a.view() == b.view();
  }
  friend constexpr bool operator==(const fixed_text& a, std::string_view b) { return a.view() == b; }
  friend constexpr bool operator==(const fixed_text& a, const char* b) {
    return a.view() == std::string_view(b);
  }

 private:
  std::array<char, N> chars_{};
  std::size_t length_ = 0;
};
