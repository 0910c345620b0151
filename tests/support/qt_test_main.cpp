#include <gtest/gtest.h>

#include <QApplication>

namespace {

QtMessageHandler qt_default_handler = nullptr;

// The offscreen platform warns about every box it shows; that line says nothing about the test.
void DropOffscreenNoise(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text == "This plugin does not support propagateSizeHints()") return;
  qt_default_handler(type, context, text);
}

}  // namespace

// Tests that show real boxes need an application object; they run on the offscreen platform
// unless the environment names another one (xvfb-run, a developer's display).
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qt_default_handler = qInstallMessageHandler(DropOffscreenNoise);
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
