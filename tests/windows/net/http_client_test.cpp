// The HTTP client against the test's own loopback server: what a GET and a form post put on
// the wire, what the client reports, and the bounded wait on a server that never answers.
#include <gtest/gtest.h>

#include "core/win32/wide.h"
#include "loopback_http_server.h"
#include "net/http_client.h"

namespace bvtest {
namespace {

TEST(HttpClient, GetAndPostAsTheServerReceivesThem) {
  LoopbackHttpServer server;
  bv::HttpRequest get;
  get.url = server.Url("/a/b?c=d%20e");
  EXPECT_TRUE(bv::SendHttpRequest(get, 5000));

  bv::HttpRequest post;
  post.url = server.Url("/form");
  post.post = true;
  post.content_type = "application/x-www-form-urlencoded";
  post.body = "from=x&body=%C3%A9";
  EXPECT_TRUE(bv::SendHttpRequest(post, 5000));

  ASSERT_TRUE(server.WaitForRequests(2));
  std::vector<ReceivedRequest> got = server.Requests();
  EXPECT_EQ(got[0].request_line, "GET /a/b?c=d%20e HTTP/1.1");
  EXPECT_EQ(got[0].Header("User-Agent"), "Brevandor Setup Installer");
  EXPECT_EQ(got[0].body, "");
  EXPECT_EQ(got[1].request_line, "POST /form HTTP/1.1");
  EXPECT_EQ(got[1].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(got[1].Header("Content-Length"), "18");
  EXPECT_EQ(got[1].body, "from=x&body=%C3%A9");
}

TEST(HttpClient, FailuresAreReportedAndBounded) {
  bv::HttpRequest request;
  // Not an HTTP address: nothing is tried.
  for (const char16_t* url : {u"", u"ftp://127.0.0.1/x", u"file:///c:/windows/win.ini", u"127.0.0.1/x"}) {
    request.url = url;
    EXPECT_FALSE(bv::SendHttpRequest(request, 2000)) << bv::ToUtf8(url);
  }
  // Nothing listens.
  request.url = bv::FromUtf8("http://127.0.0.1:" + std::to_string(DeadLoopbackPort()) + "/");
  EXPECT_FALSE(bv::SendHttpRequest(request, 2000));
  // A server that takes the request and never answers: given up after the limit.
  LoopbackHttpServer silent(false);
  request.url = silent.Url("/slow");
  EXPECT_FALSE(bv::SendHttpRequest(request, 1000));
  EXPECT_TRUE(silent.WaitForRequests(1));
  EXPECT_EQ(silent.Requests()[0].request_line, "GET /slow HTTP/1.1");
}

}  // namespace
}  // namespace bvtest
