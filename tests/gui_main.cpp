// The window tests' entry: one QApplication for the whole run, on Qt's
// offscreen platform unless another is asked for, so no display or window
// manager is needed. Each test builds its own application object on it.
#include <gtest/gtest.h>

#include <QApplication>

namespace {

QtMessageHandler QtDefaultHandler = nullptr;

// The offscreen platform has no window stacking and says so on every
// raise; that line says nothing about the windows under test.
void QuietHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
  if (Message == QLatin1String("This plugin does not support raise()")) return;
  QtDefaultHandler(Type, Context, Message);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QtDefaultHandler = qInstallMessageHandler(QuietHandler);
  QApplication App(argc, argv);
  return RUN_ALL_TESTS();
}
