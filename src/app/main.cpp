#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--version") == 0)) {
    std::puts("Kiv's Tumbler V. 2.7");
    return 0;
  }
  std::fputs("usage: tumbler [--version]\n", stderr);
  return argc > 1 ? 2 : 0;
}
