// What a lock guards and what needs it held, said so that the compiler can check it: Clang's
// thread-safety analysis (-Wthread-safety, run by scripts/check-thread-safety.sh) refuses a
// read or write of guarded data, or a call of a function that needs the lock, where the lock
// is not held. Other compilers see nothing.
#pragma once

#include <mutex>

#if defined(__clang__)
#define FERN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define FERN_THREAD_ANNOTATION(x)
#endif

// A type that is a lock.
#define FERN_CAPABILITY(name) FERN_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock from their construction to their end.
#define FERN_SCOPED_CAPABILITY FERN_THREAD_ANNOTATION(scoped_lockable)
// Data read and written only with the lock held.
#define FERN_GUARDED_BY(lock) FERN_THREAD_ANNOTATION(guarded_by(lock))
// A function that is called with the lock held.
#define FERN_REQUIRES(...) FERN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function the analysis leaves alone; its comment says why it is sound.
#define FERN_NO_THREAD_SAFETY_ANALYSIS FERN_THREAD_ANNOTATION(no_thread_safety_analysis)
#define FERN_ACQUIRE(...) FERN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define FERN_RELEASE(...) FERN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace fernwalk {

// A recursive mutex the analysis knows. It is a std::recursive_mutex too, for code below the
// bridge that takes it by that type and locks it again inside a caller's hold.
class FERN_CAPABILITY("mutex") RecursiveMutex : public std::recursive_mutex {
 public:
  void lock() FERN_ACQUIRE() { std::recursive_mutex::lock(); }
  void unlock() FERN_RELEASE() { std::recursive_mutex::unlock(); }
};

// Holds a RecursiveMutex for its scope, as std::lock_guard does, in a way the analysis sees.
class FERN_SCOPED_CAPABILITY LockGuard {
 public:
  explicit LockGuard(RecursiveMutex& mutex) FERN_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~LockGuard() FERN_RELEASE() { mutex_.unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  RecursiveMutex& mutex_;
};

}  // namespace fernwalk
