// Wrong everywhere: the right number, but a space after it, and the checker
// compares lines byte for byte.
#include <cstdio>

static int up(int x, int d) { return (x + d - 1) / d; }

int main() {
  int a, b, c, d;
  if (std::scanf("%d %d %d %d", &a, &b, &c, &d) != 4) return 1;
  std::printf("%d \n", 2 * up(a, d) * up(c, d) + 2 * up(b, d) * up(c, d));
  return 0;
}
