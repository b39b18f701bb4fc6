// The catalog of the program's English messages and their lookup.
#include "messages.h"

#include <QRegularExpression>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "language.h"
#include "options.h"

namespace {

// Several reasons in a row.
constexpr const char* Joined = QT_TRANSLATE_NOOP("dalvo", "%1; %2");

// More particular patterns before more general ones: the first that matches
// the whole message wins.
constexpr const char* Patterns[] = {
    // Options.
    QT_TRANSLATE_NOOP("dalvo", "--io=sim: '%1' is not an address (write it in hex, such as 0x378)"),
    QT_TRANSLATE_NOOP("dalvo", "--io=sim: %1 is not a standard address (%2) nor the target of a --map"),
    QT_TRANSLATE_NOOP("dalvo", "--io=sim@NAME: '%1' is not a usable name (1 to 64 letters, digits, '_', '-' or '.', "
                               "no '..'), such as --io=sim@test1"),
    QT_TRANSLATE_NOOP("dalvo", "--io=sim: the name goes before the addresses: --io=sim@NAME:0x378"),
    QT_TRANSLATE_NOOP("dalvo", "--map: write it as CANDIDATE=TARGET, such as --map=0x378=0xd010 or "
                               "--map=0x378=/dev/parport2"),
    QT_TRANSLATE_NOOP("dalvo", "--map: '%1' is not an address (write it in hex, such as 0x378)"),
    QT_TRANSLATE_NOOP("dalvo", "--map: %1 is not a standard address (%2)"),
    QT_TRANSLATE_NOOP("dalvo", "--map: %1 is mapped twice"),
    QT_TRANSLATE_NOOP("dalvo", "--map: '%1' is neither a card's base address (hex, such as 0xd010) nor a device "
                               "(/dev/parportN)"),
    QT_TRANSLATE_NOOP("dalvo", "--map: %1 overlaps the registers of the standard address %2"),
    QT_TRANSLATE_NOOP("dalvo", "--map=%1=%2: a device target needs --io=ppdev or auto"),
    QT_TRANSLATE_NOOP("dalvo", "--exclusive is for ppdev: use it with --io=ppdev or auto"),
    QT_TRANSLATE_NOOP("dalvo", "--io: unknown back end '%1' (auto, ppdev, direct or sim)"),
    QT_TRANSLATE_NOOP("dalvo", "--io-log: a file name is needed"),
    QT_TRANSLATE_NOOP("dalvo", "%1 needs a value: %1=..."),
    QT_TRANSLATE_NOOP("dalvo", "unknown option '%1'"),
    QT_TRANSLATE_NOOP("dalvo", "option '-%1' takes no value"),
    QT_TRANSLATE_NOOP("dalvo", "option '%1' needs a value"),
    QT_TRANSLATE_NOOP("dalvo", "unexpected argument '%1'"),
    UsagePattern,
    // The start-up line.
    QT_TRANSLATE_NOOP("dalvo", "no parallel port reachable, so I/O goes to %1. ppdev: %2. direct: %3"),
    QT_TRANSLATE_NOOP("dalvo", "no parallel port reachable. ppdev: %1. direct: %2"),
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
    QT_TRANSLATE_NOOP("dalvo", "%1 is a USB printer adapter: these pass print jobs only and give no access to the "
                               "pins at all (their port ioctls fail); use an on-board port or a PCI/PCIe parallel "
                               "card"),
    QT_TRANSLATE_NOOP("dalvo", "%1 is held by the printer driver lp (free it: sudo modprobe -r lp; to keep lp from "
                               "taking it at boot: echo blacklist lp | sudo tee /etc/modprobe.d/no-lp.conf)"),
    QT_TRANSLATE_NOOP("dalvo", "%1 is busy: another program holds it through ppdev (%2); end that program (fuser -v "
                               "%1 finds it) and try again"),
    QT_TRANSLATE_NOOP("dalvo", "%1 is held by the driver %2 (free it: sudo modprobe -r %2)"),
    QT_TRANSLATE_NOOP("dalvo", "%1 can't be had exclusively: another driver is registered on the port (usually the "
                               "printer driver lp: sudo modprobe -r lp); or leave out --exclusive"),
    QT_TRANSLATE_NOOP("dalvo", "%1 is held by another driver or program (cat %2 names it; the printer driver lp is "
                               "freed with sudo modprobe -r lp)"),
    QT_TRANSLATE_NOOP("dalvo", "%1 does not exist"),
    QT_TRANSLATE_NOOP("dalvo", "%1: cannot ask for exclusive use: %2"),
    QT_TRANSLATE_NOOP("dalvo", "%1: cannot claim the port: %2"),
    QT_TRANSLATE_NOOP("dalvo", "--map=%1=%2: %3"),
    QT_TRANSLATE_NOOP("dalvo", "kernel lockdown (%1, Secure Boot) refuses port I/O even to root; use ppdev instead"),
    QT_TRANSLATE_NOOP("dalvo", "this kernel has no port I/O (ioperm: ENOSYS, built without "
                               "CONFIG_X86_IOPL_IOPERM); use ppdev instead"),
    QT_TRANSLATE_NOOP("dalvo", "port I/O needs CAP_SYS_RAWIO (sudo setcap cap_sys_rawio+ep on the dalvo or dalvoctl "
                               "binary)"),
    QT_TRANSLATE_NOOP("dalvo", "ioperm refused: %1"),
    QT_TRANSLATE_NOOP("dalvo", "direct port I/O exists only on x86"),
    // The shared simulated port's file and the access log.
    QT_TRANSLATE_NOOP("dalvo", "Cannot create the simulated port's file in %1: %2 (make the directory writable, or "
                               "set XDG_RUNTIME_DIR to one of yours)"),
    QT_TRANSLATE_NOOP("dalvo", "Cannot create the simulated port's file %1: %2"),
    QT_TRANSLATE_NOOP("dalvo", "Cannot write the simulated port's file %1: %2"),
    QT_TRANSLATE_NOOP("dalvo", "Cannot map the simulated port's file %1: %2"),
    QT_TRANSLATE_NOOP("dalvo", "Cannot replace the damaged or foreign simulated port's file %1: %2 (remove it, or "
                               "give the port another name with --io=sim@NAME)"),
    QT_TRANSLATE_NOOP("dalvo", "Cannot set up the simulated port's file %1: it keeps changing under us; remove it"),
    QT_TRANSLATE_NOOP("dalvo", "The simulated port's file %1 has no room for another port; remove it to start "
                               "afresh"),
    QT_TRANSLATE_NOOP("dalvo", "Cannot open the access log %1: %2"),
    // Giving up privileges, and the build.
    QT_TRANSLATE_NOOP("dalvo", "cannot return to the real group: %1"),
    QT_TRANSLATE_NOOP("dalvo", "cannot return to the real user: %1"),
    QT_TRANSLATE_NOOP("dalvo", "cannot drop capabilities: %1"),
    QT_TRANSLATE_NOOP("dalvo", "cannot forbid new privileges: %1"),
    QT_TRANSLATE_NOOP("dalvo", "a translation is missing from this build, so some texts stay untranslated: rebuild "
                               "dalvo"),
    Joined,
};

// A pattern as a regular expression over the whole message: each %N a lazy
// group the first time, the same text again after that.
struct TPattern {
  // Points at the very literal in Patterns. It is the key handed to TranslateMessagePattern, and
  // comparing it with Joined as a pointer tells the joining pattern from the others.
  const char* Source;
  QRegularExpression Match;
  std::vector<int> Numbers;  // the %N of each group, in order
};

// Builds one expression per pattern and keeps the order of Patterns, on which the choice of the
// first match rests. Literal stretches are escaped, so the brackets and dots in the messages stand
// for themselves.
std::vector<TPattern> Compile() {
  std::vector<TPattern> Compiled;
  static const QRegularExpression Placeholder(QStringLiteral("%([1-9])"));
  for (const char* Source : Patterns) {
    const QString Text = QString::fromUtf8(Source);
    // The anchors \A and \z make the lazy groups stretch until the whole message is used up.
    // Without them a message that merely contains a pattern would match, and a last (.+?) would
    // stop after one character.
    QString Expression = QStringLiteral("\\A");
    std::vector<int> Numbers;
    qsizetype At = 0;
    for (const QRegularExpressionMatch& M : Placeholder.globalMatch(Text)) {
      Expression += QRegularExpression::escape(Text.mid(At, M.capturedStart() - At));
      const int Number = M.captured(1).toInt();
      const auto Seen = std::find(Numbers.begin(), Numbers.end(), Number);
      if (Seen == Numbers.end()) {
        Numbers.push_back(Number);
        // At least one character is required, so a message whose varying part is empty does not
        // match its pattern.
        Expression += QStringLiteral("(.+?)");
      } else {
        // The reference counts groups, not placeholder numbers, hence the position in Numbers plus
        // one. In "%1 needs a value: %1=..." the second %1 becomes \1, so "--map needs a value:
        // --io=..." does not match.
        Expression += QStringLiteral("\\%1").arg(Seen - Numbers.begin() + 1);
      }
      At = M.capturedEnd();
    }
    // Adds the text after the last placeholder, or the whole pattern when it has none. Unlike $,
    // \z does not match before a final newline.
    Expression += QRegularExpression::escape(Text.mid(At)) + QStringLiteral("\\z");
    // Dots must match line ends too, or a varying part that spans lines would keep the message
    // from matching.
    Compiled.push_back({Source, QRegularExpression(Expression, QRegularExpression::DotMatchesEverythingOption),
                        std::move(Numbers)});
  }
  return Compiled;
}

// Compiled at the first use and kept for the rest of the run, so the expressions are built once
// and the reference stays valid.
const std::vector<TPattern>& Catalog() {
  static const std::vector<TPattern> Compiled = Compile();
  return Compiled;
}

// Whether Message is one whole message of the catalog, not several joined.
bool IsOneMessage(const QString& Message) {
  // Joined is left out because it matches nearly any text with "; " inside: "X; Y" would pass for
  // one message, and TranslateJoined would cut "X; Y; Z" after Y when X is unknown.
  for (const TPattern& P : Catalog())
    if (P.Source != Joined && P.Match.match(Message).hasMatch()) return true;
  return false;
}

QString Translate(const QString& Message);

// Reasons joined with "; " may hold "; " themselves: the first reason ends
// where the text before the separator is a whole message.
QString TranslateJoined(const QString& Message) {
  static const QString Separator = QStringLiteral("; ");
  // The first separator is the fallback when no text before a separator is a known message. There
  // is one to find, as Translate calls this only after Joined matched.
  qsizetype Split = Message.indexOf(Separator);
  // Take a first reason "kernel lockdown (integrity, Secure Boot) refuses port I/O even to root;
  // use ppdev instead": the text before its own "; " is no whole message, so the search goes on
  // and splits after "instead".
  for (qsizetype At = Split; At >= 0; At = Message.indexOf(Separator, At + 1))
    if (IsOneMessage(Message.left(At))) {
      Split = At;
      break;
    }
  // Only the first reason is cut off here; the rest goes through Translate, which splits it again
  // if it holds more. One arg call fills both, so a %2 inside the first reason is left alone.
  return QString::fromStdString(TranslateMessagePattern("dalvo", Joined))
      .arg(Translate(Message.left(Split)), Translate(Message.mid(Split + Separator.size())));
}

// Translates the first pattern that matches and, by calling itself, each captured part.
// "--io=direct: ioperm refused: Operation not permitted" thus takes two patterns, and "Operation
// not permitted", which matches none, comes back as it is. The calls end because a part lacks its
// pattern's literal text and so is shorter than the message.
QString Translate(const QString& Message) {
  for (const TPattern& P : Catalog()) {
    const QRegularExpressionMatch M = P.Match.match(Message);
    if (!M.hasMatch()) continue;
    // Joined can't go the general way: its lazy first group ends at the first "; ", which may lie
    // inside a reason.
    if (P.Source == Joined) return TranslateJoined(Message);
    QString Result = QString::fromStdString(TranslateMessagePattern("dalvo", P.Source));
    for (std::size_t I = 0; I < P.Numbers.size(); ++I)
      Result.replace(QStringLiteral("%%1").arg(P.Numbers[I]), Translate(M.captured(static_cast<int>(I) + 1)));
    return Result;
  }
  return Message;
}

}  // namespace

// Takes the prefix off, translates the rest and puts the prefix back. The patterns are anchored at
// the start, so one that begins with literal text would not match with "dalvo: " still in front.
std::string TranslateMessage(const std::string& Message) {
  if (!MessagesTranslated()) return Message;
  static const std::string Prefix = "dalvo: ";
  if (Message.rfind(Prefix, 0) == 0) return Prefix + TranslateMessage(Message.substr(Prefix.size()));
  return Translate(QString::fromStdString(Message)).toStdString();
}

// The prefix may be added before translating because TranslateMessage sets it aside. Message
// should carry no line end of its own, since one is added here.
void PrintMessage(const std::string& Message) {
  const std::string Line = Message.rfind("dalvo: ", 0) == 0 ? Message : "dalvo: " + Message;
  std::fprintf(stderr, "%s\n", TranslateMessage(Line).c_str());
}
