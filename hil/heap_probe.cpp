// Loaded with LD_PRELOAD into a long-running program in the emulated PC:
// at each SIGUSR2 it writes the bytes the program's heap holds in use
// (mallinfo2's uordblks, over every arena) to the file HIL_HEAP_FILE names,
// so that a check can compare the heap before and after a run of clients.
// A thread of its own takes the signal, blocked in every other thread from
// the start, so the heap is read outside any signal handler.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char Path[256];

sigset_t ProbeSignals() {
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGUSR2);
  return Set;
}

void* Answer(void*) {
  const sigset_t Set = ProbeSignals();
  for (;;) {
    int Signal = 0;
    if (sigwait(&Set, &Signal) != 0) continue;
    const std::size_t InUse = mallinfo2().uordblks;
    if (std::FILE* F = std::fopen(Path, "w")) {
      std::fprintf(F, "%zu\n", InUse);
      std::fclose(F);
    }
  }
  return nullptr;
}

__attribute__((constructor)) void Start() {
  const char* File = std::getenv("HIL_HEAP_FILE");
  if (!File || std::strlen(File) >= sizeof Path) return;
  std::strcpy(Path, File);
  const sigset_t Set = ProbeSignals();
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
  pthread_t Thread;
  if (pthread_create(&Thread, nullptr, Answer, nullptr) == 0) pthread_detach(Thread);
}

}  // namespace
