#pragma once

// PAGER.COM, the text-file viewer that trawl runs on a chosen file: the file
// on every row of the terminal but the last, and its name, the position and
// the keys on the last. On an 80x25 terminal that is rows 1 to 24 and row 25.
// A file that is all valid UTF-8 is shown as UTF-8 (wide characters take
// two columns, marks none), any other byte by byte in code page 437; control
// bytes show as their code page 437 glyphs. Tabs stop every 8 columns, lines
// end at "\n" (a "\r" before it is dropped) and a line longer than the
// terminal is wide wraps onto the next rows. `/` and `?` search forward and
// backward, ignoring case unless the text typed holds a capital letter.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <utility>

class console;

enum class [[nodiscard]] read_result : std::uint8_t {
  ok,
  not_found,
  is_directory,
  not_permitted,
  not_regular,  // a device, a pipe or a socket: reading it may never end
  too_large,
  failed,
};

// The viewer keeps the whole file in memory, with an index of its screen
// rows; the bound keeps both small.
inline constexpr std::size_t pager_max_file_size = std::size_t{8} << 20;

// Memory taken without throwing: a file too large for what memory is left
// is one that cannot be read, never an abort. Elements are value-initialized.
template <class T>
class nothrow_array {
 public:
  // Room for `count` elements, in place of what was held; false, and
  // empty, when the memory is not there.
  [[nodiscard]] bool allocate(std::size_t count) {
    data_.reset();
    size_ = 0;
    if (count == 0) return true;
    // The one place the viewer allocates by hand: the non-throwing form, so
    // a refusal comes back as false. The default deleter matches it.
    data_.reset(new (std::nothrow) T[count]());
    if (data_ == nullptr) return false;
    size_ = count;
    return true;
  }
  // Only the first `count` elements count from now on; the block stays.
  void keep_first(std::size_t count) { size_ = std::min(size_, count); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T& operator[](std::size_t k) { return data_[k]; }
  const T& operator[](std::size_t k) const { return data_[k]; }
  std::span<T> span() { return {data_.get(), size_}; }
  std::span<const T> span() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
};

// Where the viewer gets a file's bytes; tests hand it bytes from memory.
class text_reader {
 public:
  virtual ~text_reader() = default;
  // The whole file. bytes is written only when the result is ok.
  virtual read_result read_file(std::string_view name, nothrow_array<std::uint8_t>& bytes) = 0;
  // Asked before the viewer takes memory for the file's rows, so a test
  // can refuse it.
  virtual bool has_room(std::size_t /*bytes*/) { return true; }
};

// Files of the process's file system.
text_reader& system_text_reader();

// Exit codes beside 0.
inline constexpr int pager_cannot_show_exit_code = 1;
inline constexpr int pager_usage_exit_code = 2;

// Shows the file until the user leaves it with Esc or Q; a file that cannot
// be shown gets a message and a wait for a key. Ends the program with 0, or
// with pager_cannot_show_exit_code for a file it could not show, and
// returns that code.
int run_pager(console& con, std::string_view file_name, text_reader& reader);

// The command line after the program's name: exactly one file name, or a
// usage message and pager_usage_exit_code.
int run_pager_command(console& con, std::span<const std::string_view> arguments,
                      text_reader& reader);
