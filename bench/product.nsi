; The benchmark product as an NSIS installer: the same installation our project file
; describes (files into one folder, an uninstaller, the Uninstall key), nothing more.
; makensis -DPAYLOAD=<tree> -DUNLIST=<delete list .nsh> -DOUTFILE=<exe> [-DDICT=<MB>] [-DSTORE] product.nsi
;
; Compression: one solid LZMA stream, NSIS's strongest setting. Its dictionary is set to the
; dictionary of the xz preset our builder uses (8 MiB for preset 6; run.sh passes it), so both
; sides run the same LZMA coder with the same window and need the same decoder memory; what
; differs is the structure (one solid stream against our independent blocks), which is what
; the comparison is meant to show.

!ifndef PAYLOAD
  !error "PAYLOAD (the folder to install) is required"
!endif
!ifndef UNLIST
  !error "UNLIST (the generated uninstall list) is required"
!endif
!ifndef OUTFILE
  !define OUTFILE "bench-nsis.exe"
!endif
!ifndef DICT
  !define DICT 8
!endif
!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\BrevandorBenchNSIS"

Unicode true
!ifdef STORE
  ; Reference only (run.sh's "Wine write floor"): the same installer without compression
  ; shows what writing the files under Wine costs on its own.
  SetCompress off
!else
  SetCompressor /SOLID lzma
  SetCompressorDictSize ${DICT}
!endif
CRCCheck on
RequestExecutionLevel admin
Name "Brevandor Bench (NSIS)"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Brevandor Bench NSIS"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page directory
Page instfiles
UninstPage instfiles

Section "Product"
  SetOutPath "$INSTDIR"
  File /r "${PAYLOAD}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${KEY}" "DisplayName" "Brevandor Bench (NSIS)"
  WriteRegStr HKLM "${KEY}" "DisplayVersion" "1.0"
  WriteRegStr HKLM "${KEY}" "Publisher" "Brevandor"
  WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; Exactly the installed files and folders, as our uninstaller removes what it recorded.
  !include "${UNLIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${KEY}"
SectionEnd
