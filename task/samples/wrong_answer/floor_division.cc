// Wrong: divides rounding down, so a partly used tile is not counted. Right
// only where every side is a whole number of tiles.
#include <cstdio>

int main() {
  int a, b, c, d;
  if (std::scanf("%d %d %d %d", &a, &b, &c, &d) != 4) return 1;
  std::printf("%d\n", 2 * (a / d) * (c / d) + 2 * (b / d) * (c / d));
  return 0;
}
