// The USB transport's backend on libusb-1.0: enumeration by the link's
// vendor and product pair, the serial descriptor's control transfer, bulk
// transfers submitted asynchronously and completed by the library's event
// handling on the calling thread, cancellation with libusb_cancel_transfer.
#include "link/host/usb_link.h"
#include "host/platform/platform.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

namespace {

// Adapts libusb to the UsbBackend interface. Init creates the context the device list and event
// handling use; Enumerate then keeps the matching devices, and Open takes an index into that list,
// so an index holds only until the next Enumerate. Submit ties a UsbTransfer to a libusb_transfer,
// and Completed, run from within HandleEvents, stores the outcome and cuts the tie. The caller's
// UsbTransfer and its buffer must stay alive until the state leaves Pending.
class LibusbBackend final : public UsbBackend {
public:
    ~LibusbBackend() override
    {
        // Device references go first, while their context still exists.
        Forget();
        if (context_)
            libusb_exit(context_);
    }

    bool Init() override
    {
        // A repeated call keeps the first context; a second libusb_init would overwrite the
        // pointer and leak it.
        if (context_)
            return true;
        return libusb_init(&context_) == 0;
    }

    std::string Version() override
    {
        const libusb_version *v = libusb_get_version();
        char text[48];
        std::snprintf(text, sizeof text, "libusb %u.%u.%u", v->major, v->minor, v->micro);
        return text;
    }

    int Enumerate() override
    {
        Forget();
        libusb_device **list = nullptr;
        ssize_t n = libusb_get_device_list(context_, &list);
        if (n < 0)
            return -1;
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == QBX_USB_VENDOR &&
                d.idProduct == QBX_USB_PRODUCT)
                devices_.push_back(libusb_ref_device(list[i]));
        }
        // The 1 drops the list's own reference on each device; those in devices_ live on through
        // the reference taken above.
        libusb_free_device_list(list, 1);
        return int(devices_.size());
    }

    void *Open(int index) override
    {
        if (index < 0 || size_t(index) >= devices_.size())
            return nullptr;
        libusb_device_handle *handle = nullptr;
        if (libusb_open(devices_[size_t(index)], &handle) != 0)
            return nullptr;
        return handle;
    }

    bool Claim(void *device, bool claim) override
    {
        auto *handle = static_cast<libusb_device_handle *>(device);
        if (!claim)
            return libusb_release_interface(handle, QBX_USB_INTERFACE) == 0;
        return libusb_claim_interface(handle, QBX_USB_INTERFACE) == 0;
    }

    int Control(void *device, const uint8_t setup[8], uint8_t *data, uint16_t size, uint32_t timeoutMs) override
    {
        // Little-endian wLength: bytes 04 01 give 0x0104 = 260. With a size of 255 the smaller
        // value is requested, so data is not overrun.
        uint16_t length = uint16_t(setup[6] | (setup[7] << 8));
        int r = libusb_control_transfer(static_cast<libusb_device_handle *>(device), setup[0], setup[1],
                                        uint16_t(setup[2] | (setup[3] << 8)), uint16_t(setup[4] | (setup[5] << 8)),
                                        data, std::min(length, size), timeoutMs);
        return r < 0 ? -1 : r;
    }

    bool Submit(void *device, UsbTransfer *t) override
    {
        libusb_transfer *x = libusb_alloc_transfer(0);
        if (!x)
            return false;
        // The final 0 means no libusb time-out; a caller that stops waiting has to use Cancel.
        libusb_fill_bulk_transfer(x, static_cast<libusb_device_handle *>(device), t->endpoint, t->buffer,
                                  t->length, Completed, t, 0);
        // Set before submission, so that Pending cannot overwrite a completion's result.
        t->actual = 0;
        t->backendData = x;
        t->state = UsbTransferState::Pending;
        if (libusb_submit_transfer(x) != 0) {
            // A refused transfer gets no callback, so it is freed here.
            libusb_free_transfer(x);
            t->backendData = nullptr;
            t->state = UsbTransferState::Failed;
            return false;
        }
        return true;
    }

    void Cancel(UsbTransfer *t) override
    {
        // This only asks: the state stays Pending until HandleEvents delivers the callback.
        if (t->state == UsbTransferState::Pending && t->backendData)
            libusb_cancel_transfer(static_cast<libusb_transfer *>(t->backendData));
    }

    bool HandleEvents(uint64_t timeoutUs) override
    {
        timeval tv{time_t(timeoutUs / 1000000), suseconds_t(timeoutUs % 1000000)};
        // An elapsed time-out also returns 0, so true does not mean that a transfer finished;
        // check its state.
        return libusb_handle_events_timeout_completed(context_, &tv, nullptr) == 0;
    }

    void Close(void *device) override { libusb_close(static_cast<libusb_device_handle *>(device)); }

    uint64_t NowUs() override
    {
        uint64_t ns = 0;
        PLAT_ClockCounter(&ns);
        return ns / 1000;
    }

    void SleepUs(uint64_t us) override
    {
        timespec ts{time_t(us / 1000000), long(us % 1000000) * 1000};
        // nanosleep writes the unslept time back to ts, so an interrupted sleep resumes with the
        // remainder.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }

private:
    static void LIBUSB_CALL Completed(libusb_transfer *x)
    {
        auto *t = static_cast<UsbTransfer *>(x->user_data);
        // Stored for every outcome, since a cancelled transfer may have moved some bytes.
        t->actual = x->actual_length;
        t->state = x->status == LIBUSB_TRANSFER_COMPLETED   ? UsbTransferState::Completed
                   : x->status == LIBUSB_TRANSFER_CANCELLED ? UsbTransferState::Cancelled
                                                            : UsbTransferState::Failed;
        t->backendData = nullptr;
        libusb_free_transfer(x);
    }

    void Forget()
    {
        for (libusb_device *d : devices_)
            libusb_unref_device(d);
        devices_.clear();
    }

    libusb_context *context_ = nullptr;
    std::vector<libusb_device *> devices_;
};

} // namespace

UsbBackend *QBX_LibusbBackend()
{
    static LibusbBackend backend;
    return &backend;
}
