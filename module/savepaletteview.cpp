// Save Palette View: one palette entry's session data into a session file through the save-file
// dialog.
#include "module/savepaletteview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "module/commands.h"
#include "module/modulemanager.h"
#include "platform/cstring.h"
#include "platform/filedialog.h"
#include "platform/kernel.h"
#include "platform/msgbox.h"
#include "resources/resourceids.h"

namespace lorimark {
namespace {

constexpr ULONG kEntryNameRoom = 1024;
constexpr char kSessionExtension[] = ".xr";
constexpr char kSessionPattern[] = "*.xr";

// Truncates the file before writing, so a failure can lose the old content. The fclose result
// counts because buffered bytes may only be written then.
HRESULT WriteInPlace(const std::string& path, const BYTE* bytes, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return E_FAIL;
  bool ok = size == 0 || std::fwrite(bytes, 1, size, file) == size;
  if (std::fclose(file) != 0) ok = false;
  return ok ? S_OK : E_FAIL;
}

bool WriteAll(int fd, const BYTE* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    // write may take fewer bytes than asked or be interrupted by a signal, so the loop carries on
    // from what was done.
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

mode_t CreationMode() {
  // umask can be read only by setting it, so the old mask is put back at once. A mask of 022 gives
  // 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string ProposedSessionFileName(const std::string& entryName) {
  std::string name = entryName;
  // Separators would make the name a path: "a/b" is proposed as "a_b".
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  return name;
}

// Writes a temporary file and renames it over the target, so a failed write leaves the old file
// intact. The in-place fallbacks do not give that guarantee.
HRESULT WriteSessionFile(const std::string& path, const BYTE* bytes, size_t size) {
  if (path.empty() || (size > 0 && bytes == nullptr)) return E_FAIL;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // A rename would replace a device or pipe with a plain file, so these are written directly.
  if (exists && !S_ISREG(st.st_mode)) return WriteInPlace(path, bytes, size);
  // Through a link the file it names is replaced, as an in-place write would have done.
  std::string target = path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    // A link whose target does not exist ends here, and the in-place write can create that target.
    if (real == nullptr) return WriteInPlace(path, bytes, size);
    target = real;
    std::free(real);
  }
  // The temporary file sits in the target's own folder because rename cannot cross file systems.
  std::string temporary = target + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  // A folder that takes no new names may still hold a writable file.
  if (fd < 0) return WriteInPlace(path, bytes, size);
  // mkstemp creates the file with owner-only access, so the old file's mode, or the usual one for
  // a new file, is set explicitly.
  bool ok = ::fchmod(fd, exists ? (st.st_mode & 07777) : CreationMode()) == 0 && WriteAll(fd, bytes, size);
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temporary.c_str());
  return ok ? S_OK : E_FAIL;
}

// A number of 0 titles the dialog with the entry's name; any other shows number and count. Cancel
// returns S_FALSE, so callers can tell it from a save.
HRESULT LorimarkModuleManager::SavePaletteViewToSessionFile(IPaletteObj* entry, int number, int count) {
  if (entry == nullptr) return E_FAIL;
  return qel::CatchToHResult([&]() -> HRESULT {
    char16_t nameRoom[kEntryNameRoom] = {};
    ULONG nameSize = kEntryNameRoom;
    if (FAILED(entry->GetName(&nameSize, nameRoom))) return E_FAIL;
    nameRoom[kEntryNameRoom - 1] = 0;
    const std::string name = qel::Utf16ToUtf8(nameRoom);

    CString filter;
    filter.FormatMessage(ModuleString(IDS_SESSION_FILE_FILTER).c_str(), kSessionPattern, kSessionPattern);
    // The name is an insert, never part of the format: a '%' in it stays a '%'.
    CString title;
    if (number == 0)
      title.FormatMessage(ModuleString(IDS_SAVE_SELECTED_ENTRY_TITLE).c_str(), name.c_str());
    else
      title.FormatMessage(ModuleString(IDS_SAVE_ENTRY_TITLE).c_str(), static_cast<int32_t>(number),
                          static_cast<int32_t>(count));

    const std::string proposed = ProposedSessionFileName(name);
    CFileDialog dialog(FALSE, kSessionExtension, proposed.c_str(),
                       OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, filter);
    // The dialog structure only borrows this pointer, so title must live until DoModal returns.
    dialog.m_ofn.lpstrTitle = title;
    const int button = dialog.DoModal();
    if (button == IDCANCEL) return S_FALSE;
    if (button != IDOK) return E_FAIL;
    const std::string path = dialog.GetPathName();
    CommandWaitCursor wait;

    qel::ComPtr<IAnnObj> annotation;
    if (FAILED(qel::QueryFace(entry, &annotation)) || !annotation) return E_FAIL;
    ULONG length = 0;
    if (FAILED(annotation->GetSessionDataLen(&length))) return E_FAIL;
    if (length == 0) return S_OK;
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[length]);
    if (!data) return E_FAIL;
    // Goes in as the buffer's size and comes back as the bytes filled. A smaller result shortens
    // the file, and a larger one is refused because it would read past the buffer.
    ULONG filled = length;
    if (FAILED(annotation->GetSessionData(data.get(), &filled)) || filled > length) return E_FAIL;
    return WriteSessionFile(path, data.get(), filled);
  });
}

}  // namespace lorimark
