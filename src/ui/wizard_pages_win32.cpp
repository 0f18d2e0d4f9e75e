// The pages an interactive installation shows before it changes the system.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include "core/win32/wide.h"
#include "install/places/product_folders.h"
#include "install/run/run_options.h"
#include "install/run/settings.h"
#include "payload/container.h"
#include "ui/background_window.h"
#include "ui/message_box.h"
#include "ui/wizard.h"
#include "ui/wizard_dialog_win32.h"
#include "ui/wizard_rules.h"
#include "ui/wizard_text_win32.h"

namespace bv {
namespace {

enum StyleSlot { kGreetingStyle, kLanguageStyle, kLicenceStyle, kReadmeStyle, kFolderStyle, kStartMenuStyle };

// Returns the style stored for one page; the slot's position in StyleSlot is the index into
// dialog_styles, so the enumerators must keep that array's order.
uint32_t StyleOf(StyleSlot slot) { return Settings().dialog_styles[slot]; }
// Shifts first and masks second, so `bit` tests the upper 32 bits of product_flags: HighFlag(0x20)
// tests bit 37 of the whole value.
bool HighFlag(uint32_t bit) { return (Settings().product_flags >> 32 & bit) != 0; }
bool Flag2(uint32_t bit) { return (Settings().product_flags2 & bit) != 0; }

// What every page procedure gets: its set-up and a place for its answer.
struct Page {
  // A Page lives on the stack of the Show* function that runs the dialog and outlives it, because
  // ShowDialog returns only after the page ends; its address travels as the dialog's LPARAM.
  PageSetup setup;
  // Holds the proposal before the page runs and the edit's text once Next ends it; Cancel leaves
  // it untouched.
  String value;    // the edit's text (folder, start-menu name)
  // The list box index read when the language page ends; -1 when nothing was selected.
  int selection = -1;
  // Points at text the caller owns, which must stay alive while the page is shown.
  const Bytes* text = nullptr;  // licence or readme
  // When set, Next stays disabled until the text has been scrolled to its end.
  bool forced_scroll = false;
};

// Null for any message that arrives before WM_INITDIALOG has stored the pointer with Attach.
Page* PageOf(HWND dialog) { return reinterpret_cast<Page*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

Page* Attach(HWND dialog, LPARAM lparam) {
  SetWindowLongPtrW(dialog, DWLP_USER, lparam);
  return reinterpret_cast<Page*>(lparam);
}

// Escape and the Cancel button end a page the same way.
int CommandId(WPARAM wparam) {
  // Escape and the close box send IDCANCEL, which is mapped here, so every procedure only has to
  // test kIdCancel.
  int id = LOWORD(wparam);
  return id == IDCANCEL ? kIdCancel : id;
}

// ---- Language.

PageSetup LanguageSetup() {
  PageSetup s;
  // Also used to rebuild the texts after a change of language, so every string is read again by
  // LocalizedString.
  s.variant = TemplateVariant(StyleOf(kLanguageStyle));
  s.title = LocalizedString(94);
  s.header_title = LocalizedString(114);
  s.main_text = LocalizedString(82);
  s.next_label = LocalizedString(48);
  s.cancel_label = LocalizedString(49);
  s.focus_id = kIdLanguageList;
  return s;
}

INT_PTR CALLBACK LanguageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  INT_PTR result = 0;
  if (HandlePageMessage(dialog, message, wparam, lparam, result)) return result;
  Page* page = PageOf(dialog);
  switch (message) {
    case WM_INITDIALOG: {
      // HandlePageMessage ran first, but the dialog's user data is only set here.
      page = Attach(dialog, lparam);
      HWND list = GetDlgItem(dialog, kIdLanguageList);
      for (const String& name : Settings().languages) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(name)));
      // Preselects the language ShowLanguagePage chose before the dialog was created.
      SendMessageW(list, LB_SETCURSEL, Settings().current_language, 0);
      SetUpPage(dialog, page->setup);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = CommandId(wparam);
      if (id == kIdLanguageList && HIWORD(wparam) == LBN_SELCHANGE) {
        LRESULT sel = SendDlgItemMessageW(dialog, kIdLanguageList, LB_GETCURSEL, 0, 0);
        if (sel >= 0) {
          // The language changes at once, before the page ends, so the rebuilt texts appear in the
          // new language; ChosenLanguage clamps the index.
          Settings().current_language = ChosenLanguage(static_cast<int>(sel), Settings().languages.size());
          PageSetup again = LanguageSetup();
          SetPageTexts(dialog, again);
        }
        return TRUE;
      }
      // A double-click in the list acts like Next; both Next and Cancel record the selection, but
      // ShowLanguagePage applies it only when the dialog did not fail.
      if ((id == kIdLanguageList && HIWORD(wparam) == LBN_DBLCLK) || id == kIdNext || id == kIdCancel) {
        page->selection = static_cast<int>(SendDlgItemMessageW(dialog, kIdLanguageList, LB_GETCURSEL, 0, 0));
        // Ends with kIdNext for a double-click as well, so callers see only kIdNext or kIdCancel.
        EndDialog(dialog, id == kIdCancel ? kIdCancel : kIdNext);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

String UserLanguageName() {
  wchar_t name[128] = {};
  // Returns an empty name when the query fails; InitialLanguage then falls back to English or the
  // first language.
  if (!GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SNATIVELANGNAME, name, 128)) return {};
  return S(name);
}

// ---- Greeting.

INT_PTR CALLBACK GreetingProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  INT_PTR result = 0;
  if (HandlePageMessage(dialog, message, wparam, lparam, result)) return result;
  switch (message) {
    case WM_INITDIALOG: {
      Page* page = Attach(dialog, lparam);
      SetUpPage(dialog, page->setup);
      HWND link = GetDlgItem(dialog, kIdLink);
      // Some templates have no link control; the link is then skipped.
      if (link) {
        // With no configured address the link is hidden and disabled, so it can neither be seen
        // nor reached with the keyboard.
        if (Settings().link_text.empty()) {
          ShowWindow(link, SW_HIDE);
          EnableWindow(link, FALSE);
        } else {
          // LinkMarkup turns the first <a> of the localized text into a link to the configured
          // address, which ShellExecuteW opens on a click or Enter.
          SetWindowTextW(link, W(LinkMarkup(LocalizedString(105), Settings().link_text)));
        }
      }
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lparam);
      // A click and Enter on the link are handled the same way.
      if (header->idFrom == kIdLink && (header->code == NM_CLICK || header->code == NM_RETURN)) {
        auto* link = reinterpret_cast<NMLINK*>(lparam);
        ShellExecuteW(dialog, L"open", link->item.szUrl, nullptr, nullptr, SW_SHOWNORMAL);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND: {
      int id = CommandId(wparam);
      if (id == kIdNext || id == kIdCancel) EndDialog(dialog, id);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// ---- Password.

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  INT_PTR result = 0;
  if (HandlePageMessage(dialog, message, wparam, lparam, result)) return result;
  switch (message) {
    case WM_INITDIALOG: {
      Page* page = Attach(dialog, lparam);
      SetUpPage(dialog, page->setup);
      // The label is set after SetUpPage so this text is the one that stays.
      SetDlgItemTextW(dialog, kIdPasswordLabel, W(LocalizedString(27)));
      // Limits the entry to 64 characters.
      SendDlgItemMessageW(dialog, kIdPassword, EM_LIMITTEXT, 64, 0);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = CommandId(wparam);
      if (id == kIdCancel) {
        EndDialog(dialog, kIdCancel);
      } else if (id == kIdNext) {
        String typed = ControlText(dialog, kIdPassword);
        // The comparison is exact and case-sensitive.
        if (typed == Settings().install_password) {
          EndDialog(dialog, kIdNext);
        } else {
          // The half-second wait runs on the UI thread, so the page does not respond during it.
          Sleep(500);
          ShowMessage(LocalizedString(102), LocalizedString(21), MB_ICONERROR, dialog);
          MSG msg;
          // Dispatches at most 100 messages still waiting after the message box, sending keyboard
          // messages through the dialog first, and then puts the focus back into the edit with its
          // whole text selected for retyping.
          for (int i = 0; i < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            if (IsDialogMessageW(dialog, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
          }
          HWND edit = GetDlgItem(dialog, kIdPassword);
          SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
          SendMessageW(edit, EM_SETSEL, 0, -1);
        }
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// ---- Licence and readme.

INT_PTR CALLBACK TextPageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  INT_PTR result = 0;
  // Runs before HandlePageMessage, which handles WM_DESTROY itself and would return before the
  // switch.
  if (message == WM_DESTROY) ReleaseTextView(dialog);
  if (HandlePageMessage(dialog, message, wparam, lparam, result)) return result;
  Page* page = PageOf(dialog);
  switch (message) {
    case WM_INITDIALOG: {
      page = Attach(dialog, lparam);
      SetUpPage(dialog, page->setup);
      ShowTextInView(dialog, *page->text);
      ConnectButtonsToText(dialog);
      // A one-shot timer hides the caret of the text view once the page has settled.
      SetTimer(dialog, kHideCaretTimer, 100, nullptr);
      HWND focus = GetDlgItem(dialog, kIdNext);
      // When scrolling is required, Next starts disabled and is checked at once; text short enough
      // to fit in view enables it immediately, otherwise the focus and default button move to
      // Cancel.
      if (page->forced_scroll) {
        EnableWindow(focus, FALSE);
        SetTimer(dialog, kScrollCheckTimer, 200, nullptr);
        CheckScrolledToEnd(dialog);
        if (!IsWindowEnabled(focus)) focus = GetDlgItem(dialog, kIdCancel);
      }
      // The focus goes to a button, so that the text stays at its top (an edit that takes
      // the focus from the dialog selects everything and scrolls to its end).
      SendMessageW(dialog, DM_SETDEFID, GetDlgCtrlID(focus), 0);
      SetFocus(focus);
      // FALSE because the focus was set above; TRUE would let the dialog manager move it.
      return FALSE;
    }
    case WM_TIMER:
      if (wparam == kHideCaretTimer) {
        KillTimer(dialog, kHideCaretTimer);
        HideCaret(GetDlgItem(dialog, kIdText));
      } else if (wparam == kScrollCheckTimer) {
        CheckScrolledToEnd(dialog);
      }
      return TRUE;
    case WM_NOTIFY:
      return HandleTextViewNotify(dialog, reinterpret_cast<NMHDR*>(lparam));
    case WM_COMMAND: {
      int id = CommandId(wparam);
      // `page` is tested because an EN_VSCROLL may arrive before WM_INITDIALOG has attached it.
      if (id == kIdText && HIWORD(wparam) == EN_VSCROLL && page && page->forced_scroll) {
        CheckScrolledToEnd(dialog);
        return TRUE;
      }
      if (id == kIdNext || id == kIdCancel) {
        // Next is ignored while disabled, so Enter on a default button cannot skip the required
        // scrolling.
        if (id == kIdNext && !IsWindowEnabled(GetDlgItem(dialog, kIdNext))) return TRUE;
        EndDialog(dialog, id);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Shows one text page; false when the user declined it.
bool ShowTextPage(bool licence, const Bytes& text) {
  Page page;
  PageSetup& s = page.setup;
  s.variant = TemplateVariant(StyleOf(licence ? kLicenceStyle : kReadmeStyle));
  s.title = LocalizedString(licence ? 44 : 50);
  s.main_text = LocalizedString(licence ? 47 : 51);
  s.next_label = LocalizedString(licence ? 45 : 48);
  s.cancel_label = LocalizedString(licence ? 46 : 49);
  page.text = &text;
  // Forced scrolling applies only to the licence, and only when flag bit 0x800000 of the second
  // flag set is on.
  page.forced_scroll = licence && Flag2(0x800000);
  String name = TemplateName(licence ? u"LICENSEDLG" : u"READMEDLG", StyleOf(licence ? kLicenceStyle : kReadmeStyle));
  // Only kIdCancel counts as declining; a dialog that could not be shown (-1) does not.
  return ShowDialog(name, nullptr, TextPageProc, reinterpret_cast<LPARAM>(&page)) != kIdCancel;
}

// ---- Must uninstall.

INT_PTR CALLBACK SimplePageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  INT_PTR result = 0;
  if (HandlePageMessage(dialog, message, wparam, lparam, result)) return result;
  switch (message) {
    case WM_INITDIALOG: {
      Page* page = Attach(dialog, lparam);
      SetUpPage(dialog, page->setup);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = CommandId(wparam);
      if (id == kIdNext || id == kIdCancel) EndDialog(dialog, id);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// ---- Installation folder and start menu.

// The bytes the installation needs on the drive of `folder`, as the run's folder check
// counts them (whole clusters of the drive).
uint64_t SpaceNeeded(const String& folder) {
  // 4096 is used when the folder has no drive letter or the drive cannot be queried.
  uint64_t cluster = 4096;
  if (folder.size() >= 2 && folder[1] == u':') {
    String root = folder.substr(0, 2) + u"\\";
    DWORD spc = 0, bps = 0, free_clusters = 0, total = 0;
    if (GetDiskFreeSpaceW(W(root), &spc, &bps, &free_clusters, &total) && spc && bps)
      cluster = static_cast<uint64_t>(spc) * bps;
  }
  const Payload& payload = CurrentPayload();
  uint64_t need = payload.installer_size;
  for (int32_t size : payload.header.entry_sizes)
    if (size > 0) need += (static_cast<uint64_t>(size) + cluster - 1) / cluster * cluster;
  return need + Settings().extra_disk_space;
}

// "12,345 KB" with the user's digit grouping.
String SizeText(uint64_t bytes) {
  // Rounds up to whole kilobytes: 12,345,678 bytes give (12,345,678 + 1023) / 1024 = 12,057, shown
  // as "12,057 KB" with a comma separator; zero bytes give "0 KB".
  String digits = FromUInt((bytes + 1023) / 1024);
  wchar_t grouped[64] = {};
  NUMBERFMTW format{};
  wchar_t decimal[8] = L".", thousand[8] = L",";
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, 8);
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousand, 8);
  format.NumDigits = 0;
  format.LeadingZero = 0;
  format.Grouping = 3;
  format.lpDecimalSep = decimal;
  format.lpThousandSep = thousand;
  format.NegativeOrder = 1;
  // When formatting fails the digits are shown ungrouped.
  if (GetNumberFormatW(LOCALE_USER_DEFAULT, 0, W(digits), &format, grouped, 64) > 0) digits = S(grouped);
  return digits + u" KB";
}

void RefreshSpaceLines(HWND dialog) {
  // The space lines are only shown with flag bit 0x400000 of the second flag set; FolderProc hides
  // both controls otherwise.
  if (!Flag2(0x400000)) return;
  String folder = ControlText(dialog, kIdEdit);
  String need = LocalizedString(92);
  ReplaceAll(need, u"%s", SizeText(SpaceNeeded(folder)));
  SetDlgItemTextW(dialog, kIdSpaceNeeded, W(need));
  String free_line;
  // The free-space line needs a drive letter before the colon; without one, or when the query
  // fails, the line is empty and hidden, while the needed-space line is always filled.
  if (folder.size() >= 2 && folder[1] == u':' &&
      ((folder[0] >= u'A' && folder[0] <= u'Z') || (folder[0] >= u'a' && folder[0] <= u'z'))) {
    ULARGE_INTEGER free_bytes{};
    String root = folder.substr(0, 2) + u"\\";
    if (GetDiskFreeSpaceExW(W(root), &free_bytes, nullptr, nullptr)) {
      free_line = LocalizedString(93);
      ReplaceAll(free_line, u"%s", SizeText(free_bytes.QuadPart));
    }
  }
  SetDlgItemTextW(dialog, kIdSpaceFree, W(free_line));
  ShowWindow(GetDlgItem(dialog, kIdSpaceFree), free_line.empty() ? SW_HIDE : SW_SHOW);
}

// The folder picker; true with the chosen folder in `chosen`.
bool BrowseForFolder(HWND owner, const String& title, String& chosen) {
  BROWSEINFOW info{};
  wchar_t display[MAX_PATH] = {};
  info.hwndOwner = owner;
  info.pszDisplayName = display;
  info.lpszTitle = W(title);
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  // High flag bit 0x20 switches to the resizable picker with an edit box for typing a path.
  if (HighFlag(0x20)) info.ulFlags |= BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
  PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
  if (!list) return false;
  wchar_t path[MAX_PATH] = {};
  // The item list is freed whether or not it maps to a file-system path; `chosen` changes only on
  // success.
  bool ok = SHGetPathFromIDListW(list, path) != FALSE;
  CoTaskMemFree(list);
  if (ok) chosen = S(path);
  return ok;
}

// The folder and start-menu pages: a path edit with its Browse button.
void SetUpEditPage(HWND dialog, const Page& page) {
  SetUpPage(dialog, page.setup);
  SetDlgItemTextW(dialog, kIdBrowse, W(LocalizedString(52)));
  // Runs after the Browse label is set so the button is widened to fit the localized text.
  FitButtons(dialog);
  // 259 characters leaves room for the terminator in a MAX_PATH buffer.
  SendDlgItemMessageW(dialog, kIdEdit, EM_LIMITTEXT, 259, 0);
  String text = page.value;
  // Setting the text makes the edit send EN_CHANGE, which refreshes the space lines or the Next
  // button through the procedures below.
  SetDlgItemTextW(dialog, kIdEdit, W(text));
}

INT_PTR CALLBACK FolderProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  INT_PTR result = 0;
  if (HandlePageMessage(dialog, message, wparam, lparam, result)) return result;
  Page* page = PageOf(dialog);
  switch (message) {
    case WM_INITDIALOG: {
      page = Attach(dialog, lparam);
      SetUpEditPage(dialog, *page);
      if (!Flag2(0x400000)) {
        ShowWindow(GetDlgItem(dialog, kIdSpaceNeeded), SW_HIDE);
        ShowWindow(GetDlgItem(dialog, kIdSpaceFree), SW_HIDE);
      }
      RefreshSpaceLines(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = CommandId(wparam);
      // The lines follow every change of the edit, including the text a Browse answer puts there.
      if (id == kIdEdit && HIWORD(wparam) == EN_CHANGE) {
        RefreshSpaceLines(dialog);
      } else if (id == kIdBrowse) {
        String chosen;
        if (BrowseForFolder(dialog, LocalizedString(11), chosen)) SetDlgItemTextW(dialog, kIdEdit, W(chosen));
      } else if (id == kIdNext) {
        page->value = ControlText(dialog, kIdEdit);
        EndDialog(dialog, kIdNext);
      } else if (id == kIdCancel) {
        EndDialog(dialog, kIdCancel);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK StartMenuProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  INT_PTR result = 0;
  if (HandlePageMessage(dialog, message, wparam, lparam, result)) return result;
  Page* page = PageOf(dialog);
  switch (message) {
    case WM_INITDIALOG: {
      page = Attach(dialog, lparam);
      SetUpEditPage(dialog, *page);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = CommandId(wparam);
      if (id == kIdEdit && HIWORD(wparam) == EN_CHANGE) {
        // Next is enabled only while the name passes IsValidStartMenuName, so an invalid name
        // cannot end the page.
        EnableWindow(GetDlgItem(dialog, kIdNext), IsValidStartMenuName(ControlText(dialog, kIdEdit)));
      } else if (id == kIdBrowse) {
        String chosen;
        if (BrowseForFolder(dialog, LocalizedString(88), chosen)) {
          // A folder inside the Programs menu is named relative to it.
          String programs = ProgramsMenuFolder();
          // A folder below the Programs menu keeps its path relative to it: with programs
          // "C:\Menu\Programs", "C:\Menu\Programs\Tools\App" becomes "Tools\App"; any other
          // folder, and the Programs folder itself, keeps only its last part, so "D:\Apps\Tools"
          // becomes "Tools".
          if (!programs.empty() && chosen.size() > programs.size() + 1 &&
              EqualsIgnoreCaseInvariant(StringView(chosen).substr(0, programs.size()), programs) &&
              chosen[programs.size()] == u'\\')
            chosen = chosen.substr(programs.size() + 1);
          else if (size_t cut = chosen.rfind(u'\\'); cut != String::npos)
            chosen = chosen.substr(cut + 1);
          SetDlgItemTextW(dialog, kIdEdit, W(chosen));
        }
      } else if (id == kIdNext) {
        // Ignores Next while the button is disabled, so a command that does not come from a click
        // cannot end the page with an invalid name.
        if (!IsWindowEnabled(GetDlgItem(dialog, kIdNext))) return TRUE;
        page->value = ControlText(dialog, kIdEdit);
        EndDialog(dialog, kIdNext);
      } else if (id == kIdCancel) {
        EndDialog(dialog, kIdCancel);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

bool ShowLanguagePage() {
  InstallSettings& s = Settings();
  // With one language or none the page is skipped and the current language stays.
  if (s.languages.size() <= 1) return true;
  s.current_language = InitialLanguage(s.languages, UserLanguageName());
  Page page;
  page.setup = LanguageSetup();
  // The initial language is chosen before the dialog so the list and all texts start in it.
  INT_PTR answer = ShowDialog(TemplateName(u"LANGUAGEDLG", StyleOf(kLanguageStyle)), nullptr, LanguageProc,
                              reinterpret_cast<LPARAM>(&page));
  if (answer == kIdCancel) CancelInstallation();
  // On -1 the initial language chosen above is kept.
  if (answer != -1) s.current_language = ChosenLanguage(page.selection, s.languages.size());
  // The background window is redrawn so its texts follow the language that was chosen.
  RefreshBackgroundWindow();
  return true;
}

bool ShowGreetingPage() {
  uint32_t style = StyleOf(kGreetingStyle);
  String text = LocalizedString(1);
  // Style 0 shows the greeting as an OK/Cancel message box rather than a page.
  if (style == 0) {
    if (ShowMessage(text, LocalizedString(65), MB_OKCANCEL) != IDOK) CancelInstallation();
    return true;
  }
  Page page;
  PageSetup& s = page.setup;
  s.variant = TemplateVariant(style);
  s.title = LocalizedString(65);
  // The variant-3 template gets two leading blank lines in front of the greeting text.
  s.main_text = s.variant == 3 ? u"\r\n\r\n" + text : text;
  s.next_label = LocalizedString(48);
  s.cancel_label = LocalizedString(49);
  INT_PTR answer = ShowDialog(TemplateName(u"GREETINGDLG", style), nullptr, GreetingProc, reinterpret_cast<LPARAM>(&page));
  if (answer == -1) {
    MessageBoxW(nullptr, L"Failed to create the dialog.", L"Fatal Error", MB_OK | MB_ICONERROR);
    CancelInstallation();
  }
  // Anything but Next cancels, including Cancel and a failed dialog.
  if (answer != kIdNext) CancelInstallation();
  return true;
}

bool ShowPasswordPage() {
  // Without a configured password the page is skipped.
  if (Settings().install_password.empty()) return true;
  Page page;
  PageSetup& s = page.setup;
  // The password page always uses variant 2 and the fixed ENTERPASSWORD template, whatever the
  // styles say.
  s.variant = 2;
  s.title = LocalizedString(75);
  s.main_text = LocalizedString(76);
  s.next_label = u"OK";
  s.cancel_label = LocalizedString(49);
  s.focus_id = kIdPassword;
  if (ShowDialog(u"ENTERPASSWORD", nullptr, PasswordProc, reinterpret_cast<LPARAM>(&page)) != kIdNext)
    CancelInstallation();
  return true;
}

bool ShowLicenceAndReadmePages() {
  const InstallSettings& s = Settings();
  size_t language = s.current_language;
  // A page is shown only when the current language has a non-empty text; the licence comes before
  // the readme.
  if (language < s.license_texts.size() && !s.license_texts[language].empty() &&
      !ShowTextPage(true, s.license_texts[language]))
    CancelInstallation();
  if (language < s.readme_texts.size() && !s.readme_texts[language].empty() &&
      !ShowTextPage(false, s.readme_texts[language]))
    CancelInstallation();
  return true;
}

bool ShowMustUninstallPage() {
  Page page;
  PageSetup& s = page.setup;
  s.variant = 2;
  s.title = LocalizedString(21);
  s.main_text = LocalizedString(9);
  s.next_label = LocalizedString(104);
  s.cancel_label = LocalizedString(49);
  if (ShowDialog(u"MUSTUNINSTALL", nullptr, SimplePageProc, reinterpret_cast<LPARAM>(&page)) != kIdNext)
    CancelInstallation();
  return true;
}

namespace {

// The folder and start-menu pages: `value` is proposed in the edit and receives the answer;
// Cancel cancels the installation.
void ShowPathPage(const char16_t* base_name, StyleSlot style_index, int title, int main_text, DLGPROC proc, String& value) {
  Page page;
  PageSetup& s = page.setup;
  s.variant = TemplateVariant(StyleOf(style_index));
  s.title = LocalizedString(title);
  s.main_text = LocalizedString(main_text);
  s.next_label = LocalizedString(90);
  s.cancel_label = LocalizedString(49);
  s.focus_id = kIdEdit;
  // The edit starts with the caller's value, and the answer is copied back below; because
  // Page::value changes only on Next, a cancelled page leaves `value` as it was.
  page.value = value;
  if (ShowDialog(TemplateName(base_name, StyleOf(style_index)), nullptr, proc, reinterpret_cast<LPARAM>(&page)) != kIdNext)
    CancelInstallation();
  value = page.value;
}

}  // namespace

bool ShowFolderPage(String& folder) {
  ShowPathPage(u"CHOOSEDIRDLG", kFolderStyle, 24, 11, FolderProc, folder);
  return true;
}

bool FolderPageAvailable() {
  std::vector<BYTE> probe;
  // Both the thread and the template are checked: the page can only be shown from the UI thread
  // with a template that loads.
  return OnUserInterfaceThread() && LoadPageTemplate(TemplateName(u"CHOOSEDIRDLG", StyleOf(kFolderStyle)), probe);
}

bool ShowStartMenuPage(String& start_menu_folder) {
  ShowPathPage(u"STARTMENUDLG", kStartMenuStyle, 89, 88, StartMenuProc, start_menu_folder);
  return true;
}

}  // namespace bv
