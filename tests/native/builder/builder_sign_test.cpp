// brevandor-build sign: options checked before anything runs, osslsigncode run with the
// forms of certificate and key it takes, every refusal said in plain words, the signed file
// checked before it replaces anything; and a signed installer still reads as it was built
// (stub checksum, archive outside the section).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "builder/build.h"
#include "builder/child_process.h"
#include "builder/cli.h"
#include "builder/project.h"
#include "builder/sign.h"
#include "payload/master_record.h"
#include "payload/payload_reader.h"
#include "payload/setup_header.h"
#include "synthetic_engine.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Test certificates (made once by the fixture script) and installers over the synthetic
// engine: one with its archive in the section, one with it behind the section, both with
// the stub checksum check.
class BuilderSign : public ::testing::Test {
 protected:
  // Runs once for all tests of this suite. It makes the certificates and the two unsigned
  // installers that every test copies or reads, so no test alters these originals.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("bv-sign-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string script = std::string(BV_SOURCE_DIR) + "/tests/fixtures/signing/make_test_certificates.sh";
    // The fixture script writes all certificates and keys into dir_/certs. Without them none of
    // the signing cases can run.
    ChildResult made = RunChild({"bash", script, (dir_ / "certs").string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    Bytes engine = bvtest::SyntheticEngine();
    // The offset assumes the synthetic engine's PE header starts at 0x80: 0x18 passes the "PE"
    // signature and the 20-byte file header, and 0x5C is where NumberOfRvaAndSizes sits in a PE32
    // optional header (0x80 + 0x18 + 0x5C = 0x114). With 16 data directories the security entry,
    // number 4, exists for the signer to fill.
    WriteLe32(engine.data() + 0x80 + 0x18 + 0x5C, 16);  // NumberOfRvaAndSizes, as a linker writes it
    WriteAll(dir_ / "engine.exe", engine);
    // "section" keeps the archive inside the setup section, while "file" puts it after the section
    // at the end of the file. Both use the stub checksum, so both paths through signing are
    // covered.
    for (const char* placement : {"section", "file"}) {
      Project project;
      std::string error;
      std::ofstream(dir_ / "payload.txt") << "signed payload " << placement;
      std::string text = std::string("[product]\nname = \"Signed\"\n[installer]\nstub-verification = \"checksum\"\n") +
                         "[archive]\nplacement = \"" + placement + "\"\n[[files]]\nsource = \"payload.txt\"\n";
      ASSERT_TRUE(ParseProject(text, (dir_ / "p.toml").string(), project, error)) << error;
      Bytes out;
      ASSERT_TRUE(BuildInstaller(project, engine, out, error)) << error;
      WriteAll(dir_ / (std::string(placement) + ".exe"), out);
    }
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string Cert(const char* name) { return (dir_ / "certs" / name).string(); }
  static std::string File(const std::string& name) { return (dir_ / name).string(); }

  // A fresh copy of an installer to sign.
  static std::string Copy(const char* from, const std::string& to) {
    // Overwriting gives every case a fresh unsigned copy, even when an earlier case signed a file
    // of the same name.
    fs::copy_file(dir_ / from, dir_ / to, fs::copy_options::overwrite_existing);
    return File(to);
  }

  // The PEM certificate and key signed by the test root, with that root given so the signature can
  // be verified.
  static SignOptions PemOptions(const std::string& installer) {
    SignOptions o;
    o.installer = installer;
    o.cert = Cert("signer.crt");
    o.key = Cert("signer.key");
    o.ca_file = Cert("root.crt");
    return o;
  }

  // The independent check: osslsigncode's own verdict on a file, against the test root.
  static std::string Verdict(const std::string& file) {
    ChildResult r = RunChild({"osslsigncode", "verify", "-CAfile", Cert("root.crt"), "-in", file});
    if (r.output.find("No signature found") != std::string::npos) return "unsigned";
    return r.exit_code == 0 ? "signed" : "bad: " + r.output;
  }

  // Set by SetUpTestSuite and shared by every test in the suite.
  static fs::path dir_;
};
fs::path BuilderSign::dir_;

TEST_F(BuilderSign, OptionsAreCheckedBeforeAnythingRuns) {
  // The option check reads the environment, so one variable is made set and the other is made sure
  // to be unset.
  setenv("BV_SIGN_TEST_PASSWORD", "x", 1);
  unsetenv("BV_SIGN_TEST_UNSET");
  struct Case {
    const char* what;
    SignOptions options;
    const char* says;  // empty: accepted
  };
  // Starts from a valid certificate-and-key set and lets each case change only what it tests.
  auto with = [](auto change) {
    SignOptions o;
    o.installer = "a.exe";
    o.cert = "c.crt";
    o.key = "k.key";
    change(o);
    return o;
  };
  const Case cases[] = {
      {"certificate and key", with([](SignOptions&) {}), ""},
      {"PKCS#12 alone", with([](SignOptions& o) { o.cert = o.key = ""; o.pkcs12 = "p.p12"; }), ""},
      {"a password file", with([](SignOptions& o) { o.password_file = "pw"; }), ""},
      {"an https time-stamp server", with([](SignOptions& o) { o.timestamp = "https://ts.example"; }), ""},
      {"nothing to sign with", with([](SignOptions& o) { o.cert = o.key = ""; }), "needs --cert and --key, or --pkcs12"},
      {"a key without its certificate", with([](SignOptions& o) { o.cert = ""; }), "--key needs"},
      {"a certificate without its key", with([](SignOptions& o) { o.key = ""; }), "--cert needs its private key"},
      {"PKCS#12 and a key", with([](SignOptions& o) { o.pkcs12 = "p.p12"; }), "give it alone"},
      {"two pass-phrase sources",
       with([](SignOptions& o) { o.password_file = "pw"; o.password_env = "BV_SIGN_TEST_PASSWORD"; }), "give one"},
      {"an unset variable", with([](SignOptions& o) { o.password_env = "BV_SIGN_TEST_UNSET"; }), "is not set"},
      {"a time-stamp server without a scheme", with([](SignOptions& o) { o.timestamp = "ts.example"; }),
       "must begin with http:// or https://"},
  };
  for (const Case& c : cases) {
    std::string error = CheckSignOptions(c.options);
    // An empty `says` means the options must be accepted with an empty error. Otherwise the error
    // must contain that text.
    if (*c.says == 0)
      EXPECT_EQ(error, "") << c.what;
    else
      EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
}

TEST_F(BuilderSign, TheSignerGetsEachFormOfCertificateAndKey) {
  SignOptions o = PemOptions("in.exe");
  o.timestamp = "http://ts.example/";
  o.description = "Acme Notes";
  // The order is fixed: certificate and key, then "-h sha256", then the description and time-stamp
  // server when given, then input and output.
  EXPECT_EQ(SignArguments(o, "in.exe", "out.exe", false),
            (std::vector<std::string>{"osslsigncode", "sign", "-certs", o.cert, "-key", o.key, "-h", "sha256", "-n",
                                      "Acme Notes", "-ts", "http://ts.example/", "-in", "in.exe", "-out", "out.exe"}));
  SignOptions p;
  p.pkcs12 = "p.p12";
  p.password_file = "pw.txt";
  EXPECT_EQ(SignArguments(p, "a", "b", false), (std::vector<std::string>{"osslsigncode", "sign", "-pkcs12", "p.p12",
                                                                         "-readpass", "pw.txt", "-h", "sha256", "-in",
                                                                         "a", "-out", "b"}));
  // A pass phrase from the environment goes through the signer's input, never its command line.
  p.password_file.clear();
  p.password_env = "SOMEWHERE";
  std::vector<std::string> args = SignArguments(p, "a", "b", true);
  // The first four arguments are "osslsigncode sign -pkcs12 p.p12", so the pass-phrase option
  // comes fifth and sixth; "-" makes osslsigncode read it from standard input.
  EXPECT_EQ(std::vector<std::string>(args.begin() + 4, args.begin() + 6), (std::vector<std::string>{"-readpass", "-"}));
  // "-TSA-CAfile" appears only when a time-stamp root file is given, and "-ignore-crl" is always
  // passed.
  EXPECT_EQ(VerifyArguments(o, "x.exe"),
            (std::vector<std::string>{"osslsigncode", "verify", "-ignore-crl", "-CAfile", o.ca_file, "-in", "x.exe"}));
  o.tsa_ca_file = "tsa-roots.pem";
  EXPECT_EQ(VerifyArguments(o, "x.exe"), (std::vector<std::string>{"osslsigncode", "verify", "-ignore-crl", "-CAfile",
                                                                   o.ca_file, "-TSA-CAfile", "tsa-roots.pem", "-in",
                                                                   "x.exe"}));
}

// Every accepted form signs, in place or to another file, and the result keeps reading as
// the installer it was: same payload, same stub checksum, the archive behind the section
// found in front of the certificate table.
TEST_F(BuilderSign, AcceptedFormsSignAndTheInstallerStillReads) {
  // The PKCS#12 case reads its pass phrase from this variable.
  setenv("BV_SIGN_TEST_PASSWORD", "Brevandor test pass phrase", 1);
  struct Case {
    const char* what;
    const char* installer;
    void (*change)(SignOptions&);
  };
  const Case cases[] = {
      {"PEM pair", "section.exe", [](SignOptions&) {}},
      {"PEM pair, archive behind the section", "file.exe", [](SignOptions&) {}},
      {"certificate with its chain", "section.exe", [](SignOptions& o) { o.cert = Cert("signer-chain.crt"); }},
      {"DER certificate", "file.exe", [](SignOptions& o) { o.cert = Cert("signer.der"); }},
      {"locked key, pass phrase from a file", "section.exe",
       [](SignOptions& o) { o.key = Cert("signer-locked.key"); o.password_file = Cert("password.txt"); }},
      {"PKCS#12, pass phrase from the environment", "file.exe",
       [](SignOptions& o) {
         o.cert = o.key = "";
         o.pkcs12 = Cert("signer.p12");
         o.password_env = "BV_SIGN_TEST_PASSWORD";
       }},
      {"to another file, with a description", "section.exe",
       [](SignOptions& o) {
         o.output = File("other-output.exe");
         o.description = "Signed Product";
         o.url = "https://example.com/signed";
       }},
  };
  // `n` gives each case its own copy (accepted0.exe, accepted1.exe, …), so a case never sees a
  // file signed by the one before.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string target = Copy(c.installer, "accepted" + std::to_string(n++) + ".exe");
    SignOptions o = PemOptions(target);
    c.change(o);
    std::string report, error;
    ASSERT_EQ(SignInstaller(o, report, error), kSignOk) << error;
    // With `output` empty the copy is signed in place; otherwise the signed file goes to `output`
    // and the copy must stay unsigned.
    std::string written = o.output.empty() ? target : o.output;
    EXPECT_NE(report.find("signed by /CN=Brevandor Test Signer"), std::string::npos) << report;
    EXPECT_EQ(Verdict(written), "signed");
    EXPECT_EQ(Verdict(target), o.output.empty() ? "signed" : "unsigned");
    // Signing writes to a ".signing" file first, and that file must not outlive a successful run.
    EXPECT_FALSE(fs::exists(written + ".signing"));

    // `before` is the unsigned original, not the copy, which may already be signed by now.
    Bytes before = ReadAll(dir_ / c.installer), after = ReadAll(written);
    ASSERT_GT(after.size(), before.size());
    InstallerPayload unsigned_payload, signed_payload;
    ASSERT_EQ(ReadInstallerPayload(before.data(), before.size(), unsigned_payload).kind, PayloadOutcome::kOk);
    ASSERT_EQ(ReadInstallerPayload(after.data(), after.size(), signed_payload).kind, PayloadOutcome::kOk);
    EXPECT_EQ(signed_payload.master_record, unsigned_payload.master_record);
    const SetupSectionLocation& s = signed_payload.section;
    // The checksum is recomputed over the signed file and compared with the one stored when the
    // installer was built. Signing's changes must fall wholly inside what the checksum leaves out.
    EXPECT_EQ(StubChecksum(after.data(), after.size(), s.e_lfanew, s.raw_offset), signed_payload.header.stub_checksum);
    // Placement 1 is the archive behind the section (file.exe); 0 is the archive inside it.
    const uint8_t placement = std::string(c.installer) == "file.exe" ? 1 : 0;
    const uint8_t* archive = nullptr;
    size_t length = 0;
    // In a signed file the archive behind the section is followed by the certificate table, yet it
    // must still be found with its stored length.
    ASSERT_TRUE(LocateArchive(after.data(), after.size(), signed_payload, placement, &archive, &length));
    EXPECT_EQ(length, static_cast<size_t>(signed_payload.header.archive_size));
    MasterRecord record;
    ASSERT_EQ(ReadMasterRecord(signed_payload.master_record, record), 0);
    size_t records = 0;
    // Counts the archive's records; the project holds one file, so one record is expected.
    EXPECT_EQ(ForEachArchiveRecord(after.data(), after.size(), signed_payload, placement,
                                   (record.product_flags & 0x20) != 0,
                                   [&](size_t, ArchiveRecord&) { ++records; return true; }),
              0);
    EXPECT_EQ(records, 1u);
  }
}

// Signing changes the security entry and the image checksum in front of the sections; the
// stub checksum covers the rest, so a change elsewhere is still caught.
TEST_F(BuilderSign, TheStubChecksumIgnoresOnlyTheSecurityEntry) {
  Bytes file = ReadAll(dir_ / "section.exe");
  SetupSectionLocation s = LocateSetupSection(file.data(), file.size());
  const uint32_t built = StubChecksum(file.data(), file.size(), s.e_lfanew, s.raw_offset);
  // The security entry is data directory 4: 0x18 bytes of signature and file header, 0x60 bytes of
  // PE32 optional header up to the directories, then 4 × 8 bytes. That puts it 0xB8 bytes after
  // e_lfanew.
  size_t security = SecurityDirectoryOffset(file.data(), file.size(), s.e_lfanew);
  ASSERT_EQ(security, s.e_lfanew + 0x18u + 0x60u + 4 * 8);
  // Both fields of the entry, the table's offset and its size, change without changing the
  // checksum.
  WriteLe32(file.data() + security, 0x12345678);
  WriteLe32(file.data() + security + 4, 0x200);
  EXPECT_EQ(StubChecksum(file.data(), file.size(), s.e_lfanew, s.raw_offset), built);
  file[security + 8] ^= 1;  // the entry behind it
  EXPECT_NE(StubChecksum(file.data(), file.size(), s.e_lfanew, s.raw_offset), built);
  file[security + 8] ^= 1;
  // The previous flip is undone first, so only the byte just before the entry differs.
  file[security - 1] ^= 1;  // the entry in front of it
  EXPECT_NE(StubChecksum(file.data(), file.size(), s.e_lfanew, s.raw_offset), built);
}

// An archive behind the section ends where a certificate table begins, less the up to 7
// zero bytes that align the table; further bytes are a wrong length, as before.
TEST_F(BuilderSign, TheArchiveBehindTheSectionEndsBeforeTheCertificateTable) {
  const Bytes built = ReadAll(dir_ / "file.exe");
  InstallerPayload payload;
  ASSERT_EQ(ReadInstallerPayload(built.data(), built.size(), payload).kind, PayloadOutcome::kOk);
  const size_t archive_size = static_cast<size_t>(payload.header.archive_size);
  // The archive of file.exe starts at the section's raw offset plus `archive_start` and runs to
  // the end of the file.
  const size_t start = payload.section.raw_offset + payload.archive_start;
  ASSERT_EQ(start + archive_size, built.size());
  // Returns the length `LocateArchive` finds for a given stored archive size. With a table, the
  // file gets a security entry pointing at its old end and 16 bytes of certificate data appended
  // there, so the table begins exactly where the archive ends.
  auto length = [&](size_t stored_size, bool with_table) {
    Bytes file = built;
    size_t security = SecurityDirectoryOffset(file.data(), file.size(), payload.section.e_lfanew);
    if (with_table) {
      WriteLe32(file.data() + security, static_cast<uint32_t>(file.size()));
      WriteLe32(file.data() + security + 4, 16);
      file.resize(file.size() + 16, 0xCE);
    }
    InstallerPayload p = payload;
    p.header.archive_size = static_cast<int32_t>(stored_size);
    const uint8_t* archive = nullptr;
    size_t found = 0;
    // Its return value is ignored: only the length it found is compared.
    LocateArchive(file.data(), file.size(), p, 1, &archive, &found);
    return found;
  };
  EXPECT_EQ(length(archive_size, false), archive_size);
  EXPECT_EQ(length(archive_size, true), archive_size);
  // A stored size 3 short of the table's start is taken as 3 bytes of alignment, so the stored
  // size is found. A gap of 7 is also accepted.
  EXPECT_EQ(length(archive_size - 3, true), archive_size - 3);  // 3 bytes of alignment
  EXPECT_EQ(length(archive_size - 7, true), archive_size - 7);
  // A gap of 8 cannot be alignment, so the full distance to the table is reported, and it no
  // longer matches the stored size.
  EXPECT_EQ(length(archive_size - 8, true), archive_size);       // too many to be alignment
  // Without a table the archive runs to the file's end, whatever size is stored.
  EXPECT_EQ(length(archive_size - 3, false), archive_size);      // no table: the file's end
}

// Each refusal names its cause, leaves the installer as it was and leaves nothing behind.
TEST_F(BuilderSign, RefusalsSayWhyAndLeaveTheInstallerAlone) {
  fs::create_directories(dir_ / "closed");
  // Begins like an executable but holds no installer, so the check must go beyond the first two
  // bytes.
  std::ofstream(dir_ / "not-an-installer.exe") << "MZ but nothing more";
  struct Case {
    const char* what;
    void (*change)(SignOptions&);
    int exit_code;
    const char* says;
  };
  const Case cases[] = {
      {"wrong PKCS#12 password",
       [](SignOptions& o) {
         o.cert = o.key = "";
         o.pkcs12 = Cert("signer.p12");
         // Any file that is not the right password file will do; the root certificate's text is
         // simply not the pass phrase.
         o.password_file = Cert("root.crt");
       },
       kSignFailed, "could not be opened: a wrong password"},
      {"locked key without its pass phrase", [](SignOptions& o) { o.key = Cert("signer-locked.key"); }, kSignFailed,
       "could not be read: a wrong or missing pass phrase"},
      {"a key of another certificate", [](SignOptions& o) { o.key = Cert("stranger.key"); }, kSignFailed,
       "does not belong to the certificate"},
      {"a key where the certificate belongs", [](SignOptions& o) { o.cert = Cert("signer.key"); }, kSignFailed,
       "holds no certificate"},
      {"a certificate file that is not there", [](SignOptions& o) { o.cert = Cert("missing.crt"); }, kSignFailed,
       "cannot read the certificate file"},
      {"an installer that is not there", [](SignOptions& o) { o.installer = File("missing.exe"); }, kSignFailed,
       "cannot read"},
      {"a file that is no installer", [](SignOptions& o) { o.installer = File("not-an-installer.exe"); }, kSignFailed,
       "is not an installer made by brevandor-build"},
      {"a chain of no trusted root",
       [](SignOptions& o) {
         o.cert = Cert("stranger.crt");
         o.key = Cert("stranger.key");
       },
       kSignFailed, "does not end in a trusted root certificate (name the root with --ca-file)"},
      {"a time-stamp server that does not answer", [](SignOptions& o) { o.timestamp = "http://127.0.0.1:1/"; },
       kSignFailed, "the time-stamp server http://127.0.0.1:1/ gave no time stamp"},
      {"no signer installed", [](SignOptions& o) { o.tool = "osslsigncode-not-installed"; }, kSignerMissing,
       "apt-get install osslsigncode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case signs the same file name; `Copy` restores the unsigned original before each one.
    std::string target = Copy("section.exe", "refused.exe");
    SignOptions o = PemOptions(target);
    c.change(o);
    std::string report, error;
    EXPECT_EQ(SignInstaller(o, report, error), c.exit_code);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    // A refusal must leave the installer byte for byte as it was, and leave no report.
    EXPECT_EQ(ReadAll(target), ReadAll(dir_ / "section.exe"));
    EXPECT_FALSE(fs::exists(o.installer + ".signing"));
    EXPECT_EQ(report, "");
  }
}

// The test time-stamp server (time_stamp_server.py) for one test: started on a free port,
// ended by its process id.
class TimeStampServer {
 public:
  // The child process runs the Python server with the certificate folder and the file to write its
  // port to. If exec fails the child ends at once through _exit, skipping the test process's exit
  // handlers. The parent waits up to 200 × 50 ms = 10 s for the port file.
  explicit TimeStampServer(const fs::path& certs) {
    const fs::path port_file = certs / "tsa-port";
    // An old port file would end the wait at once with a port from an earlier server.
    fs::remove(port_file);
    const std::string script = std::string(BV_SOURCE_DIR) + "/tests/fixtures/signing/time_stamp_server.py";
    pid_ = fork();
    if (pid_ == 0) {
      execlp("python3", "python3", script.c_str(), certs.c_str(), port_file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // If the file never appears, `port_` stays 0 and `Listening()` reports false.
    std::ifstream(port_file) >> port_;
  }
  ~TimeStampServer() {
    // Nothing to stop when no child was started.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Waiting collects the ended child, so it does not stay behind as a zombie.
    waitpid(pid_, nullptr, 0);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  bool Listening() const { return port_ > 0; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// --timestamp: the signature carries the server's time stamp, whose own chain is checked
// against --tsa-ca-file; without a trusted root for it the signing succeeds with a warning.
TEST_F(BuilderSign, TimeStampsComeFromTheServerAndAreChecked) {
  TimeStampServer server(dir_ / "certs");
  ASSERT_TRUE(server.Listening());
  std::string target = Copy("file.exe", "stamped.exe");
  SignOptions o = PemOptions(target);
  o.timestamp = server.Url();
  // With the test root given for the time stamp's chain, the time stamp is verified and no warning
  // is reported.
  o.tsa_ca_file = Cert("root.crt");
  std::string report, error;
  ASSERT_EQ(SignInstaller(o, report, error), kSignOk) << error;
  EXPECT_NE(report.find("time-stamped by " + server.Url()), std::string::npos) << report;
  EXPECT_EQ(report.find("warning"), std::string::npos) << report;
  ChildResult check = RunChild({"osslsigncode", "verify", "-CAfile", Cert("root.crt"), "-TSA-CAfile", Cert("root.crt"),
                                "-in", target});
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_NE(check.output.find("Timestamp Server Signature verification: ok"), std::string::npos) << check.output;

  // The same already-signed file is signed again without a time-stamp root. This still succeeds,
  // but it warns that the chain was not checked.
  o.tsa_ca_file.clear();
  ASSERT_EQ(SignInstaller(o, report, error), kSignOk) << error;
  EXPECT_NE(report.find("warning: the time stamp's certificate chain was not verified"), std::string::npos) << report;
}

// A signed installer signed again gets the new signature in place of the old one.
TEST_F(BuilderSign, SigningAgainReplacesTheSignature) {
  std::string target = Copy("section.exe", "twice.exe");
  std::string report, error;
  ASSERT_EQ(SignInstaller(PemOptions(target), report, error), kSignOk) << error;
  // The size after one signature with the plain certificate is the measure for the second signing.
  const size_t once = fs::file_size(target);
  SignOptions again = PemOptions(target);
  again.cert = Cert("signer-chain.crt");
  ASSERT_EQ(SignInstaller(again, report, error), kSignOk) << error;
  EXPECT_EQ(Verdict(target), "signed");
  // The chain adds the root's certificate, so the file grows. The growth stays under 4096 bytes,
  // as the new signature takes the old one's place rather than being added beside it.
  EXPECT_GT(fs::file_size(target), once);  // the root's certificate came with the chain
  EXPECT_LT(fs::file_size(target), once + 4096);
}

// The command line: `sign` and `build --sign`. A build whose signing fails leaves no
// installer where the signed one was expected.
TEST_F(BuilderSign, CommandLine) {
  std::ofstream(dir_ / "cli.toml") << "[product]\nname = \"Cli Signed\"\n";
  // `args` is taken by value so the program name can be put in front, and it stays alive while
  // `BuilderMain` uses the pointers.
  auto run = [](std::vector<std::string> args) {
    args.insert(args.begin(), "brevandor-build");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return BuilderMain(static_cast<int>(argv.size()), argv.data());
  };
  std::string target = Copy("section.exe", "cli.exe");
  EXPECT_EQ(run({"sign", target, "--cert", Cert("signer.crt"), "--key", Cert("signer.key"), "--ca-file",
                 Cert("root.crt")}),
            0);
  EXPECT_EQ(Verdict(target), "signed");
  // "--key" without "--cert" is refused with the signing exit code, not the build's code 1.
  EXPECT_EQ(run({"sign", target, "--key", Cert("signer.key")}), kSignFailed);

  const std::string built = File("cli-built.exe");
  EXPECT_EQ(run({"build", File("cli.toml"), "-o", built, "--engine", File("engine.exe"), "--sign", "--pkcs12",
                 Cert("signer.p12"), "--password-file", Cert("password.txt"), "--ca-file", Cert("root.crt")}),
            0);
  EXPECT_EQ(Verdict(built), "signed");
  // Removed so that the next failed build cannot pass the existence check thanks to this file.
  fs::remove(built);
  // The key belongs to a different certificate. The build succeeds, but signing fails, and the
  // unsigned installer must not be left at the output path.
  EXPECT_EQ(run({"build", File("cli.toml"), "-o", built, "--engine", File("engine.exe"), "--sign", "--cert",
                 Cert("signer.crt"), "--key", Cert("stranger.key")}),
            kSignFailed);
  EXPECT_FALSE(fs::exists(built));
  EXPECT_FALSE(fs::exists(built + ".signing"));
  // Signing options belong to --sign.
  EXPECT_NE(run({"build", File("cli.toml"), "-o", built, "--engine", File("engine.exe"), "--cert", Cert("signer.crt")}),
            0);
  EXPECT_FALSE(fs::exists(built));
}

}  // namespace
}  // namespace bv
