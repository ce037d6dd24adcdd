#pragma once

// Patterns and where they match. A pattern is a regular expression of
// PCRE2's syntax, or a literal text; a capital letter in it makes case
// count (smart case). It is matched against the text as the screen shows
// it, one line at a time: a match never crosses a line end.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pager/row_map.h"

namespace pager {

struct match {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // equal to begin for an empty match
};

class pattern {
 public:
  pattern();
  ~pattern();
  pattern(pattern&&) noexcept;
  pattern& operator=(pattern&&) noexcept;

  // The typed text (UTF-8) made a pattern; on failure, nothing and why in
  // `error` ("missing closing parenthesis at 4").
  static std::optional<pattern> make(std::string_view typed, bool literal, std::string& error);

  const std::string& typed() const { return typed_; }
  bool literal() const { return literal_; }
  bool exact() const { return exact_; }

 private:
  friend class searcher;
  struct compiled;
  std::unique_ptr<compiled> code_;
  std::string typed_;
  bool literal_ = false;
  bool exact_ = false;
};

class searcher {
 public:
  explicit searcher(byte_source& source, row_map& rows);
  ~searcher();
  // After the file changed.
  void refresh() { window_.refresh(); }

  // Calls found(m) for each match beginning in [from, to), in order, until
  // it returns false. The lines are read from `piece` on, the start of a
  // line or of the piece of one (see row_map) at or before `from`.
  void scan(const pattern& p, std::uint64_t piece, std::uint64_t from, std::uint64_t to,
            const std::function<bool(const match&)>& found);
  // The first match beginning at or after the row's start.
  std::optional<match> first_from(const pattern& p, const row& r);
  // The last match beginning before `before`.
  std::optional<match> last_before(const pattern& p, std::uint64_t before);

 private:
  struct chunk;
  std::unique_ptr<chunk> chunk_;
  file_window window_;
  row_map& rows_;
};

// Whether the text holds a capital letter of an alphabet code page 437
// has, outside an escape ("\S" is none): for smart case.
bool holds_capital(std::u32string_view text, bool literal);

}  // namespace pager
