/*
 * Places a query row for the control port ahead of copies of the device's rows, so one table
 * covers both. Execute recognises its own row by address and passes every other row on to the
 * device.
 */
#include "connection_device.h"

#include <variant>

#include "scpi/parameters.h"

namespace varnel::serve {
namespace {

constexpr scpi::CommandRow kControlPortRow = {"SYSTem:COMMunicate:TCPip:CONTrol",
                                              scpi::Form::kQuery, 0};

std::vector<scpi::CommandRow> ConnectionRows(const scpi::CommandTable &commands) {
  // The control row goes first, so rows_.front() is it. table_ is built from rows_ after it, and
  // rows_ must not change afterwards.
  std::vector<scpi::CommandRow> rows{kControlPortRow};
  rows.insert(rows.end(), commands.rows().begin(), commands.rows().end());
  return rows;
}

}  // namespace

ConnectionDevice::ConnectionDevice(const scpi::CommandTable &commands, scpi::Device &device,
                                   std::function<scpi::Result()> controlPort)
    : device_(device),
      controlPort_(std::move(controlPort)),
      rows_(ConnectionRows(commands)),
      table_(rows_) {}

// The device's rows are copies here, with the ids the device gave them.
void ConnectionDevice::Execute(const scpi::CommandRow &row, const scpi::MessageUnit &unit,
                               const scpi::Caller &caller, std::function<void(scpi::Result)> done,
                               std::function<void(scpi::Result)> later) {
  // The row is compared by address, so the control row's id never has to differ from the device's
  // ids.
  if (&row != &rows_.front()) {
    return device_.Execute(row, unit, caller, std::move(done), std::move(later));
  }
  // The query takes no parameters. Any parameter fails with the error CheckParameterCount gives.
  const auto count = scpi::CheckParameterCount(unit, 0, 0);
  if (const auto *failure = std::get_if<scpi::Failure>(&count)) {
    return done(scpi::Result::Fail(failure->error, failure->detail));
  }
  done(controlPort_());
}

}  // namespace varnel::serve
