// A printer driver of the old kind, for the emulated PC: it asks for the
// port's three registers with ioperm and strobes TEXT out with in and out
// instructions, as programs written for DOS-era parallel-port hardware do.
// Under dalvoctl run its instructions are served by the run's port; alone,
// as an ordinary user, ioperm is refused.
//
//   hil-strobe BASE TEXT
//
// Each byte: the status read (where such a driver looks at Busy), the data
// byte, then nStrobe low and high, with nInit high and nSelectIn low so
// that QEMU's printer takes it. Ends with "strobed N bytes in M accesses"
// (M counts every in and out) and status 0, or says why and ends with 1.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>

int main(int Argc, char** Argv) {
  if (Argc != 3) {
    fprintf(stderr, "usage: hil-strobe BASE TEXT\n");
    return 2;
  }
  const unsigned long Base = strtoul(Argv[1], nullptr, 0);
  const char* Text = Argv[2];
  if (ioperm(Base, 3, 1) != 0) {
    printf("hil-strobe: ioperm 0x%lx: %s\n", Base, strerror(errno));
    return 1;
  }
  // Control: nStrobe high (bit 0 clear), nInit high (bit 2), nSelectIn low
  // (bit 3 set: the pin is inverted), interrupts off, output.
  constexpr unsigned char Idle = 0x0C, Strobe = 0x0D;
  outb(Idle, static_cast<unsigned short>(Base + 2));
  unsigned long Accesses = 1;
  const size_t N = strlen(Text);
  for (size_t I = 0; I < N; ++I) {
    inb(static_cast<unsigned short>(Base + 1));
    outb(static_cast<unsigned char>(Text[I]), static_cast<unsigned short>(Base));
    outb(Strobe, static_cast<unsigned short>(Base + 2));
    outb(Idle, static_cast<unsigned short>(Base + 2));
    Accesses += 4;
  }
  printf("strobed %zu bytes in %lu accesses\n", N, Accesses);
  return 0;
}
