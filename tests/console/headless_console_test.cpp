#include "console/headless_console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace rqvel {
namespace {

// The stream was last written to, so it must be flushed and rewound before it can be read.
std::string readAll(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

// Received text arrives a character at a time for weeks: the pane keeps only its newest part,
// while everything still goes to the output.
TEST(HeadlessConsole, ReceivePaneKeepsItsNewestTextAndTheOutputKeepsAll) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  HeadlessConsole console(out);
  std::string sent;
  for (std::size_t i = 0; sent.size() < 3 * HeadlessConsole::kPaneKeep; ++i) {
    // Each run of 26 letters is shifted by one from the run before (character 0 is A, character 26
    // is B), so a pane cut at the wrong place would not match.
    const char c = static_cast<char>('A' + (i * 7 + i / 26) % 26);
    sent += c;
    console.appendToPane(PaneId::Receive, std::string(1, c));
    if (i % 4096 == 0) {
      ASSERT_LE(console.paneText(PaneId::Receive).size(), HeadlessConsole::kPaneKeep);
    }
  }
  const std::string pane = console.paneText(PaneId::Receive);
  // Trimming may not throw away too much: at least half the limit must remain.
  ASSERT_GE(pane.size(), HeadlessConsole::kPaneKeep / 2);
  EXPECT_EQ(pane, sent.substr(sent.size() - pane.size()));
  EXPECT_EQ(readAll(out), sent);
  std::fclose(out);
}

TEST(HeadlessConsole, BoxesAndQuestionsBecomeEventLinesAndNeverWait) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  HeadlessConsole console(out);
  console.holdBoxes(true);
  console.messageBox("FILE NOT FOUND\r\n", "STARTUP.DAT", MessageBoxKind::Warning);
  EXPECT_EQ(console.askYesNoCancel("Save changes?", "Exit"), MessageBoxAnswer::Cancel);
  const std::string printed = readAll(out);
  EXPECT_NE(printed.find("STARTUP.DAT: FILE NOT FOUND\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Exit: Save changes? (answered Cancel: no operator)\n"), std::string::npos) << printed;
  std::fclose(out);
}

// What came over the air reaches a terminal as text, never as commands to it; a pipe or a file
// gets every byte as it came.
TEST(HeadlessConsole, ReceivedControlBytesAreShownOnATerminalAndKeptRawElsewhere) {
  const std::string air = "HI\x1b]0;owned\x07\x1b[2J\tCAF\xc3\xa9\r\n";
  ::setenv("LC_ALL", "C.UTF-8", 1);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  std::FILE* terminal = fdopen(slave, "w");
  ASSERT_NE(terminal, nullptr);
  std::FILE* file = std::tmpfile();
  {
    HeadlessConsole onTerminal(terminal), toFile(file);
    for (char c : air) {
      onTerminal.appendToPane(PaneId::Receive, std::string(1, c));
      toFile.appendToPane(PaneId::Receive, std::string(1, c));
    }
  }
  std::string shown;
  for (pollfd pfd{master, POLLIN, 0}; poll(&pfd, 1, 200) > 0;) {
    char chunk[256];
    const ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) break;
    shown.append(chunk, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(shown, "HI^[]0;owned^G^[[2J\tCAF\xc3\xa9\n");
  EXPECT_EQ(readAll(file), "HI\x1b]0;owned\x07\x1b[2J\tCAF\xc3\xa9\n");
  std::fclose(terminal);
  std::fclose(file);
  close(master);
  ::unsetenv("LC_ALL");
}

}  // namespace
}  // namespace rqvel
