// Giving up every privilege once port I/O has been obtained: return to the
// real user where the program was started setuid, empty every capability
// set and forbid new privileges. Nothing after this runs privileged; Qt
// refuses to run setuid anyway.
#pragma once

#include <string>

// Returns false and sets Why when a privilege could not be given up; the
// caller must then stop.
bool DropPrivileges(std::string& Why);
