<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>dalvo</name>
    <message>
        <source>--io=sim: &apos;%1&apos; is not an address (write it in hex, such as 0x378)</source>
        <translation>--io=sim：&apos;%1&apos; 不是地址（请用十六进制书写，例如 0x378）</translation>
    </message>
    <message>
        <source>--io=sim: %1 is not a standard address (%2) nor the target of a --map</source>
        <translation>--io=sim：%1 既不是标准地址（%2），也不是 --map 的目标</translation>
    </message>
    <message>
        <source>--map: write it as CANDIDATE=TARGET, such as --map=0x378=0xd010 or --map=0x378=/dev/parport2</source>
        <translation>--map：请写成 标准地址=目标，例如 --map=0x378=0xd010 或 --map=0x378=/dev/parport2</translation>
    </message>
    <message>
        <source>--map: &apos;%1&apos; is not an address (write it in hex, such as 0x378)</source>
        <translation>--map：&apos;%1&apos; 不是地址（请用十六进制书写，例如 0x378）</translation>
    </message>
    <message>
        <source>--map: %1 is not a standard address (%2)</source>
        <translation>--map：%1 不是标准地址（%2）</translation>
    </message>
    <message>
        <source>--map: %1 is mapped twice</source>
        <translation>--map：%1 被映射了两次</translation>
    </message>
    <message>
        <source>--map: &apos;%1&apos; is neither a card&apos;s base address (hex, such as 0xd010) nor a device (/dev/parportN)</source>
        <translation>--map：&apos;%1&apos; 既不是卡的基地址（十六进制，例如 0xd010），也不是设备（/dev/parportN）</translation>
    </message>
    <message>
        <source>--map: %1 overlaps the registers of the standard address %2</source>
        <translation>--map：%1 与标准地址 %2 的寄存器重叠</translation>
    </message>
    <message>
        <source>--map=%1=%2: a device target needs --io=ppdev or auto</source>
        <translation>--map=%1=%2：设备目标需要 --io=ppdev 或 auto</translation>
    </message>
    <message>
        <source>--io: unknown back end &apos;%1&apos; (auto, ppdev, direct or sim)</source>
        <translation>--io：未知的访问方式 &apos;%1&apos;（auto、ppdev、direct 或 sim）</translation>
    </message>
    <message>
        <source>--io-log: a file name is needed</source>
        <translation>--io-log：需要一个文件名</translation>
    </message>
    <message>
        <source>%1 needs a value: %1=...</source>
        <translation>%1 需要一个值：%1=...</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>未知选项 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>option &apos;-%1&apos; takes no value</source>
        <translation>选项 &apos;-%1&apos; 不带值</translation>
    </message>
    <message>
        <source>option &apos;%1&apos; needs a value</source>
        <translation>选项 &apos;%1&apos; 需要一个值</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>多余的参数 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Usage: %1 [--io=auto|ppdev|direct|sim[:ADDRESSES|:none]] [--map=CANDIDATE=TARGET]... [--io-log=FILE] [Qt options]
Drive and watch the pins of a PC parallel port.

  --io=auto        ppdev where it reaches a port at 0x378, 0x278 or 0x3BC, else
                   direct port I/O where it is allowed, else the simulated port
  --io=ppdev       the kernel&apos;s parallel-port driver (/dev/parportN, group lp)
  --io=direct      x86 port I/O (needs: sudo setcap cap_sys_rawio+ep dalvo)
  --io=sim[:LIST]  a simulated port with a loopback plug, at the standard
                   addresses in LIST (default 0x378; &apos;none&apos; for no port)
  --map=CANDIDATE=TARGET
                   let a card at another address (--map=0x378=0xd010) or a ppdev
                   device (--map=0x378=/dev/parport2) stand in for a standard address
  --io-log=FILE    append every register access to FILE
  --help           show this text
  --version        show the version
</source>
        <translation>用法：%1 [--io=auto|ppdev|direct|sim[:地址列表|:none]] [--map=标准地址=目标]... [--io-log=文件] [Qt 选项]
驱动并观察 PC 并口的引脚。

  --io=auto        能经 ppdev 访问 0x378、0x278 或 0x3BC 上的端口时用 ppdev，
                   否则在允许时用直接端口 I/O，否则用模拟端口
  --io=ppdev       内核的并口驱动（/dev/parportN，lp 组）
  --io=direct      x86 端口 I/O（需要：sudo setcap cap_sys_rawio+ep dalvo）
  --io=sim[:列表]  带回环插头的模拟端口，位于列表中的标准地址
                   （默认 0x378；&apos;none&apos; 表示没有端口）
  --map=标准地址=目标
                   让其他地址上的卡（--map=0x378=0xd010）或 ppdev 设备
                   （--map=0x378=/dev/parport2）代替一个标准地址
  --io-log=文件    把每次寄存器访问追加到文件
  --help           显示本说明
  --version        显示版本
</translation>
    </message>
    <message>
        <source>no parallel port reachable, so I/O goes to %1. ppdev: %2. direct: %3</source>
        <translation>无法访问任何并口，因此 I/O 转到%1。ppdev：%2。直接端口 I/O：%3</translation>
    </message>
    <message>
        <source>--io=ppdev: no parallel port reachable through ppdev: %1</source>
        <translation>--io=ppdev：经 ppdev 无法访问任何并口：%1</translation>
    </message>
    <message>
        <source>--io=direct: %1</source>
        <translation>--io=direct：%1</translation>
    </message>
    <message>
        <source>I/O through ppdev: %1 (%2)</source>
        <translation>I/O 经 ppdev：%1（%2）</translation>
    </message>
    <message>
        <source>I/O through ppdev: %1</source>
        <translation>I/O 经 ppdev：%1</translation>
    </message>
    <message>
        <source>I/O through direct port I/O at %1 (ppdev: %2)</source>
        <translation>I/O 经直接端口 I/O，地址 %1（ppdev：%2）</translation>
    </message>
    <message>
        <source>I/O through direct port I/O at %1</source>
        <translation>I/O 经直接端口 I/O，地址 %1</translation>
    </message>
    <message>
        <source>I/O through %1</source>
        <translation>I/O 经%1</translation>
    </message>
    <message>
        <source>the simulated interface at %1 (loopback plug: outputs 2 to 6 drive inputs 15, 13, 12, 10, 11)</source>
        <translation>模拟接口，地址 %1（回环插头：输出 2 至 6 驱动输入 15、13、12、10、11）</translation>
    </message>
    <message>
        <source>the simulated interface, with no port at any standard address</source>
        <translation>模拟接口，任何标准地址上都没有端口</translation>
    </message>
    <message>
        <source>the kernel knows no parallel port (no card, or parport_pc not loaded: sudo modprobe parport_pc)</source>
        <translation>内核不知道任何并口（没有并口卡，或未加载 parport_pc：sudo modprobe parport_pc）</translation>
    </message>
    <message>
        <source>the kernel knows no parallel port at %1</source>
        <translation>内核不知道 %1 上有并口</translation>
    </message>
    <message>
        <source>no parallel port at a standard address (found %1)</source>
        <translation>标准地址上没有并口（找到的是 %1）</translation>
    </message>
    <message>
        <source>%1 does not exist (ppdev not loaded: sudo modprobe ppdev)</source>
        <translation>%1 不存在（未加载 ppdev：sudo modprobe ppdev）</translation>
    </message>
    <message>
        <source>%1: permission denied (join group lp: sudo adduser $USER lp, then log in again)</source>
        <translation>%1：权限不足（加入 lp 组：sudo adduser $USER lp，然后重新登录）</translation>
    </message>
    <message>
        <source>%1 is not a parallel port device (ppdev)</source>
        <translation>%1 不是并口设备（ppdev）</translation>
    </message>
    <message>
        <source>%1 is not a parallel port device</source>
        <translation>%1 不是并口设备</translation>
    </message>
    <message>
        <source>%1 is held by another driver (the printer driver lp? sudo rmmod lp)</source>
        <translation>%1 被另一个驱动占用（打印机驱动 lp？sudo rmmod lp）</translation>
    </message>
    <message>
        <source>%1 does not exist</source>
        <translation>%1 不存在</translation>
    </message>
    <message>
        <source>%1: cannot claim the port: %2</source>
        <translation>%1：无法占用端口：%2</translation>
    </message>
    <message>
        <source>kernel lockdown (%1, Secure Boot) refuses port I/O even to root; use ppdev instead</source>
        <translation>内核锁定（%1，安全启动）连 root 也不允许端口 I/O；请改用 ppdev</translation>
    </message>
    <message>
        <source>port I/O needs CAP_SYS_RAWIO (sudo setcap cap_sys_rawio+ep on the dalvo binary)</source>
        <translation>端口 I/O 需要 CAP_SYS_RAWIO（对 dalvo 程序执行 sudo setcap cap_sys_rawio+ep）</translation>
    </message>
    <message>
        <source>ioperm refused: %1</source>
        <translation>ioperm 被拒绝：%1</translation>
    </message>
    <message>
        <source>direct port I/O exists only on x86</source>
        <translation>直接端口 I/O 只在 x86 上可用</translation>
    </message>
    <message>
        <source>%1; %2</source>
        <translation>%1；%2</translation>
    </message>
</context>
</TS>
