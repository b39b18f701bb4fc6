<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>direct</name>
    <message>
        <source>kernel lockdown (%1, Secure Boot) refuses port I/O even to root; use ppdev instead</source>
        <translation>内核锁定（%1，安全启动）连 root 也不允许端口 I/O；请改用 ppdev</translation>
    </message>
    <message>
        <source>this kernel has no port I/O (ioperm: ENOSYS, built without CONFIG_X86_IOPL_IOPERM); use ppdev instead</source>
        <translation>此内核没有端口 I/O（ioperm：ENOSYS，编译时未启用 CONFIG_X86_IOPL_IOPERM）；请改用 ppdev</translation>
    </message>
    <message>
        <source>port I/O needs CAP_SYS_RAWIO (sudo setcap cap_sys_rawio+ep on the dalvo or dalvoctl binary)</source>
        <translation>端口 I/O 需要 CAP_SYS_RAWIO（对 dalvo 或 dalvoctl 程序执行 sudo setcap cap_sys_rawio+ep）</translation>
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
        <source>direct port I/O at %1 refused: %2; a card&apos;s real address is in /proc/sys/dev/parport/*/base-addr (decimal) or in lspci -v (its I/O ports), and loading parport_pc (or parport_serial for a multi-I/O card) makes the kernel list it</source>
        <translation>拒绝在 %1 进行直接端口 I/O：%2；卡的实际地址见 /proc/sys/dev/parport/*/base-addr（十进制）或 lspci -v（其 I/O ports），加载 parport_pc（多功能 I/O 卡则加载 parport_serial）后内核就会列出它</translation>
    </message>
    <message>
        <source>its registers would run past the end of the I/O space at 0xffff</source>
        <translation>其寄存器会越过 I/O 空间的末尾 0xffff</translation>
    </message>
    <message>
        <source>its registers %1 run past the end of the I/O range %2 of the PCI parallel port %3</source>
        <translation>其寄存器 %1 越过了 PCI 并口 %3 的 I/O 范围 %2 的末尾</translation>
    </message>
    <message>
        <source>it lies in the I/O range %1 of the PCI device %2 (a multi-I/O card), on which the kernel has registered no parallel port</source>
        <translation>它位于 PCI 设备 %2（多功能 I/O 卡）的 I/O 范围 %1 内，但内核尚未在该卡上注册并口</translation>
    </message>
    <message>
        <source>it is no parallel port&apos;s address (not a standard one, not a base the kernel lists, not in an I/O range of a PCI parallel port), and port I/O elsewhere can hang or reboot the machine</source>
        <translation>它不是并口的地址（不是标准地址，不是内核列出的基址，也不在 PCI 并口的 I/O 范围内），而在别处进行端口 I/O 可能使机器死机或重启</translation>
    </message>
    <message>
        <source>--any-address refused: this program has its privilege from file capabilities or setuid, not from a root user, and that privilege reaches parallel ports only</source>
        <translation>拒绝 --any-address：本程序的特权来自文件能力（file capabilities）或 setuid，而不是来自 root 用户，这种特权只能用于并口</translation>
    </message>
    <message>
        <source>--any-address is for root only (sudo); as any other user, direct port I/O reaches parallel ports only</source>
        <translation>--any-address 仅限 root（sudo）；其他用户的直接端口 I/O 只能访问并口</translation>
    </message>
    <message>
        <source>warning: --any-address: direct port I/O at %1, which nothing shows to be a parallel port; a wrong address can hang or reboot the machine</source>
        <translation>警告：--any-address：在 %1 进行直接端口 I/O，但没有任何迹象表明那里是并口；错误的地址可能使机器死机或重启</translation>
    </message>
    <message>
        <source>Cannot lock the port for a read-modify-write: %1</source>
        <translation>无法为读-改-写锁定端口：%1</translation>
    </message>
    <message>
        <source>The lock file %1, which keeps Dalvo programs from changing one port at once, is a link; remove it, or use --io=ppdev</source>
        <translation>锁文件 %1 用于防止多个 Dalvo 程序同时改动同一端口，但它是一个链接；请删除它，或改用 --io=ppdev</translation>
    </message>
    <message>
        <source>The lock file %1, which keeps Dalvo programs from changing one port at once, is not a plain file; remove it, or use --io=ppdev</source>
        <translation>锁文件 %1 用于防止多个 Dalvo 程序同时改动同一端口，但它不是普通文件；请删除它，或改用 --io=ppdev</translation>
    </message>
    <message>
        <source>Cannot use the lock file %1, which keeps Dalvo programs from changing one port at once: %2; remove it, or use --io=ppdev</source>
        <translation>无法使用锁文件 %1（它防止多个 Dalvo 程序同时改动同一端口）：%2；请删除它，或改用 --io=ppdev</translation>
    </message>
</context>
<context>
    <name>direction</name>
    <message>
        <source>the kernel shows no modes for this port, so it is not known to turn its data lines to input (load parport_pc so that /proc/sys/dev/parport shows them)</source>
        <translation>内核未列出此端口的模式，因此不知道它能否把数据线转为输入（请加载 parport_pc，让 /proc/sys/dev/parport 列出这些模式）</translation>
    </message>
    <message>
        <source>this port&apos;s modes (%1) do not list TRISTATE: its data lines can&apos;t be read as inputs (set the port to PS/2, EPP or ECP in the BIOS setup, then reload parport_pc)</source>
        <translation>此端口的模式（%1）中没有 TRISTATE：它的数据线不能作为输入读取（请在 BIOS 设置中把端口设为 PS/2、EPP 或 ECP，然后重新加载 parport_pc）</translation>
    </message>
</context>
<context>
    <name>log</name>
    <message>
        <source>Cannot open the access log %1: %2</source>
        <translation>无法打开访问日志 %1：%2</translation>
    </message>
    <message>
        <source>Cannot write to the access log %1: %2</source>
        <translation>无法写入访问日志 %1：%2</translation>
    </message>
</context>
<context>
    <name>options</name>
    <message>
        <source>--io=sim: &apos;%1&apos; is not an address (write it in hex, such as 0x378)</source>
        <translation>--io=sim：&apos;%1&apos; 不是地址（请用十六进制书写，例如 0x378）</translation>
    </message>
    <message>
        <source>--io=sim: %1 is not a standard address (%2) nor the target of a --map</source>
        <translation>--io=sim：%1 既不是标准地址（%2），也不是 --map 的目标</translation>
    </message>
    <message>
        <source>--io=sim@NAME: &apos;%1&apos; is not a usable name (1 to 64 letters, digits, &apos;_&apos;, &apos;-&apos; or &apos;.&apos;, no &apos;..&apos;), such as --io=sim@test1</source>
        <translation>--io=sim@名称：&apos;%1&apos; 不是可用的名称（1 到 64 个字母、数字、&apos;_&apos;、&apos;-&apos; 或 &apos;.&apos;，不能含 &apos;..&apos;），例如 --io=sim@test1</translation>
    </message>
    <message>
        <source>--io=sim: the name goes before the addresses: --io=sim@NAME:0x378</source>
        <translation>--io=sim：名称写在地址之前：--io=sim@名称:0x378</translation>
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
        <source>--exclusive is for ppdev: use it with --io=ppdev or auto</source>
        <translation>--exclusive 只用于 ppdev：请与 --io=ppdev 或 auto 一起使用</translation>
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
        <source>Usage: %1 [--io=auto|ppdev|direct|sim[@NAME][:ADDRESSES|:none]] [--map=CANDIDATE=TARGET]... [--exclusive]
       [--any-address] [--io-log=FILE] [Qt options]
Drive and watch the pins of a PC parallel port.

  --io=auto        ppdev where it reaches a port at 0x378, 0x278 or 0x3BC, else
                   direct port I/O where it is allowed, else the simulated port
  --io=ppdev       the kernel&apos;s parallel-port driver (/dev/parportN, group lp)
  --io=direct      x86 port I/O, at parallel ports only (needs: sudo setcap
                   cap_sys_rawio+ep dalvo, which lets the binary reach every I/O
                   port; ppdev with group lp is the safer way)
  --io=sim[:LIST]  a simulated port with a loopback plug, at the standard
                   addresses in LIST (default 0x378; &apos;none&apos; for no port). Every
                   Dalvo program of the user shares its registers; sim@NAME
                   gives a port of that name instead
  --map=CANDIDATE=TARGET
                   let a card at another address (--map=0x378=0xd010) or a ppdev
                   device (--map=0x378=/dev/parport2) stand in for a standard address
  --exclusive      ppdev: take the port exclusively (PPEXCL), so that no other
                   driver may use it while Dalvo runs
  --any-address    root only: let direct port I/O reach a --map address that
                   nothing shows to be a parallel port
  --io-log=FILE    append every register access to FILE
  --help           show this text
  --version        show the version
</source>
        <translation>用法：%1 [--io=auto|ppdev|direct|sim[@名称][:地址列表|:none]] [--map=标准地址=目标]... [--exclusive]
      [--any-address] [--io-log=文件] [Qt 选项]
驱动并观察 PC 并口的引脚。

  --io=auto        能经 ppdev 访问 0x378、0x278 或 0x3BC 上的端口时用 ppdev，
                   否则在允许时用直接端口 I/O，否则用模拟端口
  --io=ppdev       内核的并口驱动（/dev/parportN，lp 组）
  --io=direct      x86 端口 I/O，仅限并口（需要：sudo setcap
                   cap_sys_rawio+ep dalvo，这让该程序能访问所有 I/O 端口；
                   用 ppdev 加 lp 组更安全）
  --io=sim[:列表]  带回环插头的模拟端口，位于列表中的标准地址
                   （默认 0x378；&apos;none&apos; 表示没有端口）。该用户的所有
                   Dalvo 程序共用它的寄存器；sim@名称 则改用
                   以该名称命名的另一个端口
  --map=标准地址=目标
                   让其他地址上的卡（--map=0x378=0xd010）或 ppdev 设备
                   （--map=0x378=/dev/parport2）代替一个标准地址
  --exclusive      ppdev：独占端口（PPEXCL），使 Dalvo 运行期间
                   其他驱动都不能使用它
  --any-address    仅限 root：让直接端口 I/O 访问一个没有任何迹象
                   表明是并口的 --map 地址
  --io-log=文件    把每次寄存器访问追加到文件
  --help           显示本说明
  --version        显示版本
</translation>
    </message>
</context>
<context>
    <name>ppdev</name>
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
        <source>%1 at %2</source>
        <translation>%1（地址 %2）</translation>
    </message>
    <message>
        <source>%1 at an unreadable address</source>
        <translation>%1（地址无法读取）</translation>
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
        <source>%1 does not exist</source>
        <translation>%1 不存在</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>%1 is a USB printer adapter: these pass print jobs only and give no access to the pins at all (their port ioctls fail); use an on-board port or a PCI/PCIe parallel card</source>
        <translation>%1 是 USB 打印机转接器：它只传送打印任务，完全不能访问引脚（其端口 ioctl 会失败）；请使用主板上的并口或 PCI/PCIe 并口卡</translation>
    </message>
    <message>
        <source>%1 is held by the printer driver lp (free it: sudo modprobe -r lp; to keep lp from taking it at boot: echo blacklist lp | sudo tee /etc/modprobe.d/no-lp.conf)</source>
        <translation>%1 被打印机驱动 lp 占用（释放：sudo modprobe -r lp；要让 lp 开机时不再占用它：echo blacklist lp | sudo tee /etc/modprobe.d/no-lp.conf）</translation>
    </message>
    <message>
        <source>%1 is busy: another program holds it through ppdev (%2); end that program (fuser -v %1 finds it) and try again</source>
        <translation>%1 正忙：另一个程序正通过 ppdev 占用它（%2）；请结束该程序（fuser -v %1 可找到它）后重试</translation>
    </message>
    <message>
        <source>%1 is held by the driver %2 (free it: sudo modprobe -r %2)</source>
        <translation>%1 被驱动 %2 占用（释放：sudo modprobe -r %2）</translation>
    </message>
    <message>
        <source>%1 can&apos;t be had exclusively: another driver is registered on the port (usually the printer driver lp: sudo modprobe -r lp); or leave out --exclusive</source>
        <translation>%1 无法独占：该端口上已注册了另一个驱动（通常是打印机驱动 lp：sudo modprobe -r lp）；或者去掉 --exclusive</translation>
    </message>
    <message>
        <source>%1 is held by another driver or program (cat %2 names it; the printer driver lp is freed with sudo modprobe -r lp)</source>
        <translation>%1 被另一个驱动或程序占用（cat %2 可显示是谁；打印机驱动 lp 可用 sudo modprobe -r lp 释放）</translation>
    </message>
    <message>
        <source>%1: cannot ask for exclusive use: %2</source>
        <translation>%1：无法申请独占使用：%2</translation>
    </message>
    <message>
        <source>%1: cannot claim the port: %2</source>
        <translation>%1：无法占用端口：%2</translation>
    </message>
    <message>
        <source>--map=%1=%2: %3</source>
        <translation>--map=%1=%2：%3</translation>
    </message>
    <message>
        <source>Cannot %1 at %2 through %3: %4</source>
        <translation>无法经 %3 %1（地址 %2）：%4</translation>
    </message>
    <message>
        <source>read the data register</source>
        <translation>读取数据寄存器</translation>
    </message>
    <message>
        <source>read the status register</source>
        <translation>读取状态寄存器</translation>
    </message>
    <message>
        <source>read the control register</source>
        <translation>读取控制寄存器</translation>
    </message>
    <message>
        <source>write the data register</source>
        <translation>写入数据寄存器</translation>
    </message>
    <message>
        <source>write the control register</source>
        <translation>写入控制寄存器</translation>
    </message>
    <message>
        <source>set the data direction</source>
        <translation>设置数据方向</translation>
    </message>
    <message>
        <source>take the interrupt count</source>
        <translation>读取并清零中断计数</translation>
    </message>
</context>
<context>
    <name>privileges</name>
    <message>
        <source>cannot return to the real group: %1</source>
        <translation>无法恢复为实际组：%1</translation>
    </message>
    <message>
        <source>cannot return to the real user: %1</source>
        <translation>无法恢复为实际用户：%1</translation>
    </message>
    <message>
        <source>cannot drop capabilities: %1</source>
        <translation>无法放弃能力（capabilities）：%1</translation>
    </message>
    <message>
        <source>cannot forbid new privileges: %1</source>
        <translation>无法禁止获取新特权：%1</translation>
    </message>
</context>
<context>
    <name>sim</name>
    <message>
        <source>Cannot create the simulated port&apos;s file in %1: %2 (make the directory writable, or set XDG_RUNTIME_DIR to one of yours)</source>
        <translation>无法在 %1 中创建模拟端口的文件：%2（请让该目录可写，或把 XDG_RUNTIME_DIR 设为你自己的目录）</translation>
    </message>
    <message>
        <source>Cannot create the simulated port&apos;s file %1: %2</source>
        <translation>无法创建模拟端口的文件 %1：%2</translation>
    </message>
    <message>
        <source>Cannot write the simulated port&apos;s file %1: %2</source>
        <translation>无法写入模拟端口的文件 %1：%2</translation>
    </message>
    <message>
        <source>Cannot map the simulated port&apos;s file %1: %2</source>
        <translation>无法映射模拟端口的文件 %1：%2</translation>
    </message>
    <message>
        <source>Cannot replace the damaged or foreign simulated port&apos;s file %1: %2 (remove it, or give the port another name with --io=sim@NAME)</source>
        <translation>无法替换已损坏或不属于你的模拟端口文件 %1：%2（请删除它，或用 --io=sim@名称 给端口另起名称）</translation>
    </message>
    <message>
        <source>Cannot set up the simulated port&apos;s file %1: it keeps changing under us; remove it</source>
        <translation>无法建立模拟端口的文件 %1：它一直在被改动；请删除它</translation>
    </message>
    <message>
        <source>The simulated port&apos;s file %1 has no room for another port; remove it to start afresh</source>
        <translation>模拟端口的文件 %1 已容纳不下更多端口；请删除它以重新开始</translation>
    </message>
    <message>
        <source>The simulated port vanished: its file %1 was cut short under this program. Start the program again for a fresh port</source>
        <translation>模拟端口消失了：它的文件 %1 在本程序运行时被截短。请重新启动程序以获得新的端口</translation>
    </message>
</context>
<context>
    <name>startup</name>
    <message>
        <source>no parallel port reachable, so I/O goes to %1. ppdev: %2. direct: %3</source>
        <translation>无法访问任何并口，因此 I/O 转到%1。ppdev：%2。直接端口 I/O：%3</translation>
    </message>
    <message>
        <source>no parallel port reachable. ppdev: %1. direct: %2</source>
        <translation>无法访问任何并口。ppdev：%1。直接端口 I/O：%2</translation>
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
        <source>%1 (card at %2)</source>
        <translation>%1（并口卡位于 %2）</translation>
    </message>
    <message>
        <source>%1; %2</source>
        <translation>%1；%2</translation>
    </message>
    <message>
        <source>a translation is missing from this build, so some texts stay untranslated: rebuild dalvo</source>
        <translation>此构建缺少翻译，部分文本未被翻译：请重新构建 dalvo</translation>
    </message>
</context>
</TS>
