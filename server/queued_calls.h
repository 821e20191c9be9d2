// queued_calls.h - calls handed from any thread to the thread of one object, which runs them in
// its event loop, in the order they were handed over. All the posting thread did before the post
// happens before the call: Qt's event queue sees to that, and for ThreadSanitizer, which cannot
// see the locks inside Qt (not instrumented), the post and the call say so themselves.
#pragma once

#include <QObject>
#include <functional>
#include <mutex>

namespace varnel::serve {

class QueuedCalls : public QObject {
 public:
  using QObject::QObject;

  /// Runs `call` on this object's thread once its event loop gets to it; from any thread. Calls
  /// still queued when the object is destroyed are dropped unrun.
  void Post(std::function<void()> call);

 protected:
  bool event(QEvent *event) override;

 private:
  // Qt's event queue has its own lock, which ThreadSanitizer cannot see: with several posting
  // threads (one worker per instrument), posts are made one at a time under a lock it sees.
  std::mutex posting_;
};

}  // namespace varnel::serve
