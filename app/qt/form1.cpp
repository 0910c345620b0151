#include "app/qt/form1.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMoveEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWindow>
#include <QtEndian>
#include <cstring>
#include <optional>

#include "base/shutdown.h"
#include "platform/processes.h"
#include "run/boxes_in_order.h"
#include "run/form1_steps.h"

namespace vastrel {
namespace {

// The window's layout is in twips; the Linux window stands at 96 dpi in Qt's pixels, less where it
// has to be scaled down to fit the screen.
constexpr int kFullDpi = 96;

QRect PixelRect(TwipRect twips, int dpi = kFullDpi) {
  const auto px = [dpi](int value) { return TwipsToPixels(value, dpi); };
  return QRect(px(twips.left), px(twips.top), px(twips.width), px(twips.height));
}

QColor ToQColor(Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

// Where the 16-bit field at `at` of the font's table `tag` lies, if the font has that table.
std::optional<qsizetype> FieldOffset(const QByteArray& font, const char* tag, quint32 at) {
  const auto* bytes = reinterpret_cast<const uchar*>(font.constData());
  if (font.size() < 12) return std::nullopt;
  const int tables = qFromBigEndian<quint16>(bytes + 4);
  for (int i = 0; i < tables && 12 + 16 * (i + 1) <= font.size(); ++i) {
    const uchar* record = bytes + 12 + 16 * i;
    if (std::memcmp(record, tag, 4) != 0) continue;
    const quint64 field = quint64{qFromBigEndian<quint32>(record + 8)} + at;
    if (field + 2 > static_cast<quint64>(font.size())) return std::nullopt;
    return static_cast<qsizetype>(field);
  }
  return std::nullopt;
}

// Wine's Tahoma bold face has the bold widths but outlines of regular weight. Marked semibold, it
// is emboldened by Qt when bold is asked for, as Qt does for any face lighter than bold, and so
// looks bold at the widths the layout was made for.
QByteArray AsSemiboldFace(QByteArray font) {
  const auto change = [&font](const char* tag, quint32 at, auto to) {
    if (const std::optional<qsizetype> offset = FieldOffset(font, tag, at)) {
      uchar* field = reinterpret_cast<uchar*>(font.data()) + *offset;
      qToBigEndian<quint16>(to(qFromBigEndian<quint16>(field)), field);
    }
  };
  change("OS/2", 4, [](quint16) { return quint16{600}; });           // usWeightClass
  change("OS/2", 62, [](quint16 v) { return quint16(v & ~0x20); });  // fsSelection: not BOLD
  change("head", 44, [](quint16 v) { return quint16(v & ~0x01); });  // macStyle: not bold
  return font;
}

// Debian ships a metric-compatible Tahoma with Wine's fonts, outside fontconfig's folders.
void LoadTahoma() {
  static const bool loaded = [] {
    const QString folder = QStringLiteral("/usr/share/wine/fonts/");
    QFontDatabase::addApplicationFont(folder + QStringLiteral("tahoma.ttf"));
    QFile bold(folder + QStringLiteral("tahomabd.ttf"));
    if (bold.open(QIODevice::ReadOnly)) {
      QFontDatabase::addApplicationFontFromData(AsSemiboldFace(bold.readAll()));
    }
    return true;
  }();
  (void)loaded;
}

// Tahoma where it is installed; fontconfig falls back to the system's sans otherwise. Scaled with
// the layout.
QFont Tahoma(Form1Font size, double points_scale = 1) {
  QFont font(QString::fromLatin1(kFontFace.data(), kFontFace.size()));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(kFontPoints[size] * points_scale);
  font.setBold(true);
  return font;
}

// How wide a caption may be in its control: an option button's text starts after its indicator.
int CaptionRoom(const QWidget* control, ControlKind kind) {
  int room = control->width();
  if (kind == ControlKind::kOption) {
    room -= control->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, control) +
            control->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, control);
  } else if (kind == ControlKind::kButton) {
    room -= 4;  // the raised edge on both sides
  }
  return room;
}

// The control's font at the layout's scale, a quarter point smaller at a time while its caption
// would not fit: rounding at a smaller size may widen a caption by a pixel or two.
QFont FittingFont(const QWidget* control, const ControlLook& look, double scale) {
  QFont font = Tahoma(look.font, scale);
  if (scale >= 1 || look.caption.empty()) return font;
  const QString caption = QString::fromLatin1(look.caption.data(), look.caption.size());
  const int room = CaptionRoom(control, look.kind);
  while (font.pointSizeF() > 2 && QFontMetrics(font).horizontalAdvance(caption) > room) {
    font.setPointSizeF(font.pointSizeF() - 0.25);
  }
  return font;
}

void Colour(QWidget* widget, Rgb back, Rgb text) {
  QPalette palette = widget->palette();
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
    palette.setColor(role, ToQColor(back));
  }
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(role, ToQColor(text));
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
    painter.setBrush(ToQColor(kShapeFill));
    const int corner = TwipsToPixels(kShapeCornerTwips, dpi_);
    painter.drawRoundedRect(rect(), corner, corner);
  }

 public:
  void SetDpi(int dpi) { dpi_ = dpi; }

 private:
  int dpi_ = kFullDpi;
};

// Input that a window takes no part of while a run is in progress. A close request from the
// window manager is none of these, so it still arrives.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
  }
}

// An option button whose whole area takes the click, the free part right of its caption too.
class OptionButton : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// Push buttons painted in their flat background colour with a plain raised edge (sunken while
// pressed), instead of the style's gradient; the caption and everything else as the style draws.
class FlatButtonStyle : public QProxyStyle {
 public:
  FlatButtonStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_PanelButtonCommand) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    const QRect r = option->rect.adjusted(0, 0, -1, -1);
    const bool sunken = option->state & (State_Sunken | State_On);
    painter->save();
    painter->fillRect(option->rect, option->palette.button());
    const QColor light(255, 255, 255), shadow(128, 128, 128), dark(64, 64, 64);
    painter->setPen(sunken ? dark : light);
    painter->drawLine(r.topLeft(), r.topRight());
    painter->drawLine(r.topLeft(), r.bottomLeft());
    painter->setPen(sunken ? light : dark);
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->setPen(shadow);
    if (!sunken) {
      painter->drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() + QPoint(-1, -1));
      painter->drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() + QPoint(-1, -1));
    }
    if (option->state & State_HasFocus) {
      QPen dotted(Qt::black, 1, Qt::DotLine);
      painter->setPen(dotted);
      painter->drawRect(r.adjusted(3, 3, -3, -3));
    }
    painter->restore();
  }
};

QWidget* MakeControl(QWidget* parent, const ControlLook& look) {
  const QString caption = QString::fromLatin1(look.caption.data(), look.caption.size());
  QWidget* control = nullptr;  // owned by its parent, as every Qt child
  switch (look.kind) {
    case ControlKind::kList:
      control = new QListWidget(parent);
      break;
    case ControlKind::kButton:
      control = new QPushButton(caption, parent);
      break;
    case ControlKind::kLabel:
      control = new QLabel(caption, parent);
      control->setFocusPolicy(Qt::NoFocus);
      break;
    case ControlKind::kOption:
      control = new OptionButton(caption, parent);
      break;
  }
  control->setObjectName(QString::fromLatin1(look.name));
  control->setGeometry(PixelRect(look.twips));
  control->setFont(Tahoma(look.font));
  Colour(control, look.back, look.text);
  return control;
}

}  // namespace

Form1::Form1(std::string app_folder, Prompts& prompts, QWidget* parent)
    : QWidget(parent), prompts_(prompts), unzipper_(prompts) {
  BuildControls();
  list_timer_ = new QTimer(this);
  list_timer_->setSingleShot(true);
  connect(list_timer_, &QTimer::timeout, this, [this] {
    if (const std::optional<int32_t> held = list_pacer_.Held()) ShowRow(*held);
  });
  Form_Load(std::move(app_folder));
}

Form1::~Form1() = default;

void Form1::BuildControls() {
  LoadTahoma();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromLatin1(kAppTitle.data(), kAppTitle.size()));
  setWindowIcon(QIcon(QStringLiteral(":/vastrel.png")));
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  setFixedSize(PixelRect(kForm1Client).size());
  setFont(Tahoma(kFormFont));
  Colour(this, kWindowBack, kWindowText);

  auto* shape = new Shape(this);
  shape_ = shape;
  shape->setObjectName(QStringLiteral("Shape_step1"));
  shape->setGeometry(PixelRect(kShape));
  // Made in this order, so that where two options share a row of pixels the lower one is on top.
  for (const Form1Control id :
       {kLbl_2, kList_filenames, kCmd_start, kOption_use, kOption_ignore, kOption_ask, kCmd_exit}) {
    controls_[id - kList_filenames] = MakeControl(this, LookOf(id));
  }
  List_filenames = static_cast<QListWidget*>(Control(kList_filenames));
  Cmd_start = static_cast<QPushButton*>(Control(kCmd_start));
  Cmd_exit = static_cast<QPushButton*>(Control(kCmd_exit));
  Option_use = static_cast<QRadioButton*>(Control(kOption_use));
  Option_ignore = static_cast<QRadioButton*>(Control(kOption_ignore));
  Option_ask = static_cast<QRadioButton*>(Control(kOption_ask));
  WireControls();
  List_filenames->setFocus();
  FitToScreen();
}

void Form1::Layout(int dpi) {
  layout_dpi_ = dpi;
  setFixedSize(PixelRect(kForm1Client, dpi).size());
  auto* shape = static_cast<Shape*>(shape_);
  shape->setGeometry(PixelRect(kShape, dpi));
  shape->SetDpi(dpi);
  const double scale = static_cast<double>(dpi) / kFullDpi;
  for (const ControlLook& look : kForm1Controls) {
    QWidget* control = Control(look.id);
    control->setGeometry(PixelRect(look.twips, dpi));
    control->setFont(FittingFont(control, look, scale));
  }
}

void Form1::FitInto(const QRect& area, const QMargins& frame) {
  const int dpi = FittingDpi(kFullDpi, area.width(), area.height(), frame.left() + frame.right(),
                             frame.top() + frame.bottom());
  if (dpi != layout_dpi_) Layout(dpi);
  const QSize outer = size().grownBy(frame);
  // For a window, move() places the frame's top left corner.
  move(CentredStart(area.x(), area.width(), outer.width()),
       CentredStart(area.y(), area.height(), outer.height()));
}

// The buttons' look and answers, and the tab order: the description's, without the label.
void Form1::WireControls() {
  for (QRadioButton* option : {Option_use, Option_ignore, Option_ask}) {
    connect(option, &QAbstractButton::toggled, this, &Form1::UpdateOptionTabStop);
  }
  // A child made after the buttons, so it is deleted after them.
  auto* button_style = new FlatButtonStyle;
  button_style->setParent(this);
  for (QPushButton* button : {Cmd_start, Cmd_exit}) {
    button->setStyle(button_style);
    button->setAutoFillBackground(false);
    button->setAutoDefault(true);  // Enter presses the focused button, as Space does
  }
  QWidget* previous = nullptr;
  for (const ControlLook& look : kForm1Controls) {
    if (look.kind == ControlKind::kLabel) continue;
    if (previous != nullptr) setTabOrder(previous, Control(look.id));
    previous = Control(look.id);
  }
  connect(Cmd_start, &QPushButton::clicked, this, &Form1::Cmd_start_Click);
  connect(Cmd_exit, &QPushButton::clicked, this, &Form1::Cmd_exit_Click);
}

// The whole frame, title bar included, in the centre of the screen's available area, scaled down
// where it would not fit. The frame's size is known only once the window manager has framed the
// window, so this runs again then (moveEvent).
void Form1::FitToScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  FitInto(screen->availableGeometry(),
          windowHandle() ? windowHandle()->frameMargins() : QMargins());
}

void Form1::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (centred_with_frame_ || !windowHandle() || windowHandle()->frameMargins().isNull()) return;
  centred_with_frame_ = true;
  FitToScreen();
}

// The three options are one tab stop, at the selected one; the arrow keys move within the group
// and select (Qt's own handling of exclusive buttons).
void Form1::UpdateOptionTabStop() {
  for (QRadioButton* option : {Option_use, Option_ignore, Option_ask}) {
    option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

void Form1::Form_Load(std::string app_folder) {
  Option_use->setChecked(true);
  List_filenames->clear();
  for (const std::string& name : LoadMissions(std::move(app_folder), state_, prompts_)) {
    List_filenames->addItem(QFile::decodeName(QByteArray::fromStdString(name)));
  }
}

CellgroupsOption Form1::SelectedOption() {
  if (Option_ignore->isChecked()) return CellgroupsOption::kIgnore;
  if (Option_ask->isChecked()) return CellgroupsOption::kAsk;
  return CellgroupsOption::kUse;
}

void Form1::ShowMissionInProgress(int32_t position) {
  if (const std::optional<int32_t> now = list_pacer_.Show(position)) {
    list_timer_->stop();
    ShowRow(*now);
  } else if (!list_timer_->isActive()) {
    list_timer_->start(list_pacer_.Wait());
  }
}

void Form1::ShowRow(int32_t position) {
  List_filenames->setCurrentRow(position - 1);
  List_filenames->repaint();
}

// Every event is handled, since Qt counts the window manager's close request as user input; the
// window's own input is held back by eventFilter meanwhile.
bool Form1::KeepRunning() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return !close_requested_;
}

void Form1::Cmd_start_Click() {
  if (running_) return;
  // Ends the run state however the run is left (a test's shutdown handler throws).
  struct Running {
    Form1& form;
    explicit Running(Form1& f) : form(f) {
      form.running_ = true;
      qApp->installEventFilter(&form);
    }
    ~Running() {
      qApp->removeEventFilter(&form);
      form.running_ = false;
    }
  };
  RunEnd end;
  {
    Running running(*this);
    // Missions side by side, one per CPU; their boxes come here in mission order.
    BoxesInOrder boxes(*this, prompts_, state_.MissionCount);
    MissionsSideBySide walk(CpuCount(), boxes);
    end = ExportRun(state_, *this, prompts_, unzipper_, walk);
  }
  if (RunEndsProgram(end, close_requested_)) shutdown();
}

// During a run the window reacts to nothing but the run's own boxes, which are windows of their
// own.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (running_ && IsUserInput(event->type()) && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void Form1::Cmd_exit_Click() { shutdown(); }

void Form1::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The run ends after the current mission's cleanup, and the program with it.
    close_requested_ = true;
    event->ignore();
    return;
  }
  event->accept();
  shutdown();
}

}  // namespace vastrel
