// Running a batch of the installation data through the command interpreter.
#include <windows.h>

#include "core/path.h"
#include "core/text_forms.h"
#include "core/win32/wide.h"
#include "install/batch/batch.h"
#include "install/batch/process.h"
#include "install/places/folder_sources.h"
#include "install/places/os_version.h"
#include "install/places/variables.h"
#include "install/records/install_log.h"
#include "install/records/record_file.h"
#include "install/run/run_options.h"
#include "install/run/run_state.h"
#include "ui/message_box.h"

namespace bv {
namespace {

// The system's sources without the environment expansion that ExpandVariables ends with:
// a batch receives each variable's value as it is, not with environment names inside it
// expanded (the interpreter's own environment is there for that).
class UnexpandedSources : public FolderSources {
 public:
  // Keeps a reference to the system sources, so that object must outlive this wrapper. In
  // VariableValues both live only for the one call.
  explicit UnexpandedSources(FolderSources& system) : s_(system) {}
  String ShellFolder(int csidl) override { return s_.ShellFolder(csidl); }
  String KnownFolderPath(KnownFolder id) override { return s_.KnownFolderPath(id); }
  String RegistryText(RegistryRoot root, StringView key, StringView value, size_t max_chars) override {
    return s_.RegistryText(root, key, value, max_chars);
  }
  String EnvironmentValue(StringView name) override { return s_.EnvironmentValue(name); }
  // Declines every expansion request and leaves the output untouched. Every other member forwards
  // unchanged to the wrapped sources.
  bool ExpandEnvironment(StringView, size_t, String&) override { return false; }
  String WindowsFolder() override { return s_.WindowsFolder(); }
  String SystemFolder() override { return s_.SystemFolder(); }
  String TempPath() override { return s_.TempPath(); }
  String UserName() override { return s_.UserName(); }
  bool FolderExists(StringView path) override { return s_.FolderExists(path); }
  void CreateFolder(StringView path) override { s_.CreateFolder(path); }
  const OsVersionInfo& Os() override { return s_.Os(); }
  bool IsServerR2() override { return s_.IsServerR2(); }
  String InstallerPath() override { return s_.InstallerPath(); }
  bool IsRemoteDrive(char16_t letter) override { return s_.IsRemoteDrive(letter); }

 private:
  FolderSources& s_;
};

// Builds one value per BatchVariableLines entry, in that same order, because BatchEnvironment
// pairs values with lines by position. A line named N becomes the text "%N%", which is expanded
// against the run's inputs; a name the expansion does not know stays as written.
std::vector<String> VariableValues() {
  UnexpandedSources sources(SystemSources());
  const VariableInputs inputs = VariableInputsOfRun();
  std::vector<String> values;
  for (const BatchVariableLine& line : BatchVariableLines()) {
    String text = u"%" + String(line.name) + u"%";
    ExpandVariables(text, inputs, sources);
    values.push_back(text);
  }
  return values;
}

bool IsFolder(const String& path) {
  // An unset installation folder counts as missing, so BatchFolder falls back to the temporary
  // folder.
  if (path.empty()) return false;
  DWORD attributes = GetFileAttributesW(W(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Rejects a folder that carries the interpreter's name as well as a path that does not exist.
bool IsFile(const String& path) {
  DWORD attributes = GetFileAttributesW(W(path));
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

String WithoutTrailingSeparator(String path) {
  while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  return path;
}

// The installation folder when it exists, else the temporary folder.
String BatchFolder() {
  // This folder receives the batch and capture files and also serves as the interpreter's working
  // folder.
  const String& install = CurrentRun().install_folder;
  if (IsFolder(install)) return WithoutTrailingSeparator(install);
  return WithoutTrailingSeparator(SystemSources().TemporaryFolder());
}

String ShortPath(const String& path) {
  // If MAX_PATH+1 is too small, GetShortPathNameW returns the size it needs, terminator included,
  // and the call is repeated with that size. On any failure the long path is used unchanged.
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  DWORD n = GetShortPathNameW(W(path), buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n > buffer.size()) {
    buffer.resize(n + 1);
    n = GetShortPathNameW(W(path), buffer.data(), static_cast<DWORD>(buffer.size()));
  }
  if (n == 0 || n >= buffer.size()) return path;
  return S(buffer.data(), n);
}

String StatusTextOf(int status) { return FromUtf8(StatusText(status)); }

// A message box appears only in interactive runs; the text goes to the install log either way.
void ReportFailure(const String& text, bool automatic) {
  if (!automatic) ShowMessage(text, u"Error", MessageIcon::kError);
  LogStringWide(text + u"\r\n");
}

}  // namespace

bool RunBatch(const std::string& text, const char* title, bool hidden) {
  // An empty batch writes no file, logs nothing and counts as success.
  if (text.empty()) return true;
  const RunOptions& options = Options();
  // Automatic or silent runs show no message boxes. They also strip pause lines (automatic ||
  // hidden below), so the run never waits at a pause nobody sees.
  const bool automatic = options.automatic || options.silent;
  if (options.silent) hidden = true;
  if (title) LogText8(std::string("\r\nRunning ") + title + "...\r\n");

  const String interpreter = FindCommandInterpreter();
  if (!IsFile(interpreter)) {
    LogStringWide(u"The CLI " + interpreter + u" does not exist!\r\n");
    return false;
  }

  const OsVersionInfo& os = CurrentOsVersion();
  // The variable values are read afresh at every call, so a batch sees the run's current folders.
  std::string bytes = ComposeBatchFile(BatchEnvironment(VariableValues()), text, automatic || hidden,
                                       BatchConsoleTakesUtf8(os.platform_id, os.major, os.minor));
  const String folder = BatchFolder();
  const String batch = JoinPath(folder, u"SETUPBAT.BAT");
  int status = WriteWholeFile(batch, bytes);
  if (!StatusIsSuccess(status)) {
    ReportFailure(u"Unable to create batch file \"" + batch + u"\".\r\n\r\n" + StatusTextOf(status), automatic);
    return false;
  }

  String command = ShortPath(batch);
  String capture;
  // The capture file is created empty before the run, and the output is redirected into it by its
  // short path. If it cannot be created, the batch still runs, only without capture.
  if (title) {
    capture = JoinPath(folder, u"qz_batch.log");
    status = WriteWholeFile(capture, {});
    if (StatusIsSuccess(status)) {
      command += u" > " + ShortPath(capture);
    } else {
      LogStringWide(u"Failed to create batch output capture file.  " + StatusTextOf(status) + u"\r\n");
      capture.clear();
    }
  }
  // With a capture, the command always contains blanks (" > "), so the batch and its redirection
  // are then quoted together as one string.
  if (command.find(u' ') != String::npos) command = u"\"" + command + u"\"";
  const String command_line = u"\"" + interpreter + u"\" /c " + command;

  // Clears the error code so that GetLastError after a failed start reports only RunProcess's own
  // failure, which Run restores after its message box.
  SetLastError(0);
  // Waiting is required because the capture is read and both files are deleted as soon as this
  // returns. Pumping keeps the installer's windows responsive meanwhile.
  uint32_t flags = kProcessWait | kProcessPumpMessages | (hidden ? static_cast<uint32_t>(kProcessHidden) : 0u);
  // The batch's exit code is ignored; only a failure to start counts as failure.
  const bool started = RunProcess(command_line, flags, folder) != kProcessNotStarted;
  if (!started) {
    DWORD error = GetLastError();
    ReportFailure(u"Unable to launch batch file \"" + batch + u"\".\r\n" + SystemErrorText(error) +
                      u"\r\nCommand line: " + command_line,
                  automatic);
  } else if (!capture.empty()) {
    std::string output;
    int read_status = 0;
    if (ReadWholeFile(capture, output, read_status)) {
      // Strips trailing blanks, tabs and line breaks. Output that is empty after stripping is not
      // logged.
      while (!output.empty() && (output.back() == ' ' || output.back() == '\t' || output.back() == '\r' ||
                                 output.back() == '\n'))
        output.pop_back();
      if (!output.empty()) LogUtf8(output + "\r\n\r\n");
    }
  }
  // Both files are removed whether or not the interpreter started.
  if (!capture.empty()) DeleteFileW(W(capture));
  DeleteFileW(W(batch));
  return started;
}

}  // namespace bv
