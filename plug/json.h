// A small JSON writer for `plug show --json`: objects, arrays, strings
// (UTF-8 kept, control characters escaped), whole numbers and booleans,
// with the commas put where they go. Scripts read the result; nothing here
// reads JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TJsonWriter {
public:
  void BeginObject() { Value(); Text += '{'; First.push_back(true); }
  void EndObject() { First.pop_back(); Text += '}'; }
  void BeginArray() { Value(); Text += '['; First.push_back(true); }
  void EndArray() { First.pop_back(); Text += ']'; }
  // The key of the next value in an object.
  void Key(std::string_view Name) { Value(); Quoted(Name); Text += ':'; KeyGiven = true; }
  void String(std::string_view S) { Value(); Quoted(S); }
  void Number(std::int64_t N) { Value(); Text += std::to_string(N); }
  void Unsigned(std::uint64_t N) { Value(); Text += std::to_string(N); }
  void Real(double N);
  void Boolean(bool B) { Value(); Text += B ? "true" : "false"; }
  void Null() { Value(); Text += "null"; }

  // Key and value at once.
  void Field(std::string_view Name, std::string_view S) { Key(Name); String(S); }
  void Field(std::string_view Name, const char* S) { Key(Name); String(S); }
  void Field(std::string_view Name, bool B) { Key(Name); Boolean(B); }
  void Field(std::string_view Name, std::uint64_t N) { Key(Name); Unsigned(N); }
  void Field(std::string_view Name, unsigned N) { Key(Name); Unsigned(N); }
  void Field(std::string_view Name, int N) { Key(Name); Number(N); }
  void Field(std::string_view Name, std::int64_t N) { Key(Name); Number(N); }
  void Field(std::string_view Name, double N) { Key(Name); Real(N); }

  const std::string& Result() const { return Text; }

private:
  // Before a value: its comma, unless it follows its key or opens.
  void Value() {
    if (KeyGiven) {
      KeyGiven = false;
      return;
    }
    if (!First.empty()) {
      if (!First.back()) Text += ',';
      First.back() = false;
    }
  }
  void Quoted(std::string_view S);

  std::string Text;
  std::vector<bool> First;
  bool KeyGiven = false;
};
