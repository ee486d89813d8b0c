// The USB transport's libusb backend against a unit emulated by umockdev:
// the testbed shows one device with the link's vendor and product pair in
// sysfs, and a handler answers libusb's usbfs requests on its device node
// from the simulated unit (sim/sim_usb.h). Runs under umockdev's preload
// wrapper (tests/CMakeLists.txt); outside it the tests are skipped.
#include <gtest/gtest.h>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "host/hostfw.h"
#include "link/host/qbx_host.h"
#include "link/host/usb_link.h"
#include "sim/sim_usb.h"

namespace {

// Device, configuration, interface and the two bulk endpoints, as sysfs's
// "descriptors" file holds them.
const uint8_t kDescriptors[] = {
    18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x56, 0x4B, 0x01, 0x37, 0x00, 0x01, 1, 2, 3, 1, // device
    9, 2, 32, 0, 1, 1, 0, 0x80, 50,                                                    // configuration
    9, 4, 0, 0, 2, 0xFF, 0, 0, 0,                                                      // interface 0
    7, 5, QBX_USB_EP_IN, 2, 0x00, 0x02, 0,                                             // bulk IN, 512
    7, 5, QBX_USB_EP_OUT, 2, 0x00, 0x02, 0,                                            // bulk OUT, 512
};
// The path must match the busnum "1" and devnum "2" that SetUp gives the testbed, because libusb
// builds the node's name from them, padded to three digits.
constexpr const char *kDevNode = "/dev/bus/usb/001/002";

// The unit behind the device node: usbfs requests answered from a
// SimUsbUnit. Runs on the testbed's worker thread.
// The unit behind the device node: usbfs requests answered from a
// SimUsbUnit. umockdev hands each request's argument over as the raw
// argument word; what it points to is read from (and written back to) the
// program's memory through resolve. Runs on the testbed's worker thread.
struct EmulatedUnit {
    SimUsbUnit unit;
    // One submitted URB. It holds its own reference on both data objects, taken in SUBMITURB and
    // dropped when the URB is reaped.
    struct Urb {
        UMockdevIoctlData *urb;    // the URB in the program's memory
        UMockdevIoctlData *buffer; // its buffer
        bool discarded = false;
    };
    // Kept in order of submission. A bulk IN the unit has no data for stays here until a later
    // reap.
    std::deque<Urb> urbs;
    // Taken for each whole request on the worker thread. A test that looks into the unit while the
    // testbed is attached must hold it too.
    std::mutex lock;
    int controlRequests = 0;
    int bulkWrites = 0;

    explicit EmulatedUnit(SimUsbConfig usb) : unit(SimConfig{}, std::move(usb)) { unit.Device().Start({}); }

    // The URB's bytes seen as the kernel structure. The data must have been resolved with at least
    // sizeof(usbdevfs_urb) bytes, as SUBMITURB does.
    static usbdevfs_urb *View(UMockdevIoctlData *d) { return reinterpret_cast<usbdevfs_urb *>(d->data); }

    // Follows the pointer stored at offset in d to length bytes of the program's memory. The error
    // text is dropped; failure shows as a null result, which the callers test for.
    static UMockdevIoctlData *Resolve(UMockdevIoctlData *d, size_t offset, size_t length)
    {
        GError *error = nullptr;
        UMockdevIoctlData *r = umockdev_ioctl_data_resolve(d, offset, length, &error);
        g_clear_error(&error);
        return r;
    }

    // Goes through umockdev's update call rather than a plain store into the local copy, so that
    // the two fields also reach the URB in the program's memory, where libusb reads them. A status
    // is zero or a negative errno, as in usbfs.
    static void SetResult(UMockdevIoctlData *d, int status, int actual)
    {
        umockdev_ioctl_data_update(d, offsetof(usbdevfs_urb, status), reinterpret_cast<guint8 *>(&status),
                                   sizeof status);
        umockdev_ioctl_data_update(d, offsetof(usbdevfs_urb, actual_length), reinterpret_cast<guint8 *>(&actual),
                                   sizeof actual);
    }

    // Completes the URB if it can be: OUT data goes to the unit, IN data
    // and control answers come from it.
    bool Complete(Urb &urb)
    {
        usbdevfs_urb *u = View(urb.urb);
        // Tested first, so a cancelled bulk IN that would otherwise wait for data ends at once.
        // -ENOENT is the status usbfs gives a discarded URB, and libusb reports it as a cancelled
        // transfer.
        if (urb.discarded) {
            SetResult(urb.urb, -ENOENT, 0);
            return true;
        }
        if (!urb.buffer) {
            SetResult(urb.urb, -EIO, 0);
            return true;
        }
        // A control URB's buffer begins with the 8-byte setup packet and the data stage follows
        // it, hence the offsets of 8 below.
        if (u->type == USBDEVFS_URB_TYPE_CONTROL) {
            ++controlRequests;
            // The length is compared first so that memcmp never reads past a buffer shorter than a
            // setup packet.
            if (u->buffer_length >= 8 && std::memcmp(urb.buffer->data, QBX_USB_SERIAL_SETUP, 8) == 0) {
                SimBytes d = unit.SerialDescriptor();
                // The answer is cut to the room behind the setup packet: a buffer_length of 12
                // leaves 4 bytes, however long the descriptor is. The actual length excludes the
                // setup packet.
                int actual = int(std::min<size_t>(d.size(), size_t(u->buffer_length) - 8));
                umockdev_ioctl_data_update(urb.buffer, 8, d.data(), actual);
                SetResult(urb.urb, 0, actual);
            } else {
                // -EPIPE is how usbfs reports a stalled endpoint, the usual reply of a device to a
                // control request it does not support.
                SetResult(urb.urb, -EPIPE, 0);
            }
            return true;
        }
        // Bit 7 of an endpoint address gives the direction: set for IN, clear for OUT.
        if (!(u->endpoint & 0x80)) {
            ++bulkWrites;
            unit.HostWrite({urb.buffer->data, size_t(u->buffer_length)});
            SetResult(urb.urb, 0, u->buffer_length);
            return true;
        }
        SimBytes got;
        // False leaves the URB in the queue, untouched, and the next reap asks the unit again.
        if (!unit.HostRead(size_t(u->buffer_length), &got))
            return false;
        // A read that succeeds with no bytes still completes the URB, with an actual length of 0;
        // there is just nothing to copy.
        if (!got.empty())
            umockdev_ioctl_data_update(urb.buffer, 0, got.data(), int(got.size()));
        SetResult(urb.urb, 0, int(got.size()));
        return true;
    }

    // The signal needs a plain function, so the object travels as the user data given to
    // g_signal_connect and is cast back here.
    static gboolean Handle(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self)
    {
        return static_cast<EmulatedUnit *>(self)->HandleIoctl(client);
    }

    // Each path completes the client exactly once and returns TRUE, which tells umockdev that the
    // request has been dealt with. A new case has to do both, or the program's ioctl call gets no
    // answer from here.
    gboolean HandleIoctl(UMockdevIoctlClient *client)
    {
        std::lock_guard<std::mutex> guard(lock);
        gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
        switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            // libusb decides from these flags how to split bulk transfers into URBs, so a change
            // here changes what arrives at SUBMITURB.
            uint32_t caps = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
            if (UMockdevIoctlData *out = Resolve(arg, 0, sizeof caps))
                umockdev_ioctl_data_update(out, 0, reinterpret_cast<guint8 *>(&caps), sizeof caps);
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        case USBDEVFS_SUBMITURB: {
            UMockdevIoctlData *urb = Resolve(arg, 0, sizeof(usbdevfs_urb));
            if (!urb) {
                umockdev_ioctl_client_complete(client, -1, EFAULT);
                return TRUE;
            }
            // A negative length is raised to 0 first, since converting it to size_t would ask for
            // an enormous block.
            UMockdevIoctlData *buffer =
                Resolve(urb, offsetof(usbdevfs_urb, buffer), size_t(std::max(View(urb)->buffer_length, 0)));
            // Submission only queues; data moves when the URB is reaped. The references keep both
            // objects alive after this request is answered.
            urbs.push_back({umockdev_ioctl_data_ref(urb), buffer ? umockdev_ioctl_data_ref(buffer) : nullptr});
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
        case USBDEVFS_DISCARDURB: {
            // For this request the argument word is itself the URB's address, not a pointer to
            // something to read, so it is copied out and compared with the addresses of the queued
            // URBs.
            gulong address = 0;
            std::memcpy(&address, arg->data, std::min<size_t>(sizeof address, size_t(arg->data_len)));
            // The URB is only marked. It still has to be reaped, and Complete then gives it the
            // cancelled status.
            for (Urb &urb : urbs)
                if (urb.urb->client_addr == address)
                    urb.discarded = true;
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY:
            // Takes the first URB that can finish, not simply the oldest. With an IN queued before
            // an OUT and no data waiting, the OUT completes now, and the IN can pick up the unit's
            // answer at a later reap.
            for (auto it = urbs.begin(); it != urbs.end(); ++it) {
                if (!Complete(*it))
                    continue;
                // libusb recognises the finished transfer by the URB address written here, so this
                // happens before the references are dropped.
                if (UMockdevIoctlData *slot = Resolve(arg, 0, sizeof(void *)))
                    umockdev_ioctl_data_set_ptr(slot, 0, it->urb);
                umockdev_ioctl_data_unref(it->urb);
                if (it->buffer)
                    umockdev_ioctl_data_unref(it->buffer);
                // Erasing invalidates the iterator, so the case returns without going round the
                // loop again.
                urbs.erase(it);
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            }
            // EAGAIN tells libusb that nothing is ready to be reaped. The blocking form gets it as
            // well, so the worker thread never waits while holding the lock.
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return TRUE;
        default:
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return TRUE;
        }
    }
};

// Whether the program runs with umockdev's preload library.
bool UnderUmockdev()
{
    // The variable may hold a full path or several libraries, hence the search for a part of it.
    // An unset variable counts as not under umockdev.
    const char *preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload");
}

// Each test gets a fresh testbed, unit and temporary directory. The handler holds a bare pointer
// to the unit, so TearDown detaches and releases the handler before the members are destroyed.
class UsbUmockdevTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp with testbed still null, which TearDown takes as the sign
        // that there is nothing to undo.
        if (!UnderUmockdev())
            GTEST_SKIP() << "not under umockdev-wrapper";
        testbed = umockdev_testbed_new();
        // Two lists, each ended by a null: first the sysfs attributes, then the udev properties.
        // The ids have to agree with kDescriptors, which stores them low byte first: 0x56, 0x4B is
        // 4b56 and 0x01, 0x37 is 3701.
        syspath = umockdev_testbed_add_device(testbed, "usb", "1-1", nullptr, "busnum", "1", "devnum", "2",
                                              "speed", "480", "bConfigurationValue", "1", "bNumConfigurations", "1",
                                              "idVendor", "4b56", "idProduct", "3701", nullptr, "DEVNAME", kDevNode,
                                              "DEVTYPE", "usb_device", "BUSNUM", "001", "DEVNUM", "002", nullptr);
        ASSERT_NE(syspath, nullptr);
        // Set as binary because the third byte is already zero and would end a text attribute
        // there.
        umockdev_testbed_set_attribute_binary(testbed, syspath, "descriptors", const_cast<guint8 *>(kDescriptors),
                                              sizeof kDescriptors);
        // The device node the preload library redirects libusb's open to.
        gchar *root = umockdev_testbed_get_root_dir(testbed);
        // Joined as strings on purpose: kDevNode is absolute, and the path operator / would drop
        // the root in front of it.
        std::filesystem::path node = std::string(root) + kDevNode;
        g_free(root);
        std::filesystem::create_directories(node.parent_path());
        std::ofstream(node.string()).put('\0');
        SimUsbConfig usb;
        usb.serial = "UMOCK-7";
        emulated = std::make_unique<EmulatedUnit>(usb);
        handler = UMOCKDEV_IOCTL_BASE(g_object_new(UMOCKDEV_TYPE_IOCTL_BASE, nullptr));
        g_signal_connect(handler, "handle-ioctl", G_CALLBACK(EmulatedUnit::Handle), emulated.get());
        GError *error = nullptr;
        ASSERT_TRUE(umockdev_testbed_attach_ioctl(testbed, kDevNode, handler, &error))
            << (error ? error->message : "");

        // mkdtemp replaces the X's in place, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "kv7usbmock.XXXXXX").string();
        dir = mkdtemp(pattern.data());
        setenv("TMPDIR", dir.c_str(), 1);
        HOST_State.noScreen = true;
        HOST_ExitHook = [](int) { std::abort(); }; // a link that ends the program fails the test
        QBX_ResetLink();
        ASSERT_STREQ(QBX_ParseLinkKeyword("USB"), "");
        QBX_Settings.lockTimeout = 0;
        QBX_UsbReset();
        QBX_UsbSetBackend(nullptr); // the libusb backend
    }

    void TearDown() override
    {
        if (!testbed)
            return;
        // Resets the link while the handler is still attached, so that requests made on the way
        // out can still be answered.
        QBX_UsbReset();
        GError *error = nullptr;
        umockdev_testbed_detach_ioctl(testbed, kDevNode, &error);
        g_clear_error(&error);
        g_object_unref(handler);
        g_free(syspath);
        g_object_unref(testbed);
        std::error_code ec;
        // The error_code form does not report a failed removal by throwing, so the rest of
        // TearDown still runs.
        std::filesystem::remove_all(dir, ec);
        HOST_ExitHook = nullptr;
    }

    UMockdevTestbed *testbed = nullptr;
    UMockdevIoctlBase *handler = nullptr;
    gchar *syspath = nullptr;
    std::unique_ptr<EmulatedUnit> emulated;
    std::string dir;
};

TEST_F(UsbUmockdevTest, LibusbFindsTheUnitReadsItsSerialAndTransfers)
{
    UsbBackend *backend = QBX_LibusbBackend();
    ASSERT_TRUE(backend->Init());
    // Only the prefix is compared, so the test does not depend on the installed libusb version.
    EXPECT_EQ(backend->Version().rfind("libusb ", 0), 0u);
    // Exactly one, because libusb sees the testbed's sysfs instead of the machine's own devices.
    ASSERT_EQ(backend->Enumerate(), 1);

    // Selects the unit by the serial that SetUp gave the simulation, so the open below depends on
    // the serial being read correctly.
    ASSERT_STREQ(QBX_ParseLinkKeyword("NODE=UMOCK-7"), "");
    std::vector<uint8_t> reply(MODRAIL_BLOCK_SIZE);
    QBX_UsbInterface.open(reply.data(), 0xFFFFFFFF, 0);
    ASSERT_EQ(HOST_GetU16(reply.data()), 0) << QBX_ReplyText(reply.data());
    EXPECT_EQ(QBX_UsbLink().Serial(), "UMOCK-7");
    // Shows that the serial was asked for over the emulated control endpoint.
    EXPECT_GE(emulated->controlRequests, 1);
    EXPECT_EQ(QBX_UsbLink().Connection(), 1u);

    std::vector<uint8_t> block(MODRAIL_BLOCK_SIZE);
    // The values wrap at 256: byte 85 is 255 and byte 86 is 258 - 256 = 2.
    for (size_t i = 0; i < 300; ++i)
        block[i] = uint8_t(i * 3);
    // The block is both request and reply; the return value is the number of bytes that came back.
    ASSERT_EQ(QBX_UsbInterface.transfer(MODRAIL_CHANNEL_BOOT, 0xFFFFFFFF, MODRAIL_BOOT_ECHO, block.data(), 300, 0),
              300);
    for (size_t i = 0; i < 300; ++i)
        ASSERT_EQ(block[i], uint8_t(i * 3)) << i;
    QBX_UsbInterface.close(reply.data());
    EXPECT_EQ(HOST_GetU16(reply.data()), 0);
    // The unit belongs to the worker thread as long as the handler is attached, so its command
    // list is read under the lock.
    std::lock_guard<std::mutex> guard(emulated->lock);
    ASSERT_FALSE(emulated->unit.Commands().empty());
    // The last command the unit received shows that close told it to disconnect and did not merely
    // drop the handle.
    EXPECT_EQ(emulated->unit.Commands().back()[0], QBX_USB_CMD_DISCONNECT);
}

} // namespace
