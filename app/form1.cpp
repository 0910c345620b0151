/*
 * Shows a fixed-size window that lists the archives found in a folder, offers three ways to treat
 * cellgroups, and runs the export on START. The constructor makes the controls before Form_Load,
 * which checks an option and fills the list. A run executes inside the click handler, on the GUI
 * thread, and is given the window itself so that it can read the choice, mark a row and ask
 * KeepRunning whether to go on. The running_ and close_requested_ flags tie that handler to
 * closeEvent: a close during a run is only noted, and the program shuts down once ExportRun has
 * returned.
 */
#include "app/form1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "platform/shutdown.h"

namespace vastrel {
namespace {

// The window is laid out in twips; 15 twips make one pixel at 96 dpi.
constexpr int Px(int twips) { return twips / 15; }
// Each value is divided on its own and loses its remainder, so layout numbers should stay
// multiples of 15: (720, 600, 3735, 255) becomes (48, 40, 249, 17).
QRect TwipRect(int left, int top, int width, int height) {
  return QRect(Px(left), Px(top), Px(width), Px(height));
}

const QColor kWindowBack(63, 82, 105);
const QColor kWindowText(224, 224, 224);
const QColor kShapeFill(50, 51, 71);
const QColor kListBack(169, 191, 222);
const QColor kButtonBack(224, 224, 224);
const QColor kWhite(255, 255, 255);

// Tahoma where it is installed; fontconfig falls back to the system's sans otherwise.
QFont Tahoma(double points) {
  QFont font(QStringLiteral("Tahoma"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(true);
  return font;
}

// Sets three roles for each colour because widgets paint from different ones: a list from Base and
// Text, a button from Button and ButtonText, a label from Window and WindowText.
void Colour(QWidget* widget, QColor back, QColor text) {
  QPalette palette = widget->palette();
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
    palette.setColor(role, back);
  }
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(role, text);
  }
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// The filled rounded rectangle behind the label, the list and START.
class Shape : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kShapeFill);
    painter.drawRoundedRect(rect(), 16, 16);
  }
};

template <typename T>
T* Place(QWidget* parent, const char* name, QRect geometry) {
  T* widget = new T(parent);  // owned by its parent, as every Qt child
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  return widget;
}

// Input of the user's, which the window does not take while a run is in progress.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Drops the user's input to the window (its boxes, windows of their own, still get theirs).
// processEvents cannot do this by itself: excluding user input holds back the window system's
// close as well, so a window closed during a long describer run would not close until its end.
class Form1::InputBlocker : public QObject {
 public:
  // Installed on the application, the filter sees events for every child widget, and it lasts
  // exactly as long as this object does.
  explicit InputBlocker(Form1* form) : form_(form) { qApp->installEventFilter(this); }
  ~InputBlocker() override { qApp->removeEventFilter(this); }

 protected:
  // Returning true drops the event before the widget gets it. A message box is its own window(),
  // so the comparison lets its input through, and a close event is not in IsUserInput's list, so
  // it still reaches closeEvent.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QWidget* widget = qobject_cast<QWidget*>(watched);
    return widget && widget->window() == form_ && IsUserInput(event->type());
  }

 private:
  Form1* form_;
};

Form1::Form1(std::string app_folder, Prompts& prompts, QWidget* parent)
    : QWidget(parent), prompts_(prompts), unzipper_(prompts) {
  BuildControls();
  Form_Load(std::move(app_folder));
}

Form1::~Form1() = default;

void Form1::BuildControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromLatin1(kAppTitle.data(), kAppTitle.size()));
  // CustomizeWindowHint turns off the default title bar buttons, so only the title and the close
  // button are asked for.
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  setFixedSize(Px(6045), Px(10800));
  setFont(Tahoma(9));
  Colour(this, kWindowBack, kWindowText);

  // Made first because later siblings are stacked above earlier ones; made after them, it would
  // cover the label, the list and START.
  Place<Shape>(this, "Shape_step1", TwipRect(240, 240, 5415, 8535));
  Lbl_2 = Place<QLabel>(this, "Lbl_2", TwipRect(720, 600, 3735, 255));
  Lbl_2->setText(QStringLiteral("List of .SCN files found:"));
  Lbl_2->setFont(Tahoma(9.75));
  Colour(Lbl_2, kShapeFill, kWhite);
  List_filenames = Place<QListWidget>(this, "List_filenames", TwipRect(720, 960, 4455, 6990));
  Colour(List_filenames, kListBack, Qt::black);
  Cmd_start = Place<QPushButton>(this, "Cmd_start", TwipRect(3960, 8160, 1095, 375));
  Cmd_start->setText(QStringLiteral("START"));
  // Each row holds the address of a member pointer, which the loop fills with the button it makes.
  // Radio buttons with the same parent exclude one another by default, so no button group is
  // needed.
  struct Option {
    QRadioButton** field;
    const char* name;
    const char* caption;
    QRect geometry;
  };
  const Option options[] = {
      {&Option_use, "Option_use", "Always unzip and use the cellgroups found in mission files",
       TwipRect(240, 9000, 5415, 375)},
      {&Option_ignore, "Option_ignore",
       "Ignore cellgroups found in mission files and create new ones",
       TwipRect(240, 9360, 5655, 375)},
      {&Option_ask, "Option_ask", "Ask what to do for each cellgroups found ",
       TwipRect(240, 9720, 3975, 375)},
  };
  for (const Option& option : options) {
    QRadioButton* button = Place<QRadioButton>(this, option.name, option.geometry);
    button->setText(QString::fromLatin1(option.caption));
    button->setFont(Tahoma(8.25));
    Colour(button, kWindowBack, kWhite);
    *option.field = button;
  }
  Cmd_exit = Place<QPushButton>(this, "Cmd_exit", TwipRect(4560, 10200, 1095, 375));
  Cmd_exit->setText(QStringLiteral("EXIT"));
  for (QPushButton* button : {Cmd_start, Cmd_exit}) {
    button->setFont(Tahoma(9.75));
    Colour(button, kButtonBack, Qt::black);
    // Undoes the fill that Colour switched on, leaving the button's background to the style.
    button->setAutoFillBackground(false);
    button->setAutoDefault(true);  // Enter presses the focused button, as Space does
  }
  Lbl_2->setFocusPolicy(Qt::NoFocus);
  // Each call puts its second widget straight after its first, so the calls must follow the chain
  // from start to end.
  setTabOrder(List_filenames, Cmd_start);
  setTabOrder(Cmd_start, Cmd_exit);
  setTabOrder(Cmd_exit, Option_ignore);
  setTabOrder(Option_ignore, Option_use);
  setTabOrder(Option_use, Option_ask);
  connect(Cmd_start, &QPushButton::clicked, this, &Form1::Cmd_start_Click);
  connect(Cmd_exit, &QPushButton::clicked, this, &Form1::Cmd_exit_Click);
  List_filenames->setFocus();
  // There may be no primary screen. On an available area of 1920 by 1040 at the origin, the 403 by
  // 720 window moves to (959 - 201, 519 - 359), which is (758, 160).
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void Form1::Form_Load(std::string app_folder) {
  Option_use->setChecked(true);
  // The empty test must come first, since back() on an empty string is undefined.
  if (app_folder.empty() || app_folder.back() != '/') app_folder += '/';
  state_.AppFolder = std::move(app_folder);
  List_filenames->clear();
  ScanResult scan = ScanFolder(state_.AppFolder);
  for (const std::string& name : scan.file_names) {
    // File names are bytes in the file system's encoding, which decodeName turns into text for
    // display.
    List_filenames->addItem(QFile::decodeName(QByteArray::fromStdString(name)));
  }
  state_.MissionNames = std::move(scan.mission_names);
  // Counted from state_, because the scan's own vector has just been moved from.
  state_.MissionCount = static_cast<int32_t>(state_.MissionNames.size());
  // This runs within the constructor, so the box appears before the caller can show the window.
  if (List_filenames->count() == 0) {
    prompts_.ShowMessage(
        "No .ZIP files can be found!\r\rPlease confirm all the .ZIP files you wish to use are "
        "located in the same folder as this application.\r\r",
        kStyleOk + kIconExclamation, ".ZIP Files Missing");
  }
}

CellgroupsOption Form1::SelectedOption() {
  if (Option_ignore->isChecked()) return CellgroupsOption::kIgnore;
  if (Option_ask->isChecked()) return CellgroupsOption::kAsk;
  return CellgroupsOption::kUse;
}

// Positions count from 1 and rows from 0; position 0 gives row -1, which means no current row. The
// run occupies the event loop, so repaint() draws at once instead of queuing an update.
void Form1::ShowMissionInProgress(int32_t position) {
  List_filenames->setCurrentRow(position - 1);
  List_filenames->repaint();
}

bool Form1::KeepRunning() {
  // Pending events go first, so that a waiting close can set close_requested_ before it is read.
  QCoreApplication::processEvents();
  return !close_requested_;
}

void Form1::Cmd_start_Click() {
  if (running_) return;
  running_ = true;
  // The lambda limits the blocker's life to the run: input is accepted again before running_ is
  // cleared and before any shutdown.
  const RunEnd end = [this] {
    InputBlocker blocker(this);
    return ExportRun(state_, *this, prompts_, unzipper_);
  }();
  running_ = false;
  // The flag is tested too, since a run may reach its normal end after a close was requested.
  // Otherwise the window stays open and START can be used again.
  if (end == RunEnd::kStopped || close_requested_) shutdown();
}

void Form1::Cmd_exit_Click() { shutdown(); }

void Form1::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The run ends after the current mission's cleanup, and the program with it.
    close_requested_ = true;
    // Ignoring the event keeps the window open while the run is still using its controls.
    event->ignore();
    return;
  }
  event->accept();
  shutdown();
}

}  // namespace vastrel
