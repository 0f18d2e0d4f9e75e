// An installation over an earlier one keeps what the earlier uninstall data recorded:
// the folder it no longer had to create and the file it found up to date or no longer
// ships are still removed by the uninstaller; nothing is listed twice.
#include <gtest/gtest.h>

#include "install/records/uninstall_data.h"

namespace bv {
namespace {

TEST(UninstallDataEarlier, KeepsTheEarlierInstallationsLinesOnce) {
  ClearUninstallList();
  // This run made the installation folder's file and found the rest in place.
  RecordPathLine("C:\\Program Files\\Acme\\Notes\\notes.txt", 0);
  RecordPathLine("C:\\Program Files\\Acme\\Notes\\templates", 1);
  const std::string earlier =
      "C:\\Program Files\\Acme\\Notes\\NOTES.TXT\r\n"       // already listed (other letter case)
      "C:\\Program Files\\Acme\\Notes\\old-helper.dll\r\n"  // no longer shipped
      "|C:\\Program Files\\Acme\\Notes\\caf\xc3\xa9.txt\r\n"
      "~C:\\Program Files\\Acme\r\n"                        // above the installation folder
      "~C:\\PROGRAM FILES\\ACME\\NOTES\\TEMPLATES\r\n"      // already in the folder set
      "!HKLM\\Software\\Acme\\InstallDir\r\n"
      "*\\HKLM\\Software\\Classes\\CLSID\\{0}\r\n"
      "\r\n\r\n[Strings]\r\n~999\r\nAcme Notes\r\n";
  KeepEarlierRecords(earlier);
  EXPECT_EQ(UninstallFileList(),
            "C:\\Program Files\\Acme\\Notes\\notes.txt\r\n"
            "~C:\\Program Files\\Acme\\Notes\\templates\r\n"
            "C:\\Program Files\\Acme\\Notes\\old-helper.dll\r\n"
            "|C:\\Program Files\\Acme\\Notes\\caf\xc3\xa9.txt\r\n"
            "~C:\\Program Files\\Acme\r\n"
            "!HKLM\\Software\\Acme\\InstallDir\r\n"
            "*\\HKLM\\Software\\Classes\\CLSID\\{0}\r\n");
  // Only the body counts: [Strings] and the other sections are this run's own.
  KeepEarlierRecords("\r\n\r\n[Strings]\r\n~10\r\nC:\\not\\a\\path\r\n");
  EXPECT_EQ(UninstallFileList().find("not\\a\\path"), std::string::npos);
  ClearUninstallList();
}

}  // namespace
}  // namespace bv
