// A small VCD reader for the tests: the timescale, the end time and, per
// signal name, the levels it takes with the time each starts (a level is
// listed only when it differs from the one before). Enough to compare what
// different readers make of one file.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct TVcdTrace {
  std::int64_t UnitNs = 0;
  std::int64_t End = 0;  // the last timestamp, in units
  std::map<std::string, std::vector<std::pair<std::int64_t, int>>> Levels;  // name -> (time in units, level)
  std::vector<std::string> Names;  // in declaration order
  std::vector<std::string> Comments;
  bool Ok = false;
  std::string Error;
};

inline TVcdTrace ReadVcd(const std::string& Text) {
  TVcdTrace V;
  std::istringstream In(Text);
  std::map<std::string, std::string> NameOf;  // identifier -> name
  std::string Word;
  std::int64_t Now = 0;
  bool Body = false;
  const auto Fail = [&](const std::string& E) {
    V.Error = E;
    return V;
  };
  while (In >> Word) {
    if (Word == "$timescale") {
      std::string Num, Unit;
      In >> Num;
      std::size_t Digits = 0;
      while (Digits < Num.size() && std::isdigit(static_cast<unsigned char>(Num[Digits]))) ++Digits;
      Unit = Num.substr(Digits);
      Num = Num.substr(0, Digits);
      if (Unit.empty()) In >> Unit;
      const std::map<std::string, std::int64_t> Units = {{"s", 1'000'000'000}, {"ms", 1'000'000}, {"us", 1'000}, {"ns", 1}};
      if (!Units.count(Unit)) return Fail("unit " + Unit);
      V.UnitNs = std::stoll(Num) * Units.at(Unit);
      In >> Word;  // $end
    } else if (Word == "$var") {
      std::string Type, Size, Id, Name, End;
      In >> Type >> Size >> Id >> Name >> End;
      if (End != "$end") return Fail("$var with more than 4 items: " + Name);
      NameOf[Id] = Name;
      V.Names.push_back(Name);
    } else if (Word == "$comment" || Word == "$date" || Word == "$version") {
      std::string Text, W;
      while (In >> W && W != "$end") Text += (Text.empty() ? "" : " ") + W;
      if (Word == "$comment") V.Comments.push_back(Text);
    } else if (Word == "$enddefinitions") {
      In >> Word;
      Body = true;
    } else if (!Body) {
      continue;  // $scope, $upscope and their arguments
    } else if (Word[0] == '#') {
      const std::int64_t T = std::stoll(Word.substr(1));
      if (T < Now) return Fail("time goes back at " + Word);
      Now = T;
      V.End = T;
    } else if (Word[0] == '0' || Word[0] == '1') {
      const auto It = NameOf.find(Word.substr(1));
      if (It == NameOf.end()) return Fail("unknown identifier in " + Word);
      auto& L = V.Levels[It->second];
      const int Level = Word[0] - '0';
      if (L.empty() || L.back().second != Level) L.emplace_back(Now, Level);
    } else if (Word != "$dumpvars" && Word != "$end") {
      return Fail("unexpected " + Word);
    }
  }
  if (!Body) return Fail("no $enddefinitions");
  V.Ok = true;
  return V;
}
