// The about window: the emblem, the name and version, the credit line, the
// contact address and a pointer to the documentation. Passive.
#pragma once

#include "forms.h"

class TDalvoForm2 : public TForm {
public:
  TImage* DalvoImage2;
  TLabel* Label1;
  TLabel* Label2;
  TLabel* Label3;
  TLabel* Label4;

  explicit TDalvoForm2(TComponent* Owner);
};

extern TDalvoForm2* DalvoForm2;
