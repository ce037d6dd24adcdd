// The line console runs in a forked child whose standard streams are pipes
// held by the test, so nothing reaches the real terminal and the child's
// exit code is seen as a program's would be.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/console_layer.h"
#include "console/fake_standard_streams.h"
#include "console/standard_streams.h"

namespace {

using body_fn = std::function<void(console&)>;

// Says what the child's descriptor 1 is. The last two fail in different ways: a pipe without a
// reader raises SIGPIPE or gives EPIPE, while the full device gives ENOSPC and no signal.
enum class output_kind {
  pipe,         // read by the test
  reader_gone,  // a pipe whose reading end is already closed
  full_device,  // /dev/full: every write fails
};

// The defaults describe an ordinary run, so a test names just what differs.
struct child_options {
  bool stdin_closed = false;
  output_kind output = output_kind::pipe;
  // The test itself ignores SIGPIPE; the child starts with it at its
  // default unless this is set.
  bool broken_pipe_ignored = false;
  // The locale the child's environment names.
  const char* locale = "C.UTF-8";
};

// A child killed by a signal leaves exit_code at -1 and sets signal; one that exits leaves signal
// at 0.
struct child_result {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when it did not exit
  int signal = 0;
};

// Bounds each wait for output, not the whole run: a child that keeps writing starts the ten
// seconds again.
constexpr auto time_limit = std::chrono::seconds(10);

// Owns one forked child and the test's ends of its three pipes. A test may talk to the child while
// it runs, through write_input, wait_for_output and send, and then calls finish for the result. If
// it does not, the destructor ends the child. Check started() first, since the constructor cannot
// report a failed pipe or fork in any other way.
class line_child {
 public:
  explicit line_child(const body_fn& body, child_options options = {}) {
    // A child that ends before reading its input must not kill the test.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
    // Closed before the fork, so that neither process holds a reading end and the child's first
    // write is sure to find the pipe broken. The -1 makes the later loops and polls pass over it.
    if (options.output == output_kind::reader_gone) {
      close(out[0]);
      out[0] = -1;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      // Takes the place of the pipe just put on descriptor 1. Exit code 90 is one that no test
      // expects, so a failure to set this up shows as a failed comparison.
      if (options.output == output_kind::full_device) {
        const int full = open("/dev/full", O_WRONLY);
        if (full < 0 || dup2(full, 1) < 0) _exit(90);
        close(full);
      }
      // An ignored signal stays ignored across fork, so the child has to be given the default back
      // explicitly.
      signal(SIGPIPE, options.broken_pipe_ignored ? SIG_IGN : SIG_DFL);
      // The child must let go of its copy of in[1], or its own standard input would never come to
      // an end. Descriptors up to 2 are the streams just set up, and the test for them also skips
      // the -1 of a closed end.
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
        if (fd > 2) close(fd);
      }
      // With no descriptor 0 a read fails outright, which is not the same as an end of input.
      if (options.stdin_closed) close(0);
      // LC_ALL outranks LANG and the other LC_ variables, so the locale the tests were started
      // under does not matter. It is set before the console opens, and in the child alone.
      setenv("LC_ALL", options.locale, 1);
      {
        // The inner block destroys the console, and so flushes what it still holds, before _exit,
        // which would run no destructor.
        std::unique_ptr<console> c = open_line_console();
        body(*c);
      }
      // Returning would let the child carry on with the remaining tests, and exit would write out
      // its copy of the parent's unflushed C streams.
      _exit(0);
    }
    // The parent must drop the child's ends: while it held a writing end of out or err itself,
    // reading that pipe would never come to an end and finish() would run into the time limit.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }

  // Tests whose child blocks for good rely on this to end it. The check of pid_ matters, since
  // kill with -1 addresses every process the caller may signal, and after finish() the number may
  // belong to another process.
  ~line_child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) close(fd);
    }
  }

  // A copy would close the same descriptors and kill the same child a second time.
  line_child(const line_child&) = delete;
  line_child& operator=(const line_child&) = delete;

  bool started() const { return pid_ > 0; }

  // False when the child has stopped reading.
  [[nodiscard]] bool write_input(std::string_view bytes) {
    // SIGPIPE is ignored in the parent, so a child that has gone shows up as a failed write.
    return console_layer::write_all(in_, bytes);
  }

  // Gives the child its end of input. The -1 keeps finish() and the destructor from closing the
  // same number twice.
  void close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  // False when the text did not come within the time limit.
  bool wait_for_output(std::string_view text) {
    // Searches all the output so far, so text that arrived during an earlier call counts at once.
    // It gives up when the stream has ended, as nothing more can come.
    while (out_text_.find(text) == std::string::npos) {
      if (out_ < 0 || !pump()) return false;
    }
    return true;
  }

  // Needs started() to hold, because a pid of -1 would send the signal far beyond the child.
  void send(int signal_number) { kill(pid_, signal_number); }

  // The order matters. Input is closed first, so that a child reading to the end can go on; then
  // both streams are read until they end, since a child blocked on a full pipe would never exit;
  // and then the child is waited for.
  child_result finish() {
    close_input();
    child_result result;
    while (out_ >= 0 || err_ >= 0) {
      if (!pump()) {
        // Without the kill, the waitpid below could block for as long as the child does.
        kill(pid_, SIGKILL);
        ADD_FAILURE() << "the child did not finish in time";
        break;
      }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    // From here on the destructor must leave the pid alone.
    reaped_ = true;
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = out_text_;
    result.err = err_text_;
    return result;
  }

 private:
  // Reads what is ready on either stream; false after the time limit.
  bool pump() {
    // poll ignores an entry whose descriptor is negative and sets its revents to 0, so a stream
    // that has ended needs no special case.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(std::chrono::milliseconds(time_limit).count()));
    // A failed poll is treated like a timeout.
    if (ready <= 0) return false;
    drain(fds[0], out_, out_text_);
    drain(fds[1], err_, err_text_);
    return true;
  }

  // Any event leads to a read, including a hang-up without data, which is how the end of a stream
  // is noticed. One call reads at most 4096 bytes, and the rest is ready for the next poll. Since
  // fd is a reference, setting it to -1 marks the member itself as ended, which is what stops the
  // loop in finish().
  static void drain(const pollfd& ready, int& fd, std::string& text) {
    if (fd < 0 || ready.revents == 0) return;
    char chunk[4096];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
      return;
    }
    close(fd);
    fd = -1;
  }

  // Here -1 means that no child was started, and in the descriptors below that the end is closed
  // or was never opened.
  pid_t pid_ = -1;
  bool reaped_ = false;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
  std::string err_text_;
};

// One whole run for tests that need no exchange with the child: all the input at once, then the
// end of input, then the result.
child_result run_child(const body_fn& body, std::string_view input = "",
                       child_options options = {}) {
  line_child child(body, options);
  EXPECT_TRUE(child.started());
  // An EXPECT does not leave the function, and an ASSERT cannot be used in one that returns a
  // value.
  if (!child.started()) return {};
  // A child may end before it reads all of its input, as a program may.
  if (!options.stdin_closed) static_cast<void>(child.write_input(input));
  return child.finish();
}

TEST(LineConsoleWrite, WidthsAndCodePage437AsUtf8) {
  struct write_case {
    const char* name;
    body_fn body;
    std::string expected;
  };
  // Blanks go on the left and nothing is cut. In the mixed UTF-8 case é takes one column, 中 two, e
  // one and the combining accent none, so a width of 6 leaves two blanks.
  const write_case cases[] = {
      {"text in widths",
       [](console& c) {
         c.write_text("ab", 5);
         c.write_text("abcdef", 3);
         c.write_text("x");
       },
       "   ababcdefx"},
      {"char in a width", [](console& c) { c.write_char('c', 3); }, "  c"},
      {"integers",
       [](console& c) {
         // The number -1 fills two of its three columns, and 1234 is wider than its width and
         // written whole. The smallest 64-bit value has no positive counterpart, so it would go
         // wrong if the sign were simply turned around.
         c.write_integer(-1, 3);
         c.write_integer(1234, 3);
         c.write_integer(std::numeric_limits<std::int64_t>::min(), 0);
       },
       " -11234-9223372036854775808"},
      {"line end", [](console& c) {
         c.write_text("one");
         c.write_line_end();
       },
       "one\n"},
      {"control bytes as glyphs",
       [](console& c) { c.write_text(std::string_view("\x00\x01\x07\x0A\x0D\x1B\x7F", 7)); },
       " \u263A\u2022\u25D9\u266A\u2190\u2302"},
      // A width counts characters, not the bytes of their UTF-8.
      {"double line in a width",
       [](console& c) {
         c.write_text("\xCD\xCD");
         c.write_char('\xCD', 2);
       },
       "\u2550\u2550 \u2550"},
      {"UTF-8 in a width counts columns",
       [](console& c) { c.write_text("\u00E9\u4E2De\u0301", 6); },
       "  \u00E9\u4E2De\u0301"},
      {"screen steps write nothing",
       [](console& c) {
         // The single letter at the end shows that the console still writes and that none of the
         // calls before it did.
         c.screen_clear();
         c.cursor_goto(5, 5);
         c.set_text_attribute(attribute_inverse);
         c.tone_on(554);
         c.tone_off();
         c.flush_keyboard_buffer();
         c.swap_vectors();
         c.write_text("a");
       },
       "a"},
      {"running a program fails as not found",
       [](console& c) {
         // The two numbers run together as 02: 0 before any attempt, then 2 for file not found.
         c.write_integer(c.last_run_error(), 0);
         c.run_program("PAGER.COM", "A.TXT");
         c.write_integer(c.last_run_error(), 0);
       },
       "02"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const child_result result = run_child(test_case.body);
    EXPECT_EQ(result.out, test_case.expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
  }
}

TEST(LineConsoleEnd, FlushesAndExitsWithTheCode) {
  const child_result result = run_child([](console& c) {
    c.write_text("bye");
    c.end_program(7);
    // Would show up in the output if end_program came back.
    c.write_text("not reached");
  });
  EXPECT_EQ(result.out, "bye");
  EXPECT_EQ(result.exit_code, 7);
}

TEST(LineConsoleWrite, UnderANonUtf8LocaleWritesOnlyAscii) {
  child_options options;
  options.locale = "C";
  const child_result result = run_child(
      [](console& c) {
        // The control glyph becomes a question mark and the double line an equals sign; é, 中 and
        // the accent come to three question marks together.
        c.write_text("a\x01\xCD\u00E9\u4E2D\u0301z");
        c.write_line_end();
      },
      "", options);
  EXPECT_EQ(result.out, "a?=???z\n");
  EXPECT_EQ(result.exit_code, 0);
}

TEST(LineConsoleRead, KeepsTheFirstCapacityCharactersAndDropsTheRest) {
  struct read_case {
    const char* name;
    std::string input;
    std::vector<std::size_t> capacities;
    std::vector<std::string> expected;
  };
  // Each capacity is one read_line call, and its answer stands at the same place in expected.
  // Calls beyond the input give empty lines. Capacity 0 still uses up its line, so the next call
  // gets d. Three characters of two, three and four bytes fit in capacity 3, because bytes are not
  // what is counted. The 10000 letters exceed both one 4096-byte read and the 1021 bytes kept for
  // capacity 255.
  const read_case cases[] = {
      {"cut and rest dropped", "ABCDEFGHIJKLMNOP\nnext\n", {12, 12}, {"ABCDEFGHIJKL", "next"}},
      {"Enter alone", "\nx\n", {255, 255}, {"", "x"}},
      {"CR LF line ends", "name\r\nlong\r\n", {255, 4}, {"name", "long"}},
      {"CR past the capacity", "abcd\r\n", {3}, {"abc"}},
      {"inner CR kept", "a\rb\n", {255}, {"a\rb"}},
      {"bytes as typed", "caf\xC3\xA9 \x01\xCD\n", {255}, {"caf\xC3\xA9 \x01\xCD"}},
      {"last line without its end", "tail", {255, 255}, {"tail", ""}},
      {"end of input, again and again", "", {255, 255, 255}, {"", "", ""}},
      {"capacity 0", "abc\nd\n", {0, 255}, {"", "d"}},
      {"capacity counts characters", "\u00E9\u4E2D\U0001F600z\n\xCD\xCDx\n", {3, 2},
       {"\u00E9\u4E2D\U0001F600", "\xCD\xCD"}},
      {"CR past the capacity of characters", "\u00E9\u00E9\r\n", {2}, {"\u00E9\u00E9"}},
      {"line longer than a read", std::string(10000, 'x') + "\nend\n", {255, 255},
       {std::string(255, 'x'), "end"}},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // The child reports each line raw on standard error, beyond the
    // console's encoding.
    const child_result result = run_child(
        [&](console& c) {
          for (std::size_t capacity : test_case.capacities) {
            const std::string line = c.read_line(capacity);
            // The brackets make an empty line visible, as [], and show where each line ends.
            static_cast<void>(console_layer::write_all(2, "[" + line + "]"));
          }
        },
        test_case.input);
    std::string expected;
    for (const std::string& line : test_case.expected) expected += "[" + line + "]";
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_code, 0);
  }
}

TEST(LineConsoleRead, FlushesOutputBeforeReading) {
  line_child child([](console& c) {
    c.write_text("Name? ");
    const std::string line = c.read_line(255);
    c.write_text("[" + line + "]");
    c.end_program(0);
  });
  ASSERT_TRUE(child.started());
  // The answer is sent after the prompt has been seen. If it were sent first, the test would pass
  // even with a prompt that stayed in the buffer until the end.
  ASSERT_TRUE(child.wait_for_output("Name? "));
  ASSERT_TRUE(child.write_input("sales\n"));
  const child_result result = child.finish();
  EXPECT_EQ(result.out, "Name? [sales]");
  EXPECT_EQ(result.exit_code, 0);
}

TEST(LineConsoleWrite, OutputIsOutBeforeTheProgramWaits) {
  // Each body leaves output behind and then blocks until it is killed.
  struct waiting_case {
    const char* name;
    body_fn body;
    const char* shown;
  };
  const waiting_case cases[] = {
      {"a finished line, before a step of the program's own",
       [](console& c) {
         c.write_text("one");
         c.write_line_end();
         // An unfinished line after the finished one, so the child is stopped with text still in
         // its buffer.
         c.write_text("two");
         ::pause();
       },
       "one\n"},
      {"a prompt, before a delay",
       [](console& c) {
         c.write_text("wait ");
         // Ten minutes, far beyond the time limit, so the prompt can arrive in time just by being
         // flushed before the delay.
         c.delay_ms(600000);
       },
       "wait "},
      {"a prompt, before a key is read",
       [](console& c) {
         c.write_text("key? ");
         static_cast<void>(c.read_key());
       },
       "key? "},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // Destroyed at the end of each round, which kills the blocked child.
    line_child child(test_case.body);
    ASSERT_TRUE(child.started());
    EXPECT_TRUE(child.wait_for_output(test_case.shown));
  }
}

TEST(LineConsoleRead, FailedReadIsARuntimeError) {
  const child_result result = run_child(
      [](console& c) {
        static_cast<void>(c.read_line(255));
        c.write_text("not reached");
      },
      "", child_options{.stdin_closed = true});
  // The place in the message is the console method that was running when the read failed.
  EXPECT_EQ(result.err, "Runtime error 100 at read_line.\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_code, 100);
}

TEST(LineConsoleWrite, FailedWriteIsARuntimeError) {
  struct closed_case {
    body_fn body;
    const char* expected;
  };
  // Output is buffered, so the failure is reported by the step that first flushes, not necessarily
  // the one that wrote. A short text waits for end_program, for read_line or for the console's
  // destructor, which calls its place exit. The 100000 letters are too much to hold, so write_text
  // itself fails.
  const closed_case cases[] = {
      {[](console& c) {
         c.write_text("x");
         c.end_program(0);
       },
       "Runtime error 101 at end_program.\n"},
      {[](console& c) { c.write_text(std::string(100000, 'x')); },
       "Runtime error 101 at write_text.\n"},
      {[](console& c) {
         c.write_text("Name? ");
         static_cast<void>(c.read_line(255));
       },
       "Runtime error 101 at read_line.\n"},
      {[](console& c) { c.write_integer(5, 0); }, "Runtime error 101 at exit.\n"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.expected);
    const child_result result =
        run_child(test_case.body, "", child_options{.output = output_kind::full_device});
    EXPECT_EQ(result.err, test_case.expected);
    EXPECT_EQ(result.exit_code, 101);
  }
}

TEST(LineConsoleWrite, ReaderThatHasGoneEndsTheProgramQuietly) {
  struct gone_case {
    const char* name;
    bool broken_pipe_ignored;
    int exit_code;
    int signal;
  };
  // With the default action the signal ends the child. If it is ignored, the write fails instead
  // and the console exits with 128 plus the signal number, as a shell would report it.
  static constexpr gone_case cases[] = {
      {"killed by SIGPIPE", false, -1, SIGPIPE},
      {"SIGPIPE ignored at start", true, 128 + SIGPIPE, 0},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const child_result result = run_child(
        [](console& c) {
          c.write_text("listing");
          c.write_line_end();
          c.end_program(0);
        },
        "",
        child_options{.output = output_kind::reader_gone,
                      .broken_pipe_ignored = test_case.broken_pipe_ignored});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, test_case.exit_code);
    EXPECT_EQ(result.signal, test_case.signal);
  }
}

// Plain functions, so that the table can hold them as pointers.
[[noreturn]] void run_out_of_memory() { throw std::bad_alloc(); }
[[noreturn]] void fail_inside() { throw std::logic_error("inside"); }
// As in a program, where nothing catches it: the test framework's own
// catch is never reached through a noexcept function.
void throw_uncaught(void (*thrower)()) noexcept { thrower(); }

TEST(ProgramStart, ExceptionNothingCatchesEndsWithOneAndSaysWhy) {
  struct throw_case {
    void (*thrower)();
    const char* said;
  };
  const throw_case cases[] = {
      {run_out_of_memory, "dbfstru: not enough memory\n"},
      {fail_inside, "dbfstru: internal failure\n"},
  };
  for (const throw_case& c : cases) {
    SCOPED_TRACE(c.said);
    const child_result result = run_child([&](console& con) {
      static constexpr program_description program{"dbfstru", "", "", false};
      // An array of its own, because argv needs characters that may be changed; the null after it
      // ends the list as in main.
      char name[] = "dbfstru";
      char* argv[] = {name, nullptr};
      if (start_program(1, argv, program)) return;
      con.write_text("before");
      // Ending the line flushes it. After std::terminate the console's destructor cannot be
      // counted on to do so.
      con.write_line_end();
      throw_uncaught(c.thrower);
    });
    EXPECT_EQ(result.out, "before\n");
    EXPECT_EQ(result.err, c.said);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.signal, 0);
  }
}

TEST(LineConsoleBreak, CtrlCEndsWith255) {
  line_child child([](console& c) {
    c.write_text("Name? ");
    static_cast<void>(c.read_line(255));
    c.write_text("not reached");
    c.end_program(0);
  });
  ASSERT_TRUE(child.started());
  // Once the prompt is out, the console's constructor has run and its signal handling is in place.
  // A SIGINT sent earlier could kill the child by default, and the exit code would then be -1.
  ASSERT_TRUE(child.wait_for_output("Name? "));
  child.send(SIGINT);
  const child_result result = child.finish();
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.out, "Name? ");
}

// The standard streams of the modes for scripts, beside the line console
// as dbfstru and trawlmk use them.
TEST(StandardStreams, WriteBytesAsTheyAreAndTextsAsTheConsoleShowsThem) {
  // The same escape byte goes through both kinds of call: raw in the bytes, and as the arrow glyph
  // in the texts. The line feed inside the input becomes a glyph too when write_line shows it, and
  // just the one that ends the line stays a line feed.
  const child_result result = run_child(
      [](console&) {
        const auto streams = open_standard_streams();
        std::string input;
        std::string why;
        if (!streams->read_input(input, why)) return;
        streams->write_bytes("{\"a\": 1}\x1B\n");
        streams->write_text("T\x1B\x90");
        std::string told;
        if (!streams->write_line(" " + input, told)) return;
        streams->report("dbfstru: \x1B");
        streams->error_bytes("raw\x1B\n");
      },
      "all of\nthe input");
  EXPECT_EQ(result.out, "{\"a\": 1}\x1B\nT\u2190\u00C9 all of\u25D9the input\n");
  EXPECT_EQ(result.err, "dbfstru: \u2190\nraw\x1B\n");
  EXPECT_EQ(result.exit_code, 0);
}

// write_line tells its failure, so that the mode can say what it did;
// a held write that fails ends the program as a console write does.
TEST(StandardStreams, AFailedWriteIsToldOrEndsTheProgram) {
  struct failure_case {
    const char* name;
    body_fn body;
    std::string err;
    int exit_code;
  };
  // In the first case the program goes on after the failure and ends with 0. In the second the
  // message and exit code set beforehand take the place of the runtime error and its 101. In the
  // third the streams are a temporary, destroyed at the end of the statement, and that is when the
  // held text is written.
  const failure_case cases[] = {
      {"write_line",
       [](console&) {
         const auto streams = open_standard_streams();
         std::string why;
         if (!streams->write_line("1 record added.", why)) streams->report("told: " + why);
       },
       "told: No space left on device\n", 0},
      {"held bytes, said as the mode says it",
       [](console&) {
         report_output_failure_as("trawl: cannot write the list", 2);
         const auto streams = open_standard_streams();
         streams->write_bytes("A.TXT\n");
         streams->flush();
         streams->report("not reached");
       },
       "trawl: cannot write the list: No space left on device\n", 2},
      {"held text, at the end",
       [](console&) { open_standard_streams()->write_text("x"); },
       "Runtime error 101 at exit.\n", 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const child_result result =
        run_child(c.body, "", child_options{.output = output_kind::full_device});
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_code, c.exit_code);
  }
  // A reader that has gone ends it quietly, whatever the message.
  const child_result gone = run_child(
      [](console&) {
        report_output_failure_as("trawl: cannot write the list", 2);
        const auto streams = open_standard_streams();
        streams->write_bytes("A.TXT\n");
        streams->flush();
      },
      "", child_options{.output = output_kind::reader_gone});
  EXPECT_EQ(gone.err, "");
  // The exit code 2 set above does not come into play, as the signal ends the child first.
  EXPECT_EQ(gone.signal, SIGPIPE);
}

// The test streams keep what the real ones write, in the same order, for
// texts that the console shows as they are.
TEST(StandardStreams, TestStreamsAgreeWithTheRealOnes) {
  static constexpr program_description program{"tool", "FILE", "Does it.", false};
  // One script for both kinds of stream, so a difference in the results comes from the streams. It
  // mixes held writes, a line written at once and error output, and flushes near the end so that
  // the fake has nothing left in held.
  const std::function<void(standard_streams&)> script = [](standard_streams& streams) {
    std::string input;
    std::string why;
    if (!streams.read_input(input, why)) return;
    streams.write_bytes("held ");
    streams.write_text("text, ");
    if (!streams.write_line("told: " + input, why)) return;
    streams.report("tool: a line");
    streams.error_bytes("bytes\n");
    streams.write_bytes("{\"at\": \"end\"}\n");
    streams.flush();
    static_cast<void>(usage_error(streams, program, "no FILE given"));
  };
  const child_result real = run_child(
      [&script](console&) {
        const auto streams = open_standard_streams();
        script(*streams);
      },
      "the input");
  console_testing::fake_standard_streams fake;
  fake.input = "the input";
  script(fake);
  EXPECT_EQ(fake.output, real.out);
  EXPECT_EQ(fake.held, "");
  EXPECT_EQ(fake.error, real.err);
}

TEST(StandardStreams, UsageErrorSaysTheMessageAndTheUsage) {
  static constexpr program_description program{"tool", "FILE", "Does it.", false};
  console_testing::fake_standard_streams streams;
  // The function returns the exit code for its caller to use and does not end the program, which
  // is why it can be called here without a child.
  EXPECT_EQ(usage_error(streams, program, "no FILE given"), usage_exit_code);
  EXPECT_EQ(streams.error, "tool: no FILE given\n" + usage_text(program));
  EXPECT_EQ(streams.output, "");
}

}  // namespace
