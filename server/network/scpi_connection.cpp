#include "scpi_connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace varnel::serve {
namespace {

// No more is read from a client while this much of its answers waits to be sent, so that a
// client that sends faster than it reads is held back by TCP itself.
constexpr std::size_t kOutputLimit = 256 * 1024;
constexpr std::size_t kReadChunk = 4096;

std::string SocketError(int error) {
  return "disconnected (" + std::string(std::strerror(error)) + ")";
}

}  // namespace

ScpiConnection::ScpiConnection(int fd, std::string peer, VarnelDevice &device,
                               std::chrono::seconds idleTimeout, ClosedHandler closed)
    : fd_(fd),
      peer_(std::move(peer)),
      idleTimeout_(idleTimeout),
      closed_(std::move(closed)),
      readable_(fd, QSocketNotifier::Read),
      writable_(fd, QSocketNotifier::Write) {
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  fcntl(fd_, F_SETFD, FD_CLOEXEC);
  session_ = std::make_unique<scpi::Session>(VarnelDevice::Commands(), device,
                                             [this](std::string_view text) { Queue(text); });
  session_->client = peer_;
  writable_.setEnabled(false);
  QObject::connect(&readable_, &QSocketNotifier::activated, [this] { Pump(); });
  QObject::connect(&writable_, &QSocketNotifier::activated, [this] {
    WriteOut();
    // Room again for answers, or the last answer of a client that has finished: read on, or end.
    if (output_.empty()) Pump();
  });
  idle_.setSingleShot(true);
  QObject::connect(&idle_, &QTimer::timeout, [this] { IdleTimeout(); });
  RestartIdleClock();
}

ScpiConnection::~ScpiConnection() {
  readable_.setEnabled(false);
  writable_.setEnabled(false);
  close(fd_);
}

void ScpiConnection::DeviceChanged() {
  if (ended_) return;
  session_->OperationChanged();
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
      session_->Receive("\n");
    } else if (errno != EINTR) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) End(SocketError(errno));
      break;
    }
  }
  if (ended_) return;
  readable_.setEnabled(!peerFinished_ && !session_->Waiting() && output_.size() < kOutputLimit);
  if (peerFinished_ && !session_->Busy() && output_.empty()) End("disconnected");
}

void ScpiConnection::Queue(std::string_view text) {
  if (ended_) return;
  output_.append(text);
  WriteOut();
}

void ScpiConnection::WriteOut() {
  while (!ended_ && !output_.empty()) {
    const ssize_t count = send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL);
    if (count > 0) {
      output_.erase(0, static_cast<std::size_t>(count));
      RestartIdleClock();
    } else if (errno != EINTR) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) End(SocketError(errno));
      break;
    }
  }
  if (!ended_) writable_.setEnabled(!output_.empty());
}

void ScpiConnection::RestartIdleClock() {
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
  if (!output_.empty()) send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL);
  End(why);
}

void ScpiConnection::End(const std::string &why) {
  ended_ = true;
  readable_.setEnabled(false);
  writable_.setEnabled(false);
  idle_.stop();
  shutdown(fd_, SHUT_RDWR);
  closed_(*this, why);
}

}  // namespace varnel::serve
