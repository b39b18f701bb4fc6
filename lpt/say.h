// The one way a program of Dalvo puts a message on its error stream: each
// line under the program's name ("dalvoctl: ", "dalvo: "), which stays the
// name in every language. Messages themselves never carry it
// (io/messages.h).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The name said before every line: "dalvo" (the window, the virtual port
// in a client) unless the program's entry sets another, before its threads
// start.
void SetProgramName(const char* Name);
const char* ProgramName();

// Message as lines under the program's name, each ending in a newline; a
// message of several lines gives each its name.
std::string ProgramLines(std::string_view Message);

// ProgramLines(Message) on Stream, in one write.
void PrintLines(std::FILE* Stream, std::string_view Message);
