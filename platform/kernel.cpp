/*
 * Implements the kernel calls on the standard library, with POSIX for setenv and stat. Memory
 * blocks and mutexes live behind handle tokens: the creating calls give a shared object to
 * AllocHandle, later calls look the token up under its kind, and closing gives the token up.
 * Failures show in the return value, usually with a code in a per-thread last error. Success
 * doesn't clear that code, so it is meaningful only right after a failure.
 */
#include "platform/kernel.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/handles.h"

namespace {
// One copy per thread, so a failure elsewhere can't overwrite the code this thread is about to
// read.
thread_local DWORD t_lastError = 0;

using GlobalBlock = qel::detail::GlobalBytes;

// A depth of 0 means free; above 0 it counts the owner's nested acquisitions. The inner lock
// guards these fields for a moment at a time and isn't held while a caller owns the mutex.
struct MutexObject {
  std::mutex lock;
  std::condition_variable released;
  std::thread::id owner;
  uint32_t depth = 0;
};
}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

// --- environment ---------------------------------------------------------------------------

namespace qel {
std::optional<std::string> GetEnv(const char* name) {
  if (name == nullptr) return std::nullopt;
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}
}  // namespace qel

// For the value "abc" a size of 3 returns 4 and copies nothing, while a size of 4 copies four
// bytes and returns 3. A set but empty variable also returns 0 when it fits, without touching the
// last error.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  auto value = qel::GetEnv(name);
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  // 0xFFFFFFFF itself is refused too, since length + 1 would wrap to 0.
  if (value->size() >= 0xFFFFFFFFu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  DWORD length = static_cast<DWORD>(value->size());
  if (buffer == nullptr || size <= length) return length + 1;
  std::memcpy(buffer, value->c_str(), length + 1);
  return length;
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The 1 lets setenv replace an existing value. Removing a variable that isn't set succeeds.
  int rc = value ? setenv(name, value, 1) : unsetenv(name);
  return rc == 0 ? TRUE : FALSE;
}

// --- files ---------------------------------------------------------------------------------

DWORD GetFileAttributesA(LPCSTR path) {
  struct stat st;
  // Every stat failure is reported as a missing file, whatever errno says.
  if (path == nullptr || *path == '\0' || stat(path, &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // NORMAL stands only alone: a directory with mode 0555 gives 0x10 | 0x01 = 0x11.
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// --- movable memory blocks -------------------------------------------------------------------

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  try {
    auto block = std::make_shared<GlobalBlock>();
    block->resize(bytes);
    HGLOBAL h = qel::AllocHandle(qel::HandleKind::GlobalMemory, std::move(block));
    if (h == 0) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

HGLOBAL GlobalReAlloc(HGLOBAL h, size_t bytes, UINT flags) {
  auto block = qel::LookupHandle<GlobalBlock>(h, qel::HandleKind::GlobalMemory);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  try {
    // The vector is resized in place, so the handle stays the same and other holders of the block
    // see the new size. If this throws, the old contents remain.
    block->resize(bytes);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return h;
}

// The pointer doesn't keep the block alive, as the shared reference taken here ends on return.
void* GlobalLock(HGLOBAL h) {
  auto block = qel::LookupHandle<GlobalBlock>(h, qel::HandleKind::GlobalMemory);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return block->empty() ? nullptr : block->data();
}

BOOL GlobalUnlock(HGLOBAL h) {
  if (!qel::IsHandleOfKind(h, qel::HandleKind::GlobalMemory)) SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;  // no lock count is kept: the block is always "unlocked" afterwards
}

size_t GlobalSize(HGLOBAL h) {
  auto block = qel::LookupHandle<GlobalBlock>(h, qel::HandleKind::GlobalMemory);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return block->size();
}

// Only the token is given up: a holder of the pointer from GlobalBlockBytes keeps the bytes alive.
HGLOBAL GlobalFree(HGLOBAL h) {
  if (h == 0) return 0;
  if (qel::CloseHandleToken(h, qel::HandleKind::GlobalMemory)) return 0;
  SetLastError(ERROR_INVALID_HANDLE);
  return h;
}

namespace qel::detail {
std::shared_ptr<GlobalBytes> GlobalBlockBytes(HGLOBAL block) {
  return LookupHandle<GlobalBytes>(block, HandleKind::GlobalMemory);
}
}  // namespace qel::detail

// --- interlocked counters and critical sections ---------------------------------------------

LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  LONG expected = comparand;
  // On a mismatch the builtin stores the current value in expected, so the old value is returned
  // either way. With target 5 and exchange 9, comparand 5 stores 9 and returns 5; comparand 4
  // stores nothing and returns 5.
  __atomic_compare_exchange_n(target, &expected, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
}

HANDLE CreateMutexA(void*, BOOL initialOwner, LPCSTR name) {
  if (name != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
    auto mutex = std::make_shared<MutexObject>();
    if (initialOwner) {
      mutex->owner = std::this_thread::get_id();
      mutex->depth = 1;
    }
    HANDLE h = qel::AllocHandle(qel::HandleKind::Mutex, std::move(mutex));
    if (h == 0) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  auto mutex = qel::LookupHandle<MutexObject>(object, qel::HandleKind::Mutex);
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> hold(mutex->lock);
  // This must come before the wait, or an owner locking again would wait for itself.
  if (mutex->depth > 0 && mutex->owner == self) {
    ++mutex->depth;
    return WAIT_OBJECT_0;
  }
  auto free = [&] { return mutex->depth == 0; };
  // INFINITE needs its own branch, as wait_for would take it as a finite number of milliseconds.
  // The predicate is checked again under the lock after each wake-up; a timeout of 0 just polls.
  if (milliseconds == INFINITE) {
    mutex->released.wait(hold, free);
  } else if (!mutex->released.wait_for(hold, std::chrono::milliseconds(milliseconds), free)) {
    return WAIT_TIMEOUT;
  }
  mutex->owner = self;
  mutex->depth = 1;
  return WAIT_OBJECT_0;
}

BOOL ReleaseMutex(HANDLE object) {
  auto mutex = qel::LookupHandle<MutexObject>(object, qel::HandleKind::Mutex);
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(mutex->lock);
  if (mutex->depth == 0 || mutex->owner != std::this_thread::get_id()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  // Only the outermost release frees the mutex. One waiter is woken because only one can take it.
  if (--mutex->depth == 0) {
    mutex->owner = std::thread::id();
    mutex->released.notify_one();
  }
  return TRUE;
}

// Accepts mutex handles only; memory blocks go through GlobalFree.
BOOL CloseHandle(HANDLE object) {
  if (qel::CloseHandleToken(object, qel::HandleKind::Mutex)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

void InitializeCriticalSection(CRITICAL_SECTION*) {}  // the mutex is ready from construction
void DeleteCriticalSection(CRITICAL_SECTION*) {}
// The mutex is recursive, so a thread may enter again but must leave as many times.
void EnterCriticalSection(CRITICAL_SECTION* section) { section->mutex.lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* section) { section->mutex.unlock(); }

namespace {
// Major 6 and minor 1 pack to 0x0106.
DWORD g_version = 6u | (1u << 8);
}  // namespace

DWORD GetVersion() { return g_version; }
void SetVersionForTest(BYTE major, BYTE minor) { g_version = major | (static_cast<DWORD>(minor) << 8); }
