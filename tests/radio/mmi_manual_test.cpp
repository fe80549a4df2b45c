// docs/MMI.md, the MMI manual, keeps up with the interpreter: every word of the command table
// is there, each command with a section of its own, and each error box the interpreter shows.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "radio/mmi_words.h"

namespace rqvel {
namespace {

std::string manual() {
  std::ifstream in(std::string(RQVEL_SOURCE_DIR) + "/docs/MMI.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool isCommand(int code) {
  return code == kMmiHelp || code == kMmiEnable || code == kMmiDisable || code == kMmiMacro || code == kMmiRadCmd ||
         code == kMmiHexRadCmd || code == kMmiDelay;
}

TEST(MmiManualTest, EveryWordOfTheCommandTableIsDocumentedAndEachCommandHasItsSection) {
  const std::string text = manual();
  ASSERT_FALSE(text.empty()) << "docs/MMI.md not found";
  for (const MmiWord& word : mmiWords()) {
    const std::string name(word.name);
    EXPECT_NE(text.find("`" + name + "`"), std::string::npos) << name;
    if (!isCommand(word.code)) continue;
    // A heading that names the command: "### RADCMD text..." or "### ENABLE STATUS, DISABLE STATUS".
    bool heading = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("### ", 0) != 0) continue;
      std::istringstream words(line.substr(4));
      for (std::string w; words >> w;) heading |= w == name || w == name + ",";
    }
    EXPECT_TRUE(heading) << "no section for " << name;
  }
}

TEST(MmiManualTest, EveryErrorBoxIsExplained) {
  const std::string text = manual();
  for (const char* box : {"SYNTAX ERROR", "Not Enough Parameters", "Ambiguous Command", "Too Many Parameters",
                          "MACRO Nesting Too Deep", "MACRO Too Many Lines", "Line Too Long", "MACRO Path Not Allowed",
                          "FILE NOT FOUND", "There is not help facility at this time.", "MMI HELP"})
    EXPECT_NE(text.find(box), std::string::npos) << box;
}

}  // namespace
}  // namespace rqvel
