// The file dialog for saving: a title, a list of file types and a default
// extension. Execute shows it modally and gives the chosen file name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "classes.h"

struct TFileType {
  std::string Description;  // "VCD (*.vcd)"
  std::string Extension;    // "vcd", without the dot
};

class TSaveDialog : public TComponent {
public:
  explicit TSaveDialog(TComponent* Owner) : TComponent(Owner) {}
  std::string Title;
  std::vector<TFileType> Types;
  std::string FileName;      // the proposed name before, the chosen one after
  std::size_t TypeIndex = 0; // the chosen type
  // Shows the dialog and waits for it; true when a file was chosen. A name
  // typed without an extension gets the chosen type's.
  bool Execute();
};
