// Every control of the window explains itself: a tooltip with its full name and what it does,
// and the `rqvel config` settings it changes; clicking a box or choosing an item really changes
// the setting its tooltip names.
#include <QAbstractButton>
#include <QComboBox>
#include <map>
#include <set>

#include "console/operator_console.h"
#include "console/qt/control_tips.h"
#include "station/settings_fields.h"
#include "station_window_fixture.h"

namespace rqvel {
namespace {

using ConsoleQtTipsTest = WindowTest;
using ConsoleQtTipsStationTest = StationWindowTest;

bool hasTip(WidgetKind kind) { return kind != WidgetKind::Group && kind != WidgetKind::Label; }

TEST_F(ConsoleQtTipsTest, EveryControlHasItsNameWhatItDoesAndRealSettingNames) {
  for (const ControlSpec& spec : windowControls()) {
    if (!hasTip(spec.kind)) continue;
    SCOPED_TRACE(testing::Message() << "control " << spec.id << " \"" << spec.label << "\"");
    const QString tip = window().control(spec.id)->toolTip();
    const QStringList lines = tip.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_FALSE(lines[0].trimmed().isEmpty());
    EXPECT_GT(lines[1].size(), 10);  // a sentence, not a word
    for (const std::string& name : settingsNamedBy(tip.toStdString()))
      EXPECT_NE(findSettingsField(name), nullptr) << "no setting " << name;
  }
  EXPECT_EQ(findControlTip(kLabelIds), nullptr);  // the group boxes carry none
}

std::map<std::string, std::string> shownSettings(const StationSettings& settings) {
  std::map<std::string, std::string> shown;
  for (const SettingsField& field : settingsFields()) shown[std::string(field.name)] = field.show(settings);
  return shown;
}

// Clicks each shown, enabled box or radio button whose tooltip names settings and checks that
// every one of them (but "display", which a radio already chosen keeps) changed.
void clickEachNamedBox(ConsoleWindow& window, Station& station, std::set<int>& done, std::set<int> later = {}) {
  for (const ControlSpec& spec : windowControls()) {
    if (spec.kind != WidgetKind::CheckBox && spec.kind != WidgetKind::Radio) continue;
    auto* box = qobject_cast<QAbstractButton*>(window.control(spec.id));
    const std::vector<std::string> named = settingsNamedBy(box->toolTip().toStdString());
    if (named.empty() || !box->isVisible() || !box->isEnabled() || done.count(spec.id) || later.count(spec.id)) continue;
    // Configure changes the layout under the other boxes: it is clicked on its own.
    if (spec.id == int(ControlId::Configure)) continue;
    if (spec.kind == WidgetKind::Radio && box->isChecked()) continue;
    SCOPED_TRACE(spec.label);
    done.insert(spec.id);
    const auto before = shownSettings(station.settings());
    box->click();
    const auto after = shownSettings(station.settings());
    for (const std::string& name : named) EXPECT_NE(before.at(name), after.at(name)) << name;
  }
}

TEST_F(ConsoleQtTipsStationTest, ABoxChangesTheSettingsItsTipNames) {
  start();
  std::set<int> done;
  // The full layout ("S" works only in the compact one).
  clickEachNamedBox(*window, *station, done, {int(ControlId::DisplaySmall)});
  auto* configure = static_cast<QAbstractButton*>(control(ControlId::Configure));
  ASSERT_EQ(settingsNamedBy(configure->toolTip().toStdString()), std::vector<std::string>{"configHidden"});
  configure->click();
  ASSERT_TRUE(window->compactLayout());
  EXPECT_EQ(station->settings().configHidden, 1);
  clickEachNamedBox(*window, *station, done);  // the compact layout's boxes
  for (ControlId id : {ControlId::AgcOff, ControlId::Pmag, ControlId::Squelch, ControlId::HexAscii, ControlId::Ron,
                       ControlId::Trans, ControlId::DtrRtsPtt, ControlId::SaveOnSend, ControlId::MmiCli,
                       ControlId::DisplayE, ControlId::DisplayK, ControlId::DisplaySmall, ControlId::EightPsk})
    EXPECT_TRUE(done.count(int(id))) << int(id) << " not tried";
}

TEST_F(ConsoleQtTipsStationTest, ASelectorChangesTheSettingItsTipNames) {
  start();
  for (ControlId id : {ControlId::FramingSelector, ControlId::CarrierSelector, ControlId::RigSelector,
                       ControlId::PttSelector, ControlId::DataBaudSelector, ControlId::CatBaudSelector,
                       ControlId::CatFramingSelector, ControlId::DisplayScaleSelector}) {
    auto* combo = qobject_cast<QComboBox*>(control(id));
    SCOPED_TRACE(int(id));
    const std::vector<std::string> named = settingsNamedBy(combo->toolTip().toStdString());
    ASSERT_EQ(named.size(), 1u);
    // Not the radios keyed through macro files or Hamlib, which this folder has not got.
    auto unusable = [&](int i) {
      return i == combo->currentIndex() || combo->itemText(i) == "HAMLIB" || combo->itemText(i).startsWith("VEL-RADIO");
    };
    int other = 0;
    while (other < combo->count() && unusable(other)) ++other;
    ASSERT_LT(other, combo->count());
    const auto before = shownSettings(station->settings());
    combo->setCurrentIndex(other);
    emit combo->activated(other);
    EXPECT_NE(before.at(named[0]), shownSettings(station->settings()).at(named[0]));
  }
}

}  // namespace
}  // namespace rqvel
