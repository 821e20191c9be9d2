// usb_arrivals.h - udev's word that a USB device of the instrument's ids was plugged in, heard on
// the event loop of the thread that owns the connections, so that a lost instrument is looked for
// the moment it is back rather than at the next timed look. Where udev cannot be watched (no
// udev in a container, the virtual instrument, which is on no bus) nothing is heard and the timed
// looks find it alone.
#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "instrument_model.h"

struct udev;
struct udev_monitor;
struct udev_device;

namespace varnel::serve {

/// The USB ids a usb_device event carries in its PRODUCT property ("403/6001/600": vendor,
/// product and release in hex without leading zeros); nothing when it is not of that form.
std::optional<UsbIds> ProductIds(std::string_view product);

/// Why udev's daemon seems not to run here (a container), or empty when it does. Where it does
/// not, libudev still makes a monitor of its events, one that hears nothing (unless a test bed
/// sends them), so arrivals cannot be counted on.
std::string WhyUdevDoesNotRun();

class UsbArrivals {
 public:
  /// Called once for each batch of events udev hands over at a time that holds at least one
  /// "add" of a device with the ids watched: a burst of events gives one call.
  using Arrived = std::function<void(const std::string &what)>;
  using Log = std::function<void(const std::string &line)>;

  /// The watch itself, or why there is none (one sentence for the log).
  struct Started {
    std::unique_ptr<UsbArrivals> watch;
    std::string whyNot;
  };

  /// Watches udev's usb_device events of `ids` on the calling thread's event loop. Arrivals go
  /// to `arrived`; removals are only logged, since a failed write is what marks the loss.
  static Started Start(UsbIds ids, Arrived arrived, Log log);

  ~UsbArrivals();
  UsbArrivals(const UsbArrivals &) = delete;
  UsbArrivals &operator=(const UsbArrivals &) = delete;

 private:
  UsbArrivals(udev *context, udev_monitor *monitor, UsbIds ids, Arrived arrived, Log log);
  /// Takes every event waiting on the monitor's socket.
  void TakeEvents();
  /// "the USB device 0403:6001 at bus 001 device 005", as the log names it.
  std::string Describe(udev_device *device) const;

  udev *context_;
  udev_monitor *monitor_;
  UsbIds ids_;
  Arrived arrived_;
  Log log_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace varnel::serve
