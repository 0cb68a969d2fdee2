/*
 * Keeps a process-wide start-up count, intrusive reference counts, byte totals and one pending
 * error per thread. Errors take two steps: throwStdError only records, and nothing is thrown until
 * rethrowError runs on the same thread.
 */
#include "support/kx.h"

#include <mutex>
#include <optional>
#include <utility>

namespace {
std::atomic<int> g_initCount{0};

struct PendingError {
  std::string className, methodName, text;
  int code;
};
thread_local std::optional<PendingError> t_pending;

KxError GenericError() { return KxError("KxErrorState", "rethrowError", "No error recorded", 0); }
}  // namespace

template <>
KxPlatform* KxSingleton<KxPlatform>::_pInstance = nullptr;

void Kx::init() { g_initCount.fetch_add(1); }

void Kx::fini() {
  // A failed exchange reloads n, so the zero test runs again on the current count; a plain
  // decrement could go below zero when calls race.
  int n = g_initCount.load();
  while (n > 0 && !g_initCount.compare_exchange_weak(n, n - 1)) {
  }
}

int Kx::initCount() { return g_initCount.load(); }

KxRefCounted::~KxRefCounted() = default;

void KxRefCounted::ref() { m_refs.fetch_add(1); }

void KxRefCounted::unref() {
  // fetch_sub returns the count before the decrement, so 1 marks the last reference. Counts start
  // at 0, so an unref without a ref deletes nothing.
  if (m_refs.fetch_sub(1) == 1) delete this;
}

KxPlatform* KxPlatform::_createInstance() { return new KxPlatform(); }

KxPlatform::~KxPlatform() = default;

void KxPlatform::addToMemory(uint64_t bytes) { m_added.fetch_add(bytes); }

void KxPlatform::removeFromMemory(uint64_t bytes) { m_removed.fetch_add(bytes); }

KxError::KxError(std::string className, std::string methodName, const std::string& text, int code)
    : std::runtime_error(text), m_class(std::move(className)), m_method(std::move(methodName)), m_code(code) {}

void KxErrorState::throwStdError(const char* className, const char* methodName, const char* text, int code) {
  // Replaces an earlier error; null arguments become empty strings, as std::string cannot be built
  // from null.
  t_pending = PendingError{className ? className : "", methodName ? methodName : "", text ? text : "", code};
}

void KxErrorState::rethrowError() {
  // Copied first, because reset destroys the recorded strings.
  KxError error = lastError();
  t_pending.reset();
  throw error;
}

bool KxErrorState::hasError() { return t_pending.has_value(); }

KxError KxErrorState::lastError() {
  if (!t_pending) return GenericError();
  return KxError(t_pending->className, t_pending->methodName, t_pending->text, t_pending->code);
}

void KxErrorState::clearError() { t_pending.reset(); }
