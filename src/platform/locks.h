// A mutex, its scoped lock and a condition variable that clang's thread-safety analysis
// understands, so that the compiler holds shared state to its lock: a field marked
// VORN_GUARDED_BY(m) is touched only with m held, a function marked VORN_REQUIRES(m) is called
// only with it held (-Wthread-safety, an error in the clang build). For other compilers the marks
// are empty and the types are the standard ones underneath.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define VORN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VORN_THREAD_ANNOTATION(x)
#endif

#define VORN_CAPABILITY(x) VORN_THREAD_ANNOTATION(capability(x))
#define VORN_SCOPED_CAPABILITY VORN_THREAD_ANNOTATION(scoped_lockable)
#define VORN_GUARDED_BY(x) VORN_THREAD_ANNOTATION(guarded_by(x))
#define VORN_REQUIRES(...) VORN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VORN_EXCLUDES(...) VORN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VORN_ACQUIRE(...) VORN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VORN_RELEASE(...) VORN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace vorn {

class VORN_CAPABILITY("mutex") Mutex {
 public:
  void Lock() VORN_ACQUIRE() { mutex_.lock(); }
  void Unlock() VORN_RELEASE() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds the mutex for its scope.
class VORN_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) VORN_ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() VORN_RELEASE() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// Waits with the mutex held, which it gives up while it waits and holds again when it returns.
class CondVar {
 public:
  void Wait(Mutex& mutex) VORN_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    wakes_.wait(lock);
    lock.release();  // still held: the caller's
  }
  // False when the time ran out first (or the wait ended without a notice).
  bool WaitFor(Mutex& mutex, std::chrono::milliseconds timeout) VORN_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    const bool woken = wakes_.wait_for(lock, timeout) == std::cv_status::no_timeout;
    lock.release();
    return woken;
  }
  void NotifyOne() { wakes_.notify_one(); }
  void NotifyAll() { wakes_.notify_all(); }

 private:
  std::condition_variable wakes_;
};

}  // namespace vorn
