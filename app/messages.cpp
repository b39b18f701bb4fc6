// The catalog of the program's English messages and their lookup.
#include "messages.h"

#include <QRegularExpression>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "language.h"

namespace {

// More particular patterns before more general ones: the first that matches
// the whole message wins.
constexpr const char* Patterns[] = {
    // Options.
    QT_TRANSLATE_NOOP("dalvo", "--io=sim: '%1' is not an address (write it in hex, such as 0x378)"),
    QT_TRANSLATE_NOOP("dalvo", "--io=sim: %1 is not a standard address (%2) nor the target of a --map"),
    QT_TRANSLATE_NOOP("dalvo", "--map: write it as CANDIDATE=TARGET, such as --map=0x378=0xd010 or "
                               "--map=0x378=/dev/parport2"),
    QT_TRANSLATE_NOOP("dalvo", "--map: '%1' is not an address (write it in hex, such as 0x378)"),
    QT_TRANSLATE_NOOP("dalvo", "--map: %1 is not a standard address (%2)"),
    QT_TRANSLATE_NOOP("dalvo", "--map: %1 is mapped twice"),
    QT_TRANSLATE_NOOP("dalvo", "--map: '%1' is neither a card's base address (hex, such as 0xd010) nor a device "
                               "(/dev/parportN)"),
    QT_TRANSLATE_NOOP("dalvo", "--map: %1 overlaps the registers of the standard address %2"),
    QT_TRANSLATE_NOOP("dalvo", "--map=%1=%2: a device target needs --io=ppdev or auto"),
    QT_TRANSLATE_NOOP("dalvo", "--io: unknown back end '%1' (auto, ppdev, direct or sim)"),
    QT_TRANSLATE_NOOP("dalvo", "--io-log: a file name is needed"),
    QT_TRANSLATE_NOOP("dalvo", "%1 needs a value: %1=..."),
    QT_TRANSLATE_NOOP("dalvo", "unknown option '%1'"),
    QT_TRANSLATE_NOOP("dalvo", "option '-%1' takes no value"),
    QT_TRANSLATE_NOOP("dalvo", "option '%1' needs a value"),
    QT_TRANSLATE_NOOP("dalvo", "unexpected argument '%1'"),
    QT_TRANSLATE_NOOP(
        "dalvo",
        "Usage: %1 [--io=auto|ppdev|direct|sim[:ADDRESSES|:none]] [--map=CANDIDATE=TARGET]... [--io-log=FILE] [Qt "
        "options]\n"
        "Drive and watch the pins of a PC parallel port.\n"
        "\n"
        "  --io=auto        ppdev where it reaches a port at 0x378, 0x278 or 0x3BC, else\n"
        "                   direct port I/O where it is allowed, else the simulated port\n"
        "  --io=ppdev       the kernel's parallel-port driver (/dev/parportN, group lp)\n"
        "  --io=direct      x86 port I/O (needs: sudo setcap cap_sys_rawio+ep dalvo)\n"
        "  --io=sim[:LIST]  a simulated port with a loopback plug, at the standard\n"
        "                   addresses in LIST (default 0x378; 'none' for no port)\n"
        "  --map=CANDIDATE=TARGET\n"
        "                   let a card at another address (--map=0x378=0xd010) or a ppdev\n"
        "                   device (--map=0x378=/dev/parport2) stand in for a standard address\n"
        "  --io-log=FILE    append every register access to FILE\n"
        "  --help           show this text\n"
        "  --version        show the version\n"),
    // The start-up line.
    QT_TRANSLATE_NOOP("dalvo", "no parallel port reachable, so I/O goes to %1. ppdev: %2. direct: %3"),
    QT_TRANSLATE_NOOP("dalvo", "--io=ppdev: no parallel port reachable through ppdev: %1"),
    QT_TRANSLATE_NOOP("dalvo", "--io=direct: %1"),
    QT_TRANSLATE_NOOP("dalvo", "I/O through ppdev: %1 (%2)"),
    QT_TRANSLATE_NOOP("dalvo", "I/O through ppdev: %1"),
    QT_TRANSLATE_NOOP("dalvo", "I/O through direct port I/O at %1 (ppdev: %2)"),
    QT_TRANSLATE_NOOP("dalvo", "I/O through direct port I/O at %1"),
    QT_TRANSLATE_NOOP("dalvo", "I/O through %1"),
    QT_TRANSLATE_NOOP("dalvo", "the simulated interface at %1 (loopback plug: outputs 2 to 6 drive inputs 15, 13, "
                               "12, 10, 11)"),
    QT_TRANSLATE_NOOP("dalvo", "the simulated interface, with no port at any standard address"),
    // Why a back end reaches no port.
    QT_TRANSLATE_NOOP("dalvo", "the kernel knows no parallel port (no card, or parport_pc not loaded: sudo "
                               "modprobe parport_pc)"),
    QT_TRANSLATE_NOOP("dalvo", "the kernel knows no parallel port at %1"),
    QT_TRANSLATE_NOOP("dalvo", "no parallel port at a standard address (found %1)"),
    QT_TRANSLATE_NOOP("dalvo", "%1 does not exist (ppdev not loaded: sudo modprobe ppdev)"),
    QT_TRANSLATE_NOOP("dalvo", "%1: permission denied (join group lp: sudo adduser $USER lp, then log in again)"),
    QT_TRANSLATE_NOOP("dalvo", "%1 is not a parallel port device (ppdev)"),
    QT_TRANSLATE_NOOP("dalvo", "%1 is not a parallel port device"),
    QT_TRANSLATE_NOOP("dalvo", "%1 is held by another driver (the printer driver lp? sudo rmmod lp)"),
    QT_TRANSLATE_NOOP("dalvo", "%1 does not exist"),
    QT_TRANSLATE_NOOP("dalvo", "%1: cannot claim the port: %2"),
    QT_TRANSLATE_NOOP("dalvo", "kernel lockdown (%1, Secure Boot) refuses port I/O even to root; use ppdev instead"),
    QT_TRANSLATE_NOOP("dalvo", "port I/O needs CAP_SYS_RAWIO (sudo setcap cap_sys_rawio+ep on the dalvo binary)"),
    QT_TRANSLATE_NOOP("dalvo", "ioperm refused: %1"),
    QT_TRANSLATE_NOOP("dalvo", "direct port I/O exists only on x86"),
    // Several reasons in a row.
    QT_TRANSLATE_NOOP("dalvo", "%1; %2"),
};

// A pattern as a regular expression over the whole message: each %N a lazy
// group the first time, the same text again after that.
struct TPattern {
  const char* Source;
  QRegularExpression Match;
  std::vector<int> Numbers;  // the %N of each group, in order
};

std::vector<TPattern> Compile() {
  std::vector<TPattern> Compiled;
  static const QRegularExpression Placeholder(QStringLiteral("%([1-9])"));
  for (const char* Source : Patterns) {
    const QString Text = QString::fromUtf8(Source);
    QString Expression = QStringLiteral("\\A");
    std::vector<int> Numbers;
    qsizetype At = 0;
    for (const QRegularExpressionMatch& M : Placeholder.globalMatch(Text)) {
      Expression += QRegularExpression::escape(Text.mid(At, M.capturedStart() - At));
      const int Number = M.captured(1).toInt();
      const auto Seen = std::find(Numbers.begin(), Numbers.end(), Number);
      if (Seen == Numbers.end()) {
        Numbers.push_back(Number);
        Expression += QStringLiteral("(.+?)");
      } else {
        Expression += QStringLiteral("\\%1").arg(Seen - Numbers.begin() + 1);
      }
      At = M.capturedEnd();
    }
    Expression += QRegularExpression::escape(Text.mid(At)) + QStringLiteral("\\z");
    Compiled.push_back({Source, QRegularExpression(Expression, QRegularExpression::DotMatchesEverythingOption),
                        std::move(Numbers)});
  }
  return Compiled;
}

QString Translate(const QString& Message) {
  static const std::vector<TPattern> Compiled = Compile();
  for (const TPattern& P : Compiled) {
    const QRegularExpressionMatch M = P.Match.match(Message);
    if (!M.hasMatch()) continue;
    QString Result = QString::fromStdString(TranslateMessagePattern("dalvo", P.Source));
    for (std::size_t I = 0; I < P.Numbers.size(); ++I)
      Result.replace(QStringLiteral("%%1").arg(P.Numbers[I]), Translate(M.captured(static_cast<int>(I) + 1)));
    return Result;
  }
  return Message;
}

}  // namespace

std::string TranslateMessage(const std::string& Message) {
  if (!MessagesTranslated()) return Message;
  static const std::string Prefix = "dalvo: ";
  if (Message.rfind(Prefix, 0) == 0) return Prefix + TranslateMessage(Message.substr(Prefix.size()));
  return Translate(QString::fromStdString(Message)).toStdString();
}

void PrintMessage(const std::string& Message) {
  const std::string Line = Message.rfind("dalvo: ", 0) == 0 ? Message : "dalvo: " + Message;
  std::fprintf(stderr, "%s\n", TranslateMessage(Line).c_str());
}
