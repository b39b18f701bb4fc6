// How the trace picture reaches the screen: right after the drawing that
// found a frame due, only where it was drawn on, the last drawings of a
// burst without more drawing to carry them, and nothing at all while the
// window can't be seen, until it can again. Read through the paint events
// the picture control gets, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPaintEvent>
#include <QTest>
#include <QWidget>
#include <functional>
#include <vector>

#include "stdctrls.h"

namespace {

constexpr int Wait = 5000;  // ms; only an upper bound for what must come

class TPaintLog : public QObject {
public:
  std::vector<QRect> Painted;

protected:
  bool eventFilter(QObject* Watched, QEvent* E) override {
    if (E->type() == QEvent::Paint) Painted.push_back(static_cast<QPaintEvent*>(E)->rect());
    return QObject::eventFilter(Watched, E);
  }
};

class ImageRefreshTest : public ::testing::Test {
protected:
  QWidget Window;
  TImage Image{nullptr, &Window};
  TPaintLog Log;

  void SetUp() override {
    Window.resize(500, 200);
    Image.SetBounds(10, 10, 417, 129);
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    Image.Widget()->installEventFilter(&Log);
    // The first drawing: the bitmap, and the first frame of the picture.
    Image.Canvas()->Rectangle(0, 0, 417, 129);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Log.Painted.empty(); }, Wait));
    QTest::qWait(50);  // more than two frames: the next drawing finds a frame due
    Log.Painted.clear();
  }
  // One trace step of one column: a 20-pixel edge at x, x + 1; its pixels.
  QRect DrawEdge(int X) {
    Image.Canvas()->MoveTo(X, 30);
    Image.Canvas()->LineTo(X + 1, 10);
    return QRect(QPoint(X, 11), QPoint(X + 1, 30));  // the end point is left out
  }
  // The events posted so far run, timers do not.
  static void RunPosted() { QCoreApplication::sendPostedEvents(); }
};

TEST_F(ImageRefreshTest, ADrawingThatFindsAFrameDueIsOnScreenRightAfterItsEvent) {
  const QRect Drawn = DrawEdge(100);
  EXPECT_TRUE(Log.Painted.empty()) << "painted in the middle of the drawing event";
  RunPosted();
  ASSERT_EQ(Log.Painted.size(), 1u) << "not refreshed once, right after the drawing event";
  EXPECT_TRUE(Log.Painted[0].contains(Drawn));
  EXPECT_LE(Log.Painted[0].width(), 3) << "more than the drawn columns repainted";
}

TEST_F(ImageRefreshTest, TheLastDrawingsOfABurstReachTheScreenWithoutMoreDrawing) {
  DrawEdge(100);
  RunPosted();
  const QRect Last = DrawEdge(101) | DrawEdge(102);
  ASSERT_TRUE(QTest::qWaitFor([this] { return Log.Painted.size() >= 2; }, Wait));
  QRect Union;
  for (std::size_t I = 1; I < Log.Painted.size(); ++I) Union |= Log.Painted[I];
  EXPECT_TRUE(Union.contains(Last));
  EXPECT_LE(Union.width(), 5) << "more than the drawn columns repainted";
}

struct TUnseen {
  const char* Name;
  std::function<void(QWidget&)> Hide, Show;
};

class ImageUnseenTest : public ImageRefreshTest, public ::testing::WithParamInterface<TUnseen> {};

TEST_P(ImageUnseenTest, NothingIsPaintedWhileUnseenAndTheDrawingShowsWhenSeenAgain) {
  GetParam().Hide(Window);
  Log.Painted.clear();
  const QRect Drawn = DrawEdge(200) | DrawEdge(201);
  RunPosted();
  QTest::qWait(100);  // the frames that would have come
  EXPECT_TRUE(Log.Painted.empty()) << "painted while " << GetParam().Name;

  GetParam().Show(Window);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QRegion Shown;
        for (const QRect& R : Log.Painted) Shown += R;
        return Shown.contains(Drawn);
      },
      Wait))
      << "what was drawn while " << GetParam().Name << " never reached the screen";
}

INSTANTIATE_TEST_SUITE_P(
    States, ImageUnseenTest,
    ::testing::Values(TUnseen{"hidden", [](QWidget& W) { W.hide(); }, [](QWidget& W) { W.show(); }},
                      TUnseen{"minimised", [](QWidget& W) { W.showMinimized(); }, [](QWidget& W) { W.showNormal(); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
