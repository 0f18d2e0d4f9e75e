/*
 * Runs a small HTTP server on a loopback port for tests. A background thread accepts one
 * connection at a time, parses the request head and a body of Content-Length bytes, and records
 * the request under a lock. It then either answers a fixed 200 reply and closes, or keeps the
 * socket open to act as a server that never answers. Tests read the record through Requests, or
 * poll it with WaitForRequests. The destructor signals stop, waits for the loop, then closes the
 * listener and every held socket.
 */
#include "loopback_http_server.h"

#include <ws2tcpip.h>

namespace bvtest {
namespace {

void StartWinsock() {
  static bool started = false;
  if (!started) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    started = true;
  }
}

// Binding to port 0 lets the system choose a free port; getsockname reads back which one, and it
// is returned through port.
SOCKET BoundLoopbackSocket(int& port) {
  StartWinsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int size = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A '+' becomes a space, and '%' followed by two hex digits becomes that byte; any other '%' is
// kept as is, so "a%41+b" gives "aA b".
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() + 0 && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string ReceivedRequest::Header(const std::string& name) const {
  for (const auto& h : headers)
    if (Lower(h.first) == Lower(name)) return h.second;
  return "<none>";
}

int ReceivedRequest::HeaderCount(const std::string& name) const {
  int n = 0;
  for (const auto& h : headers)
    if (Lower(h.first) == Lower(name)) ++n;
  return n;
}

LoopbackHttpServer::LoopbackHttpServer(bool answer) : answer_(answer) {
  InitializeCriticalSection(&lock_);
  listener_ = BoundLoopbackSocket(port_);
  listen(listener_, 16);
  thread_ = CreateThread(nullptr, 0, &LoopbackHttpServer::Serve, this, 0, nullptr);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  InterlockedExchange(&stop_, 1);
  WaitForSingleObject(thread_, 5000);
  CloseHandle(thread_);
  closesocket(listener_);
  for (SOCKET s : held_) closesocket(s);
  DeleteCriticalSection(&lock_);
}

bv::String LoopbackHttpServer::Url(const std::string& path) const {
  return bv::FromUtf8("http://127.0.0.1:" + std::to_string(port_) + path);
}

std::vector<ReceivedRequest> LoopbackHttpServer::Requests() {
  EnterCriticalSection(&lock_);
  std::vector<ReceivedRequest> copy = requests_;
  LeaveCriticalSection(&lock_);
  return copy;
}

// The wait counts 50 ms sleeps rather than measuring time, so a 1000 ms limit means up to 21
// checks.
bool LoopbackHttpServer::WaitForRequests(size_t count, DWORD timeout_ms) {
  for (DWORD waited = 0;; waited += 50) {
    if (Requests().size() >= count) return true;
    if (waited >= timeout_ms) return false;
    Sleep(50);
  }
}

DWORD WINAPI LoopbackHttpServer::Serve(void* self) {
  static_cast<LoopbackHttpServer*>(self)->ServeLoop();
  return 0;
}

void LoopbackHttpServer::ServeLoop() {
  while (!stop_) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener_, &readable);
    timeval wait = {0, 100000};
    // The 100 ms select timeout makes the loop recheck stop_ at least that often, so the
    // destructor's five-second wait can end.
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
    SOCKET s = accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) continue;
    // A two-second receive limit stops a client that never finishes its request from holding up
    // the loop.
    DWORD limit = 2000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    ReceivedRequest request;
    if (ReadRequest(s, request)) {
      EnterCriticalSection(&lock_);
      requests_.push_back(request);
      LeaveCriticalSection(&lock_);
    }
    if (answer_) {
      const char reply[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      send(s, reply, sizeof reply - 1, 0);
      shutdown(s, SD_SEND);
      closesocket(s);
    } else {
      // Held sockets stay open until destruction, so the client keeps a connection that gets no
      // reply.
      held_.push_back(s);
    }
  }
}

bool LoopbackHttpServer::ReadRequest(SOCKET s, ReceivedRequest& out) {
  std::string data;
  char buffer[4096];
  size_t head_end = std::string::npos;
  // Reading continues until the blank line that ends the head; if the peer closes or times out
  // first, whatever arrived is recorded as "<not http>".
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) {
      // Not HTTP (a TLS handshake, for one): kept as it came.
      if (data.empty()) return false;
      out.request_line = "<not http>";
      out.body = data;
      return true;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  // The head keeps the CRLF of its last header, so every header line ends in CRLF for the parsing
  // loop.
  std::string head = data.substr(0, head_end + 2);
  size_t line_end = head.find("\r\n");
  out.request_line = head.substr(0, line_end);
  for (size_t at = line_end + 2; at < head.size();) {
    size_t end = head.find("\r\n", at);
    std::string line = head.substr(at, end - at);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      size_t value = line.find_first_not_of(' ', colon + 1);
      out.headers.emplace_back(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
    }
    at = end + 2;
  }
  size_t length = 0;
  std::string length_text = out.Header("Content-Length");
  if (length_text != "<none>") length = std::stoul(length_text);
  out.body = data.substr(head_end + 4);
  // With Content-Length 18 and 10 body bytes already read, this loop receives the rest; it stops
  // early on close or timeout.
  while (out.body.size() < length) {
    int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.body.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// The port was just freed and nothing listens on it, so a connection to it is expected to be
// refused.
int DeadLoopbackPort() {
  int port = 0;
  SOCKET s = BoundLoopbackSocket(port);
  closesocket(s);
  return port;
}

// Pairs are split on '&', then on the first '='; a pair without '=' gets an empty value, an empty
// body gives no fields, and "a=1&" gives a second, empty pair.
std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t at = 0;
  while (at <= body.size() && !body.empty()) {
    size_t end = body.find('&', at);
    if (end == std::string::npos) end = body.size();
    std::string pair = body.substr(at, end - at);
    size_t eq = pair.find('=');
    fields.emplace_back(Unescape(pair.substr(0, eq)), eq == std::string::npos ? "" : Unescape(pair.substr(eq + 1)));
    at = end + 1;
  }
  return fields;
}

}  // namespace bvtest
