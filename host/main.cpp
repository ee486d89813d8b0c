// Program entry: everything is started by the host framework.
#include "host/hostfw.h"

int main(int argc, char **argv)
{
    return HOST_Main(argc, argv);
}
