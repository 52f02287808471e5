// Too slow: counts the tiles one at a time, but never stops counting.
#include <cstdio>

int main() {
  int a, b, c, d;
  if (std::scanf("%d %d %d %d", &a, &b, &c, &d) != 4) return 1;
  volatile unsigned long tiles = 0;
  for (;;) tiles = tiles + 1;
}
