// The parallel-port transport: the module bus link through the parallel
// adapter on a port of the kernel's parport layer, driven from user space
// through its ppdev node (/dev/parportN). The program is its own port
// driver: each control request of the link becomes a frame of the byte
// protocol of link/host/par_wire.h, carried by EPP cycles on the port.
#pragma once

#include <cstdint>
#include <string>

#include "link/qbx.h"

// The port operations the driver uses; ppdev ioctls in the program, a fake
// port in tests. Calls that fail return the system's error number negated.
struct ParPortOps {
    // Opens the node for reading and writing: a handle (>= 0), or -errno.
    int (*open)(const char *path);
    // Claims the port for this program (PPCLAIM): 0 or -errno.
    int (*claim)(int handle);
    // Gives a claimed port back (PPRELEASE).
    void (*release)(int handle);
    // What the port's hardware offers, PARPORT_MODE_* bits (PPGETMODES):
    // 0 or -errno.
    int (*modes)(int handle, uint32_t *modes);
    // The IEEE 1284 mode of the cycles that follow (PPSETMODE): 0 or -errno.
    int (*setMode)(int handle, int mode);
    // One address cycle carrying the byte: 0 or -errno.
    int (*address)(int handle, uint8_t value);
    // Data cycles: writes or reads up to n bytes; the count moved, or -errno.
    long (*write)(int handle, const uint8_t *data, size_t n);
    long (*read)(int handle, uint8_t *data, size_t n);
    // Closes the node (a claim still held goes with it).
    void (*close)(int handle);
};

// The ppdev operations.
extern const ParPortOps QBX_PpdevPortOps;
// The operations Open uses (null: ppdev).
void QBX_ParSetPortOps(const ParPortOps *ops);

// Where ports are looked for: the node folder ("/dev/") and the parport
// layer's folder of port entries ("/proc/sys/dev/parport/"); both end in '/'.
struct ParNodeRoots {
    std::string dev = "/dev/";
    std::string proc = "/proc/sys/dev/parport/";
};
void QBX_ParSetNodeRoots(const ParNodeRoots &roots);

// The node of the configured port: DEV= starting with '/' names it,
// PARPORT=n is parport(n-1), else the port whose base address is the
// configured address. A node that is not there or not a character device
// ends the program (fatal box, code 2): the link cannot start without it.
std::string QBX_ParCheckDeviceNode();

// The IEEE 1284 mode an adapter kind uses, and the PARPORT_MODE_* bit it
// needs from the port (0: any port will do).
int QBX_ParModeOfKind(int32_t adapterKind);
uint32_t QBX_ParNeededModeBit(int32_t adapterKind);

extern const LinkInterface QBX_ParInterface;
// The error number of the last failed control request (0: none).
int QBX_ParLastError();
// Back to the state before any Open; closes what is open (tests).
void QBX_ParReset();
