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
</TS>
