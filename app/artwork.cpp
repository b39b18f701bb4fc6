// Drawing of the emblem and the icon with QPainter. The emblem's shadow is
// the letters drawn a few times in light grey around an offset to the lower
// right, which softens its edge.
#include "artwork.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr QRgb EmblemBlue = qRgb(60, 113, 245);

QImage DrawEmblem() {
  QImage Image(81, 73, QImage::Format_RGB32);
  Image.fill(Qt::white);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  QFont F("DejaVu Sans");
  F.setPixelSize(25);
  F.setWeight(QFont::Black);
  F.setLetterSpacing(QFont::AbsoluteSpacing, -1.0);
  QPainterPath Text;
  Text.addText(0, 0, F, "Dalvo");
  const QRectF Box = Text.boundingRect();
  Text.translate((81 - Box.width()) / 2 - Box.left() - 1, (73 + Box.height()) / 2 - Box.bottom() - 1);
  P.setPen(Qt::NoPen);
  for (const QPointF Offset : {QPointF(3, 3), QPointF(2.5, 3.5), QPointF(3.5, 2.5), QPointF(2, 2)}) {
    P.setBrush(QColor(0, 0, 0, 28));
    P.drawPath(Text.translated(Offset));
  }
  P.setBrush(QColor::fromRgb(EmblemBlue));
  P.drawPath(Text);
  P.end();
  // A palette of the picture's own colours, without dithering noise.
  return Image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
}

}  // namespace

QImage DalvoEmblem() {
  // Both windows show it; it is drawn once and shared.
  static const QImage Emblem = DrawEmblem();
  return Emblem;
}

QImage DalvoIconImage(int Size) {
  QImage Image(Size, Size, QImage::Format_ARGB32_Premultiplied);
  Image.fill(Qt::transparent);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing, Size > 16);
  P.scale(Size / 32.0, Size / 32.0);
  const QColor Black(0, 0, 0), DarkGrey(96, 96, 96), Silver(192, 192, 192), White(255, 255, 255);
  // Cable from the left shell, down and across, to the right shell.
  QPainterPath Cable;
  Cable.moveTo(8, 14);
  Cable.cubicTo(8, 30, 24, 30, 24, 20);
  P.setPen(QPen(Black, 2.2));
  P.setBrush(Qt::NoBrush);
  P.drawPath(Cable);
  // The ferrite cylinder on the cable.
  P.setPen(QPen(Black, 1));
  P.setBrush(DarkGrey);
  P.drawRoundedRect(QRectF(12, 23.5, 8, 5), 2, 2);
  P.setPen(QPen(Silver, 1));
  P.drawLine(QPointF(14, 25), QPointF(18, 25));
  // Two connector shells with their pins.
  for (const QRectF Shell : {QRectF(2, 3, 12, 11), QRectF(18, 9, 12, 11)}) {
    P.setPen(QPen(Black, 1));
    P.setBrush(Silver);
    P.drawRect(Shell);
    P.setBrush(DarkGrey);
    P.drawRect(Shell.adjusted(2, 2, -2, -5));
    P.setPen(QPen(White, 1));
    for (int I = 0; I < 4; ++I) P.drawPoint(QPointF(Shell.left() + 3 + 2 * I, Shell.top() + 4));
    P.setPen(QPen(Black, 1.5));
    for (int I = 0; I < 4; ++I)
      P.drawLine(QPointF(Shell.left() + 3 + 2 * I, Shell.top() - 2), QPointF(Shell.left() + 3 + 2 * I, Shell.top()));
  }
  P.end();
  return Image;
}

QIcon DalvoIcon() {
  QIcon Icon;
  for (int Size : {16, 32, 48, 64}) Icon.addPixmap(QPixmap::fromImage(DalvoIconImage(Size)));
  return Icon;
}
