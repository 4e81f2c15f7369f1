// The program's entry point: reads no arguments.
#include "startup.h"

int main() {
  kestrune::host_main();
  return 0;
}
