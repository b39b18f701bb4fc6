// dalvo_traced: the program, started through the same entry as dalvo, with
// the benchmark's trace attached (benchtrace.h). Built only for make bench;
// the installed dalvo has no trace in it.
#include <cstdio>
#include <memory>

#include "DalvoProject.h"
#include "benchtrace.h"
#include "error.h"

int main(int argc, char** argv) {
  std::unique_ptr<TBenchTrace> Trace;
  try {
    Trace = TBenchTrace::FromEnvironment();
  } catch (const Exception& E) {
    std::fprintf(stderr, "dalvo_traced: %s\n", E.what());
    return 2;
  }
  if (!Trace) {
    std::fprintf(stderr, "dalvo_traced: set DALVO_BENCH_TRACE to the file the trace goes to\n");
    return 2;
  }
  return DalvoProject(argc, argv, Trace.get());
}
