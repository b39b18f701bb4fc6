// What the window keeps of its sampling: the record of every sampled column
// with its tick time, the trace picture's pop-up menu that saves or clears
// it, and the measured tick period in the settings window.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "gui_fixture.h"

namespace {

// Right-clicks the trace picture as a user would and gives the menu shown.
QMenu* RightClickTrace() {
  QWidget* Picture = DalvoForm1->InputImage->Widget();
  const QPoint At = Picture->rect().center();
  QContextMenuEvent E(QContextMenuEvent::Mouse, At, Picture->mapToGlobal(At));
  QApplication::sendEvent(Picture, &E);
  return DalvoForm1->InputImageMenu->Shown();
}

QStringList Captions(QMenu* Menu) {
  QStringList List;
  for (QAction* A : Menu->actions()) List << A->text();
  return List;
}

// Chooses Text in the menu with the Return key, as a user would, and lets the
// queued event run once the menu has closed.
void Choose(QMenu* Menu, const QString& Text) {
  ASSERT_NE(Menu, nullptr) << "no menu on the screen";
  const QList<QAction*> Actions = Menu->actions();
  const auto At = std::find_if(Actions.begin(), Actions.end(), [&](QAction* A) { return A->text() == Text; });
  ASSERT_NE(At, Actions.end()) << "no menu item " << Text.toStdString();
  Menu->setActiveAction(*At);
  QTest::keyClick(Menu, Qt::Key_Return);
  EXPECT_FALSE(Menu->isVisible());
  for (int I = 0; I < 3; ++I) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Answers the next file dialog with Path once it is on the screen; gives up
// after about five seconds.
void AnswerFileDialog(const QString& Path, int Tries = 500) {
  QTimer::singleShot(10, [Path, Tries] {
    QFileDialog* D = nullptr;
    for (QWidget* W : QApplication::topLevelWidgets())
      if (auto* F = qobject_cast<QFileDialog*>(W); F && F->isVisible()) D = F;
    if (!D) {
      if (Tries > 0) AnswerFileDialog(Path, Tries - 1);
      return;
    }
    // The whole path typed into the name field, confirmed with Enter.
    auto* Name = D->findChild<QLineEdit*>("fileNameEdit");
    if (!Name) return D->reject();
    Name->setText(Path);
    QTest::keyClick(Name, Qt::Key_Return);
    if (D->isVisible()) D->reject();  // the name was refused: don't wait forever
  });
}

class RecordTest : public GuiTest {
protected:
  // Samples Columns columns with input 12 high half way through.
  void SampleColumns(std::uint32_t Columns) {
    ShowMain();
    ClickOn(DalvoForm1->InputOnButton);
    ASSERT_TRUE(RunUntil([&] { return DalvoForm1->Record.Size() >= Columns / 2; }));
    ClickOn(DalvoForm1->Out4);  // through the plug: input 12 goes high
    ASSERT_TRUE(RunUntil([&] { return DalvoForm1->Record.Size() >= Columns; }));
    ClickOn(DalvoForm1->InputOffButton);
  }
};

TEST_F(RecordTest, EverySampledColumnIsRecordedAndNothingWhileIdle) {
  Start();
  ShowMain();
  // Idle ticks clear and read, but sample no column.
  ASSERT_TRUE(RunUntil([&] { return DalvoForm1->TickPeriods.Figures().has_value(); }));
  EXPECT_EQ(DalvoForm1->Record.Size(), 0u);

  ClickOn(DalvoForm1->InputOnButton);
  ASSERT_TRUE(RunUntil([&] { return DalvoForm1->SweepColumn >= 20; }));
  ClickOn(DalvoForm1->InputOffButton);
  EXPECT_EQ(DalvoForm1->Record.Size(), DalvoForm1->SweepColumn);
  // Stopped: the record holds still.
  const std::size_t Kept = DalvoForm1->Record.Size();
  QTest::qWait(30);
  EXPECT_EQ(DalvoForm1->Record.Size(), Kept);
}

TEST_F(RecordTest, MenuOnTheTraceClearsTheRecordWithoutTouchingThePort) {
  Start();
  SampleColumns(10);
  QMenu* Menu = RightClickTrace();
  ASSERT_NE(Menu, nullptr) << "no menu on a right click";
  EXPECT_EQ(Captions(Menu), QStringList({"保存记录…", "清除记录", "查看插头"}));
  const QImage Before = DalvoForm1->InputImage->Canvas()->Bitmap().copy();
  Forget();
  Choose(Menu, "清除记录");
  EXPECT_EQ(DalvoForm1->Record.Size(), 0u);
  EXPECT_TRUE(Writes().empty()) << FormatAccesses(Writes());
  EXPECT_EQ(DalvoForm1->InputImage->Canvas()->Bitmap(), Before) << "clearing the record changed the trace";
}

struct TSaveCase {
  const char* Name;
  const char* FileName;
  const char* Expect;  // a line the file must hold
};
void PrintTo(const TSaveCase& C, std::ostream* Os) { *Os << C.Name; }

class SaveRecordTest : public RecordTest, public ::testing::WithParamInterface<TSaveCase> {};

TEST_P(SaveRecordTest, SavedFileHoldsTheSampledLevels) {
  const TSaveCase& C = GetParam();
  Start();
  SampleColumns(10);
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Path = Dir.filePath(C.FileName);
  AnswerFileDialog(Path);
  Choose(RightClickTrace(), "保存记录…");
  ASSERT_TRUE(Errors.empty()) << Errors.front().Text;
  QFile File(Path);
  ASSERT_TRUE(File.open(QIODevice::ReadOnly)) << "nothing saved at " << Path.toStdString();
  const QString Text = QString::fromUtf8(File.readAll());
  EXPECT_TRUE(Text.contains(C.Expect)) << Text.toStdString();
  EXPECT_TRUE(Text.contains("PError")) << "channel names come from the pin table";
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveRecordTest,
                         ::testing::Values(TSaveCase{"Vcd", "trace.vcd", "$enddefinitions"},
                                           TSaveCase{"Csv", "trace.csv", "nAck"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(RecordTest, SaveToAPlaceThatCannotBeWrittenShowsTheErrorBox) {
  Start();
  SampleColumns(4);
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  // A folder that is a plain file: no one, root included, can write there.
  QFile Plain(Dir.filePath("plain"));
  ASSERT_TRUE(Plain.open(QIODevice::WriteOnly));
  Plain.close();
  const QString Path = Dir.filePath("plain/trace.vcd");
  AnswerFileDialog(Path);
  Choose(RightClickTrace(), "保存记录…");
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors.front().Text.find(Path.toStdString()), std::string::npos) << Errors.front().Text;
}

TEST_F(GuiTest, SettingsWindowShowsTheMeasuredPeriodBesideTheRequestedOne) {
  Start();
  ShowMain();
  const QRect ShowAt = DalvoSetupForm->TimeShow->Widget()->geometry();
  const QRect BarAt = DalvoSetupForm->TimeScrollBar->Widget()->geometry();
  DalvoSetupForm->Show();
  const QRegularExpression Shape("^实测 \\d+\\.\\d\\d ms\\np99 \\d+\\.\\d\\d ms$");
  QWidget* Label = DalvoSetupForm->TimeMeasured->Widget();
  ASSERT_TRUE(RunUntil([&] { return Shape.match(QString::fromStdString(DalvoSetupForm->TimeMeasured->GetCaption())).hasMatch(); }))
      << "shown: " << DalvoSetupForm->TimeMeasured->GetCaption();
  // Beside the requested period, inside its group, over neither control.
  EXPECT_EQ(Label->parentWidget(), DalvoSetupForm->TimeSetupBox->Widget());
  EXPECT_FALSE(Label->geometry().intersects(BarAt));
  EXPECT_TRUE(DalvoSetupForm->TimeSetupBox->Widget()->rect().contains(Label->geometry()));
  EXPECT_EQ(DalvoSetupForm->TimeShow->Widget()->geometry(), ShowAt);
  EXPECT_EQ(DalvoSetupForm->TimeScrollBar->Widget()->geometry(), BarAt);
  // The longest requested period still leaves the measured one clear.
  DalvoSetupForm->TimeScrollBar->SetPosition(1000);
  EXPECT_EQ(DalvoSetupForm->TimeShow->GetCaption(), "1000");
  EXPECT_FALSE(Label->geometry().intersects(DalvoSetupForm->TimeShow->Widget()->geometry()));
  DalvoSetupForm->TimeScrollBar->SetPosition(1);
}

TEST(MeasuredPeriodText, TwoLinesOfMeanAndP99) {
  const std::string Pattern = "实测 %1 ms\np99 %2 ms";
  EXPECT_EQ(MeasuredPeriodText(std::nullopt, Pattern), "");
  EXPECT_EQ(MeasuredPeriodText(TTickFigures{1.0449, 1.2051, 900}, Pattern), "实测 1.04 ms\np99 1.21 ms");
  EXPECT_EQ(MeasuredPeriodText(TTickFigures{12.5, 999.999, 3}, "mean %1 ms\np99 %2 ms"), "mean 12.50 ms\np99 1000.00 ms");
}

}  // namespace
