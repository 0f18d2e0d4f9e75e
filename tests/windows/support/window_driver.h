// Drives programs and their windows from a test, as a person would: start a program,
// find its windows, read their texts, press buttons, wait for the exit code.
// Every wait is bounded; a program still running at the end of a wait is killed.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "core/string.h"

namespace bvtest {

using bv::String;

struct Process {
  HANDLE handle = nullptr;
  DWORD pid = 0;
};

// Starts `command_line` (working folder `cwd`, or the current one). Fails the test on error.
Process StartProcess(const String& command_line, const String& cwd = {});

struct ControlInfo {
  HWND hwnd;
  String class_name;
  int id;
  String text;
};

// Top-level visible windows of `pid`, optionally of a class and/or with a caption.
std::vector<HWND> TopWindows(DWORD pid, const String& class_name = {}, const String& caption = {});
// Waits up to `timeout_ms` for a top-level window of `pid`; null when none came.
HWND WaitForWindow(const Process& p, const String& class_name = {}, DWORD timeout_ms = 10000);

// Waits up to `timeout_ms` for a dialog of `pid` that waits for an answer: a message box or a
// wizard page, not the progress window that stays up while the installation runs.
HWND WaitForBox(const Process& p, DWORD timeout_ms = 10000);
// Goes on through the installer's wizard pages with what they propose (Next) until a
// message box comes; returns it, or null when the process ended or nothing came in time.
HWND PassPagesToMessageBox(const Process& p, DWORD timeout_ms = 20000);
// Whether `dialog` is the installer's progress window.
bool IsProgressWindow(HWND dialog);

String WindowText(HWND hwnd);
String ClassOf(HWND hwnd);
std::vector<ControlInfo> Controls(HWND dialog);
// The texts of the dialog's static controls joined with "\n" (what a message box says).
String StaticTexts(HWND dialog);
// Presses the button whose text (without '&') is `caption`; false when there is none.
bool PressButton(HWND dialog, const String& caption);

// Waits for the process to end and returns its exit code; kills it after `timeout_ms`
// and returns 0xDEAD when it had to.
DWORD WaitExit(Process& p, DWORD timeout_ms = 20000);

// Runs `command_line` to its end, answering every message box with its default button and
// collecting "caption: text" of each in `boxes`; returns the exit code.
DWORD RunAnsweringBoxes(const String& command_line, std::vector<String>* boxes, DWORD timeout_ms = 30000);

// Runs `command_line` to its end with no window interaction; returns the exit code.
DWORD RunAndWait(const String& command_line, DWORD timeout_ms = 20000);

// The whole content of a file (opened with read and write sharing), or "<missing>" when it
// cannot be opened.
std::string ReadWholeFile(const String& path);
// A text value of the Uninstall key of `product` (32-bit view): "<no key>" when there is no
// such key, "<none>" when the key has no such text value.
String UninstallKeyText(const String& product, const wchar_t* value);

// Paths of the build: the folder with the shipped binaries, inside Wine's Z: drive.
String BinDir();
String SourceDir();
String BuildDir();
// A Unix path as seen from Wine ("Z:\..."); a Windows path is returned unchanged.
String WinePath(const std::string& unix_path);
// Quotes a path for a command line.
String Quoted(const String& s);

}  // namespace bvtest
