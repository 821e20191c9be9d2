/*
 * Watches udev's usb_device events through a libudev monitor whose socket drives a QSocketNotifier
 * on the calling thread's event loop. Start builds the context and monitor, and releases whatever
 * was made if a later step fails. Each readable signal drains the socket, compares each event's
 * PRODUCT ids with the watched ids and logs removals. The last matching arrival of the batch is
 * reported once. The destructor drops the notifier before releasing the monitor and context.
 */
#include "usb_arrivals.h"

#include <libudev.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

namespace varnel::serve {
namespace {

// A USB device as the kernel announces it, not each of its interfaces.
constexpr char kSubsystem[] = "usb";
constexpr char kDeviceType[] = "usb_device";
// Events from udev itself, not the kernel's: they come once udev has set the device node's owner
// and mode, so that a look made on them can open it.
constexpr char kUdevEvents[] = "udev";
// udev's control socket, which libudev too takes for the sign that the daemon runs.
constexpr char kUdevControl[] = "/run/udev/control";

std::optional<std::uint16_t> HexField(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The whole text must be hex digits that fit 16 bits: "403" gives 0x0403, while "", "4g" and
  // "12345" give nothing.
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// A missing property reads as an empty string, so comparing and joining it stay defined.
std::string Text(const char *value) { return value != nullptr ? value : ""; }

}  // namespace

std::optional<UsbIds> ProductIds(std::string_view product) {
  // For example, "403/6001/600" gives vendor 0x0403 and product 0x6001. The third field must be
  // valid hex but is not kept, and text without two slashes gives nothing.
  const std::size_t first = product.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = product.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint16_t> vendor = HexField(product.substr(0, first));
  const std::optional<std::uint16_t> model =
      HexField(product.substr(first + 1, second - first - 1));
  if (!vendor || !model || !HexField(product.substr(second + 1))) return std::nullopt;
  return UsbIds{*vendor, *model};
}

std::string WhyUdevDoesNotRun() {
  // An empty string means the control socket exists.
  if (access(kUdevControl, F_OK) == 0) return "";
  return "udev does not run here (no " + std::string(kUdevControl) + ")";
}

UsbArrivals::Started UsbArrivals::Start(UsbIds ids, Arrived arrived, Log log) {
  // Each failure path releases what earlier steps made before returning the reason.
  udev *context = udev_new();
  if (context == nullptr) return {nullptr, "udev cannot be reached (udev_new failed)"};
  udev_monitor *monitor = udev_monitor_new_from_netlink(context, kUdevEvents);
  if (monitor == nullptr) {
    udev_unref(context);
    return {nullptr, "udev's events cannot be received (no udev monitor)"};
  }
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor, kSubsystem, kDeviceType) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    udev_monitor_unref(monitor);
    udev_unref(context);
    return {nullptr, "udev's events cannot be received (the monitor would not start)"};
  }
  // The constructor is private, so Start is the only way to get a watch.
  return {std::unique_ptr<UsbArrivals>(
              new UsbArrivals(context, monitor, ids, std::move(arrived), std::move(log))),
          ""};
}

UsbArrivals::UsbArrivals(udev *context, udev_monitor *monitor, UsbIds ids, Arrived arrived, Log log)
    : context_(context),
      monitor_(monitor),
      ids_(ids),
      arrived_(std::move(arrived)),
      log_(std::move(log)),
      notifier_(
          std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor), QSocketNotifier::Read)) {
  // The lambda captures this; it is safe only because the notifier is owned here and destroyed
  // first.
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { TakeEvents(); });
}

UsbArrivals::~UsbArrivals() {
  // The notifier goes first, so no activation can reach a monitor that has been released.
  notifier_.reset();
  udev_monitor_unref(monitor_);
  udev_unref(context_);
}

void UsbArrivals::TakeEvents() {
  // Only the last matching "add" of the batch is kept, so a burst of events gives at most one
  // call.
  std::string arrival;
  // The socket does not block: the loop ends when the batch is taken.
  while (udev_device *device = udev_monitor_receive_device(monitor_)) {
    const std::optional<UsbIds> ids =
        ProductIds(Text(udev_device_get_property_value(device, "PRODUCT")));
    const std::string action = Text(udev_device_get_action(device));
    if (ids && ids->vendorId == ids_.vendorId && ids->productId == ids_.productId) {
      if (action == "add") arrival = Describe(device);
      if (action == "remove") log_("udev: " + Describe(device) + " was unplugged");
    }
    // Each received device is released whether it matched or not.
    udev_device_unref(device);
  }
  if (!arrival.empty()) arrived_(arrival);
}

std::string UsbArrivals::Describe(udev_device *device) const {
  char ids[16];
  // The 16-byte buffer holds the nine characters of "xxxx:xxxx" and the terminating null.
  std::snprintf(ids, sizeof ids, "%04x:%04x", ids_.vendorId, ids_.productId);
  return "the USB device " + std::string(ids) + " at bus " +
         Text(udev_device_get_property_value(device, "BUSNUM")) + " device " +
         Text(udev_device_get_property_value(device, "DEVNUM"));
}

}  // namespace varnel::serve
