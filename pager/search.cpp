#include "pager/search.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "text/cp437.h"
#include "text/utf8.h"

namespace pager {

namespace {

char32_t small_letter(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + (U'a' - U'A');
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;     // Latin-1
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
  return c;
}

bool all_ascii(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, 8);
    if ((word & 0x8080808080808080u) != 0) return false;
  }
  for (; i < bytes.size(); ++i) {
    if (bytes[i] >= 0x80) return false;
  }
  return true;
}

bool valid_utf8(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    const text::utf8_step step = text::decode_utf8(bytes.subspan(i));
    if (step.kind != text::utf8_kind::valid) return false;
    i += step.length;
  }
  return true;
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    const text::utf8_step step = text::decode_utf8(text);
    out.push_back(step.kind == text::utf8_kind::valid ? step.code_point
                                                      : static_cast<unsigned char>(text[0]));
    text.remove_prefix(std::max<std::size_t>(step.length, 1));
  }
  return out;
}

}  // namespace

struct pattern::compiled {
  pcre2_code* code = nullptr;
  ~compiled() { pcre2_code_free(code); }
};

pattern::pattern() = default;
pattern::~pattern() = default;
pattern::pattern(pattern&&) noexcept = default;
pattern& pattern::operator=(pattern&&) noexcept = default;

bool holds_capital(std::u32string_view text, bool literal) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!literal && text[i] == U'\\') {
      ++i;  // an escape's letter names a class, not a letter
      continue;
    }
    if (small_letter(text[i]) != text[i]) return true;
  }
  return false;
}

std::optional<pattern> pattern::make(std::string_view typed, bool literal, std::string& error) {
  const std::u32string characters = code_points(typed);
  pattern p;
  p.typed_ = typed;
  p.literal_ = literal;
  p.exact_ = holds_capital(characters, literal);
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (context == nullptr) {
    error = "not enough memory";
    return std::nullopt;
  }
  // "$" before "\r\n" too, as the screen drops that "\r".
  static_cast<void>(pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF));
  // A literal text takes no options of the syntax.
  std::uint32_t options = PCRE2_UTF | (literal ? PCRE2_LITERAL : PCRE2_UCP | PCRE2_MULTILINE);
  if (!p.exact_) options |= PCRE2_CASELESS;
  int code = 0;
  PCRE2_SIZE offset = 0;
  p.code_ = std::make_unique<compiled>();
  p.code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(typed.data()), typed.size(), options,
                                &code, &offset, context);
  pcre2_compile_context_free(context);
  if (p.code_->code == nullptr) {
    PCRE2_UCHAR message[256];
    const int n = pcre2_get_error_message(code, message, sizeof message);
    error.assign(reinterpret_cast<const char*>(message), n > 0 ? static_cast<std::size_t>(n) : 0);
    // The offset counts bytes; the user counts characters.
    const std::size_t at =
        code_points(typed.substr(0, std::min<std::size_t>(offset, typed.size()))).size();
    error += " at " + std::to_string(at + 1);
    return std::nullopt;
  }
  // Without the compiler of machine code the interpreter still matches.
  static_cast<void>(pcre2_jit_compile(p.code_->code, PCRE2_JIT_COMPLETE));
  return p;
}

// The shown text of a run of lines: the bytes themselves where they are
// already that text as UTF-8, else their characters written out, with
// each written byte's offset in the file.
struct searcher::chunk {
  std::uint64_t from = 0;
  std::span<const std::uint8_t> bytes;
  // The text written out, and the offset in the chunk of each of its
  // bytes followed by the chunk's size; none while the bytes are the text.
  // Grown once and then reused, as every chunk of a search needs them.
  std::vector<char> text;
  std::vector<std::uint32_t> origin;
  std::size_t length = 0;
  bool written = false;
  pcre2_match_data* data = nullptr;

  std::string_view subject() const {
    return written ? std::string_view(text.data(), length) : text::as_chars(bytes);
  }
  std::uint64_t file_offset(std::size_t k) const {
    return from + (written ? origin[std::min(k, length)] : k);
  }
  // The bytes' characters as UTF-8: valid UTF-8 as it is (in a UTF-8
  // file), any other byte as its code page 437 character.
  void write_out(bool utf8) {
    // At most three bytes of text a byte.
    if (text.size() < 3 * bytes.size()) {
      text.resize(3 * bytes.size());
      origin.resize(3 * bytes.size() + 1);
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < bytes.size();) {
      const std::uint8_t b = bytes[i];
      if (b < 0x80) {
        text[n] = static_cast<char>(b);
        origin[n++] = static_cast<std::uint32_t>(i++);
        continue;
      }
      std::size_t taken = 1;
      std::string_view piece = text::cp437_to_utf8(b);
      if (utf8) {
        const text::utf8_step step = text::decode_utf8(bytes.subspan(i));
        if (step.kind == text::utf8_kind::valid) {
          taken = step.length;
          piece = text::as_chars(bytes.subspan(i, taken));
        }
      }
      for (const char ch : piece) {
        text[n] = ch;
        origin[n++] = static_cast<std::uint32_t>(i);
      }
      i += taken;
    }
    origin[n] = static_cast<std::uint32_t>(bytes.size());
    length = n;
    written = true;
  }
  ~chunk() { pcre2_match_data_free(data); }
};

searcher::searcher(byte_source& source, row_map& rows)
    : chunk_(std::make_unique<chunk>()), window_(source), rows_(rows) {}

searcher::~searcher() = default;

void searcher::scan(const pattern& p, std::uint64_t piece, std::uint64_t from, std::uint64_t to,
                    const std::function<bool(const match&)>& found) {
  if (!p.code_ || p.code_->code == nullptr) return;
  chunk& c = *chunk_;
  if (c.data == nullptr) c.data = pcre2_match_data_create(1, nullptr);
  if (c.data == nullptr) return;
  const bool utf8 = rows_.form().utf8;
  const std::uint64_t end = rows_.end();
  to = std::min(to, end);
  std::uint64_t start = piece;
  while (start < to) {
    // Whole lines, a piece's worth; a longer line in pieces as the rows
    // have them.
    std::span<const std::uint8_t> bytes = window_.at(
        start,
        static_cast<std::size_t>(std::min<std::uint64_t>(end - start, row_map::piece_size + 4)));
    if (bytes.empty()) return;
    std::size_t take = bytes.size();
    if (bytes.size() > row_map::piece_size) {
      const void* last = ::memrchr(bytes.data(), '\n', row_map::piece_size);
      if (last != nullptr) {
        take = static_cast<std::size_t>(static_cast<const std::uint8_t*>(last) - bytes.data()) + 1;
      } else {
        take = row_map::piece_size;
        while (take < bytes.size() && take < row_map::piece_size + 3 && utf8 &&
               text::is_utf8_continuation(bytes[take])) {
          ++take;
        }
      }
    }
    bytes = bytes.first(take);
    c.from = start;
    c.bytes = bytes;
    c.written = false;
    if (!all_ascii(bytes) && (!utf8 || !valid_utf8(bytes))) c.write_out(utf8);
    const std::string_view subject = c.subject();
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    // The first text byte at or after `from`.
    std::size_t at = 0;
    if (from > start) {
      if (!c.written) {
        at = static_cast<std::size_t>(std::min<std::uint64_t>(from - start, subject.size()));
      } else {
        const auto in_chunk =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(from - start, bytes.size()));
        const auto first = c.origin.begin();
        at = static_cast<std::size_t>(
            std::lower_bound(first, first + static_cast<std::ptrdiff_t>(c.length), in_chunk) -
            first);
      }
    }
    while (at <= subject.size()) {
      int rc =
          pcre2_match(p.code_->code, text, subject.size(), at, PCRE2_NO_UTF_CHECK, c.data, nullptr);
      if (rc < 0) break;
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(c.data);
      std::size_t mb = ovector[0];
      std::size_t me = std::max(ovector[1], ovector[0]);
      std::size_t next = me > mb ? me : mb + 1;
      const std::size_t line_begin = [&] {
        const std::size_t nl = subject.rfind('\n', mb == 0 ? std::string_view::npos : mb - 1);
        return mb == 0 || nl == std::string_view::npos ? 0 : nl + 1;
      }();
      if (subject.substr(mb, me - mb).find('\n') != std::string_view::npos) {
        // It runs past its line: what matches in the line alone.
        std::size_t line_end = subject.find('\n', mb);
        if (line_end == std::string_view::npos) line_end = subject.size();
        std::size_t text_end = line_end;
        if (text_end > line_begin && subject[text_end - 1] == '\r') --text_end;
        rc = pcre2_match(p.code_->code, text + line_begin, text_end - line_begin, mb - line_begin,
                         PCRE2_NO_UTF_CHECK, c.data, nullptr);
        if (rc < 0) {
          at = line_end + 1;
          continue;
        }
        mb = line_begin + ovector[0];
        me = line_begin + std::max(ovector[1], ovector[0]);
        next = me > mb ? me : mb + 1;
      }
      const match m{c.file_offset(mb), c.file_offset(me)};
      if (m.begin >= to) return;
      if (m.begin >= from && !found(m)) return;
      while (next < subject.size() &&
             text::is_utf8_continuation(static_cast<std::uint8_t>(subject[next]))) {
        ++next;
      }
      at = next;
    }
    start += bytes.size();
  }
}

std::optional<match> searcher::first_from(const pattern& p, const row& r) {
  std::optional<match> first;
  scan(p, r.piece, r.begin, rows_.end(), [&](const match& m) {
    first = m;
    return false;
  });
  return first;
}

std::optional<match> searcher::last_before(const pattern& p, std::uint64_t before) {
  const std::uint64_t begin = rows_.form().begin;
  before = std::min(before, rows_.end());
  while (before > begin) {
    // Back a piece's worth at a time, from a line's (or piece's) start.
    const std::uint64_t back =
        before - begin > row_map::piece_size ? before - row_map::piece_size : begin;
    const std::optional<row> r = rows_.holding(back);
    if (!r) return std::nullopt;
    std::optional<match> last;
    scan(p, r->piece, r->piece, before, [&](const match& m) {
      last = m;
      return true;
    });
    if (last) return last;
    if (r->piece <= begin) return std::nullopt;
    before = r->piece;
  }
  return std::nullopt;
}

}  // namespace pager
