/*
 * Checks the file layer's contract through real files in a scratch directory and through in-memory
 * files that log each step reaching them. The tests on real files look at the statuses given for
 * system errors, at names, permissions, locks and renames, and read results back through standard
 * streams, so that the layer does not vouch for itself. The read-ahead tests compare that log with
 * an expected list, which shows when a window is read, served or dropped. Steps within a test
 * build on each other: the file position, the window and the locks carry over from one call to the
 * next.
 */
#include "tablelib/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "testing/scratch_directory.h"

namespace fs = std::filesystem;
using tablelib::byte_file;
using tablelib::file_step;
using tablelib::posix_file_system;

namespace {

// Googletest builds a new fixture object for each test, so each one works in a scratch directory
// object of its own and may reuse names such as "t".
class PosixFiles : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. With an empty directory path, path("t")
  // would be a relative name and the tests would write into the working directory.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  // The name "" gives the directory itself with a slash at its end, which
  // CreateTruncatesAndWritesAtThePosition uses to name a directory.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // The stream is a temporary, so it is closed and its bytes are written when put returns. An
  // existing file is emptied and refilled in place, not replaced: a file already open on it sees
  // the new bytes.
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  // Must stay declared before dir_, which is a reference taken from it: members are initialised in
  // the order they are declared.
  const test_support::scratch_directory scratch_{"files_test"};
  const fs::path& dir_ = scratch_.path();
};

// The same errno can give different numbers depending on the step. EIO is 161 for a read but 160
// for a write, close or sync, and EBADF is 6 for a read or unlock but 5 for a lock, because the
// system reports a write lock on a descriptor open for reading alone as EBADF.
TEST(StatusFromErrno, MapsSystemErrorsToDosNumbers) {
  struct mapping_case {
    int error_number;
    file_step step;
    int expected;
  };
  const mapping_case cases[] = {
      {ENOENT, file_step::open, 2},        {ENOTDIR, file_step::open, 3},
      {ENAMETOOLONG, file_step::create, 3}, {EMFILE, file_step::open, 4},
      {ENFILE, file_step::create, 4},      {EACCES, file_step::open, 5},
      {EPERM, file_step::create, 5},       {EROFS, file_step::open, 5},
      {EISDIR, file_step::open, 5},        {ETXTBSY, file_step::open, 5},
      {EBADF, file_step::read, 6},         {ENOSPC, file_step::write, 101},
      {EDQUOT, file_step::write, 101},     {EIO, file_step::write, 160},
      {EIO, file_step::read, 161},         {EIO, file_step::close, 160},
      {ENOMEM, file_step::open, 8},        {EINVAL, file_step::seek, 25},
      {EXDEV, file_step::open, 31},        {EBADF, file_step::lock, 5},
      {EBADF, file_step::unlock, 6},       {ENOSPC, file_step::sync, 101},
      {EIO, file_step::sync, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_number);
    EXPECT_EQ(tk_code(tablelib::status_from_errno(c.error_number, c.step)), c.expected);
  }
}

TEST_F(PosixFiles, OpenRefusesWhatIsNotAnExistingRegularFile) {
  put("plain", "x");
  // Nobody has the other end of the fifo open. An open for reading that waited for a writer would
  // hang the test here, so the refusal has to come without waiting.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_directory(path("sub"));
  struct open_case {
    std::string name;
    tk_status expected;
  };
  // A missing last part gives file_not_found, while a missing directory before it, or a plain file
  // used as one, gives path_not_found. The name of 300 letters is longer than a Linux directory
  // entry may be and counts as a path error too. What exists but is no regular file is
  // access_denied.
  const open_case cases[] = {
      {path("missing"), tk_status::file_not_found},
      {path("nodir/missing"), tk_status::path_not_found},
      {"missing-in-the-current-directory", tk_status::file_not_found},
      {path("plain/inside"), tk_status::path_not_found},
      {path(std::string(300, 'n')), tk_status::path_not_found},
      {path("sub"), tk_status::access_denied},
      {path("fifo"), tk_status::access_denied},
      {"/dev/null", tk_status::access_denied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<byte_file> file;
    // The low three bits of 0x42 are 2, not read_access, so the open asks for writing too.
    EXPECT_EQ(posix_file_system().open_existing(c.name, 0x42, file), c.expected);
    // A refused open must leave the caller's pointer empty, so that nobody goes on with a
    // half-opened file.
    EXPECT_EQ(file, nullptr);
  }
}

// The programs spell names as they are typed or in capitals, and a table
// copied under another case must still be found; a Linux directory finds
// only the exact name. The memory files of the program tests must find
// alike.
TEST_F(PosixFiles, FindTakesTheExactNameElseTheOneEntryEqualIgnoringCase) {
  tablelib::memory_file_system memory;
  // Twice.txt and TWICE.TXT differ in case alone, which makes twice.txt ambiguous. A is there for
  // the name with a NUL: cut at the NUL, that name would find it.
  for (const char* name : {"TRAWL.DBF", "notes.txt", "Twice.txt", "TWICE.TXT", "A"}) {
    put(name, "x");
    // The key is the full path of the real file, so one table of names and results serves both
    // file systems.
    memory.files[path(name)] = {'x'};
  }
  fs::create_directory(path("sub"));
  put("sub/Inner.Dbf", "x");
  memory.files[path("sub/Inner.Dbf")] = {'x'};
  // On failure the expected found string is empty, as it was before the call.
  const struct {
    std::string name;
    tk_status status;
    std::string found;
    bool has_directories;  // memory files have none to tell 2 from 3 by
  } cases[] = {
      {path("TRAWL.DBF"), tk_status::ok, path("TRAWL.DBF"), false},
      {path("trawl.dbf"), tk_status::ok, path("TRAWL.DBF"), false},
      {path("NOTES.TXT"), tk_status::ok, path("notes.txt"), false},
      {path("sub/INNER.DBF"), tk_status::ok, path("sub/Inner.Dbf"), false},
      {path("Twice.txt"), tk_status::ok, path("Twice.txt"), false},
      {path("twice.txt"), tk_status::file_not_found, "", false},  // two entries: neither
      {path("trawl.dbf.dbf"), tk_status::file_not_found, "", false},
      {path("SUB/inner.dbf"), tk_status::path_not_found, "", true},  // only the last part folds
      {path(std::string("A\0B.dbf", 7)), tk_status::file_not_found, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string found;
    EXPECT_EQ(posix_file_system().find(c.name, found), c.status);
    EXPECT_EQ(found, c.found);
    // path_not_found needs a real directory that is missing. Memory files keep only whole names,
    // so that row is tried on the disk alone.
    if (c.has_directories) continue;
    std::string found_in_memory;
    EXPECT_EQ(memory.find(c.name, found_in_memory), c.status);
    EXPECT_EQ(found_in_memory, c.found);
  }
}

// The system would take only the bytes before the NUL: "A\0B.dbf" would be
// the file A.
TEST_F(PosixFiles, NameWithANulNamesNoFile) {
  put("A", "keep");
  // The length 7 is given because a string built from the literal alone would end at the NUL and
  // name A, which exists.
  const std::string name = path(std::string("A\0B.dbf", 7));
  std::unique_ptr<byte_file> file;
  EXPECT_EQ(posix_file_system().open_existing(name, 0x42, file), tk_status::file_not_found);
  // Create is the costly case: if it took only the bytes before the NUL, it would empty A. Reading
  // "keep" back below shows that it did not.
  EXPECT_EQ(posix_file_system().create(name, file), tk_status::file_not_found);
  EXPECT_EQ(file, nullptr);
  std::ifstream in(path("A"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

// No table descriptor may reach the viewer trawl starts.
TEST_F(PosixFiles, TablesAreOpenedCloseOnExec) {
  put("t", "abc");
  // Linux lists the open descriptors of a process as links in /proc/self/fd. The link shows the
  // resolved absolute path, so the comparison works only while the scratch path is absolute and
  // holds no symbolic link.
  const auto close_on_exec = [this](const std::string& name) {
    // The one descriptor of this process open on the file.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      // With an error code, a link that cannot be read gives an empty path, which matches no file
      // and is skipped, where the other overload would throw.
      std::error_code error;
      if (fs::read_symlink(entry.path(), error) != fs::path(path(name))) continue;
      const int fd = std::stoi(entry.path().filename().string());
      return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
    }
    ADD_FAILURE() << "no descriptor on " << name;
    return false;
  };
  // Both files stay open until the test ends, since the lambda can look at a descriptor only while
  // it exists.
  std::unique_ptr<byte_file> opened;
  ASSERT_EQ(posix_file_system().open_existing(path("t"), 0x42, opened), tk_status::ok);
  EXPECT_TRUE(close_on_exec("t"));
  std::unique_ptr<byte_file> created;
  ASSERT_EQ(posix_file_system().create(path("new"), created), tk_status::ok);
  EXPECT_TRUE(close_on_exec("new"));
}

// Run as a user who may read the file but not write it (root may write any
// file, so a child run as root drops to nobody first): the table opens for
// reading.
TEST_F(PosixFiles, FileThatMayNotBeWrittenOpensForReadingAlone) {
  put("readable", "abc");
  put("secret", "abc");
  // Others get only the right to pass through the directory. Without it the child running as
  // nobody could not reach the files at all, and the test would say nothing about the files' own
  // bits.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(path("readable"), fs::perms::owner_read | fs::perms::group_read |
                                        fs::perms::others_read);
  // Readable by its owner alone, so that nobody can open it neither for writing nor for reading.
  fs::permissions(path("secret"), fs::perms::owner_read);
  const uid_t nobody = 65534;
  const bool as_root = ::geteuid() == 0;

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports by exit code, because an assertion failing in it would not reach the
  // parent's results. _exit also ends it without running the destructors and exit handlers it
  // shares with the parent.
  if (child == 0) {
    // The group goes first: once the user id is no longer root's, the process may not change its
    // group.
    if (as_root && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(10);
    std::unique_ptr<byte_file> file;
    if (posix_file_system().open_existing(path("readable"), 0x42, file) != tk_status::ok) {
      ::_exit(11);
    }
    std::vector<std::uint8_t> buffer(3);
    std::size_t got = 0;
    if (file->read(buffer, got) != tk_status::ok || got != 3) ::_exit(12);
    const std::uint8_t byte = 'x';
    // The open succeeded, so the refusal comes only with the write: the descriptor is open for
    // reading alone, which the system reports as EBADF and the layer as invalid_handle (6).
    if (file->write({&byte, 1}) != tk_status::invalid_handle) ::_exit(13);
    std::unique_ptr<byte_file> unreadable;
    // Tried only when the test began as root. Otherwise the child still owns the file and may read
    // it.
    if (as_root && posix_file_system().open_existing(path("secret"), 0x42, unreadable) !=
                       tk_status::access_denied) {
      ::_exit(14);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so this must hold before the code is looked at.
  ASSERT_TRUE(WIFEXITED(status));
  // A code other than 0 names the step that failed: 10 dropping root, 11 the open, 12 the read, 13
  // the write, 14 the file that may not be read.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(path("readable"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
}

// A mode that asks for read access opens a writable file for reading alone.
TEST_F(PosixFiles, ReadAccessOpensForReadingAlone) {
  put("t", "abc");
  std::unique_ptr<byte_file> file;
  // read_deny_none is 0x40, whose access bits are 0, that is read_access. The file itself could be
  // written, so the refused write below comes from the mode and not from permissions.
  ASSERT_EQ(posix_file_system().open_existing(path("t"), tablelib::read_deny_none, file),
            tk_status::ok);
  std::vector<std::uint8_t> buffer(3);
  std::size_t got = 0;
  EXPECT_EQ(file->read(buffer, got), tk_status::ok);
  const std::uint8_t byte = 'x';
  EXPECT_EQ(file->write({&byte, 1}), tk_status::invalid_handle);
  EXPECT_EQ(file->close(), tk_status::ok);
  std::ifstream in(path("t"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
}

TEST_F(PosixFiles, ShortReadDeliversWhatThereIsAndClosedFileRefusesSteps) {
  put("t", "abcde");
  std::unique_ptr<byte_file> file;
  ASSERT_EQ(posix_file_system().open_existing(path("t"), 2, file), tk_status::ok);
  std::vector<std::uint8_t> buffer(8, 0);
  std::size_t got = 0;
  // From position 2 of "abcde" a read of 8 bytes gets the 3 that are left. The next one starts at
  // the end and gets 0, again as short_read: the end of the file has no status of its own.
  ASSERT_EQ(file->seek(2), tk_status::ok);
  EXPECT_EQ(file->read(buffer, got), tk_status::short_read);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "cde");
  EXPECT_EQ(file->read(buffer, got), tk_status::short_read);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(file->seek(-1), tk_dos_error(25));
  // The size is the file's as it is now, through the read-ahead window too.
  put("t", "abcdefgh");
  std::int64_t size = 0;
  EXPECT_EQ(file->size(size), tk_status::ok);
  EXPECT_EQ(size, 8);

  EXPECT_EQ(file->close(), tk_status::ok);
  const std::uint8_t byte = 1;
  EXPECT_EQ(file->seek(0), tk_status::not_open);
  EXPECT_EQ(file->read(buffer, got), tk_status::not_open);
  EXPECT_EQ(file->write({&byte, 1}), tk_status::not_open);
  EXPECT_EQ(file->size(size), tk_status::not_open);
  // A second close is refused like any other step and does not pass quietly.
  EXPECT_EQ(file->close(), tk_status::not_open);
}

TEST_F(PosixFiles, CreateTruncatesAndWritesAtThePosition) {
  put("t", "0123456789");
  std::unique_ptr<byte_file> file;
  ASSERT_EQ(posix_file_system().create(path("t"), file), tk_status::ok);
  const std::uint8_t bytes[] = {'a', 'b', 'c'};
  EXPECT_EQ(file->write(bytes), tk_status::ok);
  // The three bytes written leave "abc". Going back to 1 and writing one 'a' changes only the
  // middle byte, giving "aac", and none of the ten old digits may remain behind it.
  ASSERT_EQ(file->seek(1), tk_status::ok);
  EXPECT_EQ(file->write({bytes, 1}), tk_status::ok);
  EXPECT_EQ(file->close(), tk_status::ok);
  std::ifstream in(path("t"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "aac");

  std::unique_ptr<byte_file> none;
  EXPECT_EQ(posix_file_system().create(path("nodir/t"), none), tk_status::path_not_found);
  // The empty name gives the scratch directory itself, and a directory cannot be created as a
  // file.
  EXPECT_EQ(posix_file_system().create(path(""), none), tk_status::access_denied);
}

// The lock keeps every other open file of the table out, in this process
// as in any other, until it is given back or the file is closed; a file
// open for reading alone cannot take it.
TEST_F(PosixFiles, LockIsExclusiveUntilUnlockedOrClosed) {
  put("t", "abc");
  // Asks from a second open of the file whether a write lock could be had, without taking it. Open
  // file description locks belong to the open file and not to the process, so a probe from this
  // same process meets them, and closing the probe's descriptor does not release them as it would
  // with the older per-process locks.
  const auto locked_elsewhere = [this] {
    const int fd = ::open(path("t").c_str(), O_RDWR | O_CLOEXEC);
    // Zeroed on purpose: start 0 and length 0 mean the whole file, and the open file description
    // commands require the process id field to be 0.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd, F_OFD_GETLK, &probe), 0) << std::strerror(errno);
    ::close(fd);
    // When the lock could be placed, the system sets the type to F_UNLCK. Otherwise it fills in
    // the lock that stands in the way.
    return probe.l_type != F_UNLCK;
  };
  std::unique_ptr<byte_file> file;
  ASSERT_EQ(posix_file_system().open_existing(path("t"), 0x42, file), tk_status::ok);
  EXPECT_FALSE(locked_elsewhere());
  EXPECT_EQ(file->lock(), tk_status::ok);
  EXPECT_TRUE(locked_elsewhere());
  EXPECT_EQ(file->sync(), tk_status::ok);
  EXPECT_EQ(file->unlock(), tk_status::ok);
  EXPECT_FALSE(locked_elsewhere());
  EXPECT_EQ(file->lock(), tk_status::ok);
  EXPECT_EQ(file->close(), tk_status::ok);
  EXPECT_FALSE(locked_elsewhere());
  EXPECT_EQ(file->lock(), tk_status::not_open);
  EXPECT_EQ(file->sync(), tk_status::not_open);

  std::unique_ptr<byte_file> reader;
  ASSERT_EQ(posix_file_system().open_existing(path("t"), tablelib::read_deny_none, reader),
            tk_status::ok);
  // A write lock needs a descriptor open for writing. The system answers EBADF, which for the lock
  // step is access_denied (5) and not invalid_handle.
  EXPECT_EQ(reader->lock(), tk_status::access_denied);
  EXPECT_FALSE(locked_elsewhere());
}

// A shared lock keeps writers out and lets other shared lockers in; while
// a writer holds the lock it waits at most the time given, and then is no
// failure, only not had.
TEST_F(PosixFiles, SharedLockKeepsWritersOutAndWaitsForOneAtMostTheTimeGiven) {
  put("t", "abc");
  std::unique_ptr<byte_file> writer;
  std::unique_ptr<byte_file> reader;
  std::unique_ptr<byte_file> other_reader;
  ASSERT_EQ(posix_file_system().open_existing(path("t"), 0x42, writer), tk_status::ok);
  ASSERT_EQ(posix_file_system().open_existing(path("t"), tablelib::read_deny_none, reader),
            tk_status::ok);
  ASSERT_EQ(posix_file_system().open_existing(path("t"), tablelib::read_deny_none, other_reader),
            tk_status::ok);
  // Returns the kind of lock that would block a writer: F_RDLCK for a shared one, F_WRLCK for an
  // exclusive one, F_UNLCK for none.
  const auto write_locked_by_other = [this] {
    const int fd = ::open(path("t").c_str(), O_RDWR | O_CLOEXEC);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd, F_OFD_GETLK, &probe), 0) << std::strerror(errno);
    ::close(fd);
    return probe.l_type;
  };

  bool held = false;
  EXPECT_EQ(reader->lock_shared(0, held), tk_status::ok);
  EXPECT_TRUE(held);
  EXPECT_EQ(write_locked_by_other(), F_RDLCK);
  // Reset so that the true checked below can only come from the second call.
  held = false;
  EXPECT_EQ(other_reader->lock_shared(0, held), tk_status::ok);
  EXPECT_TRUE(held);
  EXPECT_EQ(reader->unlock(), tk_status::ok);
  // One reader gives its lock back by unlock and the other by closing. The probe finds nothing
  // only if both ways work.
  EXPECT_EQ(other_reader->close(), tk_status::ok);
  EXPECT_EQ(write_locked_by_other(), F_UNLCK);

  ASSERT_EQ(writer->lock(), tk_status::ok);
  const auto start = std::chrono::steady_clock::now();
  // Preset to true, since a wait that runs out must write false and not leave the caller's value
  // standing.
  held = true;
  EXPECT_EQ(reader->lock_shared(200, held), tk_status::ok);
  EXPECT_FALSE(held);
  // Only the lower bound is checked. How much later than 200 ms the call returns depends on how
  // busy the machine is.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(writer->unlock(), tk_status::ok);
  EXPECT_EQ(reader->lock_shared(200, held), tk_status::ok);
  EXPECT_TRUE(held);
  EXPECT_EQ(reader->close(), tk_status::ok);
  EXPECT_EQ(reader->lock_shared(0, held), tk_status::not_open);
}

// Truncate and the name check, on the real files and on the in-memory ones
// alike: a file whose name was taken by a rename or a remove goes on with
// its bytes, but the name names it no more.
TEST_F(PosixFiles, TruncateCutsAndTheNameCheckSeesARenameOrARemove) {
  tablelib::memory_file_system memory;
  struct file_system_case {
    const char* label;
    tablelib::file_system& files;
    std::string dir;
  };
  // Memory files have no directories, so their names carry no prefix. The steps below are
  // otherwise the same for both.
  const file_system_case cases[] = {{"real files", posix_file_system(), dir_.string() + "/"},
                                    {"memory files", memory, ""}};
  for (const file_system_case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string t = c.dir + "T.DBF";
    const std::string fresh = c.dir + "T.NEW";
    const std::uint8_t bytes[] = {'0', '1', '2', '3', '4', '5', '6', '7'};
    std::unique_ptr<byte_file> file;
    ASSERT_EQ(c.files.create(t, file), tk_status::ok);
    ASSERT_EQ(file->write(bytes), tk_status::ok);
    EXPECT_EQ(file->truncate(3), tk_status::ok);
    std::int64_t size = 0;
    EXPECT_EQ(file->size(size), tk_status::ok);
    EXPECT_EQ(size, 3);
    // The position stays: the next write leaves a gap of zero bytes.
    EXPECT_EQ(file->write({bytes, 1}), tk_status::ok);
    EXPECT_EQ(file->size(size), tk_status::ok);
    EXPECT_EQ(size, 9);
    EXPECT_EQ(file->truncate(-1), tk_seek_error);

    bool same = false;
    EXPECT_EQ(c.files.is_named(t, *file, same), tk_status::ok);
    EXPECT_TRUE(same);
    // The name does not exist yet. That is an answer, not a failure: the status is ok and same is
    // false.
    EXPECT_EQ(c.files.is_named(fresh, *file, same), tk_status::ok);
    EXPECT_FALSE(same);

    std::unique_ptr<byte_file> replacement;
    ASSERT_EQ(c.files.create(fresh, replacement), tk_status::ok);
    ASSERT_EQ(replacement->close(), tk_status::ok);
    // After the rename the name leads to the new empty file, while the open file keeps the 9 bytes
    // it had.
    ASSERT_EQ(c.files.rename(fresh, t), tk_status::ok);
    EXPECT_EQ(c.files.is_named(t, *file, same), tk_status::ok);
    EXPECT_FALSE(same);
    // The old bytes are still the open file's.
    EXPECT_EQ(file->size(size), tk_status::ok);
    EXPECT_EQ(size, 9);
    EXPECT_EQ(file->close(), tk_status::ok);

    // The same pointer now holds the replacement, so the name check is true again until the name
    // is removed.
    ASSERT_EQ(c.files.open_for_writing(t, file), tk_status::ok);
    EXPECT_EQ(c.files.is_named(t, *file, same), tk_status::ok);
    EXPECT_TRUE(same);
    ASSERT_EQ(c.files.remove(t), tk_status::ok);
    EXPECT_EQ(c.files.is_named(t, *file, same), tk_status::ok);
    EXPECT_FALSE(same);
    EXPECT_EQ(file->close(), tk_status::ok);
    EXPECT_EQ(file->truncate(0), tk_status::not_open);
    // The name is gone and the file is closed. The closed file decides the status, where a missing
    // name alone would give ok.
    EXPECT_EQ(c.files.is_named(t, *file, same), tk_status::not_open);
  }
}

// Cutting a file open for reading alone is refused as writing to it is.
TEST_F(PosixFiles, TruncateIsRefusedOnAFileOpenForReadingAlone) {
  put("t", "abc");
  tablelib::memory_file_system memory;
  memory.files["t"] = {'a', 'b', 'c'};
  // The cast gives both pointers one type, which the braced list needs.
  for (tablelib::file_system* files : {&posix_file_system(),
                                       static_cast<tablelib::file_system*>(&memory)}) {
    const std::string name = files == &memory ? "t" : path("t");
    std::unique_ptr<byte_file> reader;
    ASSERT_EQ(files->open_existing(name, tablelib::read_deny_none, reader), tk_status::ok);
    // Only the refusal is required here, not which status it carries. The size below shows that
    // nothing was cut.
    EXPECT_NE(reader->truncate(1), tk_status::ok);
    std::int64_t size = 0;
    EXPECT_EQ(reader->size(size), tk_status::ok);
    EXPECT_EQ(size, 3);
  }
}

// A look at a file about to be replaced: opened as create would find it,
// changed in nothing.
TEST_F(PosixFiles, OpenForWritingTakesOnlyARegularFileThatMayBeWritten) {
  put("plain", "abc");
  put("readable", "abc");
  // Write permission is taken from the owner too, so the child below is refused even when the test
  // was not started by root and the user stays the same.
  fs::permissions(path("readable"), fs::perms::owner_read);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_exec);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_directory(path("sub"));
  std::unique_ptr<byte_file> file;
  ASSERT_EQ(posix_file_system().open_for_writing(path("plain"), file), tk_status::ok);
  // Asks for one byte more than the file has. A short read with 3 bytes shows that the open
  // emptied nothing and that the file ends where it did.
  std::vector<std::uint8_t> buffer(4);
  std::size_t got = 0;
  EXPECT_EQ(file->read(buffer, got), tk_status::short_read);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(file->sync(), tk_status::ok);
  EXPECT_EQ(file->close(), tk_status::ok);
  EXPECT_EQ(file->sync(), tk_status::not_open);
  std::ifstream in(path("plain"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");

  struct refused_case {
    std::string name;
    tk_status expected;
  };
  const refused_case cases[] = {
      {path("missing"), tk_status::file_not_found},
      {path("nodir/missing"), tk_status::path_not_found},
      {path("sub"), tk_status::access_denied},
      {path("fifo"), tk_status::access_denied},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<byte_file> none;
    EXPECT_EQ(posix_file_system().open_for_writing(c.name, none), c.expected);
    EXPECT_EQ(none, nullptr);
  }

  // Root may write any file: the read-only one is tried as nobody.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uid_t nobody = 65534;
    // Exit code 10 means root could not be dropped, 11 that the open gave anything but
    // access_denied.
    if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(10);
    std::unique_ptr<byte_file> refused;
    ::_exit(posix_file_system().open_for_writing(path("readable"), refused) ==
                    tk_status::access_denied
                ? 0
                : 11);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PosixFiles, RenameReplacesInOneStepAndRemoveTakesTheName) {
  put("new", "fresh");
  put("old", "stale");
  EXPECT_EQ(posix_file_system().rename(path("new"), path("old")), tk_status::ok);
  EXPECT_FALSE(fs::exists(path("new")));
  std::ifstream in(path("old"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "fresh");
  // The first rename used up the name "new", so repeating it fails on the source. The next one has
  // a source but no directory to put it in, which gives path_not_found.
  EXPECT_EQ(posix_file_system().rename(path("new"), path("old")), tk_status::file_not_found);
  EXPECT_EQ(posix_file_system().rename(path("old"), path("nodir/old")),
            tk_status::path_not_found);

  EXPECT_EQ(posix_file_system().remove(path("old")), tk_status::ok);
  EXPECT_FALSE(fs::exists(path("old")));
  EXPECT_EQ(posix_file_system().remove(path("old")), tk_status::file_not_found);
  EXPECT_EQ(posix_file_system().remove(std::string("o\0ld", 4)), tk_status::file_not_found);
}

TEST(PosixFilesDevice, WriteToAFullDiskIsAShortWrite) {
  std::unique_ptr<byte_file> file;
  // On Linux each write to /dev/full fails with ENOSPC, so a full disk can be had without filling
  // one. Create takes the device although open_existing refuses devices.
  ASSERT_EQ(posix_file_system().create("/dev/full", file), tk_status::ok);
  const std::uint8_t bytes[32] = {};
  EXPECT_EQ(file->write(bytes), tk_status::short_write);
  EXPECT_EQ(file->close(), tk_status::ok);
}

// A file whose byte i is i % 251, so any misplaced byte shows.
tablelib::memory_file_system::bytes counting_bytes(std::size_t size) {
  tablelib::memory_file_system::bytes data(size);
  // 251 shares no factor with the window of 32 bytes, so bytes taken from a neighbouring window
  // differ from the right ones.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i % 251);
  return data;
}

// Callers note the log's length first, so what came before, such as the open, stays out of the
// comparison.
std::vector<std::string> steps_since(const tablelib::memory_file_system& files, std::size_t from) {
  return {files.log.begin() + static_cast<std::ptrdiff_t>(from), files.log.end()};
}

// One step of a script on a windowed file and what reaches the file below.
struct window_step {
  const char* label;
  std::int64_t at;
  std::size_t size;  // bytes read, or written when writing
  bool write;
  // The test's own seek is in this list too, since seeks pass straight through. A read served from
  // the window therefore shows as a seek with no read after it.
  std::vector<std::string> below;
  tk_status status;
  std::size_t got;
};

TEST(ReadAhead, ServesOnlyForwardReadsThatLieWhollyInsideTheWindow) {
  tablelib::memory_file_system files;
  files.read_ahead = 32;
  files.files["T"] = counting_bytes(200);
  std::unique_ptr<byte_file> file;
  ASSERT_EQ(files.open_existing("T", 2, file), tk_status::ok);
  const tk_status ok = tk_status::ok;
  const tk_status short_read = tk_status::short_read;
  // The rows depend on their order. The read at 8 brings in bytes 8 to 39, which serve 16 and 32
  // but not 40. After the backward read at 40 to 47, the read at 48 counts as forward again. At
  // 180 the window gets only the last 20 bytes, enough for 188 to 195. At 196 just 4 are left for
  // a read of 8, so the read is made again alone.
  const window_step script[] = {
      {"the first read goes to the file", 0, 8, false, {"seek 0", "read 8"}, ok, 8},
      {"a forward read brings in a window", 8, 8, false, {"seek 8", "read 32"}, ok, 8},
      {"inside the window", 16, 8, false, {"seek 16"}, ok, 8},
      {"at its last bytes", 32, 8, false, {"seek 32"}, ok, 8},
      {"past it: a new window", 40, 8, false, {"seek 40", "read 32"}, ok, 8},
      {"skipping forward inside it", 60, 4, false, {"seek 60"}, ok, 4},
      {"backwards: to the file", 40, 8, false, {"seek 40", "read 8"}, ok, 8},
      {"on again: the old window is gone", 48, 8, false, {"seek 48", "read 32"}, ok, 8},
      {"a write goes to the file", 60, 2, true, {"seek 60", "write 2"}, ok, 0},
      {"and the window went with it", 56, 8, false, {"seek 56", "read 32"}, ok, 8},
      {"larger than the window", 100, 40, false, {"seek 100", "read 40"}, ok, 40},
      {"a window cut short by the end", 180, 8, false, {"seek 180", "read 32"}, ok, 8},
      {"inside what it got", 188, 8, false, {"seek 188"}, ok, 8},
      {"cut short: read again as asked", 196, 8, false,
       {"seek 196", "read 32", "seek 196", "read 8"}, short_read, 4},
      // The window read left the file where the read asked begins.
      {"wholly past the end", 210, 8, false, {"seek 210", "read 32", "read 8"}, short_read, 0},
  };
  for (const window_step& step : script) {
    SCOPED_TRACE(step.label);
    const std::size_t logged = files.log.size();
    ASSERT_EQ(file->seek(step.at), tk_status::ok);
    // 0xEE is 238, while the file's bytes stay below 200. A byte the read did not write is thus
    // told apart from any it could have brought.
    std::vector<std::uint8_t> buffer(step.size, 0xEE);
    // No row expects 99, so a read that forgets to set got is noticed.
    std::size_t got = 99;
    if (step.write) {
      std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xAA});
      EXPECT_EQ(file->write(buffer), step.status);
    } else {
      EXPECT_EQ(file->read(buffer, got), step.status);
      EXPECT_EQ(got, step.got);
      const auto& data = files.files["T"];
      const auto from = data.begin() + step.at;
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got),
                             from))
          << "bytes differ from the file's";
      // Past the bytes delivered the buffer must be untouched, even when a window read went
      // before.
      EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(),
                              [](std::uint8_t b) { return b == 0xEE; }));
    }
    EXPECT_EQ(steps_since(files, logged), step.below);
  }
  EXPECT_EQ(file->close(), tk_status::ok);
  // Closing the windowed file must close the one beneath it too.
  EXPECT_EQ(files.open_files(), 0);
}

// What another writer wrote before the lock was taken is read afresh.
TEST(ReadAhead, ALockEmptiesTheWindow) {
  tablelib::memory_file_system files;
  files.read_ahead = 32;
  files.files["T"] = counting_bytes(200);
  std::unique_ptr<byte_file> file;
  ASSERT_EQ(files.open_existing("T", 2, file), tk_status::ok);
  std::vector<std::uint8_t> buffer(8);
  std::size_t got = 0;
  for (const std::int64_t at : {0, 8}) {  // the second brings in a window
    ASSERT_EQ(file->seek(at), tk_status::ok);
    ASSERT_EQ(file->read(buffer, got), tk_status::ok);
  }
  // Changed directly in the stored bytes, as another writer would do it. The window holds bytes 8
  // to 39 by now, so it has the old value 16 at this position.
  files.files["T"][16] = 0xAB;
  const std::size_t logged = files.log.size();

  ASSERT_EQ(file->lock(), tk_status::ok);
  ASSERT_EQ(file->seek(16), tk_status::ok);
  ASSERT_EQ(file->read(buffer, got), tk_status::ok);

  // The read at 16 begins where the last one ended and lies inside the old window. Without the
  // lock the log would show only the seek, and the buffer would begin with 16.
  EXPECT_EQ(steps_since(files, logged), (std::vector<std::string>{"lock", "seek 16", "read 32"}));
  EXPECT_EQ(buffer[0], 0xAB);
}

// A window that cannot be read costs nothing but the time: the read asked
// for is made alone, and only its own failure is reported.
// As under a memory limit: the scan goes on, one exact read a record.
TEST(ReadAhead, WithoutMemoryForTheWindowEveryReadGoesAsAsked) {
  tablelib::memory_file_system files;
  // Puts these files in place as the current file system, so that a memory test made through it
  // meets the refusal set below.
  const tablelib::use_file_system guard(files);
  files.read_ahead = 32;
  files.files["T"] = counting_bytes(100);
  std::unique_ptr<byte_file> file;
  ASSERT_EQ(files.open_existing("T", 2, file), tk_status::ok);
  // Comes after the open, so that the open itself does not meet the refusal.
  files.refuse_memory(1);
  const std::size_t logged = files.log.size();
  for (std::int64_t at = 0; at < 40; at += 8) {
    SCOPED_TRACE(at);
    ASSERT_EQ(file->seek(at), tk_status::ok);
    std::vector<std::uint8_t> buffer(8);
    std::size_t got = 0;
    EXPECT_EQ(file->read(buffer, got), tk_status::ok);
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(buffer[0], static_cast<std::uint8_t>(at));
  }
  // With a window, the read at 8 would have asked for 32 bytes, and those at 16, 24 and 32 would
  // have sent down only their seeks.
  EXPECT_EQ(steps_since(files, logged),
            (std::vector<std::string>{"seek 0", "read 8", "seek 8", "read 8", "seek 16", "read 8",
                                      "seek 24", "read 8", "seek 32", "read 8"}));
  EXPECT_EQ(file->close(), tk_status::ok);
}

TEST(ReadAhead, FailedWindowReadFallsBackToTheReadAsked) {
  const tk_status fault = tk_device_error(11);
  const struct {
    const char* label;
    file_step step;
    // For reads, 1 is the window read and 2 the read made alone after it. For seeks, 1 is the
    // test's own seek to 8 and 2 the one that goes back before the second read.
    int nth;  // counted from the window read
    tk_status status;
    std::size_t got;
    std::vector<std::string> below;
  } cases[] = {
      {"the window read fails", file_step::read, 1, tk_status::ok, 8,
       {"seek 8", "read 32", "seek 8", "read 8"}},
      {"so does the read asked", file_step::read, 2, fault, 3,
       {"seek 8", "read 32", "seek 8", "read 8"}},
      {"the seek back fails", file_step::seek, 2, tk_seek_error, 0,
       {"seek 8", "read 32", "seek 8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    tablelib::memory_file_system files;
    files.read_ahead = 32;
    files.files["T"] = counting_bytes(100);
    std::unique_ptr<byte_file> file;
    ASSERT_EQ(files.open_existing("T", 2, file), tk_status::ok);
    std::vector<std::uint8_t> buffer(8, 0);
    std::size_t got = 0;
    // The first read goes to the file as asked. It is needed so that the read at 8 counts as a
    // forward one and tries a window.
    ASSERT_EQ(file->seek(0), tk_status::ok);
    ASSERT_EQ(file->read(buffer, got), tk_status::ok);

    const std::size_t logged = files.log.size();
    // The failing window read delivers more than the read asks for; none of
    // it is served.
    files.fail(file_step::read, 1, fault, 20);
    // The window read fails in all three cases. This adds a second failure where the case has one,
    // and the 3 bytes it delivers are the got expected when the read made alone fails as well.
    if (c.nth > 1) files.fail(c.step, c.nth, c.step == file_step::seek ? tk_seek_error : fault, 3);
    ASSERT_EQ(file->seek(8), tk_status::ok);
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xEE});
    EXPECT_EQ(file->read(buffer, got), c.status);
    // got still holds 8 from the read at 0, so the 0 expected after a failed seek has to be
    // written by the call.
    EXPECT_EQ(got, c.got);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got),
                           files.files["T"].begin() + 8));
    EXPECT_EQ(steps_since(files, logged), c.below);

    // Nothing of the failed window is served: the next forward read brings
    // in a window of its own.
    const std::size_t later = files.log.size();
    ASSERT_EQ(file->seek(16), tk_status::ok);
    EXPECT_EQ(file->read(buffer, got), tk_status::ok);
    // The failed read delivered 20 bytes from 8 on, which would cover 16 to 23. Had they been
    // kept, the log would show the seek alone.
    EXPECT_EQ(steps_since(files, later), (std::vector<std::string>{"seek 16", "read 32"}));
  }
}

// Whatever the window's size, the reads of a scan, of scans begun again and
// of reads here and there give exactly the statuses and bytes that the file
// itself gives.
TEST(ReadAhead, DeliversWhatTheFileDeliversWhateverTheWindow) {
  const tablelib::memory_file_system::bytes data = counting_bytes(1000);
  // A fixed seed gives the same run of jumps and sizes each time, so a failure can be repeated.
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after few steps, so the number is taken from the
    // upper 16.
    return (seed >> 16) % below;
  };
  // Sizes around the record length of 61: 1 and 7 are smaller than a record, 61 holds exactly one,
  // 64 one and a little, 500 eight, and 4096 more than the whole file of 1000 bytes.
  for (const std::size_t window : {1u, 7u, 61u, 64u, 500u, 4096u}) {
    SCOPED_TRACE(window);
    tablelib::memory_file_system plain;
    tablelib::memory_file_system windowed;
    windowed.read_ahead = window;
    plain.files["T"] = windowed.files["T"] = data;
    std::unique_ptr<byte_file> a;
    std::unique_ptr<byte_file> b;
    ASSERT_EQ(plain.open_existing("T", 2, a), tk_status::ok);
    ASSERT_EQ(windowed.open_existing("T", 2, b), tk_status::ok);
    std::int64_t at = 0;
    for (int i = 0; i < 2000; ++i) {
      // Mostly the next record of 61 bytes; now and then a jump anywhere,
      // past the end included, or a read of another size.
      const std::uint32_t pick = next(20);
      std::size_t size = 61;
      if (pick == 0) at = next(1100);
      // The size can come out as 0, so empty reads are compared too.
      if (pick == 1) size = next(200);
      ASSERT_EQ(a->seek(at), b->seek(at));
      std::vector<std::uint8_t> from_plain(size, 0xEE);
      std::vector<std::uint8_t> from_window(size, 0xEE);
      std::size_t got_plain = 0;
      std::size_t got_window = 0;
      ASSERT_EQ(a->read(from_plain, got_plain), b->read(from_window, got_window)) << at;
      ASSERT_EQ(got_plain, got_window) << at;
      // Compares the whole buffers, with the bytes past got, so a window that writes beyond what
      // it delivers is caught.
      ASSERT_EQ(from_plain, from_window) << at;
      at += static_cast<std::int64_t>(size);
      // The scan runs on past the end before it starts over, so short and empty reads occur.
      // Without jumps, the read at 976 gets 24 bytes, those at 1037 and 1098 get none, and the
      // next position, 1159, goes back to 0.
      if (at > 1100) at = 0;
    }
  }
}

// The real file system reads tables ahead, and a window never outlives the
// scan that read it: going back to the start reads the file afresh.
TEST_F(PosixFiles, TablesReadAheadAndAReadBackwardsSeesTheFileAsItIsNow) {
  put("t", std::string(100, 'a'));
  std::unique_ptr<byte_file> file;
  ASSERT_EQ(posix_file_system().open_existing(path("t"), 0x42, file), tk_status::ok);
  std::vector<std::uint8_t> buffer(10);
  std::size_t got = 0;
  // Returns the whole buffer, which is right because each position used leaves at least 10 bytes
  // to read.
  const auto read_at = [&](std::int64_t at) {
    EXPECT_EQ(file->seek(at), tk_status::ok);
    EXPECT_EQ(file->read(buffer, got), tk_status::ok);
    return std::string(buffer.begin(), buffer.end());
  };
  EXPECT_EQ(read_at(0), std::string(10, 'a'));
  EXPECT_EQ(read_at(10), std::string(10, 'a'));  // brings in the window
  {
    // Opened for reading and writing so that the file is not emptied. The block closes the stream,
    // which brings its bytes into the file before the next read.
    std::fstream other(path("t"), std::ios::in | std::ios::out | std::ios::binary);
    other.seekp(20);
    other << std::string(10, 'b');
    other.seekp(0);
    other << std::string(10, 'c');
  }
  // Still the scan that began at 0: served from the window it read.
  EXPECT_EQ(read_at(20), std::string(10, 'a'));
  // A new scan.
  EXPECT_EQ(read_at(0), std::string(10, 'c'));
  // The read at 0 emptied the window, so this one brings in a new window, and the read at 20 finds
  // the b's that the old window did not have.
  EXPECT_EQ(read_at(10), std::string(10, 'a'));
  EXPECT_EQ(read_at(20), std::string(10, 'b'));
  EXPECT_EQ(file->close(), tk_status::ok);
}

TEST(FileSystemSeam, GuardPutsTheReplacementInPlaceAndBack) {
  // Overrides just the functions that have no default. No file step is called on it: the test
  // compares only its address.
  struct refusing : tablelib::file_system {
    tk_status open_existing(std::string_view, std::uint8_t, std::unique_ptr<byte_file>&) override {
      return tk_status::access_denied;
    }
    tk_status find(std::string_view, std::string&) override { return tk_status::access_denied; }
    tk_status create(std::string_view, std::unique_ptr<byte_file>&) override {
      return tk_status::access_denied;
    }
    tk_status open_for_writing(std::string_view, std::unique_ptr<byte_file>&) override {
      return tk_status::access_denied;
    }
    tk_status rename(std::string_view, std::string_view) override {
      return tk_status::access_denied;
    }
    tk_status remove(std::string_view) override { return tk_status::access_denied; }
    bool has_room(std::size_t) override { return false; }
  } replacement;
  {
    tablelib::use_file_system guard(replacement);
    EXPECT_EQ(&tablelib::current_file_system(), &replacement);
  }
  // Holds because no other guard is alive around this test. A guard puts back whatever was in
  // place before it, not the real file system as such.
  EXPECT_EQ(&tablelib::current_file_system(), &posix_file_system());
}

}  // namespace
