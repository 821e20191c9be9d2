/*
 * Serves one client over its own non-blocking socket. The read notifier drives Pump, which hands
 * received bytes to the session until the session waits, the client has finished, or too many
 * answers are pending. The session's answers come back through Queue into `output_`, with each
 * answer's length kept so that a device clear can still finish a partly sent answer. WriteOut
 * sends what the socket takes and turns on the write notifier for the rest. Any byte moved
 * restarts the idle timer, and End stops everything and reports to the owner.
 */
#include "scpi_connection.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <variant>

namespace varnel::serve {
namespace {

// No more is read from a client while this much of its answers waits to be sent, so that a
// client that sends faster than it reads is held back by TCP itself.
constexpr std::size_t kOutputLimit = 256 * 1024;
// Bytes taken per recv, in Pump and in DiscardArrived alike; the buffer lives on the stack.
constexpr std::size_t kReadChunk = 4096;

std::string SocketError(int error) {
  return "disconnected (" + std::string(std::strerror(error)) + ")";
}

}  // namespace

ScpiConnection::ScpiConnection(int fd, Endpoints endpoints, VarnelDevice &device,
                               std::chrono::seconds idleTimeout, ClosedHandler closed)
    : fd_(fd),
      endpoints_(std::move(endpoints)),
      idleTimeout_(idleTimeout),
      closed_(std::move(closed)),
      readable_(fd, QSocketNotifier::Read),
      writable_(fd, QSocketNotifier::Write),
      control_(endpoints_.listener, endpoints_.client, [this] { DeviceClear(); }),
      device_(VarnelDevice::Commands(), device, [this] { return ControlPort(); }) {
  // Non-blocking, so that recv and send report EAGAIN instead of stalling the event loop.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  fcntl(fd_, F_SETFD, FD_CLOEXEC);
  session_ = std::make_unique<scpi::Session>(device_.Commands(), device_,
                                             [this](std::string_view text) { Queue(text); });
  session_->client = endpoints_.peer;
  // A socket with room is nearly always writable, so this notifier stays off until WriteOut leaves
  // bytes unsent.
  writable_.setEnabled(false);
  QObject::connect(&readable_, &QSocketNotifier::activated, [this] { Pump(); });
  QObject::connect(&writable_, &QSocketNotifier::activated, [this] {
    WriteOut();
    // Room again for answers, or the last answer of a client that has finished: read on, or end.
    if (output_.empty()) Pump();
  });
  idle_.setSingleShot(true);
  QObject::connect(&idle_, &QTimer::timeout, [this] { IdleTimeout(); });
  // Started at connect, so a client that never sends anything is still closed once the timeout
  // passes.
  RestartIdleClock();
}

ScpiConnection::~ScpiConnection() {
  // The notifiers stop watching before the descriptor is closed under them.
  readable_.setEnabled(false);
  writable_.setEnabled(false);
  close(fd_);
}

void ScpiConnection::DeviceChanged() {
  if (ended_) return;
  session_->OperationChanged();
  // A waiting *OPC? may have answered, so reading that stopped for it can go on.
  Pump();
}

void ScpiConnection::Pump() {
  std::array<char, kReadChunk> buffer;
  while (!ended_ && !peerFinished_ && !session_->Waiting() && output_.size() < kOutputLimit) {
    const ssize_t count = recv(fd_, buffer.data(), buffer.size(), 0);
    if (count > 0) {
      RestartIdleClock();
      session_->Receive({buffer.data(), static_cast<std::size_t>(count)});
    } else if (count == 0) {
      // The end of the input ends a message left without its newline.
      peerFinished_ = true;
      // A client that sends "*IDN?" and then closes without a newline still gets that message
      // carried out.
      session_->Receive("\n");
    } else if (errno != EINTR) {
      // EAGAIN only means nothing more has arrived for now; any other error ends the connection.
      if (errno != EAGAIN && errno != EWOULDBLOCK) End(SocketError(errno));
      break;
    }
  }
  if (ended_) return;
  // Left off while reading cannot go on, or the notifier would keep firing with data unread. The
  // write handler and DeviceChanged call Pump again to re-arm it.
  readable_.setEnabled(!peerFinished_ && !session_->Waiting() && output_.size() < kOutputLimit);
  if (peerFinished_ && !session_->Busy() && output_.empty()) End("disconnected");
}

void ScpiConnection::Queue(std::string_view text) {
  if (ended_) return;
  output_.append(text);
  answerLengths_.push_back(text.size());
  WriteOut();
}

void ScpiConnection::Sent(std::size_t count) {
  output_.erase(0, count);
  firstAnswerSent_ += count;
  // With answers of 10 and 5 bytes and 12 bytes sent, the first is popped and `firstAnswerSent_`
  // becomes 2, out of the 5.
  while (!answerLengths_.empty() && firstAnswerSent_ >= answerLengths_.front()) {
    firstAnswerSent_ -= answerLengths_.front();
    answerLengths_.pop_front();
  }
}

scpi::Result ScpiConnection::ControlPort() {
  const std::variant<quint16, std::string> port = control_.Port();
  if (const auto *why = std::get_if<std::string>(&port)) {
    return scpi::Result::Fail(scpi::Error::kExecution,
                              "the control connection cannot listen: " + *why);
  }
  return scpi::Result::Answer(std::to_string(std::get<quint16>(port)));
}

void ScpiConnection::DeviceClear() {
  if (ended_) return;
  // Arrived bytes are dropped before the session is cleared, so that no stale message reaches the
  // cleared session.
  DiscardArrived();
  session_->DeviceClear();
  DropUnsent();
  Pump();
}

// Only what has arrived: a client that keeps sending must not hold the loop here.
void ScpiConnection::DiscardArrived() {
  int arrived = 0;
  // If the count cannot be had, nothing is discarded.
  if (ioctl(fd_, FIONREAD, &arrived) != 0) return;
  std::array<char, kReadChunk> buffer;
  while (arrived > 0) {
    const std::size_t wanted = std::min(buffer.size(), static_cast<std::size_t>(arrived));
    const ssize_t count = recv(fd_, buffer.data(), wanted, 0);
    if (count < 0 && errno == EINTR) continue;
    // A closed peer (0) stops the drain; Pump's next recv sees the end again.
    if (count <= 0) return;
    arrived -= static_cast<int>(count);
  }
}

void ScpiConnection::DropUnsent() {
  if (firstAnswerSent_ == 0) {
    output_.clear();
    answerLengths_.clear();
    return;
  }
  // With lengths {5, 8} and 2 bytes of the first sent, the 3 bytes left of it are kept and the
  // lengths become {5}.
  output_.resize(answerLengths_.front() - firstAnswerSent_);
  answerLengths_.resize(1);
}

void ScpiConnection::WriteOut() {
  while (!ended_ && !output_.empty()) {
    // MSG_NOSIGNAL: a client that has gone gives EPIPE and ends the connection instead of raising
    // SIGPIPE.
    const ssize_t count = send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL);
    if (count > 0) {
      Sent(static_cast<std::size_t>(count));
      RestartIdleClock();
    } else if (errno != EINTR) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) End(SocketError(errno));
      break;
    }
  }
  if (!ended_) writable_.setEnabled(!output_.empty());
}

void ScpiConnection::RestartIdleClock() {
  // A timeout of 0 never starts the timer.
  if (idleTimeout_.count() > 0) idle_.start(idleTimeout_);
}

void ScpiConnection::IdleTimeout() {
  if (ended_) return;
  // A connection waiting for its messages to be carried out (an *OPC? for a long sweep) is not
  // idle.
  if (session_->Busy()) {
    RestartIdleClock();
    return;
  }
  End("closed: idle for " + std::to_string(idleTimeout_.count()) + " s (--idle-timeout)");
}

void ScpiConnection::Shut(const std::string &why) {
  if (ended_) return;
  // One attempt on the non-blocking socket: whatever does not fit at once is dropped.
  if (!output_.empty()) send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL);
  End(why);
}

void ScpiConnection::End(const std::string &why) {
  // Set first, so that Queue, Pump, WriteOut and the timer return early from here on.
  ended_ = true;
  control_.Close();
  readable_.setEnabled(false);
  writable_.setEnabled(false);
  idle_.stop();
  // The descriptor stays open until the destructor closes it.
  shutdown(fd_, SHUT_RDWR);
  closed_(*this, why);
}

}  // namespace varnel::serve
