/*
 * Drives the real window through its widgets, found by object name, with a temporary folder as the
 * mission folder and scripted prompts in place of message boxes. Constructing the form already
 * loads the folder, so a test writes its archives first and builds the form after. The checks then
 * go from loaded state and layout, through scaling, painting and keyboard focus, to a run that is
 * closed while a child process is still busy.
 */
#include "app/qt/form1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>

#include "platform/files.h"
#include "tests/support/archives.h"
#include "tests/support/boxes.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/shutdown_throws.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

namespace fs = std::filesystem;

// Each test builds its form as a local variable, so the window is destroyed before the prompts it
// holds by reference and before the folder.
class Form1Test : public testing::Test {
 protected:
  // Ends with '/': the load test cuts the last character off and expects the form to restore it.
  std::string Folder() const { return folder_.path(); }
  template <typename T>
  T* Find(Form1& form, const char* name) {
    // The search covers nested children and matches type as well as name, so T = QWidget finds a
    // control of any class. A miss is recorded but does not stop the test, and the form keeps
    // ownership of the result.
    T* widget = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  test::TestFolder folder_{"form1-"};  // each test its own: ctest runs them side by side
  ScriptedPrompts prompts_;
};

TEST_F(Form1Test, NoArchiveShowsTheWarningAndAnEmptyList) {
  Form1 form(Folder(), prompts_);
  // The box is raised during construction. Comparing the whole vector also fails the test if a
  // second box appears.
  EXPECT_EQ(prompts_.shown, std::vector<ScriptedPrompts::Shown>{test::kNoArchives});
  EXPECT_EQ(Find<QListWidget>(form, "List_filenames")->count(), 0);
  EXPECT_EQ(form.state().MissionCount, 0);
  EXPECT_EQ(form.state().AppFolder, Folder());
}

TEST_F(Form1Test, LoadFillsListAndRunStateAndSelectsUse) {
  // Written in the opposite order to the one expected in the list, and with one extension in
  // capitals, so neither creation order nor the case of ".zip" may matter.
  for (const char* name : {"raid.zip", "MAP.ZIP"}) folder_.Write(name, "x");
  std::string without_slash = Folder();
  without_slash.pop_back();
  Form1 form(without_slash, prompts_);  // the trailing '/' is added
  EXPECT_TRUE(prompts_.shown.empty());
  QListWidget* list = Find<QListWidget>(form, "List_filenames");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), "MAP.ZIP");
  EXPECT_EQ(list->item(1)->text(), "raid.zip");
  // The run state holds the names without their extension, in the same order as the rows, which
  // keep it.
  EXPECT_EQ(form.state().MissionNames, (std::vector<std::string>{"MAP", "raid"}));
  EXPECT_EQ(form.state().MissionCount, 2);
  EXPECT_EQ(form.state().AppFolder, Folder());
  EXPECT_TRUE(Find<QRadioButton>(form, "Option_use")->isChecked());
  EXPECT_EQ(form.SelectedOption(), CellgroupsOption::kUse);
  Find<QRadioButton>(form, "Option_ask")->click();
  EXPECT_FALSE(Find<QRadioButton>(form, "Option_use")->isChecked());
  EXPECT_EQ(form.SelectedOption(), CellgroupsOption::kAsk);
}

// Expected look of one control at 96 dpi: geometry in pixels, font size in points.
struct Layout {
  const char* name;
  QRect geometry;
  QColor back;
  QColor text;
  const char* caption;
  double points;
};

TEST_F(Form1Test, ControlsStandWhereTheLayoutPutsThem) {
  folder_.Write("a.zip", "x");
  Form1 form(Folder(), prompts_);
  EXPECT_EQ(form.windowTitle(), "Vastrel");
  EXPECT_EQ(form.windowIcon().availableSizes(), QList<QSize>{QSize(256, 256)});
  // The layout is kept in twips, 1440 to the inch: 6045 * 96 / 1440 = 403 and 10800 * 96 / 1440 =
  // 720.
  EXPECT_EQ(form.size(), QSize(403, 720));
  // Equal limits are what make the window impossible to resize.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(63, 82, 105));
  EXPECT_EQ(form.palette().color(QPalette::WindowText), QColor(224, 224, 224));

  const QColor shape(50, 51, 71), option(63, 82, 105), button(224, 224, 224), white(255, 255, 255);
  const Layout controls[] = {
      {"Lbl_2", {48, 40, 249, 17}, shape, white, "List of .SCN files found:", 9.75},
      {"List_filenames", {48, 64, 297, 466}, QColor(169, 191, 222), Qt::black, "", 9},
      {"Cmd_start", {264, 544, 73, 25}, button, Qt::black, "START", 9.75},
      {"Option_use",
       {16, 600, 361, 25},
       option,
       white,
       "Always unzip and use the cellgroups found in mission files",
       8.25},
      {"Option_ignore",
       {16, 624, 377, 25},
       option,
       white,
       "Ignore cellgroups found in mission files and create new ones",
       8.25},
      {"Option_ask",
       {16, 648, 265, 25},
       option,
       white,
       "Ask what to do for each cellgroups found ",
       8.25},
      {"Cmd_exit", {304, 680, 73, 25}, button, Qt::black, "EXIT", 9.75},
  };
  for (const Layout& c : controls) {
    SCOPED_TRACE(c.name);
    QWidget* widget = Find<QWidget>(form, c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), c.geometry);
    // The roles differ by class: a push button uses Button and ButtonText, a label Window and
    // WindowText. Asking the widget for its role lets one check serve them all.
    EXPECT_EQ(widget->palette().color(widget->backgroundRole()), c.back);
    EXPECT_EQ(widget->palette().color(widget->foregroundRole()), c.text);
    EXPECT_DOUBLE_EQ(widget->font().pointSizeF(), c.points);
    EXPECT_TRUE(widget->font().bold());
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      EXPECT_EQ(label->text(), c.caption);
    }
    // Labels and buttons share no text accessor, hence the two casts. The list matches neither, so
    // its caption is not compared. The blank that ends the caption of Option_ask counts.
    if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_EQ(b->text(), c.caption);
    }
  }
  EXPECT_EQ(Find<QWidget>(form, "Shape_step1")->geometry(), QRect(16, 16, 361, 569));
}

// Where the framed window would not fit the screen's available area (Qt's scale factors make the
// area smaller in Qt's pixels, a taskbar takes its part), it is scaled down to fit, the same
// proportions and every caption whole, and centred there.
TEST_F(Form1Test, ScaledDownToFitTheAvailableArea) {
  folder_.Write("a.zip", "x");
  Form1 form(Folder(), prompts_);
  // Left, top, right, bottom: the frame adds 4 pixels to the width and 26 to the height, so the
  // full-size window needs 407 x 746.
  const QMargins frame(2, 24, 2, 2);
  // The expected dpi is the largest whole number that fits, capped at 96. A height of 688 leaves
  // 662 inside the frame: 88 dpi gives 660, 89 would give 667.5. In the narrow column the width
  // decides: 296 are left, 70 dpi needs about 294 and 71 about 298.
  const struct {
    const char* name;
    QRect area;
    int dpi;
  } cases[] = {
      {"1920 x 1080, a 48-pixel taskbar", {0, 0, 1920, 1032}, 96},
      {"the same at 1.5", {0, 0, 1280, 688}, 88},
      {"the same at 2, the taskbar on top", {0, 24, 960, 516}, 65},
      {"a narrow column", {100, 0, 300, 2000}, 70},
      {"room again", {0, 0, 1920, 1032}, 96},
  };
  // One form goes through all the cases in order, so the last one shows that a window made small
  // grows back to full size.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form.FitInto(c.area, frame);
    EXPECT_EQ(form.layout_dpi(), c.dpi);
    // For a window, pos() is the corner of the frame, not of the contents, so growing the size
    // alone gives the whole framed rectangle.
    const QRect framed = QRect(form.pos(), form.size().grownBy(frame));
    EXPECT_TRUE(c.area.contains(framed)) << "the window at " << framed.x() << "," << framed.y();
    // One pixel of tolerance, since an odd remainder cannot be split evenly and QRect::center()
    // rounds.
    EXPECT_LE(std::abs(framed.center().x() - c.area.center().x()), 1);
    EXPECT_LE(std::abs(framed.center().y() - c.area.center().y()), 1);
    EXPECT_EQ(form.size(), QSize(TwipsToPixels(6045, c.dpi), TwipsToPixels(10800, c.dpi)));
    for (const ControlLook& look : kForm1Controls) {
      QWidget* widget = Find<QWidget>(form, look.name);
      const TwipRect& t = look.twips;
      const auto px = [&c](int twips) { return TwipsToPixels(twips, c.dpi); };
      // Position and extent are converted separately, so rounding may move a right or bottom edge
      // by a pixel. The containment check that follows catches a control pushed outside.
      EXPECT_EQ(widget->geometry(), QRect(px(t.left), px(t.top), px(t.width), px(t.height)))
          << look.name;
      EXPECT_TRUE(form.rect().contains(widget->geometry())) << look.name;
      if (look.caption.empty()) continue;
      // An option draws its circle and a gap before the text, which leaves less room for the
      // caption. Both widths depend on the style, so they are asked from it.
      const int indicator =
          look.kind != ControlKind::kOption
              ? 0
              : widget->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, widget) +
                    widget->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr,
                                                 widget);
      // The length is passed along, so the caption needs no terminating null.
      const QString caption = QString::fromLatin1(look.caption.data(), look.caption.size());
      EXPECT_LE(indicator + QFontMetrics(widget->font()).horizontalAdvance(caption),
                widget->width())
          << look.name;
      // An upper bound, not an equality: a font may be smaller than the scale alone asks for. For
      // example, 8.25 points at 88 dpi may be at most 7.5625.
      EXPECT_LE(widget->font().pointSizeF(), kFontPoints[look.font] * c.dpi / 96) << look.name;
    }
  }
  // Exact again at 96 dpi: the reductions of the earlier cases must not add up.
  EXPECT_EQ(Find<QWidget>(form, "Option_use")->font().pointSizeF(), 8.25);
}

// How much a text in a font darkens white paper.
int64_t Ink(const QFont& font, const QString& text) {
  QImage image(400, 40, QImage::Format_Grayscale8);
  // A new QImage holds undefined pixels. White adds nothing to the sum, so what is counted comes
  // from the text alone.
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.drawText(4, 30, text);
  painter.end();
  int64_t ink = 0;
  for (int y = 0; y < image.height(); ++y) {
    // A black pixel adds 255 and an antialiased grey of 155 adds 100, so thicker strokes give a
    // larger sum.
    for (int x = 0; x < image.width(); ++x) ink += 255 - qGray(image.pixel(x, y));
  }
  return ink;
}

// START and EXIT are flat RGB(224, 224, 224) inside their edge; bold texts use the bold face where
// it is installed, so they take its widths; an option takes a click anywhere in its area.
TEST_F(Form1Test, LooksAndClicksAsTheLayoutSays) {
  folder_.Write("a.zip", "x");
  Form1 form(Folder(), prompts_);
  form.show();
  for (const char* name : {"Cmd_start", "Cmd_exit"}) {
    SCOPED_TRACE(name);
    QWidget* button = Find<QWidget>(form, name);
    const QImage image = button->grab().toImage();
    const int w = image.width(), h = image.height();
    // Three pixels in from the edges, at the corners and at the middle of top and bottom, clear of
    // the caption. A gradient would give the upper and lower points different colours.
    for (const QPoint at : {QPoint(3, 3), QPoint(w - 4, 3), QPoint(3, h - 4), QPoint(w - 4, h - 4),
                            QPoint(w / 2, 3), QPoint(w / 2, h - 4)}) {
      EXPECT_EQ(image.pixelColor(at), QColor(224, 224, 224)) << at.x() << "," << at.y();
    }
  }

  // Checked only where Wine's bold Tahoma is installed; elsewhere the font may be substituted and
  // its widths prove nothing.
  if (fs::exists("/usr/share/wine/fonts/tahomabd.ttf")) {
    QLabel* label = Find<QLabel>(form, "Lbl_2");
    EXPECT_EQ(QFontInfo(label->font()).family(), "Tahoma");
    EXPECT_EQ(QFontInfo(label->font()).styleName(), "Bold");  // not the regular face emboldened
    QFont regular = label->font();
    regular.setStyleName(QStringLiteral("Regular"));
    EXPECT_GT(QFontMetrics(label->font()).horizontalAdvance(label->text()),
              QFontMetrics(regular).horizontalAdvance(label->text()) + 10);
    // And it looks bold: Wine's bold face draws strokes of regular weight unless emboldened.
    regular.setBold(false);
    // At least a fifth more ink: if the regular text sums to 10000, the bold one must exceed
    // 12000.
    EXPECT_GT(Ink(label->font(), label->text()), Ink(regular, label->text()) * 6 / 5);
  }

  QRadioButton* ask = Find<QRadioButton>(form, "Option_ask");
  const QPoint free_part(ask->width() - 3, ask->height() / 2);
  // Makes sure the click lands beyond the caption, with 20 pixels allowed for the indicator;
  // otherwise it would not test the empty part.
  ASSERT_GT(free_part.x(), ask->fontMetrics().horizontalAdvance(ask->text()) + 20);
  QTest::mouseClick(ask, Qt::LeftButton, {}, free_part);
  EXPECT_TRUE(ask->isChecked());
  EXPECT_EQ(form.SelectedOption(), CellgroupsOption::kAsk);
}

// Tab as the user presses it: List, START, EXIT, then the option group as one stop entered at the
// selected option; the arrow keys move within the group and select.
TEST_F(Form1Test, TabStopsAndTheOptionGroup) {
  folder_.Write("a.zip", "x");
  Form1 form(Folder(), prompts_);
  form.show();
  QApplication::setActiveWindow(&form);
  // Only an active window has a focus widget. Without one, focusWidget() is null and the helpers
  // would dereference it, so the test stops here.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_EQ(QApplication::focusWidget(), Find<QWidget>(form, "List_filenames"));
  // Sends the key to whatever has focus now and returns the name of what has it afterwards.
  const auto press = [](Qt::Key key) {
    QTest::keyClick(QApplication::focusWidget(), key);
    return QApplication::focusWidget()->objectName().toStdString();
  };
  const auto presses = [&](Qt::Key key, int times) {
    std::vector<std::string> focus;
    for (int i = 0; i < times; ++i) focus.push_back(press(key));
    return focus;
  };
  // Four presses make the full round back to the list, which shows that the three options count as
  // one stop.
  EXPECT_EQ(presses(Qt::Key_Tab, 4),
            (std::vector<std::string>{"Cmd_start", "Cmd_exit", "Option_use", "List_filenames"}));
  EXPECT_EQ(presses(Qt::Key_Backtab, 2), (std::vector<std::string>{"Option_use", "Cmd_exit"}));
  EXPECT_EQ(press(Qt::Key_Tab), "Option_use");
  EXPECT_EQ(presses(Qt::Key_Down, 2), (std::vector<std::string>{"Option_ignore", "Option_ask"}));
  EXPECT_EQ(form.SelectedOption(), CellgroupsOption::kAsk);
  EXPECT_EQ(press(Qt::Key_Up), "Option_ignore");
  EXPECT_EQ(form.SelectedOption(), CellgroupsOption::kIgnore);
  // The round starts and ends at Option_ignore: the group is entered at the current selection, not
  // at its first option.
  EXPECT_EQ(presses(Qt::Key_Tab, 4),
            (std::vector<std::string>{"List_filenames", "Cmd_start", "Cmd_exit", "Option_ignore"}));
  // A click selects too, and the group's stop follows it.
  QTest::mouseClick(Find<QRadioButton>(form, "Option_ask"), Qt::LeftButton);
  EXPECT_EQ(presses(Qt::Key_Tab, 4),
            (std::vector<std::string>{"List_filenames", "Cmd_start", "Cmd_exit", "Option_ask"}));
  EXPECT_EQ(Find<QWidget>(form, "Lbl_2")->focusPolicy(), Qt::NoFocus);
}

// Closing the window while the describer runs ends the describer, cleans up the mission's files
// and then the program; nothing is parsed or written, and no input reaches the window meanwhile.
TEST_F(Form1Test, ClosingDuringARunStopsAfterTheMissionsCleanup) {
  fs::copy_file(VASTREL_UNZIP_LIBRARY, folder_ / "Kelt_Unzip32.dll");
  // Stands in for the describer: it writes part of its output and then hangs. With exec the sleep
  // replaces the shell, so ending that one process leaves no child behind.
  folder_.Write("morvath.exe", "#!/bin/sh\nprintf 'partial'\nexec sleep 30\n");
  fs::permissions(folder_ / "morvath.exe", fs::perms(0755));
  test::MakeArchive(folder_ / "Raid.zip",
                    {{.name = "Raid.scn", .data = "entity cell_a\n  targetname = \"A\"\nend\n"}});
  folder_.Write("cellgroups_raid.dat", "old");

  Form1 form(Folder(), prompts_);
  form.show();
  Find<QRadioButton>(form, "Option_ignore")->click();  // the old file must not be kept as found
  // While this object lives, ending the program arrives as an exception that the test can catch.
  const test::ShutdownThrows shutdown_throws;
  // Meanwhile the window takes no input: a click on an option and a key change nothing.
  QRadioButton* ask = Find<QRadioButton>(form, "Option_ask");
  // Both timers are set before the start call, because that call returns only when the run is
  // over. They fire while the run processes events, the input at 300 ms and the close at 500 ms.
  QTimer::singleShot(300, &form, [ask] {
    QTest::mouseClick(ask, Qt::LeftButton);
    QTest::keyClick(ask, Qt::Key_Space);
  });
  QTimer::singleShot(500, &form, [&form] { form.close(); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(form.Cmd_start_Click(), test::ShutdownCalled);
  // Well below the script's 30 seconds, so the run must have ended the process instead of waiting
  // for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(prompts_.shown.empty());  // no parsing box, no final box
  EXPECT_FALSE(ask->isChecked());
  EXPECT_EQ(form.SelectedOption(), CellgroupsOption::kIgnore);
  std::vector<std::string> left = ListFolder(Folder());
  // Just the files put there before the run: neither the unpacked Raid.scn nor any partial output
  // remains.
  EXPECT_EQ(left, (std::vector<std::string>{"cellgroups_raid.dat", "Kelt_Unzip32.dll",
                                            "morvath.exe", "Raid.zip"}));
  EXPECT_EQ(folder_.Read("cellgroups_raid.dat"), "old");
}

}  // namespace
}  // namespace vastrel
