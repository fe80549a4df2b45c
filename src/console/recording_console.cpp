/*
 * Stores what station and console code shows in maps, lists and counters, and hands it back as
 * copies, so a test can inspect a result while other threads go on calling. One mutex guards the
 * state, and each method locks it for itself, so a method that calls another must not hold it at
 * that moment. Pane and status writes are dropped while the window is marked absent, but control
 * settings, boxes and dialogs are recorded regardless. Dialog answers come from queues that a test
 * fills beforehand, used in the order they were queued.
 */
#include "recording_console.h"

#include <algorithm>

namespace rqvel {
namespace {

// Looks up with find rather than operator[], so asking about a pane or control that was never set
// leaves no entry behind and a later query still gives -1.
template <typename Map, typename Key>
int flagOf(const Map& map, Key key) {
  auto it = map.find(key);
  return it == map.end() ? -1 : (it->second ? 1 : 0);
}

// Serves the scripted dialogs first in, first out. The caller must hold mutex_, since the
// emptiness test and the removal have to be one step.
template <typename T>
T takeFront(std::deque<T>& queue, T fallback) {
  if (queue.empty()) return fallback;
  // Moved out before the pop, because pop_front destroys the element that front() refers to.
  T front = std::move(queue.front());
  queue.pop_front();
  return front;
}

}  // namespace

// The box is recorded before any waiting, so a test can see it in boxes() while the calling thread
// is still blocked here.
void RecordingConsole::messageBox(std::string_view text, std::string_view caption, MessageBoxKind kind) {
  std::unique_lock lock(mutex_);
  boxes_.push_back({std::string(text), std::string(caption), kind});
  // Waiting gives up the mutex, so other threads can keep using the console meanwhile. The
  // predicate lets the call through at once when boxes are not held, and sends a spurious wake-up
  // back to waiting.
  boxReleased_.wait(lock, [this] { return !holdBoxes_; });
}

// Passing false releases every messageBox call now waiting, not just the oldest. Passing true
// affects boxes still to come and leaves those already waiting where they are.
void RecordingConsole::holdBoxes(bool hold) {
  {
    std::lock_guard lock(mutex_);
    holdBoxes_ = hold;
  }
  boxReleased_.notify_all();
}

// Shares the list with messageBox, so boxes() keeps the order of both kinds, but it does not wait
// even while boxes are held.
void RecordingConsole::showNotice(std::string_view text, std::string_view caption, MessageBoxKind kind) {
  std::lock_guard lock(mutex_);
  boxes_.push_back({std::string(text), std::string(caption), kind});
}

bool RecordingConsole::mainWindowExists() const {
  std::lock_guard lock(mutex_);
  return windowExists_;
}

void RecordingConsole::appendToPane(PaneId pane, std::string_view text) {
  std::lock_guard lock(mutex_);
  // operator[] starts a pane with empty text on its first write, so no pane needs setting up.
  if (windowExists_) panes_[pane] += text;
}

// Two sizes let trimming happen in occasional large cuts rather than on each append. With limit
// 100 and keep 30, a text of 100 is left alone, while one of 120 loses its first 90 characters.
void RecordingConsole::keepPaneTail(PaneId pane, std::size_t limit, std::size_t keep) {
  std::lock_guard lock(mutex_);
  auto it = panes_.find(pane);
  if (it == panes_.end() || it->second.size() <= limit) return;
  // The min stops the unsigned subtraction from wrapping when keep exceeds the text's size;
  // nothing is erased then.
  it->second.erase(0, it->second.size() - std::min(keep, it->second.size()));
}

std::string RecordingConsole::paneText(PaneId pane) const {
  std::lock_guard lock(mutex_);
  auto it = panes_.find(pane);
  return it == panes_.end() ? std::string() : it->second;
}

void RecordingConsole::setPaneText(PaneId pane, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (windowExists_) panes_[pane] = std::string(text);
}

void RecordingConsole::insertIntoPane(PaneId pane, std::size_t position, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!windowExists_) return;
  std::string& paneText = panes_[pane];
  // std::string::insert throws when the position is past the end, so position 10 in "abc" is cut
  // to 3 and the text is appended.
  paneText.insert(std::min(position, paneText.size()), text);
}

void RecordingConsole::setPaneVisible(PaneId pane, bool visible) {
  std::lock_guard lock(mutex_);
  if (windowExists_) visible_[pane] = visible;
}

void RecordingConsole::setStatusField(StatusFieldId field, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (windowExists_) fields_[field] = std::string(text);
}

std::string RecordingConsole::statusField(StatusFieldId field) const {
  std::lock_guard lock(mutex_);
  auto it = fields_.find(field);
  return it == fields_.end() ? std::string() : it->second;
}

// Only the value 1 means transmitting; 0, 2 or -1 all give the idle state.
void RecordingConsole::showTransmitState(int on) {
  // Must come before the lock below: setStatusField takes the same non-recursive mutex and would
  // deadlock if it were already held.
  setStatusField(StatusFieldId::Status, on == 1 ? kStatusTransmit : kStatusIdle);
  std::lock_guard lock(mutex_);
  if (!windowExists_) return;
  for (ControlId c : {ControlId::SoundSetup, ControlId::RxTx, ControlId::TcpIp, ControlId::StatusButton, ControlId::CtPt,
                      ControlId::Send, ControlId::SendHl, ControlId::SendFile, ControlId::Inc, ControlId::Dec,
                      ControlId::Int, ControlId::Reset, ControlId::PttSelector, ControlId::RigSelector})
    enabled_[c] = on != 1;
  // Kill runs opposite to the controls above, being enabled only during a transmission.
  enabled_[ControlId::Kill] = on == 1;
}

// The file is recorded even when the scripted result is false, so a test can check which file was
// asked for in a failed start.
bool RecordingConsole::openInTextViewer(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  viewed_.push_back(file);
  return viewerStarts_;
}

// Returns what setSelection scripted. It is not checked against the pane's text, so changing the
// pane leaves the selection as it was.
std::string RecordingConsole::selectedText(PaneId pane) const {
  std::lock_guard lock(mutex_);
  auto it = selections_.find(pane);
  return it == selections_.end() ? std::string() : it->second;
}

void RecordingConsole::setFocus(PaneId pane) {
  std::lock_guard lock(mutex_);
  focus_ = pane;
}

void RecordingConsole::setPaneFont(const PaneFont& font) {
  std::lock_guard lock(mutex_);
  font_ = font;
}

void RecordingConsole::setUpperCaseInput(bool on) {
  std::lock_guard lock(mutex_);
  upperCase_ = on;
}

// Writes the same map as showTransmitState, so the later of the two calls decides what
// controlEnabled reports.
void RecordingConsole::setControlEnabled(ControlId control, bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_[control] = enabled;
}

void RecordingConsole::setControlVisible(ControlId control, bool visible) {
  std::lock_guard lock(mutex_);
  controlVisible_[control] = visible;
}

void RecordingConsole::setControlChecked(ControlId control, bool checked) {
  std::lock_guard lock(mutex_);
  checked_[control] = checked;
}

void RecordingConsole::setControlText(ControlId control, std::string_view text) {
  std::lock_guard lock(mutex_);
  texts_[control] = std::string(text);
}

void RecordingConsole::setCompactLayout(bool compact) {
  std::lock_guard lock(mutex_);
  compact_ = compact;
}

void RecordingConsole::setDisplaySize(int width, int height) {
  std::lock_guard lock(mutex_);
  displaySize_ = {width, height};
}

// Only the newest picture is kept; the count tells a test whether another one arrived, even an
// identical one.
void RecordingConsole::showConstellation(const ConstellationPicture& picture) {
  std::lock_guard lock(mutex_);
  picture_ = picture;
  ++pictures_;
}

// The question is recorded whether or not an answer is queued. An answer queued as Cancel and an
// empty queue look the same to the caller.
MessageBoxAnswer RecordingConsole::askYesNoCancel(std::string_view text, std::string_view caption) {
  std::lock_guard lock(mutex_);
  questions_.push_back({std::string(text), std::string(caption)});
  return takeFront(answers_, MessageBoxAnswer::Cancel);
}

// An empty result means the operator cancelled. A test can queue one between two real choices to
// script a cancel in the middle of a sequence.
std::optional<std::filesystem::path> RecordingConsole::chooseFileToOpen(const OpenFileRequest& request) {
  std::lock_guard lock(mutex_);
  fileRequests_.push_back(request);
  return takeFront(fileChoices_, std::optional<std::filesystem::path>());
}

// The initial font is neither recorded nor returned; with nothing queued the result is empty, not
// the font passed in.
std::optional<StoredLogFont> RecordingConsole::chooseFont(const StoredLogFont&) {
  std::lock_guard lock(mutex_);
  return takeFront(fontChoices_, std::optional<StoredLogFont>());
}

void RecordingConsole::setClipboardText(std::string_view text) {
  std::lock_guard lock(mutex_);
  clipboard_ = std::string(text);
}

void RecordingConsole::launchOnScreenKeyboard() {
  std::lock_guard lock(mutex_);
  ++keyboardLaunches_;
}

void RecordingConsole::soundEomAlarm(bool) {
  std::lock_guard lock(mutex_);
  ++alarms_;
}

// The setup object is left untouched; only the scripted result, false by default, and the run
// count matter.
bool RecordingConsole::runSoundDeviceSetup(SoundDeviceSetup&) {
  std::lock_guard lock(mutex_);
  ++soundSetupRuns_;
  return soundSetupAccepted_;
}

void RecordingConsole::requestClose() {
  std::lock_guard lock(mutex_);
  ++closeRequests_;
}

// Marking the window absent keeps what was already recorded, and the readers still return it; only
// later pane and status writes are dropped.
void RecordingConsole::setMainWindowExists(bool exists) {
  std::lock_guard lock(mutex_);
  windowExists_ = exists;
}

void RecordingConsole::setViewerStarts(bool starts) {
  std::lock_guard lock(mutex_);
  viewerStarts_ = starts;
}

void RecordingConsole::setSelection(PaneId pane, std::string_view text) {
  std::lock_guard lock(mutex_);
  selections_[pane] = std::string(text);
}

void RecordingConsole::queueAnswer(MessageBoxAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

void RecordingConsole::queueFileChoice(std::optional<std::filesystem::path> file) {
  std::lock_guard lock(mutex_);
  fileChoices_.push_back(std::move(file));
}

void RecordingConsole::queueFontChoice(std::optional<StoredLogFont> font) {
  std::lock_guard lock(mutex_);
  fontChoices_.push_back(font);
}

void RecordingConsole::setSoundSetupAccepted(bool accepted) {
  std::lock_guard lock(mutex_);
  soundSetupAccepted_ = accepted;
}

std::vector<RecordedBox> RecordingConsole::boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

std::vector<std::string> RecordingConsole::eventMessages() const {
  // paneText does its own locking, so no lock may be held here. The parsing then works on a
  // private copy.
  const std::string pane = paneText(PaneId::Event);
  // Each line is "Mmm-dd-yyyy hh:mm:ss: text\r\n"; the stamp is 20 characters plus ": ".
  std::vector<std::string> messages;
  std::size_t pos = 0;
  while (pos < pane.size()) {
    std::size_t end = pane.find("\r\n", pos);
    // The line end stays part of the message, and stepping past both its characters ensures that
    // pos advances. A last line without one runs to the end of the text.
    end = (end == std::string::npos) ? pane.size() : end + 2;
    std::string line = pane.substr(pos, end - pos);
    // "Dec-15-2026 04:06:01: OK\r\n" is 26 characters long and yields "OK\r\n". A line under 22
    // characters cannot hold the whole prefix and is returned unchanged.
    messages.push_back(line.size() >= 22 ? line.substr(22) : line);
    pos = end;
  }
  return messages;
}

int RecordingConsole::paneVisible(PaneId pane) const {
  std::lock_guard lock(mutex_);
  return flagOf(visible_, pane);
}

std::vector<std::filesystem::path> RecordingConsole::viewedFiles() const {
  std::lock_guard lock(mutex_);
  return viewed_;
}

std::vector<RecordedQuestion> RecordingConsole::questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

std::vector<OpenFileRequest> RecordingConsole::fileRequests() const {
  std::lock_guard lock(mutex_);
  return fileRequests_;
}

int RecordingConsole::controlEnabled(ControlId control) const {
  std::lock_guard lock(mutex_);
  return flagOf(enabled_, control);
}

int RecordingConsole::controlVisible(ControlId control) const {
  std::lock_guard lock(mutex_);
  return flagOf(controlVisible_, control);
}

int RecordingConsole::controlChecked(ControlId control) const {
  std::lock_guard lock(mutex_);
  return flagOf(checked_, control);
}

std::string RecordingConsole::controlText(ControlId control) const {
  std::lock_guard lock(mutex_);
  auto it = texts_.find(control);
  return it == texts_.end() ? std::string() : it->second;
}

std::optional<PaneId> RecordingConsole::focus() const {
  std::lock_guard lock(mutex_);
  return focus_;
}

std::optional<PaneFont> RecordingConsole::paneFont() const {
  std::lock_guard lock(mutex_);
  return font_;
}

bool RecordingConsole::upperCaseInput() const {
  std::lock_guard lock(mutex_);
  return upperCase_;
}

// Empty until setCompactLayout is first called, which lets a test tell "never set" from an
// explicit false.
std::optional<bool> RecordingConsole::compactLayout() const {
  std::lock_guard lock(mutex_);
  return compact_;
}

std::pair<int, int> RecordingConsole::displaySize() const {
  std::lock_guard lock(mutex_);
  return displaySize_;
}

ConstellationPicture RecordingConsole::lastPicture() const {
  std::lock_guard lock(mutex_);
  return picture_;
}

int RecordingConsole::pictureCount() const {
  std::lock_guard lock(mutex_);
  return pictures_;
}

std::string RecordingConsole::clipboardText() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

int RecordingConsole::keyboardLaunches() const {
  std::lock_guard lock(mutex_);
  return keyboardLaunches_;
}

int RecordingConsole::alarms() const {
  std::lock_guard lock(mutex_);
  return alarms_;
}

int RecordingConsole::soundSetupRuns() const {
  std::lock_guard lock(mutex_);
  return soundSetupRuns_;
}

int RecordingConsole::closeRequests() const {
  std::lock_guard lock(mutex_);
  return closeRequests_;
}

// Forgets recorded output but keeps the test's script: queued answers, selections and the window
// and viewer settings. Counters, the last picture, font and clipboard also stay, so compare counts
// with a value read beforehand. Held boxes are not released either; that takes holdBoxes(false).
void RecordingConsole::clear() {
  std::lock_guard lock(mutex_);
  boxes_.clear();
  panes_.clear();
  visible_.clear();
  fields_.clear();
  viewed_.clear();
  enabled_.clear();
  controlVisible_.clear();
  checked_.clear();
  texts_.clear();
  questions_.clear();
  fileRequests_.clear();
  focus_.reset();
}

}  // namespace rqvel
