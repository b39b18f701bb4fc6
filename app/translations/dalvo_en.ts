<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TDalvoForm1</name>
    <message>
        <source>输出</source>
        <translation>Outputs</translation>
    </message>
    <message>
        <source>数字为并口的对应引脚</source>
        <translation>Numbers are LPT pins</translation>
    </message>
    <message>
        <source>清 零</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>设 置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>输入</source>
        <translation>Inputs</translation>
    </message>
    <message>
        <source>Dalvo 项目  dalvo@example.org</source>
        <translation>Dalvo project  dalvo@example.org</translation>
    </message>
    <message>
        <source>开 始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停 止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>未能访问并口硬件，Dalvo 现在使用模拟接口：这里的操作不会到达任何硬件。

ppdev：%1
直接端口 I/O：%2

解决方法：
• 加入 lp 组（sudo adduser $USER lp），然后重新登录；
• 加载并口驱动：sudo modprobe parport_pc ppdev；
• 或者允许直接端口 I/O：sudo setcap cap_sys_rawio+ep %3。该能力让这个程序能访问本机所有的 I/O 端口，无论谁运行它；Dalvo 只让它访问并口（标准地址、内核在 /proc/sys/dev/parport 中列出的基址、PCI 并口卡的 I/O 范围）。对非 root 用户来说，最安全的选择是 ppdev 加 lp 组（第一条）；
• 安全启动（Secure Boot）下，内核锁定（lockdown）连 root 也不允许直接端口 I/O：请改用 ppdev。</source>
        <translation>The parallel port hardware could not be reached, so Dalvo uses a simulated port: nothing done here reaches any hardware.

ppdev: %1
Direct port I/O: %2

To fix it:
• join group lp (sudo adduser $USER lp), then log in again;
• load the port drivers: sudo modprobe parport_pc ppdev;
• or allow direct port I/O: sudo setcap cap_sys_rawio+ep %3. That capability lets this binary reach every I/O port of the machine, whoever runs it; Dalvo lets it through to parallel ports only (the standard addresses, the bases the kernel lists in /proc/sys/dev/parport, the I/O ranges of PCI parallel cards). For a user who is not root, ppdev with group lp (the first way) is the safest choice;
• under Secure Boot, kernel lockdown refuses direct port I/O even to root: use ppdev.</translation>
    </message>
    <message>
        <source>Dalvo 1.0 [模拟]</source>
        <translation>Dalvo 1.0 [simulated]</translation>
    </message>
    <message>
        <source>保存记录…</source>
        <translation>Save record…</translation>
    </message>
    <message>
        <source>清除记录</source>
        <translation>Clear record</translation>
    </message>
    <message>
        <source>保存记录</source>
        <translation>Save record</translation>
    </message>
    <message>
        <source>查看插头</source>
        <translation>Show the plug</translation>
    </message>
</context>
<context>
    <name>TDalvoForm2</name>
    <message>
        <source>关于Dalvo 1.0</source>
        <translation>About Dalvo 1.0</translation>
    </message>
    <message>
        <source>Dalvo 1.0 并行接口控制软件 </source>
        <translation>Dalvo 1.0 LPT pin control </translation>
    </message>
    <message>
        <source>Dalvo 项目  2026-12</source>
        <translation>Dalvo project  2026-12</translation>
    </message>
    <message>
        <source>使用方法有不明之处请看附带说明文件</source>
        <translation>If in doubt, read the manual</translation>
    </message>
</context>
<context>
    <name>TDalvoSetupForm</name>
    <message>
        <source>Dalvo 1.0 设置</source>
        <translation>Dalvo 1.0 Setup</translation>
    </message>
    <message>
        <source>并行打印端口设置</source>
        <translation>Parallel port</translation>
    </message>
    <message>
        <source>数据读入时间间隔</source>
        <translation>Read interval</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>实测 %1 ms
p99 %2 ms</source>
        <translation>mean %1 ms
p99 %2 ms</translation>
    </message>
</context>
<context>
    <name>TPlugForm</name>
    <message>
        <source>Dalvo 1.0 插头</source>
        <translation>Dalvo 1.0 Plug</translation>
    </message>
    <message>
        <source>端口 %1 上的插头</source>
        <translation>The plug on port %1</translation>
    </message>
    <message>
        <source>端口 %1 上只有回环插头。要放上设备，请用与本窗口相同的 --io=sim 选项运行 dalvoctl plug load 文件。</source>
        <translation>Port %1 has only the loopback plug. To put devices on it, run dalvoctl plug load FILE with the same --io=sim option as this window.</translation>
    </message>
    <message>
        <source>端口 %1 上的插头无法读取：它的文件不属于你、不是普通文件，或来自另一版本的 Dalvo。</source>
        <translation>The plug on port %1 can&apos;t be read: its file is not yours, not a plain file, or from another build of Dalvo.</translation>
    </message>
    <message>
        <source>插头只在共享的模拟端口上，而这个窗口的端口不是模拟端口。用 --io=sim 启动 Dalvo 即可看到插头。</source>
        <translation>A plug is only on the shared simulated port, and this window&apos;s port is not simulated. Start Dalvo with --io=sim to see one.</translation>
    </message>
    <message>
        <source>这个窗口看不透访问日志（--io-log）和地址映射（--map）：只有不带这两个选项打开的共享模拟端口（--io=sim）才显示插头。</source>
        <translation>This window can&apos;t see through the access log (--io-log) or an address map (--map): the plug is shown only for a shared simulated port (--io=sim) opened without them.</translation>
    </message>
    <message>
        <source>这个窗口没有可用的端口：三个标准地址都没有通过检测。</source>
        <translation>This window has no port: none of the three standard addresses passed the probe.</translation>
    </message>
    <message>
        <source>打印机 %1 已打印 %2 字节，写入 %3</source>
        <translation>Printer %1 has printed %2 bytes, written to %3</translation>
    </message>
</context>
</TS>
