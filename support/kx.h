// The 3D toolkit's start-up, platform singleton, memory accounting and error state.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/export.h"

// Start-up and shut-down are counted: the first init starts the toolkit, the last fini stops it.
class QEL_EXPORT Kx {
 public:
  static void init();
  static void fini();  // without a matching init it does nothing
  static int initCount();
  static bool isRunning() { return initCount() > 0; }
};

// Intrusive reference count; the object goes with its last unref.
class QEL_EXPORT KxRefCounted {
 public:
  void ref();
  void unref();
  int refCount() const { return m_refs.load(); }

 protected:
  KxRefCounted() = default;
  virtual ~KxRefCounted();
  KxRefCounted(const KxRefCounted&) = delete;
  KxRefCounted& operator=(const KxRefCounted&) = delete;

 private:
  std::atomic<int> m_refs{0};
};

template <class T>
class KxSingleton {
 public:
  static T* _pInstance;
};

// The platform object: here only the memory accounting the toolkit's containers report to.
class QEL_EXPORT KxPlatform : public KxRefCounted {
 public:
  // A new platform object with no references; the caller takes the first.
  static KxPlatform* _createInstance();

  void addToMemory(uint64_t bytes);
  void removeFromMemory(uint64_t bytes);

  // Bytes currently accounted (added minus removed) and the running totals of each.
  uint64_t memoryInUse() const { return m_added.load() - m_removed.load(); }
  uint64_t bytesAdded() const { return m_added.load(); }
  uint64_t bytesRemoved() const { return m_removed.load(); }

 protected:
  ~KxPlatform() override;

 private:
  KxPlatform() = default;
  std::atomic<uint64_t> m_added{0};
  std::atomic<uint64_t> m_removed{0};
};

template <>
QEL_EXPORT KxPlatform* KxSingleton<KxPlatform>::_pInstance;

// The toolkit's exception. It carries the class, method, text and code recorded with
// KxErrorState::throwStdError; interface methods catch it at their boundary.
class QEL_EXPORT KxError : public std::runtime_error {
 public:
  KxError(std::string className, std::string methodName, const std::string& text, int code);
  const std::string& className() const { return m_class; }
  const std::string& methodName() const { return m_method; }
  int code() const { return m_code; }

 private:
  std::string m_class;
  std::string m_method;
  int m_code;
};

// The pending error of the current thread: throwStdError records it, rethrowError raises it
// (as a KxError) and clears it. rethrowError without a recorded error raises a generic one, so a
// caller that was told of a failure never carries on silently.
class QEL_EXPORT KxErrorState {
 public:
  static void throwStdError(const char* className, const char* methodName, const char* text, int code);
  [[noreturn]] static void rethrowError();

  static bool hasError();
  static KxError lastError();  // the recorded error; a generic one with code 0 when none
  static void clearError();
};
