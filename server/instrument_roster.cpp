/*
 * Keeps one serving per serial number and starts new ones. LookForNew lists the driver's devices
 * and, for each serial not yet held or refused, takes its port through Listen; only after all
 * ports are taken does it pass each open to that serving's worker through Open. The worker's
 * result comes back as a completion that runs Opened on the owning thread, which either serves the
 * instrument or drops it. Drop takes a serving out of held_ and gives its port back to the plan,
 * but keeps the object in dropped_ until a zero-delay timer frees it, so it is not destroyed
 * inside its own calls.
 */
#include "instrument_roster.h"

#include <QTimer>
#include <algorithm>

#include "calibration_image_file.h"
#include "device_listing.h"
#include "saved_states.h"
#include "varnel_version.h"

namespace varnel::serve {
namespace {

/// The serial numbers of the devices the driver lists now, in order; those it gives none are
/// listed as empty.
std::vector<std::string> ListedSerials() {
  std::vector<std::string> serials;
  for (const ListedDevice &device : ListedDevices()) {
    // Only entries with status 0 are kept. The sort gives LookForNew its serial-number order,
    // which decides the ports.
    if (device.status == 0) serials.push_back(device.serial);
  }
  std::ranges::sort(serials);
  return serials;
}

/// Why the instrument could not be taken, or empty when `link` is open to it with its whole
/// calibration: loaded from `image`, else read from its memory.
std::string OpenWithCalibration(InstrumentLink &link, const std::string &serial,
                                const std::optional<std::string> &image) {
  // A nonzero driver status means the open failed, and the calibration is not tried.
  if (const std::uint32_t status = link.Reopen(serial); status != 0) {
    return "it could not be opened (driver status " + std::to_string(status) +
           "): another program (a 'varnel serve', Quorvel) may hold it, or you may not open it";
  }
  // A given image file replaces reading the memory. An ImageFileError's text becomes the reason;
  // other exceptions pass through.
  if (image) {
    try {
      link.LoadCalibration(sweeplib::ReadImageFile(*image));
      return {};
    } catch (const sweeplib::ImageFileError &error) {
      return error.what();
    }
  }
  // Any count short of the full image size is a failure. A read that returns 4096 is reported as
  // stopped at address 4096.
  if (const std::size_t read = link.ReadCalibration(); read != kCalibrationImageSize) {
    return "its calibration memory could not be read: the read stopped at address " +
           std::to_string(read) + " of " + std::to_string(kCalibrationImageSize);
  }
  return {};
}

}  // namespace

InstrumentRoster::InstrumentRoster(std::optional<ServePlan> plan, QueuedCalls &ownThread, Log log)
    : plan_(std::move(plan)), ownThread_(ownThread), log_(std::move(log)) {}

InstrumentRoster::~InstrumentRoster() { StopAll(); }

InstrumentServing &InstrumentRoster::Add(InstrumentOptions options) {
  // The serial is copied before `options` is moved into the serving.
  const std::string serial = options.server.instrument;
  auto serving = std::make_unique<InstrumentServing>(std::move(options), ownThread_);
  serving->onLinkChange = [this] { Changed(); };
  InstrumentServing &added = *serving;
  // Assignment replaces, and so destroys, any serving already held under this serial.
  held_[serial] = std::move(serving);
  return added;
}

InstrumentRoster::Look InstrumentRoster::LookForNew() {
  Look look;
  // Without a plan, only instruments passed to Add are served.
  if (!plan_) return look;
  std::vector<InstrumentServing *> listening;
  for (const std::string &serial : ListedSerials()) {
    if (serial.empty()) {
      if (!toldOfSerialless_) {
        log_(
            "a device without a serial number is listed: it cannot be told apart from others, "
            "so it is not served (varnel serve --device serves one device alone)");
      }
      toldOfSerialless_ = true;
      continue;
    }
    // Refused serials stay skipped for good. Serials in failedOnce_ are no longer in held_ after
    // Drop, so each look tries them again.
    if (held_.contains(serial) || notServed_.contains(serial)) continue;
    if (InstrumentServing *serving = Listen(serial, look)) listening.push_back(serving);
  }
  // No open starts until every port is taken, so a port that cannot be had shows up before any
  // instrument is touched.
  for (InstrumentServing *serving : listening) Open(*serving);
  // This counts the instruments whose open was started, not those that opened.
  look.started = listening.size();
  return look;
}

InstrumentServing *InstrumentRoster::Listen(const std::string &serial, Look &look) {
  std::optional<InstrumentOptions> options;
  try {
    options = plan_->OptionsFor(serial);
  } catch (const OptionError &error) {
    log_("the instrument " + serial + " is not served: " + error.what());
  }
  // A thrown OptionError leaves `options` empty too, so the serial lands in notServed_ either way.
  if (!options) {
    if (notServed_.insert(serial).second) log_("no rule serves the instrument " + serial);
    return nullptr;
  }
  InstrumentServing &serving = Add(*options);
  // A port failure puts the serial in notServed_ for good. Drop then returns the port to the plan.
  if (const std::string error = serving.Listen(); !error.empty()) {
    look.portsNotHad.push_back("cannot listen on " +
                               AddressText(options->server.address, options->server.port) +
                               " for the instrument " + serial + ": " + error);
    notServed_.insert(serial);
    Drop(serial);
    return nullptr;
  }
  return &serving;
}

void InstrumentRoster::Open(InstrumentServing &serving) {
  const std::string serial = serving.options().server.instrument;
  const std::optional<std::string> image = serving.options().image;
  if (!image) serving.Log("reading the calibration memory (about 5 s)");
  // The completion carries the serial rather than the serving, so Opened looks it up again in
  // held_ and ignores one dropped in the meantime.
  serving.Worker().Submit([this, &serving, serial, image]() -> InstrumentWorker::Completion {
    const std::string whyNot = OpenWithCalibration(serving.Link(), serial, image);
    std::optional<InstrumentFacts> facts;
    if (whyNot.empty()) {
      facts = InstrumentFacts{serial, VARNEL_VERSION,    serving.Link().Image(),
                              true,   image.has_value(), SavedStatesPath(serial)};
    }
    return [this, serial, facts, whyNot] { Opened(serial, facts, whyNot); };
  });
  // Called at once, so Holding already shows the instrument, not yet serving.
  Changed();
}

void InstrumentRoster::Opened(const std::string &serial, std::optional<InstrumentFacts> facts,
                              const std::string &whyNot) {
  const auto found = held_.find(serial);
  if (found == held_.end()) return;
  InstrumentServing &serving = *found->second;
  if (!facts) {
    // A device another program holds would say so at every look.
    if (failedOnce_.insert(serial).second) {
      serving.Log("not served: " + whyNot + "; it is tried again at each look");
    }
    Drop(serial);
    return;
  }
  failedOnce_.erase(serial);
  serving.Serve(std::move(*facts), pace);
  serving.Log("listening on " + serving.Where() + " for the instrument " + serial);
  Changed();
}

void InstrumentRoster::Drop(const std::string &serial) {
  const auto found = held_.find(serial);
  if (found == held_.end()) return;
  std::unique_ptr<InstrumentServing> serving = std::move(found->second);
  held_.erase(found);
  serving->Stop();
  if (plan_) plan_->Release(serving->options().server.port);
  dropped_.push_back(std::move(serving));
  // The timer is tied to lifetime_, so it does not fire once the roster is gone. Until it fires,
  // dropped_ keeps the serving alive while the calling code unwinds.
  QTimer::singleShot(0, &lifetime_, [this] { dropped_.clear(); });
  Changed();
}

void InstrumentRoster::InstrumentMayHaveArrived(const std::string &what) {
  // Each held serving checks for its own lost instrument first; then new ones are looked for. The
  // Look result is ignored here.
  for (const auto &[serial, serving] : held_) serving->InstrumentMayBeBack(what);
  LookForNew();
}

void InstrumentRoster::StopAll() {
  // The servings are stopped but stay held. The destructor relies on this.
  for (const auto &[serial, serving] : held_) serving->Stop();
}

std::vector<InstrumentRoster::Held> InstrumentRoster::Holding() const {
  std::vector<Held> holding;
  for (const auto &[serial, serving] : held_) {
    // One instrument served alone may have no serial number; no listing can name it.
    if (serving->Serial().empty()) continue;
    holding.push_back({serving->Serial(), serving->Where(), serving->Serving(), serving->Away()});
  }
  return holding;
}

void InstrumentRoster::Changed() const {
  if (onChange) onChange();
}

}  // namespace varnel::serve
