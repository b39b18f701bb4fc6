// Prints the language the program would choose in this process's
// environment, as "windows=zh messages=en"; the locale table test runs it
// once per row of environment variables.
#include <cstdio>

#include "language.h"

int main() {
  const TLanguage Language = SystemLanguage();
  std::printf("windows=%s messages=%s\n", Language.EnglishWindows ? "en" : "zh",
              Language.ChineseMessages ? "zh" : "en");
  return 0;
}
