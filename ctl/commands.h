// The subcommands of dalvoctl, one file each; main.cpp lists them in its
// table. Each returns the exit status and throws TUsageError or Exception.
#pragma once

#include "common.h"

int RunGet(TInvocation& Invocation);
int RunSet(TInvocation& Invocation);
int RunMonitor(TInvocation& Invocation);
int RunPorts(TInvocation& Invocation);
int RunCapture(TInvocation& Invocation);
