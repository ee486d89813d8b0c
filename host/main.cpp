// Program entry: the Qt frame is installed, then everything is started by
// the host framework.
#include "host/hostfw.h"
#include "host/screen/screen.h"

int main(int argc, char **argv)
{
    SCREEN_InstallQt();
    return HOST_Main(argc, argv);
}
