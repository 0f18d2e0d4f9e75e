// Installers made by a test at run time: a project text (which may name the test's own
// loopback server) built with the builder library over a chosen engine.
#pragma once
#include <windows.h>

#include <fstream>
#include <string>

#include "builder/build.h"
#include "builder/project.h"
#include "core/win32/wide.h"
#include "window_driver.h"

namespace bvtest {

// The folder of the running test program (the windows tree's out/ folder).
inline bv::String TestProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  bv::String p = bv::S(path);
  return p.substr(0, p.find_last_of(u'\\'));
}

// Builds `project_text` over `engine` into `installer`; an empty text on success, else the
// builder's message.
inline std::string BuildInstallerAt(const std::string& project_text, const bv::String& engine,
                                    const bv::String& installer, bv::InstallerLayout* layout = nullptr) {
  bv::Project project;
  std::string error;
  if (!bv::ParseProject(project_text, "test.toml", project, error)) return error;
  bv::Bytes engine_bytes;
  if (!bv::ReadWholeFile(bv::ToUtf8(engine), engine_bytes, error)) return "engine: " + error;
  bv::Bytes out;
  if (!bv::BuildInstaller(project, engine_bytes, out, error, layout)) return error;
  HANDLE f = CreateFileW(bv::W(installer), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "cannot write the installer";
  DWORD written = 0;
  WriteFile(f, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  CloseHandle(f);
  return written == out.size() ? std::string() : "short write";
}

// A TOML string literal of `text` (backslashes and quotes escaped).
inline std::string TomlText(const bv::String& text) {
  std::string out = "\"";
  for (char c : bv::ToUtf8(text)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace bvtest
