/* A library the tests open through stubs, to see that every argument and the
 * result cross the stub's first call (the one that opens the library) intact. */
#include <stdarg.h>

static int opened = 0;

__attribute__((constructor)) static void count_opening(void) { ++opened; }

int mq_probe_openings(void) { return opened; }

/* Six integer and eight floating-point registers, then two of each kind on the
 * stack; each argument has its own weight, so one that arrives in another's place
 * changes the sum. */
double mq_probe_weigh(int a, long b, double c, int d, double e, int f, double g, long h,
                      double i, double j, double k, double l, double m, int n, double o,
                      long p, double q, int r) {
  return a * 1.0 + b * 2.0 + c * 3.0 + d * 4.0 + e * 5.0 + f * 6.0 + g * 7.0 + h * 8.0 +
         i * 9.0 + j * 10.0 + k * 11.0 + l * 12.0 + m * 13.0 + n * 14.0 + o * 15.0 +
         p * 16.0 + q * 17.0 + r * 18.0;
}

/* Variadic with doubles: the caller says in rax how many vector registers carry
 * arguments, and the callee reads them only if rax says so. */
double mq_probe_sum(int count, ...) {
  va_list list;
  va_start(list, count);
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += va_arg(list, double) * (i + 1);
  va_end(list);
  return sum;
}
