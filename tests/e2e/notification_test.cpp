// Notification requests of whole installation runs, received by the test's own HTTP server
// on the loopback address: each address at its point of the run, the placeholders filled,
// the user agent, nothing sent for empty addresses, and a dead or silent server that does
// not stop the run.
#include <gtest/gtest.h>

#include "built_installer.h"
#include "loopback_http_server.h"

namespace bvtest {
namespace {

using bv::String;

const String kFolder = u"C:\\BvNotify";

String ShippedEngine() { return BinDir() + u"\\brevandor-engine.exe"; }

String InstallerPath() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return bv::S(temp) + u"bv-notify-setup.exe";
}

void Reset() { RunAndWait(u"cmd.exe /c rd /s /q \"" + kFolder + u"\"", 10000); }

// A product whose [notify] table is `notify` (TOML lines).
std::string Project(const std::string& notify) {
  return "[product]\nname = \"Bv Notify Test\"\ncompany = \"Brevandor Tests\"\nversion = \"3.1 beta\"\n"
         "install-folder = " + TomlText(kFolder) + "\n[flags]\nuninstaller = false\n[notify]\n" + notify;
}

std::string Line(const char* key, const String& url) { return std::string(key) + " = " + TomlText(url) + "\n"; }

DWORD BuildAndRunSilent(const std::string& project) {
  std::string error = BuildInstallerAt(project, ShippedEngine(), InstallerPath());
  EXPECT_EQ(error, "");
  return RunAndWait(Quoted(InstallerPath()) + u" /silent", 120000);
}

std::string Path(const ReceivedRequest& r) {
  size_t a = r.request_line.find(' '), b = r.request_line.rfind(' ');
  return r.request_line.substr(a + 1, b - a - 1);
}

std::string Query(const std::string& path, const std::string& name) {
  size_t at = path.find(name + "=");
  if (at == std::string::npos) return "<none>";
  at += name.size() + 1;
  return path.substr(at, path.find('&', at) - at);
}

TEST(Notifications, EachAddressAtItsPointWithPlaceholdersFilled) {
  Reset();
  LoopbackHttpServer server;
  const std::string project =
      Project(Line("start", server.Url("/start?v=%version%&s=%Session%&os=%OS%&M=%OSMajor%&m=%OSMinor%"
                                       "&srv=%OSServer%&n=%OSName%&d=%OSDescription%&f=%Failed%")) +
              Line("install", server.Url("/install?s=%SESSION%")) + Line("installed", server.Url("/installed")) +
              Line("upgraded", server.Url("/upgraded")) + Line("downgraded", server.Url("/downgraded")) +
              Line("reinstalled", server.Url("/reinstalled")) + Line("cancelled", server.Url("/cancelled")) +
              Line("corrupt", server.Url("/corrupt")) + Line("uninstalled", server.Url("/uninstalled")));
  ASSERT_EQ(BuildAndRunSilent(project), 1u);

  std::vector<ReceivedRequest> got = server.Requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(Path(got[1]).substr(0, 11), "/install?s=");
  EXPECT_EQ(got[2].request_line, "GET /installed HTTP/1.1");
  for (const auto& h : got[0].headers) std::printf("header received: %s: %s\n", h.first.c_str(), h.second.c_str());
  for (const ReceivedRequest& r : got) {
    EXPECT_EQ(r.request_line.substr(0, 4), "GET ") << r.request_line;
    EXPECT_EQ(r.request_line.substr(r.request_line.size() - 9), " HTTP/1.1");
    EXPECT_EQ(r.Header("User-Agent"), "Brevandor Setup Installer");
    EXPECT_EQ(r.Header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    // Nothing beyond the transport's own headers: no cookies, no credentials, no referrer.
    for (const auto& h : r.headers)
      EXPECT_TRUE(h.first == "Host" || h.first == "User-Agent" || h.first == "Pragma" || h.first == "Cache-Control" ||
                  h.first == "Connection" || h.first == "Accept")
          << h.first << ": " << h.second;
    EXPECT_EQ(r.body, "");
  }
  const std::string start = Path(got[0]);
  EXPECT_EQ(Query(start, "v"), "3.1%20beta");
  // Session: a decimal 63-bit number, the same in every request of one run.
  const std::string session = Query(start, "s");
  EXPECT_FALSE(session.empty());
  EXPECT_EQ(session.find_first_not_of("0123456789"), std::string::npos) << session;
  EXPECT_EQ(Query(Path(got[1]), "s"), session);
  EXPECT_NE(Query(start, "os"), "<none>");
  EXPECT_NE(Query(start, "M"), "<none>");
  EXPECT_EQ(Query(start, "srv"), "0");
  EXPECT_EQ(Query(start, "f"), "0");
  // The system's description, encoded: no raw blank in the request line.
  EXPECT_NE(Query(start, "d").find("Windows"), std::string::npos) << start;
  EXPECT_EQ(start.find(' '), std::string::npos);

  // A second run draws another Session.
  ASSERT_EQ(BuildAndRunSilent(project), 1u);
  got = server.Requests();
  ASSERT_GE(got.size(), 4u);
  EXPECT_NE(Query(Path(got[3]), "s"), session);
}

TEST(Notifications, NothingSentForEmptyAddresses) {
  Reset();
  LoopbackHttpServer server;
  ASSERT_EQ(BuildAndRunSilent(Project("start = \"\"\ninstall = \"\"\n" + Line("reinstalled", server.Url("/r")))), 1u);
  Sleep(500);
  EXPECT_EQ(server.Requests().size(), 0u);
}

// Damaged installation data: the corrupt address is requested before the run ends.
TEST(Notifications, CorruptInstallationDataIsReported) {
  Reset();
  LoopbackHttpServer server;
  // A product with one file, so that the archive has data to damage.
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const String payload = bv::S(temp) + u"bv-notify-payload.txt";
  RunAndWait(u"cmd.exe /c echo payload of the corrupt test> \"" + payload + u"\"", 10000);
  bv::InstallerLayout layout;
  ASSERT_EQ(BuildInstallerAt(Project(Line("corrupt", server.Url("/corrupt?v=%version%")) +
                                     Line("installed", server.Url("/installed"))) +
                                 "[[files]]\nsource = " + TomlText(payload) + "\n",
                             ShippedEngine(), InstallerPath(), &layout),
            "");
  // One byte of the archive changed: its checksum no longer holds.
  HANDLE f = CreateFileW(bv::W(InstallerPath()), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  const LONG at = static_cast<LONG>(layout.raw_offset + (layout.archive_start + layout.archive_end) / 2);
  unsigned char byte = 0;
  DWORD n = 0;
  SetFilePointer(f, at, nullptr, FILE_BEGIN);
  ReadFile(f, &byte, 1, &n, nullptr);
  byte ^= 0x5A;
  SetFilePointer(f, at, nullptr, FILE_BEGIN);
  WriteFile(f, &byte, 1, &n, nullptr);
  CloseHandle(f);

  EXPECT_EQ(RunAndWait(Quoted(InstallerPath()) + u" /silent", 120000), 1u);
  std::vector<ReceivedRequest> got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].request_line, "GET /corrupt?v=3.1%20beta HTTP/1.1");
  EXPECT_EQ(got[0].Header("User-Agent"), "Brevandor Setup Installer");
}

// A server that takes the connection and never answers, and a port where nothing listens:
// the run goes on to its end after the bounded wait of each request.
TEST(Notifications, DeadOrSilentServerDoesNotStopTheRun) {
  Reset();
  LoopbackHttpServer silent(false);
  const String dead = bv::FromUtf8("http://127.0.0.1:" + std::to_string(DeadLoopbackPort()) + "/dead");
  const ULONGLONG begin = GetTickCount64();
  ASSERT_EQ(BuildAndRunSilent(Project(Line("start", silent.Url("/start")) + Line("install", dead) +
                                      Line("installed", silent.Url("/installed")))),
            1u);
  // Shown for the reader; the bound itself (5 s a request) is not asserted.
  std::printf("run with a silent and a dead server: %llu ms\n", GetTickCount64() - begin);
  EXPECT_TRUE(silent.WaitForRequests(2, 2000));
  EXPECT_EQ(silent.Requests()[0].request_line, "GET /start HTTP/1.1");
  // The last request of the run: the run reached its end.
  EXPECT_EQ(silent.Requests()[1].request_line, "GET /installed HTTP/1.1");
}

}  // namespace
}  // namespace bvtest

namespace bvtest {
namespace {

// An https:// address is spoken to in TLS: the server (which speaks plain HTTP only) sees a
// TLS handshake record, gives up, and the run goes on.
TEST(Notifications, HttpsAddressesUseTls) {
  Reset();
  LoopbackHttpServer server;
  const String https = bv::FromUtf8("https://127.0.0.1:" + std::to_string(server.port()) + "/start");
  ASSERT_EQ(BuildAndRunSilent(Project(Line("start", https) + Line("installed", server.Url("/installed")))), 1u);
  // The transport may try the handshake more than once; the plain request comes last.
  std::vector<ReceivedRequest> got;
  for (int i = 0; i < 100; ++i, Sleep(100)) {
    got = server.Requests();
    if (!got.empty() && got.back().request_line != "<not http>") break;
  }
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.back().request_line, "GET /installed HTTP/1.1");
  for (size_t i = 0; i + 1 < got.size(); ++i) {
    EXPECT_EQ(got[i].request_line, "<not http>");
    ASSERT_FALSE(got[i].body.empty());
    EXPECT_EQ(static_cast<unsigned char>(got[i].body[0]), 0x16) << "not a TLS handshake record";
  }
}

}  // namespace
}  // namespace bvtest
