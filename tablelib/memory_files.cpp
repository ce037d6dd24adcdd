/*
 * Serves files out of a map of byte vectors: the file system finds or makes a vector, and a
 * memory_file handle reads and writes it through a pointer, so two handles on one name see the
 * same bytes at once. A step that can be made to fail logs its line, then asks take_fault, and
 * only then looks at the state, so failed steps are logged and counted too. Renaming and removing
 * move whole map nodes instead of copying bytes, which keeps the pointers of open handles good.
 * The handles also keep the owner's count of open files, so the file system must outlive them.
 */
#include "tablelib/memory_files.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tablelib {

class memory_file : public byte_file {
 public:
  // Takes the vector by reference but keeps its address: the vector must stay where it is while
  // the handle is open, which std::map nodes and unlink provide.
  memory_file(memory_file_system& owner, memory_file_system::bytes& data, bool writable)
      : owner_(owner), data_(&data), writable_(writable) {
    ++owner_.open_files_;
  }
  ~memory_file() override {
    // A null data_ means close already took this handle off the count; testing it keeps the file
    // from being counted down twice.
    if (data_ != nullptr) --owner_.open_files_;
  }

  tk_status seek(std::int64_t position) override {
    owner_.log.push_back("seek " + std::to_string(position));
    memory_file_system::fault due{};
    if (owner_.take_fault(file_step::seek, due)) return due.status;
    if (data_ == nullptr) return tk_status::not_open;
    if (position < 0) return tk_seek_error;
    // The position is not held to the file's size: a read from past the end gets nothing, and a
    // write there first extends the file.
    position_ = static_cast<std::size_t>(position);
    return tk_status::ok;
  }

  tk_status read(std::span<std::uint8_t> buffer, std::size_t& got) override {
    owner_.log.push_back("read " + std::to_string(buffer.size()));
    got = 0;
    memory_file_system::fault due{};
    // The fault is remembered rather than returned at once, because a failing read may still hand
    // over due.moved bytes before it reports.
    const bool failing = owner_.take_fault(file_step::read, due);
    if (data_ == nullptr) return failing ? due.status : tk_status::not_open;
    // Compared before subtracting, since the sizes are unsigned and a position past the end would
    // wrap to a huge count.
    const std::size_t available = position_ < data_->size() ? data_->size() - position_ : 0;
    std::size_t n = std::min(available, buffer.size());
    // With 10 bytes in the file, position 8 and a buffer of 4, available is 2 and the answer is
    // short_read with got 2. A fault with moved 1 cuts that to 1, leaves the position at 9 and
    // answers the fault's status.
    if (failing) n = std::min(n, due.moved);
    // Only form an iterator into the data when there is something to copy:
    // the position may lie past the end.
    if (n > 0) {
      std::copy_n(data_->begin() + static_cast<std::ptrdiff_t>(position_), n, buffer.begin());
    }
    position_ += n;
    got = n;
    if (failing) return due.status;
    return n < buffer.size() ? tk_status::short_read : tk_status::ok;
  }

  tk_status write(std::span<const std::uint8_t> data) override {
    owner_.log.push_back("write " + std::to_string(data.size()));
    memory_file_system::fault due{};
    const bool failing = owner_.take_fault(file_step::write, due);
    if (data_ == nullptr) return failing ? due.status : tk_status::not_open;
    // As a descriptor opened for reading alone answers.
    if (!writable_) return tk_status::invalid_handle;
    const std::size_t n = failing ? std::min(due.moved, data.size()) : data.size();
    // Growing comes before the copy, which needs the room to exist. The gap is filled with zeros:
    // writing 2 bytes at position 5 of a 3-byte file makes it 7 long, with bytes 3 and 4 zero.
    if (data_->size() < position_ + n) data_->resize(position_ + n);
    std::copy_n(data.begin(), n, data_->begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += n;
    return failing ? due.status : tk_status::ok;
  }

  tk_status lock() override {
    owner_.log.emplace_back("lock");
    memory_file_system::fault due{};
    if (owner_.take_fault(file_step::lock, due)) return due.status;
    if (data_ == nullptr) return tk_status::not_open;
    // As a lock for writing on a descriptor opened for reading alone.
    return writable_ ? tk_status::ok : tk_status::access_denied;
  }

  // Locking keeps no state here, so an unlock without a lock before it also answers ok on an open
  // file.
  tk_status unlock() override { return plain_step(file_step::unlock, "unlock"); }

  tk_status lock_shared(int /*wait_ms*/, bool& held) override {
    owner_.log.emplace_back("lock shared");
    held = false;
    memory_file_system::fault due{};
    // Counts as the same kind of step as lock, so a fault set for file_step::lock strikes
    // whichever of the two comes when it is due.
    if (owner_.take_fault(file_step::lock, due)) return due.status;
    if (data_ == nullptr) return tk_status::not_open;
    // A lock that is not had is no error: the status is ok and held alone tells the caller.
    // Nothing waits, whatever time was asked.
    held = !owner_.locked_elsewhere;
    return tk_status::ok;
  }

  tk_status truncate(std::int64_t length) override {
    owner_.log.push_back("truncate " + std::to_string(length));
    memory_file_system::fault due{};
    const bool failing = owner_.take_fault(file_step::truncate, due);
    if (data_ == nullptr) return failing ? due.status : tk_status::not_open;
    if (failing) return due.status;
    if (!writable_) return tk_status::invalid_handle;
    if (length < 0) return tk_seek_error;
    // Works both ways: a longer length extends the file with zeros. position_ stays as it was,
    // even if it now lies past the end.
    data_->resize(static_cast<std::size_t>(length));
    return tk_status::ok;
  }

  // The files keep no permissions: those of a new file.
  tk_status permissions(std::uint32_t& bits) override {
    if (data_ == nullptr) return tk_status::not_open;
    bits = 0666;
    return tk_status::ok;
  }

  tk_status identity(file_identity& id) override {
    if (data_ == nullptr) return tk_status::not_open;
    // The vector's address serves as the file's identity, and is_named builds the same pair to
    // compare. It survives a rename, because the node keeps its place.
    id = {0, reinterpret_cast<std::uintptr_t>(data_)};
    return tk_status::ok;
  }
  tk_status sync() override { return plain_step(file_step::sync, "sync"); }

  tk_status size(std::int64_t& bytes) override {
    // Logged, but takes no fault, so fail cannot reach this step and count does not include it.
    owner_.log.emplace_back("size");
    if (data_ == nullptr) return tk_status::not_open;
    bytes = static_cast<std::int64_t>(data_->size());
    return tk_status::ok;
  }

  tk_status close() override {
    owner_.log.emplace_back("close");
    memory_file_system::fault due{};
    const bool failing = owner_.take_fault(file_step::close, due);
    if (data_ == nullptr) return failing ? due.status : tk_status::not_open;
    // A close that fails still gives the descriptor back, as close(2) does.
    data_ = nullptr;
    // Counted down here and not again in the destructor, which finds data_ null. A second close
    // answers not_open, or the status of a fault due then.
    --owner_.open_files_;
    return failing ? due.status : tk_status::ok;
  }

 private:
  // A step that moves no bytes: its fault, else ok on an open file.
  tk_status plain_step(file_step step, const char* name) {
    owner_.log.emplace_back(name);
    memory_file_system::fault due{};
    if (owner_.take_fault(step, due)) return due.status;
    return data_ == nullptr ? tk_status::not_open : tk_status::ok;
  }

  memory_file_system& owner_;
  // Null once closed. Until then it points into a node of the owner's files, or of unlinked_ after
  // the name has gone.
  memory_file_system::bytes* data_;
  bool writable_;
  std::size_t position_ = 0;
};

void memory_file_system::fail(file_step step, int nth, tk_status status, std::size_t moved) {
  // Faults add up, each with its own countdown. nth must be at least 1, as take_fault lowers the
  // countdown before comparing it with 0.
  faults_.push_back({step, nth, status, moved});
}

void memory_file_system::refuse_memory(int nth, int times) {
  // Replaces an earlier request instead of adding to it, unlike fail.
  memory_countdown_ = nth;
  memory_refusals_ = times;
}

int memory_file_system::count(file_step step) const {
  return counts_[static_cast<int>(step)];
}

bool memory_file_system::take_fault(file_step step, fault& due) {
  ++counts_[static_cast<int>(step)];
  bool found = false;
  for (auto it = faults_.begin(); it != faults_.end();) {
    // The countdown falls only for faults of this kind, and the loop goes on after a hit so that
    // later ones are counted too. With faults set for reads 1 and 3, the first read strikes one
    // and lowers the other to 2; the third read then strikes it. If two fall due together, the one
    // set first is reported and both are used up.
    if (it->step == step && --it->countdown == 0) {
      if (!found) due = *it;
      found = true;
      it = faults_.erase(it);
    } else {
      ++it;
    }
  }
  return found;
}

tk_status memory_file_system::open_existing(std::string_view name, std::uint8_t share_mode,
                                            std::unique_ptr<byte_file>& file) {
  log.push_back("open " + std::string(name));
  // Noted before the fault and the name are checked, so an open that fails leaves its share mode
  // here as well.
  last_share_mode = share_mode;
  fault due{};
  if (take_fault(file_step::open, due)) return due.status;
  if (names_no_file(name)) return tk_status::file_not_found;
  const auto it = files.find(name);
  if (it == files.end()) return tk_status::file_not_found;
  // A read-only name still opens here, only without writing, whereas open_for_writing refuses it.
  const bool writable = !read_only.contains(name) && (share_mode & access_bits) != read_access;
  file = std::make_unique<memory_file>(*this, it->second, writable);
  if (read_ahead != 0) file = with_read_ahead(std::move(file), read_ahead);
  return tk_status::ok;
}

tk_status memory_file_system::find(std::string_view name, std::string& found) {
  if (names_no_file(name)) return tk_status::file_not_found;
  // The exact name goes first, so a file whose name differs from another's only in case can still
  // be found by its own spelling.
  if (files.contains(name)) {
    found = name;
    return tk_status::ok;
  }
  // Only the last part of the name is matched ignoring case.
  const std::size_t entry_at = name.rfind('/') + 1;  // 0 without a slash
  const std::string_view directory = name.substr(0, entry_at);
  const std::string* match = nullptr;
  int matches = 0;
  for (const auto& [stored, data] : files) {
    const std::string_view s = stored;
    // For "sub/INNER.DBF" entry_at is 4: "sub/Inner.Dbf" matches, "SUB/inner.dbf" fails on the
    // directory, and "sub/x/inner.dbf" fails on the further slash.
    if (s.substr(0, entry_at) == directory && s.find('/', entry_at) == std::string_view::npos &&
        same_ignoring_ascii_case(s.substr(std::min(entry_at, s.size())), name.substr(entry_at))) {
      match = &stored;
      ++matches;
    }
  }
  // Two entries that differ only in case are as good as none, and found is left untouched.
  if (matches != 1) return tk_status::file_not_found;
  found = *match;
  return tk_status::ok;
}

tk_status memory_file_system::find_exact(std::string_view name) {
  return !names_no_file(name) && files.contains(name) ? tk_status::ok : tk_status::file_not_found;
}

// A directory is every name that begins with it and holds no slash after.
tk_status memory_file_system::list_directory(std::string_view directory,
                                             std::vector<std::string>& names) {
  log.push_back("list " + std::string(directory));
  if (names_no_file(directory)) return tk_status::file_not_found;
  // A directory that no stored name begins with gives ok and no names, not an error.
  names.clear();
  for (const auto& [stored, data] : files) {
    const std::string_view s = stored;
    if (s.starts_with(directory) && s.find('/', directory.size()) == std::string_view::npos) {
      names.emplace_back(s.substr(directory.size()));
    }
  }
  return tk_status::ok;
}

tk_status memory_file_system::create(std::string_view name, std::unique_ptr<byte_file>& file) {
  log.push_back("create " + std::string(name));
  fault due{};
  if (take_fault(file_step::create, due)) return due.status;
  if (names_no_file(name)) return tk_status::file_not_found;
  if (read_only.contains(name)) return tk_status::access_denied;
  auto& data = files[std::string(name)];
  // An existing file is emptied in place, so handles already open on it see it empty and keep
  // their own positions.
  data.clear();
  file = std::make_unique<memory_file>(*this, data, true);
  return tk_status::ok;
}

tk_status memory_file_system::open_for_writing(std::string_view name,
                                              std::unique_ptr<byte_file>& file) {
  log.push_back("open " + std::string(name));
  fault due{};
  if (take_fault(file_step::open, due)) return due.status;
  if (names_no_file(name)) return tk_status::file_not_found;
  const auto it = files.find(name);
  if (it == files.end()) return tk_status::file_not_found;
  if (read_only.contains(name)) return tk_status::access_denied;
  file = std::make_unique<memory_file>(*this, it->second, true);
  return tk_status::ok;
}

// The bytes keep their place, so a file open under the old name goes on
// with the new one, as a descriptor does.
tk_status memory_file_system::rename(std::string_view from, std::string_view to) {
  log.push_back("rename " + std::string(from) + " " + std::string(to));
  fault due{};
  if (take_fault(file_step::rename, due)) return due.status;
  if (names_no_file(from) || names_no_file(to)) return tk_status::file_not_found;
  const auto it = files.find(from);
  if (it == files.end()) return tk_status::file_not_found;
  // Checked after the lookup, so renaming a missing file to itself still answers file_not_found.
  if (from == to) return tk_status::ok;
  auto node = files.extract(it);
  node.key() = std::string(to);
  const auto replaced = files.find(node.key());
  // The old holder of the name must go first: insert refuses a key already present, and the moved
  // node would then be destroyed with its bytes.
  if (replaced != files.end()) unlink(replaced);
  files.insert(std::move(node));
  // The read-only mark travels with the file, and that of a replaced file is dropped: a writable
  // file renamed over a read-only one stays writable.
  const bool was_read_only = read_only.erase(std::string(from)) != 0;
  read_only.erase(std::string(to));
  if (was_read_only) read_only.insert(std::string(to));
  return tk_status::ok;
}

tk_status memory_file_system::remove(std::string_view name) {
  log.push_back("remove " + std::string(name));
  fault due{};
  if (take_fault(file_step::remove, due)) return due.status;
  if (names_no_file(name)) return tk_status::file_not_found;
  const auto it = files.find(name);
  if (it == files.end()) return tk_status::file_not_found;
  unlink(it);
  // Otherwise a later create under this name would be refused.
  read_only.erase(std::string(name));
  return tk_status::ok;
}

// Without an open of its own: the log shows the check as one step.
tk_status memory_file_system::is_named(std::string_view name, byte_file& file, bool& same) {
  log.push_back("named " + std::string(name));
  same = false;
  fault due{};
  if (take_fault(file_step::identify, due)) return due.status;
  file_identity mine;
  const tk_status status = file.identity(mine);
  if (status != tk_status::ok) return status;
  const auto it = files.find(name);
  // A name that is gone, or now belongs to other bytes, gives ok with same false.
  same = it != files.end() &&
         mine == file_identity{0, reinterpret_cast<std::uintptr_t>(&it->second)};
  return tk_status::ok;
}

// Node handles keep their element where it was, so the open files' bytes
// stay valid.
void memory_file_system::unlink(decltype(files)::iterator it) {
  // Held until the file system goes, which also keeps a new file from getting the same address and
  // so passing for the removed one.
  unlinked_.push_back(files.extract(it));
}

bool memory_file_system::has_room(std::size_t /*bytes*/) {
  ++memory_tests_;
  // After refuse_memory(3, 2) the first two tests lower the countdown to 1 and pass, the third
  // brings it to 0 and is refused, the fourth uses up the second refusal, and the fifth passes.
  if (memory_countdown_ > 0 && --memory_countdown_ > 0) return true;  // not due yet
  if (memory_refusals_ == 0) return true;
  --memory_refusals_;
  return false;
}

}  // namespace tablelib
