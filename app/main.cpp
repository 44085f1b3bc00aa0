#include <cstdio>
int main() { std::fputs("varno: start-up not built yet\n", stderr); return 1; }
