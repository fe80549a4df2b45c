#include "console_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QThread>
#include <thread>

#include "alarm_tones.h"
#include "app_icon.h"
#include "command_box.h"
#include "constellation_widget.h"
#include "control_tips.h"
#include "pane_fonts.h"
#include "pane_text.h"
#include "radio/radio_models.h"
#include "text_pane.h"
#include "waterfall_widget.h"

namespace rqvel {
namespace {

constexpr const char* kCaption = "RQ-VEL v2.00 Build 1.0.0.0. (DFE TB#1.0.0.3.)";
constexpr const char* kFieldTextProperty = "rqvelFieldText";

QString latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList itemsOf(std::initializer_list<const char*> items) {
  QStringList list;
  for (const char* item : items) list << QString::fromLatin1(item);
  return list;
}

// The caption, and the station folder when there is one (several stations may run side by
// side), the home folder written "~".
QString titleFor(const std::filesystem::path& stationDir) {
  QString title = QString::fromLatin1(kCaption);
  if (stationDir.empty()) return title;
  std::error_code error;
  QString folder = QString::fromStdString(std::filesystem::absolute(stationDir, error).lexically_normal().string());
  if (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  const QString home = QDir::homePath();
  if (home.size() > 1 && (folder == home || folder.startsWith(home + '/'))) folder = "~" + folder.mid(home.size());
  return title + QString::fromUtf8(" \u2014 ") + folder;
}

// The controls a transmission disables (and its end enables again).
constexpr ControlId kTransmitLocked[] = {
    ControlId::SoundSetup, ControlId::RxTx, ControlId::TcpIp, ControlId::StatusButton, ControlId::CtPt,
    ControlId::Send,       ControlId::SendHl, ControlId::SendFile, ControlId::Inc, ControlId::Dec,
    ControlId::Int,        ControlId::Reset, ControlId::PttSelector, ControlId::RigSelector};

}  // namespace

ConsoleWindow::ConsoleWindow(std::filesystem::path stationDir, QWidget* parent)
    : QWidget(parent), stationDir_(std::move(stationDir)), alarm_(std::make_unique<AlarmTones>()) {
  setWindowTitle(titleFor(stationDir_));
  setWindowIcon(rqvelIcon());
  setObjectName("ConsoleWindow");
  QFontMetrics metrics(font());
  baseX_ = (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
  baseY_ = metrics.height();
  buildControls();
  fillSelectors();
  const QSize size = pixelRect({0, 0, kDialogWidthDlu, kDialogHeightDlu}).size();
  resize(size);
  setMinimumSize(size);
  setAcceptDrops(true);
  sizeGrip_ = new QSizeGrip(this);
  sizeGrip_->resize(sizeGrip_->sizeHint());
  static_cast<QCheckBox*>(control(int(ControlId::WaterfallShown)))->setChecked(true);
  recordLayout();
  loadWaterfallChoice();
  refreshTimer_.setInterval(kRefreshMs);
  connect(&refreshTimer_, &QTimer::timeout, this, [this] {
    refreshTimer_.setInterval(kRefreshMs);
    emit displayRefreshDue();
  });
  auto* about = new QAction(tr("&About RQ-VEL"), this);
  about->setShortcut(Qt::Key_F1);
  connect(about, &QAction::triggered, this, &ConsoleWindow::showAboutBox);
  addAction(about);
}

// Runs while the members are still whole, since calls served during retire() may use the widgets
// and the stored texts.
ConsoleWindow::~ConsoleWindow() { retire(); }

QRect ConsoleWindow::pixelRect(const Rect& dlu) const {
  const Rect r = dialogUnitsToPixels(dlu, baseX_, baseY_);
  return {r.x, r.y, r.w, r.h};
}

void ConsoleWindow::buildControls() {
  for (const ControlSpec& spec : windowControls()) {
    QWidget* widget = makeControl(spec);
    widget->setGeometry(pixelRect(spec.dialogUnits));
    if (spec.hidden) widget->hide();
    if (spec.disabled) widget->setEnabled(false);
    if (const ControlTip* tip = findControlTip(spec.id)) widget->setToolTip(QString::fromStdString(controlTipText(*tip)));
    controls_[spec.id] = widget;
    wireControl(spec, widget);
    if (spec.kind != WidgetKind::Group) layout_.push_back({widget, spec.anchor, {}});
  }
  // Group boxes are drawn beneath the controls they frame.
  for (QGroupBox* group : {receiveGroup_, configureGroup_, transmitGroup_}) {
    group->lower();
    layout_.push_back({group, findControlSpec(group == configureGroup_ ? int(ControlId::ConfigureGroup)
                                                                      : (group == receiveGroup_ ? kLabelIds : kLabelIds + 3))
                                  ->anchor,
                       {}});
  }
  ruler_->setFocusPolicy(Qt::NoFocus);
  ruler_->setReadOnly(true);
  ruler_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ruler_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ruler_->viewport()->setCursor(Qt::ArrowCursor);
  ruler_->setContextMenuPolicy(Qt::PreventContextMenu);
  // Received text and event lines wrap; the transmit pane keeps its columns under the ruler.
  for (TextPane* p : {receivePane_, eventPane_}) {
    p->setReadOnly(true);
    p->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  }
  transmitPane_->setCharacterLimit(kTransmitPaneLimit);
  // The ruler follows the transmit pane sideways so its marks stay over the columns.
  connect(transmitPane_->horizontalScrollBar(), &QScrollBar::valueChanged, ruler_->horizontalScrollBar(),
          &QScrollBar::setValue);
  connect(transmitPane_, &TextPane::limitExceeded, this,
          [this] { QTimer::singleShot(0, this, [this] { emit textLimitExceeded(PaneId::Transmit); }); });
  connect(commandBox_, &CommandBox::limitExceeded, this,
          [this] { QTimer::singleShot(0, this, [this] { emit textLimitExceeded(PaneId::CommandBox); }); });
  for (auto& [id, widget] : controls_) {
    widget->installEventFilter(this);
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) text->viewport()->installEventFilter(this);
  }
}

QWidget* ConsoleWindow::makeControl(const ControlSpec& spec) {
  const QString label = latin1(spec.label);
  switch (spec.kind) {
    case WidgetKind::Button: {
      auto* b = new QPushButton(label, this);
      b->setAutoDefault(false);
      return b;
    }
    case WidgetKind::CheckBox: return new QCheckBox(label, this);
    case WidgetKind::Radio: return new QRadioButton(label, this);
    case WidgetKind::Selector: return new QComboBox(this);
    case WidgetKind::Edit: return new QLineEdit(this);
    case WidgetKind::Label: {
      auto* l = new QLabel(label, this);
      l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      return l;
    }
    case WidgetKind::Field: {
      auto* f = new QLabel(label, this);
      if (spec.id == int(StatusFieldId::ControlMode)) {
        QFont bold = f->font();
        bold.setBold(true);
        f->setFont(bold);
        f->setAlignment(Qt::AlignCenter);
      } else {
        f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        f->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        f->setIndent(3);
      }
      f->setTextInteractionFlags(Qt::NoTextInteraction);
      return f;
    }
    case WidgetKind::Group: {
      auto* g = new QGroupBox(label, this);
      if (spec.id == int(ControlId::ConfigureGroup)) configureGroup_ = g;
      else if (spec.id == kLabelIds) receiveGroup_ = g;
      else transmitGroup_ = g;
      return g;
    }
    case WidgetKind::Pane: {
      auto* p = new TextPane(this);
      switch (PaneId(spec.id)) {
        case PaneId::Receive: receivePane_ = p; break;
        case PaneId::Transmit: transmitPane_ = p; break;
        case PaneId::Ruler: ruler_ = p; break;
        default: eventPane_ = p; break;
      }
      return p;
    }
    case WidgetKind::CommandBox: return commandBox_ = new CommandBox(this);
    case WidgetKind::Display: return display_ = new ConstellationWidget(this);
    case WidgetKind::Waterfall: return waterfall_ = new WaterfallWidget(this);
  }
  return new QWidget(this);
}

void ConsoleWindow::fillSelectors() {
  const QStringList bauds = itemsOf({"0", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "240000"});
  QStringList rigs;
  for (std::string_view text : offeredRadioModelTexts()) rigs << latin1(text);
  const std::pair<ControlId, QStringList> lists[] = {
      {ControlId::FramingSelector, itemsOf({"ASYNC_EOM", "SYNC_EOM", "SYNC_NOE"})},
      {ControlId::ModemSelector, itemsOf({"MS110A"})},
      {ControlId::CarrierSelector, itemsOf({"1800", "1650", "1500"})},
      {ControlId::RigSelector, rigs},
      {ControlId::PttSelector, itemsOf({"CAT ONLY", "CAT&RS232", "RS232", "EXTERNAL", "HAMLIB"})},
      {ControlId::DataBaudSelector, bauds},
      {ControlId::CatBaudSelector, bauds},
      {ControlId::CatFramingSelector, itemsOf({"8N1", "8N2", "8O1", "8O2", "7E1", "7E2", "7O1", "7O2"})},
      {ControlId::DisplayScaleSelector, itemsOf({"250", "500", "750", "1000", "1250", "1500", "2000", "3000", "4000", "5000"})},
      {ControlId::GainSelector, itemsOf({"100", "125", "150"})},
  };
  for (const auto& [id, items] : lists) {
    // at() throws if the id is not in the table, and the static_cast does not check the type, so
    // each id listed above has to be a Selector there.
    auto* combo = static_cast<QComboBox*>(controls_.at(int(id)));
    combo->addItems(items);
    // Filling an empty combo box selects its first item; -1 clears that, so no value appears
    // chosen before one has been set.
    combo->setCurrentIndex(-1);
  }
}

void ConsoleWindow::wireControl(const ControlSpec& spec, QWidget* widget) {
  const auto id = ControlId(spec.id);
  if (id == ControlId::WaterfallShown) {
    // The window's own choice: nothing for the console to decide.
    auto* box = static_cast<QCheckBox*>(widget);
    connect(box, &QCheckBox::clicked, this, [this](bool checked) {
      setWaterfallShown(checked);
      saveWaterfallChoice();
    });
  } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
    connect(radio, &QRadioButton::clicked, this, [this, id] { emit checkBoxClicked(id); });
  } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
    connect(box, &QCheckBox::clicked, this, [this, id] { emit checkBoxClicked(id); });
  } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
    connect(button, &QPushButton::clicked, this, [this, id] { emit buttonPressed(id); });
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    connect(combo, &QComboBox::activated, this, [this, id, combo](int index) { emit selectorChosen(id, combo->itemText(index)); });
  }
}

// --- layout ---

void ConsoleWindow::recordLayout() {
  // Makes the present geometry the new base for resizing. Call it after any move that does not
  // come from applyLayout, or the next resize puts the widgets back where they were.
  for (LayoutEntry& entry : layout_) entry.base = entry.widget->geometry();
  recordedSize_ = size();
  placeSizeGrip();
}

// Places each widget from its recorded base and the total change in window size, not from where it
// stands now, so many small resizes add up to no drift. Recorded at 800 wide and now 860, dx is 60
// however many steps led there.
void ConsoleWindow::applyLayout() {
  // The size is invalid until the first recordLayout, and before that there is no base to work
  // from.
  if (!recordedSize_.isValid()) return;
  const int dx = width() - recordedSize_.width(), dy = height() - recordedSize_.height();
  // Holds back painting until the whole set has moved, so half-moved layouts are not drawn.
  setUpdatesEnabled(false);
  for (const LayoutEntry& entry : layout_) {
    const Rect r = anchoredRect({entry.base.x(), entry.base.y(), entry.base.width(), entry.base.height()}, entry.anchor, dx, dy);
    entry.widget->setGeometry(r.x, r.y, r.w, r.h);
  }
  setUpdatesEnabled(true);
  placeSizeGrip();
}

void ConsoleWindow::placeSizeGrip() {
  if (!sizeGrip_) return;
  sizeGrip_->move(width() - sizeGrip_->width(), height() - sizeGrip_->height());
  // A maximized window cannot be dragged larger, so the grip is hidden until it is restored.
  sizeGrip_->setVisible(!isMaximized());
  sizeGrip_->raise();
}

void ConsoleWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyLayout();
}

void ConsoleWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) placeSizeGrip();
}

// Shows either the configure controls or those meant for the compact layout. Configure controls
// that the table marks hidden are skipped, so opening the area does not reveal them.
void ConsoleWindow::showConfigureArea(bool shown) {
  for (const ControlSpec& spec : windowControls()) {
    if (spec.area == Area::Configure && !spec.hidden) controls_.at(spec.id)->setVisible(shown);
    if (spec.area == Area::CompactOnly) controls_.at(spec.id)->setVisible(!shown);
  }
}

void ConsoleWindow::setCompactLayout(bool compact) {
  onWindowThread([&] {
    if (compact != compact_) {
      // The receive group reaches down to where the Configure group ended, the receive pane grows
      // with it (the waterfall stays at the group's bottom), and going back takes exactly that
      // growth away again.
      int grown = -compactGrowth_;
      if (compact) grown = compactGrowth_ = configureGroup_->geometry().bottom() - receiveGroup_->geometry().bottom();
      receiveGroup_->setGeometry(receiveGroup_->geometry().adjusted(0, 0, 0, grown));
      receivePane_->setGeometry(receivePane_->geometry().adjusted(0, 0, 0, grown));
      waterfall_->move(waterfall_->x(), waterfall_->y() + grown);
    }
    showConfigureArea(!compact);
    compact_ = compact;
    recordLayout();
  });
}

// Hidden, the waterfall takes its band with it: the Configure and Transmit groups move up by
// it and the window gets that much shorter (a small screen has room for the rest).
void ConsoleWindow::setWaterfallShown(bool shown) {
  if (shown == waterfallShown()) return;
  const int configureTop = findControlSpec(int(ControlId::ConfigureGroup))->dialogUnits.y;
  const int band = pixelRect({0, 0, 0, configureTop}).height() -
                   pixelRect({0, 0, 0, configureTop - kWaterfallBandDlu}).height();
  const int delta = shown ? band : -band;
  for (const LayoutEntry& entry : layout_) {
    const ControlSpec* spec = findControlSpec(idOf(entry.widget));
    if (spec && (spec->area == Area::Configure || spec->area == Area::Transmit))
      entry.widget->move(entry.widget->x(), entry.widget->y() + delta);
  }
  receiveGroup_->setGeometry(receiveGroup_->geometry().adjusted(0, 0, 0, delta));
  waterfall_->setVisible(shown);
  static_cast<QCheckBox*>(control(int(ControlId::WaterfallShown)))->setChecked(shown);
  // Recorded at the size about to be set, so that the resize itself moves nothing.
  const QSize target(width(), height() + delta);
  recordLayout();
  recordedSize_ = target;
  setMinimumSize(minimumWidth(), minimumHeight() + delta);
  resize(target);
  placeSizeGrip();
}

bool ConsoleWindow::waterfallShown() const { return !waterfall_->isHidden(); }

void ConsoleWindow::showSpectrum(const std::vector<SpectrumRow>& rows, int carrierHz,
                                 std::optional<double> frequencyErrorHz) {
  waterfall_->addRows(rows);
  waterfall_->setMarks(carrierHz, frequencyErrorHz);
}

void ConsoleWindow::setDisplaySize(int width, int height) {
  onWindowThread([&] {
    display_->resize(width, height);
    // Brings the next refresh forward to about 10 ms so the picture soon fits the new size; the
    // timeout handler then restores the normal interval. A stopped timer stays stopped.
    refreshTimer_.setInterval(10);
  });
}

void ConsoleWindow::startDisplayTimer() { refreshTimer_.start(); }

// --- controls ---

QWidget* ConsoleWindow::control(int id) const {
  auto it = controls_.find(id);
  // An id without a widget gives null, which the setters for single controls test before use.
  return it == controls_.end() ? nullptr : it->second;
}

// The cast also gives null for the command box, a QLineEdit and not a TextPane, which is why
// callers test for it separately.
TextPane* ConsoleWindow::pane(PaneId id) const { return qobject_cast<TextPane*>(control(int(id))); }

int ConsoleWindow::idOf(const QObject* widget) const {
  for (const auto& [id, w] : controls_)
    if (w == widget) return id;
  // 0 stands for a widget that is not in the table.
  return 0;
}

QWidget* ConsoleWindow::paneWidget(PaneId pane) const { return control(int(pane)); }

QLabel* ConsoleWindow::field(StatusFieldId id) const { return qobject_cast<QLabel*>(control(int(id))); }

// These three panes have no widget and are plain strings, holding bytes as given without
// conversion to display text. Null sends the caller on to the visible panes. The method is const
// yet hands out writable pointers, so the strings have to be mutable members.
std::string* ConsoleWindow::hiddenStore(PaneId pane) const {
  switch (pane) {
    case PaneId::LastMessage: return &lastMessage_;
    case PaneId::LastSent: return &lastSent_;
    case PaneId::SendHlWork: return &sendHlWork_;
    default: return nullptr;
  }
}

void ConsoleWindow::setControlEnabled(ControlId c, bool enabled) {
  onWindowThread([&] {
    if (QWidget* w = control(int(c))) w->setEnabled(enabled);
  });
}

void ConsoleWindow::setControlVisible(ControlId c, bool visible) {
  onWindowThread([&] {
    if (QWidget* w = control(int(c))) w->setVisible(visible);
  });
}

void ConsoleWindow::setControlChecked(ControlId c, bool checked) {
  onWindowThread([&] {
    if (auto* b = qobject_cast<QAbstractButton*>(control(int(c)))) b->setChecked(checked);
  });
}

void ConsoleWindow::setControlText(ControlId c, std::string_view text) {
  onWindowThread([&] {
    QWidget* w = control(int(c));
    const QString shown = latin1(text);
    // The match is exact, case included. A text that is not in the list gives index -1, which
    // leaves the box with nothing selected.
    if (auto* combo = qobject_cast<QComboBox*>(w)) combo->setCurrentIndex(combo->findText(shown, Qt::MatchExactly));
    else if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(shown);
    else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(shown);
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(shown);
  });
}

// --- panes and fields ---

bool ConsoleWindow::mainWindowExists() const { return exists_; }

void ConsoleWindow::appendToPane(PaneId id, std::string_view text) {
  onWindowThread([&] {
    if (std::string* store = hiddenStore(id)) store->append(text);
    else if (TextPane* p = pane(id)) p->appendConsoleText(text);
    else if (id == PaneId::CommandBox) commandBox_->setConsoleText(commandBox_->consoleText() + std::string(text));
  });
}

std::string ConsoleWindow::paneText(PaneId id) const {
  std::string text;
  // The lambda fills the local `text` by reference, so it must have run before the return below.
  onWindowThread([&] {
    if (const std::string* store = hiddenStore(id)) text = *store;
    else if (const TextPane* p = pane(id)) text = p->consoleText();
    else if (id == PaneId::CommandBox) text = commandBox_->consoleText();
  });
  return text;
}

void ConsoleWindow::setPaneText(PaneId id, std::string_view text) {
  onWindowThread([&] {
    if (std::string* store = hiddenStore(id)) store->assign(text);
    else if (TextPane* p = pane(id)) p->setConsoleText(text);
    else if (id == PaneId::CommandBox) commandBox_->setConsoleText(text);
  });
}

void ConsoleWindow::insertIntoPane(PaneId id, std::size_t position, std::string_view text) {
  onWindowThread([&] {
    // std::string::insert throws when the position is past the end, so it is limited to the size:
    // position 10 in a 4-byte store appends. The command box has no branch here, so inserting into
    // it does nothing.
    if (std::string* store = hiddenStore(id)) store->insert(std::min(position, store->size()), text);
    else if (TextPane* p = pane(id)) p->insertConsoleText(position, text);
  });
}

void ConsoleWindow::setPaneVisible(PaneId id, bool visible) {
  onWindowThread([&] {
    if (QWidget* w = paneWidget(id)) w->setVisible(visible);
  });
}

std::string ConsoleWindow::selectedText(PaneId id) const {
  std::string text;
  onWindowThread([&] {
    // The hidden stores have no selection, so asking for theirs gives an empty string.
    if (const TextPane* p = pane(id)) text = p->selectedConsoleText();
    else if (id == PaneId::CommandBox) text = consoleText(commandBox_->selectedText());
  });
  return text;
}

void ConsoleWindow::setFocus(PaneId id) {
  onWindowThread([&] {
    if (QWidget* w = paneWidget(id)) w->setFocus(Qt::OtherFocusReason);
  });
}

void ConsoleWindow::setPaneFont(const PaneFont& font) {
  onWindowThread([&] {
    const QFont q = paneQFont(font);
    // The ruler has to share the transmit pane's font or its marks would not line up with the
    // columns. The event pane keeps its own font.
    for (TextPane* p : {receivePane_, transmitPane_, ruler_}) p->setFont(q);
  });
}

void ConsoleWindow::setUpperCaseInput(bool on) {
  onWindowThread([&] { transmitPane_->setUpperCaseTyping(on); });
}

// A field is one line: the receiver's state texts end in CR LF ("PREAM7\r\n"), and a second,
// empty line pushed the first out of the top of the frame. The text as given is kept for
// reading back.
void ConsoleWindow::putFieldText(QLabel* f, std::string_view text) {
  std::string_view line = text;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  QString shown = shownText(line);
  shown.replace('\n', ' ');
  f->setText(shown);
  f->setProperty(kFieldTextProperty, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

void ConsoleWindow::setStatusField(StatusFieldId id, std::string_view text) {
  onWindowThread([&] {
    if (QLabel* f = field(id)) putFieldText(f, text);
  });
}

std::string ConsoleWindow::statusField(StatusFieldId id) const {
  std::string text;
  onWindowThread([&] {
    const QLabel* f = field(id);
    if (!f) return;
    const QVariant given = f->property(kFieldTextProperty);
    text = given.isValid() ? given.toByteArray().toStdString() : consoleText(f->text());
  });
  return text;
}

void ConsoleWindow::showTransmitState(int on) {
  onWindowThread([&] {
    putFieldText(field(StatusFieldId::Status), on == 1 ? kStatusTransmit : kStatusIdle);
    for (ControlId c : kTransmitLocked) control(int(c))->setEnabled(on != 1);
    QWidget* kill = control(int(ControlId::Kill));
    kill->setEnabled(on == 1);
    if (on == 1) kill->setFocus(Qt::OtherFocusReason);
    else transmitPane_->setFocus(Qt::OtherFocusReason);
  });
}

void ConsoleWindow::showConstellation(const ConstellationPicture& picture) {
  onWindowThread([&] { display_->showPicture(picture); });
}

void ConsoleWindow::repaint() {
  // update() only schedules a paint for the event loop, so several requests in a row can merge
  // into one.
  onWindowThread([&] { update(); });
}

// --- life ---

void ConsoleWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // mainWindowExists() answers true from the first time the window is shown until retire().
  exists_ = true;
}

// Ends the window's service to other threads: marks it gone, then serves calls until none is in
// flight. A bare wait would not do, because the posted calls need this thread to run them. Call it
// on the window's own thread.
void ConsoleWindow::retire() {
  exists_ = false;
  while (callsInFlight_.load() != 0) {
    servePendingCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  refreshTimer_.stop();
}

// Delivers only queued calls to this window, not input or paint events, so the operator cannot set
// off new commands while it is closing.
void ConsoleWindow::servePendingCalls() { QCoreApplication::sendPostedEvents(this, QEvent::MetaCall); }

}  // namespace rqvel
