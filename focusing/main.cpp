#include <cstdio>
int main() { std::fprintf(stderr, "ondulis: focusing is not built yet\n"); return 1; }
