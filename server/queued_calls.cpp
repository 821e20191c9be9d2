#include "queued_calls.h"

#include <QCoreApplication>
#include <QEvent>

// GCC says __SANITIZE_THREAD__, clang __has_feature(thread_sanitizer).
#if defined(__SANITIZE_THREAD__)
#define VARNEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VARNEL_THREAD_SANITIZER 1
#endif
#endif

#ifdef VARNEL_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#endif

namespace varnel::serve {
namespace {

QEvent::Type CallEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class CallEvent : public QEvent {
 public:
  explicit CallEvent(std::function<void()> call) : QEvent(CallEventType()), call(std::move(call)) {}
  std::function<void()> call;
};

/// What this thread wrote so far is to be seen by the thread that later runs Acquired(address).
void Released([[maybe_unused]] void *address) {
#ifdef VARNEL_THREAD_SANITIZER
  __tsan_release(address);
#endif
}

void Acquired([[maybe_unused]] void *address) {
#ifdef VARNEL_THREAD_SANITIZER
  __tsan_acquire(address);
#endif
}

}  // namespace

void QueuedCalls::Post(std::function<void()> call) {
  auto *event = new CallEvent(std::move(call));
  // Made whole before the release: from postEvent on, the event is the other thread's.
  Released(event);
  const std::lock_guard<std::mutex> oneAtATime(posting_);
  QCoreApplication::postEvent(this, event);
}

bool QueuedCalls::event(QEvent *event) {
  Acquired(event);  // before anything of it is read; an event no thread released is left as is
  if (event->type() != CallEventType()) return QObject::event(event);
  static_cast<CallEvent *>(event)->call();
  return true;
}

}  // namespace varnel::serve
