// libusb-1.0, loaded when the USB transport first calls it. The program is
// not linked against the library: a run that never opens a USB link (a
// script, a network link, the simulator) does not map libusb and libudev
// at start. Each libusb call the transport makes is defined here and goes
// to the library's own function; the library is opened once, on the first
// call from any thread, and stays loaded. Where it cannot be opened every
// call fails as libusb fails without a usable USB system (libusb_init
// returns LIBUSB_ERROR_NOT_SUPPORTED), so the transport reports that no
// USB link can be opened, as it does on a machine without USB access.
#include <dlfcn.h>
#include <libusb.h>

namespace {

constexpr const char *kLibrary = "libusb-1.0.so.0";

struct LibusbCalls {
    decltype(&libusb_init) init = nullptr;
    decltype(&libusb_exit) exit = nullptr;
    decltype(&libusb_get_version) getVersion = nullptr;
    decltype(&libusb_get_device_list) getDeviceList = nullptr;
    decltype(&libusb_free_device_list) freeDeviceList = nullptr;
    decltype(&libusb_get_device_descriptor) getDeviceDescriptor = nullptr;
    decltype(&libusb_ref_device) refDevice = nullptr;
    decltype(&libusb_unref_device) unrefDevice = nullptr;
    decltype(&libusb_open) open = nullptr;
    decltype(&libusb_close) close = nullptr;
    decltype(&libusb_claim_interface) claimInterface = nullptr;
    decltype(&libusb_release_interface) releaseInterface = nullptr;
    decltype(&libusb_control_transfer) controlTransfer = nullptr;
    decltype(&libusb_alloc_transfer) allocTransfer = nullptr;
    decltype(&libusb_free_transfer) freeTransfer = nullptr;
    decltype(&libusb_submit_transfer) submitTransfer = nullptr;
    decltype(&libusb_cancel_transfer) cancelTransfer = nullptr;
    decltype(&libusb_handle_events_timeout_completed) handleEventsTimeoutCompleted = nullptr;
};

template <typename F>
bool Resolve(void *library, const char *name, F *slot)
{
    *slot = reinterpret_cast<F>(dlsym(library, name));
    return *slot != nullptr;
}

LibusbCalls Load()
{
    LibusbCalls c;
    void *library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return c;
    // The library's own definitions (its handle's scope), never these.
    bool all = Resolve(library, "libusb_init", &c.init) && Resolve(library, "libusb_exit", &c.exit) &&
               Resolve(library, "libusb_get_version", &c.getVersion) &&
               Resolve(library, "libusb_get_device_list", &c.getDeviceList) &&
               Resolve(library, "libusb_free_device_list", &c.freeDeviceList) &&
               Resolve(library, "libusb_get_device_descriptor", &c.getDeviceDescriptor) &&
               Resolve(library, "libusb_ref_device", &c.refDevice) &&
               Resolve(library, "libusb_unref_device", &c.unrefDevice) &&
               Resolve(library, "libusb_open", &c.open) && Resolve(library, "libusb_close", &c.close) &&
               Resolve(library, "libusb_claim_interface", &c.claimInterface) &&
               Resolve(library, "libusb_release_interface", &c.releaseInterface) &&
               Resolve(library, "libusb_control_transfer", &c.controlTransfer) &&
               Resolve(library, "libusb_alloc_transfer", &c.allocTransfer) &&
               Resolve(library, "libusb_free_transfer", &c.freeTransfer) &&
               Resolve(library, "libusb_submit_transfer", &c.submitTransfer) &&
               Resolve(library, "libusb_cancel_transfer", &c.cancelTransfer) &&
               Resolve(library, "libusb_handle_events_timeout_completed", &c.handleEventsTimeoutCompleted);
    // A library that lacks one of them is not used at all: no call reaches
    // half of it.
    return all ? c : LibusbCalls{};
}

// Loaded once, by whichever thread asks first (a function-local static is
// initialised once under the compiler's guard).
const LibusbCalls &Calls()
{
    static const LibusbCalls calls = Load();
    return calls;
}

// The version a missing library reports: 0.0.0.
const libusb_version kNoVersion = {0, 0, 0, 0, "", ""};

} // namespace

extern "C" {

int libusb_init(libusb_context **ctx)
{
    auto f = Calls().init;
    return f ? f(ctx) : LIBUSB_ERROR_NOT_SUPPORTED;
}

void libusb_exit(libusb_context *ctx)
{
    if (auto f = Calls().exit)
        f(ctx);
}

const libusb_version *libusb_get_version(void)
{
    auto f = Calls().getVersion;
    return f ? f() : &kNoVersion;
}

ssize_t libusb_get_device_list(libusb_context *ctx, libusb_device ***list)
{
    auto f = Calls().getDeviceList;
    if (f == nullptr) {
        *list = nullptr;
        return LIBUSB_ERROR_NOT_SUPPORTED;
    }
    return f(ctx, list);
}

void libusb_free_device_list(libusb_device **list, int unref_devices)
{
    if (auto f = Calls().freeDeviceList)
        f(list, unref_devices);
}

int libusb_get_device_descriptor(libusb_device *dev, struct libusb_device_descriptor *desc)
{
    auto f = Calls().getDeviceDescriptor;
    return f ? f(dev, desc) : LIBUSB_ERROR_NOT_SUPPORTED;
}

libusb_device *libusb_ref_device(libusb_device *dev)
{
    auto f = Calls().refDevice;
    return f ? f(dev) : dev;
}

void libusb_unref_device(libusb_device *dev)
{
    if (auto f = Calls().unrefDevice)
        f(dev);
}

int libusb_open(libusb_device *dev, libusb_device_handle **dev_handle)
{
    auto f = Calls().open;
    return f ? f(dev, dev_handle) : LIBUSB_ERROR_NOT_SUPPORTED;
}

void libusb_close(libusb_device_handle *dev_handle)
{
    if (auto f = Calls().close)
        f(dev_handle);
}

int libusb_claim_interface(libusb_device_handle *dev_handle, int interface_number)
{
    auto f = Calls().claimInterface;
    return f ? f(dev_handle, interface_number) : LIBUSB_ERROR_NOT_SUPPORTED;
}

int libusb_release_interface(libusb_device_handle *dev_handle, int interface_number)
{
    auto f = Calls().releaseInterface;
    return f ? f(dev_handle, interface_number) : LIBUSB_ERROR_NOT_SUPPORTED;
}

int libusb_control_transfer(libusb_device_handle *dev_handle, uint8_t request_type, uint8_t bRequest,
                            uint16_t wValue, uint16_t wIndex, unsigned char *data, uint16_t wLength,
                            unsigned int timeout)
{
    auto f = Calls().controlTransfer;
    return f ? f(dev_handle, request_type, bRequest, wValue, wIndex, data, wLength, timeout)
             : LIBUSB_ERROR_NOT_SUPPORTED;
}

struct libusb_transfer *libusb_alloc_transfer(int iso_packets)
{
    auto f = Calls().allocTransfer;
    return f ? f(iso_packets) : nullptr;
}

void libusb_free_transfer(struct libusb_transfer *transfer)
{
    if (auto f = Calls().freeTransfer)
        f(transfer);
}

int libusb_submit_transfer(struct libusb_transfer *transfer)
{
    auto f = Calls().submitTransfer;
    return f ? f(transfer) : LIBUSB_ERROR_NOT_SUPPORTED;
}

int libusb_cancel_transfer(struct libusb_transfer *transfer)
{
    auto f = Calls().cancelTransfer;
    return f ? f(transfer) : LIBUSB_ERROR_NOT_SUPPORTED;
}

int libusb_handle_events_timeout_completed(libusb_context *ctx, struct timeval *tv, int *completed)
{
    auto f = Calls().handleEventsTimeoutCompleted;
    return f ? f(ctx, tv, completed) : LIBUSB_ERROR_NOT_SUPPORTED;
}

} // extern "C"
