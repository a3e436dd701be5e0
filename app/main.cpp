// Entry point of the blinket program.
#include <cstdio>

int main() {
    std::printf("Blinket v1.4\n");
    return 0;
}
