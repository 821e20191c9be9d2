// connection_device.h - the instrument as one data connection's session sees it: a row that only
// the connection can answer (the port of its control connection) ahead of the device's own, and
// the device itself for everything else.
#pragma once

#include <functional>
#include <vector>

#include "scpi/command_table.h"
#include "scpi/session.h"

namespace varnel::serve {

class ConnectionDevice : public scpi::Device {
 public:
  /// `device` and its `commands` must outlive this; `controlPort` answers
  /// SYSTem:COMMunicate:TCPip:CONTrol?.
  ConnectionDevice(const scpi::CommandTable &commands, scpi::Device &device,
                   std::function<scpi::Result()> controlPort);

  /// The connection's row, then every row of the device's commands with its id kept.
  const scpi::CommandTable &Commands() const { return table_; }

  void Execute(const scpi::CommandRow &row, const scpi::MessageUnit &unit,
               const scpi::Caller &caller, std::function<void(scpi::Result)> done,
               std::function<void(scpi::Result)> later) override;
  bool OperationPending() const override { return device_.OperationPending(); }
  std::uint16_t OperationCondition() const override { return device_.OperationCondition(); }
  std::uint16_t QuestionableCondition() const override { return device_.QuestionableCondition(); }

 private:
  scpi::Device &device_;
  std::function<scpi::Result()> controlPort_;
  std::vector<scpi::CommandRow> rows_;
  scpi::CommandTable table_;
};

}  // namespace varnel::serve
