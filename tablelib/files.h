#pragma once

// The library's file layer: the few byte-file steps the table operations
// make, each returning a status in the library's code space. It is a seam:
// tests put in-memory files in its place.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/status.h"

namespace tablelib {

// Equal for two open files of one file, whatever names they were opened
// under, and different for any two files open at the same time.
struct file_identity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  bool operator==(const file_identity&) const = default;
};

// An open file, read and written at byte positions.
class byte_file {
 public:
  virtual ~byte_file() = default;

  // Positions are counted in bytes from the start; a negative one is refused.
  virtual tk_status seek(std::int64_t position) = 0;
  // Fills buffer from the current position. got tells how many bytes came;
  // fewer than asked is short_read (100), those bytes stay in the buffer.
  // No byte of the buffer past them is written, whatever the status.
  virtual tk_status read(std::span<std::uint8_t> buffer, std::size_t& got) = 0;
  // Fewer bytes stored than asked is short_write (101).
  virtual tk_status write(std::span<const std::uint8_t> data) = 0;
  // An exclusive lock on the whole file for this open file, waiting while
  // another open file holds one; refused (access_denied) on a file open for
  // reading alone. Readers take none, so it only keeps writers apart.
  // Closing the file gives it back too.
  virtual tk_status lock() = 0;
  virtual tk_status unlock() = 0;
  // A shared lock on the whole file, for a reader that must see the file
  // still: it keeps writers out, not other such readers. It waits for a
  // writer's lock at most wait_ms milliseconds; held tells whether it was
  // had, and a wait that ran out is no failure. unlock gives it back, as
  // closing the file does.
  virtual tk_status lock_shared(int wait_ms, bool& held) = 0;
  // Cuts the file to length bytes (or makes it that long with zero bytes);
  // the position stays where it was.
  virtual tk_status truncate(std::int64_t length) = 0;
  // What tells this file from any other while it is open (see
  // file_identity).
  virtual tk_status identity(file_identity& id) = 0;
  // The file's permission bits (as chmod takes them), so that a table
  // written anew beside it can be given the same.
  virtual tk_status permissions(std::uint32_t& bits) = 0;
  // Returns once what was written is on the disk, so that a later write
  // never reaches the disk before it; a full disk is short_write, as for
  // the write whose bytes did not fit.
  virtual tk_status sync() = 0;
  // The file's length in bytes now; the position stays where it was.
  virtual tk_status size(std::int64_t& bytes) = 0;
  // Any step after close gives not_open (103).
  virtual tk_status close() = 0;
};

// The access bits of a file-open mode (see tk_file_mode): 0 asks to read
// alone, as for a file beside a table that the library only looks into.
inline constexpr std::uint8_t access_bits = 0x07;
inline constexpr std::uint8_t read_access = 0x00;
inline constexpr std::uint8_t read_deny_none = 0x40;

// How much of a table one read-ahead brings in: a thousand keyword
// records in one positioned read.
inline constexpr std::size_t read_ahead_window = 64 * 1024;

// Puts a read-ahead window in front of a file just opened. A read that
// begins at or after the end of the previous read is served from a window
// of the file that one read of `window` bytes from some read's position
// brought in; when the window does not hold it wholly, the window is read
// again from there. Every other read (the first, one that goes back, as a
// new scan does, one larger than the window) goes to the file as asked and
// empties the window, and so does every write. A window read that fails or
// comes back short of the read falls back to that read alone, so statuses
// and bytes are the file's own, reported at the read where they happen.
// A lock empties the window as well: what other writers wrote before it
// must be read afresh. The window's memory is tested and taken without
// throwing; when there is none, every read of the file goes as asked.
// Seeks, unlocks, syncs and closes pass straight through.
std::unique_ptr<byte_file> with_read_ahead(std::unique_ptr<byte_file> file,
                                           std::size_t window = read_ahead_window);

// Every step given a name that holds a NUL byte refuses it with
// file_not_found: the system would take only the bytes before it.
class file_system {
 public:
  virtual ~file_system() = default;

  // Opens an existing regular file for reading and writing, or for reading
  // alone when writing is refused (a read-only file, directory or file
  // system) or when share_mode asks for read access: the library writes a
  // table it opened only to append to it, whose lock refuses a file open
  // for reading alone. share_mode is the file-open mode the program
  // set (see tk_file_mode). The real file system reads such a file with
  // read-ahead (with_read_ahead).
  virtual tk_status open_existing(std::string_view name, std::uint8_t share_mode,
                                  std::unique_ptr<byte_file>& file) = 0;
  // The name a file is found under whatever its case, so that a name spelled
  // as the programs spell it (TRAWL.DBF) finds a file copied under another:
  // the exact name when it exists, else the one entry of its directory
  // whose name equals it ignoring ASCII case. With no such entry, or two or
  // more, the status is the exact name's (2 when it does not exist).
  virtual tk_status find(std::string_view name, std::string& found) = 0;
  // find's first look alone: ok when a file exists under exactly this name,
  // else the status find gives a name found under no case (2 or 3), or why
  // it could not be told. The default asks find, which may read the
  // directory; a file system that can tell at less cost does so here.
  virtual tk_status find_exact(std::string_view name);
  // The names of a directory's entries, in one pass, for a caller that
  // finds many names in it. The directory is named as the start of the
  // names in it: "" for the working one, else ending in "/" ("sub/", "/").
  // The default lists nothing and gives operation_failed: names are then
  // found one by one.
  virtual tk_status list_directory(std::string_view directory, std::vector<std::string>& names);
  // Creates the file, or truncates it to length 0, for reading and writing.
  // The name is taken exactly as given.
  virtual tk_status create(std::string_view name, std::unique_ptr<byte_file>& file) = 0;
  // Opens an existing regular file, as create would find it, for reading
  // and writing, and changes nothing: one that may not be written is
  // refused as create refuses it. For a look at a file about to be
  // replaced.
  virtual tk_status open_for_writing(std::string_view name, std::unique_ptr<byte_file>& file) = 0;
  // Gives the file `from` the name `to` in one step, in place of any file
  // of that name, and brings the change to the disk.
  virtual tk_status rename(std::string_view from, std::string_view to) = 0;
  virtual tk_status remove(std::string_view name) = 0;
  // Whether name names the very file open as file now: false once another
  // file has been renamed over the name, or the name removed, since it was
  // opened. A writer that waited for a lock asks it: the one who held the
  // lock may have put a new table in place of the file it waited on. This
  // one opens the name for reading and compares the identities.
  virtual tk_status is_named(std::string_view name, byte_file& file, bool& same);
  // Gives the file of that name these permission bits; this one does
  // nothing, for file systems that keep none.
  virtual tk_status set_permissions(std::string_view name, std::uint32_t bits);
  // Whether a block of this many bytes can be taken now: the memory test
  // made before every allocation.
  virtual bool has_room(std::size_t bytes) = 0;
};

// Helpers the file systems share.
inline bool names_no_file(std::string_view name) {
  return name.find('\0') != std::string_view::npos;
}
inline char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

// The file system the library uses: the real one unless a test swapped it.
file_system& current_file_system();
file_system& posix_file_system();

// Puts a file system in place for the life of the guard.
class use_file_system {
 public:
  explicit use_file_system(file_system& replacement);
  ~use_file_system();
  use_file_system(const use_file_system&) = delete;
  use_file_system& operator=(const use_file_system&) = delete;

 private:
  file_system* previous_;
};

}  // namespace tablelib
