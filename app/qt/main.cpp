#include <QApplication>
#include <QStyleFactory>

#include "app/qt/form1.h"
#include "app/qt/prompts_qt.h"
#include "base/shutdown.h"
#include "platform/files.h"
#include "platform/runner.h"

int main(int argc, char** argv) {
  vastrel::PrepareRunner();  // before Qt's threads and the scan
  QApplication app(argc, argv);
  // Fusion honours the window's colours on every desktop.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  vastrel::QtPrompts prompts;
  vastrel::Form1 form(vastrel::ProgramFolder(), prompts);
  vastrel::SetShutdownHandler([&form] { form.hide(); });
  form.show();
  return app.exec();
}
