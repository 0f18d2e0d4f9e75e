// Signing an installer with an Authenticode signature. The signing itself is done by
// osslsigncode, run as a child program; the builder checks its options and the inputs
// first, checks the signed file with "osslsigncode verify" afterwards, and says in plain
// words what went wrong.
#pragma once
#include <string>
#include <vector>

namespace bv {

struct SignOptions {
  std::string installer;      // the installer to sign
  std::string output;         // where the signed installer goes; empty: over `installer`
  std::string cert, key;      // the certificate (with its chain) and its private key, PEM or DER
  std::string pkcs12;         // or both in one PKCS#12 file
  std::string password_file;  // the key's pass phrase: the first line of this file
  std::string password_env;   // or the value of this environment variable
  std::string timestamp;      // an RFC 3161 time-stamp server
  std::string ca_file;        // trusted root certificates for the check; empty: the system's
  std::string tsa_ca_file;    // trusted roots of the time-stamp server; empty: the system's
  std::string description;    // the signed content's name (shown by Windows when it asks)
  std::string url;            // a web address about the signed content
  std::string tool = "osslsigncode";
};

// Exit codes of `sign` (and of `build --sign` when the signing fails).
constexpr int kSignOk = 0;
constexpr int kSignFailed = 1;       // options, inputs, the signer or the check refused
constexpr int kSignerMissing = 2;    // osslsigncode is not installed (or cannot be started)

// The options' own consistency: an empty text when they can be used, else why not.
std::string CheckSignOptions(const SignOptions& options);

// The signer's command lines. `password_on_stdin`: the pass phrase is written to its input.
std::vector<std::string> SignArguments(const SignOptions& options, const std::string& in, const std::string& out,
                                       bool password_on_stdin);
std::vector<std::string> VerifyArguments(const SignOptions& options, const std::string& file);

// What the signer's output says went wrong, in plain words; empty when it says nothing known.
std::string ExplainSignerOutput(const std::string& output, const SignOptions& options);
// The signer's own lines worth showing (its diagnostics, without OpenSSL's error stack and
// without the certificate listings of a verification).
std::string SignerDetail(const std::string& output);

// Signs `options.installer` into `options.output` (or over it), then checks the result.
// The output is replaced only by a signed file that passed the check. Returns one of the
// exit codes above; `report` receives the line for the user on success, `error` the
// message on failure.
int SignInstaller(const SignOptions& options, std::string& report, std::string& error);

}  // namespace bv
