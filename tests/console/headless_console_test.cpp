/*
 * Runs the console that has no window against a temporary file and reads back what it printed. One
 * test feeds the receive pane far past its limit and compares pane and output with the text sent;
 * the other checks that boxes and questions turn into printed lines and return at once.
 */
#include "console/headless_console.h"

#include <gtest/gtest.h>

#include <cstdio>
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

}  // namespace
}  // namespace rqvel
