// The program's pictures, drawn by the program itself: the emblem (the
// name "Dalvo" in heavy blue letters with a soft grey shadow on white,
// 81 x 73, 256-colour) and the icon (two grey connector shells with pins,
// joined by a cable that carries a small cylindrical ferrite).
#pragma once

#include <QIcon>
#include <QImage>

QImage DalvoEmblem();
QImage DalvoIconImage(int Size);  // 16 or 32, or any size for the scalable use
QIcon DalvoIcon();
