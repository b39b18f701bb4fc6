// The about window's stored layout.
#include "dalvo2.h"

#include <QtGlobal>
#include <string>

#include "artwork.h"
#include "dalvo.h"

TDalvoForm2* DalvoForm2 = nullptr;

namespace {

using F = TDalvoForm2;

const TStoredForm AboutWindow{"TDalvoForm2", QT_TRANSLATE_NOOP("TDalvoForm2", "关于Dalvo 1.0"), 156, 109, 334, 88,
                              TBorderStyle::bsToolWindow, {-13, "宋体", 0}};

const TStoredFont NameFont{-16, "宋体", 0, true};
const TStoredFont CreditFont{-16, "MS Sans Serif", 0};
const TStoredFont HintFont{-13, "MS Sans Serif", 0};
const TStoredFont AddressFont{-13, "MS Sans Serif", qRgb(0, 0, 128), true, true};  // navy, like a link

const std::string AddressLine = std::string("E-mail     ") + MakerAddress;

// Top to bottom: name, credit, address, hint; the emblem on the left.
const TLayoutRow<F> AboutLayout[] = {
    {.Member = &F::DalvoImage2, .Name = "DalvoImage2", .Left = 8, .Top = 8, .Width = 81, .Height = 73},
    {.Member = &F::Label1, .Name = "Label1", .Left = 104, .Top = 8, .Width = 227, .Height = 16,
     .Caption = QT_TRANSLATE_NOOP("TDalvoForm2", "Dalvo 1.0 并行接口控制软件 "), .Font = &NameFont},
    {.Member = &F::Label2, .Name = "Label2", .Left = 136, .Top = 32, .Width = 161, .Height = 20,
     .Caption = QT_TRANSLATE_NOOP("TDalvoForm2", "Dalvo 项目  2026-12"), .Font = &CreditFont},
    {.Member = &F::Label3, .Name = "Label3", .Left = 96, .Top = 64, .Width = 221, .Height = 16,
     .Caption = QT_TRANSLATE_NOOP("TDalvoForm2", "使用方法有不明之处请看附带说明文件"), .Font = &HintFont},
    {.Member = &F::Label4, .Name = "Label4", .Left = 112, .Top = 48, .Width = 193, .Height = 16,
     .Caption = AddressLine.c_str(), .Font = &AddressFont},
};

}  // namespace

TDalvoForm2::TDalvoForm2(TComponent* Owner) : TForm(Owner, AboutWindow) {
  LoadLayout<F>(*this, AboutLayout);
  DalvoImage2->SetPicture(DalvoEmblem());
}
