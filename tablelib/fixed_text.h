#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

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
    move_places(chars_.data(), text.data(), length_);
    // Only the places the old text used can hold anything but zero bytes.
    if (old_length > length_) clear_places(length_, old_length);
  }

  constexpr void append(std::string_view text) {
    const std::size_t room = N - length_;
    const std::size_t n = std::min(text.size(), room);
    std::copy_n(text.begin(), n, chars_.begin() + static_cast<std::ptrdiff_t>(length_));
    length_ += n;
  }

  constexpr void clear() { assign({}); }

  // Keeps the first n characters; more than the length keeps them all.
  constexpr void cut(std::size_t n) {
    if (n >= length_) return;
    clear_places(n, length_);
    length_ = n;
  }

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
  // Most texts are short (names, key words, field values), and a library
  // call costs more than copying them: up to 16 places are moved by two
  // overlapping loads and stores, all loads first, so the places may
  // overlap as with memmove.
  static constexpr void move_places(char* to, const char* from, std::size_t n) {
    if (std::is_constant_evaluated() || n > 16) {
      std::copy_n(from, n, to);
    } else if (n >= 8) {
      move_two<std::uint64_t>(to, from, n);
    } else if (n >= 4) {
      move_two<std::uint32_t>(to, from, n);
    } else if (n > 0) {
      const char first = from[0];
      const char middle = from[n / 2];
      const char last = from[n - 1];
      to[0] = first;
      to[n / 2] = middle;
      to[n - 1] = last;
    }
  }
  template <class Word>
  static void move_two(char* to, const char* from, std::size_t n) {
    Word head;
    Word tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
  }

  // Zero bytes in places from to end. The places from end on are zero
  // already, so a short stretch is cleared by 16 zero bytes at once where
  // the room allows.
  constexpr void clear_places(std::size_t from, std::size_t end) {
    if (!std::is_constant_evaluated() && end - from <= 16 && N - from >= 16) {
      std::memset(chars_.data() + from, 0, 16);
    } else {
      std::fill(chars_.begin() + static_cast<std::ptrdiff_t>(from),
                chars_.begin() + static_cast<std::ptrdiff_t>(end), '\0');
    }
  }

  std::array<char, N> chars_{};
  std::size_t length_ = 0;
};
