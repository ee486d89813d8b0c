// Program entry. The host framework (driver table, configuration file,
// command line) is started here.
#include <cstdio>

int main()
{
    std::puts("kv7: host framework not built yet");
    return 0;
}
