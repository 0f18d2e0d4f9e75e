/*
 * Signs a built installer by running osslsigncode as a child process, then checks the signed file
 * with the same tool before anything replaces the output. SignInstaller drives the whole path.
 * CheckSignOptions checks how the options combine, the installer's header is tested for
 * installation data, and each named input file is opened once. The tool then signs into
 * "<output>.signing", VerifyArguments checks that file, and only a passing check renames it onto
 * the output. On failure, ExplainSignerOutput turns known phrases into plain words, while
 * SignerDetail and Indented keep the tool's other lines for the message.
 */
#include "builder/sign.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "builder/child_process.h"
#include "payload/pe_image.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// rfind starting at position 0 can only match at the very start, so this is a prefix test that
// never scans the rest of the text.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// An empty text when `path` can be opened for reading, else why not.
std::string Unreadable(const std::string& what, const std::string& path) {
  // The file is only opened, never read, so an empty file passes this test.
  std::ifstream in(fs::u8path(path), std::ios::binary);
  if (in) return {};
  return "cannot read " + what + " " + path + ": " + std::strerror(errno);
}

// Lines of OpenSSL's error stack: "<thread hex>:error:<code>:<library>:<function>:...".
bool IsErrorStackLine(const std::string& line) {
  // Example: "140245:error:0906D06C:PEM routines:..." has only hex digits before ":error:" and
  // matches. A line that begins with ":error:" (colon at 0), or one with any non-hex character
  // before it, does not match.
  size_t colon = line.find(":error:");
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(line[i]))) return false;
  return true;
}

// The subject of the signing certificate, from a verification's listing.
std::string SignerSubject(const std::string& output) {
  // The search for "Subject: " starts at the signer's header, so a Subject line of an earlier
  // certificate in the listing is skipped.
  size_t at = output.find("Signer's certificate:");
  if (at == std::string::npos) return {};
  at = output.find("Subject: ", at);
  if (at == std::string::npos) return {};
  // 9 is the length of "Subject: ". For "Subject: /CN=Example\r\n" the result is "/CN=Example",
  // and the line ending is not part of it.
  at += 9;
  size_t end = output.find_first_of("\r\n", at);
  return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Prefixes every line with "  osslsigncode: ". Empty input gives empty output. A final newline
// adds no empty line, because the loop stops once `start` reaches the end.
std::string Indented(const std::string& lines) {
  std::string out;
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    out += "  osslsigncode: " + lines.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

}  // namespace

// The first rule that fails supplies the message, so the order of the checks decides which
// complaint the user sees when several apply.
std::string CheckSignOptions(const SignOptions& o) {
  if (o.installer.empty()) return "no installer to sign";
  if (!o.pkcs12.empty() && (!o.cert.empty() || !o.key.empty()))
    return "--pkcs12 holds the certificate and the key: give it alone, without --cert and --key";
  // This point is reached only without a PKCS#12 file, with at least one of cert and key missing.
  // The inner test separates "both missing" from exactly one missing.
  if (o.pkcs12.empty() && (o.cert.empty() || o.key.empty())) {
    if (o.cert.empty() && o.key.empty()) return "signing needs --cert and --key, or --pkcs12";
    return o.cert.empty() ? "--key needs the certificate that belongs to it: --cert" : "--cert needs its private key: --key";
  }
  if (!o.password_file.empty() && !o.password_env.empty()) return "--password-file and --password-env: give one of them";
  // A variable that is set but empty passes here. SignInstaller then sends a lone newline as the
  // pass phrase.
  if (!o.password_env.empty() && std::getenv(o.password_env.c_str()) == nullptr)
    return "--password-env " + o.password_env + ": the environment variable is not set";
  if (!o.timestamp.empty() && !StartsWith(o.timestamp, "http://") && !StartsWith(o.timestamp, "https://"))
    return "--timestamp " + o.timestamp + ": the time-stamp server's address must begin with http:// or https://";
  return {};
}

std::vector<std::string> SignArguments(const SignOptions& o, const std::string& in, const std::string& out,
                                       bool password_on_stdin) {
  std::vector<std::string> args = {o.tool, "sign"};
  if (!o.pkcs12.empty()) {
    args.insert(args.end(), {"-pkcs12", o.pkcs12});
  } else {
    args.insert(args.end(), {"-certs", o.cert, "-key", o.key});
  }
  // The pass phrase on standard input takes precedence over `password_file`. CheckSignOptions
  // already refuses both at once, so at most one source is really in play.
  if (password_on_stdin)
    args.insert(args.end(), {"-readpass", "-"});
  else if (!o.password_file.empty())
    args.insert(args.end(), {"-readpass", o.password_file});
  // The digest is always SHA-256; no option changes it.
  args.insert(args.end(), {"-h", "sha256"});
  if (!o.description.empty()) args.insert(args.end(), {"-n", o.description});
  if (!o.url.empty()) args.insert(args.end(), {"-i", o.url});
  if (!o.timestamp.empty()) args.insert(args.end(), {"-ts", o.timestamp});
  args.insert(args.end(), {"-in", in, "-out", out});
  return args;
}

std::vector<std::string> VerifyArguments(const SignOptions& o, const std::string& file) {
  // Revocation lists are the business of the computer that runs the installer; the check
  // here is that the file carries a sound signature by a chain that ends in a trusted root.
  std::vector<std::string> args = {o.tool, "verify", "-ignore-crl"};
  if (!o.ca_file.empty()) args.insert(args.end(), {"-CAfile", o.ca_file});
  if (!o.tsa_ca_file.empty()) args.insert(args.end(), {"-TSA-CAfile", o.tsa_ca_file});
  args.insert(args.end(), {"-in", file});
  return args;
}

// Rules are tried in table order, and the first phrase found anywhere in the output wins, whatever
// its position in the output. More specific phrases must therefore sit before broader ones they
// could be mistaken for.
std::string ExplainSignerOutput(const std::string& output, const SignOptions& o) {
  struct Rule {
    const char* says;
    std::string meaning;
  };
  // A key-mismatch report names the PKCS#12 file when one is used, because the key then came from
  // that file and not from `--key`.
  const std::string key = o.pkcs12.empty() ? o.key : o.pkcs12;
  const Rule rules[] = {
      {"Failed to read certificate file", "the certificate file " + o.cert + " could not be read"},
      {"No certificate found", "the certificate file " + o.cert + " holds no certificate (PEM or DER expected)"},
      {"Failed to parse PKCS#12 file",
       "the PKCS#12 file " + o.pkcs12 + " could not be opened: a wrong password, or not a PKCS#12 file"},
      {"private key file",
       "the private key " + o.key + " could not be read: a wrong or missing pass phrase, or not a key file"},
      {"consistency of a private key", "the private key " + key + " does not belong to the certificate"},
      {"Overwriting an existing file", "the signer will not overwrite its output file"},
      {"Failed to open file", "the installer could not be opened"},
      {"unsupported input file type", "the installer is no executable the signer can sign"},
      {"timestamping failed", "the time-stamp server " + o.timestamp + " gave no time stamp"},
      {"Authenticode timestamping failed", "the time-stamp server " + o.timestamp + " gave no time stamp"},
      // What a verification says.
      {"MISMATCH", "the signature does not match the installer's contents"},
      {"No signature found", "the installer carries no signature"},
      {"unable to get local issuer certificate",
       "the certificate's chain does not end in a trusted root certificate (name the root with --ca-file)"},
      {"self-signed certificate",
       "the certificate's chain does not end in a trusted root certificate (name the root with --ca-file)"},
      {"certificate has expired", "the certificate has expired"},
      {"certificate is not yet valid", "the certificate is not valid yet"},
      {"unsupported certificate purpose", "the certificate is not one for code signing"},
  };
  for (const Rule& rule : rules)
    if (Contains(output, rule.says)) return rule.meaning;
  return {};
}

std::string SignerDetail(const std::string& output) {
  std::string detail;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    // Dropping a trailing carriage return lets lines with Windows line endings compare equal to
    // the listed phrases.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Example: "140245:error:...:Verify error:unable to get local issuer certificate" is kept as
    // "Verify error:unable to get local issuer certificate". Blank, indented and error-stack lines
    // without that phrase are dropped.
    if (line.empty() || line[0] == '\t' || line[0] == ' ' || IsErrorStackLine(line)) {
      // The stack's last words may be the only reason a chain was refused.
      size_t verify = line.find("Verify error:");
      if (verify == std::string::npos) continue;
      line = line.substr(verify);
    }
    if (line == "Failed" || line == "Succeeded" || Contains(line, "contains a single x509 certificate")) continue;
    // Digest lines are kept only when they report a MISMATCH; matching digests are noise.
    if (Contains(line, "message digest") && !Contains(line, "MISMATCH")) continue;
    if (StartsWith(line, "Signature Index") || StartsWith(line, "Number of verified") || StartsWith(line, "PE checksum") ||
        StartsWith(line, "Message digest algorithm") || StartsWith(line, "Authenticated attributes") ||
        StartsWith(line, "Signer's certificate") || StartsWith(line, "Signing certificate chain") ||
        StartsWith(line, "Enter PEM pass phrase") || StartsWith(line, "Timestamp is not available") ||
        StartsWith(line, "TSA's certificates file") || StartsWith(line, "PKCS7_verify error"))
      continue;
    detail += line + "\n";
  }
  return detail;
}

int SignInstaller(const SignOptions& o, std::string& report, std::string& error) {
  error = CheckSignOptions(o);
  if (!error.empty()) return kSignFailed;

  // The input must be an installer: the signer would sign any executable.
  {
    std::ifstream in(fs::u8path(o.installer), std::ios::binary);
    if (!in) {
      error = "cannot read " + o.installer + ": " + std::strerror(errno);
      return kSignFailed;
    }
    // Reads at most kPeHeaderReadSize bytes. A shorter file passes only the gcount() bytes
    // actually read to LocateSetupSection.
    std::vector<uint8_t> head(kPeHeaderReadSize);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    SetupSectionLocation loc = LocateSetupSection(head.data(), static_cast<size_t>(in.gcount()));
    if (loc.outcome != SetupSectionLocation::kFound) {
      error = o.installer + " is not an installer made by brevandor-build (it has no installation data)";
      return kSignFailed;
    }
  }
  // Each pair holds a reference to a member of `o`, which outlives the loop. Empty paths are
  // skipped, so the cert/key pair is not checked when PKCS#12 is used, and the reverse.
  for (const auto& [what, path] : {std::pair<const char*, const std::string&>{"the certificate file", o.cert},
                                   {"the private key", o.key},
                                   {"the PKCS#12 file", o.pkcs12},
                                   {"the password file", o.password_file},
                                   {"the root certificates", o.ca_file},
                                   {"the time-stamp root certificates", o.tsa_ca_file}}) {
    if (path.empty()) continue;
    error = Unreadable(what, path);
    if (!error.empty()) return kSignFailed;
  }

  // An empty `output` means signing over the installer itself.
  const std::string output = o.output.empty() ? o.installer : o.output;
  const std::string signing = output + ".signing";
  std::error_code ec;
  // Removes a `.signing` file left by an earlier run. Failure is ignored through `ec`, because the
  // file usually does not exist.
  fs::remove(fs::u8path(signing), ec);
  std::string password;
  // The newline ends the pass phrase's line on the tool's input. CheckSignOptions has already made
  // sure the variable is set.
  if (!o.password_env.empty()) password = std::string(std::getenv(o.password_env.c_str())) + "\n";

  // The tool writes only to the `.signing` file, so the installer and any existing output stay
  // untouched until the check has passed.
  ChildResult signed_run = RunChild(SignArguments(o, o.installer, signing, !password.empty()), password);
  if (!signed_run.started) {
    fs::remove(fs::u8path(signing), ec);
    if (signed_run.not_found)
      error = o.tool + " was not found: signing needs it on the PATH (Debian and Ubuntu: apt-get install osslsigncode)";
    else
      error = o.tool + " could not be started: " + signed_run.start_error;
    // Both "not found" and "could not start" return kSignerMissing, so callers can tell a missing
    // tool apart from a refused signature.
    return kSignerMissing;
  }
  if (signed_run.exit_code != 0) {
    fs::remove(fs::u8path(signing), ec);
    std::string why = ExplainSignerOutput(signed_run.output, o);
    error = "signing " + o.installer + " failed" + (why.empty() ? "" : ": " + why) + " (osslsigncode exit code " +
            std::to_string(signed_run.exit_code) + ")\n" + Indented(SignerDetail(signed_run.output));
    return kSignFailed;
  }

  ChildResult check = RunChild(VerifyArguments(o, signing));
  // Exit code 0 alone is not trusted: the verification's own "ok" line must also appear in its
  // output.
  if (!check.started || check.exit_code != 0 || !Contains(check.output, "Signature verification: ok")) {
    fs::remove(fs::u8path(signing), ec);
    std::string why = ExplainSignerOutput(check.output, o);
    error = "the signed installer did not pass its check" + (why.empty() ? "" : ": " + why) +
            (o.output.empty() ? "; " + o.installer + " is left unsigned" : "") + "\n" + Indented(SignerDetail(check.output));
    return kSignFailed;
  }

  // Gives the signed file the installer's permissions, so an executable bit survives the rename.
  // Errors here are ignored.
  fs::permissions(fs::u8path(signing), fs::status(fs::u8path(o.installer), ec).permissions(), ec);
  // The filesystem calls clear `ec` on success, so the test below reflects only the rename, not
  // the permission step.
  fs::rename(fs::u8path(signing), fs::u8path(output), ec);
  if (ec) {
    error = "cannot write " + output + ": " + ec.message();
    fs::remove(fs::u8path(signing), ec);
    return kSignFailed;
  }
  // The subject comes from the verification's listing, because the signing run does not print it.
  std::string subject = SignerSubject(check.output);
  report = output + ": signed" + (subject.empty() ? "" : " by " + subject) +
           (o.timestamp.empty() ? "" : ", time-stamped by " + o.timestamp) + ", signature verified";
  if (!o.ca_file.empty()) report += " against " + o.ca_file;
  // The time stamp's own chain: a failure there leaves the signature sound, and Windows
  // judges it with its own roots, so it is a warning.
  if (!o.timestamp.empty() && !Contains(check.output, "Timestamp Server Signature verification: ok"))
    report += "\nwarning: the time stamp's certificate chain was not verified here (name the time-stamp "
              "server's root with --tsa-ca-file)";
  return kSignOk;
}

}  // namespace bv
