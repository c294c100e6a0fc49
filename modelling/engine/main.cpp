#include <cstdio>
int main() { std::fprintf(stderr, "tremora: modelling is not built yet\n"); return 1; }
