// The plain extraction of every archive record (until the file phase proper exists).
#include <windows.h>
#include <shlobj.h>

#include "core/text_forms.h"
#include "core/win32/wide.h"
#include "install/error_text.h"
#include "install/extract_files.h"
#include "install/run_options.h"
#include "install/settings.h"
#include "install/variables.h"
#include "payload/container.h"

namespace bv {
namespace {

// Returns empty when the folder is unknown; FALSE asks that it not be created.
String SpecialFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE)) return {};
  return S(path);
}

struct Folders {
  String install, shared, fonts, system, uninstall;
};
// Filled by ExtractAllFiles before the first record; ExpandDestination reads them while each
// destination is resolved.
Folders g_folders;

// The run's variable expansion, with the folders of this extraction (the run state that
// holds them arrives with the run sequence).
String ExpandDestination(const String& text) {
  // A copy of the run's inputs with this extraction's folders put in their place.
  VariableInputs inputs = VariableInputsOfRun();
  inputs.install_folder = g_folders.install;
  inputs.shared_folder = g_folders.shared;
  inputs.uninstall_folder = g_folders.uninstall;
  String out = text;
  ExpandVariables(out, inputs, SystemSources());
  return out;
}

String DecodeName(const std::string& name) { return DecodePath(name); }

// Builds the chain from the outside in, recursing on the parent. For "C:\A\B", "C:\A" has its cut
// at 2, so recursion stops there; "C:\A" and then "C:\A\B" are created. An existing file anywhere
// in the chain gives false.
bool CreateFolderChain(const String& folder) {
  if (folder.empty()) return true;
  DWORD attributes = GetFileAttributesW(W(folder));
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  size_t cut = folder.find_last_of(u'\\');
  if (cut != String::npos && cut > 2 && !CreateFolderChain(folder.substr(0, cut))) return false;
  return CreateDirectoryW(W(folder), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// The paragraph for a folder that could not be made: localised string 25, the folder, the
// reason and the file that is therefore not installed.
String FolderFailure(const String& folder, const String& target) {
  String reason;
  // Read first, before the attribute queries below overwrite it.
  DWORD error = GetLastError();
  // Find the part of the chain that is a file.
  for (String part = folder; !part.empty();) {
    DWORD attributes = GetFileAttributesW(W(part));
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        reason = u"Cannot create folder because there is a file with the same name.";
      break;
    }
    size_t cut = part.find_last_of(u'\\');
    part = cut == String::npos ? String() : part.substr(0, cut);
  }
  if (reason.empty()) reason = SystemErrorText(error);
  return LocalizedString(25) + u" " + folder + u"\r\n" + reason + u"\r\n\r\nNot installed: " + target + u"\r\n\r\n";
}

bool WriteRecordFile(const String& path, const ArchiveRecord& r) {
  size_t cut = path.find_last_of(u'\\');
  // A path without a backslash creates no folders.
  if (cut != String::npos && !CreateFolderChain(path.substr(0, cut))) {
    AppendErrorText(FolderFailure(path.substr(0, cut), path));
    return false;
  }
  // Clears attributes such as read-only on an existing file so that CREATE_ALWAYS can replace it.
  SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
  HANDLE f = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    AppendErrorText(path + u"\r\n" + SystemErrorText(error) + u"\r\n\r\nNot installed: " + path + u"\r\n\r\n");
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < r.data.size()) {
    // Writes in pieces of at most 0x1000000 bytes so that each count fits a DWORD. A short write
    // ends the loop as a failure.
    DWORD piece = r.data.size() - done > 0x1000000 ? 0x1000000 : static_cast<DWORD>(r.data.size() - done);
    DWORD wrote = 0;
    ok = WriteFile(f, r.data.data() + done, piece, &wrote, nullptr) && wrote == piece;
    done += wrote;
  }
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(r.date[0]);
  st.wMonth = static_cast<WORD>(r.date[1]);
  st.wDay = static_cast<WORD>(r.date[2]);
  st.wHour = static_cast<WORD>(r.date[3]);
  st.wMinute = static_cast<WORD>(r.date[4]);
  st.wSecond = static_cast<WORD>(r.date[5]);
  FILETIME local, utc;
  // Stored dates are local times; a record without a date keeps the time of writing.
  if (ok && r.date[1] != 0 && SystemTimeToFileTime(&st, &local) && LocalFileTimeToFileTime(&local, &utc))
    SetFileTime(f, nullptr, nullptr, &utc);
  CloseHandle(f);
  if (!ok) {
    DWORD error = GetLastError();
    AppendErrorText(path + u"\r\n" + SystemErrorText(error) + u"\r\n\r\nNot installed: " + path + u"\r\n\r\n");
  }
  // Stored attributes are applied after closing, except 0xFFFFFFFF and 0, which leave the file
  // normal.
  if (ok && r.attributes != 0xFFFFFFFFu && r.attributes != 0) SetFileAttributesW(W(path), r.attributes);
  return ok;
}

// The status text and progress bar come with the progress window.
void ShowFileStatus(const String& /*text*/) {}
void SetFileProgress(int /*percent*/) {}
// Shown while NextArchiveRecord loads a record.
void ShowLoadingStatus() { ShowFileStatus(LocalizedString(29)); }

}  // namespace

// The folders must be set before the loop, because ExpandDestination reads them. Records are then
// read in archive order, each placed, written and filed into exactly one of the success lists or
// the failed list.
void ExtractAllFiles() {
  const InstallSettings& s = Settings();
  const Payload& payload = CurrentPayload();
  // A folder given on the command line wins over the product's default.
  g_folders.install = Options().install_folder.empty() ? s.default_install_path : Options().install_folder;
  g_folders.shared = JoinRecordPath(SpecialFolder(CSIDL_PROGRAM_FILES_COMMON), s.shared_path);
  g_folders.fonts = SpecialFolder(CSIDL_FONTS);
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  g_folders.system = S(system);
  // Without a subfolder setting, the uninstaller's folder is the installation folder itself.
  g_folders.uninstall =
      s.uninstall_subdir.empty() ? g_folders.install : JoinRecordPath(g_folders.install, s.uninstall_subdir);

  DestinationContext context;
  context.install_dir = g_folders.install;
  context.shared_dir = g_folders.shared;
  context.fonts_dir = g_folders.fonts;
  context.system_dir = g_folders.system;
  context.uninstall_dir = g_folders.uninstall;
  context.portable_shared_path = s.portable_shared_path;
  context.expand = &ExpandDestination;
  context.decode_name = &DecodeName;

  ExtractedFiles& lists = ExtractedFileLists();
  OpenArchive(s.archive_placement, (s.product_flags & 0x20) != 0);
  size_t count = payload.header.entry_sizes.size();
  for (size_t i = 0; i < count; ++i) {
    SetFileProgress(FilePhaseProgress(i, count));
    ArchiveRecord record;
    NextArchiveRecord(i, record, &ShowLoadingStatus);
    Destination destination;
    // A nonzero result from ResolveDestination is passed to CorruptError.
    if (int corrupt = ResolveDestination(record, context, destination)) CorruptError(corrupt);
    // Either condition hides the path, and localised string 54 is shown in its place.
    bool secret = (s.product_flags & (0x20000ull << 32)) != 0 || record.name == "b/0@+";
    ShowFileStatus(secret ? LocalizedString(54) : destination.path);
    // Only fonts without the permanent flag enter ProductFonts. The entry uses the file name after
    // the last backslash; with no backslash, cut+1 wraps to 0 and the whole path is used.
    if (record.kind == kKindFont && !(record.flags & kFilePermanent)) {
      size_t cut = destination.path.find_last_of(u'\\');
      lists.product_fonts += FontListEntry(DecodePath(record.info), destination.path.substr(cut + 1));
    }
    // Each destination lands in exactly one list: its kind's list on success, the failed list
    // otherwise.
    if (WriteRecordFile(destination.path, record))
      lists.by_kind[record.kind].push_back(destination.path);
    else
      lists.failed.push_back(destination.path);
  }
  CloseArchive();
}

}  // namespace bv
