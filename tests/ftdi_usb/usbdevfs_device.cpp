// usbdevfs_device.cpp - the usbdevfs ioctls libusb uses, answered for one emulated device.
#include "usbdevfs_device.h"

// clang-format off
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
// clang-format on
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace varnel::ftdi_usb {
namespace {

// Capabilities GetCapabilities reports to libusb. REAP_AFTER_DISCONNECT matches Reap, which still
// hands out finished URBs after the device has gone and only then fails with ENODEV.
constexpr std::uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                        USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                        USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
// A control URB's buffer begins with the 8-byte setup packet. The data of an IN request is written
// right after it.
constexpr std::size_t kSetupSize = 8;
// Bit 7 of bmRequestType or of an endpoint address means device-to-host.
constexpr std::uint8_t kDirectionIn = 0x80;
// libusb polls the node, which umockdev makes a plain file that is always ready, and reaps until
// a reap finds nothing. A second empty reap in a row waits this long before saying so, as poll()
// on a real node would block until something finished; otherwise libusb keeps a core busy.
constexpr gulong kIdleReapMicroseconds = 200;

// The resolved copy of libusb's URB. Status and length written here are what the reaper gets back.
usbdevfs_urb &Fields(UMockdevIoctlData &urb) { return *reinterpret_cast<usbdevfs_urb *>(urb.data); }

std::uint8_t *Buffer(UMockdevIoctlData &urb) {
  return static_cast<std::uint8_t *>(Fields(urb).buffer);
}

// Each field is little-endian. For example, bytes 6 and 7 being 0x40 and 0x00 give length 64.
SetupPacket ReadSetup(const std::uint8_t *bytes) {
  auto word = [&](std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
  };
  return {.requestType = bytes[0],
          .request = bytes[1],
          .value = word(2),
          .index = word(4),
          .length = word(6)};
}

// A buffer too short for a setup packet still finishes the URB, with -EINVAL, so it is reaped like
// any other.
TransferOutcome CompleteControl(FtdiChip &chip, usbdevfs_urb &fields, std::uint8_t *buffer) {
  if (buffer == nullptr || fields.buffer_length < static_cast<int>(kSetupSize)) {
    fields.status = -EINVAL;
    return TransferOutcome::Done;
  }
  const SetupPacket setup = ReadSetup(buffer);
  const ControlReply reply = chip.Control(setup);
  if (reply.stalled) {
    // A stall is reported as -EPIPE, the way a stalled real endpoint is.
    fields.status = -EPIPE;
  } else if (setup.requestType & kDirectionIn) {
    std::ranges::copy(reply.data, buffer + kSetupSize);
    // actual_length counts only the reply data, not the 8 setup bytes before it.
    fields.actual_length = static_cast<int>(reply.data.size());
  } else {
    // For an OUT request the whole wLength counts as sent.
    fields.actual_length = setup.length;
  }
  return TransferOutcome::Done;
}

TransferOutcome CompleteBulk(FtdiChip &chip, usbdevfs_urb &fields, std::uint8_t *buffer) {
  // A negative buffer_length is taken as an empty transfer.
  const auto length = static_cast<std::size_t>(std::max(fields.buffer_length, 0));
  if (!(fields.endpoint & kDirectionIn)) {
    const TransferOutcome outcome = chip.BulkOut({buffer, length});
    // On Pending the URB stays in flight and is offered to the chip again on a later
    // ProgressLocked pass.
    if (outcome == TransferOutcome::Done) fields.actual_length = fields.buffer_length;
    return outcome;
  }
  std::vector<std::uint8_t> transfer;
  // The chip gets the current time, so a read that is Pending now may become Done on a later pass.
  const TransferOutcome outcome = chip.BulkIn(length, Clock::now(), transfer);
  if (outcome == TransferOutcome::Done) {
    std::ranges::copy(transfer, buffer);
    fields.actual_length = static_cast<int>(transfer.size());
  }
  return outcome;
}

void Complete(UMockdevIoctlClient *client, int error) {
  // Error 0 completes with result 0. Any other value completes with -1 and that value as errno.
  umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
}

}  // namespace

void UsbdevfsDevice::DataUnref::operator()(UMockdevIoctlData *data) const {
  umockdev_ioctl_data_unref(data);
}

// The signal handlers get `this` as user data. The destructor disconnects them before dropping the
// handler.
UsbdevfsDevice::UsbdevfsDevice(FtdiChip &chip, std::function<void()> onGone)
    : chip_(chip), onGone_(std::move(onGone)), handler_(umockdev_ioctl_base_new()) {
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&UsbdevfsDevice::OnIoctl), this);
  g_signal_connect(handler_, "client-vanished", G_CALLBACK(&UsbdevfsDevice::OnClosed), this);
}

UsbdevfsDevice::~UsbdevfsDevice() {
  g_signal_handlers_disconnect_by_data(handler_, this);
  g_object_unref(handler_);
}

void UsbdevfsDevice::Leave() {
  std::lock_guard lock(mutex_);
  // Public entry that takes the lock. Code already holding mutex_ calls LeaveLocked directly.
  LeaveLocked();
}

int UsbdevfsDevice::OnIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self) {
  static_cast<UsbdevfsDevice *>(self)->Handle(client);
  // TRUE tells umockdev the ioctl was handled here.
  return TRUE;
}

// As usbdevfs does when a file is closed, its URBs are dropped: nobody can reap them any more.
void UsbdevfsDevice::OnClosed(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self) {
  auto &device = *static_cast<UsbdevfsDevice *>(self);
  std::lock_guard lock(device.mutex_);
  // Erasing the file destroys its DataRefs, which unrefs the URBs it still held.
  device.files_.erase(client);
}

void UsbdevfsDevice::Handle(UMockdevIoctlClient *client) {
  switch (umockdev_ioctl_client_get_request(client)) {
    case USBDEVFS_SUBMITURB:
      return Submit(client);
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
      return Reap(client);
    case USBDEVFS_DISCARDURB:
      return Discard(client);
    case USBDEVFS_GET_CAPABILITIES:
      return GetCapabilities(client);
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:  // no kernel driver is bound, so there is none to ask for or detach
      return Complete(client, ENODATA);
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET: {
      std::lock_guard lock(mutex_);
      // Interface, configuration, halt and reset calls succeed without effect until the device has
      // gone.
      return Complete(client, gone_ ? ENODEV : 0);
    }
    default:
      // Any other request is unknown to this node.
      return Complete(client, ENOTTY);
  }
}

void UsbdevfsDevice::GetCapabilities(UMockdevIoctlClient *client) {
  // The argument is an out-pointer to a 32-bit word. If it cannot be resolved, the call fails with
  // EFAULT.
  DataRef capabilities(umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0,
                                                   sizeof kCapabilities, nullptr));
  if (!capabilities) return Complete(client, EFAULT);
  std::memcpy(capabilities->data, &kCapabilities, sizeof kCapabilities);
  Complete(client, 0);
}

void UsbdevfsDevice::Submit(UMockdevIoctlClient *client) {
  DataRef urb(umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0,
                                          sizeof(usbdevfs_urb), nullptr));
  if (!urb) return Complete(client, EFAULT);
  usbdevfs_urb &fields = Fields(*urb);
  // The URB's data keeps the resolved buffer; resolving points fields.buffer at our copy.
  if (fields.buffer_length > 0) {
    const DataRef buffer(umockdev_ioctl_data_resolve(urb.get(), offsetof(usbdevfs_urb, buffer),
                                                     static_cast<gsize>(fields.buffer_length),
                                                     nullptr));
  }
  // Cleared before the chip sees the URB, so a URB that fails early reports only what was set for
  // it.
  fields.status = 0;
  fields.actual_length = 0;
  bool left = false;
  {
    std::lock_guard lock(mutex_);
    // After leaving, a submit fails at once and the URB is not kept.
    if (gone_) return Complete(client, ENODEV);
    // A file's entry is created on its first submit or reap.
    files_[client].inFlight.push_back(std::move(urb));
    left = ProgressLocked();
  }
  // onGone_ runs only after the lock is released. A callback that reaches Leave would otherwise
  // block on the non-recursive mutex_.
  if (left) onGone_();
  Complete(client, 0);
}

void UsbdevfsDevice::Reap(UMockdevIoctlClient *client) {
  DataRef urb;
  bool left = false;
  bool gone = false;
  bool idle = false;
  {
    std::lock_guard lock(mutex_);
    // Each reap retries the URBs still in flight. This is how a Pending bulk read later finishes.
    left = ProgressLocked();
    OpenFile &file = files_[client];
    if (!file.finished.empty()) {
      urb = std::move(file.finished.front());
      file.finished.pop_front();
    }
    gone = gone_;
    // A reap counts as idle only when the previous reap on this file also found nothing.
    idle = file.lastReapEmpty && !urb;
    file.lastReapEmpty = !urb;
  }
  if (left) onGone_();
  if (urb) {
    DataRef pointer(umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0,
                                                sizeof(void *), nullptr));
    if (!pointer) return Complete(client, EFAULT);
    // Writes the URB's client-side address into the pointer libusb passed, which is how libusb
    // identifies its URB.
    umockdev_ioctl_data_set_ptr(pointer.get(), 0, urb.get());
    return Complete(client, 0);
  }
  // ENODEV comes only once the finished queue is empty, so URBs ended by LeaveLocked are reaped
  // first.
  if (gone) return Complete(client, ENODEV);
  if (idle) g_usleep(kIdleReapMicroseconds);
  Complete(client, EAGAIN);
}

void UsbdevfsDevice::Discard(UMockdevIoctlClient *client) {
  gulong address = 0;
  // DISCARDURB passes the URB's address as the argument itself. It is matched against client_addr.
  std::memcpy(&address, umockdev_ioctl_client_get_arg(client)->data, sizeof address);
  std::lock_guard lock(mutex_);
  OpenFile &file = files_[client];
  const auto found = std::ranges::find_if(
      file.inFlight, [&](const DataRef &urb) { return urb->client_addr == address; });
  if (found == file.inFlight.end()) return Complete(client, EINVAL);
  // The discarded URB is reaped later with -ENOENT, after URBs that finished before it.
  Fields(**found).status = -ENOENT;
  file.finished.push_back(std::move(*found));
  file.inFlight.erase(found);
  Complete(client, 0);
}

// An endpoint's URBs go to the chip in order, whichever file submitted them: the chip has one
// of each endpoint.
bool UsbdevfsDevice::ProgressLocked() {
  std::vector<unsigned char> blocked;  // endpoints whose oldest URB is still waiting
  for (auto &[client, file] : files_) {
    // Once an endpoint's oldest URB is Pending, later URBs of that endpoint in every file are
    // skipped. Other endpoints still progress. For example, a pending read on 0x81 holds back a
    // second 0x81 read but not a write on 0x02.
    for (auto urb = file.inFlight.begin(); urb != file.inFlight.end();) {
      const unsigned char endpoint = Fields(**urb).endpoint;
      if (std::ranges::find(blocked, endpoint) != blocked.end()) {
        ++urb;
        continue;
      }
      const TransferOutcome outcome = CompleteLocked(**urb);
      // A DeviceGone outcome ends every URB in flight. Returning true makes the caller run onGone_
      // outside the lock.
      if (outcome == TransferOutcome::DeviceGone) {
        LeaveLocked();
        return true;
      }
      if (outcome == TransferOutcome::Pending) {
        blocked.push_back(endpoint);
        ++urb;
        continue;
      }
      file.finished.push_back(std::move(*urb));
      urb = file.inFlight.erase(urb);
    }
  }
  return false;
}

TransferOutcome UsbdevfsDevice::CompleteLocked(UMockdevIoctlData &urb) {
  usbdevfs_urb &fields = Fields(urb);
  // Every URB that is not a control URB is treated as bulk.
  return fields.type == USBDEVFS_URB_TYPE_CONTROL ? CompleteControl(chip_, fields, Buffer(urb))
                                                  : CompleteBulk(chip_, fields, Buffer(urb));
}

void UsbdevfsDevice::LeaveLocked() {
  gone_ = true;
  for (auto &[client, file] : files_) {
    for (DataRef &urb : file.inFlight) {
      // Moved after any URBs already finished, in submission order, so each is reaped once with
      // -ESHUTDOWN.
      Fields(*urb).status = -ESHUTDOWN;
      file.finished.push_back(std::move(urb));
    }
    file.inFlight.clear();
  }
}

}  // namespace varnel::ftdi_usb
