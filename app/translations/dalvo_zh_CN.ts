<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>capture</name>
    <message>
        <source>-o FILE</source>
        <translation>-o 文件</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>pin %1 is ground; choose among %2</source>
        <translation>引脚 %1 是地线；请从以下引脚中选择：%2</translation>
    </message>
    <message>
        <source>no pin is called &quot;%1&quot;; choose among %2</source>
        <translation>没有名为 &quot;%1&quot; 的引脚；请从以下引脚中选择：%2</translation>
    </message>
    <message>
        <source>pin %1 is named twice in the pin list; name each pin once</source>
        <translation>引脚 %1 在引脚列表中出现了两次；每个引脚只写一次</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a trigger condition: write PIN=0, 1, r (rising), f (falling) or e (either edge), several joined by commas, for example 10=f,11=1</source>
        <translation>&quot;%1&quot; 不是触发条件：请写 引脚=0、1、r（上升沿）、f（下降沿）或 e（任一边沿），多个条件用逗号连接，例如 10=f,11=1</translation>
    </message>
    <message>
        <source>pin %1 has two trigger conditions; give each pin one</source>
        <translation>引脚 %1 有两个触发条件；每个引脚只给一个</translation>
    </message>
    <message>
        <source>%1 samples, %2</source>
        <translation>%1 个采样，%2</translation>
    </message>
    <message>
        <source>capture complete: %1</source>
        <translation>采集完成：%1</translation>
    </message>
    <message>
        <source>capture stopped early: %1 kept</source>
        <translation>采集提前停止：保留了 %1</translation>
    </message>
    <message>
        <source>capture stopped at its memory limit of %1 after %2, all of which are kept</source>
        <translation>采集在达到内存上限 %1 时停止，此前的 %2 全部保留</translation>
    </message>
    <message>
        <source>the trigger %1 did not come within %2 (%3 samples read)</source>
        <translation>触发条件 %1 在 %2 内没有出现（读取了 %3 个采样）</translation>
    </message>
    <message>
        <source>capture stopped before the trigger %1 came: the file holds the last %2 samples read before it, over %3</source>
        <translation>采集在触发条件 %1 出现之前停止：文件保存了此前最后读取的 %2 个采样，历时 %3</translation>
    </message>
    <message>
        <source>capture stopped before the trigger %1 came: the file holds the last sample read before it</source>
        <translation>采集在触发条件 %1 出现之前停止：文件保存了此前最后读取的一个采样</translation>
    </message>
    <message>
        <source>%1; for a longer capture raise the limit (--memory), record fewer pins (--pins) or sample more slowly (--rate)</source>
        <translation>%1；要采集更长时间，请提高上限（--memory）、记录更少的引脚（--pins）或降低采样速度（--rate）</translation>
    </message>
    <message>
        <source>%1; check the wiring and the condition, or wait longer (--timeout)</source>
        <translation>%1；请检查接线和触发条件，或者等待更长时间（--timeout）</translation>
    </message>
    <message>
        <source>capture: --rate &apos;%1&apos; is not a rate: samples per second, such as 500, 100k or 1M</source>
        <translation>capture：--rate &apos;%1&apos; 不是速率：应为每秒采样数，例如 500、100k 或 1M</translation>
    </message>
    <message>
        <source>capture: --rate %1 is faster than one sample a nanosecond; leave --rate out to sample as fast as the port goes</source>
        <translation>capture：--rate %1 快于每纳秒一个采样；去掉 --rate 即可按端口能达到的最快速度采样</translation>
    </message>
    <message>
        <source>capture: --pre &apos;%1&apos; is not a share of the capture: 0% to 100%, such as 20%</source>
        <translation>capture：--pre &apos;%1&apos; 不是采集中的比例：应为 0% 到 100%，例如 20%</translation>
    </message>
    <message>
        <source>capture: unexpected &apos;%1&apos;; the pins to record go in --pins</source>
        <translation>capture：多余的 &apos;%1&apos;；要记录的引脚请写在 --pins 中</translation>
    </message>
    <message>
        <source>capture: give the output file: -o FILE.vcd or -o FILE.csv, or -o - with --format</source>
        <translation>capture：请给出输出文件：-o 文件.vcd 或 -o 文件.csv，或者 -o - 加 --format</translation>
    </message>
    <message>
        <source>capture: --format is vcd or csv</source>
        <translation>capture：--format 只能是 vcd 或 csv</translation>
    </message>
    <message>
        <source>capture: the file name %1 ends neither in .vcd nor in .csv: give --format vcd or --format csv</source>
        <translation>capture：文件名 %1 既不以 .vcd 也不以 .csv 结尾：请给出 --format vcd 或 --format csv</translation>
    </message>
    <message>
        <source>capture: the file name %1 says %2 but --format says %3: name the file .%3, or leave --format out</source>
        <translation>capture：文件名 %1 表明格式是 %2，但 --format 指定的是 %3：请把文件命名为 .%3，或者去掉 --format</translation>
    </message>
    <message>
        <source>capture: give --rate or --period, not both</source>
        <translation>capture：请给出 --rate 或 --period，不要同时给出</translation>
    </message>
    <message>
        <source>capture: --period 0 is no period; leave it out to sample as fast as the port goes</source>
        <translation>capture：--period 0 不是有效的间隔；去掉它即可按端口能达到的最快速度采样</translation>
    </message>
    <message>
        <source>capture: give --duration or --samples, not both</source>
        <translation>capture：请给出 --duration 或 --samples，不要同时给出</translation>
    </message>
    <message>
        <source>capture: --duration 0 captures nothing; give a length such as 5s</source>
        <translation>capture：--duration 0 什么也采集不到；请给出一个长度，例如 5s</translation>
    </message>
    <message>
        <source>capture: --memory %1 is %2, less than the %3 a capture needs at least; write the size with its unit: 64k, 256M or 1G</source>
        <translation>capture：--memory %1 是 %2，少于采集至少需要的 %3；请带单位写出大小：64k、256M 或 1G</translation>
    </message>
    <message>
        <source>capture: --pins &apos;&apos; names no pin; name them, such as --pins 10,11,Busy, or leave --pins out for the default ones</source>
        <translation>capture：--pins &apos;&apos; 没有指定任何引脚；请列出引脚，例如 --pins 10,11,Busy，或者去掉 --pins 以使用默认引脚</translation>
    </message>
    <message>
        <source>capture: --pre places the trigger in the capture: give --trigger too</source>
        <translation>capture：--pre 决定触发点在采集中的位置：请同时给出 --trigger</translation>
    </message>
    <message>
        <source>capture: --pre is a share of the capture&apos;s length: give --duration or --samples too</source>
        <translation>capture：--pre 是采集长度中的比例：请同时给出 --duration 或 --samples</translation>
    </message>
    <message>
        <source>capture: --timeout is how long to wait for the trigger: give --trigger too</source>
        <translation>capture：--timeout 是等待触发的时长：请同时给出 --trigger</translation>
    </message>
    <message>
        <source>capture: --timeout 0 would wait for ever; give the longest wait, such as 30s, or leave --timeout out to wait until stopped</source>
        <translation>capture：--timeout 0 会一直等下去；请给出最长的等待时间，例如 30s，或者去掉 --timeout 以一直等到被停止</translation>
    </message>
    <message>
        <source>capture --input: %1</source>
        <translation>capture --input：%1</translation>
    </message>
    <message>
        <source>capture: sampling stopped after %1 samples at the first write that failed: %2</source>
        <translation>capture：第一次写入失败时采样停止，已采样 %1 个：%2</translation>
    </message>
    <message>
        <source>capture: the finished file could not be written (%1); %2 keeps the whole capture as written while it ran, with a timescale that may be finer than it needs. Free some space, and capture again for the finished file</source>
        <translation>capture：无法写出最终文件（%1）；%2 保留着采集过程中写入的全部内容，其时间刻度可能比需要的更细。请腾出一些空间，然后重新采集以得到最终文件</translation>
    </message>
    <message>
        <source>%1  %2 samples  %3 edges  %4</source>
        <translation>%1  %2 个采样  %3 个边沿  %4</translation>
    </message>
    <message>
        <source>%1  waiting for the trigger</source>
        <translation>%1  正在等待触发</translation>
    </message>
    <message>
        <source>rate achieved %1 (asked: %2); intervals between samples %3 to %4</source>
        <translation>实际采样率 %1（要求：%2）；采样间隔 %3 到 %4</translation>
    </message>
    <message>
        <source>sampling fell behind: %1 places of the schedule went by unread and have no sample in the file; every sample is a read, at its own time</source>
        <translation>采样落后：计划中有 %1 个采样点错过未读，文件中没有它们的采样；每个采样都是一次真实读取，带有其自身的时间</translation>
    </message>
    <message>
        <source>as fast as possible</source>
        <translation>尽可能快</translation>
    </message>
    <message>
        <source>edges per pin: %1</source>
        <translation>每个引脚的边沿数：%1</translation>
    </message>
    <message>
        <source>changes came faster than the samples: %1 pulses came and went between two samples, unseen, and are not in the file: %2; the longest interval between samples was %3. Sample faster (leave --rate out), record fewer pins, or slow the program down</source>
        <translation>变化比采样更快：有 %1 个脉冲在两次采样之间出现又消失，未被看到，也不在文件中：%2；最长的采样间隔是 %3。请提高采样速度（去掉 --rate）、记录更少的引脚，或者让程序慢下来</translation>
    </message>
    <message>
        <source>no pulse came and went unseen between two samples (the port counts every change)</source>
        <translation>没有脉冲在两次采样之间出现又消失而未被看到（端口会计数每次变化）</translation>
    </message>
    <message>
        <source>trigger %1 fired at sample %2, %3 after the start</source>
        <translation>触发条件 %1 在第 %2 个采样处触发，距开始 %3</translation>
    </message>
    <message>
        <source>wrote %1 (%2)</source>
        <translation>已写入 %1（%2）</translation>
    </message>
    <message>
        <source>VCD, timescale %1</source>
        <translation>VCD，时间刻度 %1</translation>
    </message>
</context>
<context>
    <name>dalvoctl</name>
    <message>
        <source>a command is needed: %1 (dalvoctl --help lists them)</source>
        <translation>需要一个命令：%1（dalvoctl --help 列出它们）</translation>
    </message>
    <message>
        <source>unknown command &apos;%1&apos; (dalvoctl --help lists them)</source>
        <translation>未知命令 &apos;%1&apos;（dalvoctl --help 列出它们）</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1、%2</translation>
    </message>
    <message>
        <source>%1 or %2</source>
        <translation>%1 或 %2</translation>
    </message>
    <message>
        <source>get: --names and --numeric exclude each other</source>
        <translation>get：--names 和 --numeric 不能同时使用</translation>
    </message>
    <message>
        <source>get --input: %1</source>
        <translation>get --input：%1</translation>
    </message>
    <message>
        <source>ports takes no arguments</source>
        <translation>ports 不带参数</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos; (%2 lists them)</source>
        <translation>未知选项 &apos;%1&apos;（%2 列出它们）</translation>
    </message>
    <message>
        <source>%1 takes no value</source>
        <translation>%1 不带值</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 需要一个值</translation>
    </message>
    <message>
        <source>--port &apos;&apos; names no port; leave it out for the default port, or write 0x378, LPT1 to LPT3 or /dev/parportN</source>
        <translation>--port &apos;&apos; 没有指定任何端口；要用默认端口请去掉它，或者写 0x378、LPT1 到 LPT3 或 /dev/parportN</translation>
    </message>
    <message>
        <source>%1 (--io=sim works on the simulated port instead)</source>
        <translation>%1（--io=sim 可改用模拟端口）</translation>
    </message>
    <message>
        <source>pin %1 is not a signal pin (1 to 17; 18 to 25 are ground)</source>
        <translation>引脚 %1 不是信号引脚（1 到 17；18 到 25 是地线）</translation>
    </message>
    <message>
        <source>%1 is an output, watched by reading back the registers of the port; through ppdev (%2) only the holder of the claim on the port may read them, and that is the program driving the pins. Watch outputs on the simulated port (--io=sim) or through direct port I/O (--io=direct), or watch the inputs 10, 11, 12, 13 and 15</source>
        <translation>%1 是输出，要通过回读端口的寄存器来观察；经 ppdev（%2）只有占用端口的程序才能读取它们，也就是正在驱动这些引脚的程序。请在模拟端口（--io=sim）上或经直接端口 I/O（--io=direct）观察输出，或者观察输入 10、11、12、13 和 15</translation>
    </message>
    <message>
        <source>monitor: pin %1</source>
        <translation>monitor：引脚 %1</translation>
    </message>
    <message>
        <source>capture: pin %1 (%2)</source>
        <translation>capture：引脚 %1（%2）</translation>
    </message>
    <message>
        <source>pin %1 is ground; the signal pins are 1 to 17</source>
        <translation>引脚 %1 是地线；信号引脚是 1 到 17</translation>
    </message>
    <message>
        <source>there is no pin %1: the signal pins are 1 to 17</source>
        <translation>没有引脚 %1：信号引脚是 1 到 17</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a pin: give its number (1 to 17) or its name (%2)</source>
        <translation>&apos;%1&apos; 不是引脚：请给出它的编号（1 到 17）或名称（%2）</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a level: write 1/0, high/low, on/off or true/false</source>
        <translation>&apos;%1&apos; 不是电平：请写 1/0、high/low、on/off 或 true/false</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is not a period: a number of milliseconds, or with a unit us, ms, s or m (such as 250us, 20ms, 2s)</source>
        <translation>%1：&apos;%2&apos; 不是时长：应为毫秒数，或带单位 us、ms、s 或 m（例如 250us、20ms、2s）</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is longer than a day</source>
        <translation>%1：&apos;%2&apos; 超过一天</translation>
    </message>
    <message>
        <source>%1 &apos;%2&apos; is not a count: write it like %3</source>
        <translation>%1 &apos;%2&apos; 不是数量：请写成 %3 这样</translation>
    </message>
    <message>
        <source>64M, 1G, or 0 for no limit</source>
        <translation>64M、1G，或 0 表示不限</translation>
    </message>
    <message>
        <source>100000, 100k or 2M</source>
        <translation>100000、100k 或 2M</translation>
    </message>
    <message>
        <source>64k, 256M or 1G</source>
        <translation>64k、256M 或 1G</translation>
    </message>
    <message>
        <source>%1: --record needs a file name ending in .vcd or .csv</source>
        <translation>%1：--record 需要一个以 .vcd 或 .csv 结尾的文件名</translation>
    </message>
    <message>
        <source>%1: --record %2: give a file ending in .vcd or .csv, which says its format</source>
        <translation>%1：--record %2：请给出以 .vcd 或 .csv 结尾的文件，由结尾表明格式</translation>
    </message>
    <message>
        <source>%1: --record %2 is a folder: give a file ending in .vcd or .csv</source>
        <translation>%1：--record %2 是文件夹：请给出以 .vcd 或 .csv 结尾的文件</translation>
    </message>
    <message>
        <source>%1: --record %2 can&apos;t be written (%3): give a file in a folder you may write to</source>
        <translation>%1：--record %2 无法写入（%3）：请给出一个位于你有写权限的文件夹中的文件</translation>
    </message>
</context>
<context>
    <name>device</name>
    <message>
        <source>device: the name needs 1 to 32 characters</source>
        <translation>device：名称需要 1 到 32 个字符</translation>
    </message>
    <message>
        <source>device: &apos;%1&apos; is not a node name: use letters, digits, &apos;-&apos; and &apos;_&apos;</source>
        <translation>device：&apos;%1&apos; 不是节点名称：请使用字母、数字、&apos;-&apos; 和 &apos;_&apos;</translation>
    </message>
    <message>
        <source>device: %1 is the kernel&apos;s kind of name; --parport takes a free one</source>
        <translation>device：%1 是内核所用的那类名称；--parport 会选一个空闲的</translation>
    </message>
    <message>
        <source>device: there is no user &apos;%1&apos;</source>
        <translation>device：没有用户 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>can&apos;t drop capability %1 from the bounding set: %2</source>
        <translation>无法从边界集（bounding set）中去掉能力 %1：%2</translation>
    </message>
    <message>
        <source>can&apos;t bar new privileges: %1</source>
        <translation>无法禁止获取新特权：%1</translation>
    </message>
    <message>
        <source>can&apos;t become the user %1: %2</source>
        <translation>无法切换为用户 %1：%2</translation>
    </message>
    <message>
        <source>device: one name at most</source>
        <translation>device：最多一个名称</translation>
    </message>
    <message>
        <source>device: give a name or --parport, not both</source>
        <translation>device：请给出名称或 --parport，不要同时给出</translation>
    </message>
    <message>
        <source>device: there is no group &apos;%1&apos; (--group names the node&apos;s group)</source>
        <translation>device：没有组 &apos;%1&apos;（--group 指定节点的组）</translation>
    </message>
    <message>
        <source>device: --mode takes an octal mode without execute bits, such as 0660</source>
        <translation>device：--mode 需要不含执行位的八进制模式，例如 0660</translation>
    </message>
    <message>
        <source>device: --io=direct is not served here; use --io=ppdev for a real port</source>
        <translation>device：这里不提供 --io=direct；真实端口请用 --io=ppdev</translation>
    </message>
    <message>
        <source>%1 serves %2 as %3</source>
        <translation>%2 已接到此端口，以 %3 的身份提供服务：%1</translation>
    </message>
</context>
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
        <source>warning: Dalvo programs can&apos;t take turns at a port here: the lock file %1 can&apos;t be opened (%2), so two of them changing one port at once may undo each other&apos;s changes</source>
        <translation>警告：Dalvo 程序在此无法轮流使用端口：无法打开锁文件 %1（%2），因此两个程序同时改动同一端口时，可能互相抵消对方的改动</translation>
    </message>
    <message>
        <source>warning: Dalvo programs can&apos;t take turns at a port here: none of %1 is a folder for their lock files, so two of them changing one port at once may undo each other&apos;s changes (sudo mkdir -p -m 1777 /run/lock lets them take turns)</source>
        <translation>警告：Dalvo 程序在此无法轮流使用端口：%1 中没有一个是可存放其锁文件的文件夹，因此两个程序同时改动同一端口时，可能互相抵消对方的改动（执行 sudo mkdir -p -m 1777 /run/lock 后即可轮流使用）</translation>
    </message>
    <message>
        <source>warning: Dalvo programs can&apos;t take turns at a port here: the lock file %1 can&apos;t be created (%2), so two of them changing one port at once may undo each other&apos;s changes (sudo chmod 1777 %3 lets every user create it, as Debian has /run/lock)</source>
        <translation>警告：Dalvo 程序在此无法轮流使用端口：无法创建锁文件 %1（%2），因此两个程序同时改动同一端口时，可能互相抵消对方的改动（执行 sudo chmod 1777 %3 后每个用户都能创建它，Debian 的 /run/lock 即是如此）</translation>
    </message>
    <message>
        <source>warning: Dalvo programs can&apos;t take turns at a port here: the lock file %1 can&apos;t be created, as %2 is on a read-only file system, so two of them changing one port at once may undo each other&apos;s changes (a tmpfs there lets them take turns: sudo mount -t tmpfs -o mode=1777 tmpfs %2)</source>
        <translation>警告：Dalvo 程序在此无法轮流使用端口：无法创建锁文件 %1，因为 %2 位于只读文件系统上，因此两个程序同时改动同一端口时，可能互相抵消对方的改动（在那里挂载 tmpfs 后即可轮流使用：sudo mount -t tmpfs -o mode=1777 tmpfs %2）</translation>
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
    <name>help</name>
    <message>
        <source>Usage: dalvoctl [GLOBAL OPTIONS] COMMAND [OPTIONS] [ARGUMENTS]
Drive and watch the pins of a PC parallel port from the shell.

Commands:
%1
Global options:
%2  -h, --help       show this text (dalvoctl COMMAND --help: that command&apos;s)
  --version        show the version

Exit status: 0 done, 1 the port can&apos;t be used (the message says why), 2 a wrong command line.
</source>
        <translation>用法：dalvoctl [全局选项] 命令 [选项] [参数]
在 shell 中驱动并观察 PC 并口的引脚。

命令：
%1
全局选项：
%2  -h, --help       显示本说明（dalvoctl 命令 --help：该命令的说明）
  --version        显示版本

退出状态：0 完成，1 端口无法使用（消息会说明原因），2 命令行有误。
</translation>
    </message>
    <message>
        <source>%1
Global options:
%2</source>
        <translation>%1
全局选项：
%2</translation>
    </message>
    <message>
        <source>  --io=auto|ppdev|direct|sim[@NAME][:ADDRESSES]
                   how the port is reached (default auto: ppdev, else direct).
                   sim is the simulated port that every Dalvo program of the
                   user shares; sim@NAME a private one of that name
  -P, --port=PORT  0x378, LPT1 to LPT3, /dev/parportN, or a card&apos;s base address
                   (default: the first standard port the kernel knows, else 0x378)
  --map=CANDIDATE=TARGET
                   a card or ppdev device stands in for a standard address
  --exclusive      ppdev: take the port exclusively (PPEXCL)
  --any-address    root only: let direct port I/O reach an address that nothing
                   shows to be a parallel port
  --io-log=FILE    append every register access to FILE
</source>
        <translation>  --io=auto|ppdev|direct|sim[@名称][:地址列表]
                   如何访问端口（默认 auto：ppdev，否则 direct）。
                   sim 是该用户所有 Dalvo 程序共用的模拟端口；
                   sim@名称 是以该名称命名的私有端口
  -P, --port=端口  0x378、LPT1 到 LPT3、/dev/parportN，或卡的基地址
                   （默认：内核知道的第一个标准端口，否则 0x378）
  --map=标准地址=目标
                   让一块卡或一个 ppdev 设备代替一个标准地址
  --exclusive      ppdev：独占端口（PPEXCL）
  --any-address    仅限 root：让直接端口 I/O 访问一个没有任何迹象
                   表明是并口的地址
  --io-log=文件    把每次寄存器访问追加到文件
</translation>
    </message>
    <message>
        <source>Usage: dalvoctl get [OPTIONS] [PIN]...
Print the levels of the pins (all 17 when none is named): 10=1 11=0 ...
A pin is its connector number (1 to 17) or its signal name (nAck, D0, ...).
Nothing is written to the port.

  --names          signal names instead of pin numbers: nAck=1
  --numeric        bare levels: 1 0 1
  -a, --as-is      the raw register bits, hardware inversions left in
  --input          read the data pins as inputs (ports whose modes list
                   TRISTATE); the direction is put back afterwards
  -h, --help       show this text
</source>
        <translation>用法：dalvoctl get [选项] [引脚]...
打印引脚的电平（未指定引脚时打印全部 17 个）：10=1 11=0 ...
引脚可以是它的连接器编号（1 到 17）或信号名（nAck、D0 ...）。
不向端口写入任何内容。

  --names          用信号名代替引脚编号：nAck=1
  --numeric        只打印电平：1 0 1
  -a, --as-is      寄存器的原始位，保留硬件反相
  --input          把数据引脚作为输入读取（适用于模式中列有 TRISTATE
                   的端口）；之后恢复原来的方向
  -h, --help       显示本说明
</translation>
    </message>
    <message>
        <source>Usage: dalvoctl set [OPTIONS] PIN=VALUE...
Drive output pins (1 to 9, 14, 16, 17); the other pins keep their levels,
also while other programs drive them.
VALUE: 1/0, high/low, on/off, true/false. Holds until SIGINT, SIGTERM or SIGHUP.

  -p, --hold-period=PERIOD     hold that long, then exit
  -t, --toggle=PERIOD[,PERIOD]...
                               toggle the pins after each period in turn; the
                               list repeats, unless its last period is 0: then exit
  -i, --interactive            read commands: get, set, toggle, sleep, help, exit
  --on-exit=keep|restore|low   what the pins set keep at exit: as set (default),
                               their levels found at start, or low
  -h, --help                   show this text
PERIOD: a number of milliseconds, or with a unit: us, ms, s, m (20ms, 1s).
</source>
        <translation>用法：dalvoctl set [选项] 引脚=值...
驱动输出引脚（1 到 9、14、16、17）；其他引脚保持各自的电平，
即使其他程序正在驱动它们。
值：1/0、high/low、on/off、true/false。保持到 SIGINT、SIGTERM 或 SIGHUP。

  -p, --hold-period=时长       保持这么久，然后退出
  -t, --toggle=时长[,时长]...
                               依次在每段时长之后翻转这些引脚；列表循环
                               重复，除非最后一段时长为 0：那时退出
  -i, --interactive            读取命令：get、set、toggle、sleep、help、exit
  --on-exit=keep|restore|low   退出时所设引脚的电平：保持所设（默认）、
                               恢复为开始时的电平，或设为低电平
  -h, --help                   显示本说明
时长：毫秒数，或带单位：us、ms、s、m（20ms、1s）。
</translation>
    </message>
    <message>
        <source>Usage: dalvoctl monitor [OPTIONS] [PIN]...
Print one line per edge on the pins named (default the inputs 10, 11, 12, 13, 15):
&lt;seconds&gt;.&lt;nanoseconds&gt;\t&lt;rising|falling&gt;\t&quot;&lt;name&gt;&quot;, on the monotonic clock.
Outputs (1 to 9, 14, 16, 17) are watched by reading back their registers, on the
simulated port and through direct I/O (not through ppdev). The pins are polled;
a pulse shorter than a period may be missed, but on nAck where the port has an
IRQ (ppdev): its interrupt is waited on, and edges that came too close together
are said on stderr. Nothing is written to the port. At SIGINT, SIGTERM or SIGHUP
the polling period achieved is printed on stderr.

  -e, --edges=rising|falling|both  which edges to print (default both)
  -n, --num-events=N          exit after N edges
  --idle-timeout=PERIOD       exit after PERIOD with no edge
  -p, --debounce-period=PERIOD  a new level counts once it held this long
  -F, --format=FORMAT         %S seconds, %e 1 rising/2 falling, %E rising/falling,
                              %l name, %o pin, %%; \t \n escapes
  -I, --initial-state         first print each pin&apos;s level (%E high/low, %e 1/0)
  -q, --quiet                 print no edges (with -n: wait for them)
  --period=PERIOD             the polling period (default 1ms)
  -a, --as-is                 raw register bits, hardware inversions left in
  -h, --help                  show this text
PERIOD: a number of milliseconds, or with a unit: us, ms, s, m.
</source>
        <translation>用法：dalvoctl monitor [选项] [引脚]...
所指定引脚上的每个边沿打印一行（默认为输入 10、11、12、13、15）：
&lt;秒&gt;.&lt;纳秒&gt;\t&lt;rising|falling&gt;\t&quot;&lt;名称&gt;&quot;，按单调时钟计时。
输出引脚（1 到 9、14、16、17）通过回读其寄存器来观察，适用于模拟端口
和直接 I/O（不适用于 ppdev）。引脚是轮询的；短于一个周期的脉冲可能
被漏掉，但端口有 IRQ（ppdev）时 nAck 除外：此时等待它的中断，挨得太近
而无法分辨的边沿会在 stderr 上说明。不向端口写入任何内容。收到 SIGINT、
SIGTERM 或 SIGHUP 时，在 stderr 上打印实际达到的轮询周期。

  -e, --edges=rising|falling|both  打印哪些边沿（默认 both）
  -n, --num-events=N          N 个边沿后退出
  --idle-timeout=时长         连续这么久没有边沿则退出
  -p, --debounce-period=时长  新电平保持这么久才算数
  -F, --format=格式           %S 秒，%e 1 上升/2 下降，%E rising/falling，
                              %l 名称，%o 引脚，%%；转义 \t \n
  -I, --initial-state         先打印每个引脚的电平（%E high/low，%e 1/0）
  -q, --quiet                 不打印边沿（与 -n 一起：等待这些边沿）
  --period=时长               轮询周期（默认 1ms）
  -a, --as-is                 寄存器的原始位，保留硬件反相
  -h, --help                  显示本说明
时长：毫秒数，或带单位：us、ms、s、m。
</translation>
    </message>
    <message>
        <source>Usage: dalvoctl ports
List the parallel ports the kernel knows: device, base address, modes, IRQ, the
driver that holds it and whether you may open it; whether direct port I/O is
available, and why not; any USB printer adapter. Nothing is opened or written.
</source>
        <translation>用法：dalvoctl ports
列出内核知道的并口：设备、基地址、模式、IRQ、占用它的驱动，以及你能否
打开它；直接端口 I/O 是否可用，不可用的原因；以及任何 USB 打印机转接器。
不打开也不写入任何东西。
</translation>
    </message>
    <message>
        <source>Usage: dalvoctl capture [OPTIONS] -o FILE
Record the pins into a VCD or CSV file that PulseView, sigrok-cli and GTKWave
open. Levels are the pins&apos; levels, hardware inversions undone. Output pins are
read back from the port&apos;s registers, beside the program that drives them: on
the simulated port and through direct port I/O, not through ppdev. Where the
port counts every change (the simulated port), the summary says how many
pulses came and went between two samples, unseen.
Nothing is written to the port (but for --input, which turns the data lines
around and back). SIGINT, SIGTERM or SIGHUP ends the capture early; what was
sampled is written. A file is written as the capture runs, at least every
second, and again whole at the end.

  -o, --output FILE     FILE.vcd or FILE.csv; - for standard output, with --format
  --format vcd|csv      the format, when the file name does not say it
  --rate RATE           samples per second: 500, 100k, 1M
  --period PERIOD       or the time between samples: 10us, 1ms (a bare number
                        is milliseconds). Default: as fast as the port goes
  --duration PERIOD     the capture&apos;s length in time: 5s, 500ms
  --samples N           or in samples: 100000, 100k, 2M. Default: until stopped
  --trigger COND        start at a condition: PIN=0, 1, r (rising), f (falling),
                        e (either edge), joined by commas: 10=f or 11=r,15=1
  --pre PERCENT         share of the capture kept before the trigger: 20%
  --timeout PERIOD      give up when the trigger has not come by then
  --pins PINS           the pins to record, inputs or outputs: 10,11,Busy,2,nStrobe
                        (default: 15 13 12 10 11, and D0 to D7 with --input)
  --input               read the data pins as inputs (ports whose modes list
                        TRISTATE) and record them too; the direction is put back
                        afterwards
  --memory SIZE         the most memory the changes may take: 64k to 1G and more,
                        256M by default
  -q, --quiet           no progress and no summary
  -h, --help            show this text

PERIOD: a number of milliseconds, or with a unit: us, ms, s, m (10us, 5s).
</source>
        <translation>用法：dalvoctl capture [选项] -o 文件
把引脚记录到 PulseView、sigrok-cli 和 GTKWave 能打开的 VCD 或 CSV 文件中。
电平是引脚的电平，已消除硬件反相。输出引脚从端口的寄存器回读，与驱动它们
的程序同时进行：适用于模拟端口和直接端口 I/O，不适用于 ppdev。端口能计数
每次变化时（模拟端口），摘要会说明有多少脉冲在两次采样之间出现又消失，
未被看到。
不向端口写入任何内容（--input 除外，它把数据线转为输入，之后再转回）。
SIGINT、SIGTERM 或 SIGHUP 会提前结束采集；已采样的内容会被写出。采集
过程中文件至少每秒写一次，结束时再完整写一次。

  -o, --output 文件     文件.vcd 或 文件.csv；- 表示标准输出，需配合 --format
  --format vcd|csv      文件名未表明格式时指定格式
  --rate 速率           每秒采样数：500、100k、1M
  --period 时长         或采样间隔：10us、1ms（不带单位的数字
                        表示毫秒）。默认：端口能达到的最快速度
  --duration 时长       按时间计的采集长度：5s、500ms
  --samples N           或按采样数：100000、100k、2M。默认：直到被停止
  --trigger 条件        在某个条件时开始：引脚=0、1、r（上升沿）、f（下降沿）、
                        e（任一边沿），用逗号连接：10=f 或 11=r,15=1
  --pre 百分比          触发之前保留的采集比例：20%
  --timeout 时长        到那时触发条件仍未出现则放弃
  --pins 引脚列表       要记录的引脚，输入或输出：10,11,Busy,2,nStrobe
                        （默认：15 13 12 10 11，加 --input 时还有 D0 到 D7）
  --input               把数据引脚作为输入读取（适用于模式中列有 TRISTATE
                        的端口）并一并记录；之后恢复原来的方向
  --memory 大小         变化记录最多占用的内存：64k 到 1G 及以上，
                        默认 256M
  -q, --quiet           不显示进度和摘要
  -h, --help            显示本说明

时长：毫秒数，或带单位：us、ms、s、m（10us、5s）。
</translation>
    </message>
    <message>
        <source>Usage: dalvoctl run [OPTIONS] -- COMMAND [ARGUMENTS]...
Run a ppdev program on the simulated parallel port, or with --io=ppdev on a
real one that dalvoctl holds for it: its opens of PATH (default /dev/parport0)
reach the port, with no privilege, and so does its own port I/O (ioperm or
iopl, then in and out) at the port&apos;s addresses. The program must be
dynamically linked. Every process it starts is served and recorded; dalvoctl
waits for those that still hold the device when it ends, passes SIGINT,
SIGTERM and SIGHUP on to it, and exits with its status.

  --as PATH        the device path the program opens (default /dev/parport0)
  --base ADDRESS   the I/O address the program&apos;s port I/O uses for the port
                   (default 0x378; 0x278, 0x3BC ...)
  --plug FILE      put the devices of the plug file FILE on the simulated port
                   first, as dalvoctl plug load does; they stay there after
  --record FILE    record every pin the program drives and every status value it
                   reads, with times, into FILE.vcd or FILE.csv
  --record-limit SIZE  stop recording (with a note) at SIZE bytes: 64M, 1G, or 0
                   for no limit (default 256M); the program goes on
  -h, --help       show this text
</source>
        <translation>用法：dalvoctl run [选项] -- 命令 [参数]...
在模拟并口上运行一个 ppdev 程序，或者用 --io=ppdev 在 dalvoctl 为它占用
的真实并口上运行：它对路径（默认 /dev/parport0）的打开会到达该端口，无需
任何特权；它在端口地址上自己做的端口 I/O（先 ioperm 或 iopl，再 in 和
out）也一样。该程序必须是动态链接的。它启动的每个进程
都会得到服务并被记录；程序结束时，dalvoctl 会等待仍占用设备的进程，把
SIGINT、SIGTERM 和 SIGHUP 转给程序，并以程序的退出状态退出。

  --as 路径        程序打开的设备路径（默认 /dev/parport0）
  --base 地址      程序的端口 I/O 用来访问该端口的 I/O 地址
                   （默认 0x378；也可 0x278、0x3BC ……）
  --plug 文件      先把插头文件 文件 中的设备接到模拟端口上，与 dalvoctl
                   plug load 相同；之后它们留在那里
  --record 文件    把程序驱动的每个引脚和它读取的每个状态值连同时间
                   记录到 文件.vcd 或 文件.csv
  --record-limit 大小  记录达到 大小 字节时停止（并附说明）：64M、1G，
                   或 0 表示不限（默认 256M）；程序继续运行
  -h, --help       显示本说明
</translation>
    </message>
    <message>
        <source>Usage: dalvoctl device [OPTIONS] [NAME]
Serve the virtual parallel port as the device node /dev/NAME (default
/dev/dalvo-parport) through CUSE, until SIGINT or SIGTERM. Prints the node&apos;s
path. Needs root (or access to /dev/cuse) and the cuse module; the node is given
to its group, then every privilege is dropped before the first request. The
port is the simulated one unless --io=ppdev names a real port (a tap: every
access is recorded).

  --parport        take the first free /dev/parportN (OpenOCD opens no other name)
  --group GROUP    the node&apos;s group (default lp)
  --mode MODE      the node&apos;s mode, in octal (default 0660)
  --user USER      serve as USER, on USER&apos;s simulated port (default: the user who
                   started it; nobody for root)
  --plug FILE      put the devices of the plug file FILE on the simulated port
                   first, as dalvoctl plug load does; they stay there after
  --record FILE    record every pin the clients drive and every status value they
                   read, with times, into FILE.vcd or FILE.csv
  --record-limit SIZE  stop recording (with a note) at SIZE bytes: 64M, 1G, or 0
                   for no limit (default 256M); the clients go on
  -h, --help       show this text
</source>
        <translation>用法：dalvoctl device [选项] [名称]
通过 CUSE 把虚拟并口作为设备节点 /dev/名称（默认 /dev/dalvo-parport）
提供，直到 SIGINT 或 SIGTERM。打印节点的路径。需要 root（或 /dev/cuse
的访问权限）和 cuse 模块；节点交给它的组之后，在处理第一个请求之前放弃
所有特权。端口是模拟端口，除非 --io=ppdev 指定了真实端口（此时作为监听：
每次访问都会被记录）。

  --parport        使用第一个空闲的 /dev/parportN（OpenOCD 不打开其他名称）
  --group 组       节点的组（默认 lp）
  --mode 模式      节点的权限模式，八进制（默认 0660）
  --user 用户      以该用户身份、在该用户的模拟端口上服务（默认：启动它的
                   用户；root 启动时为 nobody）
  --plug 文件      先把插头文件 文件 中的设备接到模拟端口上，与 dalvoctl
                   plug load 相同；之后它们留在那里
  --record 文件    把客户程序驱动的每个引脚和它们读取的每个状态值连同时间
                   记录到 文件.vcd 或 文件.csv
  --record-limit 大小  记录达到 大小 字节时停止（并附说明）：64M、1G，
                   或 0 表示不限（默认 256M）；客户程序继续运行
  -h, --help       显示本说明
</translation>
    </message>
    <message>
        <source>print the levels of pins</source>
        <translation>打印引脚的电平</translation>
    </message>
    <message>
        <source>drive output pins, and hold, toggle or take commands</source>
        <translation>驱动输出引脚，并保持、翻转或接受命令</translation>
    </message>
    <message>
        <source>print the edges on pins</source>
        <translation>打印引脚上的边沿</translation>
    </message>
    <message>
        <source>list the parallel ports and how they can be reached</source>
        <translation>列出并口以及访问它们的方式</translation>
    </message>
    <message>
        <source>record the pins into a VCD or CSV file</source>
        <translation>把引脚记录到 VCD 或 CSV 文件</translation>
    </message>
    <message>
        <source>run a ppdev program on the virtual parallel port, and record its pins</source>
        <translation>在虚拟并口上运行 ppdev 程序，并记录它的引脚</translation>
    </message>
    <message>
        <source>serve the virtual parallel port as a device node (CUSE)</source>
        <translation>把虚拟并口作为设备节点提供（CUSE）</translation>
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
    <name>monitor</name>
    <message>
        <source>%1 rising edges of %2 came too close together to be told apart (at %3); shown as one</source>
        <translation>%2 的 %1 个上升沿挨得太近，无法分辨（于 %3）；显示为一个</translation>
    </message>
    <message>
        <source>%1 falling edges of %2 came too close together to be told apart (at %3); shown as one</source>
        <translation>%2 的 %1 个下降沿挨得太近，无法分辨（于 %3）；显示为一个</translation>
    </message>
    <message>
        <source>--edges: &apos;%1&apos; is not rising, falling or both</source>
        <translation>--edges：&apos;%1&apos; 不是 rising、falling 或 both</translation>
    </message>
    <message>
        <source>--num-events: &apos;%1&apos; is not a number of events (1 or more)</source>
        <translation>--num-events：&apos;%1&apos; 不是事件数（1 或更多）</translation>
    </message>
    <message>
        <source>--idle-timeout=0 would wait for ever; give the longest wait for an edge, such as 5s, or leave it out to wait until stopped</source>
        <translation>--idle-timeout=0 会一直等下去；请给出等待一个边沿的最长时间，例如 5s，或者去掉它以一直等到被停止</translation>
    </message>
    <message>
        <source>--period: the shortest polling period is 1us</source>
        <translation>--period：最短的轮询周期是 1us</translation>
    </message>
    <message>
        <source>polling period achieved over %1 polls: mean %2 ms, p99 %3 ms, max %4 ms (asked for %5 ms)</source>
        <translation>%1 次轮询实际达到的轮询周期：平均 %2 ms，p99 %3 ms，最大 %4 ms（要求 %5 ms）</translation>
    </message>
    <message>
        <source>polling period achieved over %1 polls: mean %2 ms, p99 %3 ms, max %4 ms (asked for %5 ms); %6 interrupts of nAck</source>
        <translation>%1 次轮询实际达到的轮询周期：平均 %2 ms，p99 %3 ms，最大 %4 ms（要求 %5 ms）；nAck 中断 %6 次</translation>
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
        <source>--map=%1=%2: the simulated port has no interface at %2, so %1 would reach nothing (put one there: %3)</source>
        <translation>--map=%1=%2：模拟端口在 %2 没有接口，因此 %1 什么也访问不到（在那里放一个：%3）</translation>
    </message>
    <message>
        <source>--port: &apos;%1&apos; is not a port: write 0x378, LPT1 to LPT3, /dev/parportN or a card&apos;s base address in hex</source>
        <translation>--port：&apos;%1&apos; 不是端口：请写 0x378、LPT1 至 LPT3、/dev/parportN，或十六进制的并口卡基址</translation>
    </message>
    <message>
        <source>--port=%1: a device needs --io=ppdev or auto</source>
        <translation>--port=%1：设备需要 --io=ppdev 或 auto</translation>
    </message>
    <message>
        <source>--io=sim:none has no port to work on (leave out &apos;:none&apos;)</source>
        <translation>--io=sim:none 没有可操作的端口（去掉 &apos;:none&apos;）</translation>
    </message>
    <message>
        <source>--port=%1: the simulated port has no interface at %2 (put one there: %3)</source>
        <translation>--port=%1：模拟端口在 %2 没有接口（在那里放一个：%3）</translation>
    </message>
    <message>
        <source>--port=%1: the simulated port has no interface at %2, nor can it have one there: it overlaps the registers of the standard port %3 (name that port: %4)</source>
        <translation>--port=%1：模拟端口在 %2 没有接口，那里也不能有：它与标准端口 %3 的寄存器重叠（要用那个端口：%4）</translation>
    </message>
    <message>
        <source>--port=%1: the simulated port has no interface at %2 (put a card there: %3)</source>
        <translation>--port=%1：模拟端口在 %2 没有接口（在那里放一块并口卡：%3）</translation>
    </message>
    <message>
        <source>--port=%1: the simulated port has no interface at %2; it has interfaces at standard addresses and at --map targets only</source>
        <translation>--port=%1：模拟端口在 %2 没有接口；它只在标准地址和 --map 的目标上有接口</translation>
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
    <name>output</name>
    <message>
        <source>the capture</source>
        <translation>采集内容</translation>
    </message>
    <message>
        <source>capture again</source>
        <translation>重新采集</translation>
    </message>
    <message>
        <source>standard output</source>
        <translation>标准输出</translation>
    </message>
    <message>
        <source>can&apos;t write %1: %2; give a file in a folder you may write to</source>
        <translation>无法写入 %1：%2；请给出一个位于你有写权限的文件夹中的文件</translation>
    </message>
    <message>
        <source>can&apos;t write %1: %2; give a file in a folder you may write to (%3)</source>
        <translation>无法写入 %1：%2；请给出一个位于你有写权限的文件夹中的文件（%3）</translation>
    </message>
    <message>
        <source>can&apos;t write %1: %2; give a file in a folder you may write to (%3), or %4 for standard output</source>
        <translation>无法写入 %1：%2；请给出一个位于你有写权限的文件夹中的文件（%3），或用 %4 写到标准输出</translation>
    </message>
    <message>
        <source>writing %1 failed: %2</source>
        <translation>写入 %1 失败：%2</translation>
    </message>
    <message>
        <source>%1; the output is incomplete. Write to a file with room for it</source>
        <translation>%1；输出不完整。请写到一个有足够空间的文件</translation>
    </message>
    <message>
        <source>%1; the output is incomplete. Write to a file with room for it (%2)</source>
        <translation>%1；输出不完整。请写到一个有足够空间的文件（%2）</translation>
    </message>
    <message>
        <source>%1; nothing could be kept. Free some space, or write to another disk</source>
        <translation>%1；什么也没能保留下来。请腾出一些空间，或写到另一块磁盘</translation>
    </message>
    <message>
        <source>%1; nothing could be kept. Free some space, or write to another disk (%2)</source>
        <translation>%1；什么也没能保留下来。请腾出一些空间，或写到另一块磁盘（%2）</translation>
    </message>
    <message>
        <source>%1; the file is cut back to a valid one of %2 bytes, holding %3&apos;s first %4. Free some space, or write to another disk, and %5</source>
        <translation>%1；文件已截回到一个 %2 字节的有效文件，保留了%3的前 %4。请腾出一些空间，或写到另一块磁盘，然后%5</translation>
    </message>
    <message>
        <source>%1; the file is cut back to a valid one of %2 bytes, holding %3&apos;s first %4. Free some space, or write to another disk (%5), and %6</source>
        <translation>%1；文件已截回到一个 %2 字节的有效文件，保留了%3的前 %4。请腾出一些空间，或写到另一块磁盘（%5），然后%6</translation>
    </message>
    <message>
        <source>closing %1 failed: %2; the file may be incomplete. Write to a local disk with room for it</source>
        <translation>关闭 %1 失败：%2；文件可能不完整。请写到一块有足够空间的本地磁盘</translation>
    </message>
    <message>
        <source>closing %1 failed: %2; the file may be incomplete. Write to a local disk with room for it (%3)</source>
        <translation>关闭 %1 失败：%2；文件可能不完整。请写到一块有足够空间的本地磁盘（%3）</translation>
    </message>
</context>
<context>
    <name>ports</name>
    <message>
        <source>no parallel port known to the kernel (no card, or parport_pc not loaded: sudo modprobe parport_pc)</source>
        <translation>内核不知道任何并口（没有并口卡，或未加载 parport_pc：sudo modprobe parport_pc）</translation>
    </message>
    <message>
        <source>permission denied (join group lp: sudo adduser $USER lp, then log in again)</source>
        <translation>权限不足（加入 lp 组：sudo adduser $USER lp，然后重新登录）</translation>
    </message>
    <message>
        <source>USB printer adapter: no pin access at all (these pass print jobs only)</source>
        <translation>USB 打印机转接器：完全不能访问引脚（它只传送打印任务）</translation>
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
        <source>--port=%1: %2</source>
        <translation>--port=%1：%2</translation>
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
    <name>record</name>
    <message>
        <source>the record %1 needs a name ending in .vcd or .csv, which says its format</source>
        <translation>记录 %1 需要以 .vcd 或 .csv 结尾的名称，由结尾表明格式</translation>
    </message>
    <message>
        <source>the record %1 stopped: %2</source>
        <translation>记录 %1 已停止：%2</translation>
    </message>
    <message>
        <source>%1; the program goes on, unrecorded</source>
        <translation>%1；程序继续运行，但不再被记录</translation>
    </message>
    <message>
        <source>the record %1 stopped at its limit of %2 (--record-limit)</source>
        <translation>记录 %1 在达到上限 %2 时停止（--record-limit）</translation>
    </message>
    <message>
        <source>the record %1 ended early: %2 of the program&apos;s %3 register events came after it stopped and are not in it</source>
        <translation>记录 %1 提前结束：程序的 %3 个寄存器事件中有 %2 个发生在它停止之后，不在记录中</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 字节</translation>
    </message>
    <message>
        <source>the record</source>
        <translation>记录</translation>
    </message>
    <message>
        <source>--record FILE</source>
        <translation>--record 文件</translation>
    </message>
    <message>
        <source>record again</source>
        <translation>重新记录</translation>
    </message>
</context>
<context>
    <name>run</name>
    <message>
        <source>run: can&apos;t tell the current folder for %1</source>
        <translation>run：无法得知当前文件夹，因而无法确定 %1 的位置</translation>
    </message>
    <message>
        <source>can&apos;t find dalvoctl&apos;s own file to find the preload library beside it</source>
        <translation>找不到 dalvoctl 自身的文件，因而无法找到它旁边的预加载库</translation>
    </message>
    <message>
        <source>the preload library libdalvo_preload.so is missing beside %1; install Dalvo again (make install, or its package)</source>
        <translation>%1 旁边缺少预加载库 libdalvo_preload.so；请重新安装 Dalvo（make install，或它的软件包）</translation>
    </message>
    <message>
        <source>can&apos;t start %1: %2</source>
        <translation>无法启动 %1：%2</translation>
    </message>
    <message>
        <source>can&apos;t run %1: %2</source>
        <translation>无法运行 %1：%2</translation>
    </message>
    <message>
        <source>%1 serves %2</source>
        <translation>%2 已接到此端口：%1</translation>
    </message>
    <message>
        <source>run: a command to run is needed: dalvoctl run -- COMMAND [ARGUMENTS]</source>
        <translation>run：需要一个要运行的命令：dalvoctl run -- 命令 [参数]</translation>
    </message>
    <message>
        <source>run: --as needs an absolute device path, such as /dev/parport0</source>
        <translation>run：--as 需要设备的绝对路径，例如 /dev/parport0</translation>
    </message>
    <message>
        <source>run: --io=direct can&apos;t be given to another program (it would inherit the port&apos;s I/O rights); use --io=ppdev for a real port, or the simulated port</source>
        <translation>run：--io=direct 不能交给另一个程序（它会继承端口的 I/O 权限）；真实端口请用 --io=ppdev，或者使用模拟端口</translation>
    </message>
    <message>
        <source>run: --map and --io-log don&apos;t reach a preloaded program; --record keeps every access</source>
        <translation>run：--map 和 --io-log 对预加载的程序不起作用；--record 会记录每次访问</translation>
    </message>
    <message>
        <source>run: stopped before %1 ended; the record holds everything until now</source>
        <translation>run：在 %1 结束之前停止；记录中保留了到此为止的全部内容</translation>
    </message>
    <message>
        <source>run: %1 has ended; serving the processes it left until they end (Ctrl-C stops)</source>
        <translation>run：%1 已结束；继续为它留下的进程提供服务，直到它们结束（Ctrl-C 停止）</translation>
    </message>
    <message>
        <source>run: %1 has ended; serving the processes it left until they end (%2 hold %3) (Ctrl-C stops)</source>
        <translation>run：%1 已结束；继续为它留下的进程提供服务，直到它们结束（%2 占用着 %3）（Ctrl-C 停止）</translation>
    </message>
    <message>
        <source>run: leaving the processes %1 started running; they reach %2 no more</source>
        <translation>run：%1 启动的进程仍在运行，就此留下它们；它们不再能访问 %2</translation>
    </message>
    <message>
        <source>run: --base takes the I/O address the program uses for the port: a multiple of 4 from 0x100 to 0xFBFC, such as 0x378, 0x278 or 0x3BC</source>
        <translation>run：--base 需要程序访问该端口所用的 I/O 地址：0x100 到 0xFBFC 之间 4 的倍数，例如 0x378、0x278 或 0x3BC</translation>
    </message>
    <message>
        <source>%1 serves %2, and port I/O at %3</source>
        <translation>%2 以及 %3 处的端口 I/O 已接到此端口：%1</translation>
    </message>
    <message>
        <source>run: %1 is set-user-ID, set-group-ID or has file capabilities; here it gains no privilege and runs as you, served like any program</source>
        <translation>run：%1 带有 set-user-ID、set-group-ID 或文件能力；在这里它得不到任何特权，以你的身份运行，像其他程序一样得到服务</translation>
    </message>
    <message>
        <source>run: %1 is set-user-ID, set-group-ID or has file capabilities, so the dynamic linker would not load the preload library into it; run a copy without them</source>
        <translation>run：%1 带有 set-user-ID、set-group-ID 或文件能力，动态链接器不会把预加载库载入它；请运行一个去掉这些的副本</translation>
    </message>
    <message>
        <source>run: %1 is statically linked, so the preload library can&apos;t be loaded into it: its opens of %2 and its port I/O don&apos;t reach the port (the dynamically linked programs it starts do; dalvoctl device serves a static program&apos;s opens)</source>
        <translation>run：%1 是静态链接的，预加载库无法载入它：它对 %2 的打开和它的端口 I/O 都到达不了该端口（它启动的动态链接程序可以；dalvoctl device 能为静态程序的打开提供服务）</translation>
    </message>
    <message>
        <source>run: %1 is not a 64-bit x86 program, so the preload library can&apos;t be loaded into it: its opens of %2 and its port I/O don&apos;t reach the port</source>
        <translation>run：%1 不是 64 位 x86 程序，预加载库无法载入它：它对 %2 的打开和它的端口 I/O 都到达不了该端口</translation>
    </message>
    <message>
        <source>port I/O at %1 is not served: %2</source>
        <translation>%1 处的端口 I/O 没有得到服务：%2</translation>
    </message>
    <message>
        <source>the port failed an access that dalvoctl run made for this program (run has said why), or run has ended</source>
        <translation>dalvoctl run 为本程序所做的一次访问失败了（run 已说明原因），或者 run 已经结束</translation>
    </message>
</context>
<context>
    <name>set</name>
    <message>
        <source>pin %1 (%2) is an input; the pins that can be set are 1 to 9, 14, 16 and 17</source>
        <translation>引脚 %1（%2）是输入；可以设置的引脚是 1 到 9、14、16 和 17</translation>
    </message>
    <message>
        <source>&apos;%1&apos;: write PIN=VALUE, such as 2=1 or nStrobe=low</source>
        <translation>&apos;%1&apos;：请写成 引脚=值，例如 2=1 或 nStrobe=low</translation>
    </message>
    <message>
        <source>pin %1 is given twice (&apos;%2&apos; and &apos;%3&apos;): give each pin once, with the level it is to have</source>
        <translation>引脚 %1 给出了两次（&apos;%2&apos; 和 &apos;%3&apos;）：每个引脚只给一次，并写上它要有的电平</translation>
    </message>
    <message>
        <source>get [PIN...]          print the levels (of the pins being set when none is named)
set PIN=VALUE...      drive pins
toggle [PIN...]       toggle pins (those being set when none is named)
sleep PERIOD          wait
help                  this text
exit                  end, leaving the pins as --on-exit says
</source>
        <translation>get [引脚...]         打印电平（未指定引脚时为正在设置的引脚）
set 引脚=值...        驱动引脚
toggle [引脚...]      翻转引脚（未指定引脚时为正在设置的引脚）
sleep 时长            等待
help                  显示本说明
exit                  结束，引脚按 --on-exit 的设定留下
</translation>
    </message>
    <message>
        <source>Cannot read the commands: %1</source>
        <translation>无法读取命令：%1</translation>
    </message>
    <message>
        <source>a command line longer than %1 bytes is refused, and nothing of it done; write one command per line</source>
        <translation>超过 %1 字节的命令行会被拒绝，其中的内容都不会执行；请每行写一条命令</translation>
    </message>
    <message>
        <source>set: write PIN=VALUE..., such as set 2=1 3=0</source>
        <translation>set：请写成 引脚=值...，例如 set 2=1 3=0</translation>
    </message>
    <message>
        <source>sleep: write sleep PERIOD, such as sleep 100ms</source>
        <translation>sleep：请写成 sleep 时长，例如 sleep 100ms</translation>
    </message>
    <message>
        <source>unknown command &apos;%1&apos; (help lists them)</source>
        <translation>未知命令 &apos;%1&apos;（help 列出它们）</translation>
    </message>
    <message>
        <source>set: name the pins to drive: PIN=VALUE..., such as 2=1</source>
        <translation>set：请指定要驱动的引脚：引脚=值...，例如 2=1</translation>
    </message>
    <message>
        <source>set: --interactive goes without --toggle and --hold-period</source>
        <translation>set：--interactive 不能与 --toggle 或 --hold-period 同时使用</translation>
    </message>
    <message>
        <source>--on-exit: &apos;%1&apos; is not keep, restore or low</source>
        <translation>--on-exit：&apos;%1&apos; 不是 keep、restore 或 low</translation>
    </message>
</context>
<context>
    <name>plug</name>
    <message>
        <source>put devices on the simulated port&apos;s plug, show them, take them off</source>
        <translation>在模拟端口的插头上接入设备、查看设备、取下设备</translation>
    </message>
    <message>
        <source>Usage: dalvoctl plug load FILE | show [--json] [--png PICTURE] | set NAME=VALUE... | clear
What is on the simulated port&apos;s plug. load puts the devices of the plug file
FILE (TOML: JTAG chains, SPI flash, HD44780 LCDs, printers, relays, LEDs,
wires) on the port, for every program that reaches it from now on, until
clear puts the loopback plug back or another load replaces them. show prints
each device and its state; --json prints the same as one JSON object, --png
draws the first LCD as a picture. set changes what a user changes by hand on
a device, by its name: printer0.paper-out=on, printer0.offline=off. A plug
file with anything wrong is refused before anything changes (exit status 2).

  --json           with show: the devices and their state as JSON
  --png PICTURE    with show: the LCD&apos;s glass as a PNG picture
</source>
        <translation>用法：dalvoctl plug load FILE | show [--json] [--png PICTURE] | set NAME=VALUE... | clear
模拟端口插头上接着什么。load 把插头文件 FILE（TOML：JTAG 链、SPI 闪存、
HD44780 液晶屏、打印机、继电器、LED、连线）中的设备接到端口上，此后访问该端口
的每个程序都能看到，直到 clear 换回环回插头或另一次 load 替换它们。show 打印
每个设备及其状态；--json 以一个 JSON 对象打印同样的内容，--png 把第一块液晶屏
画成图片。set 按设备名称改变用户在设备上亲手改变的东西：printer0.paper-out=on、
printer0.offline=off。有任何错误的插头文件会在任何改动之前被拒绝（退出状态 2）。

  --json           与 show 连用：以 JSON 给出设备及其状态
  --png PICTURE    与 show 连用：把液晶屏的玻璃画成 PNG 图片
</translation>
    </message>
    <message>
        <source>plug: devices go on a shared simulated port: use --io=sim or --io=sim@NAME, without --map or --io-log</source>
        <translation>plug：设备只能接在共享的模拟端口上：请使用 --io=sim 或 --io=sim@NAME，不要加 --map 或 --io-log</translation>
    </message>
    <message>
        <source>plug: say what to do: plug load FILE, plug show, plug set NAME=VALUE or plug clear</source>
        <translation>plug：请说明要做什么：plug load FILE、plug show、plug set NAME=VALUE 或 plug clear</translation>
    </message>
    <message>
        <source>plug: --png and --json go with plug show</source>
        <translation>plug：--png 和 --json 要与 plug show 一起使用</translation>
    </message>
    <message>
        <source>the devices of %1 are on the plug of %2</source>
        <translation>%1 中的设备已接到 %2 的插头上</translation>
    </message>
    <message>
        <source>the loopback plug is back on %1</source>
        <translation>%1 已换回环回插头</translation>
    </message>
    <message>
        <source>plug: there is no LCD on the plug to draw; plug show prints what is there</source>
        <translation>plug：插头上没有可以绘制的液晶屏；plug show 会打印插头上有什么</translation>
    </message>
    <message>
        <source>Cannot write the picture %1: %2</source>
        <translation>无法写入图片 %1：%2</translation>
    </message>
    <message>
        <source>Cannot write the plug&apos;s file %1: %2; free some space there, or name another port with --io=sim@NAME</source>
        <translation>无法写入插头文件 %1：%2；请在那里腾出空间，或用 --io=sim@NAME 指定另一个端口</translation>
    </message>
    <message>
        <source>Cannot write the printer&apos;s output %1: %2; the printer keeps what it printed and stays busy while its buffer is full</source>
        <translation>无法写入打印机的输出 %1：%2；打印机保留已打印的内容，缓冲区满时保持忙碌</translation>
    </message>
    <message>
        <source>plug set: &quot;%1&quot; is not NAME=VALUE or NAME.SETTING=VALUE, such as printer0.paper-out=on</source>
        <translation>plug set：&quot;%1&quot; 不是 NAME=VALUE 或 NAME.SETTING=VALUE，例如 printer0.paper-out=on</translation>
    </message>
    <message>
        <source>plug set: no device on the plug is called %1; plug show lists them</source>
        <translation>plug set：插头上没有名为 %1 的设备；plug show 会列出它们</translation>
    </message>
    <message>
        <source>plug set: %1 has no setting %2; it has %3</source>
        <translation>plug set：%1 没有设置项 %2；它有 %3</translation>
    </message>
    <message>
        <source>plug set: %1 has nothing set by hand</source>
        <translation>plug set：%1 没有可以手动设置的东西</translation>
    </message>
    <message>
        <source>plug set: %1 takes %3, not &quot;%2&quot;</source>
        <translation>plug set：%1 接受 %3，而不是 &quot;%2&quot;</translation>
    </message>
    <message>
        <source>%1 is now %2</source>
        <translation>%1 现在为 %2</translation>
    </message>
    <message>
        <source>The plug of %1 can&apos;t be used: its file %2 is damaged or not the user&apos;s own; plug clear takes it off, plug load puts a plug on afresh</source>
        <translation>%1 的插头无法使用：它的文件 %2 已损坏或不属于该用户；plug clear 可以把它取下，plug load 可以重新装上插头</translation>
    </message>
    <message>
        <source>Cannot keep the printer&apos;s unwritten bytes in %1: %2; the plug stays as it is until they can be written</source>
        <translation>无法把打印机尚未写出的字节保存到 %1：%2；在它们能被写出之前插头保持不变</translation>
    </message>
    <message>
        <source>%1 bytes printed for %2 could not be written there and are kept in %3</source>
        <translation>为 %2 打印的 %1 字节无法写到那里，已保存在 %3</translation>
    </message>
    <message>
        <source>plug set: %1 has several settings: name one, as %1.SETTING=VALUE (%2)</source>
        <translation>plug set：%1 有多个设置项：请指明其中一个，如 %1.SETTING=VALUE（%2）</translation>
    </message>
</context>
<context>
    <name>plugfile</name>
    <message>
        <source>%1: the plug file can&apos;t be read (%2)</source>
        <translation>%1：无法读取插头文件（%2）</translation>
    </message>
    <message>
        <source>%1:%2: this is not TOML: %3</source>
        <translation>%1:%2：这不是 TOML：%3</translation>
    </message>
    <message>
        <source>%1:%2: a plug has no [[%3]]; it takes %4</source>
        <translation>%1:%2：插头没有 [[%3]]；可用的有 %4</translation>
    </message>
    <message>
        <source>%1:%2: write [[%3]], a table for each one</source>
        <translation>%1:%2：请写成 [[%3]]，每个一张表</translation>
    </message>
    <message>
        <source>%1:%2: %3 takes no &apos;%4&apos;; it takes %5</source>
        <translation>%1:%2：%3 没有 &apos;%4&apos; 这一项；可用的有 %5</translation>
    </message>
    <message>
        <source>%1:%2: %3 needs %4</source>
        <translation>%1:%2：%3 需要 %4</translation>
    </message>
    <message>
        <source>%1:%2: %3 must be a string, such as %4</source>
        <translation>%1:%2：%3 必须是字符串，例如 %4</translation>
    </message>
    <message>
        <source>%1:%2: %3 must be a whole number, such as %4</source>
        <translation>%1:%2：%3 必须是整数，例如 %4</translation>
    </message>
    <message>
        <source>%1:%2: %3 must be true or false</source>
        <translation>%1:%2：%3 必须是 true 或 false</translation>
    </message>
    <message>
        <source>%1:%2: %3 must be a list of tables, such as %4</source>
        <translation>%1:%2：%3 必须是由表组成的列表，例如 %4</translation>
    </message>
    <message>
        <source>%1:%2: %3 must be a table, such as %4</source>
        <translation>%1:%2：%3 必须是表，例如 %4</translation>
    </message>
    <message>
        <source>%1:%2: %3 = %4 is out of range: %5 to %6</source>
        <translation>%1:%2：%3 = %4 超出范围：应为 %5 到 %6</translation>
    </message>
    <message>
        <source>pin %1 (%2)</source>
        <translation>引脚 %1（%2）</translation>
    </message>
    <message>
        <source>%1:%2: %3 = &quot;%4&quot; is not a pin: write a signal name (%5) or a pin number (1 to 17), with ! before it for an inverter in the line, or low, high or none</source>
        <translation>%1:%2：%3 = &quot;%4&quot; 不是引脚：请写信号名（%5）或引脚号（1 到 17），前加 ! 表示线路中有反相器，或写 low、high 或 none</translation>
    </message>
    <message>
        <source>%1:%2: %3 = &quot;%4&quot;: pin %5 is ground; write &quot;low&quot; for a line held low</source>
        <translation>%1:%2：%3 = &quot;%4&quot;：引脚 %5 是地线；要让这条线保持低电平请写 &quot;low&quot;</translation>
    </message>
    <message>
        <source>%1:%2: %3 = &quot;%4&quot;: %5 is an input of the port, which can&apos;t drive the device&apos;s %3</source>
        <translation>%1:%2：%3 = &quot;%4&quot;：%5 是端口的输入，端口无法驱动设备的 %3</translation>
    </message>
    <message>
        <source>%1:%2: %3 = &quot;%4&quot;: the port drives %5, so the device&apos;s %3 can&apos;t drive it</source>
        <translation>%1:%2：%3 = &quot;%4&quot;：%5 由端口驱动，设备的 %3 不能再驱动它</translation>
    </message>
    <message>
        <source>%1:%2: %3 = &quot;%4&quot;: %3 is an output of the device; only an input can be held at a level</source>
        <translation>%1:%2：%3 = &quot;%4&quot;：%3 是设备的输出；只有输入才能保持在固定电平</translation>
    </message>
    <message>
        <source>%1:%2: %3 would be driven twice: by %4 and by %5</source>
        <translation>%1:%2：%3 会被驱动两次：%4 和 %5</translation>
    </message>
    <message>
        <source>the %1 of [[%2]] at line %3</source>
        <translation>第 %3 行 [[%2]] 的 %1</translation>
    </message>
    <message>
        <source>a wire at line %1</source>
        <translation>第 %1 行的导线</translation>
    </message>
    <message>
        <source>%1:%2: %3 = &quot;%4&quot; is unknown; there are %5</source>
        <translation>%1:%2：%3 = &quot;%4&quot; 未知；可用的有 %5</translation>
    </message>
    <message>
        <source>%1:%2: [[%3]] is wired to nothing: give %4 = &quot;...&quot; (%5) or the pins of its lines (%6)</source>
        <translation>%1:%2：[[%3]] 没有接任何线：请给出 %4 = &quot;...&quot;（%5）或其各条线所接的引脚（%6）</translation>
    </message>
    <message>
        <source>%1:%2: the JTAG chain has no TAP: give taps = [{ idcode = 0x..., ir = ... }], the TAP nearest TDO first</source>
        <translation>%1:%2：JTAG 链中没有 TAP：请给出 taps = [{ idcode = 0x..., ir = ... }]，离 TDO 最近的 TAP 在前</translation>
    </message>
    <message>
        <source>%1:%2: a plug holds at most %3 [[%4]]</source>
        <translation>%1:%2：一个插头最多容纳 %3 个 [[%4]]</translation>
    </message>
    <message>
        <source>%1:%2: size = %3 is not a flash size: a power of two from 4k to 16M, such as &quot;8M&quot;</source>
        <translation>%1:%2：size = %3 不是闪存容量：应为 4k 到 16M 之间的 2 的幂，例如 &quot;8M&quot;</translation>
    </message>
    <message>
        <source>%1:%2: size = %3 is not a display size: COLUMNSxROWS, 16 to 40 columns on 1, 2 or 4 rows, such as &quot;20x4&quot;</source>
        <translation>%1:%2：size = %3 不是显示屏尺寸：应为 列数x行数，16 到 40 列，1、2 或 4 行，例如 &quot;20x4&quot;</translation>
    </message>
    <message>
        <source>%1:%2: %3 = &quot;%4&quot; is not one of %5</source>
        <translation>%1:%2：%3 = &quot;%4&quot; 不是 %5 之一</translation>
    </message>
    <message>
        <source>%1:%2: the flash image %3 holds %4 bytes, not the %5 of size = %6</source>
        <translation>%1:%2：闪存映像 %3 有 %4 字节，而不是 size = %6 的 %5 字节</translation>
    </message>
    <message>
        <source>%1:%2: the flash image %3 can&apos;t be read and written (%4)</source>
        <translation>%1:%2：无法读写闪存映像 %3（%4）</translation>
    </message>
    <message>
        <source>%1:%2: the flash image %3 is missing, and its folder can&apos;t take a new one (%4)</source>
        <translation>%1:%2：闪存映像 %3 不存在，且无法在其所在文件夹中新建（%4）</translation>
    </message>
    <message>
        <source>%1:%2: the printer&apos;s output %3 can&apos;t be written (%4)</source>
        <translation>%1:%2：无法写入打印机输出 %3（%4）</translation>
    </message>
    <message>
        <source>not a plain file</source>
        <translation>不是普通文件</translation>
    </message>
    <message>
        <source>%1:%2: %3 is longer than %4 bytes</source>
        <translation>%1:%2：%3 超过 %4 字节</translation>
    </message>
    <message>
        <source>%1:%2: to = &quot;%3&quot;: a wire ends at a status pin (%4)</source>
        <translation>%1:%2：to = &quot;%3&quot;：导线必须接到状态引脚（%4）</translation>
    </message>
    <message>
        <source>%1:%2: from = &quot;%3&quot;: a wire starts at an output of the port (%4), or at low or high</source>
        <translation>%1:%2：from = &quot;%3&quot;：导线必须从端口的输出（%4）或 low、high 引出</translation>
    </message>
    <message>
        <source>%1:%2: idcode = %3 ends in a 0 bit, which no IDCODE does (IEEE 1149.1: bit 0 is 1); leave idcode out for a TAP without one</source>
        <translation>%1:%2：idcode = %3 的最低位是 0，而 IDCODE 的最低位总是 1（IEEE 1149.1）；没有 IDCODE 的 TAP 请省略 idcode</translation>
    </message>
    <message>
        <source>%1:%2: opcode %3 = %4 has more bits than ir = %5</source>
        <translation>%1:%2：操作码 %3 = %4 的位数超过 ir = %5</translation>
    </message>
    <message>
        <source>%1:%2: opcode %3 = %4 is all ones, which is BYPASS</source>
        <translation>%1:%2：操作码 %3 = %4 全为 1，即 BYPASS</translation>
    </message>
    <message>
        <source>%1:%2: this TAP has %3 but no opcode for it: give opcodes = { %4 = ... }</source>
        <translation>%1:%2：此 TAP 有 %3 但没有对应的操作码：请给出 opcodes = { %4 = ... }</translation>
    </message>
    <message>
        <source>%1:%2: two instructions of this TAP share an opcode: give each its own in opcodes</source>
        <translation>%1:%2：此 TAP 有两条指令共用一个操作码：请在 opcodes 中为每条指令给出各自的操作码</translation>
    </message>
    <message>
        <source>the flash image %1 can&apos;t be made (%2)</source>
        <translation>无法创建闪存映像 %1（%2）</translation>
    </message>
    <message>
        <source>%1:%2: %3 must be a number, such as %4</source>
        <translation>%1:%2：%3 必须是数字，例如 %4</translation>
    </message>
    <message>
        <source>%1:%2: name = &quot;%3&quot; is not a name: up to %4 letters, digits, - and _</source>
        <translation>%1:%2：name = &quot;%3&quot; 不是有效的名称：最多 %4 个字母、数字、- 和 _</translation>
    </message>
    <message>
        <source>%1:%2: the name %3 is taken by the device at line %4; give each its own name = &quot;...&quot;</source>
        <translation>%1:%2：名称 %3 已被第 %4 行的设备使用；请为每个设备指定各自的 name = &quot;...&quot;</translation>
    </message>
    <message>
        <source>%1:%2: [[%3]] is wired to nothing: give the pins of its lines (%4)</source>
        <translation>%1:%2：[[%3]] 没有连接任何线路：请给出其线路的引脚（%4）</translation>
    </message>
    <message>
        <source>%1:%2: the plug has no room for more devices: it holds the %3 before this one</source>
        <translation>%1:%2：插头已没有空间容纳更多设备：它已容纳此前的 %3 个设备</translation>
    </message>
    <message>
        <source>%1: the plug file holds more than %2; a plug file is a few lines of text</source>
        <translation>%1：插头文件超过 %2；插头文件只有几行文字</translation>
    </message>
    <message>
        <source>%1:%2: tables and lists are nested more than %3 deep here; a plug file needs a few levels at most</source>
        <translation>%1:%2：此处表和列表的嵌套超过 %3 层；插头文件最多只需要几层</translation>
    </message>
    <message>
        <source>%1:%2: %3 takes %4 (this is not TOML: %5)</source>
        <translation>%1:%2：%3 应为 %4（这不是 TOML：%5）</translation>
    </message>
    <message>
        <source>a quoted string such as %1</source>
        <translation>带引号的字符串，例如 %1</translation>
    </message>
    <message>
        <source>a quoted size such as %1</source>
        <translation>带引号的容量，例如 %1</translation>
    </message>
    <message>
        <source>a whole number such as %1</source>
        <translation>整数，例如 %1</translation>
    </message>
    <message>
        <source>true or false</source>
        <translation>true 或 false</translation>
    </message>
    <message>
        <source>a list of tables such as %1</source>
        <translation>由表组成的列表，例如 %1</translation>
    </message>
    <message>
        <source>a table such as %1</source>
        <translation>表，例如 %1</translation>
    </message>
    <message>
        <source>%1:%2: %3 must be a quoted size or a number of bytes, such as %4</source>
        <translation>%1:%2：%3 必须是带引号的容量或字节数，例如 %4</translation>
    </message>
    <message>
        <source>%1:%2: the flash image %3 can&apos;t be used: %4</source>
        <translation>%1:%2：闪存映像 %3 不能使用：%4</translation>
    </message>
    <message>
        <source>it is not a plain file</source>
        <translation>它不是普通文件</translation>
    </message>
    <message>
        <source>it is a symbolic link; name the file itself</source>
        <translation>它是符号链接；请写出文件本身</translation>
    </message>
    <message>
        <source>it belongs to another user; an image must be your own file</source>
        <translation>它属于其他用户；映像必须是你自己的文件</translation>
    </message>
    <message>
        <source>others may write it; take that away (chmod go-w)</source>
        <translation>其他人可以写它；请去掉这一权限（chmod go-w）</translation>
    </message>
    <message>
        <source>its owner may not read and write it (chmod u+rw)</source>
        <translation>它的所有者不能读写它（chmod u+rw）</translation>
    </message>
    <message>
        <source>it is not of the flash&apos;s size</source>
        <translation>它的大小与闪存容量不符</translation>
    </message>
    <message>
        <source>a number such as %1</source>
        <translation>数字，例如 %1</translation>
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
        <source>The simulated port&apos;s file %1 can&apos;t be used: %2. If no program is using the port, remove the file and the port starts afresh; or give the port another name with --io=sim@NAME</source>
        <translation>模拟端口的文件 %1 无法使用：%2。如果没有程序在使用该端口，请删除这个文件，端口即可重新开始；或用 --io=sim@名称 给端口另起名称</translation>
    </message>
    <message>
        <source>it does not begin as a register file of Dalvo&apos;s</source>
        <translation>它的开头不是 Dalvo 的寄存器文件</translation>
    </message>
    <message>
        <source>it is the register file of another version of Dalvo (version %1; this program&apos;s is version %2)</source>
        <translation>它是另一个版本的 Dalvo 的寄存器文件（版本 %1；本程序的是版本 %2）</translation>
    </message>
    <message>
        <source>its record of port number %1 is damaged</source>
        <translation>其中第 %1 号端口的记录已损坏</translation>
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
        <source>The simulated port vanished: its file %1 was cut short under this program. Remove the file and start the program again for a fresh port</source>
        <translation>模拟端口消失了：它的文件 %1 在本程序运行时被截短。请删除该文件并重新启动程序以获得新的端口</translation>
    </message>
    <message>
        <source>Cannot take the simulated port&apos;s plug lock: this thread holds it already (a port access made from a signal handler inside another on the same thread is refused)</source>
        <translation>无法获取模拟端口插头的锁：本线程已持有它（在同一线程中于另一次端口访问内部、从信号处理程序发起的访问会被拒绝）</translation>
    </message>
    <message>
        <source>The plug lock of the port at %2 in the simulated port&apos;s file %1 was damaged (it named no holder that uses the port) and has been taken over; the devices on the plug finish what was left half done</source>
        <translation>模拟端口的文件 %1 中地址 %2 处端口的插头锁已损坏（它指明的持有者并未使用该端口），现已被接管；插头上的设备会完成先前只做了一半的操作</translation>
    </message>
    <message>
        <source>it is a symbolic link</source>
        <translation>它是一个符号链接</translation>
    </message>
    <message>
        <source>it is not a plain file</source>
        <translation>它不是普通文件</translation>
    </message>
    <message>
        <source>it belongs to another user</source>
        <translation>它属于另一个用户</translation>
    </message>
    <message>
        <source>others than its owner may write it</source>
        <translation>除其所有者外还有别人可以写入它</translation>
    </message>
    <message>
        <source>it is %1 bytes long instead of %2</source>
        <translation>它的长度是 %1 字节，而不是 %2 字节</translation>
    </message>
    <message>
        <source>A plug goes on a shared simulated port only: name it with --io=sim or --io=sim@NAME</source>
        <translation>插头只能接在共享的模拟端口上：请用 --io=sim 或 --io=sim@NAME 指定</translation>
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
        <source>the simulated interface at %1 (with devices on its plug: dalvoctl plug show lists them)</source>
        <translation>模拟接口，地址 %1（插头上接有设备：dalvoctl plug show 会列出它们）</translation>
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
    <message>
        <source>no display to show the window on: DISPLAY and WAYLAND_DISPLAY are unset. Run it on a desktop, or under a virtual display: xvfb-run -a %1; or set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland), or pick a Qt platform with -platform</source>
        <translation>没有可显示窗口的显示器：DISPLAY 和 WAYLAND_DISPLAY 均未设置。请在桌面上运行，或在虚拟显示器下运行：xvfb-run -a %1；或者设置 DISPLAY（X11）或 WAYLAND_DISPLAY（Wayland），或用 -platform 选择 Qt 平台</translation>
    </message>
    <message>
        <source>not tried</source>
        <translation>未尝试</translation>
    </message>
</context>
<context>
    <name>vport</name>
    <message>
        <source>an unknown error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>the socket name %1 is too long for the virtual port</source>
        <translation>套接字名称 %1 对虚拟端口来说太长</translation>
    </message>
    <message>
        <source>the simulated port&apos;s file %1 is too long for the virtual port</source>
        <translation>模拟端口的文件路径 %1 对虚拟端口来说太长</translation>
    </message>
    <message>
        <source>the device path %1 is too long for the virtual port</source>
        <translation>设备路径 %1 对虚拟端口来说太长</translation>
    </message>
    <message>
        <source>can&apos;t make the virtual port&apos;s shared memory: %1</source>
        <translation>无法创建虚拟端口的共享内存：%1</translation>
    </message>
    <message>
        <source>can&apos;t map the virtual port&apos;s shared memory: %1</source>
        <translation>无法映射虚拟端口的共享内存：%1</translation>
    </message>
    <message>
        <source>can&apos;t make the virtual port&apos;s socket: %1</source>
        <translation>无法创建虚拟端口的套接字：%1</translation>
    </message>
    <message>
        <source>can&apos;t make an eventfd: %1</source>
        <translation>无法创建 eventfd：%1</translation>
    </message>
    <message>
        <source>can&apos;t open the virtual port&apos;s shared memory %1: %2; has the dalvoctl run that serves it ended?</source>
        <translation>无法打开虚拟端口的共享内存 %1：%2；为它提供服务的 dalvoctl run 已经结束了吗？</translation>
    </message>
    <message>
        <source>the virtual port&apos;s shared memory %1 is not a dalvoctl run&apos;s</source>
        <translation>虚拟端口的共享内存 %1 不属于任何 dalvoctl run</translation>
    </message>
    <message>
        <source>the virtual port&apos;s shared memory %1 can&apos;t be used: %2</source>
        <translation>虚拟端口的共享内存 %1 无法使用：%2</translation>
    </message>
    <message>
        <source>the virtual port&apos;s shared memory %1 is damaged</source>
        <translation>虚拟端口的共享内存 %1 已损坏</translation>
    </message>
    <message>
        <source>the virtual port&apos;s shared memory belongs to another version of Dalvo</source>
        <translation>虚拟端口的共享内存属于另一个版本的 Dalvo</translation>
    </message>
    <message>
        <source>the dalvoctl run that served it has ended</source>
        <translation>为它提供服务的 dalvoctl run 已经结束</translation>
    </message>
    <message>
        <source>device: %1; the request that met it failed with %2, the device goes on</source>
        <translation>device：%1；遇到它的请求以“%2”失败，设备继续运行</translation>
    </message>
    <message>
        <source>device: %1; the device goes on</source>
        <translation>device：%1；设备继续运行</translation>
    </message>
    <message>
        <source>can&apos;t create %1: /dev/cuse could not be opened. Load the cuse module (sudo modprobe cuse) and run this as root</source>
        <translation>无法创建 %1：无法打开 /dev/cuse。请加载 cuse 模块（sudo modprobe cuse），并以 root 身份运行</translation>
    </message>
    <message>
        <source>the kernel did not register %1</source>
        <translation>内核没有注册 %1</translation>
    </message>
    <message>
        <source>the kernel did not register %1: %2</source>
        <translation>内核没有注册 %1：%2</translation>
    </message>
    <message>
        <source>%1 did not appear as the device&apos;s node (is devtmpfs mounted on /dev?)</source>
        <translation>%1 没有作为该设备的节点出现（/dev 上挂载了 devtmpfs 吗？）</translation>
    </message>
    <message>
        <source>can&apos;t give %1 its group and mode: %2</source>
        <translation>无法设置 %1 的组和权限模式：%2</translation>
    </message>
    <message>
        <source>every /dev/parport0 to /dev/parport63 is taken; give the device a name of its own</source>
        <translation>/dev/parport0 到 /dev/parport63 都已被占用；请给设备另起一个名称</translation>
    </message>
</context>
<context>
    <name>window</name>
    <message>
        <source>the record is empty: press start to sample the inputs, then save the record</source>
        <translation>记录为空：请先按“开始”采样输入，然后再保存记录</translation>
    </message>
</context>
</TS>
