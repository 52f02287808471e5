// Crashes: gives up on every input by aborting, which a judge sees as death
// by SIGABRT.
#include <cstdio>
#include <cstdlib>

int main() {
  int a, b, c, d;
  if (std::scanf("%d %d %d %d", &a, &b, &c, &d) != 4) return 1;
  std::abort();
}
