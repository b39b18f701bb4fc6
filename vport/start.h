// How dalvoctl run and dalvoctl device start a virtual port over the port
// they opened: its setup from what the kernel shows of the port, and its
// record, begun from the registers as they stand.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine.h"
#include "port.h"
#include "recorder.h"

// The virtual port's setup over Port: its base, and nAck interrupts where
// the port emulates them.
TVirtualPortSetup VirtualPortSetup(const TPort& Port);

// The record at Path (none for an empty Path), at most Limit bytes, its
// first values read from Port's registers. Say prints one line for the user.
// Throws Exception when the file can't be written.
std::unique_ptr<TRecorder> StartRecord(const std::string& Path, std::uint64_t Limit, const TPort& Port,
                                       std::function<void(const std::string&)> Say);
