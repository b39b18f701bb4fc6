// dalvo: the window.
#include "DalvoProject.h"

int main(int argc, char** argv) { return DalvoProject(argc, argv); }
