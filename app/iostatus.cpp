// The title marker and the fallback notice.
#include "iostatus.h"

#include <QString>
#include <QtGlobal>

#include "dalvo.h"
#include "language.h"

// Builds the notice for an I/O choice that fell back and, in ShowIoStatus, retitles the main
// window for the simulated back end; the two tests there are independent, so a Sim choice without
// FellBack changes only the title.
std::string FallbackNotice(const TIoChoice& Io, const std::string& Program) {
  const char* Text = QT_TRANSLATE_NOOP(
      "TDalvoForm1",
      "未能访问并口硬件，Dalvo 现在使用模拟接口：这里的操作不会到达任何硬件。\n\n"
      "ppdev：%1\n"
      "直接端口 I/O：%2\n\n"
      "解决方法：\n"
      "• 加入 lp 组（sudo adduser $USER lp），然后重新登录；\n"
      "• 加载并口驱动：sudo modprobe parport_pc ppdev；\n"
      "• 或者允许直接端口 I/O：sudo setcap cap_sys_rawio+ep %3。该能力让这个程序能访问本机所有的 I/O 端口，"
      "无论谁运行它；Dalvo 只让它访问并口（标准地址、内核在 /proc/sys/dev/parport 中列出的基址、PCI 并口卡的 "
      "I/O 范围）。对非 root 用户来说，最安全的选择是 ppdev 加 lp 组（第一条）；\n"
      "• 安全启动（Secure Boot）下，内核锁定（lockdown）连 root 也不允许直接端口 I/O：请改用 ppdev。");
  // All three texts go into one arg call, which fills %1 to %3 in a single pass: a %3 inside a
  // reason stays as it is.
  return QString::fromStdString(DalvoForm1->Translate(Text))
      .arg(QString::fromStdString(InWindowsLanguage(Io.PpdevProblem)),
           QString::fromStdString(InWindowsLanguage(Io.DirectProblem)), QString::fromStdString(Program))
      .toStdString();
}

void ShowIoStatus(const TIoChoice& Io, const std::string& Program) {
  if (Io.Kind == TBackEndKind::Sim)
    DalvoForm1->SetCaption(DalvoForm1->Translate(QT_TRANSLATE_NOOP("TDalvoForm1", "Dalvo 1.0 [模拟]")));
  if (Io.FellBack) Application->NoticeOnceShown(FallbackNotice(Io, Program));
}
